// GoogleTest support: bitwise assertions, and calling the library with a
// sentinel-filled result block.  The blocks, extents and seeded calls are in
// call.h, the named whole calls in cases.h.
#ifndef REGFIT_TESTS_SUPPORT_H
#define REGFIT_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bits.h"
#include "call.h"
#include "regfit.h"

namespace regfit_test {

// Bitwise equality with both values in hex on failure.
template <typename T>
::testing::AssertionResult same_bits(T got, T want) {
  if (bits(got) == bits(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << got << " (" << hex(bits(got)) << "), want " << want << " ("
         << hex(bits(want)) << ")";
}
#define EXPECT_BITS(got, want) EXPECT_TRUE(::regfit_test::same_bits((got), (want)))

// A result block of REGFIT_RESULT_WORDS words, each holding its sentinel.
struct ResultBlock {
  std::vector<float> w;
  explicit ResultBlock(int set = 0) : w(REGFIT_RESULT_WORDS) {
    for (int i = 0; i < REGFIT_RESULT_WORDS; ++i) w[i] = from_bits(sentinel(i, set));
  }
  bool untouched(int i, int set = 0) const { return bits(w[i]) == sentinel(i, set); }
  float operator[](int i) const { return w[i]; }
};

inline ResultBlock run(const Problem& p, int set = 0) {
  ResultBlock r(set);
  regfit(p.param.data(), r.w.data(), p.data_ptr());
  return r;
}

// Checks that a result block of the call p holds a value in exactly the
// positions the call writes.
inline ::testing::AssertionResult writes_exactly(const ResultBlock& r, const Problem& p) {
  const Extent e = extent_of(p);
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i) {
    if (e.written(i) == r.untouched(i))
      return ::testing::AssertionFailure()
             << "word " << i << (e.written(i) ? " not written" : " written: ") << hex(bits(r[i]));
  }
  return ::testing::AssertionSuccess();
}

// Every word of two blocks has the same bits.
inline ::testing::AssertionResult same_block(const ResultBlock& a, const ResultBlock& b) {
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i)
    if (bits(a[i]) != bits(b[i]))
      return ::testing::AssertionFailure()
             << "word " << i << ": " << hex(bits(a[i])) << " vs " << hex(bits(b[i]));
  return ::testing::AssertionSuccess();
}

}  // namespace regfit_test

#endif
