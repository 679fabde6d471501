// Shared test support: building parameter and data blocks, calling the
// library with sentinel-filled result blocks, and comparing bits.
#ifndef REGFIT_TESTS_SUPPORT_H
#define REGFIT_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bits.h"
#include "regfit.h"

namespace regfit_test {

// Sentinel for result word i: a finite float no computation produces by
// chance, different in every word.
inline uint32_t sentinel(int i) { return 0x5EAD0000u | static_cast<uint32_t>(i); }

// Bitwise equality with both values in hex on failure.
template <typename T>
::testing::AssertionResult same_bits(T got, T want) {
  if (bits(got) == bits(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << got << " (" << hex(bits(got)) << "), want " << want << " ("
         << hex(bits(want)) << ")";
}
#define EXPECT_BITS(got, want) EXPECT_TRUE(::regfit_test::same_bits((got), (want)))

// One call's blocks.  Columns are given as runs: y first, then x1..xnvar.
struct Problem {
  std::vector<int32_t> param;
  std::vector<float> data;

  static Problem make(const std::vector<std::vector<float>>& runs) {
    Problem p;
    const int32_t nvar = static_cast<int32_t>(runs.size()) - 1;
    const int32_t ncase = static_cast<int32_t>(runs[0].size());
    p.param.assign(30 + ncase, 1);
    for (int w = 2; w <= 10; ++w) p.param[w] = 0;
    for (int w = 11 + nvar; w < 30; ++w) p.param[w] = 0;
    p.param[0] = nvar;
    p.param[1] = ncase;
    for (const auto& run : runs) p.data.insert(p.data.end(), run.begin(), run.end());
    return p;
  }
  int32_t& var_flag(int k) { return param[10 + k]; }
  int32_t& case_flag(int c) { return param[30 + c]; }
};

// A result block of 440 words, each holding its sentinel.
struct ResultBlock {
  std::vector<float> w;
  ResultBlock() : w(REGFIT_RESULT_WORDS) {
    for (int i = 0; i < REGFIT_RESULT_WORDS; ++i) w[i] = from_bits(sentinel(i));
  }
  bool untouched(int i) const { return bits(w[i]) == sentinel(i); }
  float operator[](int i) const { return w[i]; }
};

inline ResultBlock run(const Problem& p) {
  ResultBlock r;
  regfit(p.param.data(), r.w.data(), p.data.data());
  return r;
}

// Positions a call with nsel selected variables writes.
inline std::vector<bool> written_positions(int nsel) {
  const int ncol = nsel + 1;
  std::vector<bool> w(REGFIT_RESULT_WORDS, false);
  for (int i = 0; i < ncol; ++i) w[i] = true;
  for (int k = 0; k < nsel; ++k) w[20 + k] = true;
  w[39] = true;
  for (int i = 0; i < ncol * ncol; ++i) w[40 + i] = true;
  return w;
}

// Checks that exactly the positions of an nsel-variable call were written.
inline ::testing::AssertionResult writes_exactly(const ResultBlock& r, int nsel) {
  const auto want = written_positions(nsel);
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i) {
    if (want[i] == r.untouched(i))
      return ::testing::AssertionFailure()
             << "word " << i << (want[i] ? " not written" : " written: ") << hex(bits(r[i]));
  }
  return ::testing::AssertionSuccess();
}

// Every written word of two blocks has the same bits.
inline ::testing::AssertionResult same_block(const ResultBlock& a, const ResultBlock& b) {
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i)
    if (bits(a[i]) != bits(b[i]))
      return ::testing::AssertionFailure()
             << "word " << i << ": " << hex(bits(a[i])) << " vs " << hex(bits(b[i]));
  return ::testing::AssertionSuccess();
}

// Deterministic high-entropy values: a small linear congruential generator,
// so every build and platform sees the same data.
class Lcg {
 public:
  explicit Lcg(uint64_t seed) : s_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  uint32_t next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s_ >> 33);
  }
  double uniform() { return next() / 2147483648.0; }  // [0, 1)
  float value(double lo, double hi) { return static_cast<float>(lo + (hi - lo) * uniform()); }

 private:
  uint64_t s_;
};

// Well-conditioned random problem: nvar independents with noise and a
// linear signal in y.
inline Problem random_problem(uint64_t seed, int nvar, int ncase) {
  Lcg g(seed);
  std::vector<std::vector<float>> runs(nvar + 1, std::vector<float>(ncase));
  for (int k = 1; k <= nvar; ++k)
    for (int c = 0; c < ncase; ++c) runs[k][c] = g.value(-50.0, 150.0);
  for (int c = 0; c < ncase; ++c) {
    double y = 12.375;
    for (int k = 1; k <= nvar; ++k) y += (k % 3 - 1.3) * 0.71 * runs[k][c];
    runs[0][c] = static_cast<float>(y + g.value(-40.0, 40.0));
  }
  return Problem::make(runs);
}

}  // namespace regfit_test

#endif
