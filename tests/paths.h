// The vector paths of the kernels, with their names: the tests that pin a
// path run on each one this processor can run, not only the widest one.
#ifndef REGFIT_TESTS_PATHS_H
#define REGFIT_TESTS_PATHS_H

#include <ostream>

#include "kernels/kernels.h"

namespace regfit_test {

struct NamedPath {
  regfit_internal::VectorPath path;
  const char* name;
};
// Every path of the kernels; unpin_path takes the last one that runs here.
constexpr NamedPath PATHS[] = {{regfit_internal::VectorPath::generic, "generic"},
                               {regfit_internal::VectorPath::sse2, "sse2"},
                               {regfit_internal::VectorPath::avx2, "avx2"},
                               {regfit_internal::VectorPath::neon, "neon"},
                               {regfit_internal::VectorPath::simd128, "simd128"},
                               {regfit_internal::VectorPath::avx512, "avx512"}};
constexpr int PATH_COUNT = sizeof PATHS / sizeof PATHS[0];

inline const char* path_name(int i) { return PATHS[i].name; }
inline const char* path_name(regfit_internal::VectorPath p) {
  for (const NamedPath& n : PATHS)
    if (n.path == p) return n.name;
  return "unknown";
}
// Pins path i; false (and nothing changed) when it cannot run here.
inline bool pin_path(int i) {
  if (!regfit_internal::path_available(PATHS[i].path)) return false;
  return regfit_internal::use_path(PATHS[i].path) == PATHS[i].path;
}
// Back to the widest path, the one a call uses unless pinned; returns it.
inline int unpin_path() {
  for (int i = PATH_COUNT - 1; i > 0; --i)
    if (pin_path(i)) return i;
  pin_path(0);
  return 0;
}

}  // namespace regfit_test

namespace regfit_internal {
// Test names and messages show a path by its name.
inline void PrintTo(VectorPath path, std::ostream* os) { *os << regfit_test::path_name(path); }
}  // namespace regfit_internal

#endif
