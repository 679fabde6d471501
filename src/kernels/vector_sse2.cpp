// The SSE2 path, the baseline of every x86 build: two doubles per lane
// vector.  Unaligned loads and stores throughout.
#include "kernels/vector_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace regfit_internal {
namespace vp_sse2 {
namespace {

struct Isa {
  using V = __m128d;
  static constexpr int W = 2;
  // 32-bit code has eight vector registers, 64-bit code sixteen.
  static constexpr int kAccumulators = sizeof(void*) == 4 ? 4 : 12;
  using Tail = int;
  static V zero() { return _mm_setzero_pd(); }
  static V set1(double x) { return _mm_set1_pd(x); }
  static V load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, V v) { _mm_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm_add_pd(a, b); }
  static V sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm_mul_pd(a, b); }
  static V div(V a, V b) { return _mm_div_pd(a, b); }
  static V add_exact_product(V acc, V a, V b) { return _mm_add_pd(acc, _mm_mul_pd(a, b)); }
  static __m128 load2(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  static V load_f(const float* p) { return _mm_cvtps_pd(load2(p)); }
  static V via_float(V v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
  static void store_f(float* p, V v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
  }
  // A partial chunk of two columns holds one.
  static Tail tail(int n) { return n; }
  static void store_f(float* p, V v, Tail) { _mm_store_ss(p, _mm_cvtpd_ps(v)); }
  static V keep(V v, Tail) { return _mm_move_sd(_mm_setzero_pd(), v); }
  static void columns(const float* row, int c, V out[2]) {
    const __m128 u = _mm_unpacklo_ps(load2(row + 2 * c), load2(row + MAX_COLS + 2 * c));
    out[0] = _mm_cvtps_pd(u);
    out[1] = _mm_cvtps_pd(_mm_movehl_ps(u, u));
  }
  static void lanes(V v, double out[2]) { _mm_storeu_pd(out, v); }
};

#include "kernels/vector_kernels.inc"

}  // namespace

extern const VectorKernels kernels;
const VectorKernels kernels = {row_pass_begin, row_pass_rows, row_pass_end, mat_inv};

}  // namespace vp_sse2
}  // namespace regfit_internal

#else

namespace regfit_internal {
namespace vp_sse2 {
extern const VectorKernels kernels;
const VectorKernels kernels = {nullptr, nullptr, nullptr, nullptr};
}  // namespace vp_sse2
}  // namespace regfit_internal

#endif
