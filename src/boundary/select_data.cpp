#include <cstddef>

#include "boundary/boundary.h"
#include "regfit.h"

namespace regfit_internal {

bool call_in_contract(const int32_t* param) {
  const int32_t nvar = param[REGFIT_NVAR];
  return nvar >= 0 && nvar <= MAX_VARS;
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

  // With no case there is nothing to read (and ncase may be any negative
  // number, so no offset is formed); the passes then read no flag and no
  // column.
  if (n.ncase == 0) return n;
  use_case = param + REGFIT_CASE_FLAG(0);
  for (int32_t c = 0; c < ncase; ++c)
    if (use_case[c] == 1) ++n.nobs;

  // The runs of the analysis columns, in order.  Run s starts s * ncase
  // floats in: up to 19 * (2^31 - 1), beyond an int32, so the offset is
  // formed in ptrdiff_t (a 32-bit process cannot hold a block where it
  // would overflow that: see the header).
  int32_t k = 0;
  for (int32_t s = 0; s <= nvar; ++s)
    if (use_var[s] == 1) column[k++] = data + static_cast<std::ptrdiff_t>(s) * ncase;
  return n;
}

}  // namespace regfit_internal
