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
  if (r.rss == 0) return " (an exact fit: every residual is 0)";
  if (!(r.sigma >= 0)) return " (the fit is degenerate)";
  return "";
}

// Text of at most max characters (UTF-8 continuation bytes take none): the
// start and the end, with "..." between.
std::string shortened(const std::string& s, std::size_t max) {
  std::vector<std::size_t> starts;  // of each character
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= max) return s;
  const std::size_t head = (max - 3) / 2, tail = max - 3 - head;
  return s.substr(0, starts[head]) + "..." + s.substr(starts[starts.size() - tail]);
}

// Quantile of sorted values, as R's quantile(type = 7).
double quantile7(const std::vector<double>& sorted, double p) {
  const double h = (static_cast<double>(sorted.size()) - 1) * p;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

// Points merge when many share a panel: fade them so that density shows.
double opacity_for(std::size_t points) {
  return points <= 200 ? 1.0 : std::max(0.15, std::sqrt(200.0 / static_cast<double>(points)));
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

// The range of the finite values, widened a little; values that differ
// only in their rounding span a range of their own size.
Axis axis(const std::vector<const std::vector<double>*>& vs) {
  double lo = INFINITY, hi = -INFINITY;
  for (const auto* v : vs)
    for (double x : *v)
      if (std::isfinite(x)) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  Axis a;
  if (!(lo <= hi)) lo = -1, hi = 1;  // no point: a unit range
  if (!(hi - lo > 1e-9 * std::max(std::fabs(lo), std::fabs(hi)))) {
    const double mid = lo + (hi - lo) / 2, half = std::max(1.0, 0.1 * std::fabs(mid));
    lo = mid - half;
    hi = mid + half;
  }
  const double pad = (hi - lo) * 0.05;
  a.lo = lo - pad;
  a.hi = hi + pad;
  if (!std::isfinite(a.lo) || !std::isfinite(a.hi)) a.lo = lo, a.hi = hi;
  // Ticks at whole multiples of the step: with a range of at least 1e-9
  // of its size, the step is far above a double's resolution there, and
  // there are at most eleven.
  const double raw = (a.hi - a.lo) / 5;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  const double step = f < 1.5 ? mag : f < 3.5 ? 2 * mag : f < 7.5 ? 5 * mag : 10 * mag;
  if (!std::isfinite(step) || !(step > 0)) return a;
  const double first = std::ceil(a.lo / step);
  for (double k = first; k * step <= a.hi + step * 1e-9 && k - first < 20; ++k) {
    const double t = k * step;
    a.ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  }
  return a;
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
  // The file without its folders: a long path would crowd out the model.
  const std::size_t slash = ds.file.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? ds.file : ds.file.substr(slash + 1);
  pd.title = shortened(printable(base, 1 << 20), 40) + ": " +
             shortened(printable(ds.names[0], 1 << 20), 24) + " on " +
             shortened(printable(xs, 1 << 20), 60);

  Panel rf = panel("residuals", "Residuals vs fitted", "Fitted values", "Residuals");
  Panel qq = panel("qq", "Normal Q-Q", "Theoretical quantiles", "Standardized residuals");
  Panel sl = panel("scale", "Scale-location", "Fitted values", "sqrt(|standardized residuals|)");
  Panel of = panel("observed", "Observed vs fitted", "Fitted values",
                   "Observed " + printable(ds.names[0], 30));
  Panel lv = panel("leverage", "Residuals vs leverage", "Leverage", "Standardized residuals");
  rf.lines.push_back({"zero", 0.0, 0.0});
  lv.lines.push_back({"zero", 0.0, 0.0});
  of.lines.push_back({"identity", 0.0, 1.0});

  std::vector<double> sorted;  // the finite standardized residuals
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    // The observed value as analysed, as the residuals CSV shows it.
    const double observed = r.offset[0] != 0 && !ds.exact.empty() ? ds.exact[0][c] : ds.values[0][c];
    add_point(rf.series[0], r.fitted[c], r.resid[c]);
    if (!r.hat.empty()) add_point(lv.series[0], r.hat[c], r.std_resid[c]);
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

  // R's qqline: through the quartiles of the residuals and of the normal.
  if (sorted.size() >= 2) {
    const double x1 = boost::math::quantile(normal, 0.25), x3 = boost::math::quantile(normal, 0.75);
    const double y1 = quantile7(sorted, 0.25), y3 = quantile7(sorted, 0.75);
    const double slope = (y3 - y1) / (x3 - x1);
    if (std::isfinite(slope)) qq.lines.push_back({"quartiles", y1 - slope * x1, slope});
  }

  // Cook's distance D = r^2 h / (p (1 - h)) at 0.5 and 1, as R draws it:
  // r = +-sqrt(D p (1 - h) / h) across the leverages shown, kept within the
  // points' own range so the contours do not stretch the panel.
  const std::vector<double>& hs = lv.series[0].x;
  if (hs.size() >= 2) {
    const double p = r.df_model + 1;
    const double h0 = *std::min_element(hs.begin(), hs.end());
    const double h1 = *std::max_element(hs.begin(), hs.end());
    double reach = 0;
    for (double y : lv.series[0].y) reach = std::max(reach, std::fabs(y));
    reach *= 1.1;
    for (double d : {0.5, 1.0})
      for (int sign : {1, -1}) {
        Curve cv{fmt::format("Cook's distance {}", d), {}, {}};
        for (int i = 0; i <= 60 && h1 > h0; ++i) {
          const double h = h0 + (h1 - h0) * i / 60.0;
          const double y = sign * std::sqrt(d * p * (1 - h) / h);
          if (h > 0 && h < 1 && std::fabs(y) <= reach) {
            cv.x.push_back(h);
            cv.y.push_back(y);
          }
        }
        if (cv.x.size() >= 2) lv.curves.push_back(cv);
      }
  }

  const std::string std_resid = "standardized residual" + no_std_resid_reason(r);
  note_left_out(rf, ds.cases_used, "fitted value and residual");
  note_left_out(qq, ds.cases_used, std_resid);
  note_left_out(sl, ds.cases_used, std_resid);
  note_left_out(lv, ds.cases_used, std_resid);
  note_left_out(of, ds.cases_used, "fitted value");
  pd.panels = {rf, qq, sl, lv, of};
  for (Panel& pn : pd.panels) {
    pn.series[0].opacity = opacity_for(pn.series[0].x.size());
    std::vector<const std::vector<double>*> xs, ys;
    for (const Series& s : pn.series) xs.push_back(&s.x), ys.push_back(&s.y);
    for (const Curve& c : pn.curves) xs.push_back(&c.x), ys.push_back(&c.y);
    pn.x = axis(xs);
    pn.y = axis(ys);
  }
  return pd;
}

}  // namespace regfit_engine
