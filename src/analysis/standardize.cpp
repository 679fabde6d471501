#include <cmath>

#include "analysis/analysis.h"
#include "boundary/work_areas.h"

namespace regfit_internal {

void standardize(int32_t nobs, int32_t ncol) {
  double sd[MAX_COLS];
  for (int32_t k = 0; k < ncol; ++k) sd[k] = std::sqrt(cov[k][k]);
  for (int32_t r = 0; r < nobs; ++r) {
    float* x = xmat[r];
    // A true division by the population standard deviation, then one
    // rounding to float in the caller's rounding mode.
    for (int32_t k = 0; k < ncol; ++k)
      x[k] = static_cast<float>((static_cast<double>(x[k]) - mean[k]) / sd[k]);
  }
}

}  // namespace regfit_internal
