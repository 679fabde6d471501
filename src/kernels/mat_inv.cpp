#include "kernels/kernels.h"
#include "kernels/vector_path.h"

namespace regfit_internal {

// For each pivot i in turn (see vector_kernels.inc for the vector form):
//   1. p = 1 / a(i, i), a true division, never an approximate reciprocal;
//   2. the pivot column scaled by p;
//   3. elimination a(j, k) -= a(i, k) * a(j, i) for j, k != i, with the
//      factor already scaled in step 2 and the pivot row not yet scaled;
//      the product is rounded before the subtraction (no fused form);
//   4. the pivot row scaled by -p.
void mat_inv(const int32_t& n_ref, double* a) {
  const int32_t n = n_ref;  // read once, on entry
  if (n <= 0) return;
  vector_kernels().mat_inv(n, a);
}

}  // namespace regfit_internal
