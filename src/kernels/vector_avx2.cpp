// The AVX2 path (x86-64): four doubles per lane vector, and the sums of
// exact products with a fused multiply-add.  Built with per-function target
// attributes and run only where the processor and the operating system
// support AVX2 and FMA (see vector_path.cpp).  Not built for Windows, whose
// compilers do not keep 32-byte stack slots aligned for AVX spills.
#include "kernels/vector_path.h"

#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define REGFIT_AVX2_PATH 1
#endif

#if REGFIT_AVX2_PATH
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace regfit_internal {
namespace vp_avx2 {
namespace {

struct Isa {
  using V = __m256d;
  static constexpr int W = 4;
  static constexpr int kAccumulators = 12;
  static V zero() { return _mm256_setzero_pd(); }
  static V set1(double x) { return _mm256_set1_pd(x); }
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm256_add_pd(a, b); }
  static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V div(V a, V b) { return _mm256_div_pd(a, b); }
  // a * b is exact, so the one rounding of the fused form is the rounding
  // of the addition.
  static V add_exact_product(V acc, V a, V b) { return _mm256_fmadd_pd(a, b, acc); }
  static V load_f(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static V via_float(V v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
  static void store_f(float* p, V v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
  // Lane masks for a partial chunk of n < 4 columns.
  struct Tail {
    __m128i m32;
    __m256d m64;
  };
  static Tail tail(int n) {
    const __m128i m = _mm_setr_epi32(n > 0 ? -1 : 0, n > 1 ? -1 : 0, n > 2 ? -1 : 0, 0);
    return {m, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(m))};
  }
  static void store_f(float* p, V v, const Tail& t) {
    _mm_maskstore_ps(p, t.m32, _mm256_cvtpd_ps(v));
  }
  static V keep(V v, const Tail& t) { return _mm256_and_pd(v, t.m64); }
  static void columns(const float* row, int c, V out[4]) {
    __m128 r0 = _mm_loadu_ps(row + 4 * c);
    __m128 r1 = _mm_loadu_ps(row + MAX_COLS + 4 * c);
    __m128 r2 = _mm_loadu_ps(row + 2 * MAX_COLS + 4 * c);
    __m128 r3 = _mm_loadu_ps(row + 3 * MAX_COLS + 4 * c);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    out[0] = _mm256_cvtps_pd(r0);
    out[1] = _mm256_cvtps_pd(r1);
    out[2] = _mm256_cvtps_pd(r2);
    out[3] = _mm256_cvtps_pd(r3);
  }
  static void lanes(V v, double out[4]) { _mm256_storeu_pd(out, v); }
};

#include "kernels/vector_kernels.inc"

}  // namespace

extern const VectorKernels kernels;
const VectorKernels kernels = {row_pass_begin, row_pass_rows, row_pass_end, mat_inv};

}  // namespace vp_avx2
}  // namespace regfit_internal

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace regfit_internal {
namespace vp_avx2 {
extern const VectorKernels kernels;
const VectorKernels kernels = {nullptr, nullptr, nullptr, nullptr};
}  // namespace vp_avx2
}  // namespace regfit_internal

#endif
