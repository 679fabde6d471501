// The exported entry point and the driver: the fixed order of the phases.
#include "regfit.h"

#include "analysis/analysis.h"
#include "boundary/boundary.h"
#include "kernels/kernels.h"

using namespace regfit_internal;

extern "C" REGFIT_API void REGFIT_CALL regfit(const int32_t* param, float* result,
                                              const float* data) {
  // Outside the contract the work areas have no room for the call: reject it
  // without touching them or reading anything beyond words 0 and 1.
  if (!call_in_contract(param)) {
    pack_rejection(result);
    return;
  }

  const Counts n = select_data(param, data);

  compute_moments(n.ncol, n.nobs);  // raw moments
  compute_corr(n.ncol);
  solve_coef(n.nsel);                // reads the raw moments
  const double r = compute_mult_r(n.nsel, n.nobs);  // reads the raw xmat
  compute_pcorr(n.ncol);
  standardize(n.nobs, n.ncol);       // xmat becomes z-scores
  compute_moments(n.ncol, n.nobs);   // moments of the z-scores; corr kept
  solve_beta(n.nsel);

  pack_result(result, n.nsel, r);
}
