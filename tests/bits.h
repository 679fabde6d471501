// Bit patterns of floats and doubles, and their hex form, for exact
// comparisons.  Plain C++ without GoogleTest, so that the fuzz target and
// the tools can use it too.
#ifndef REGFIT_TESTS_BITS_H
#define REGFIT_TESTS_BITS_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace regfit_test {

inline uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
inline uint64_t bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}
inline float from_bits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// The one NaN the library writes.
constexpr uint32_t CANONICAL_NAN = 0x7FC00000u;

inline std::string hex(uint32_t u) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", u);
  return buf;
}
inline std::string hex(uint64_t u) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(u));
  return buf;
}

}  // namespace regfit_test

#endif
