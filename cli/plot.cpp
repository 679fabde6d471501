/*
 * Renders the engine's plot data with cairo as one page: a title, then panels two to a row, as SVG
 * or PNG chosen by the file name's ending. plot_fit creates an SVG surface that writes to the
 * path, or an in-memory RGB image that is saved as PNG afterwards. draw paints the page white,
 * places each panel by its index and cycles the palette; draw_panel maps data to page coordinates
 * and draws frame, ticks, clipped dashed lines and curves, then points. Cairo errors surface as
 * surface status after drawing and finishing and are thrown as InputError.
 */
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <cairo-svg.h>
#include <cairo.h>
#include <fmt/format.h>

namespace regfit_cli {

// A null reason tells the host that this build draws plots.
const char* const no_plots_reason = nullptr;

namespace {

// Two panels to a row, as many rows as the panels need.
constexpr double PAGE_W = 960, ROW_H = 358, TITLE_H = 44;
constexpr double PI = 3.14159265358979323846;

// Only s is lowered, so tail must already be lowercase; "FIT.SVG" matches ".svg".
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

// The colour of the points of the n-th panel, in turn.
const Rgb PALETTE[] = {{0.12, 0.47, 0.71}, {0.84, 0.15, 0.16}, {0.17, 0.63, 0.17},
                       {0.58, 0.40, 0.74}, {1.00, 0.50, 0.05}, {0.55, 0.34, 0.29}};

// The string is shifted left by align times its advance: 0 starts at x, 0.5 centres on x and 1
// ends at x. y is the baseline. vertical rotates a quarter turn so the text reads upward.
// save/restore keeps the font size and transform from leaking.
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

void draw_panel(cairo_t* cr, const Panel& p, const Rgb& colour, double x0, double y0, double w,
                double h) {
  // The margins leave room for the y tick labels and label (62), the x ticks and label (44) and
  // the title (30).
  const double left = x0 + 62, right = x0 + w - 16, top = y0 + 30, bottom = y0 + h - 44;
  const double xlo = p.x.lo, xhi = p.x.hi, ylo = p.y.lo, yhi = p.y.hi;
  // The mappings are linear and py is inverted because cairo's y grows downward. For a 480-wide
  // panel at x0 0 with x from 0 to 10, v=5 maps to 62 + 0.5*402 = 263.
  auto px = [&](double v) { return left + (v - xlo) / (xhi - xlo) * (right - left); };
  auto py = [&](double v) { return bottom - (v - ylo) / (yhi - ylo) * (bottom - top); };

  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, p.title, (left + right) / 2, y0 + 20, 0.5, 14);
  text(cr, p.xlabel, (left + right) / 2, bottom + 36, 0.5, 12);
  text(cr, p.ylabel, x0 + 16, (top + bottom) / 2, 0.5, 12, true);

  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_stroke(cr);
  for (double t : p.x.ticks) {
    cairo_move_to(cr, px(t), bottom);
    cairo_line_to(cr, px(t), bottom + 5);
    cairo_stroke(cr);
    text(cr, fmt::format("{:g}", t), px(t), bottom + 18, 0.5, 10);
  }
  for (double t : p.y.ticks) {
    cairo_move_to(cr, left - 5, py(t));
    cairo_line_to(cr, left, py(t));
    cairo_stroke(cr);
    // Labels are right-aligned 8 units left of the axis, with the baseline 4 below the tick to sit
    // roughly centred on it.
    text(cr, fmt::format("{:g}", t), left - 8, py(t) + 4, 1.0, 10);
  }

  // Reference lines and curves, dashed, clipped to the plotting area.
  cairo_save(cr);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  // Clipping keeps lines drawn across the full x range, and curves, inside the frame.
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  const double dash[] = {5, 4};
  cairo_set_dash(cr, dash, 2, 0);
  for (const auto& l : p.lines) {
    cairo_move_to(cr, px(xlo), py(l.intercept + l.slope * xlo));
    cairo_line_to(cr, px(xhi), py(l.intercept + l.slope * xhi));
    cairo_stroke(cr);
  }
  for (const auto& c : p.curves) {
    // The first cairo_line_to with no current point acts as a move_to, so each curve starts afresh
    // after the previous stroke.
    for (std::size_t i = 0; i < c.x.size(); ++i) cairo_line_to(cr, px(c.x[i]), py(c.y[i]));
    cairo_stroke(cr);
  }
  cairo_restore(cr);

  // One filled circle per point.
  for (std::size_t k = 0; k < p.series.size(); ++k) {
    // Only the first series takes the panel's colour; the rest are grey.
    const Rgb& c = k == 0 ? colour : Rgb{0.3, 0.3, 0.3};
    const Series& s = p.series[k];
    cairo_set_source_rgba(cr, c.r, c.g, c.b, s.opacity);
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      // A new sub-path stops the arc from being joined by a line to the previous point.
      cairo_new_sub_path(cr);
      cairo_arc(cr, px(s.x[i]), py(s.y[i]), 2.6, 0, 2 * PI);
      cairo_fill(cr);
    }
  }
  if (!p.note.empty()) {
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    text(cr, p.note, (left + right) / 2, top + 16, 0.5, 10);
  }
}

// Rows are the panel count divided by two, rounded up, with at least one. For example, 5 panels
// give 3 rows and 44 + 3*358 = 1118.
double page_height(const PlotData& pd) {
  return TITLE_H + ROW_H * static_cast<double>(std::max<std::size_t>(1, (pd.panels.size() + 1) / 2));
}

void draw(cairo_t* cr, const PlotData& pd) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, pd.title, PAGE_W / 2, 28, 0.5, 15);
  const double w = PAGE_W / 2, h = ROW_H;
  constexpr std::size_t colours = sizeof PALETTE / sizeof PALETTE[0];
  // i % 2 picks the column, i / 2 the row, and the colour wraps after six panels.
  for (std::size_t i = 0; i < pd.panels.size(); ++i)
    draw_panel(cr, pd.panels[i], PALETTE[i % colours], (i % 2) * w,
               TITLE_H + static_cast<double>(i / 2) * h, w, h);
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

}  // namespace

bool plot_format_known(const std::string& path) {
  return ends_with(path, ".svg") || ends_with(path, ".png");
}

void plot_fit(const std::string& path, const PlotData& pd) {
  const bool svg = ends_with(path, ".svg");
  const double page_h = page_height(pd);
  Surface surface(svg ? cairo_svg_surface_create(path.c_str(), PAGE_W, page_h)
                      : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(PAGE_W),
                                                   static_cast<int>(page_h)),
                  cairo_surface_destroy);
  {
    // The context is destroyed before status is checked and the PNG is written.
    Context cr(cairo_create(surface.get()), cairo_destroy);
    draw(cr.get(), pd);
  }
  cairo_status_t status = cairo_surface_status(surface.get());
  if (status == CAIRO_STATUS_SUCCESS && !svg)
    status = cairo_surface_write_to_png(surface.get(), path.c_str());
  // Finishing flushes an SVG to its file, so write errors appear only in the status read
  // afterwards.
  cairo_surface_finish(surface.get());
  // The first error found is the one reported.
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS)
    throw InputError(printable(path, 200) + ": cannot write the plot: " +
                     cairo_status_to_string(status));
}

}  // namespace regfit_cli
