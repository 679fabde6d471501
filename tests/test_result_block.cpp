// The result block beyond the table of whole calls (cases.h): the analyses
// that must agree with each other, and results beyond the float range.
#include <cmath>

#include "support.h"

namespace rt = regfit_test;
using rt::Problem;

namespace {

TEST(ResultBlock, NoVariableSelectedIsTheAnalysisOfNoVariable) {
  // Flags that select nothing and nvar = 0 give the same analysis of y.
  Problem p = Problem::make({{1, 2, 3, 4}, {2.5f, 7.25f, 1.0f, 3.0f}});
  p.var_flag(1) = 0;
  EXPECT_TRUE(rt::same_block(rt::run(p), rt::run(Problem::make({{1, 2, 3, 4}}))));
}

TEST(ResultBlock, NoCaseByCountOrByFlagsIsTheSame) {
  // ncase <= 0 and case flags that select nothing write the same words.
  Problem flags = rt::random_problem(3, 2, 8);
  for (int c = 0; c < 8; ++c) flags.case_flag(c) = 0;
  for (int32_t ncase : {0, -1}) {
    Problem none = Problem::header(2, ncase);
    EXPECT_TRUE(rt::same_block(rt::run(flags), rt::run(none))) << "ncase " << ncase;
  }
}

TEST(ResultBlock, OutOfRangeValuesBecomeInfinities) {
  // Coefficients beyond the float range round to infinities of their sign.
  Problem p = Problem::make({{1e30f, -2e30f, 3.5e30f, 0.5e30f}, {1e-9f, 2e-9f, 3.1e-9f, 4e-9f}});
  const rt::ResultBlock r = rt::run(p);
  EXPECT_TRUE(std::isinf(r[REGFIT_COEF(1)])) << r[REGFIT_COEF(1)];
  EXPECT_TRUE(std::isfinite(r[REGFIT_INTERCEPT(1)]));
}

}  // namespace
