// The exported entry point and the driver: the fixed order of the phases.
#include "regfit.h"

#include "analysis/analysis.h"
#include "boundary/boundary.h"
#include "boundary/call_guard.h"
#include "kernels/kernels.h"

using namespace regfit_internal;

namespace {

inline int32_t block_end(int32_t c0, int32_t ncase) {
  return ncase - c0 < CASE_BLOCK ? ncase : c0 + CASE_BLOCK;
}

}  // namespace

extern "C" REGFIT_API void REGFIT_CALL regfit(const int32_t* param, float* result,
                                              const float* data) {
  // Outside the contract the work areas have no room for the call, and while
  // another thread's call uses them they are not free: reject the call
  // without touching them or reading anything beyond words 0 and 1.
  if (!call_in_contract(param) || !claim_work_areas()) {
    pack_rejection(result);
    return;
  }

  const Counts n = select_data(param, data);
  const Kernels& k = active_kernels();

  // First pass over the cases, block by block: the moments of the data.
  clear_sums(n.ncol);
  int32_t rows = 0;
  for (int32_t c0 = 0; c0 < n.ncase; c0 += CASE_BLOCK) {
    rows = k.load_block(n.ncol, c0, block_end(c0, n.ncase));
    k.add_data_moments(n.ncol, rows);
  }
  finish_moments(n.ncol, n.nobs);
  compute_corr(n.ncol);
  fit_coefficients(n.nsel);          // bcoef: slopes, then the intercept
  compute_pcorr(n.ncol);             // corr becomes the partial correlations

  // Second pass: the fitted values for R, and the moments of the z-scores.
  // A call of one block still has it loaded.
  prepare_zscores(n.ncol);
  for (int32_t c0 = 0; c0 < n.ncase; c0 += CASE_BLOCK) {
    if (n.ncase > CASE_BLOCK) rows = k.load_block(n.ncol, c0, block_end(c0, n.ncase));
    k.add_fit_and_zscore_moments(n.nsel, rows);
  }
  compute_mult_r(n.nobs);            // reads the raw moments of y
  finish_moments(n.ncol, n.nobs);    // now the moments of the z-scores
  fit_std_coefficients(n.nsel);      // beta

  pack_result(result, n.nsel);
  release_work_areas();
}
