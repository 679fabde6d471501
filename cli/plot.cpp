#include "plot.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <boost/math/distributions/normal.hpp>
#include <cairo-svg.h>
#include <cairo.h>
#include <fmt/format.h>

namespace regfit_cli {

namespace {

constexpr double PAGE_W = 960, PAGE_H = 760, TITLE_H = 44;
constexpr double PI = 3.14159265358979323846;

bool ends_with(const std::string& s, const char* tail) {
  const std::string t = tail;
  if (s.size() < t.size()) return false;
  std::string end = s.substr(s.size() - t.size());
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == t;
}

struct Rgb {
  double r, g, b;
};

struct Panel {
  std::string title, xlabel, ylabel;
  std::vector<double> x, y;
  enum Guide { none, zero, diagonal } guide = none;
  Rgb colour;  // of the points; each panel has its own
};

// Tick positions: steps of 1, 2 or 5 times a power of ten, about five.
std::vector<double> ticks(double lo, double hi) {
  const double raw = (hi - lo) / 5;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double step = raw / mag < 1.5 ? mag : raw / mag < 3.5 ? 2 * mag : raw / mag < 7.5 ? 5 * mag : 10 * mag;
  std::vector<double> t;
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
    t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return t;
}

// The range of the finite values, widened a little; a point range becomes
// a unit one.
void range(const std::vector<double>& v, double& lo, double& hi) {
  lo = INFINITY;
  hi = -INFINITY;
  for (double x : v)
    if (std::isfinite(x)) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  if (!(lo <= hi)) lo = -1, hi = 1;
  if (hi - lo < 1e-300 * std::max(1.0, std::fabs(lo))) lo -= 1, hi += 1;
  const double pad = (hi - lo) * 0.05;
  lo -= pad;
  hi += pad;
}

void text(cairo_t* cr, const std::string& s, double x, double y, double align, double size,
          bool vertical = false) {
  cairo_save(cr);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_translate(cr, x, y);
  if (vertical) cairo_rotate(cr, -PI / 2);
  cairo_move_to(cr, -align * e.x_advance, 0);
  cairo_show_text(cr, s.c_str());
  cairo_restore(cr);
}

void draw_panel(cairo_t* cr, const Panel& p, double x0, double y0, double w, double h) {
  const double left = x0 + 62, right = x0 + w - 16, top = y0 + 30, bottom = y0 + h - 44;
  double xlo, xhi, ylo, yhi;
  range(p.x, xlo, xhi);
  range(p.y, ylo, yhi);
  auto px = [&](double v) { return left + (v - xlo) / (xhi - xlo) * (right - left); };
  auto py = [&](double v) { return bottom - (v - ylo) / (yhi - ylo) * (bottom - top); };

  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, p.title, (left + right) / 2, y0 + 20, 0.5, 14);
  text(cr, p.xlabel, (left + right) / 2, bottom + 36, 0.5, 12);
  text(cr, p.ylabel, x0 + 16, (top + bottom) / 2, 0.5, 12, true);

  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_stroke(cr);
  for (double t : ticks(xlo, xhi)) {
    cairo_move_to(cr, px(t), bottom);
    cairo_line_to(cr, px(t), bottom + 5);
    cairo_stroke(cr);
    text(cr, fmt::format("{:g}", t), px(t), bottom + 18, 0.5, 10);
  }
  for (double t : ticks(ylo, yhi)) {
    cairo_move_to(cr, left - 5, py(t));
    cairo_line_to(cr, left, py(t));
    cairo_stroke(cr);
    text(cr, fmt::format("{:g}", t), left - 8, py(t) + 4, 1.0, 10);
  }

  cairo_save(cr);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  const double dash[] = {5, 4};
  cairo_set_dash(cr, dash, 2, 0);
  if (p.guide == Panel::zero) {
    cairo_move_to(cr, left, py(0));
    cairo_line_to(cr, right, py(0));
    cairo_stroke(cr);
  } else if (p.guide == Panel::diagonal) {
    const double a = std::max(xlo, ylo), b = std::min(xhi, yhi);
    if (a < b) {
      cairo_move_to(cr, px(a), py(a));
      cairo_line_to(cr, px(b), py(b));
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);

  // One filled circle per case.
  cairo_set_source_rgb(cr, p.colour.r, p.colour.g, p.colour.b);
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    if (!std::isfinite(p.x[i]) || !std::isfinite(p.y[i])) continue;
    cairo_new_sub_path(cr);
    cairo_arc(cr, px(p.x[i]), py(p.y[i]), 2.6, 0, 2 * PI);
    cairo_fill(cr);
  }
}

std::vector<Panel> panels(const Dataset& ds, const Results& r) {
  Panel rf{"Residuals vs fitted", "Fitted values", "Residuals", {}, {}, Panel::zero,
           {0.12, 0.47, 0.71}};
  Panel qq{"Normal Q-Q", "Theoretical quantiles", "Standardized residuals", {}, {},
           Panel::diagonal, {0.84, 0.15, 0.16}};
  Panel sl{"Scale-location", "Fitted values", "sqrt(|standardized residuals|)", {}, {},
           Panel::none, {0.17, 0.63, 0.17}};
  Panel of{"Observed vs fitted", "Fitted values", "Observed " + printable(ds.names[0], 30), {}, {},
           Panel::diagonal, {0.58, 0.40, 0.74}};
  std::vector<double> sr;
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    rf.x.push_back(r.fitted[c]);
    rf.y.push_back(r.resid[c]);
    sl.x.push_back(r.fitted[c]);
    sl.y.push_back(std::sqrt(std::fabs(r.std_resid[c])));
    of.x.push_back(r.fitted[c]);
    of.y.push_back(r.fitted[c] + r.resid[c]);
    sr.push_back(r.std_resid[c]);
  }
  // Sorted standardized residuals against normal quantiles at the plotting
  // positions (i - a) / (n + 1 - 2a), a = 3/8 up to 10 cases, else 1/2.
  std::sort(sr.begin(), sr.end());
  const double n = static_cast<double>(sr.size());
  const double a = sr.size() <= 10 ? 0.375 : 0.5;
  const boost::math::normal normal;
  for (std::size_t i = 0; i < sr.size(); ++i) {
    qq.x.push_back(boost::math::quantile(normal, (static_cast<double>(i + 1) - a) / (n + 1 - 2 * a)));
    qq.y.push_back(sr[i]);
  }
  return {rf, qq, sl, of};
}

void draw(cairo_t* cr, const Dataset& ds, const Results& r) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  std::string xs;
  for (int k = 1; k <= ds.nvar(); ++k) xs += (k > 1 ? ", " : "") + printable(ds.names[k], 24);
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, printable(ds.file, 80) + ": " + printable(ds.names[0], 30) + " on " + printable(xs, 90),
       PAGE_W / 2, 28, 0.5, 15);
  const std::vector<Panel> ps = panels(ds, r);
  const double w = PAGE_W / 2, h = (PAGE_H - TITLE_H) / 2;
  for (std::size_t i = 0; i < ps.size(); ++i)
    draw_panel(cr, ps[i], (i % 2) * w, TITLE_H + (i / 2) * h, w, h);
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

}  // namespace

bool plot_format_known(const std::string& path) {
  return ends_with(path, ".svg") || ends_with(path, ".png");
}

void plot_fit(const std::string& path, const Dataset& ds, const Results& r) {
  const bool svg = ends_with(path, ".svg");
  Surface surface(svg ? cairo_svg_surface_create(path.c_str(), PAGE_W, PAGE_H)
                      : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(PAGE_W),
                                                   static_cast<int>(PAGE_H)),
                  cairo_surface_destroy);
  {
    Context cr(cairo_create(surface.get()), cairo_destroy);
    draw(cr.get(), ds, r);
  }
  cairo_status_t status = cairo_surface_status(surface.get());
  if (status == CAIRO_STATUS_SUCCESS && !svg)
    status = cairo_surface_write_to_png(surface.get(), path.c_str());
  cairo_surface_finish(surface.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS)
    throw InputError(printable(path, 200) + ": cannot write the plot: " +
                     cairo_status_to_string(status));
}

}  // namespace regfit_cli
