#include "kernels/kernels.h"

namespace regfit_internal {

void mat_inv(const int32_t& n_ref, double* a) {
  const int32_t n = n_ref;  // read once, on entry
  for (int32_t i = 0; i < n; ++i) {
    double* pivot_row = a + i * n;

    // 1. Pivot: a true division, never an approximate reciprocal.
    const double p = 1.0 / pivot_row[i];
    pivot_row[i] = p;

    // 2. Pivot column scaled by p.
    for (int32_t j = 0; j < n; ++j)
      if (j != i) a[j * n + i] *= p;

    // 3. Elimination.  The factor is the pivot column element already scaled
    //    in step 2; the pivot row is still unscaled (step 4 comes after).  The
    //    product is rounded before the subtraction: no fused multiply-add.
    for (int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      double* row = a + j * n;
      const double f = row[i];
      for (int32_t k = 0; k < n; ++k)
        if (k != i) row[k] -= pivot_row[k] * f;
    }

    // 4. Pivot row scaled by -p.
    const double mp = -p;
    for (int32_t k = 0; k < n; ++k)
      if (k != i) pivot_row[k] = mp * pivot_row[k];
  }
}

}  // namespace regfit_internal
