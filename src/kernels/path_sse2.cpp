// The SSE2 path, the baseline of every x86 build: two doubles per lane
// vector.  Unaligned loads and stores throughout.
#if defined(__SSE2__)
#include <emmintrin.h>

#include "kernels/kernels.h"

namespace regfit_internal {
namespace {

struct Isa {
  using V = __m128d;
  static constexpr int W = 2;
  // 32-bit code has eight vector registers, 64-bit code sixteen.
  static constexpr int kAccumulators = sizeof(void*) == 4 ? 4 : 12;
  static V zero() { return _mm_setzero_pd(); }
  static V set1(double x) { return _mm_set1_pd(x); }
  static V load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, V v) { _mm_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm_add_pd(a, b); }
  static V sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm_mul_pd(a, b); }
  static V div(V a, V b) { return _mm_div_pd(a, b); }
  // SSE2 has no fused multiply-add; with a * b exact only the addition rounds, so the bits match
  // the fused paths.
  static V add_exact_product(V acc, V a, V b) { return _mm_add_pd(acc, _mm_mul_pd(a, b)); }
  static V via_float(V v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
  static V load_f(const float* p) {
    // Reads exactly eight bytes, the two floats p[0] and p[1], and widens them to doubles.
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  // A 2x2 transpose: a holds cases r and r + 1 of column 0 and b those of column 1, so unpacklo
  // stores case r's row (a0, b0) at dst and unpackhi stores case r + 1's row one SUM_COLS stride
  // later.
  static void rows_from_columns(const float* const src[2], int32_t r, double* dst) {
    const V a = load_f(src[0] + r), b = load_f(src[1] + r);
    _mm_storeu_pd(dst, _mm_unpacklo_pd(a, b));
    _mm_storeu_pd(dst + SUM_COLS, _mm_unpackhi_pd(a, b));
  }
  // The reverse: columns 2c and 2c + 1 of two rows SUM_COLS apart become out[0], column 2c of both
  // rows, and out[1], column 2c + 1.
  static void columns_of_rows(const double* row, int32_t c, V out[2]) {
    const V a = _mm_loadu_pd(row + 2 * c), b = _mm_loadu_pd(row + SUM_COLS + 2 * c);
    out[0] = _mm_unpacklo_pd(a, b);
    out[1] = _mm_unpackhi_pd(a, b);
  }
  static void lanes(V v, double out[2]) { _mm_storeu_pd(out, v); }
};

#include "kernels/row_kernels.inc"

}  // namespace

extern const Kernels sse2_kernels;
const Kernels sse2_kernels = table;

}  // namespace regfit_internal

#endif
