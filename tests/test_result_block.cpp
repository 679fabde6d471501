// The result block beyond the table of whole calls (cases.h): the analyses
// that must agree with each other, and results beyond the float range.
#include <cmath>
#include <string>
#include <vector>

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

TEST(ResultBlock, ExactFitPartialsAreWhatTheArithmeticGives) {
  // y exactly linear in x = 10, 11, 12: the correlation matrix is singular
  // and its computed inverse rounding residue, so the diagonal of the
  // partials is not -1: +1, -1 or NaN as the arithmetic gives (the reference
  // tests hold every bit of it to the model).
  struct Fit {
    float a, b;
    uint32_t diagonal, off_diagonal;
  };
  const uint32_t plus_one = rt::bits(1.0f), minus_one = rt::bits(-1.0f);
  for (const Fit& f : {Fit{2.0f, 1.0f, plus_one, minus_one}, Fit{-3.0f, 0.5f, minus_one, minus_one},
                       Fit{1.0f, 0.0f, rt::CANONICAL_NAN, rt::CANONICAL_NAN}}) {
    std::vector<float> y;
    for (float x : {10.0f, 11.0f, 12.0f}) y.push_back(f.a * x + f.b);
    const rt::ResultBlock r = rt::run(Problem::make({y, {10.0f, 11.0f, 12.0f}}));
    SCOPED_TRACE("y = " + std::to_string(f.a) + " x + " + std::to_string(f.b));
    EXPECT_EQ(rt::hex(rt::bits(r[REGFIT_COEF(1)])), rt::hex(rt::bits(f.a)));
    EXPECT_EQ(rt::hex(rt::bits(r[REGFIT_MULT_R])), rt::hex(plus_one));
    for (int v = 0; v < 2; ++v)
      for (int j = 0; j < 2; ++j)
        EXPECT_EQ(rt::hex(rt::bits(r[REGFIT_PCORR(v, j, 2)])),
                  rt::hex(v == j ? f.diagonal : f.off_diagonal)) << "pair " << v << ", " << j;
  }
}

}  // namespace
