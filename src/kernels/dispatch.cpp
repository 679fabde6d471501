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
#define REGFIT_PATH_KERNELS(name, family) extern const Kernels name##_kernels;
REGFIT_VECTOR_PATHS(REGFIT_PATH_KERNELS)
#undef REGFIT_PATH_KERNELS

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
#endif

#if REGFIT_X86_CPUID && !defined(_WIN32)
// AVX-512F besides, and the opmask and ZMM state saved by the system.
bool cpu_has_avx512() {
  if (!cpu_has_avx2_fma()) return false;
  unsigned a, b, c, d;
  __cpuid_count(7, 0, a, b, c, d);
  if (!((b >> 16) & 1)) return false;  // AVX-512F
  unsigned xcr0_lo, xcr0_hi;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  return (xcr0_lo & 0xE6u) == 0xE6u;  // XMM, YMM, opmask, upper ZMM 0-15, ZMM 16-31
}
#endif

bool never() { return false; }

// One row per path of the list, at its enum value: its kernels and the test
// that says whether it runs here, or an empty row where this build leaves
// the path out.
struct PathRow {
  VectorPath id;
  const char* name;
  const Kernels* kernels;
  bool (*runs_here)();
};
#define REGFIT_PATH_ROW(name, family) \
  {VectorPath::name, #name, name##_table, name##_runs_here},

constexpr const Kernels* generic_table = &generic_kernels;
constexpr auto generic_runs_here = always;
#if defined(__SSE2__)
constexpr const Kernels* sse2_table = &sse2_kernels;
constexpr auto sse2_runs_here = always;
#else
constexpr const Kernels* sse2_table = nullptr;
constexpr auto sse2_runs_here = never;
#endif
#if REGFIT_X86_CPUID
constexpr const Kernels* avx2_table = &avx2_kernels;
constexpr auto avx2_runs_here = cpu_has_avx2_fma;
#else
constexpr const Kernels* avx2_table = nullptr;
constexpr auto avx2_runs_here = never;
#endif
#if REGFIT_X86_CPUID && !defined(_WIN32)
constexpr const Kernels* avx512_table = &avx512_kernels;
constexpr auto avx512_runs_here = cpu_has_avx512;
#else
constexpr const Kernels* avx512_table = nullptr;
constexpr auto avx512_runs_here = never;
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
constexpr const Kernels* neon_table = &neon_kernels;
constexpr auto neon_runs_here = always;
#else
constexpr const Kernels* neon_table = nullptr;
constexpr auto neon_runs_here = never;
#endif
#if defined(__wasm_simd128__)
constexpr const Kernels* simd128_table = &simd128_kernels;
constexpr auto simd128_runs_here = always;
#else
constexpr const Kernels* simd128_table = nullptr;
constexpr auto simd128_runs_here = never;
#endif

constexpr PathRow rows[] = {REGFIT_VECTOR_PATHS(REGFIT_PATH_ROW)};
#undef REGFIT_PATH_ROW
static_assert(sizeof rows / sizeof rows[0] == PATH_COUNT, "one row per path");

constexpr bool rows_at_their_values() {
  for (int32_t i = 0; i < PATH_COUNT; ++i)
    if (static_cast<int32_t>(rows[i].id) != i) return false;
  return true;
}
static_assert(rows_at_their_values(), "each row at its enum value");

const PathRow* row_of(VectorPath path) {
  const auto i = static_cast<int32_t>(path);
  return i >= 0 && i < PATH_COUNT ? &rows[i] : nullptr;
}

bool runs(const PathRow& r) { return r.kernels && r.runs_here(); }

const Kernels* active = nullptr;

}  // namespace

const char* path_name(VectorPath path) {
  const PathRow* r = row_of(path);
  return r ? r->name : "unknown";
}

const Kernels* path_kernels(VectorPath path) {
  const PathRow* r = row_of(path);
  return r && runs(*r) ? r->kernels : nullptr;
}

VectorPath widest_path() {
#if defined(REGFIT_TEST_ONLY_PATH)
  // Test builds of the DLLs run the one path they are built for, where it
  // runs (a DLL that imports nothing cannot read an environment variable).
  constexpr auto only = static_cast<VectorPath>(REGFIT_TEST_ONLY_PATH);
  static_assert(REGFIT_TEST_ONLY_PATH >= 0 && REGFIT_TEST_ONLY_PATH < PATH_COUNT, "a path");
  if (path_kernels(only)) return only;
#endif
  for (int32_t i = PATH_COUNT - 1; i > 0; --i)
    if (runs(rows[i])) return rows[i].id;
  return VectorPath::generic;
}

const Kernels& active_kernels() {
  if (!active) active = path_kernels(widest_path());
  return *active;
}

void mat_inv(const Kernels& k, int32_t n, double* a) {
  if (n >= 1) k.mat_inv(n, a);
}

}  // namespace regfit_internal
