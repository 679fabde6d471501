// The portable path: the vector kernels with one lane, plain doubles.
#include "kernels/vector_path.h"

namespace regfit_internal {
namespace vp_generic {
namespace {

// The one-lane operations for the vector kernels included below; a partial chunk is described only
// by its column count, so Tail is an int.
struct Isa {
  using V = double;
  static constexpr int W = 1;
  static constexpr int kAccumulators = 12;
  using Tail = int;
  static V zero() { return 0.0; }
  static V set1(double x) { return x; }
  static V load(const double* p) { return *p; }
  static void store(double* p, V v) { *p = v; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V mul(V a, V b) { return a * b; }
  static V div(V a, V b) { return a / b; }
  static V add_exact_product(V acc, V a, V b) { return acc + a * b; }
  static V load_f(const float* p) { return static_cast<double>(*p); }
  static V via_float(V v) { return static_cast<double>(static_cast<float>(v)); }
  static void store_f(float* p, V v) { *p = static_cast<float>(v); }
  // With one lane a partial chunk holds n < 1 columns, so n is 0: the masked store_f writes
  // nothing and keep returns 0.0.
  static Tail tail(int n) { return n; }
  static void store_f(float* p, V v, Tail n) {
    if (n >= 1) *p = static_cast<float>(v);
  }
  static V keep(V v, Tail n) { return n >= 1 ? v : 0.0; }
  // Column c of the row, widened from float; a one-lane chunk is a single element.
  static void columns(const float* row, int c, V out[1]) { out[0] = row[c]; }
  static void lanes(V v, double out[1]) { out[0] = v; }
};

#include "kernels/vector_kernels.inc"

}  // namespace

extern const VectorKernels kernels;
// Fields in VectorKernels order: begin, rows, end, then the inversion.
const VectorKernels kernels = {row_pass_begin, row_pass_rows, row_pass_end, mat_inv};

}  // namespace vp_generic
}  // namespace regfit_internal
