#include <limits>

#include "boundary/boundary.h"
#include "regfit.h"

namespace regfit_internal {

namespace {

// IEEE operations on two NaN operands return one of them, and compilers order
// commutative operands freely, so the sign and payload of a computed NaN are
// not reproducible across builds.  Every NaN leaves as this one.
constexpr float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();  // 0x7FC00000

// Rounds to float in the caller's rounding mode.
inline float to_result(double v) {
  const float f = static_cast<float>(v);
  return f != f ? QUIET_NAN : f;
}

}  // namespace

void pack_result(float* result, int32_t nsel) {
  const int32_t ncol = nsel + 1;
  for (int32_t k = 1; k <= nsel; ++k) result[REGFIT_COEF(k)] = to_result(bcoef[k - 1]);
  result[REGFIT_INTERCEPT(nsel)] = to_result(bcoef[nsel]);
  for (int32_t k = 1; k <= nsel; ++k) result[REGFIT_STD_COEF(k)] = to_result(beta[k - 1]);
  result[REGFIT_MULT_R] = to_result(mult_r);
  // Row v of the block is column v of corr.
  for (int32_t v = 0; v < ncol; ++v)
    for (int32_t j = 0; j < ncol; ++j)
      result[REGFIT_PCORR(v, j, ncol)] = to_result(corr[j][v]);
}

void pack_rejection(float* result) {
  result[REGFIT_INTERCEPT(0)] = QUIET_NAN;
  result[REGFIT_MULT_R] = QUIET_NAN;
  result[REGFIT_PCORR(0, 0, 1)] = QUIET_NAN;
}

}  // namespace regfit_internal
