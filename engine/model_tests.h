// Tests of a fitted linear model, each as R users know it: the likelihood
// and the information criteria (logLik, AIC, BIC of lm), the sequential and
// the type II analysis of variance (anova(fit), car::Anova), the F test of
// a nested model (anova(m1, m2)), and the diagnostic tests run after lm
// (lmtest's bptest, dwtest and resettest, shapiro.test of the residuals).
// All in double, from the model matrix of the fit.
#ifndef REGFIT_ENGINE_MODEL_TESTS_H
#define REGFIT_ENGINE_MODEL_TESTS_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis.h"
#include "dataset.h"

namespace regfit_engine {

// The model matrix of a fit with an intercept: column 0 holds the
// intercept's ones, the others one coefficient each, linearly independent.
// A column may be shifted by a constant (centered): no figure here changes.
struct DesignMatrix {
  int64_t n = 0;  // cases, in the order the Durbin-Watson test takes them
  int p = 0;      // columns, the intercept's included
  std::vector<double> x;  // n x p, column-major
  std::vector<double> y;  // n
  // Per column, the term it belongs to: 0 for the intercept, then 1, 2, ...
  // in the order of the terms' first columns; a factor's indicators share
  // one term.  term_names[t] names term t (term_names[0] "(Intercept)").
  std::vector<int> term;
  std::vector<std::string> term_names;
};

// The model matrix of the engine's fit: the intercept, then the columns of
// the regressors the fit kept (each less its mean), grouped by term (a
// factor's indicator columns together, where its first one is); the cases
// used, in the file's order.
DesignMatrix design_matrix(const Dataset& ds, const Results& r);

// R's logLik, AIC and BIC of lm: with p coefficients, df = p + 1 (sigma
// counts), logLik = -n/2 (log(2 pi) + 1 - log(n) + log(RSS)).
struct Likelihood {
  double loglik = NAN, aic = NAN, bic = NAN;
  int df = 0;
};
Likelihood likelihood(double rss, int64_t n, int p);

// One row of an analysis of variance table; the last row of a table is the
// residuals' (F and p NaN).
struct AnovaRow {
  std::string term;
  int df = 0;
  double ss = NAN, ms = NAN, f = NAN, p = NAN;
};
// R's anova(fit): each term's sum of squares given the terms before it.
std::vector<AnovaRow> sequential_anova(const DesignMatrix& m);
// car::Anova(fit, type = 2): each term's given every other term (without
// interactions, the sum of squares its removal adds); ms is not shown by
// car and left NaN.
std::vector<AnovaRow> type2_anova(const DesignMatrix& m);

// R's anova(m1, m2) of a model within another: residual degrees of freedom
// and sums of squares of the smaller (0) and the larger (1) model.
struct Comparison {
  int df0 = 0, df1 = 0;
  double rss0 = NAN, rss1 = NAN;
  int df = 0;                          // df0 - df1
  double ss = NAN, f = NAN, p = NAN;   // rss0 - rss1; the F test
};
Comparison compare_nested(double rss0, int df0, double rss1, int df1);

// A test statistic with its degrees of freedom (NaN where it has none) and
// p-value.
struct TestResult {
  double statistic = NAN, df1 = NAN, df2 = NAN, p = NAN;
};
// lmtest::bptest(fit): the studentized (Koenker) Breusch-Pagan test, n R^2
// of the squared residuals on the model matrix; chi-squared with p - 1 df.
TestResult breusch_pagan(const DesignMatrix& m);
// lmtest::dwtest(fit, exact = FALSE): the Durbin-Watson statistic and the
// p-value of its normal approximation against positive autocorrelation
// (dwtest's default for 100 cases or more; below that dwtest computes an
// exact p-value, which this does not).
TestResult durbin_watson(const DesignMatrix& m);
// lmtest::resettest(fit): the F test of the fitted values' squares and
// cubes added to the model.
TestResult reset(const DesignMatrix& m);
// shapiro.test(x): Royston's W and its p-value, for 3 to 5000 values (NaN
// outside, and for values all equal).
TestResult shapiro_wilk(std::vector<double> x);

// What --anova and --tests show, for one fit.
struct ModelTests {
  bool anova = false, tests = false;  // which parts were asked for
  std::vector<AnovaRow> sequential, type2;
  TestResult bp, dw, reset, sw;
  std::string sw_note;  // why Shapiro-Wilk has no result, when it has none
};
ModelTests model_tests(const Dataset& ds, const Results& r, bool anova, bool tests);

}  // namespace regfit_engine

#endif
