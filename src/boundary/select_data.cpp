#include "boundary/boundary.h"

namespace regfit_internal {

namespace {
constexpr int32_t VAR_FLAG_BASE = 10;   // word 10 + k flags variable k
constexpr int32_t CASE_FLAG_BASE = 30;  // word 30 + c flags case c
}  // namespace

bool call_in_contract(const int32_t* param) {
  const int32_t nvar = param[0];
  const int32_t ncase = param[1];
  return nvar >= 0 && nvar <= MAX_VARS && ncase <= MAX_CASES;
}

Counts select_data(const int32_t* param, const float* data) {
  const int32_t nvar = param[0];
  const int32_t ncase = param[1];
  Counts n{0, 1, 0};

  use_var[0] = 1;  // the dependent variable has no flag and always takes part
  for (int32_t k = 1; k <= nvar; ++k) {
    use_var[k] = param[VAR_FLAG_BASE + k];
    if (use_var[k] == 1) ++n.nsel;
  }
  n.ncol = n.nsel + 1;

  for (int32_t c = 0; c < ncase; ++c) {
    use_case[c] = param[CASE_FLAG_BASE + c];
    if (use_case[c] == 1) ++n.nobs;
  }

  // Column by column, in the order of the runs; each element is the caller's
  // float copied unchanged.  Runs and cases left out are never read.
  // With no case there is nothing to read (and ncase may be any negative
  // number, so no run offset is formed).
  if (ncase < 1) return n;
  int32_t col = 0;
  for (int32_t s = 0; s <= nvar; ++s) {
    if (use_var[s] != 1) continue;
    const float* run = data + s * ncase;  // at most 19 * MAX_CASES: no overflow
    int32_t row = 0;
    for (int32_t c = 0; c < ncase; ++c) {
      if (use_case[c] == 1) xmat[row++][col] = run[c];
    }
    ++col;
  }
  return n;
}

}  // namespace regfit_internal
