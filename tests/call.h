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
  static Problem make(const std::vector<std::vector<float>>& runs) {
    Problem p;
    const int32_t nvar = static_cast<int32_t>(runs.size()) - 1;
    const int32_t ncase = static_cast<int32_t>(runs[0].size());
    p.param.assign(REGFIT_PARAM_WORDS(ncase), 0);
    p.param[REGFIT_NVAR] = nvar;
    p.param[REGFIT_NCASE] = ncase;
    for (int32_t k = 1; k <= nvar; ++k) p.var_flag(k) = 1;
    for (int32_t c = 0; c < ncase; ++c) p.case_flag(c) = 1;
    for (const auto& run : runs) p.data.insert(p.data.end(), run.begin(), run.end());
    return p;
  }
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
inline std::string fill_random_data(Lcg& g, int nvar, int ncase, std::vector<float>& d) {
  const int nrun = nvar + 1;
  d.assign(static_cast<size_t>(nrun) * static_cast<size_t>(ncase), 0.0f);
  auto at = [&](int s, int c) -> float& { return d[REGFIT_DATA(s, c, ncase)]; };
  switch (g.next() % 9) {
    case 0: case 1: case 5: {  // linear signal plus noise, some degenerate
      const bool degenerate = g.next() % 3 == 0;
      for (int s = 1; s < nrun; ++s) {
        const double lo = -50.0 - 100.0 * g.uniform(), hi = lo + 1.0 + 300.0 * g.uniform();
        for (int c = 0; c < ncase; ++c) at(s, c) = g.value(lo, hi);
      }
      std::vector<double> b(nrun);
      for (int s = 1; s < nrun; ++s) b[s] = 4.0 * g.uniform() - 2.0;
      const double noise = 100.0 * g.uniform();
      for (int c = 0; c < ncase; ++c) {
        double y = 12.375;
        for (int s = 1; s < nrun; ++s) y += b[s] * at(s, c);
        at(0, c) = static_cast<float>(y + noise * (g.uniform() - 0.5));
      }
      if (!degenerate) return "linear";
      // Constant, all zero, duplicated, y equal to an x.
      const int changes = 1 + static_cast<int>(g.next() % 3);
      for (int t = 0; t < changes; ++t) {
        const int s = static_cast<int>(g.next() % nrun);
        const int how = static_cast<int>(g.next() % 4);
        const int other = static_cast<int>(g.next() % nrun);
        const float k = how == 0 ? 7.25f : g.value(-1e3, 1e3);
        for (int c = 0; c < ncase; ++c) {
          if (how <= 1) at(s, c) = k;
          else if (how == 2) at(s, c) = 0.0f;
          else at(s, c) = at(other, c);
        }
      }
      return "degenerate";
    }
    case 2: {  // each column its own scale, offsets large against spread
      for (int s = 0; s < nrun; ++s) {
        const int e = static_cast<int>(g.next() % 81) - 40;
        const double offset = (g.next() % 3 == 0) ? std::ldexp(1.0 + g.uniform(), e + 12) : 0.0;
        for (int c = 0; c < ncase; ++c) at(s, c) = static_cast<float>(offset + scaled_float(g, e));
      }
      return "scaled";
    }
    case 3:  // small integers: exact sums, frequent exact singularity
      for (auto& v : d) v = static_cast<float>(static_cast<int>(g.next() % 9) - 4);
      return "integers";
    case 4: {  // special values sprinkled into otherwise ordinary data
      const uint32_t one_in = 2u + g.next() % 400u;
      for (auto& v : d) v = g.next() % one_in == 0 ? special_float(g) : g.value(-3.0, 5.0);
      return "specials";
    }
    case 6:  // huge magnitudes near the float limit
      for (auto& v : d) v = scaled_float(g, 100 + static_cast<int>(g.next() % 27));
      return "huge";
    case 7:  // tiny and subnormal magnitudes
      for (auto& v : d) v = scaled_float(g, -149 + static_cast<int>(g.next() % 30));
      return "tiny";
    default:  // huge, ordinary and tiny columns side by side
      for (int s = 0; s < nrun; ++s) {
        const int e = s % 3 == 0 ? 120 : s % 3 == 1 ? 0 : -140;
        for (int c = 0; c < ncase; ++c) at(s, c) = scaled_float(g, e);
      }
      return "mixed";
  }
}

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
inline Problem random_call(Lcg& g, const Profile& profile = Profile(), std::string* what = nullptr) {
  Problem p;
  std::string kind;
  const uint32_t k = g.next() % 1000;
  if (k < 30) {  // outside the contract: only words 0 and 1 exist
    static const int32_t bad[][2] = {
        {-1, 10},        {-7, 0},      {20, 5},          {21, -3},   {INT32_MAX, 1},
        {INT32_MIN, 3},  {-3, 65537},  {20, INT32_MAX},  {INT32_MIN, 65537}, {-5, INT32_MAX}};
    const auto& b = bad[g.next() % 10];
    p.param = {b[0], b[1]};
    if (what) *what = "rejected nvar=" + std::to_string(b[0]) + " ncase=" + std::to_string(b[1]);
    return p;
  }

  const int32_t nvar = static_cast<int32_t>(g.next() % (REGFIT_MAX_VARS + 1));
  int32_t ncase;
  const uint32_t size = g.next() % 1000;
  if (size < 30) {
    static const int32_t none[] = {0, -1, -100, INT32_MIN};
    ncase = none[g.next() % 4];
  } else if (size < 130) {
    ncase = 1 + static_cast<int32_t>(g.next() % static_cast<uint32_t>(nvar + 2));  // too few
  } else if (size < 600) {
    ncase = 1 + static_cast<int32_t>(g.next() % 40);
  } else if (size < 850) {
    ncase = 41 + static_cast<int32_t>(g.next() % 360);
  } else if (size < 975) {
    ncase = 401 + static_cast<int32_t>(g.next() % 4600);
  } else if (size < 995) {
    ncase = 5001 + static_cast<int32_t>(g.next() % (LARGEST_RANDOM_CALL - 5001));
  } else {
    ncase = LARGEST_RANDOM_CALL;
  }
  if (ncase > profile.max_cases) ncase = 1 + (ncase - 1) % profile.max_cases;

  // Exactly the words the call may read; unread words 2..10 hold anything,
  // flag words past nvar hold 1, so that reading one would select.
  p.param.assign(ncase >= 1 ? REGFIT_PARAM_WORDS(ncase)
                            : nvar >= 1 ? REGFIT_VAR_FLAG(nvar) + 1 : 2, 1);
  p.param[REGFIT_NVAR] = nvar;
  p.param[REGFIT_NCASE] = ncase;
  for (int w = 2; w <= 10 && w < static_cast<int>(p.param.size()); ++w)
    p.param[w] = static_cast<int32_t>(g.next());
  const double p_var = (g.next() % 3 == 0) ? 0.3 + 0.6 * g.uniform() : 1.0;
  for (int v = 1; v <= nvar; ++v) p.var_flag(v) = random_flag(g, p_var);
  if (ncase >= 1) {
    static const double p_cases[] = {1.0, 1.0, 0.97, 0.5, 0.04, 0.0};
    const double p_case = p_cases[g.next() % 6];
    for (int c = 0; c < ncase; ++c) p.case_flag(c) = random_flag(g, p_case);
    kind = fill_random_data(g, nvar, ncase, p.data);
    // Values the call must not read: NaN in left-out runs and cases.
    if (g.next() % 2) {
      for (int s = 0; s <= nvar; ++s)
        for (int c = 0; c < ncase; ++c)
          if ((s > 0 && p.var_flag(s) != 1) || p.case_flag(c) != 1)
            p.value(s, c) = from_bits(s == 0 ? 0xFF80DEADu : 0x7FC0BEEFu);
    }
  } else {
    kind = "no case";
  }
  if (what) *what = kind + " nvar=" + std::to_string(nvar) + " ncase=" + std::to_string(ncase);
  return p;
}

}  // namespace regfit_test

#endif
