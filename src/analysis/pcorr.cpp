#include <cmath>

#include "analysis/analysis.h"
#include "kernels/work_areas.h"
#include "kernels/kernels.h"

namespace regfit_internal {

void compute_pcorr(const Kernels& kernels, int32_t ncol) {
  double* q = inv_work;
  for (int32_t i = 0; i < ncol; ++i)
    for (int32_t j = 0; j < ncol; ++j) q[i * ncol + j] = corr[j][i];

  mat_inv(kernels, ncol, q);

  // The inverse is not exactly symmetric; corr[v][i] takes its numerator
  // from Q[i][v].  Subtracting from +0 instead of negating means a zero
  // quotient of either sign gives +0.  The diagonal is not special-cased:
  // it comes out as exactly -1 for a positive definite matrix.
  for (int32_t v = 0; v < ncol; ++v) {
    const double qvv = q[v * ncol + v];
    for (int32_t i = 0; i < ncol; ++i)
      corr[v][i] = 0.0 - q[i * ncol + v] / std::sqrt(q[i * ncol + i] * qvv);
  }
}

}  // namespace regfit_internal
