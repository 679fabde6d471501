#include <limits>

#include "boundary/boundary.h"

namespace regfit_internal {

namespace {

constexpr int32_t STD_COEF_BASE = 20;
constexpr int32_t MULT_R_POS = 39;
constexpr int32_t PCORR_BASE = 40;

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

void pack_result(float* result, int32_t nsel, double r) {
  const int32_t ncol = nsel + 1;
  for (int32_t i = 0; i < ncol; ++i) result[i] = to_result(bcoef[i]);
  for (int32_t k = 0; k < nsel; ++k) result[STD_COEF_BASE + k] = to_result(beta[k]);
  result[MULT_R_POS] = to_result(r);
  // Row v of the block is column v of corr.
  for (int32_t v = 0; v < ncol; ++v)
    for (int32_t j = 0; j < ncol; ++j)
      result[PCORR_BASE + v * ncol + j] = to_result(corr[j][v]);
}

void pack_rejection(float* result) {
  result[0] = QUIET_NAN;
  result[MULT_R_POS] = QUIET_NAN;
  result[PCORR_BASE] = QUIET_NAN;
}

}  // namespace regfit_internal
