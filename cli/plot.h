// The diagnostic plots of a fit, drawn with cairo into an SVG or PNG file
// from the engine's plot data (plot.cpp), or none where the build has no
// cairo (plot_none.cpp: the Windows host).
#ifndef REGFIT_CLI_PLOT_H
#define REGFIT_CLI_PLOT_H

#include <string>

#include "plot_data.h"

namespace regfit_cli {

using regfit_engine::InputError;
using regfit_engine::Panel;
using regfit_engine::PlotData;
using regfit_engine::printable;
using regfit_engine::Series;

// Why this build draws no plots (its --help says so, and --plot is refused),
// or nullptr where it draws them.
extern const char* const no_plots_reason;

// True when the file name's ending is one plot_fit writes (.svg, .png).
bool plot_format_known(const std::string& path);

// Draws the figure's title and its panels, two to a row: each panel's
// title, axis labels, ticks, reference lines and curves (dashed), points
// (the first series in the panel's own colour) and note.  Throws InputError
// when the file cannot be written.
void plot_fit(const std::string& path, const PlotData& pd);

}  // namespace regfit_cli

#endif
