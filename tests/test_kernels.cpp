// Moments, correlations and the in-place inversion.
#include <cmath>
#include <limits>

#include "kernels/kernels.h"
#include "phases.h"
#include "support.h"

namespace rt = regfit_test;
namespace ri = regfit_internal;

namespace {

// Expected entries for singular inputs, where a zero pivot is divided into.
const double kInf = std::numeric_limits<double>::infinity();

// ------------------------------------------------------------------ mat_inv

struct InverseCase {
  const char* name;
  int n;
  std::vector<double> in;
  std::vector<double> want;  // NaN entries compare as "is NaN"
  friend void PrintTo(const InverseCase& c, std::ostream* os) { *os << c.name; }
};

// Each InverseCase runs as its own test, named by its name field.
class MatInv : public ::testing::TestWithParam<InverseCase> {};

TEST_P(MatInv, ExactResult) {
  const InverseCase& c = GetParam();
  std::vector<double> a = c.in;
  // mat_inv inverts the n by n row-major matrix in place; every element is compared bit for bit,
  // except those wanted as NaN, whose bit pattern is not pinned.
  ri::mat_inv(ri::active_kernels(), c.n, a.data());
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(c.want[i]))
      EXPECT_TRUE(std::isnan(a[i])) << c.name << " element " << i << " = " << a[i];
    else
      EXPECT_BITS(a[i], c.want[i]) << c.name << " element " << i;
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// order2 worked: the determinant is 4 * 3 - 2 * 2 = 8, so the inverse is [[3, -2], [-2, 4]] / 8 =
// 0.375, -0.25, -0.25, 0.5.
INSTANTIATE_TEST_SUITE_P(
    Matrices, MatInv,
    ::testing::Values(
        InverseCase{"order2", 2, {4, 2, 2, 3}, {0.375, -0.25, -0.25, 0.5}},
        // No row exchange: the exchange matrix meets a zero pivot; the last
        // element is 1 / -inf.
        InverseCase{"exchange", 2, {0, 1, 1, 0}, {kNaN, kNaN, kNaN, -0.0}},
        // Singular, last pivot cancels exactly.
        InverseCase{"singular", 2, {1, 2, 2, 4}, {kInf, -kInf, -kInf, kInf}},
        InverseCase{"plus_zero", 1, {0.0}, {kInf}},
        InverseCase{"minus_zero", 1, {-0.0}, {-kInf}},
        InverseCase{"scalar", 1, {-2.5}, {-0.4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatInv, DiagonalGivesReciprocalsAndSignedZeros) {
  std::vector<double> a = {2, 0, 0, 0, -4, 0, 0, 0, 0.5};
  ri::mat_inv(ri::active_kernels(), 3, a.data());
  const double want[9] = {0.5, 0, 0, 0, -0.25, 0, 0, 0, 2};
  // EXPECT_EQ treats -0 and +0 as equal, so only the values are checked here; the second matrix
  // checks the signs.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], want[i]) << "element " << i;

  // The zeros carry signs: pivot 0 scales its row by -0.5, turning the +0
  // into -0; pivot 1 then scales the column element (-0) by 0.25 and its
  // own row's +0 by -0.25.  Every build must agree on them.
  std::vector<double> b = {2, 0, 0, 4};
  ri::mat_inv(ri::active_kernels(), 2, b.data());
  EXPECT_BITS(b[0], 0.5);
  EXPECT_BITS(b[1], -0.0);
  EXPECT_BITS(b[2], -0.0);
  EXPECT_BITS(b[3], 0.25);
}

TEST(MatInv, NanAnywhereSpreadsEverywhere) {
  // The NaN goes into each of the nine positions in turn, and every element of the result must
  // come out NaN.
  for (int pos = 0; pos < 9; ++pos) {
    std::vector<double> a = {4.5, 1.25, -0.75, 1.25, 3.0, 0.5, -0.75, 0.5, 2.25};
    a[pos] = kNaN;
    ri::mat_inv(ri::active_kernels(), 3, a.data());
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(std::isnan(a[i])) << "NaN at " << pos << ", element " << i;
  }
}

// A zero or negative order must leave all four words exactly as they were.
TEST(MatInv, OrderZeroOrNegativeLeavesMatrixUntouched) {
  for (int32_t n : {0, -1, -20}) {
    std::vector<double> a = {1.5, 2.5, 3.5, 4.5};
    ri::mat_inv(ri::active_kernels(), n, a.data());
    EXPECT_EQ(a, (std::vector<double>{1.5, 2.5, 3.5, 4.5})) << n;
  }
}

TEST(MatInv, RandomSymmetricInverseHasSmallResidual) {
  // Diagonally dominant symmetric matrices of every order up to 20.
  rt::Lcg g(42);
  for (int n = 1; n <= 20; ++n) {
    std::vector<double> a(n * n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = g.uniform() - 0.5;
    for (int i = 0; i < n; ++i) a[i * n + i] += n;
    std::vector<double> inv = a;
    ri::mat_inv(ri::active_kernels(), n, inv.data());
    double worst = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0;
        // Each entry of A times inv is checked against the identity, and the largest absolute
        // deviation is kept.
        for (int k = 0; k < n; ++k) s += a[i * n + k] * inv[k * n + j];
        worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
      }
    EXPECT_LT(worst, 1e-14) << "order " << n;
  }
}

// ------------------------------------------------------------------ moments

// The moments of the columns (runs of a call: y first), every case selected.
void moments_of(const std::vector<std::vector<float>>& cols) {
  // Every case flag is 1 here, so each row is used.
  rt::data_moments(rt::Problem::make(cols));
}

TEST(Moments, PopulationMomentsAndExactUnitCorrelations) {
  moments_of({{1, 2, 3, 4}, {2, 4, 6, 8}, {8, 6, 4, 2}});
  ri::compute_corr(3);
  // y = 1..4 has mean 2.5 and mean square 30 / 4 = 7.5, so cov[0][0] = 7.5 - 6.25 = 1.25; the
  // third run falls as the first rises, hence the -1 correlations.
  EXPECT_BITS(ri::mean[0], 2.5);
  EXPECT_BITS(ri::mean[1], 5.0);
  EXPECT_BITS(ri::cov[0][0], 1.25);  // divisor n, not n - 1
  EXPECT_BITS(ri::cov[1][1], 5.0);
  EXPECT_BITS(ri::cov[0][1], 2.5);
  EXPECT_BITS(ri::cov[0][2], -2.5);
  EXPECT_BITS(ri::corr[0][1], 1.0);
  EXPECT_BITS(ri::corr[0][2], -1.0);
  EXPECT_BITS(ri::corr[1][2], -1.0);
}

TEST(Moments, NoRowsGiveNanMomentsAndUnitDiagonal) {
  rt::Problem p = rt::Problem::make({{1, 2}, {3, 4}, {5, 6}});
  // With both cases left out, nobs is 0: every mean and covariance is 0 / 0 = NaN, yet
  // compute_corr still sets the diagonal of corr to 1.
  p.case_flag(0) = p.case_flag(1) = 0;
  rt::data_moments(p);
  ri::compute_corr(3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isnan(ri::mean[i]));
    for (int j = 0; j < 3; ++j) {
      EXPECT_TRUE(std::isnan(ri::cov[i][j]));
      if (i == j)
        EXPECT_BITS(ri::corr[i][j], 1.0);
      else
        EXPECT_TRUE(std::isnan(ri::corr[i][j]));
    }
  }
}

TEST(Moments, OneRowGivesPositiveZeroCovariances) {
  // With one row the mean is the value itself, so each covariance is x*y - x*y, which is exactly
  // +0, and each off-diagonal correlation is then 0 / 0.
  moments_of({{2.385f}, {-117.25f}, {1e-3f}});
  ri::compute_corr(3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_BITS(ri::cov[i][j], 0.0);
      if (i != j) {
        EXPECT_TRUE(std::isnan(ri::corr[i][j]));
      }
    }
}

TEST(Moments, AllZeroColumn) {
  // A constant column has variance 0, so its correlation with y is NaN while its diagonal stays 1.
  moments_of({{1.25f, 2.5f, 4.75f}, {0, 0, 0}});
  ri::compute_corr(2);
  EXPECT_BITS(ri::cov[1][1], 0.0);
  EXPECT_TRUE(std::isnan(ri::corr[0][1]));
  EXPECT_BITS(ri::corr[1][1], 1.0);
}

TEST(Moments, SymmetricBitForBitAndNothingOutsideTheBlock) {
  rt::Lcg g(9);
  const int ncol = 7, nobs = 333;
  std::vector<std::vector<float>> cols(ncol, std::vector<float>(nobs));
  for (int r = 0; r < nobs; ++r)
    for (int k = 0; k < ncol; ++k) cols[k][r] = g.value(1000.0, 1003.0);  // cancellation
  rt::Problem p = rt::Problem::make(cols);
  // Every slot up to MAX_COLS is set to -9.5, so a write outside the ncol by ncol block is seen.
  for (int i = 0; i < ri::MAX_COLS; ++i) {
    ri::mean[i] = -9.5;
    for (int j = 0; j < ri::MAX_COLS; ++j) ri::cov[i][j] = ri::corr[i][j] = -9.5;
  }
  rt::data_moments(p);
  ri::compute_corr(ncol);
  for (int i = 0; i < ri::MAX_COLS; ++i) {
    if (i >= ncol) {
      EXPECT_EQ(ri::mean[i], -9.5);
    }
    for (int j = 0; j < ri::MAX_COLS; ++j) {
      if (i < ncol && j < ncol) {
        EXPECT_BITS(ri::cov[i][j], ri::cov[j][i]);
        EXPECT_BITS(ri::corr[i][j], ri::corr[j][i]);
      } else {
        EXPECT_EQ(ri::cov[i][j], -9.5);
        EXPECT_EQ(ri::corr[i][j], -9.5);
      }
    }
  }
  // A second pass over other data leaves corr alone.
  const double keep = ri::corr[1][2];
  // Run 2 is overwritten; data_moments alone must not touch corr, which keeps what compute_corr
  // wrote.
  for (int r = 0; r < nobs; ++r) p.data[2 * nobs + r] = g.value(-1, 1);
  rt::data_moments(p);
  EXPECT_BITS(ri::corr[1][2], keep);
}

TEST(Moments, SumsRunInRowOrder) {
  // Values chosen so that any other grouping of the additions rounds
  // differently: 1 + 2^-53 + 2^-53 in row order loses both small terms.
  const float big = 1.0f, tiny = std::ldexp(1.0f, -27);  // tiny^2 = 2^-54
  moments_of({{big, tiny, tiny, tiny}, {1.0f, tiny, tiny, tiny}});
  double s = 0.0;
  const double t = tiny;
  s += 1.0;
  s += t * t;
  s += t * t;
  s += t * t;
  // The expected covariance is the row-order sum of products over n, minus the product of the
  // means.
  EXPECT_BITS(ri::cov[0][1], s / 4.0 - ri::mean[0] * ri::mean[1]);
  double m = 0.0;
  // Adding 2^-27 to 1 is exact in double, so this sum checks the row order and the final division
  // by 4.
  m += 1.0;
  m += t;
  m += t;
  m += t;
  EXPECT_BITS(ri::mean[0], m / 4.0);
}

}  // namespace
