// The AVX-512 path: eight doubles per lane vector, 32 vector registers, and
// the sums of exact products with a fused multiply-add.  Built with
// per-function target attributes and run only where the processor and the
// operating system support AVX-512F, AVX2 and FMA, and taken on the
// processors where it was measured faster (see dispatch.cpp).  Not in the
// 32-bit Windows DLL.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !(defined(_WIN32) && defined(__i386__))
#include <immintrin.h>

#include "kernels/kernels.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma")
// GCC 12 warns falsely inside its own AVX-512 intrinsics (the undefined
// source of their unmasked forms).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace regfit_internal {

namespace {

struct Isa {
  using V = __m512d;
  static constexpr int W = 8;
  // 32-bit code has eight vector registers, 64-bit code thirty-two.
  static constexpr int kAccumulators = sizeof(void*) == 4 ? 4 : 24;
  static V zero() { return _mm512_setzero_pd(); }
  static V set1(double x) { return _mm512_set1_pd(x); }
  static V load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm512_add_pd(a, b); }
  static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
  static V div(V a, V b) { return _mm512_div_pd(a, b); }
  // Fused: a * b is exact (see row_kernels.inc).
  static V add_exact_product(V acc, V a, V b) { return _mm512_fmadd_pd(a, b, acc); }
  static V via_float(V v) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(v)); }
  // out[t] = element t of each of in[0..7], lane k from in[k].
  static void transpose(const V in[8], V out[8]) {
    const __m512i lo = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i hi = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    V a[8], b[8];
    for (int k = 0; k < 8; k += 2) {
      a[k] = _mm512_unpacklo_pd(in[k], in[k + 1]);      // elements 0, 2, 4, 6 of k, k + 1
      a[k + 1] = _mm512_unpackhi_pd(in[k], in[k + 1]);  // elements 1, 3, 5, 7
    }
    for (int h = 0; h < 8; h += 4) {  // inputs h .. h + 3
      b[h] = _mm512_permutex2var_pd(a[h], lo, a[h + 2]);          // elements 0 and 4
      b[h + 1] = _mm512_permutex2var_pd(a[h + 1], lo, a[h + 3]);  // 1 and 5
      b[h + 2] = _mm512_permutex2var_pd(a[h], hi, a[h + 2]);      // 2 and 6
      b[h + 3] = _mm512_permutex2var_pd(a[h + 1], hi, a[h + 3]);  // 3 and 7
    }
    for (int t = 0; t < 4; ++t) {
      out[t] = _mm512_shuffle_f64x2(b[t], b[t + 4], 0x44);
      out[t + 4] = _mm512_shuffle_f64x2(b[t], b[t + 4], 0xEE);
    }
  }
  static V load_f(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
  static void rows_from_columns(const float* const src[8], int32_t r, double* dst) {
    V in[8], out[8];
    for (int k = 0; k < 8; ++k) in[k] = _mm512_cvtps_pd(_mm256_loadu_ps(src[k] + r));
    transpose(in, out);
    for (int t = 0; t < 8; ++t) store(dst + t * SUM_COLS, out[t]);
  }
  static void columns_of_rows(const double* row, int32_t c, V out[8]) {
    V in[8];
    for (int t = 0; t < 8; ++t) in[t] = load(row + t * SUM_COLS + 8 * c);
    transpose(in, out);
  }
  static void lanes(V v, double out[8]) { _mm512_storeu_pd(out, v); }
};

#include "kernels/row_kernels.inc"

}  // namespace

extern const Kernels avx512_kernels;
const Kernels avx512_kernels = table;

}  // namespace regfit_internal

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

#endif
