// One call's blocks, what a call may touch (its extent), and seeded calls:
// a deterministic generator, well-conditioned problems and random calls of
// every kind.  Plain C++ without GoogleTest, so that the vector generator
// and the fuzz target use it too.
#ifndef REGFIT_TESTS_CALL_H
#define REGFIT_TESTS_CALL_H

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bits.h"
#include "regfit.h"

namespace regfit_test {

// ------------------------------------------------------------ blocks
// One call's input blocks.  param holds at least every word the call may
// read, data at least (nvar + 1) * ncase floats when that is positive; an
// empty data block is passed as a null pointer.
struct Problem {
  std::vector<int32_t> param;
  std::vector<float> data;

  // Every variable and case selected, unread words 0.  Columns are given as
  // runs: y first, then x1..xnvar.
  static Problem make(const std::vector<std::vector<float>>& runs);
  // A call with no case or a rejected one: words 0 and 1 and, in contract,
  // the variable flags (1), and no data block.
  static Problem header(int32_t nvar, int32_t ncase) {
    Problem p;
    const bool flags = nvar >= 1 && nvar <= REGFIT_MAX_VARS;
    p.param.assign(flags ? REGFIT_VAR_FLAG(nvar) + 1 : 2, 1);
    p.param[REGFIT_NVAR] = nvar;
    p.param[REGFIT_NCASE] = ncase;
    return p;
  }
  int32_t& var_flag(int k) { return param[REGFIT_VAR_FLAG(k)]; }
  int32_t& case_flag(int c) { return param[REGFIT_CASE_FLAG(c)]; }
  float& value(int s, int c) { return data[REGFIT_DATA(s, c, param[REGFIT_NCASE])]; }
  const float* data_ptr() const { return data.empty() ? nullptr : data.data(); }
};

// ------------------------------------------------------------ extent
// What one call may touch.
struct Extent {
  int32_t nvar = 0;
  int32_t ncase = 0;
  bool in_contract = false;
  int32_t nsel = 0;          // selected independent variables (in contract)
  size_t param_words = 0;    // words the call may read
  size_t data_words = 0;     // floats the call may read
  size_t result_words = 0;   // floats the caller must provide

  // Positions the call writes; every other position keeps its value.
  bool written(size_t i) const {
    if (!in_contract) return i == REGFIT_COEF(1) || i == REGFIT_MULT_R || i == REGFIT_PCORR(0, 0, 1);
    const size_t ncol = static_cast<size_t>(nsel) + 1;
    return i <= static_cast<size_t>(REGFIT_INTERCEPT(nsel)) ||
           (i >= static_cast<size_t>(REGFIT_STD_COEF(1)) &&
            i <= static_cast<size_t>(REGFIT_STD_COEF(nsel))) ||
           i == REGFIT_MULT_R ||
           (i >= static_cast<size_t>(REGFIT_PCORR(0, 0, 1)) &&
            i < static_cast<size_t>(REGFIT_RESULT_WORDS_FOR(ncol)));
  }
};

// The extent of the call whose parameter block is param.  Reads words 0 and
// 1, and for an in-contract call the variable flags that count nsel.
inline Extent extent_of(const int32_t* param) {
  Extent e;
  e.nvar = param[REGFIT_NVAR];
  e.ncase = param[REGFIT_NCASE];
  e.in_contract = e.nvar >= 0 && e.nvar <= REGFIT_MAX_VARS;
  if (!e.in_contract) {
    // Words 0 and 1 only; nothing of the data block.
    e.param_words = 2;
    e.result_words = REGFIT_RESULT_WORDS_FOR(1);
    return e;
  }
  for (int32_t k = 1; k <= e.nvar; ++k)
    if (param[REGFIT_VAR_FLAG(k)] == 1) ++e.nsel;
  if (e.ncase >= 1)
    e.param_words = static_cast<size_t>(REGFIT_PARAM_WORDS(e.ncase));
  else if (e.nvar >= 1)
    e.param_words = REGFIT_VAR_FLAG(e.nvar) + 1;
  else
    e.param_words = 2;
  e.data_words = static_cast<size_t>(REGFIT_DATA_WORDS(e.nvar, e.ncase));
  e.result_words = REGFIT_RESULT_WORDS_FOR(static_cast<size_t>(e.nsel) + 1);
  return e;
}
inline Extent extent_of(const Problem& p) { return extent_of(p.param.data()); }

// ------------------------------------------------------------ generator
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

// Well-conditioned problem: nvar independents with noise and a linear
// signal in y, every flag 1.
Problem random_problem(uint64_t seed, int nvar, int ncase);

// Float bit patterns that arithmetic treats specially.
constexpr uint32_t SPECIAL_FLOATS[] = {
    0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0x7F800001u, 0x7FBFFFFFu, 0xFFA00001u,  // NaNs
    0x7F800000u, 0xFF800000u,                                                      // infinities
    0x00000001u, 0x807FFFFFu, 0x00400000u,                                         // subnormals
    0x80000000u, 0x00000000u,                                                      // zeros
    0x7F7FFFFFu, 0xFF7FFFFFu, 0x00800000u, 0x80800000u,                            // extremes
    0x3F800000u, 0xBF800000u, 0x5F800000u, 0x1F800000u};                           // 1, -1, 2^64, 2^-64
constexpr size_t SPECIAL_FLOAT_COUNT = sizeof SPECIAL_FLOATS / sizeof SPECIAL_FLOATS[0];

inline float special_float(Lcg& g) { return from_bits(SPECIAL_FLOATS[g.next() % SPECIAL_FLOAT_COUNT]); }

// Flag words: 1 selects, everything else leaves out.
inline int32_t random_flag(Lcg& g, double p_one) {
  if (g.uniform() < p_one) return 1;
  static const int32_t others[] = {0, 2, -1, INT32_MAX, INT32_MIN, 0x00010001};
  return others[g.next() % 6];
}

// A value of magnitude about 2^e with a random sign and full significand.
inline float scaled_float(Lcg& g, int e) {
  const double v = std::ldexp(1.0 + g.uniform(), e);
  return static_cast<float>(g.next() & 1 ? -v : v);
}

// Fills the runs of nvar + 1 variables over ncase cases in one of several
// styles; returns its name.
std::string fill_random_data(Lcg& g, int nvar, int ncase, std::vector<float>& d);

// The largest calls of the random mix: the case limit of releases before
// 1.1.0, up to which every call keeps its bits.
constexpr int32_t LARGEST_RANDOM_CALL = 65536;

// How large random calls get: ncase stays within max_cases (wrapped into
// 1..max_cases when the draw is larger).
struct Profile {
  int32_t max_cases = 300;
};

// A seeded call of any kind: rejected (3 %), no case (3 %), one case and
// fewer cases than columns, every size up to the profile's limit, every
// kind of flag value, data in several styles (degenerate, badly scaled,
// special values, huge and tiny), and NaN in values the call must not
// read.  Its blocks are exactly as long as the call may read.  what, when
// given, receives a short description.
Problem random_call(Lcg& g, const Profile& profile = Profile(), std::string* what = nullptr);

}  // namespace regfit_test

#endif
