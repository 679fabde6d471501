// Coefficients and intercept, multiple correlation, partial correlations and
// standardized coefficients, through the phases and through whole calls.
#include <cmath>

#include "analysis/analysis.h"
#include "phases.h"
#include "support.h"

namespace rt = regfit_test;
namespace ri = regfit_internal;
using rt::Problem;

namespace {

using rt::through_coefficients;

// The second pass after the raw regression; returns R.
double mult_r_after(const ri::Counts& n) {
  rt::zscore_moments(n);
  return ri::mult_r;
}

Problem typical() { return Problem::make({{1, 3, 2, 5}, {1, 2, 3, 4}, {1, 0, 1, 0}}); }

TEST(Coefficients, TypicalCallIntermediates) {
  const Problem p = typical();
  const ri::Counts n = rt::data_moments(p);
  EXPECT_BITS(ri::cov[1][1], 1.25);
  EXPECT_BITS(ri::cov[1][2], -0.25);
  EXPECT_BITS(ri::cov[2][2], 0.25);
  EXPECT_BITS(ri::cov[0][1], 1.375);
  EXPECT_BITS(ri::cov[0][2], -0.625);
  ri::fit_coefficients(n.nsel);
  const double inverse[4] = {1, 1, 1, 5};
  for (int i = 0; i < 4; ++i) EXPECT_BITS(ri::inv_work[i], inverse[i]);
  EXPECT_BITS(ri::bcoef[0], 0.75);
  EXPECT_BITS(ri::bcoef[1], -1.75);
  EXPECT_BITS(ri::bcoef[2], 1.75);

  const double r = mult_r_after(n);
  EXPECT_BITS(r, 2.125 / std::sqrt(4.6484375));
}

TEST(Coefficients, NoVariableGivesTheMeanAsIntercept) {
  Problem p = Problem::make({{2.385f, 1.5f, -0.25f}, {9, 8, 7}});
  p.var_flag(1) = 0;
  ri::bcoef[1] = 77.0;  // above nsel: must stay
  through_coefficients(p);
  EXPECT_BITS(ri::bcoef[0], (((0.0 + 2.385f) + 1.5) + -0.25) / 3.0);
  EXPECT_EQ(ri::bcoef[1], 77.0);
}

TEST(Coefficients, InterceptSubtractsEachProductInTurn) {
  const Problem p = rt::random_problem(77, 6, 40);
  through_coefficients(p);
  double want = ri::mean[0];
  for (int k = 0; k < 6; ++k) want -= ri::bcoef[k] * ri::mean[k + 1];
  EXPECT_BITS(ri::bcoef[6], want);
}

TEST(Coefficients, UseRowsOfTheInverse) {
  // With correlated independents the computed inverse is not symmetric, and
  // the coefficients are row v of it times cov[0][1..nsel].
  const Problem p = rt::random_problem(5, 5, 50);
  const ri::Counts n = through_coefficients(p);
  for (int v = 0; v < n.nsel; ++v) {
    double sum = 0.0;
    for (int k = 0; k < n.nsel; ++k) sum += ri::inv_work[v * n.nsel + k] * ri::cov[0][k + 1];
    EXPECT_BITS(ri::bcoef[v], sum) << "coefficient " << v;
  }
}

TEST(Coefficients, RecoverTheGeneratingModel) {
  // y = 3.25 + 1.5 x1 - 0.75 x2 + 2.125 x3 exactly representable; R = 1.
  rt::Lcg g(8);
  std::vector<std::vector<float>> runs(4, std::vector<float>(30));
  for (int c = 0; c < 30; ++c) {
    for (int k = 1; k <= 3; ++k) runs[k][c] = static_cast<float>(static_cast<int>(g.next() % 64) - 20);
    runs[0][c] = 3.25f + 1.5f * runs[1][c] - 0.75f * runs[2][c] + 2.125f * runs[3][c];
  }
  const rt::ResultBlock r = rt::run(Problem::make(runs));
  EXPECT_NEAR(r[0], 1.5f, 1e-6);
  EXPECT_NEAR(r[1], -0.75f, 1e-6);
  EXPECT_NEAR(r[2], 2.125f, 1e-6);
  EXPECT_NEAR(r[3], 3.25f, 1e-5);
  EXPECT_NEAR(r[39], 1.0f, 1e-6);
}

TEST(MultR, NoVariableWithExactDataIsNan) {
  Problem p = Problem::make({{1, 2, 3, 4}});
  const ri::Counts n = through_coefficients(p);
  EXPECT_TRUE(std::isnan(mult_r_after(n)));
}

TEST(MultR, AgreesWithSquareRootOfExplainedVariance) {
  const Problem p = rt::random_problem(13, 4, 200);
  const ri::Counts n = through_coefficients(p);
  double explained = 0;
  for (int k = 0; k < 4; ++k) explained += ri::bcoef[k] * ri::cov[0][k + 1];
  const double var_y = ri::cov[0][0];
  const double r = mult_r_after(n);
  // R^2 = b' c / var(y) for a least-squares fit with intercept.
  EXPECT_NEAR(r, std::sqrt(explained / var_y), 1e-12);
  EXPECT_GT(r, 0.5);
  EXPECT_LT(r, 1.0);
}

TEST(PartialCorrelations, TwoColumnsEqualThePlainCorrelation) {
  const Problem p = rt::random_problem(17, 1, 25);
  const ri::Counts n = through_coefficients(p);
  const double plain = ri::corr[0][1];
  ri::compute_pcorr(n.ncol);
  EXPECT_BITS(ri::corr[0][0], -1.0);
  EXPECT_BITS(ri::corr[1][1], -1.0);
  EXPECT_NEAR(ri::corr[0][1], plain, 1e-15);
  EXPECT_NEAR(ri::corr[1][0], plain, 1e-15);
}

TEST(PartialCorrelations, TakeNumeratorFromTheTransposedInverse) {
  const Problem p = rt::random_problem(19, 6, 80);
  const ri::Counts n = through_coefficients(p);
  ri::compute_pcorr(n.ncol);
  const int m = n.ncol;
  const double* q = ri::inv_work;
  for (int v = 0; v < m; ++v)
    for (int i = 0; i < m; ++i) {
      const double want = 0.0 - q[i * m + v] / std::sqrt(q[i * m + i] * q[v * m + v]);
      EXPECT_BITS(ri::corr[v][i], want) << v << "," << i;
      if (v == i) {
        EXPECT_BITS(ri::corr[v][i], -1.0);
      } else {
        EXPECT_LT(std::fabs(ri::corr[v][i]), 1.0);
      }
    }
}

TEST(PartialCorrelations, ConstantVariableOrNoCaseMakesAllNan) {
  Problem constant = rt::random_problem(23, 3, 10);
  for (int c = 0; c < 10; ++c) constant.data[2 * 10 + c] = 7.25f;
  Problem no_case = rt::random_problem(23, 3, 10);
  for (int c = 0; c < 10; ++c) no_case.case_flag(c) = 0;
  for (const Problem* p : {&constant, &no_case}) {
    const rt::ResultBlock r = rt::run(*p);
    for (int i = 40; i < 56; ++i) EXPECT_EQ(rt::bits(r[i]), rt::CANONICAL_NAN) << "word " << i;
  }
}

TEST(PartialCorrelations, DuplicatedIndependentsComplete) {
  // Nothing detects the singular matrix; the call completes and writes
  // either NaN or meaningless finite numbers.
  Problem p = rt::random_problem(29, 3, 20);
  for (int c = 0; c < 20; ++c) p.data[3 * 20 + c] = p.data[1 * 20 + c];
  const rt::ResultBlock r = rt::run(p);
  EXPECT_TRUE(rt::writes_exactly(r, 3));
}

TEST(Standardize, MomentsAreOfFloatZScores) {
  // The second pass takes the moments of the z-scores as floats: each a
  // true division by the population standard deviation, rounded to float.
  const Problem p = rt::random_problem(31, 2, 15);
  const ri::Counts n = through_coefficients(p);
  double m[3], sd[3];
  for (int k = 0; k < 3; ++k) {
    m[k] = ri::mean[k];
    sd[k] = std::sqrt(ri::cov[k][k]);
  }
  rt::zscore_moments(n);
  for (int k = 0; k < 3; ++k) {
    double s = 0.0, ss = 0.0;
    for (int r = 0; r < 15; ++r) {
      const double z = static_cast<float>((static_cast<double>(p.data[k * 15 + r]) - m[k]) / sd[k]);
      s += z;
      ss += z * z;
    }
    const double mk = s / 15.0;
    EXPECT_BITS(ri::mean[k], mk) << "column " << k;
    EXPECT_BITS(ri::cov[k][k], ss / 15.0 - mk * mk) << "column " << k;
  }
}

TEST(StandardizedCoefficients, OneVariableIsReciprocalTimesCovariance) {
  const Problem p = rt::random_problem(37, 1, 30);
  const ri::Counts n = through_coefficients(p);
  const double plain = ri::corr[0][1];
  ri::compute_pcorr(n.ncol);
  rt::zscore_moments(n);
  ri::fit_std_coefficients(n.nsel);
  EXPECT_BITS(ri::beta[0], (1.0 / ri::cov[1][1]) * ri::cov[0][1]);
  EXPECT_NEAR(ri::beta[0], plain, 1e-6);
}

TEST(StandardizedCoefficients, AgreeWithRescaledCoefficients) {
  const Problem p = rt::random_problem(41, 8, 300);
  rt::data_moments(p);
  double sd[9];
  for (int k = 0; k < 9; ++k) sd[k] = std::sqrt(ri::cov[k][k]);
  const rt::ResultBlock r = rt::run(p);
  for (int k = 0; k < 8; ++k) {
    const double rescaled = r[k] * sd[k + 1] / sd[0];
    EXPECT_NEAR(r[20 + k], rescaled, 2e-6 * (1 + std::fabs(rescaled))) << "variable " << k + 1;
  }
  // The z-score variances are 1 to about float precision.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(ri::cov[k][k], 1.0, 1e-6);
}

TEST(StandardizedCoefficients, DependentEqualToFirstIndependent) {
  Problem p = rt::random_problem(43, 3, 40);
  for (int c = 0; c < 40; ++c) p.data[c] = p.data[40 + c];
  const rt::ResultBlock r = rt::run(p);
  EXPECT_NEAR(r[20], 1.0f, 1e-6);
  EXPECT_LT(std::fabs(r[21]), 1e-12);
  EXPECT_LT(std::fabs(r[22]), 1e-12);
}

TEST(StandardizedCoefficients, NoneWrittenWithoutVariables) {
  Problem p = rt::random_problem(47, 3, 12);
  for (int k = 1; k <= 3; ++k) p.var_flag(k) = 0;
  const rt::ResultBlock r = rt::run(p);
  for (int i = 20; i < 39; ++i) EXPECT_TRUE(r.untouched(i)) << "word " << i;
}

}  // namespace
