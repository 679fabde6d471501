// Coefficients and intercept, multiple correlation, partial correlations and
// standardized coefficients, through the phases and through whole calls.
#include <cmath>

#include "analysis/analysis.h"
#include "cases.h"
#include "phases.h"
#include "support.h"

namespace rt = regfit_test;
namespace ri = regfit_internal;
using rt::Problem;

namespace {

using rt::through_coefficients;

// The second pass after the raw regression; returns R.
double mult_r_after(const ri::Counts& n) {
  // zscore_moments runs the second data pass and leaves R in the mult_r work area; callers run it
  // after the coefficients are fitted, since R is taken from them.
  rt::zscore_moments(n);
  return ri::mult_r;
}

TEST(Coefficients, TypicalCallIntermediates) {
  const Problem p = rt::typical_call();
  // data_moments leaves population covariances in cov, with index 0 for y and 1.. for the
  // variables.
  const ri::Counts n = rt::data_moments(p);
  EXPECT_BITS(ri::cov[1][1], 1.25);
  EXPECT_BITS(ri::cov[1][2], -0.25);
  EXPECT_BITS(ri::cov[2][2], 0.25);
  EXPECT_BITS(ri::cov[0][1], 1.375);
  EXPECT_BITS(ri::cov[0][2], -0.625);
  // With nsel = 2 the covariance block [[1.25, -0.25], [-0.25, 0.25]] has determinant 0.25, so its
  // inverse is 4 * [[0.25, 0.25], [0.25, 1.25]] = [[1, 1], [1, 5]], left row-major in inv_work;
  // times c = (1.375, -0.625) it gives 0.75 and 1.375 - 3.125 = -1.75 in bcoef.
  ri::fit_coefficients(ri::active_kernels(), n.nsel);
  const double inverse[4] = {1, 1, 1, 5};
  for (int i = 0; i < 4; ++i) EXPECT_BITS(ri::inv_work[i], inverse[i]);
  EXPECT_BITS(ri::bcoef[0], 0.75);
  EXPECT_BITS(ri::bcoef[1], -1.75);
  EXPECT_BITS(ri::bcoef[2], 1.75);

  const double r = mult_r_after(n);
  // b'c = 0.75 * 1.375 + 1.75 * 0.625 = 2.125, and the expected value is sqrt(2.125 / var(y)) with
  // var(y) = 2.1875, written as 2.125 / sqrt(2.125 * 2.1875) and matched bit for bit.
  EXPECT_BITS(r, 2.125 / std::sqrt(4.6484375));
}

TEST(Coefficients, RecoverTheGeneratingModel) {
  // y = 3.25 + 1.5 x1 - 0.75 x2 + 2.125 x3 exactly representable; R = 1.
  rt::Lcg g(8);
  // runs[0] is y, runs[1..3] the variables; each x is an integer from -20 to 43, so every term and
  // sum of the model is exact in float.
  std::vector<std::vector<float>> runs(4, std::vector<float>(30));
  for (int c = 0; c < 30; ++c) {
    for (int k = 1; k <= 3; ++k) runs[k][c] = static_cast<float>(static_cast<int>(g.next() % 64) - 20);
    runs[0][c] = 3.25f + 1.5f * runs[1][c] - 0.75f * runs[2][c] + 2.125f * runs[3][c];
  }
  const rt::ResultBlock r = rt::run(Problem::make(runs));
  // Tolerances rather than bits, since the fit goes through double moments, an inversion and a
  // rounding back to float.
  EXPECT_NEAR(r[REGFIT_COEF(1)], 1.5f, 1e-6);
  EXPECT_NEAR(r[REGFIT_COEF(2)], -0.75f, 1e-6);
  EXPECT_NEAR(r[REGFIT_COEF(3)], 2.125f, 1e-6);
  EXPECT_NEAR(r[REGFIT_INTERCEPT(3)], 3.25f, 1e-5);
  EXPECT_NEAR(r[REGFIT_MULT_R], 1.0f, 1e-6);
}

TEST(MultR, AgreesWithSquareRootOfExplainedVariance) {
  const Problem p = rt::random_problem(13, 4, 200);
  const ri::Counts n = through_coefficients(p);
  double explained = 0;
  // bcoef[k] belongs to variable k + 1, so it pairs with cov[0][k + 1], the covariance of y with
  // that variable.
  for (int k = 0; k < 4; ++k) explained += ri::bcoef[k] * ri::cov[0][k + 1];
  const double var_y = ri::cov[0][0];
  const double r = mult_r_after(n);
  // R^2 = b' c / var(y) for a least-squares fit with intercept.
  EXPECT_NEAR(r, std::sqrt(explained / var_y), 1e-12);
  // Random data: R lies strictly between 0.5 and 1, so the fit is neither trivial nor exact.
  EXPECT_GT(r, 0.5);
  EXPECT_LT(r, 1.0);
}

TEST(PartialCorrelations, TwoColumnsEqualThePlainCorrelation) {
  const Problem p = rt::random_problem(17, 1, 25);
  const ri::Counts n = through_coefficients(p);
  const double plain = ri::corr[0][1];
  // compute_pcorr overwrites corr in place and sets its diagonal to -1; with one variable there is
  // nothing to partial out, so the off-diagonal keeps the plain correlation read before.
  ri::compute_pcorr(ri::active_kernels(), n.ncol);
  EXPECT_BITS(ri::corr[0][0], -1.0);
  EXPECT_BITS(ri::corr[1][1], -1.0);
  EXPECT_NEAR(ri::corr[0][1], plain, 1e-15);
  EXPECT_NEAR(ri::corr[1][0], plain, 1e-15);
}

TEST(PartialCorrelations, UnitDiagonalAndBoundedElsewhere) {
  const Problem p = rt::random_problem(19, 6, 80);
  const ri::Counts n = through_coefficients(p);
  ri::compute_pcorr(ri::active_kernels(), n.ncol);
  for (int v = 0; v < n.ncol; ++v)
    for (int i = 0; i < n.ncol; ++i) {
      if (v == i) {
        EXPECT_BITS(ri::corr[v][i], -1.0);
      } else {
        // Off the diagonal every partial lies strictly inside (-1, 1) for these random,
        // non-collinear columns.
        EXPECT_LT(std::fabs(ri::corr[v][i]), 1.0) << v << "," << i;
      }
    }
}

TEST(StandardizedCoefficients, OneVariableIsThePlainCorrelation) {
  const Problem p = rt::random_problem(37, 1, 30);
  const ri::Counts n = through_coefficients(p);
  const double plain = ri::corr[0][1];
  ri::compute_pcorr(ri::active_kernels(), n.ncol);
  // Steps in the order of a whole call: partials, then the z-score pass, then the standardized
  // fit; with one variable beta is the plain r.
  rt::zscore_moments(n);
  ri::fit_std_coefficients(ri::active_kernels(), n.nsel);
  EXPECT_NEAR(ri::beta[0], plain, 1e-6);
}

TEST(StandardizedCoefficients, AgreeWithRescaledCoefficients) {
  const Problem p = rt::random_problem(41, 8, 300);
  rt::data_moments(p);
  double sd[9];
  // The standard deviations come from the first pass, before run replaces cov with the z-score
  // moments checked at the end.
  for (int k = 0; k < 9; ++k) sd[k] = std::sqrt(ri::cov[k][k]);
  const rt::ResultBlock r = rt::run(p);
  for (int k = 0; k < 8; ++k) {
    // beta_k = b_k * sd(x_k) / sd(y), held to a tolerance relative to its size.
    const double rescaled = r[REGFIT_COEF(k + 1)] * sd[k + 1] / sd[0];
    EXPECT_NEAR(r[REGFIT_STD_COEF(k + 1)], rescaled, 2e-6 * (1 + std::fabs(rescaled))) << "variable " << k + 1;
  }
  // The z-score variances are 1 to about float precision.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(ri::cov[k][k], 1.0, 1e-6);
}

TEST(StandardizedCoefficients, DependentEqualToFirstIndependent) {
  Problem p = rt::random_problem(43, 3, 40);
  // With y equal to variable 1, variable 1's standardized coefficient is 1 and the other two are
  // zero to within 1e-12.
  for (int c = 0; c < 40; ++c) p.value(0, c) = p.value(1, c);
  const rt::ResultBlock r = rt::run(p);
  EXPECT_NEAR(r[REGFIT_STD_COEF(1)], 1.0f, 1e-6);
  EXPECT_LT(std::fabs(r[REGFIT_STD_COEF(2)]), 1e-12);
  EXPECT_LT(std::fabs(r[REGFIT_STD_COEF(3)]), 1e-12);
}

}  // namespace
