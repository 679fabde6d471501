// The plot data: the panels every front end draws, their points taken from
// the fit case by case, the Q-Q plot's plotting positions against R's
// qnorm(ppoints(n)), and cases without a finite value left out and noted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bits.h"
#include "support.h"

namespace {

using namespace engine_test;
using regfit_engine::Panel;
using regfit_engine::PlotData;

const Panel& panel(const PlotData& pd, const std::string& id) {
  for (const Panel& p : pd.panels)
    if (p.id == id) return p;
  ADD_FAILURE() << "no panel " << id;
  static const Panel none;
  return none;
}

// Equal bits, or the first point that differs (as hex).
::testing::AssertionResult same_points(const std::vector<double>& got,
                                       const std::vector<double>& want, const std::string& what) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << what << ": " << got.size() << " points, want "
                                         << want.size();
  for (std::size_t i = 0; i < got.size(); ++i)
    if (regfit_test::bits(got[i]) != regfit_test::bits(want[i]))
      return ::testing::AssertionFailure()
             << what << "[" << i << "]: " << regfit_test::hex(regfit_test::bits(got[i]))
             << ", want " << regfit_test::hex(regfit_test::bits(want[i]));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult near_rel(double got, double want, const std::string& what) {
  if (std::fabs(got - want) <= 1e-13 * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": got " << got << ", R " << want;
}

// The four panels, titled and labelled, each with one point per used case,
// taken from the fit in file order: the same data for the command-line
// host's drawing and for the page's charts.
TEST(PlotData, PanelsHoldTheFitCaseByCase) {
  for (const bool center : {false, true}) {
    Options opt;
    opt.center = center;
    const Report rep = report(fixture("airquality.csv"), "airquality.csv", opt);
    const PlotData& pd = rep.plot;
    EXPECT_EQ(pd.title, "airquality.csv: Ozone on Solar.R, Wind, Temp");
    ASSERT_EQ(pd.panels.size(), 5u);
    const char* ids[] = {"residuals", "qq", "scale", "leverage", "observed"};
    for (std::size_t i = 0; i < 5; ++i) {
      const Panel& p = pd.panels[i];
      EXPECT_EQ(p.id, ids[i]);
      EXPECT_FALSE(p.title.empty() || p.xlabel.empty() || p.ylabel.empty()) << p.id;
      ASSERT_EQ(p.series.size(), 1u) << p.id;
      EXPECT_EQ(p.series[0].x.size(), 111u) << p.id;
      EXPECT_EQ(p.series[0].y.size(), 111u) << p.id;
      EXPECT_EQ(p.note, "") << p.id;
    }
    EXPECT_EQ(panel(pd, "observed").ylabel, "Observed Ozone");

    std::vector<double> fitted, resid, root, observed, std_resid;
    for (int64_t c = 0; c < rep.ds.cases_read; ++c) {
      if (!rep.ds.use_case[c]) continue;
      fitted.push_back(rep.r.fitted[c]);
      resid.push_back(rep.r.resid[c]);
      root.push_back(std::sqrt(std::fabs(rep.r.std_resid[c])));
      // The value analysed: the float read, or with centering the double.
      observed.push_back(center ? rep.ds.exact[0][c] : rep.ds.values[0][c]);
      std_resid.push_back(rep.r.std_resid[c]);
    }
    const Panel& rf = panel(pd, "residuals");
    EXPECT_TRUE(same_points(rf.series[0].x, fitted, "residuals x"));
    EXPECT_TRUE(same_points(rf.series[0].y, resid, "residuals y"));
    ASSERT_EQ(rf.lines.size(), 1u);
    EXPECT_EQ(rf.lines[0].intercept, 0.0);
    EXPECT_EQ(rf.lines[0].slope, 0.0);
    EXPECT_TRUE(same_points(panel(pd, "scale").series[0].x, fitted, "scale-location x"));
    EXPECT_TRUE(same_points(panel(pd, "scale").series[0].y, root, "scale-location y"));
    const Panel& of = panel(pd, "observed");
    EXPECT_TRUE(same_points(of.series[0].x, fitted, "observed x"));
    EXPECT_TRUE(same_points(of.series[0].y, observed, "observed y"));
    ASSERT_EQ(of.lines.size(), 1u);
    EXPECT_EQ(of.lines[0].slope, 1.0);

    // Sorted standardized residuals against R's qnorm(ppoints(111)).
    const Panel& qq = panel(pd, "qq");
    std::sort(std_resid.begin(), std_resid.end());
    EXPECT_TRUE(same_points(qq.series[0].y, std_resid, "Q-Q y"));
    EXPECT_TRUE(near_rel(qq.series[0].x[0], -2.6117120822772133, "Q-Q x[0]"));
    EXPECT_TRUE(near_rel(qq.series[0].x[1], -2.2111272410853271, "Q-Q x[1]"));
    EXPECT_TRUE(near_rel(qq.series[0].x[110], 2.6117120822772177, "Q-Q x[110]"));
    // R: qqline(rstandard(fit)), through the quartiles, on the floats (the
    // centered call fits the file's values: within 1e-6).
    ASSERT_EQ(qq.lines.size(), 1u);
    if (!center) {
      EXPECT_TRUE(near_rel(qq.lines[0].intercept, -0.098006751698126671, "qqline intercept"));
      EXPECT_TRUE(near_rel(qq.lines[0].slope, 0.86744844641474239, "qqline slope"));
    } else {
      EXPECT_NEAR(qq.lines[0].intercept, -0.098006751698126671, 1e-6);
      EXPECT_NEAR(qq.lines[0].slope, 0.86744844641474239, 1e-6);
    }

    // Standardized residuals against leverage, with Cook's distance
    // contours: on each, r^2 h / (p (1 - h)) is 0.5 or 1 (p = 4).
    const Panel& lv = panel(pd, "leverage");
    std::vector<double> hat;
    for (int64_t c = 0; c < rep.ds.cases_read; ++c)
      if (rep.ds.use_case[c]) hat.push_back(rep.r.hat[c]);
    EXPECT_TRUE(same_points(lv.series[0].x, hat, "leverage x"));
    ASSERT_FALSE(lv.curves.empty());
    for (const auto& cv : lv.curves) {
      const double d = cv.name == "Cook's distance 1" ? 1.0 : 0.5;
      for (std::size_t i = 0; i < cv.x.size(); ++i)
        EXPECT_NEAR(cv.y[i] * cv.y[i] * cv.x[i] / (4 * (1 - cv.x[i])), d, 1e-12) << cv.name;
    }
  }
}

// A case without a finite standardized residual (x2 singles it out: a
// leverage of 1) is left out of the panels that need one; the Q-Q plot's
// positions count the cases it shows (R: qnorm(ppoints(5)), a = 3/8), and
// the panel says why.
TEST(PlotData, CasesWithoutAFiniteValueAreLeftOutAndNoted) {
  const Report rep = report("y,x1,x2\n2.5,1.25,0\n4.75,2.5,0\n3.125,1.875,0\n6.5,3.75,1\n"
                            "5.25,3,0\n7.875,4.625,0\nNA,1,0\n",
                            "leverage.csv");
  ASSERT_EQ(rep.ds.cases_used, 6);
  ASSERT_FALSE(std::isfinite(rep.r.std_resid[3]));
  EXPECT_EQ(panel(rep.plot, "residuals").series[0].x.size(), 6u);
  EXPECT_EQ(panel(rep.plot, "residuals").note, "");
  EXPECT_EQ(panel(rep.plot, "observed").series[0].y,
            std::vector<double>({2.5, 4.75, 3.125, 6.5, 5.25, 7.875}));
  const Panel& qq = panel(rep.plot, "qq");
  std::vector<double> shown;
  for (int c : {0, 1, 2, 4, 5}) shown.push_back(rep.r.std_resid[c]);
  std::sort(shown.begin(), shown.end());
  EXPECT_TRUE(same_points(qq.series[0].y, shown, "Q-Q y"));
  const double r_qnorm[] = {-1.17976111761186031, -0.49720057068155399, 0.0,
                            0.49720057068155399, 1.17976111761186031};
  ASSERT_EQ(qq.series[0].x.size(), 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(i == 2 ? qq.series[0].x[i] == 0.0 : near_rel(qq.series[0].x[i], r_qnorm[i], "Q-Q x"))
        << i;
  EXPECT_EQ(qq.note, "1 of 6 cases left out: no finite standardized residual");
  EXPECT_EQ(panel(rep.plot, "scale").series[0].x.size(), 5u);
  EXPECT_EQ(panel(rep.plot, "scale").note, qq.note);
}

// A fit without residual degrees of freedom has no standardized residuals:
// those panels are empty and say why; the others still show every case.
TEST(PlotData, EmptyPanelsSayWhy) {
  const Report rep = report("y,x1,x2\n1.5,2.25,3.5\n2.75,1.125,4.0\n3.25,5.5,0.75\n", "three.csv");
  for (const char* id : {"qq", "scale"}) {
    EXPECT_TRUE(panel(rep.plot, id).series[0].x.empty()) << id;
    EXPECT_EQ(panel(rep.plot, id).note,
              "no case has a finite standardized residual (no residual degree of freedom)");
  }
  EXPECT_EQ(panel(rep.plot, "residuals").series[0].x.size(), 3u);
  for (const Panel& p : rep.plot.panels)
    for (const auto& s : p.series)
      for (std::size_t i = 0; i < s.x.size(); ++i)
        EXPECT_TRUE(std::isfinite(s.x[i]) && std::isfinite(s.y[i])) << p.id;
}

// The axes span the points and curves of their panel with a margin, and
// tick them at about five round values inside.  Three cases whose
// standardized residuals are 1 or -1 up to their rounding: the
// scale-location panel's values differ in their last bits, and its axis
// spans a range of their own size, not one a double cannot step through.
TEST(PlotData, AxesSpanThePointsWithRoundTicks) {
  for (const std::string& bytes :
       {std::string("y,x\n1,1\n2,2\n10,3\n"), fixture("airquality.csv")}) {
    const Report rep = report(bytes, "axes.csv");
    for (const Panel& p : rep.plot.panels)
      for (const auto* a : {&p.x, &p.y}) {
        const std::string what = p.id + (a == &p.x ? " x" : " y");
        ASSERT_TRUE(std::isfinite(a->lo) && std::isfinite(a->hi) && a->lo < a->hi) << what;
        EXPECT_GE(a->hi - a->lo, 1e-9 * std::max(std::fabs(a->lo), std::fabs(a->hi))) << what;
        EXPECT_GE(a->ticks.size(), 2u) << what;
        EXPECT_LE(a->ticks.size(), 11u) << what;
        for (double t : a->ticks) EXPECT_TRUE(t >= a->lo && t <= a->hi) << what << " " << t;
        const auto& s = a == &p.x ? p.series[0].x : p.series[0].y;
        for (double v : s) EXPECT_TRUE(v >= a->lo && v <= a->hi) << what << " " << v;
      }
  }
  const Report three = report("y,x\n1,1\n2,2\n10,3\n", "three.csv");
  const Panel& sl = panel(three.plot, "scale");
  ASSERT_EQ(sl.series[0].y.size(), 3u);
  EXPECT_NEAR(sl.y.lo, -0.1, 1e-12);
  EXPECT_NEAR(sl.y.hi, 2.1, 1e-12);
}

}  // namespace
