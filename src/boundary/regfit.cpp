// The exported entry point and the driver: the fixed order of the phases.
#include "regfit.h"

#include "analysis/analysis.h"
#include "boundary/boundary.h"
#include "boundary/call_guard.h"
#include "kernels/kernels.h"
#include "kernels/vector_path.h"

using namespace regfit_internal;

namespace {

// The first compute_moments pass, fed by select_data block by block, so
// that it reads each block of xmat while the block is still in the cache.
void first_moments_begin(void* context, const Counts& n) {
  RowPass& pass = *static_cast<RowPass*>(context);
  pass.ncol = n.ncol;
  pass.nobs = n.nobs;
  pass.sums = mean;
  pass.pairs = cov;
  vector_kernels().row_pass_begin(pass);
}

void first_moments_rows(void* context, int32_t r0, int32_t r1) {
  vector_kernels().row_pass_rows(*static_cast<const RowPass*>(context), r0, r1);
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

  // select_data, then compute_moments on the raw xmat, in one sweep.
  RowPass first;
  const RowSink sink{first_moments_begin, first_moments_rows, &first};
  const Counts n = select_data(param, data, &sink);
  vector_kernels().row_pass_end(first);
  finish_moments(n.ncol, n.nobs);   // raw moments
  compute_corr(n.ncol);
  solve_coef(n.nsel);                // reads the raw moments
  compute_pcorr(n.ncol);             // reads and writes corr and inv_work only
  // compute_mult_r on the raw xmat, standardize (xmat becomes z-scores) and
  // compute_moments (moments of the z-scores; corr kept), in one pass.
  double r;
  second_pass(n.nsel, n.nobs, &r);
  solve_beta(n.nsel);

  pack_result(result, n.nsel, r);
  release_work_areas();
}
