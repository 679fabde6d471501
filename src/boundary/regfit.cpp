// The exported entry point and the driver: the fixed order of the phases.
#include "regfit.h"

#include "analysis/analysis.h"
#include "boundary/boundary.h"
#include "boundary/call_guard.h"
#include "kernels/kernels.h"

namespace regfit_internal {

void run_call(const Kernels& k, const int32_t* param, float* result, const float* data) {
  // Outside the contract the work areas have no room for the call, and while
  // another thread's call uses them they are not free: reject the call
  // without touching them or reading anything beyond words 0 and 1.
  if (!call_in_contract(param) || !claim_work_areas()) {
    pack_rejection(result);
    return;
  }

  const Counts n = select_data(param, data);
  first_pass(k, n);                  // mean, cov: the moments of the data
  compute_corr(n.ncol);
  fit_coefficients(k, n.nsel);       // bcoef: slopes, then the intercept
  compute_pcorr(k, n.ncol);          // corr becomes the partial correlations
  second_pass(k, n);                 // fitted values, moments of the z-scores
  compute_mult_r(n.nobs);            // reads the raw moments of y
  finish_moments(n.ncol, n.nobs);    // now the moments of the z-scores
  fit_std_coefficients(k, n.nsel);   // beta

  pack_result(result, n.nsel);
  release_work_areas();
}

}  // namespace regfit_internal

extern "C" REGFIT_API void REGFIT_CALL regfit(const int32_t* param, float* result,
                                              const float* data) {
  regfit_internal::run_call(regfit_internal::active_kernels(), param, result, data);
}
