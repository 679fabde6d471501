// The portable path: the row kernels with one lane, plain doubles.
#include "kernels/kernels.h"

namespace regfit_internal {
namespace {

// The one-lane operations for the row kernels included below: V is a plain double and W is one, so
// each vector step handles a single value.
struct Isa {
  using V = double;
  static constexpr int W = 1;
  static constexpr int kAccumulators = 12;
  static V zero() { return 0.0; }
  static V set1(double x) { return x; }
  static V load(const double* p) { return *p; }
  static void store(double* p, V v) { *p = v; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V mul(V a, V b) { return a * b; }
  static V div(V a, V b) { return a / b; }
  // The product is exact, so only the addition rounds, and this gives the same bits as a fused
  // multiply-add.
  static V add_exact_product(V acc, V a, V b) { return acc + a * b; }
  static V via_float(V v) { return static_cast<double>(static_cast<float>(v)); }
  static V load_f(const float* p) { return *p; }
  // With one lane, this copies case r of src[0] into dst, widened to double.
  static void rows_from_columns(const float* const src[1], int32_t r, double* dst) {
    *dst = src[0][r];
  }
  static void columns_of_rows(const double* row, int32_t c, V out[1]) { out[0] = row[c]; }
  static void lanes(V v, double out[1]) { out[0] = v; }
};

#include "kernels/row_kernels.inc"

}  // namespace

extern const Kernels generic_kernels;
const Kernels generic_kernels = table;

}  // namespace regfit_internal
