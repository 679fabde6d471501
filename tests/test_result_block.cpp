// The result block beyond the table of whole calls (cases.h): the analyses
// that must agree with each other, and results beyond the float range.
#include <cmath>

#include "cases.h"
#include "support.h"

namespace rt = regfit_test;
using rt::Problem;

namespace {

TEST(ResultBlock, NoVariableSelectedIsTheAnalysisOfNoVariable) {
  // Flags that select nothing and nvar = 0 give the same analysis of y.
  EXPECT_TRUE(rt::same_block(rt::run(rt::whole_call("NoVariableSelected").call),
                             rt::run(rt::whole_call("NoVariable").call)));
}

TEST(ResultBlock, NoCaseByCountOrByFlagsIsTheSame) {
  // ncase <= 0 and case flags that select nothing write the same words.
  const Problem& flags = rt::whole_call("NoCaseSelected2").call;
  for (int32_t ncase : {0, -1}) {
    Problem none = Problem::header(2, ncase);
    EXPECT_TRUE(rt::same_block(rt::run(flags), rt::run(none))) << "ncase " << ncase;
  }
}

TEST(ResultBlock, OutOfRangeValuesBecomeInfinities) {
  // Coefficients beyond the float range round to infinities of their sign.
  const rt::ResultBlock r = rt::run(rt::whole_call("CoefficientBeyondFloatRange").call);
  EXPECT_TRUE(std::isinf(r[REGFIT_COEF(1)])) << r[REGFIT_COEF(1)];
  EXPECT_TRUE(std::isfinite(r[REGFIT_INTERCEPT(1)]));
}

}  // namespace
