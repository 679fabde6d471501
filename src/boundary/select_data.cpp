#include "boundary/boundary.h"
#include "regfit.h"

namespace regfit_internal {

bool call_in_contract(const int32_t* param) {
  const int32_t nvar = param[REGFIT_NVAR];
  const int32_t ncase = param[REGFIT_NCASE];
  return nvar >= 0 && nvar <= MAX_VARS && ncase <= MAX_CASES;
}

Counts select_data(const int32_t* param, const float* data) {
  const int32_t nvar = param[REGFIT_NVAR];
  const int32_t ncase = param[REGFIT_NCASE];
  Counts n{0, 1, 0, ncase > 0 ? ncase : 0};

  use_var[0] = 1;  // the dependent variable has no flag and always takes part
  for (int32_t k = 1; k <= nvar; ++k) {
    use_var[k] = param[REGFIT_VAR_FLAG(k)];
    if (use_var[k] == 1) ++n.nsel;
  }
  n.ncol = n.nsel + 1;

  for (int32_t c = 0; c < ncase; ++c) {
    use_case[c] = param[REGFIT_CASE_FLAG(c)];
    if (use_case[c] == 1) ++n.nobs;
  }

  // The runs of the analysis columns, in order.  With no case there is
  // nothing to read (and ncase may be any negative number, so no run offset
  // is formed); the passes then read no column.
  if (n.ncase == 0) return n;
  int32_t k = 0;
  for (int32_t s = 0; s <= nvar; ++s)
    if (use_var[s] == 1) column[k++] = data + s * ncase;  // at most 19 * MAX_CASES
  return n;
}

}  // namespace regfit_internal
