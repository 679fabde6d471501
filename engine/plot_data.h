// The diagnostic plots of a fit as data: panels of points and reference
// lines in the units of the data, with their titles and axis labels.  A
// front end draws them as they are (sizes, colours and fonts are its own);
// it computes no point and words no label.
#ifndef REGFIT_ENGINE_PLOT_DATA_H
#define REGFIT_ENGINE_PLOT_DATA_H

#include <string>
#include <vector>

#include "analysis.h"
#include "dataset.h"

namespace regfit_engine {

// Points, every coordinate finite.
struct Series {
  std::string name;          // what the points are, e.g. "cases"
  std::vector<double> x, y;  // one entry per point
  // How opaque to draw each point: below 1 where so many points share the
  // panel that they merge, so that their density shows.
  double opacity = 1;
};

// The straight line y = intercept + slope * x across the whole panel.
struct Line {
  std::string name;
  double intercept = 0, slope = 0;
};

// A polyline through its points, in order (a contour, a smooth).
struct Curve {
  std::string name;
  std::vector<double> x, y;
};

// An axis as drawn: the range it spans and where its ticks go (steps of 1,
// 2 or 5 times a power of ten, about five of them).
struct Axis {
  double lo = -1, hi = 1;
  std::vector<double> ticks;
};

struct Panel {
  std::string id;                 // stable key: "residuals", "qq", ...
  std::string title, xlabel, ylabel;
  std::vector<Series> series;     // series[0]: one point per case shown
  std::vector<Line> lines;        // reference lines, drawn under the points
  std::vector<Curve> curves;      // reference curves, drawn under the points
  std::string note;               // why cases are missing from the panel; empty when none are
  // The points and curves with a margin of 5 %.  Values that differ by
  // no more than their rounding (a spread below 1e-9 of their size) span
  // a range around them of at least 2 and 20 % of their size, so that no
  // axis is narrower than a double resolves.
  Axis x, y;
};

struct PlotData {
  std::string title;              // the file and the model, for the whole figure
  std::vector<Panel> panels;      // in reading order, two to a row
};

// Residuals against fitted values, normal Q-Q of the standardized
// residuals (with R's qqline through the quartiles), scale-location,
// standardized residuals against leverage (with Cook's distance contours at
// 0.5 and 1) and observed against fitted values, each with one point per
// used case whose coordinates are finite.  Names in titles and labels are
// printable and shortened; the figure's title names the file without its
// folders.
PlotData plot_data(const Dataset& ds, const Results& r);

}  // namespace regfit_engine

#endif
