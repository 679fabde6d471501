// The vector paths of the kernels (generic, SSE2, AVX2, NEON, WebAssembly
// SIMD): the hardening checks run on each path that this processor can run,
// not only the widest one.
#ifndef REGFIT_TESTS_HARDENING_PATHS_H
#define REGFIT_TESTS_HARDENING_PATHS_H

#if __has_include("kernels/kernels.h")
#include "kernels/kernels.h"

namespace regfit_hardening {

constexpr int PATH_COUNT = 5;
inline const char* path_name(int i) {
  static const char* const names[PATH_COUNT] = {"generic", "sse2", "avx2", "neon", "simd128"};
  return names[i];
}
// Pins path i; false (and nothing changed) when it cannot run here.
inline bool pin_path(int i) {
  const auto p = static_cast<regfit_internal::VectorPath>(i);
  if (!regfit_internal::path_available(p)) return false;
  return regfit_internal::use_path(p) == p;
}
// Back to the widest path, the one a call uses unless pinned; returns it.
inline int unpin_path() {
  for (int i = PATH_COUNT - 1; i > 0; --i)
    if (pin_path(i)) return i;
  pin_path(0);
  return 0;
}

}  // namespace regfit_hardening

#else

namespace regfit_hardening {
constexpr int PATH_COUNT = 1;
inline const char* path_name(int) { return "scalar"; }
inline bool pin_path(int) { return true; }
inline int unpin_path() { return 0; }
}  // namespace regfit_hardening

#endif

#endif
