// The result block: every written word of the typical call, which words each
// kind of call writes, and the degenerate calls.
#include <cmath>

#include "support.h"

namespace rt = regfit_test;
using rt::Problem;

namespace {

Problem typical() {
  return Problem::make({{1, 3, 2, 5}, {1, 2, 3, 4}, {1, 0, 1, 0}});
}

TEST(ResultBlock, TypicalCallEveryWord) {
  const rt::ResultBlock r = rt::run(typical());
  EXPECT_TRUE(rt::writes_exactly(r, 2));
  EXPECT_BITS(r[0], 0.75f);
  EXPECT_BITS(r[1], -1.75f);
  EXPECT_BITS(r[2], 1.75f);
  EXPECT_BITS(r[20], 0.56694669f);
  EXPECT_BITS(r[21], -0.59160799f);
  // R = 2.125 / sqrt(4.6484375) = 0.98561076060916..., which rounds to the
  // float printed as 0.98561078.
  EXPECT_BITS(r[39], static_cast<float>(2.125 / std::sqrt(4.6484375)));
  EXPECT_BITS(r[39], 0.98561078f);
  const float pcorr[9] = {-1,          0.94868332f, -0.95257932f, 0.94868332f, -1,
                          0.86066294f, -0.95257932f, 0.86066294f, -1};
  for (int i = 0; i < 9; ++i) EXPECT_BITS(r[40 + i], pcorr[i]) << "pcorr word " << 40 + i;
}

struct Written {
  int nsel;
  int last_word;  // highest position written
  friend void PrintTo(const Written& w, std::ostream* os) { *os << "nsel=" << w.nsel; }
};

class WrittenWords : public ::testing::TestWithParam<Written> {};

TEST_P(WrittenWords, ExactlyThePositionsOfTheSelection) {
  const int nsel = GetParam().nsel;
  // 19 candidates; the first nsel of them selected, the rest flagged 0.
  Problem p = rt::random_problem(100 + nsel, 19, 60);
  for (int k = nsel + 1; k <= 19; ++k) p.var_flag(k) = 0;
  const rt::ResultBlock r = rt::run(p);
  EXPECT_TRUE(rt::writes_exactly(r, nsel));
  EXPECT_FALSE(r.untouched(GetParam().last_word));
  if (GetParam().last_word + 1 < REGFIT_RESULT_WORDS) {
    EXPECT_TRUE(r.untouched(GetParam().last_word + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Selections, WrittenWords,
                         ::testing::Values(Written{0, 40}, Written{1, 43}, Written{7, 103},
                                           Written{18, 400}, Written{19, 439}));

TEST(ResultBlock, NoVariableSelected) {
  // y = 1..4: intercept 2.5 (the mean), R = 0/0, the one partial -1.
  Problem p = Problem::make({{1, 2, 3, 4}, {2.5f, 7.25f, 1.0f, 3.0f}});
  p.var_flag(1) = 0;
  const rt::ResultBlock r = rt::run(p);
  EXPECT_TRUE(rt::writes_exactly(r, 0));
  EXPECT_BITS(r[0], 2.5f);
  EXPECT_EQ(rt::bits(r[39]), rt::CANONICAL_NAN);
  EXPECT_BITS(r[40], -1.0f);

  // nvar = 0 is the same analysis.
  const rt::ResultBlock r0 = rt::run(Problem::make({{1, 2, 3, 4}}));
  EXPECT_TRUE(rt::same_block(r, r0));
}

TEST(ResultBlock, NoCaseGivesTheOneNanEverywhere) {
  for (int nvar : {2, 19}) {
    Problem p = rt::random_problem(3, nvar, 8);
    for (int c = 0; c < 8; ++c) p.case_flag(c) = 0;
    const rt::ResultBlock r = rt::run(p);
    ASSERT_TRUE(rt::writes_exactly(r, nvar));
    for (int i = 0; i < REGFIT_RESULT_WORDS; ++i)
      if (!r.untouched(i)) {
        EXPECT_EQ(rt::bits(r[i]), rt::CANONICAL_NAN) << "word " << i;
      }
  }
  // ncase <= 0 is the same; with one column the partial is still -1.
  Problem one = Problem::make({{3.5f}});
  one.param[1] = 0;
  const rt::ResultBlock r = rt::run(one);
  EXPECT_TRUE(rt::writes_exactly(r, 0));
  EXPECT_EQ(rt::bits(r[0]), rt::CANONICAL_NAN);
  EXPECT_EQ(rt::bits(r[39]), rt::CANONICAL_NAN);
  EXPECT_BITS(r[40], -1.0f);
}

TEST(ResultBlock, OneCase) {
  // Every covariance is +0: coefficients, R, partials and standardized
  // coefficients are NaN; nothing crashes.
  Problem p = Problem::make({{2.385f}, {1.5f}, {-7.25f}});
  const rt::ResultBlock r = rt::run(p);
  EXPECT_TRUE(rt::writes_exactly(r, 2));
  for (int i : {0, 1, 2, 20, 21, 39, 41, 42, 43, 45, 46, 47})
    EXPECT_EQ(rt::bits(r[i]), rt::CANONICAL_NAN) << "word " << i;
}

TEST(ResultBlock, PerfectFit) {
  const rt::ResultBlock r = rt::run(Problem::make({{3, 5, 7, 9, 11}, {1, 2, 3, 4, 5}}));
  EXPECT_BITS(r[0], 2.0f);
  EXPECT_BITS(r[1], 1.0f);
  EXPECT_BITS(r[39], 1.0f);
  // y and x correlate exactly: the correlation matrix is singular and its
  // inversion meets a zero pivot.
  for (int i = 40; i < 44; ++i) EXPECT_EQ(rt::bits(r[i]), rt::CANONICAL_NAN) << "word " << i;
}

TEST(ResultBlock, ConstantIndependentVariableMakesCoefficientsNan) {
  // A variable equal to 2 in every case has a variance of exactly 0,
  // wherever it stands among the selected variables.
  for (int pos = 1; pos <= 3; ++pos) {
    Problem p = rt::random_problem(31, 3, 9);
    for (int c = 0; c < 9; ++c) p.data[pos * 9 + c] = 2.0f;
    const rt::ResultBlock r = rt::run(p);
    for (int i = 0; i <= 3; ++i)
      EXPECT_EQ(rt::bits(r[i]), rt::CANONICAL_NAN) << "word " << i << ", constant at " << pos;
    for (int i = 20; i <= 22; ++i)
      EXPECT_EQ(rt::bits(r[i]), rt::CANONICAL_NAN) << "word " << i << ", constant at " << pos;
  }
}

TEST(ResultBlock, ZeroCovariancesGivePositiveZeroPartials) {
  const rt::ResultBlock r =
      rt::run(Problem::make({{1, -1, -1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}}));
  for (int v = 0; v < 3; ++v)
    for (int j = 0; j < 3; ++j)
      EXPECT_BITS(r[40 + 3 * v + j], v == j ? -1.0f : 0.0f) << v << "," << j;
}

TEST(ResultBlock, OutOfRangeValuesBecomeInfinities) {
  // Coefficients beyond the float range round to infinities of their sign.
  Problem p = Problem::make({{1e30f, -2e30f, 3.5e30f, 0.5e30f}, {1e-9f, 2e-9f, 3.1e-9f, 4e-9f}});
  const rt::ResultBlock r = rt::run(p);
  EXPECT_TRUE(std::isinf(r[0])) << r[0];
  EXPECT_TRUE(std::isfinite(r[1]));
}

}  // namespace
