// The four diagnostic plots of a fit, drawn with cairo into an SVG or PNG
// file.
#ifndef REGFIT_CLI_PLOT_H
#define REGFIT_CLI_PLOT_H

#include <string>

#include "analysis.h"
#include "dataset.h"

namespace regfit_cli {

using regfit_engine::Dataset;
using regfit_engine::InputError;
using regfit_engine::printable;
using regfit_engine::Results;

// True when the file name's ending is one plot_fit writes (.svg, .png).
bool plot_format_known(const std::string& path);

// Residuals against fitted values, normal Q-Q of the standardized
// residuals, scale-location, observed against fitted: one point per used
// case in each panel, titled with the file and the variable names.  Throws
// InputError when the file cannot be written.
void plot_fit(const std::string& path, const Dataset& ds, const Results& r);

}  // namespace regfit_cli

#endif
