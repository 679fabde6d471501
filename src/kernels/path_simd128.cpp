// The WebAssembly SIMD path: two doubles per 128-bit lane vector.  There is
// no fused multiply-add in WebAssembly, so products are added separately.
// Built when the module is compiled for SIMD (-msimd128); an engine without
// SIMD refuses the whole module, so such a module always runs this path.
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include "kernels/kernels.h"

namespace regfit_internal {
namespace {

struct Isa {
  using V = v128_t;
  static constexpr int W = 2;
  static constexpr int kAccumulators = 12;
  static V zero() { return wasm_f64x2_splat(0.0); }
  static V set1(double x) { return wasm_f64x2_splat(x); }
  static V load(const double* p) { return wasm_v128_load(p); }
  static void store(double* p, V v) { wasm_v128_store(p, v); }
  static V add(V a, V b) { return wasm_f64x2_add(a, b); }
  static V sub(V a, V b) { return wasm_f64x2_sub(a, b); }
  static V mul(V a, V b) { return wasm_f64x2_mul(a, b); }
  static V div(V a, V b) { return wasm_f64x2_div(a, b); }
  static V add_exact_product(V acc, V a, V b) { return wasm_f64x2_add(acc, wasm_f64x2_mul(a, b)); }
  static V via_float(V v) { return wasm_f64x2_promote_low_f32x4(wasm_f32x4_demote_f64x2_zero(v)); }
  static V load_f(const float* p) { return wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(p)); }
  static void rows_from_columns(const float* const src[2], int32_t r, double* dst) {
    const V a = load_f(src[0] + r), b = load_f(src[1] + r);
    wasm_v128_store(dst, wasm_i64x2_shuffle(a, b, 0, 2));
    wasm_v128_store(dst + SUM_COLS, wasm_i64x2_shuffle(a, b, 1, 3));
  }
  static void columns_of_rows(const double* row, int32_t c, V out[2]) {
    const V a = wasm_v128_load(row + 2 * c), b = wasm_v128_load(row + SUM_COLS + 2 * c);
    out[0] = wasm_i64x2_shuffle(a, b, 0, 2);
    out[1] = wasm_i64x2_shuffle(a, b, 1, 3);
  }
  static void lanes(V v, double out[2]) { wasm_v128_store(out, v); }
};

#include "kernels/row_kernels.inc"

}  // namespace

extern const Kernels simd128_kernels;
const Kernels simd128_kernels = table;

}  // namespace regfit_internal

#endif
