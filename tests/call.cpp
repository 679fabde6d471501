// The test support that is compiled once: building blocks and seeded calls
// (declared in call.h).
#include "call.h"

namespace regfit_test {

// runs[0] is y and runs[1..] the predictors, so nvar is one less than the run count. ncase is read
// from runs[0], so runs must not be empty and each run should have that length. Every variable and
// case flag is set to 1. The runs are appended one after another, in order.
Problem Problem::make(const std::vector<std::vector<float>>& runs) {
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

// The same seed always gives the same problem. y starts from 12.375 plus the weights (k % 3 - 1.3)
// * 0.71, e.g. -0.213, 0.497 and -0.923 for k = 1, 2 and 3. It is summed in double, noise is
// added, and the result is rounded to float once.
Problem random_problem(uint64_t seed, int nvar, int ncase) {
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

// The nine shapes are equally likely, and linear data takes three of them (0, 1 and 5). Sizes are
// multiplied as size_t so a large ncase cannot overflow int. The returned label names the shape
// for messages.
std::string fill_random_data(Lcg& g, int nvar, int ncase, std::vector<float>& d) {
  const int nrun = nvar + 1;
  d.assign(static_cast<size_t>(nrun) * static_cast<size_t>(ncase), 0.0f);
  auto at = [&](int s, int c) -> float& { return d[REGFIT_DATA(s, c, ncase)]; };
  // Every draw from g is part of the sequence a seed reproduces. Adding or removing a draw changes
  // all data generated after it.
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
      // One to three changes each pick a run s, which may be y itself. how 0 and 1 make s constant
      // (7.25 or a random value), 2 zeroes it, and 3 copies run other into it. When other equals
      // s, the run is left unchanged.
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
        // e lies in -40..40. One column in three gets an offset of ldexp(1 + u, e + 12), i.e. 4096
        // to 8192 times 2^e for u in [0, 1).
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
      // one_in lies in 2..401, and each value becomes a special with chance 1/one_in.
      const uint32_t one_in = 2u + g.next() % 400u;
      for (auto& v : d) v = g.next() % one_in == 0 ? special_float(g) : g.value(-3.0, 5.0);
      return "specials";
    }
    case 6:  // huge magnitudes near the float limit
      // Exponents 100..126 are passed to scaled_float; the tiny case below uses -149..-120.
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

// In 30 of 1000 calls the parameters lie outside the contract. Only two words are set and no data
// is produced, so a reader past word 1 would run off the vector.
Problem random_call(Lcg& g, const Profile& profile, std::string* what) {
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
  // Out of 1000: 30 give a non-positive count, 100 give at most nvar + 2 cases, 470 give 1..40,
  // 250 give 41..400, 125 give 401..5000, 20 give 5001 up to just below LARGEST_RANDOM_CALL, and 5
  // give exactly LARGEST_RANDOM_CALL.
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
  // Folds large counts back into 1..max_cases, e.g. 4321 with max_cases 1000 gives 321.
  // Non-positive counts are not above a positive max_cases and stay as drawn.
  if (ncase > profile.max_cases) ncase = 1 + (ncase - 1) % profile.max_cases;

  // Exactly the words the call may read; unread words 2..10 hold anything,
  // flag words past nvar hold 1, so that reading one would select.
  p.param.assign(ncase >= 1 ? REGFIT_PARAM_WORDS(ncase)
                            : nvar >= 1 ? REGFIT_VAR_FLAG(nvar) + 1 : 2, 1);
  p.param[REGFIT_NVAR] = nvar;
  p.param[REGFIT_NCASE] = ncase;
  // The bound on the size matters because param can have as few as two words when ncase is not
  // positive.
  for (int w = 2; w <= 10 && w < static_cast<int>(p.param.size()); ++w)
    p.param[w] = static_cast<int32_t>(g.next());
  // In one call in three the variable flags get a selection probability between 0.3 and 0.9;
  // otherwise random_flag gets 1.0.
  const double p_var = (g.next() % 3 == 0) ? 0.3 + 0.6 * g.uniform() : 1.0;
  for (int v = 1; v <= nvar; ++v) p.var_flag(v) = random_flag(g, p_var);
  if (ncase >= 1) {
    static const double p_cases[] = {1.0, 1.0, 0.97, 0.5, 0.04, 0.0};
    const double p_case = p_cases[g.next() % 6];
    for (int c = 0; c < ncase; ++c) p.case_flag(c) = random_flag(g, p_case);
    // Data is generated only when there is at least one case; with none, p.data stays empty.
    kind = fill_random_data(g, nvar, ncase, p.data);
    // Values the call must not read: NaN in left-out runs and cases.
    if (g.next() % 2) {
      // y has no variable flag, so its run is poisoned only in left-out cases. Predictors are
      // poisoned when either their variable or the case is left out, and y and the predictors get
      // different NaN patterns.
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
