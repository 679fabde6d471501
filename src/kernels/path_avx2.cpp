// The AVX2 path: four doubles per lane vector, and the sums of exact
// products with a fused multiply-add.  Built with per-function target
// attributes and run only where the processor and the operating system
// support AVX2 and FMA (see dispatch.cpp).
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "kernels/kernels.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace regfit_internal {
namespace {

struct Isa {
  using V = __m256d;
  static constexpr int W = 4;
  // 32-bit code has eight vector registers, 64-bit code sixteen.
  static constexpr int kAccumulators = sizeof(void*) == 4 ? 4 : 12;
  static V zero() { return _mm256_setzero_pd(); }
  static V set1(double x) { return _mm256_set1_pd(x); }
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm256_add_pd(a, b); }
  static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V div(V a, V b) { return _mm256_div_pd(a, b); }
  // Fused: a * b is exact (see row_kernels.inc).
  static V add_exact_product(V acc, V a, V b) { return _mm256_fmadd_pd(a, b, acc); }
  static V via_float(V v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
  static V load_f(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static void rows_from_columns(const float* const src[4], int32_t r, double* dst) {
    __m128 c0 = _mm_loadu_ps(src[0] + r), c1 = _mm_loadu_ps(src[1] + r);
    __m128 c2 = _mm_loadu_ps(src[2] + r), c3 = _mm_loadu_ps(src[3] + r);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);  // now one case per vector
    _mm256_storeu_pd(dst, _mm256_cvtps_pd(c0));
    _mm256_storeu_pd(dst + SUM_COLS, _mm256_cvtps_pd(c1));
    _mm256_storeu_pd(dst + 2 * SUM_COLS, _mm256_cvtps_pd(c2));
    _mm256_storeu_pd(dst + 3 * SUM_COLS, _mm256_cvtps_pd(c3));
  }
  static void columns_of_rows(const double* row, int32_t c, V out[4]) {
    const V r0 = load(row + 4 * c), r1 = load(row + SUM_COLS + 4 * c);
    const V r2 = load(row + 2 * SUM_COLS + 4 * c), r3 = load(row + 3 * SUM_COLS + 4 * c);
    const V t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const V t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    out[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
  }
  static void lanes(V v, double out[4]) { _mm256_storeu_pd(out, v); }
};

#include "kernels/row_kernels.inc"

}  // namespace

extern const Kernels avx2_kernels;
const Kernels avx2_kernels = table;

}  // namespace regfit_internal

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
