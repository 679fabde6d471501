// The NEON path (ARM64): two doubles per lane vector, and the sums of exact
// products with a fused multiply-add.  NEON is part of every ARM64
// processor, so the path is built and chosen whenever the target is ARM64.
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>

#include "kernels/kernels.h"

namespace regfit_internal {
namespace {

struct Isa {
  using V = float64x2_t;
  static constexpr int W = 2;
  static constexpr int kAccumulators = 12;
  static V zero() { return vdupq_n_f64(0.0); }
  static V set1(double x) { return vdupq_n_f64(x); }
  static V load(const double* p) { return vld1q_f64(p); }
  static void store(double* p, V v) { vst1q_f64(p, v); }
  static V add(V a, V b) { return vaddq_f64(a, b); }
  static V sub(V a, V b) { return vsubq_f64(a, b); }
  static V mul(V a, V b) { return vmulq_f64(a, b); }
  static V div(V a, V b) { return vdivq_f64(a, b); }
  // Fused: a * b is exact (see row_kernels.inc).
  static V add_exact_product(V acc, V a, V b) { return vfmaq_f64(acc, a, b); }
  static V via_float(V v) { return vcvt_f64_f32(vcvt_f32_f64(v)); }
  static V load_f(const float* p) { return vcvt_f64_f32(vld1_f32(p)); }
  static void rows_from_columns(const float* const src[2], int32_t r, double* dst) {
    const V a = load_f(src[0] + r), b = load_f(src[1] + r);
    vst1q_f64(dst, vzip1q_f64(a, b));
    vst1q_f64(dst + SUM_COLS, vzip2q_f64(a, b));
  }
  static void columns_of_rows(const double* row, int32_t c, V out[2]) {
    const V a = vld1q_f64(row + 2 * c), b = vld1q_f64(row + SUM_COLS + 2 * c);
    out[0] = vzip1q_f64(a, b);
    out[1] = vzip2q_f64(a, b);
  }
  static void lanes(V v, double out[2]) { vst1q_f64(out, v); }
};

#include "kernels/row_kernels.inc"

}  // namespace

extern const Kernels neon_kernels;
const Kernels neon_kernels = table;

}  // namespace regfit_internal

#endif
