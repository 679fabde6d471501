// Bit patterns of floats and doubles, their hex form, and the sentinels that
// tell written result words from untouched ones.  Plain C++ without
// GoogleTest, so that the fuzz target and the tools can use it too.
#ifndef REGFIT_TESTS_BITS_H
#define REGFIT_TESTS_BITS_H

#include <cstddef>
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

// Sentinel for result word i: a finite float no computation produces by
// chance, different in every word.  Set 1 differs from set 0 in every word,
// so that a call made twice tells a written word from an untouched one even
// when the value written equals a sentinel.
inline uint32_t sentinel(size_t i, int set = 0) {
  return (set == 0 ? 0x5EAD0000u : 0xA1520000u) | static_cast<uint32_t>(i);
}

}  // namespace regfit_test

#endif
