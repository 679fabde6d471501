// The plots of a build without cairo (the Windows host): --plot is refused
// with the reason, before any file is read.
#include "plot.h"

namespace regfit_cli {

const char* const no_plots_reason =
    "not in the Windows host, which has no\n"
    "cairo to draw with: --residuals writes every\n"
    "case's fitted value, residual and influence\n"
    "measures, to plot in any program";

bool plot_format_known(const std::string&) { return false; }

void plot_fit(const std::string& path, const PlotData&) {
  throw InputError(printable(path, 200) + ": cannot draw: " + no_plots_reason);
}

}  // namespace regfit_cli
