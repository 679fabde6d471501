// The analyses after the fit and the edges of the report: near-perfect and
// exact fits, centring that costs no digits, aliased variables left out,
// text and JSON on huge and tiny figures, values made equal by rounding;
// prediction, influence, sandwich standard errors, factors and subsets,
// against R's values (reference/lm.csv) and with their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bits.h"
#include "support.h"

namespace {

using namespace engine_test;

const Reference& ref(const std::string& set) {
  EXPECT_TRUE(r_reference().count(set)) << "no reference values for " << set;
  return r_reference().at(set);
}

bool has_warning(const Report& rep, const std::string& text) {
  for (const auto& w : rep.r.warnings)
    if (w.find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string x; std::getline(in, x, ',');) f.push_back(x);
  return f;
}

// ---------------------------------------------------------------- edges

// NIST Wampler2 as floats: a near-perfect fit.  The residual sum of
// squares is the least-squares minimum (R's), not that of the float
// coefficients, so s, the standard errors and F agree with R; the warning
// says the residual figures are unreliable.
TEST(Edges, NearPerfectFitUsesTheMinimumResidualSumOfSquares) {
  const Report rep = report(fixture("wampler2.csv"), "wampler2.csv");
  const json j = json::parse(rep.json);
  const Reference& r = ref("wampler2");
  EXPECT_TRUE(agrees(j["anova"]["residual"]["ss"], r.at({"ss_residual", ""}), 1e-6, 0, "RSS"));
  EXPECT_TRUE(agrees(j["model"]["residual_std_error"], r.at({"sigma", ""}), 1e-6, 0, "sigma"));
  EXPECT_TRUE(agrees(j["model"]["f"], r.at({"f", ""}), 1e-6, 0, "F"));
  for (std::size_t k = 0; k < 5; ++k)
    EXPECT_TRUE(agrees(j["inference"]["independent"][k]["std_error"],
                       r.at({"std_error", "x" + std::to_string(k + 1)}), 1e-6, 0, "SE"));
  EXPECT_TRUE(has_warning(rep, "essentially perfect fit: the residuals"));
  EXPECT_TRUE(has_warning(rep, "are unreliable"));
  EXPECT_LT(j["model"]["digits_residual_figures"].get<double>(), 3);
  // Longley (the bundled example) keeps its digits: no such warning.
  const Report longley = report(example("longley.csv"), "longley.csv");
  EXPECT_FALSE(has_warning(longley, "perfect fit"));
  EXPECT_GT(json::parse(longley.json)["model"]["digits_residual_figures"].get<double>(), 3);
}

// An exact fit (NIST NoInt1 with an intercept): t is infinite, its p 0.
TEST(Edges, ExactFitHasPValueZero) {
  const Report rep = report(fixture("noint1.csv"), "noint1.csv");
  const json j = json::parse(rep.json);
  const json& x = j["inference"]["independent"][0];
  EXPECT_TRUE(x["t"].is_null()) << x.dump();
  EXPECT_EQ(x["p"].get<double>(), 0.0) << x.dump();
  const std::vector<std::string> ls = lines(rep.text);
  const auto row = std::find_if(ls.begin(), ls.end(),
                                [](const std::string& l) { return l.rfind("x1 ", 0) == 0; });
  ASSERT_NE(row, ls.end()) << rep.text;
  EXPECT_NE(row->find("<1e-16"), std::string::npos) << *row;
  // NaN prints one way: never -nan.
  EXPECT_EQ(rep.text.find("-nan"), std::string::npos) << rep.text;
}

// --center never costs digits: on Wampler4 and Wampler5, whose values are
// floats, the centered call's coefficients are as close to NIST's (all 1)
// as the plain call's; small intercepts (Norris, Pontius) are no further
// from R than without centring.
TEST(Edges, CenterCostsNoDigits) {
  Options centered;
  centered.center = true;
  for (const char* set : {"wampler4.csv", "wampler5.csv"}) {
    const json p = report_json(fixture(set), set);
    const json c = report_json(fixture(set), set, centered);
    EXPECT_EQ(c["centered_columns"].size(), 6u) << set;
    for (std::size_t k = 0; k < 5; ++k) {
      const double pk = p["coefficients"][k].get<double>();
      const double ck = c["coefficients"][k].get<double>();
      EXPECT_LE(std::fabs(ck - 1), std::fabs(pk - 1) + 2e-6) << set << " x" << k + 1;
    }
  }
  // R's own figures carry about 1e-6 relative error on Pontius (x^2 reaches
  // 1e13): the centered call must be no further from them than the plain
  // one, or within 2e-6 (p: t^2 times that).
  for (const char* set : {"norris", "pontius"}) {
    const std::string file = std::string(set) + ".csv";
    const json c = report_json(fixture(file), file, centered);
    const json p = report_json(fixture(file), file);
    const Reference& r = ref(set);
    auto off = [](const json& v, double want) {
      return std::fabs(v.get<double>() - want) / std::fabs(want);
    };
    const double t = r.at({"t", "(Intercept)"});
    struct {
      const char* q;
      json got, plain;
      double tol;
    } rows[] = {{"estimate", c["intercept"], p["intercept"], 2e-6},
                {"t", c["inference"]["intercept"]["t"], p["inference"]["intercept"]["t"], 2e-6},
                {"p", c["inference"]["intercept"]["p"], p["inference"]["intercept"]["p"],
                 2e-6 * t * t}};
    for (const auto& row : rows) {
      const double want = r.at({row.q, "(Intercept)"});
      EXPECT_LE(off(row.got, want), std::max(off(row.plain, want), row.tol))
          << set << " intercept " << row.q << ": centered " << row.got << ", plain " << row.plain
          << ", R " << want;
    }
  }
}

// Exact collinearity: the call leaves the aliased variable out through its
// flag, as R's lm does; the others get R's least-squares values.
TEST(Edges, AliasedVariableIsLeftOutAndTheRestIsLeastSquares) {
  // x2 = 2 x1.
  const std::string csv =
      "y,x1,x2,x3\n1.5,0.25,0.5,7\n2.75,1.5,3,6.5\n2.5,2.25,4.5,5.25\n4.125,3,6,5.5\n"
      "5.5,4.75,9.5,3.75\n3.25,2,4,4.5\n";
  const Report rep = report(csv, "aliased.csv");
  const json j = json::parse(rep.json);
  EXPECT_TRUE(j["coefficients"][1].is_null());
  EXPECT_EQ(j["model"]["aliased"], json::array({"x2"}));
  EXPECT_EQ(j["model"]["df_model"], 2);
  EXPECT_EQ(j["partial_correlations"]["columns"], json::array({"y", "x1", "x3"}));
  // R: coef(lm(y ~ x1 + x2 + x3)) on these values.
  EXPECT_NEAR(j["coefficients"][0].get<double>(), 0.92830222013, 1e-6);
  EXPECT_NEAR(j["coefficients"][2].get<double>(), 0.05815323008, 1e-6);
  EXPECT_NEAR(j["intercept"].get<double>(), 0.82847741594, 1e-6);
  EXPECT_NE(rep.text.find("(1 not defined because of singularities)"), std::string::npos)
      << rep.text;
}

// Figures far beyond the float range: the JSON holds the doubles the text
// shows, never null or 0.
TEST(Edges, TextAndJsonAgreeOnHugeAndTinyFigures) {
  for (const char* scale : {"e30", "e-30"}) {
    std::string csv = "y,x\n";
    const char* ys[] = {"1.25", "2.5", "2.25", "4.75", "4.5", "6.125"};
    const char* xs[] = {"1", "2", "3", "4", "5", "6"};
    for (int i = 0; i < 6; ++i) csv += std::string(ys[i]) + scale + "," + xs[i] + scale + "\n";
    const Report rep = report(csv, "scaled.csv");
    const json j = json::parse(rep.json);
    for (const char* row : {"regression", "residual"})
      for (const char* q : {"ss", "ms"}) {
        const json& v = j["anova"][row][q];
        ASSERT_TRUE(v.is_number()) << scale << " " << row << " " << q << ": " << v.dump();
        EXPECT_GT(std::fabs(v.get<double>()), 0.0) << scale << " " << row << " " << q;
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.6g", v.get<double>());
        EXPECT_NE(rep.text.find(shown), std::string::npos) << shown << "\n" << rep.text;
      }
  }
}

// Values that differ in the file but not as floats: the warning says that
// rounding made them equal; --center keeps them apart.
TEST(Edges, ConstantAsFloatsIsExplained) {
  const std::string csv =
      "y,x\n1.5,1000000.0123\n2.75,1000000.0071\n2.5,999999.9962\n4.125,1000000.0018\n"
      "5.5,999999.9911\n";
  const Report plain = report(csv, "rounded.csv");
  EXPECT_TRUE(has_warning(plain, "\"x\" is constant as the library sees it: its values in the file"));
  EXPECT_TRUE(has_warning(plain, "--center keeps their differences"));
  Options opt;
  opt.center = true;
  const Report c = report(csv, "rounded.csv", opt);
  EXPECT_FALSE(has_warning(c, "constant"));
  EXPECT_FALSE(has_warning(c, "collinearity"));
}

// ---------------------------------------------------------------- after the fit

// R's sandwich::vcovHC standard errors and the robust Wald F.
// A million rows that are one block of 1,000 written 1,000 times: the fit
// of the whole is the block's fit (the same coefficients; RSS and X'X a
// thousand times the block's; each hat value a thousandth), which the fit
// of the big file must find although it factors its rows a piece at a
// time, across pieces that cut the block anywhere.
TEST(BigFile, MillionRowsOfARepeatedBlockFitAsTheBlock) {
  constexpr int block_rows = 1000, copies = 1000;
  std::string block;
  uint32_t seed = 20261215;
  auto draw = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 16) % 20000 - 10000;  // -10000 .. 9999
  };
  for (int c = 0; c < block_rows; ++c) {
    const double x1 = draw() / 1000.0, x2 = draw() / 100.0, noise = draw() / 4000.0;
    const double y = 1.5 + 0.75 * x1 - 2.25 * x2 + 0.125 * x1 * x1 + noise;
    char row[96];
    std::snprintf(row, sizeof row, "%.4f,%.3f,%.2f\n", y, x1, x2);
    block += row;
  }
  std::string big = "y,x1,x2\n";
  big.reserve(big.size() + block.size() * copies);
  for (int k = 0; k < copies; ++k) big += block;

  const Report one = report("y,x1,x2\n" + block, "block.csv");
  const Report all = report(big, "million.csv");
  ASSERT_EQ(all.r.n, int64_t{block_rows} * copies);
  auto rel = [](double got, double want) { return std::fabs(got - want) / std::fabs(want); };
  // The means are running sums over a million rows: up to n eps of
  // rounding that the block's thousand rows do not have (1e-12 seen).
  for (std::size_t k = 0; k < one.r.b.size(); ++k)
    EXPECT_LT(rel(all.r.b[k], one.r.b[k]), 1e-10) << "b[" << k << "]";
  EXPECT_LT(rel(all.r.rss, copies * one.r.rss), 1e-12);
  EXPECT_LT(rel(all.r.tss, copies * one.r.tss), 1e-12);
  // se^2 = s^2 (X'X)^-1, s^2 = RSS / df: RSS and X'X scale alike, df not.
  const double scale = one.r.df_resid / static_cast<double>(all.r.df_resid);
  for (std::size_t k = 0; k < one.r.est.size(); ++k)
    EXPECT_LT(rel(all.r.est[k].se * all.r.est[k].se, scale * one.r.est[k].se * one.r.est[k].se),
              1e-10) << "se[" << k << "]";
  for (int64_t c : {int64_t{0}, int64_t{65535}, int64_t{65536}, int64_t{999999}}) {
    EXPECT_LT(rel(all.r.hat[c], one.r.hat[c % block_rows] / copies), 1e-10) << "hat[" << c << "]";
    EXPECT_LT(rel(all.r.resid[c], one.r.resid[c % block_rows]), 1e-9) << "resid[" << c << "]";
  }
  // The library's float sums over a million cases against the block's.
  const json j_one = json::parse(one.json), j_all = json::parse(all.json);
  for (int k = 0; k < 2; ++k)
    EXPECT_LT(rel(j_all.at("coefficients").at(k).get<double>(),
                  j_one.at("coefficients").at(k).get<double>()), 1e-4);
}

// The sums after the fit run over fixed blocks of 65,536 used cases, side
// by side, and are added in block order: the figures are the same bits on
// one thread and on many.  150,000 rows (some with a value missing) with a
// factor, the sandwich covariance and centring, on 1, 2, 3 and 8 threads.
TEST(BigFile, SameBitsOnAnyNumberOfThreads) {
  std::string csv = "y,x1,x2,g\n";
  uint32_t seed = 7;
  auto draw = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 16) % 20000 - 10000;
  };
  for (int c = 0; c < 150000; ++c) {
    const double x1 = 100 + draw() / 1000.0, x2 = draw() / 100.0;
    const int g = (draw() + 10000) % 3;
    const double y = 2 + 0.5 * x1 - x2 + g + draw() / 3000.0;
    char row[96];
    if (c % 997 == 5)
      std::snprintf(row, sizeof row, "%.4f,,%.2f,%c\n", y, x2, "abc"[g]);
    else
      std::snprintf(row, sizeof row, "%.4f,%.3f,%.2f,%c\n", y, x1, x2, "abc"[g]);
    csv += row;
  }
  Options opt;
  opt.robust = regfit_engine::Robust::hc3;
  opt.center = true;
  opt.sel.threads = 1;
  const Report one = report(csv, "threads.csv", opt);
  ASSERT_GT(one.r.n, 2 * 65536);
  for (unsigned threads : {2u, 3u, 8u}) {
    opt.sel.threads = threads;
    const Report many = report(csv, "threads.csv", opt);
    EXPECT_EQ(many.json, one.json) << threads << " threads";
    EXPECT_EQ(many.residuals, one.residuals) << threads << " threads";
    EXPECT_EQ(many.text, one.text) << threads << " threads";
    for (std::size_t k = 0; k < one.r.b.size(); ++k)
      EXPECT_EQ(regfit_test::hex(regfit_test::bits(many.r.b[k])),
                regfit_test::hex(regfit_test::bits(one.r.b[k])))
          << "b[" << k << "], " << threads << " threads";
    for (std::size_t k = 0; k < one.r.est.size(); ++k)
      EXPECT_EQ(regfit_test::hex(regfit_test::bits(many.r.est[k].se)),
                regfit_test::hex(regfit_test::bits(one.r.est[k].se)))
          << "se[" << k << "], " << threads << " threads";
  }
}

TEST(Robust, SandwichStandardErrorsAndWaldF) {
  using regfit_engine::Robust;
  const Reference& r = ref("mtcars");
  for (Robust type : {Robust::hc0, Robust::hc1, Robust::hc2, Robust::hc3}) {
    const std::string name = regfit_engine::robust_name(type);
    Options opt;
    opt.robust = type;
    const Report rep = report(fixture("mtcars.csv"), "mtcars.csv", opt);
    const json j = json::parse(rep.json);
    EXPECT_EQ(j["standard_errors"], name);
    const json& names = j["independent"];
    for (std::size_t k = 0; k <= names.size(); ++k) {
      const std::string term = k < names.size() ? names[k].get<std::string>() : "(Intercept)";
      const json& inf =
          k < names.size() ? j["inference"]["independent"][k] : j["inference"]["intercept"];
      EXPECT_TRUE(agrees(inf["std_error"], r.at({"se_" + name, term}), 1e-6, 0, name + " " + term));
    }
    EXPECT_TRUE(agrees(j["model"]["f"], r.at({"wald_f_" + name, ""}), 1e-6, 0, name + " Wald F"));
    EXPECT_NE(rep.text.find("heteroscedasticity-consistent (" + name + ")"), std::string::npos);
  }
}

// R's predict.lm, both intervals, at level 0.9; a row with a missing value
// gets empty fields; the file must name every independent variable.
TEST(Predict, FitAndBothIntervalsAgreeWithR) {
  const Reference& r = ref("airquality");
  Options opt;
  opt.level = 0.9;
  opt.predict_bytes = fixture("airquality_new.csv");
  opt.predict_file = "airquality_new.csv";
  const Report rep = report(fixture("airquality.csv"), "airquality.csv", opt);
  const std::vector<std::string> rows = lines(rep.predictions_csv);
  ASSERT_EQ(rows.size(), 5u) << rep.predictions_csv;
  EXPECT_EQ(rows[0], "line,fit,se_fit,conf_lower,conf_upper,pred_lower,pred_upper");
  EXPECT_EQ(rows[3], "4,,,,,,");
  const char* q[] = {"pred_fit", "pred_se", "conf_lower", "conf_upper", "pred_lower", "pred_upper"};
  for (int i : {1, 2, 4}) {
    const std::vector<std::string> f = fields(rows[i]);
    ASSERT_EQ(f.size(), 7u) << rows[i];
    for (int k = 0; k < 6; ++k)
      EXPECT_TRUE(agrees(std::stod(f[k + 1]), r.at({q[k], std::to_string(i)}), 1e-6, 0,
                         std::string(q[k]) + " row " + std::to_string(i)));
  }
  const json j = json::parse(rep.json);
  ASSERT_EQ(j["predictions"].size(), 4u);
  EXPECT_TRUE(agrees(j["predictions"][0]["pred_upper"], r.at({"pred_upper", "1"}), 1e-6, 0, "JSON"));
  EXPECT_TRUE(j["predictions"][2]["fit"].is_null());

  opt.predict_bytes = "Solar.R,Wind\n190,7.4\n";
  opt.predict_file = "new.csv";
  EXPECT_NE(input_error(fixture("airquality.csv"), "airquality.csv", opt)
                .find("new.csv: no column \"Temp\", an independent variable of the model"),
            std::string::npos);
}

// Leverage, studentized residuals, Cook's distance and DFFITS per case are
// in the JSON; the report names the largest Cook's distances by label with
// the cut-offs (R: head(sort(cooks.distance(fit), decreasing = TRUE), 3)).
TEST(Influence, ReportListsTheLargestCooksDistances) {
  const Report rep = report(fixture("mtcars.csv"), "mtcars.csv");
  EXPECT_NE(rep.text.find("Most influential cases (largest Cook's distance)"), std::string::npos);
  EXPECT_NE(rep.text.find("Beyond the cut-offs: h leverage > 3p/n"), std::string::npos) << rep.text;
  for (const auto& l : lines(rep.text)) EXPECT_LE(l.size(), 80u) << l;
  const json j = json::parse(rep.json);
  ASSERT_EQ(j["influential"].size(), 3u);
  EXPECT_EQ(j["influential"][0]["label"], "Ford Pantera L");
  EXPECT_EQ(j["influential"][1]["label"], "Merc 230");
  EXPECT_EQ(j["influential"][2]["label"], "Chrysler Imperial");
  EXPECT_NEAR(j["influential"][0]["cooks_distance"].get<double>(), 0.7135206, 1e-6);
  // Per case in the JSON when asked for, as in the residuals CSV.
  const Reference& r = ref("airquality");
  Options with_cases;
  with_cases.outputs.json_cases = true;
  const json a = report_json(fixture("airquality.csv"), "airquality.csv", with_cases);
  EXPECT_TRUE(agrees(a["cases"]["cooks_distance"][0], r.at({"cooks", "1"}), 1e-5, 0, "Cook's D"));
  EXPECT_TRUE(agrees(a["cases"]["hat"][0], r.at({"hat", "1"}), 1e-6, 0, "hat"));
  EXPECT_TRUE(a["cases"]["hat"][4].is_null());  // line 6: Ozone and Solar.R missing
}

// The cut-off of Cook's distance, the median of F(p, n - p), against R's
// qf(0.5, p, n - p) (R 4: print(qf(0.5, df1, df2), digits = 17)), on both
// sides of the median 1 / 2 of the beta variable and where R takes the
// chi-squared limit.  Boost's quantile throws for F(10, 10).
TEST(Influence, CooksCutOffIsTheMedianOfF) {
  const struct {
    double df1, df2, r;
  } cases[] = {{10, 10, 1.0000000000000004},       {1, 1, 1.0000000000000004},
               {2, 20, 0.71773462536293131},       {9, 11, 0.98610333472183054},
               {40, 2000, 0.98371198131526061},    {3, 1000, 0.78919684672988188},
               {1, 3000, 0.45504675898500047},     {20, 399999, 0.96687307787883858},
               {2, 1000000, 0.69314718055994529}};
  for (const auto& c : cases)
    EXPECT_NEAR(regfit_engine::f_median(c.df1, c.df2), c.r, 2e-11 * c.r)
        << "F(" << c.df1 << ", " << c.df2 << ")";
  EXPECT_TRUE(std::isnan(regfit_engine::f_median(3, 0)));
}

// Ten coefficients on exactly twenty cases, from nine numeric variables or
// from a factor of ten levels: the cut-off is F(10, 10)'s median, and the
// analysis runs to its end with the cases beyond it flagged.
TEST(Influence, TenCoefficientsOnTwentyCases) {
  std::string numeric = "y", factor = "y,g\n";
  for (int k = 1; k <= 9; ++k) numeric += ",x" + std::to_string(k);
  numeric += "\n";
  for (int c = 0; c < 20; ++c) {
    numeric += std::to_string((c * 37 + 11) % 23 + c);
    for (int k = 1; k <= 9; ++k) numeric += "," + std::to_string((c * (k + 3) * 7 + k * k) % 19);
    numeric += "\n";
    factor += std::to_string((c * 13) % 17) + "," + static_cast<char>('a' + c % 10) + "\n";
  }
  Options fo;
  fo.factors.factors = {"g"};
  for (const auto& [bytes, opt] : {std::pair{numeric, Options()}, std::pair{factor, fo}}) {
    const Report rep = report(bytes, "twenty.csv", opt);
    ASSERT_EQ(rep.r.df_resid, 10) << bytes;
    ASSERT_FALSE(rep.r.influential.empty());
    for (const auto& inf : rep.r.influential)
      EXPECT_EQ(inf.high_cooks, rep.r.cooks[inf.c] > 1.0000000000000004) << inf.c;
    EXPECT_NE(rep.text.find("Most influential cases"), std::string::npos);
  }
}

// The report says how many cases the subset kept; bad expressions and
// subsets that keep no case are errors that name the problem.
TEST(Subset, ReportsTheCasesKeptAndRefusesBadExpressions) {
  const std::string mt = fixture("mtcars.csv");
  Options opt;
  opt.sel.x = std::vector<std::string>{"disp", "hp", "wt"};
  opt.subset = "missing(cyl) or cyl == 4";
  EXPECT_NE(report(mt, "mtcars.csv", opt).text.find(
                "Subset: missing(cyl) or cyl == 4 keeps 11 of the 32 cases"),
            std::string::npos);
  opt.subset = "\"gear\" >= 4";
  const json j = report_json(mt, "mtcars.csv", opt);
  EXPECT_EQ(j["subset"]["cases_kept"], 17);
  EXPECT_EQ(j["cases_used"], 17);
  struct {
    const char* expr;
    const char* error;
  } bad[] = {{"cyl >", "--subset: a number expected at character 6 of \"cyl >\""},
             {"(cyl > 2", "--subset: a \")\" expected at character 9"},
             {"cyl > 2 hp", "--subset: unexpected \"hp\" at character 9"},
             {"not", "--subset: a column name expected at character 4"},
             {"bogus > 2", "--subset: \"bogus\" is not a column of"},
             {"cyl > 100", "no usable case: --subset keeps 0 of the 32 cases"}};
  for (const auto& b : bad) {
    opt.subset = b.expr;
    const std::string e = input_error(mt, "mtcars.csv", opt);
    EXPECT_NE(e.find(b.error), std::string::npos) << b.expr << ": " << e;
  }
}

// One F test per factor, all its indicators dropped together (R's drop1);
// predictions take the factor's column; bad factors are errors.
TEST(Factors, DropTermTestsAgreeWithRAndBadFactorsAreErrors) {
  struct {
    const char* set;
    const char* file;
    regfit_engine::FactorOptions f;
    std::vector<std::string> x;
  } sets[] = {{"iris", "iris.csv", {}, {}},
              {"iris_ref", "iris.csv", {{}, {{"Species", "virginica"}}}, {}},
              {"mtcars_cyl", "mtcars.csv", {{"cyl"}, {}}, {"wt", "cyl"}}};
  for (const auto& c : sets) {
    Options opt;
    opt.factors = c.f;
    if (!c.x.empty()) opt.sel.x = c.x;
    const json j = report_json(fixture(c.file), c.file, opt);
    const Reference& r = ref(c.set);
    ASSERT_EQ(j["factors"].size(), 1u) << c.set;
    const json& t = j["factors"][0];
    const std::string name = t["name"];
    EXPECT_EQ(t["df"].get<double>(), r.at({"term_df", name})) << c.set;
    EXPECT_TRUE(agrees(t["ss"], r.at({"term_ss", name}), 1e-6, 0, std::string(c.set) + " SS"));
    EXPECT_TRUE(agrees(t["f"], r.at({"term_f", name}), 1e-6, 0, std::string(c.set) + " F"));
    EXPECT_TRUE(agrees(t["p"], r.at({"term_p", name}), 1e-6, 0, std::string(c.set) + " p"));
  }
  Options ref_v;
  ref_v.factors.refs["Species"] = "virginica";
  EXPECT_NE(report(fixture("iris.csv"), "iris.csv", ref_v).text.find("Species       3  virginica   2"),
            std::string::npos);

  // R: predict(lm(Sepal.Length ~ ., iris), data.frame(3.1, 4.5, "virginica")).
  Options pred;
  pred.predict_bytes = "Sepal.Width,Petal.Length,Species\n3.1,4.5,virginica\n";
  pred.predict_file = "new.csv";
  const Report p = report(fixture("iris.csv"), "iris.csv", pred);
  EXPECT_NE(p.predictions_csv.find("\n2,5.82649712"), std::string::npos) << p.predictions_csv;

  // A subset leaves out the levels it keeps no case of, as R drops unused
  // levels: two Species, one indicator.
  Options two;
  two.subset = "Petal.Length > 2.5";
  const json j2 = report_json(fixture("iris.csv"), "iris.csv", two);
  EXPECT_EQ(j2["independent"], json::array({"Sepal.Width", "Petal.Length", "Species[virginica]"}));
  EXPECT_EQ(j2["factors"][0]["levels"], 2);

  struct {
    std::string bytes;
    Options opt;
    const char* error;
  } bad[] = {
      {fixture("iris.csv"), [] { Options o; o.factors.refs["Species"] = "virgin"; return o; }(),
       "--ref \"Species=virgin\": \"Species\" has no level \"virgin\" (levels: \"setosa\", "
       "\"versicolor\", \"virginica\")"},
      // Level b only where y is missing.
      {"y,x,g\n1.5,2.25,a\n2.5,3.5,a\n3.25,1.75,a\nNA,1,b\n", Options(),
       "the factor \"g\" has one level (\"a\") over the complete cases"},
      {fixture("mtcars.csv"), [] { Options o; o.factors.factors = {"hp"}; return o; }(),
       "more than 19 independent variables after coding the factors (\"hp\" has 22 levels, 21 "
       "indicator columns; 9 numeric variables)"},
      {fixture("iris.csv"), [] { Options o; o.factors.refs["Sepal.Width"] = "3"; return o; }(),
       "--ref names \"Sepal.Width\", which holds numbers"},
      {fixture("iris.csv"),
       [] {
         Options o;
         o.predict_bytes = "Sepal.Width,Petal.Length,Species\n3.1,4.5,viridis\n";
         o.predict_file = "new.csv";
         return o;
       }(),
       "\"viridis\" is no level of the factor"},
      // A numeric column with one stray text stays numeric: the text is an
      // error, not a level.
      {"y,x\n1.5,2\n2.5,abc\n3.25,4\n", Options(), "\"abc\" is not a number nor a missing value"}};
  for (const auto& b : bad) {
    const std::string e = input_error(b.bytes, "bad.csv", b.opt);
    EXPECT_NE(e.find(b.error), std::string::npos) << b.error << "\ngot: " << e;
  }
}

}  // namespace
