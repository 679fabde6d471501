#include "analysis/analysis.h"
#include "boundary/work_areas.h"
#include "kernels/vector_path.h"

namespace regfit_internal {

void compute_mult_r(int32_t nsel, int32_t nobs, double* r) {
  // Per row: yhat starts from the intercept and adds each product in turn;
  // then S1 += yhat, S2 += yhat * yhat, S3 += y * yhat, in row order.  The
  // vector kernels build the yhat of several rows side by side and add them
  // to the sums one row at a time.
  double sums[3];
  RowPass pass;
  pass.ncol = nsel + 1;
  pass.nobs = nobs;
  pass.nsel = nsel;
  pass.bcoef = bcoef;
  pass.mult_r_sums = sums;
  run_row_pass(pass);
  *r = mult_r_from_sums(sums, nobs, mean[0], cov[0][0]);
}

}  // namespace regfit_internal
