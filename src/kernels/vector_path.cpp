// Choosing the vector path once, from the processor's features.  No runtime
// library is involved (the Windows DLL has none): cpuid and xgetbv are read
// directly, and the choice is a plain pointer set on the first call.
#include "kernels/vector_path.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define REGFIT_X86_CPUID 1
#endif

namespace regfit_internal {

namespace {

const VectorKernels* active = nullptr;
VectorPath active_id = VectorPath::generic;

#if REGFIT_X86_CPUID
// AVX2 and FMA in the processor, and the YMM state saved by the system.
bool cpu_has_avx2_fma() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool fma = (c >> 12) & 1, osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
  if (!fma || !osxsave || !avx) return false;
  unsigned xcr0_lo, xcr0_hi;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 6u) != 6u) return false;  // XMM and YMM state
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b >> 5) & 1;  // AVX2
}
#endif

const VectorKernels* kernels_of(VectorPath path) {
  switch (path) {
    case VectorPath::generic:
      return &vp_generic::kernels;
    case VectorPath::sse2:
      return vp_sse2::kernels.mat_inv ? &vp_sse2::kernels : nullptr;
    case VectorPath::avx2:
#if REGFIT_X86_CPUID
      return vp_avx2::kernels.mat_inv && cpu_has_avx2_fma() ? &vp_avx2::kernels : nullptr;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

void choose_best() {
  const VectorPath widest_first[] = {VectorPath::avx2, VectorPath::sse2, VectorPath::generic};
  for (VectorPath path : widest_first) {
    if (const VectorKernels* k = kernels_of(path)) {
      active = k;
      active_id = path;
      return;
    }
  }
}

}  // namespace

const VectorKernels& vector_kernels() {
  if (!active) choose_best();
  return *active;
}

void run_row_pass(const RowPass& pass) {
  const VectorKernels& k = vector_kernels();
  k.row_pass_begin(pass);
  k.row_pass_rows(pass, 0, pass.nobs);
  k.row_pass_end(pass);
}

bool path_available(VectorPath path) { return kernels_of(path) != nullptr; }

VectorPath use_path(VectorPath path) {
  if (const VectorKernels* k = kernels_of(path)) {
    active = k;
    active_id = path;
  }
  return active_path();
}

VectorPath active_path() {
  vector_kernels();
  return active_id;
}

}  // namespace regfit_internal
