// Choosing the kernels once, from the processor's features and the
// measured table below.  No runtime library is involved (the Windows DLLs
// have none): cpuid and xgetbv are read directly, and the choice is one
// atomic word set on the first call.
#include <atomic>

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

#if REGFIT_X86_CPUID && !(defined(_WIN32) && defined(__i386__))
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
#if REGFIT_X86_CPUID && !(defined(_WIN32) && defined(__i386__))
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

// Which path a call takes, chosen by measurement (docs/speed.md, "Which path
// a call takes").  Every path gives the same bits, so the choice changes
// only the time.  One row per processor measured, keyed by the vendor and
// family that cpuid reports: calls of fewer than wide_from_cols columns
// take the narrow path, the others the wide one; an inversion of order n
// takes the wide path where bit n of wide_orders is set.  The first row whose vendor and family match and whose two paths run
// here is taken; the rows without a vendor are the fallbacks, widest first:
// a path that has not been measured faster on a processor (AVX-512 anywhere
// but on the processors listed) is not taken there.
struct Choice {
  const char* vendor;  // the cpuid vendor string, or nullptr: any processor
  int32_t family;      // the family with its extension (cpuid leaf 1)
  VectorPath narrow, wide;
  int32_t wide_from_cols;
  uint32_t wide_orders;
};
constexpr Choice choices[] = {
    // AMD Zen 5 (family 26), 2026-12-15: AVX-512 from 5 columns (0.6 to
    // 0.95 of AVX2's time; 1.1 to 1.4 times below), and its inversion at
    // orders 16 and 17, two whole chunks of 8 (0.9; elsewhere even or
    // slower).
    {"AuthenticAMD", 26, VectorPath::avx2, VectorPath::avx512, 5, (1u << 16) | (1u << 17)},
    // Intel family 6 (Sapphire Rapids measured): AVX-512 slower than AVX2
    // at 11 columns, even at 3 and 20 (the figures).
    {"GenuineIntel", 6, VectorPath::avx2, VectorPath::avx2, 0, 0},
    {nullptr, 0, VectorPath::neon, VectorPath::neon, 0, 0},
    {nullptr, 0, VectorPath::simd128, VectorPath::simd128, 0, 0},
    {nullptr, 0, VectorPath::avx2, VectorPath::avx2, 0, 0},
    {nullptr, 0, VectorPath::sse2, VectorPath::sse2, 0, 0},
    {nullptr, 0, VectorPath::generic, VectorPath::generic, 0, 0},
};
constexpr int32_t CHOICE_COUNT = sizeof choices / sizeof choices[0];

// The processor's vendor string and family, or an empty vendor where there
// is no cpuid.
struct Processor {
  char vendor[13];
  int32_t family;
};
Processor this_processor() {
  Processor p = {{}, 0};
#if REGFIT_X86_CPUID
  unsigned a, b, c, d;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return p;
  const unsigned words[3] = {b, d, c};
  for (int w = 0; w < 3; ++w)
    for (int k = 0; k < 4; ++k) p.vendor[4 * w + k] = static_cast<char>(words[w] >> (8 * k));
  if (!__get_cpuid(1, &a, &b, &c, &d)) return p;
  const int32_t base = (a >> 8) & 15, extended = (a >> 20) & 255;
  p.family = base == 15 ? base + extended : base;
#endif
  return p;
}

bool same_text(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

int32_t choice_for(const Processor& p) {
  for (int32_t i = 0; i < CHOICE_COUNT; ++i) {
    const Choice& c = choices[i];
    if (c.vendor && !(same_text(c.vendor, p.vendor) && c.family == p.family)) continue;
    if (path_kernels(c.narrow) && path_kernels(c.wide)) return i;
  }
  return CHOICE_COUNT - 1;  // generic, which always runs
}

// The row taken, chosen on the first call: every thread finds the same.
std::atomic<int32_t> chosen{-1};

const Choice& the_choice() {
  int32_t i = chosen.load(std::memory_order_relaxed);
  if (i < 0) {
    i = choice_for(this_processor());
    chosen.store(i, std::memory_order_relaxed);
  }
  return choices[i];
}

const Kernels& data_kernels(int32_t ncol) {
  const Choice& c = the_choice();
  return *rows[static_cast<int32_t>(ncol >= c.wide_from_cols ? c.wide : c.narrow)].kernels;
}

int32_t chosen_load_block(int32_t ncol, int32_t c0, int32_t c1) {
  return data_kernels(ncol).load_block(ncol, c0, c1);
}
void chosen_add_data_moments(int32_t ncol, int32_t nrows) {
  data_kernels(ncol).add_data_moments(ncol, nrows);
}
void chosen_add_fit_and_zscore_moments(int32_t nsel, int32_t nrows, int32_t first_case) {
  data_kernels(nsel + 1).add_fit_and_zscore_moments(nsel, nrows, first_case);
}
void chosen_mat_inv(int32_t n, double* a) {
  const Choice& c = the_choice();
  const bool wide = n >= 0 && n < 32 && ((c.wide_orders >> n) & 1u);
  rows[static_cast<int32_t>(wide ? c.wide : c.narrow)].kernels->mat_inv(n, a);
}
constexpr Kernels chosen_kernels = {chosen_load_block, chosen_add_data_moments,
                                    chosen_add_fit_and_zscore_moments, chosen_mat_inv};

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
  for (int32_t i = PATH_COUNT - 1; i > 0; --i)
    if (runs(rows[i])) return rows[i].id;
  return VectorPath::generic;
}

VectorPath chosen_path(int32_t ncol) {
#if defined(REGFIT_TEST_ONLY_PATH)
  // Test builds of the DLLs run the one path they are built for, where it
  // runs (a DLL that imports nothing cannot read an environment variable).
  constexpr auto only = static_cast<VectorPath>(REGFIT_TEST_ONLY_PATH);
  static_assert(REGFIT_TEST_ONLY_PATH >= 0 && REGFIT_TEST_ONLY_PATH < PATH_COUNT, "a path");
  if (path_kernels(only)) return only;
#endif
  const Choice& c = the_choice();
  return ncol >= c.wide_from_cols ? c.wide : c.narrow;
}

const Kernels& active_kernels() {
#if defined(REGFIT_TEST_ONLY_PATH)
  if (const Kernels* k = path_kernels(static_cast<VectorPath>(REGFIT_TEST_ONLY_PATH))) return *k;
#endif
  return chosen_kernels;
}

void mat_inv(const Kernels& k, int32_t n, double* a) {
  if (n >= 1) k.mat_inv(n, a);
}

}  // namespace regfit_internal
