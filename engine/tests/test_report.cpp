// The engine's outputs for whole files: the JSON against NIST's certified
// values, R's lm() and the library called directly; the text report against
// the JSON; the warnings; the residuals CSV; and that only the outputs asked
// for are built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"

namespace {

using namespace engine_test;

// ---------------------------------------------------------------- bundled example

// NIST StRD, Longley data set (Longley.dat): certified parameter estimates
// B1..B6, the intercept B0 and R squared.
const double LONGLEY_B[6] = {15.0618722713733,    -0.358191792925910E-01, -2.02022980381683,
                             -1.03322686717359,   -0.511041056535807E-01, 1829.15146461355};
const double LONGLEY_B0 = -3482258.63459582;
const double LONGLEY_R_SQUARED = 0.995479004577296;

// Agreement to about four significant digits: as close as float input
// (seven digits, ill-conditioned data) allows with a margin.
::testing::AssertionResult close_to(double got, double certified) {
  if (std::fabs(got - certified) <= 5e-5 * std::fabs(certified))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", certified " << certified;
}

Options bundled() {
  Options opt;
  opt.origin = regfit_engine::example_origin();
  return opt;
}

TEST(BundledExample, JsonMatchesNistCertifiedValues) {
  const Report rep = report(example("longley.csv"), regfit_engine::EXAMPLE_FILE, bundled());
  EXPECT_TRUE(rep.r.warnings.empty());
  const json j = json::parse(rep.json);
  EXPECT_NE(j.at("bundled_example").get<std::string>().find("Longley"), std::string::npos);
  EXPECT_EQ(j.at("file"), "examples/longley.csv");
  EXPECT_EQ(j.at("dependent"), "y");
  EXPECT_EQ(j.at("independent"), json({"x1", "x2", "x3", "x4", "x5", "x6"}));
  EXPECT_EQ(j.at("cases_read"), 16);
  EXPECT_EQ(j.at("cases_used"), 16);
  for (int k = 0; k < 6; ++k)
    EXPECT_TRUE(close_to(j.at("coefficients")[k].get<double>(), LONGLEY_B[k])) << "B" << k + 1;
  EXPECT_TRUE(close_to(j.at("intercept").get<double>(), LONGLEY_B0));
  EXPECT_TRUE(close_to(j.at("r_squared").get<double>(), LONGLEY_R_SQUARED));
  EXPECT_TRUE(close_to(j.at("r").get<double>(), std::sqrt(LONGLEY_R_SQUARED)));
  EXPECT_EQ(j.at("partial_correlations").at("columns"),
            json({"y", "x1", "x2", "x3", "x4", "x5", "x6"}));
  EXPECT_EQ(j.at("warnings"), json::array());
}

// The report says first that it analyses the bundled example, and shows
// the same floats as the JSON, each printed so that it reads back exactly.
TEST(TextReport, ShowsTheJsonNumbersLabelled) {
  const Report rep = report(example("longley.csv"), regfit_engine::EXAMPLE_FILE, bundled());
  const json j = json::parse(rep.json);
  const std::vector<std::string> ls = lines(rep.text);
  ASSERT_GT(ls.size(), 20u);
  EXPECT_EQ(ls[0].rfind("Bundled example: ", 0), 0u) << ls[0];
  EXPECT_NE(ls[0].find("Longley"), std::string::npos) << ls[0];
  EXPECT_NE(ls[0].find("NIST StRD"), std::string::npos) << ls[0];
  EXPECT_NE(rep.text.find("16 read, 16 used"), std::string::npos);

  // The n-th row that starts with label (then a space), as numbers.
  auto row = [&](const std::string& label, int nth = 0) -> std::vector<float> {
    for (const auto& l : ls) {
      if (l.compare(0, label.size() + 1, label + " ") != 0 || nth-- > 0) continue;
      std::istringstream in(l.substr(label.size()));
      std::vector<float> v;
      for (std::string tok; in >> tok;) v.push_back(std::strtof(tok.c_str(), nullptr));
      return v;
    }
    ADD_FAILURE() << "no row " << label;
    return {};
  };
  // Two tables: estimate, std. error, t, p; then interval, standardized, VIF.
  const char* xs[6] = {"x1", "x2", "x3", "x4", "x5", "x6"};
  for (int k = 0; k < 6; ++k) {
    const std::vector<float> v = row(xs[k]), w = row(xs[k], 1);
    ASSERT_EQ(v.size(), 4u) << xs[k];
    ASSERT_EQ(w.size(), 4u) << xs[k];
    EXPECT_TRUE(same(j["coefficients"][k], v[0], xs[k]));
    EXPECT_TRUE(same(j["standardized_coefficients"][k], w[2], xs[k]));
    const json& inf = j["inference"]["independent"][k];
    EXPECT_NEAR(v[1], inf["std_error"].get<double>(), 1e-5 * std::fabs(v[1])) << xs[k];
    EXPECT_NEAR(w[3], inf["vif"].get<double>(), 1e-5 * w[3]) << xs[k];
  }
  EXPECT_TRUE(same(j["intercept"], row("Intercept").at(0), "intercept"));
  EXPECT_TRUE(same(j["r"], row("Multiple R").at(0), "R"));
  EXPECT_TRUE(same(j["r_squared"], row("R squared").at(0), "R squared"));
  for (const auto& l : ls) EXPECT_LE(l.size(), 80u) << l;

  // The matrix, in blocks of columns: a row of names, then one labelled row
  // per column, a blank line between blocks.
  auto it = std::find_if(ls.begin(), ls.end(), [](const std::string& l) {
    return l.rfind("Partial correlations", 0) == 0;
  });
  ASSERT_NE(it, ls.end());
  const std::vector<std::string> cols{"y", "x1", "x2", "x3", "x4", "x5", "x6"};
  std::vector<std::string> seen;
  for (++it; it != ls.end(); it += 1 + 7 + 1) {
    std::istringstream in(*it);
    std::vector<std::string> head;
    for (std::string tok; in >> tok;) head.push_back(tok);
    ASSERT_FALSE(head.empty());
    ASSERT_GE(ls.end() - it, 8);
    for (int v = 0; v < 7; ++v) {
      std::istringstream rin(*(it + 1 + v));
      std::string label;
      rin >> label;
      EXPECT_EQ(label, cols[v]);
      for (std::size_t h = 0; h < head.size(); ++h) {
        const int c = static_cast<int>(std::find(cols.begin(), cols.end(), head[h]) - cols.begin());
        ASSERT_LT(c, 7) << head[h];
        std::string tok;
        rin >> tok;
        EXPECT_TRUE(same(j["partial_correlations"]["matrix"][v][c],
                         std::strtof(tok.c_str(), nullptr), label + " " + cols[c]));
      }
    }
    seen.insert(seen.end(), head.begin(), head.end());
    if (ls.end() - it <= 8) break;
  }
  EXPECT_EQ(seen, cols);
}

// A file's report names the file first; a case left out is counted.
TEST(TextReport, NamesTheFileAndCountsTheCases) {
  Options opt;
  opt.sel.x = {"x1", "x2", "x3"};
  const Report rep = report(fixture("missing.csv"), "data/missing.csv", opt);
  EXPECT_NE(rep.text.find("12 read, 7 used"), std::string::npos) << rep.text;
  const std::string first = lines(rep.text).at(0);
  EXPECT_EQ(first.rfind("File ", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.find_first_not_of(' ', 4)), "data/missing.csv");
}

// Nineteen variables with long names still fit 80 columns; the partial
// correlation matrix wraps into blocks.
TEST(TextReport, NineteenVariablesFitEightyColumns) {
  std::string s = "dependent_variable";
  for (int k = 1; k <= 19; ++k) s += ",a_rather_long_name_" + std::to_string(k);
  s += "\n";
  uint32_t seed = 99;
  for (int c = 0; c < 30; ++c) {
    for (int k = 0; k <= 19; ++k) {
      seed = seed * 1664525u + 1013904223u;
      s += (k ? "," : "") + std::to_string(seed >> 22) + "." + std::to_string((seed >> 4) % 1000);
    }
    s += "\n";
  }
  const Report rep = report(s, "wide.csv");
  std::size_t longest = 0;
  for (const auto& l : lines(rep.text)) {
    std::size_t w = 0;
    for (unsigned char ch : l) w += (ch & 0xC0) != 0x80;
    longest = std::max(longest, w);
  }
  EXPECT_LE(longest, 80u) << rep.text;
  EXPECT_NE(rep.text.find("a_rather_long_nam~"), std::string::npos);
  const json j = json::parse(rep.json);
  EXPECT_EQ(j.at("independent").size(), 19u);
  EXPECT_EQ(j.at("partial_correlations").at("matrix").size(), 20u);
}

// --center: the report says so, and the JSON.
TEST(TextReport, SaysWhenCentered) {
  Options opt;
  opt.center = true;
  const Report rep = report(fixture("offset.csv"), "offset.csv", opt);
  EXPECT_NE(rep.text.find("Centered: \"Volume\", \"Girth\", \"Height\" shifted by an offset near"),
            std::string::npos)
      << rep.text;
  EXPECT_TRUE(rep.r.warnings.empty());
  EXPECT_EQ(json::parse(rep.json).at("centered"), true);
  EXPECT_EQ(report_json(fixture("offset.csv"), "offset.csv").at("centered"), false);
}

// ---------------------------------------------------------------- outputs

// Only the outputs asked for are built; the analysis is the same.
TEST(Outputs, OnlyThoseAskedForAreBuilt) {
  const std::string bytes = fixture("airquality.csv");
  const Report all = report(bytes, "airquality.csv");
  ASSERT_FALSE(all.text.empty());
  ASSERT_FALSE(all.json.empty());
  ASSERT_FALSE(all.residuals.empty());
  ASSERT_FALSE(all.plot.panels.empty());
  for (int only = 0; only < 4; ++only) {
    Options opt;
    opt.outputs = {only == 0, only == 1, only == 2, only == 3};
    const Report rep = report(bytes, "airquality.csv", opt);
    EXPECT_EQ(rep.text, only == 0 ? all.text : "") << only;
    EXPECT_EQ(rep.json, only == 1 ? all.json : "") << only;
    EXPECT_EQ(rep.residuals, only == 2 ? all.residuals : "") << only;
    EXPECT_EQ(rep.plot.panels.size(), only == 3 ? all.plot.panels.size() : 0u) << only;
    EXPECT_EQ(rep.r.warnings, all.r.warnings) << only;
  }
}

// Without the per-case measures (and no output that needs them) the text,
// the JSON and the influential cases are the same, with HC3's leverages
// found case by case; the arrays are not kept.
TEST(Outputs, TheSameReportWithoutThePerCaseMeasures) {
  for (const char* name : {"mtcars.csv", "airquality.csv"}) {
    Options opt;
    opt.robust = regfit_engine::Robust::hc3;
    opt.outputs = {true, true, false, false};
    const Report all = report(fixture(name), name, opt);
    opt.outputs.per_case = false;
    const Report lean = report(fixture(name), name, opt);
    EXPECT_EQ(lean.text, all.text) << name;
    EXPECT_EQ(lean.json, all.json) << name;
    ASSERT_EQ(lean.r.influential.size(), 3u) << name;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& a = all.r.influential[i];
      const auto& b = lean.r.influential[i];
      EXPECT_EQ(b.c, a.c) << name;
      EXPECT_EQ(b.cooks, all.r.cooks[a.c]) << name;
      EXPECT_EQ(b.hat, all.r.hat[a.c]) << name;
      EXPECT_EQ(b.dffits, all.r.dffits[a.c]) << name;
    }
    EXPECT_TRUE(lean.r.hat.empty() && lean.r.cooks.empty() && lean.r.std_resid.empty()) << name;
  }
}

// The per-case arrays are in the JSON only when asked for, and then the
// rest of it is as without them; the residuals CSV comes a part at a time
// (each about 1 MiB) and the parts are the whole text.
TEST(Outputs, CasesInTheJsonWhenAskedAndResidualsInParts) {
  const std::string bytes = fixture("airquality.csv");
  Options opt;
  const json plain = report_json(bytes, "airquality.csv", opt);
  EXPECT_FALSE(plain.contains("cases"));
  opt.outputs.json_cases = true;
  json with = report_json(bytes, "airquality.csv", opt);
  ASSERT_TRUE(with.contains("cases"));
  for (const char* key : {"line", "fitted", "residual", "standardized_residual",
                          "studentized_residual", "hat", "cooks_distance", "dffits"})
    EXPECT_EQ(with["cases"][key].size(), 153u) << key;
  with.erase("cases");
  EXPECT_EQ(with, plain);

  std::string big = "y,x1,x2\n";
  for (int c = 0; c < 40000; ++c)
    big += std::to_string(c % 97 + c % 13) + "," + std::to_string(c % 89) + "." +
           std::to_string(c % 7) + "," + std::to_string((c * 31) % 101) + "\n";
  const Report rep = report(big, "big.csv");
  std::vector<std::size_t> sizes;
  std::string joined;
  regfit_engine::write_residuals(rep, [&](std::string_view part) {
    sizes.push_back(part.size());
    joined.append(part);
  });
  EXPECT_EQ(joined, rep.residuals);
  ASSERT_GE(sizes.size(), 2u) << rep.residuals.size() << " bytes";
  for (std::size_t s : sizes) EXPECT_LE(s, (std::size_t(1) << 20) + 1000);
}

// ---------------------------------------------------------------- warnings

struct WarningCase {
  const char* name;
  std::string file;  // a fixture name, or the content itself
  bool is_fixture;
  std::vector<std::string> want;  // each must appear among the warnings
  bool degenerate;                // some result is NaN or infinite
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class Warnings : public ::testing::TestWithParam<WarningCase> {};

// The warnings in the JSON, the lines a front end shows, the same text in
// the same order; null in the JSON's library results exactly when the
// degenerate warning is given.
TEST_P(Warnings, InJsonAndLinesWithNullsWhenDegenerate) {
  const WarningCase& c = GetParam();
  const std::string name = c.is_fixture ? c.file : std::string(c.name) + ".csv";
  const Report rep = report(c.is_fixture ? fixture(c.file) : c.file, name);
  const json j = json::parse(rep.json);
  const json& w = j.at("warnings");
  const std::vector<std::string> shown = regfit_engine::warning_lines(rep);
  ASSERT_EQ(shown.size(), w.size());
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(shown[i], "regfit: warning: " + name + ": " + w[i].get<std::string>());
  for (const auto& want : c.want) {
    bool found = false;
    for (const auto& x : w) found = found || x.get<std::string>().find(want) != std::string::npos;
    EXPECT_TRUE(found) << "no warning with: " << want << "\n" << w.dump(1);
  }
  bool degenerate_warning = false;
  for (const auto& x : w)
    degenerate_warning =
        degenerate_warning || x.get<std::string>().rfind("the analysis is degenerate", 0) == 0;
  // The library's results only: derived figures are null also when there
  // is no residual degree of freedom.
  json lib;
  for (const char* k : {"coefficients", "standardized_coefficients", "intercept", "r", "r_squared",
                        "partial_correlations"})
    lib[k] = j.at(k);
  // An aliased variable is left out of the call: its coefficients are not
  // defined, and null for that reason.
  const json& aliased = j.at("model").at("aliased");
  for (std::size_t k = 0; k < j.at("independent").size(); ++k)
    for (const auto& a : aliased)
      if (j["independent"][k] == a) lib["coefficients"][k] = lib["standardized_coefficients"][k] = 0;
  const std::string dumped = lib.dump();
  EXPECT_EQ(degenerate_warning, c.degenerate);
  EXPECT_EQ(dumped.find("null") != std::string::npos, c.degenerate) << dumped;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Warnings,
    ::testing::Values(
        // x2 varies only in a case left out by its missing y.
        WarningCase{"constant_over_used_cases",
                    "constant.csv",
                    true,
                    {"variable \"x2\" is constant over the used cases",
                     "exact collinearity: \"x2\" is a linear combination"},
                    false},
        WarningCase{"too_few_cases",
                    "y,x1,x2\n1.5,2.25,3.5\n2.75,1.125,4.0\n3.25,5.5,0.75\n",
                    false,
                    {"only 3 usable cases for 3 analysed columns; at least 4 are needed"},
                    false},
        WarningCase{"one_case",
                    "y,x\n1.5,2.25\nNA,3\n",
                    false,
                    {"only 1 usable case for 2 analysed columns",
                     "coefficients of \"x\"; standardized coefficients of \"x\"; intercept; R; "
                     "R squared; partial correlations in the rows of \"y\", \"x\""},
                    true},
        // NIST's Filip data as powers x, ..., x^10.
        WarningCase{"nearly_collinear",
                    "filip.csv",
                    true,
                    {"near collinearity among \"x1\", \"x2\", \"x3\", \"x4\", \"x5\", "
                     "\"x6\", \"x7\", \"x8\", \"x9\", \"x10\": variance inflation up to ",
                     "leaves about 0 correct digits",
                     "the residuals (RSS ",
                     "are sensitive to the rounding of the independent variables",
                     "coefficients differ from the least-squares solution of the same data in "
                     "double by more than 1e-4 relative (the library's float arithmetic lost "
                     "digits): \"x1\" ",
                     "standardized coefficients differ from b sd(x) / sd(y) (b in double) by more "
                     "than float rounding explains: \"x1\" "},
                    true},
        WarningCase{"exactly_collinear",
                    "y,x1,x2,x3\n1.5,0.25,0.5,7\n2.75,1.5,3,6.5\n2.5,2.25,4.5,5.25\n"
                    "4.125,3,6,5.5\n5.5,4.75,9.5,3.75\n",
                    false,
                    {"exact collinearity: \"x2\" is a linear combination of the variables "
                     "before it and the intercept",
                     "(R reports it as \"not defined because of singularities\"); the analysis "
                     "leaves it out"},
                    false},
        WarningCase{"large_mean",
                    "offset.csv",
                    true,
                    {"large mean against the spread in \"Girth\" (mean 3.2e+03 standard "
                     "deviations from 0): as floats the values lose about 3 of the 7 digits of "
                     "the results; --center subtracts the means first"},
                    false},
        WarningCase{"constant_dependent",
                    "y,x1,x2\n2.5,1.25,0.5\n2.5,2.5,-1.5\n2.5,1.875,2.25\n2.5,3.75,0\n",
                    false,
                    {"variable \"y\" is constant over the used cases"},
                    true}),
    [](const ::testing::TestParamInfo<WarningCase>& i) { return std::string(i.param.name); });

// A line feed in a name or in the file's name is escaped in the warning
// lines: one line per warning.
TEST(Warnings, LineFeedsAreEscaped) {
  const Report rep = report("y,\"x\none\"\n1,2\n1,3\n", "lf\nname.csv");
  const std::vector<std::string> shown = regfit_engine::warning_lines(rep);
  ASSERT_FALSE(shown.empty());
  for (const auto& l : shown) {
    EXPECT_EQ(l.rfind("regfit: warning: lf\\x0Aname.csv: ", 0), 0u) << l;
    EXPECT_EQ(l.find('\n'), std::string::npos) << l;
  }
  bool named = false;
  for (const auto& l : shown) named = named || l.find("\"x\\x0Aone\"") != std::string::npos;
  EXPECT_TRUE(named);
}

// ---------------------------------------------------------------- inference

struct RCase {
  const char* name;
  const char* fixture;
  bool center;
  std::vector<std::string> x = {};  // --x
  std::string subset = "";
  regfit_engine::FactorOptions factors = {};
};

void PrintTo(const RCase& c, std::ostream* os) { *os << c.name; }

class AgreesWithR : public ::testing::TestWithParam<RCase> {};

// Every figure within 1e-6 of R's (p-values: or within 1e-12): estimates,
// standard errors, t, p, intervals and VIFs per term, and the model's
// residual standard error, R squared, adjusted R squared, F and its
// p-value, sums of squares and degrees of freedom.
TEST_P(AgreesWithR, EstimatesInferenceAndModel) {
  const RCase& c = GetParam();
  ASSERT_TRUE(r_reference().count(c.name)) << "no reference values for " << c.name;
  const Reference& ref = r_reference().at(c.name);
  Options opt;
  opt.center = c.center;
  if (!c.x.empty()) opt.sel.x = c.x;
  opt.subset = c.subset;
  opt.factors = c.factors;
  const Report rep = report(fixture(c.fixture), c.fixture, opt);
  EXPECT_TRUE(rep.r.warnings.empty()) << rep.r.warnings.at(0);
  const json j = json::parse(rep.json);
  const json& names = j.at("independent");
  const std::size_t nvar = names.size();
  for (std::size_t k = 0; k <= nvar; ++k) {
    const std::string term = k < nvar ? names[k].get<std::string>() : "(Intercept)";
    const json& inf = k < nvar ? j["inference"]["independent"][k] : j["inference"]["intercept"];
    const json est = k < nvar ? j["coefficients"][k] : j["intercept"];
    EXPECT_TRUE(agrees(est, ref.at({"estimate", term}), 1e-6, 0, term + " estimate"));
    for (const char* q : {"std_error", "t", "ci_lower", "ci_upper"})
      EXPECT_TRUE(agrees(inf[q], ref.at({q, term}), 1e-6, 0, term + " " + q));
    EXPECT_TRUE(agrees(inf["p"], ref.at({"p", term}), 1e-6, 1e-12, term + " p"));
    if (k < nvar) {
      EXPECT_TRUE(agrees(inf["vif"], ref.at({"vif", term}), 1e-6, 0, term + " VIF"));
    }
  }
  const json& m = j.at("model");
  EXPECT_TRUE(agrees(m["residual_std_error"], ref.at({"sigma", ""}), 1e-6, 0, "sigma"));
  EXPECT_TRUE(agrees(m["adjusted_r_squared"], ref.at({"adj_r_squared", ""}), 1e-6, 0, "adj R2"));
  EXPECT_TRUE(agrees(j["r_squared"], ref.at({"r_squared", ""}), 1e-6, 0, "R squared"));
  EXPECT_TRUE(agrees(m["f"], ref.at({"f", ""}), 1e-6, 0, "F"));
  EXPECT_TRUE(agrees(m["f_p"], ref.at({"f_p", ""}), 1e-6, 1e-12, "p of F"));
  EXPECT_EQ(m["df_residual"].get<double>(), ref.at({"df_residual", ""}));
  EXPECT_EQ(m["df_model"].get<std::size_t>(), nvar);
  const json& a = j.at("anova");
  EXPECT_TRUE(agrees(a["residual"]["ss"], ref.at({"ss_residual", ""}), 1e-6, 0, "RSS"));
  EXPECT_TRUE(agrees(a["total"]["ss"], ref.at({"ss_total", ""}), 1e-6, 0, "TSS"));
  EXPECT_TRUE(agrees(a["regression"]["ss"], ref.at({"ss_total", ""}) - ref.at({"ss_residual", ""}),
                     1e-6, 0, "regression SS"));
  EXPECT_EQ(a["total"]["df"].get<int64_t>(), j["cases_used"].get<int64_t>() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, AgreesWithR,
    ::testing::Values(RCase{"mtcars", "mtcars.csv", false},          // small and wide, row names
                      RCase{"airquality", "airquality.csv", false},  // 42 of 153 cases left out
                      RCase{"offset", "offset.csv", true},
                      // The library's case flags carry the subset.
                      RCase{"subset", "mtcars.csv", false, {"disp", "hp", "wt"},
                            "cyl != 6 and not (hp > 200)"},
                      // Factors: a text column; a chosen reference; numeric codes.
                      RCase{"iris", "iris.csv", false},
                      RCase{"iris_ref", "iris.csv", false, {}, "", {{}, {{"Species", "virginica"}}}},
                      RCase{"mtcars_cyl", "mtcars.csv", false, {"wt", "cyl"}, "", {{"cyl"}, {}}}),
    [](const ::testing::TestParamInfo<RCase>& i) { return std::string(i.param.name); });

// The level sets the intervals' quantile: estimate -/+ t times the standard
// error; a level outside (0, 1) is refused.
TEST(Level, SetsTheIntervalsQuantile) {
  Options opt;
  opt.level = 0.9;
  const json j = report_json(fixture("mtcars.csv"), "mtcars.csv", opt);
  EXPECT_EQ(static_cast<float>(j.at("level").get<double>()), 0.9f);
  const double qt_95_21 = 1.7207429028118779;  // R: qt(0.95, 21)
  for (std::size_t k = 0; k < 10; ++k) {
    const json& inf = j["inference"]["independent"][k];
    const double half = (inf["ci_upper"].get<double>() - inf["ci_lower"].get<double>()) / 2;
    EXPECT_NEAR(half / inf["std_error"].get<double>(), qt_95_21, 1e-5) << k;
  }
  for (double bad : {0.0, 1.0, 1.5, -0.1, double(NAN)}) {
    opt.level = bad;
    EXPECT_NE(input_error(fixture("mtcars.csv"), "mtcars.csv", opt).find("between 0 and 1"),
              std::string::npos)
        << bad;
  }
}

// ---------------------------------------------------------------- residuals CSV

// One row per case of the file with its line; cases left out have empty
// fields; fitted values, residuals and standardized residuals agree with
// R's fitted(), residuals() and rstandard().
TEST(ResidualsCsv, OneRowPerCaseAgreeingWithR) {
  const Report rep = report(fixture("airquality.csv"), "airquality.csv");
  const std::vector<std::string> ls = lines(rep.residuals);
  ASSERT_EQ(ls.size(), 154u);
  EXPECT_EQ(ls[0],
            "line,observed,fitted,residual,standardized_residual,studentized_residual,hat,"
            "cooks_distance,dffits");
  const Reference& ref = r_reference().at("airquality");
  int used = 0;
  for (std::size_t row = 1; row < ls.size(); ++row) {
    const std::string& line = ls[row];
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string x; std::getline(in, x, ',');) f.push_back(x);
    f.resize(9);
    EXPECT_EQ(f[0], std::to_string(row + 1)) << line;
    const std::string term = std::to_string(row);  // R's row name
    if (!ref.count({"fitted", term})) {
      EXPECT_EQ(line, f[0] + ",,,,,,,,") << "case left out";
      continue;
    }
    ++used;
    // Fitted values are sums of terms larger than themselves: within 1e-7
    // of the largest observed value (168), as are the residuals.
    EXPECT_TRUE(agrees(std::stod(f[2]), ref.at({"fitted", term}), 0, 168e-7, "fitted " + term));
    EXPECT_TRUE(agrees(std::stod(f[3]), ref.at({"residual", term}), 0, 168e-7, "residual " + term));
    EXPECT_TRUE(agrees(std::stod(f[4]), ref.at({"standardized_residual", term}), 0, 1e-6,
                       "standardized residual " + term));
    // R's influence.measures: rstudent, hatvalues, cooks.distance, dffits.
    EXPECT_TRUE(agrees(std::stod(f[5]), ref.at({"rstudent", term}), 0, 1e-6, "rstudent " + term));
    EXPECT_TRUE(agrees(std::stod(f[6]), ref.at({"hat", term}), 1e-6, 0, "hat " + term));
    EXPECT_TRUE(agrees(std::stod(f[7]), ref.at({"cooks", term}), 1e-5, 1e-9, "Cook's D " + term));
    EXPECT_TRUE(agrees(std::stod(f[8]), ref.at({"dffits", term}), 0, 1e-6, "DFFITS " + term));
  }
  EXPECT_EQ(used, 111);
}

// Row names become the labels of the residuals file; quoted as CSV wants.
TEST(ResidualsCsv, CarryTheCaseLabels) {
  const std::vector<std::string> mt = lines(report(fixture("mtcars.csv"), "mtcars.csv").residuals);
  ASSERT_GE(mt.size(), 2u);
  EXPECT_EQ(mt[0],
            "line,label,observed,fitted,residual,standardized_residual,studentized_residual,hat,"
            "cooks_distance,dffits");
  EXPECT_EQ(mt[1].rfind("2,Mazda RX4,21,", 0), 0u) << mt[1];

  const std::vector<std::string> ls =
      lines(report(",y,x\n\"a, b\",1.5,2\n\"c\"\"d\",2.5,3.5\nNA,3.25,5\n", "labels.csv").residuals);
  ASSERT_EQ(ls.size(), 4u);
  EXPECT_EQ(ls[1].rfind("2,\"a, b\",1.5,", 0), 0u) << ls[1];
  EXPECT_EQ(ls[2].rfind("3,\"c\"\"d\",2.5,", 0), 0u) << ls[2];
  EXPECT_EQ(ls[3].rfind("4,NA,3.25,", 0), 0u) << ls[3];
}

}  // namespace
