// The model tests against R (reference/make_model_tests.R): logLik, AIC and
// BIC; anova(fit) and car::Anova; anova(m1, m2); lmtest's bptest, dwtest and
// resettest; shapiro.test.  R fits the floats the engine fits, so the
// figures agree to about 1e-9 relative.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model_tests.h"
#include "support.h"

namespace {

using namespace engine_test;
using regfit_engine::AnovaRow;
using regfit_engine::TestResult;

constexpr double REL = 1e-9;

::testing::AssertionResult near(double got, double want, const std::string& what,
                                double rel = REL) {
  if (std::fabs(got - want) <= rel * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": got " << got << ", R " << want
                                       << " (relative " << std::fabs(got - want) / std::fabs(want)
                                       << ")";
}

struct Set {
  const char* set;
  const char* file;
};

class ModelTestsAgreeWithR : public ::testing::TestWithParam<Set> {};

Options both() {
  Options opt;
  opt.anova = opt.tests = true;
  return opt;
}

TEST_P(ModelTestsAgreeWithR, LikelihoodAnovaTablesAndDiagnosticTests) {
  const Set& s = GetParam();
  const Reference& ref = r_reference().at(s.set);
  const Report rep = report(fixture(s.file), s.file, both());
  const auto ll = regfit_engine::likelihood(rep.r.rss, rep.r.n, rep.r.df_model + 1);
  EXPECT_EQ(ll.df, ref.at({"loglik_df", ""}));
  EXPECT_TRUE(near(ll.loglik, ref.at({"loglik", ""}), "logLik"));
  EXPECT_TRUE(near(ll.aic, ref.at({"aic", ""}), "AIC"));
  EXPECT_TRUE(near(ll.bic, ref.at({"bic", ""}), "BIC"));
  const json j = json::parse(rep.json);
  EXPECT_TRUE(agrees(j["model"]["aic"], ref.at({"aic", ""}), 1e-8, 0, "JSON AIC"));
  EXPECT_TRUE(agrees(j["model"]["bic"], ref.at({"bic", ""}), 1e-8, 0, "JSON BIC"));
  EXPECT_TRUE(agrees(j["model"]["log_likelihood"], ref.at({"loglik", ""}), 1e-8, 0, "JSON logLik"));

  // One row per term, then the residuals, in R's order.
  auto table = [&](const std::vector<AnovaRow>& rows, const std::string& q, bool ms) {
    std::size_t expected = 0;
    for (const auto& kv : ref)
      if (kv.first.first == q + "_df") ++expected;
    ASSERT_EQ(rows.size(), expected) << q;
    for (const AnovaRow& a : rows) {
      const std::string w = q + " " + a.term;
      ASSERT_TRUE(ref.count({q + "_df", a.term})) << w;
      EXPECT_EQ(a.df, ref.at({q + "_df", a.term})) << w;
      EXPECT_TRUE(near(a.ss, ref.at({q + "_ss", a.term}), w + " SS"));
      if (ms) {
        EXPECT_TRUE(near(a.ms, ref.at({q + "_ms", a.term}), w + " MS"));
      }
      if (a.term == "Residuals") continue;
      EXPECT_TRUE(near(a.f, ref.at({q + "_f", a.term}), w + " F"));
      EXPECT_TRUE(near(a.p, ref.at({q + "_p", a.term}), w + " p", 1e-8));
    }
    EXPECT_EQ(rows.back().term, "Residuals");
  };
  table(rep.tests.sequential, "seq", true);
  table(rep.tests.type2, "type2", false);

  auto test = [&](const TestResult& t, const std::string& q) {
    EXPECT_TRUE(near(t.statistic, ref.at({q, ""}), q));
    EXPECT_TRUE(near(t.p, ref.at({q + "_p", ""}), q + " p", 1e-8));
  };
  test(rep.tests.bp, "bp");
  EXPECT_EQ(rep.tests.bp.df1, ref.at({"bp_df", ""}));
  test(rep.tests.dw, "dw");
  test(rep.tests.reset, "reset");
  EXPECT_EQ(rep.tests.reset.df1, ref.at({"reset_df1", ""}));
  EXPECT_EQ(rep.tests.reset.df2, ref.at({"reset_df2", ""}));
  test(rep.tests.sw, "sw");
  EXPECT_TRUE(rep.tests.sw_note.empty()) << rep.tests.sw_note;

  // The report shows them; the JSON holds them.
  EXPECT_NE(rep.text.find("\nSequential analysis of variance"), std::string::npos);
  EXPECT_NE(rep.text.find("\nType II analysis of variance"), std::string::npos);
  EXPECT_NE(rep.text.find("\nDiagnostic tests\n"), std::string::npos);
  EXPECT_TRUE(agrees(j["tests"]["shapiro_wilk"]["statistic"], ref.at({"sw", ""}), 1e-8, 0, "JSON W"));
  EXPECT_EQ(j["anova_sequential"].size(), rep.tests.sequential.size());
}

INSTANTIATE_TEST_SUITE_P(Engine, ModelTestsAgreeWithR,
                         ::testing::Values(Set{"mtcars", "mtcars.csv"}, Set{"iris", "iris.csv"},
                                           Set{"airquality", "airquality.csv"}),
                         [](const ::testing::TestParamInfo<Set>& i) {
                           return std::string(i.param.set);
                         });

// anova(m1, m2): mpg on wt and hp within mpg on every variable of mtcars.
TEST(Compare, NestedModelFTestAgreesWithR) {
  const Reference& ref = r_reference().at("nested");
  Options small;
  small.sel.x = {"wt", "hp"};
  const Report a = report(fixture("mtcars.csv"), "mtcars.csv", small);
  const Report b = report(fixture("mtcars.csv"), "mtcars.csv");
  const auto c = regfit_engine::compare_nested(a.r.rss, a.r.df_resid, b.r.rss, b.r.df_resid);
  EXPECT_EQ(c.df0, ref.at({"res_df", "small"}));
  EXPECT_EQ(c.df1, ref.at({"res_df", "large"}));
  EXPECT_EQ(c.df, ref.at({"df", ""}));
  EXPECT_TRUE(near(c.rss0, ref.at({"rss", "small"}), "RSS small"));
  EXPECT_TRUE(near(c.ss, ref.at({"ss", ""}), "Sum of Sq"));
  EXPECT_TRUE(near(c.f, ref.at({"f", ""}), "F"));
  EXPECT_TRUE(near(c.p, ref.at({"p", ""}), "p", 1e-8));
  // Not nested the right way round: no test.
  EXPECT_TRUE(std::isnan(regfit_engine::compare_nested(b.r.rss, b.r.df_resid, a.r.rss,
                                                       a.r.df_resid).f));
}

// Shapiro-Wilk's edges: R's shapiro.test for 3, 4, 5 and 11 values (the
// exact p of three, the small samples' transformation) and the sizes and
// values it refuses.
TEST(ShapiroWilk, SmallSamplesAndRefusals) {
  const Reference& ref = r_reference().at("shapiro");
  const std::vector<std::vector<double>> samples{
      {1, 2, 4}, {1, 2, 4, 8}, {3.5, 1, 2, 4, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100}};
  for (const auto& x : samples) {
    const std::string n = std::to_string(x.size());
    const TestResult t = regfit_engine::shapiro_wilk(x);
    EXPECT_TRUE(near(t.statistic, ref.at({"w", n}), "W of " + n, 1e-12));
    EXPECT_TRUE(near(t.p, ref.at({"p", n}), "p of " + n));
  }
  EXPECT_TRUE(std::isnan(regfit_engine::shapiro_wilk({1, 2}).statistic));
  EXPECT_TRUE(std::isnan(regfit_engine::shapiro_wilk({2, 2, 2, 2}).statistic));
  EXPECT_TRUE(std::isnan(regfit_engine::shapiro_wilk(std::vector<double>(5001, 1.5)).statistic));
}

// Asked for, the tables and tests come after the analysis of variance and
// leave every other line of the report as it was.
TEST(ModelTests, OnRequestOnlyAndAddLinesOnly) {
  const Report plain = report(fixture("iris.csv"), "iris.csv");
  EXPECT_EQ(plain.text.find("Sequential analysis"), std::string::npos);
  EXPECT_EQ(plain.text.find("Diagnostic tests"), std::string::npos);
  const json j = json::parse(plain.json);
  EXPECT_FALSE(j.contains("tests"));
  EXPECT_FALSE(j.contains("anova_sequential"));
  const Report with = report(fixture("iris.csv"), "iris.csv", both());
  std::vector<std::string> a = lines(plain.text), b = lines(with.text);
  // Every line of the plain report, in order, among the longer one's.
  std::size_t k = 0;
  for (const auto& l : b)
    if (k < a.size() && l == a[k]) ++k;
  EXPECT_EQ(k, a.size());
}

}  // namespace
