// Choosing the kernels once, from the processor's features.  No runtime
// library is involved (the Windows DLLs have none): cpuid and xgetbv are read
// directly, and the choice is a plain pointer set on the first call.
#include "kernels/kernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define REGFIT_X86_CPUID 1
#endif

namespace regfit_internal {

// The forms each path file defines (path_<name>.cpp); a path whose
// instructions the compiler cannot target is left out of the build.
extern const Kernels generic_kernels;
#if defined(__SSE2__)
extern const Kernels sse2_kernels;
#endif
#if REGFIT_X86_CPUID
extern const Kernels avx2_kernels;
extern const Kernels avx512_kernels;
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
extern const Kernels neon_kernels;
#endif
#if defined(__wasm_simd128__)
extern const Kernels simd128_kernels;
#endif

namespace {

bool always() { return true; }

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

// AVX-512F besides, and the opmask and ZMM state saved by the system.
bool cpu_has_avx512() {
  if (!cpu_has_avx2_fma()) return false;
  unsigned a, b, c, d;
  __cpuid_count(7, 0, a, b, c, d);
  if (!((b >> 16) & 1)) return false;  // AVX-512F
  unsigned xcr0_lo, xcr0_hi;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  return (xcr0_lo & 0xE6u) == 0xE6u;  // XMM, YMM, opmask, ZMM 0-15 upper, ZMM 16-31
}
#endif

// Every path built into this library, with the test that says whether it
// runs here.  A new path (NEON, wasm SIMD, AVX-512, ...) is one more row,
// under the #if that says its compiler can target it; the widest path that
// runs is chosen, so keep the rows in order of width.
struct PathEntry {
  VectorPath id;
  const Kernels* kernels;
  bool (*runs_here)();
};
const PathEntry paths[] = {
    {VectorPath::generic, &generic_kernels, always},
#if defined(__SSE2__)
    {VectorPath::sse2, &sse2_kernels, always},
#endif
#if REGFIT_X86_CPUID
    {VectorPath::avx2, &avx2_kernels, cpu_has_avx2_fma},
    {VectorPath::avx512, &avx512_kernels, cpu_has_avx512},
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
    {VectorPath::neon, &neon_kernels, always},
#endif
#if defined(__wasm_simd128__)
    {VectorPath::simd128, &simd128_kernels, always},
#endif
};
constexpr int PATH_ROWS = sizeof paths / sizeof paths[0];

const PathEntry* active = nullptr;

const PathEntry* entry_of(VectorPath path) {
  for (const PathEntry& e : paths)
    if (e.id == path) return e.runs_here() ? &e : nullptr;
  return nullptr;
}

void choose_widest() {
#if defined(REGFIT_TEST_ONLY_PATH)
  // Test builds of the DLLs run the one path they are built for, where it
  // runs (a DLL that imports nothing cannot read an environment variable).
  if ((active = entry_of(static_cast<VectorPath>(REGFIT_TEST_ONLY_PATH)))) return;
#endif
  for (int i = PATH_ROWS - 1; i >= 0; --i) {
    if (paths[i].runs_here()) {
      active = &paths[i];
      return;
    }
  }
}

}  // namespace

const Kernels& active_kernels() {
  if (!active) choose_widest();
  return *active->kernels;
}

bool path_available(VectorPath path) { return entry_of(path) != nullptr; }

VectorPath use_path(VectorPath path) {
  if (const PathEntry* e = entry_of(path)) active = e;
  return active_path();
}

VectorPath active_path() {
  active_kernels();
  return active->id;
}

void mat_inv(int32_t n, double* a) {
  if (n >= 1) active_kernels().mat_inv(n, a);
}

}  // namespace regfit_internal
