#include "plot_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <boost/math/distributions/normal.hpp>
#include <fmt/format.h>

namespace regfit_engine {

namespace {

void add_point(Series& s, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  s.x.push_back(x);
  s.y.push_back(y);
}

// Why the standardized residuals are missing as a whole, when they are.
std::string no_std_resid_reason(const Results& r) {
  if (r.df_resid <= 0) return " (no residual degree of freedom)";
  if (!r.aliased.empty()) return " (aliased variables)";
  return "";
}

// Says how many used cases a panel leaves out, and why.
void note_left_out(Panel& p, int64_t used, const std::string& quantity) {
  const auto shown = static_cast<int64_t>(p.series[0].x.size());
  if (shown == used) return;
  if (shown == 0)
    p.note = "no case has a finite " + quantity;
  else
    p.note = fmt::format("{} of {} cases left out: no finite {}", used - shown, used, quantity);
}

Panel panel(const char* id, const char* title, const char* xlabel, std::string ylabel) {
  Panel p;
  p.id = id;
  p.title = title;
  p.xlabel = xlabel;
  p.ylabel = std::move(ylabel);
  p.series.push_back({"cases", {}, {}});
  return p;
}

}  // namespace

PlotData plot_data(const Dataset& ds, const Results& r) {
  PlotData pd;
  std::string xs;
  for (int k = 1; k <= ds.nvar(); ++k) xs += (k > 1 ? ", " : "") + printable(ds.names[k], 24);
  pd.title =
      printable(ds.file, 80) + ": " + printable(ds.names[0], 30) + " on " + printable(xs, 90);

  Panel rf = panel("residuals", "Residuals vs fitted", "Fitted values", "Residuals");
  Panel qq = panel("qq", "Normal Q-Q", "Theoretical quantiles", "Standardized residuals");
  Panel sl = panel("scale", "Scale-location", "Fitted values", "sqrt(|standardized residuals|)");
  Panel of = panel("observed", "Observed vs fitted", "Fitted values",
                   "Observed " + printable(ds.names[0], 30));
  rf.lines.push_back({"zero", 0.0, 0.0});
  qq.lines.push_back({"identity", 0.0, 1.0});
  of.lines.push_back({"identity", 0.0, 1.0});

  std::vector<double> sorted;  // the finite standardized residuals
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    // The observed value as analysed, as the residuals CSV shows it.
    const double observed = r.centered ? ds.exact[0][c] : ds.values[0][c];
    add_point(rf.series[0], r.fitted[c], r.resid[c]);
    add_point(sl.series[0], r.fitted[c], std::sqrt(std::fabs(r.std_resid[c])));
    add_point(of.series[0], r.fitted[c], observed);
    if (std::isfinite(r.std_resid[c])) sorted.push_back(r.std_resid[c]);
  }
  // Sorted standardized residuals against normal quantiles at the plotting
  // positions (i - a) / (n + 1 - 2a), a = 3/8 up to 10 cases, else 1/2.
  std::sort(sorted.begin(), sorted.end());
  const double n = static_cast<double>(sorted.size());
  const double a = sorted.size() <= 10 ? 0.375 : 0.5;
  const boost::math::normal normal;
  for (std::size_t i = 0; i < sorted.size(); ++i)
    add_point(qq.series[0],
              boost::math::quantile(normal, (static_cast<double>(i + 1) - a) / (n + 1 - 2 * a)),
              sorted[i]);

  const std::string std_resid = "standardized residual" + no_std_resid_reason(r);
  note_left_out(rf, ds.cases_used, "fitted value and residual");
  note_left_out(qq, ds.cases_used, std_resid);
  note_left_out(sl, ds.cases_used, std_resid);
  note_left_out(of, ds.cases_used, "fitted value");
  pd.panels = {rf, qq, sl, of};
  return pd;
}

}  // namespace regfit_engine
