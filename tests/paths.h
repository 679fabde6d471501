// The vector paths of the kernels, as the tests run them: every path of the
// library's list, each called directly through its own kernels (nothing in
// the library is switched for a test).
#ifndef REGFIT_TESTS_PATHS_H
#define REGFIT_TESTS_PATHS_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "boundary/boundary.h"
#include "kernels/kernels.h"

namespace regfit_test {

// A whole call: regfit itself, or run_call on one path's kernels.
using Caller = std::function<void(const int32_t* param, float* result, const float* data)>;

// Every path of the list, in its order, whether this machine runs it or not.
inline std::vector<regfit_internal::VectorPath> all_paths() {
  std::vector<regfit_internal::VectorPath> v;
  for (int32_t i = 0; i < regfit_internal::PATH_COUNT; ++i)
    v.push_back(static_cast<regfit_internal::VectorPath>(i));
  return v;
}

// The paths this machine runs, each with its kernels.
struct RunnablePath {
  regfit_internal::VectorPath path;
  const regfit_internal::Kernels* kernels;
  const char* name() const { return regfit_internal::path_name(path); }
  Caller caller() const {
    const regfit_internal::Kernels* k = kernels;
    return [k](const int32_t* p, float* r, const float* d) { regfit_internal::run_call(*k, p, r, d); };
  }
};
inline std::vector<RunnablePath> runnable_paths() {
  std::vector<RunnablePath> v;
  for (regfit_internal::VectorPath p : all_paths())
    if (const regfit_internal::Kernels* k = regfit_internal::path_kernels(p)) v.push_back({p, k});
  return v;
}

}  // namespace regfit_test

namespace regfit_internal {
// Test names and messages show a path by its name.
inline void PrintTo(VectorPath path, std::ostream* os) { *os << path_name(path); }
}  // namespace regfit_internal

#endif
