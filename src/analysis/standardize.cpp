#include <cmath>

#include "analysis/analysis.h"
#include "boundary/work_areas.h"
#include "kernels/kernels.h"
#include "kernels/vector_path.h"

namespace regfit_internal {

namespace {

void standard_deviations(int32_t ncol, double* sd) {
  for (int32_t k = 0; k < ncol; ++k) sd[k] = std::sqrt(cov[k][k]);
}

}  // namespace

void standardize(int32_t nobs, int32_t ncol) {
  // Each element: a true division by the population standard deviation,
  // then one rounding to float in the caller's rounding mode.
  double sd[MAX_COLS];
  standard_deviations(ncol, sd);
  RowPass pass;
  pass.ncol = ncol;
  pass.nobs = nobs;
  pass.center = mean;
  pass.scale = sd;
  run_row_pass(pass);
}

void second_pass(int32_t nsel, int32_t nobs, double* r) {
  const int32_t ncol = nsel + 1;
  double sd[MAX_COLS];
  standard_deviations(ncol, sd);
  // R reads the raw moments, which the pass replaces at its end.
  const double mean_y = mean[0];
  const double var_y = cov[0][0];

  // Block by block: the sums of R from the raw rows, then the z-scores over
  // them, then the moments of the stored z-scores.
  double sums[3];
  RowPass pass;
  pass.ncol = ncol;
  pass.nobs = nobs;
  pass.nsel = nsel;
  pass.bcoef = bcoef;
  pass.mult_r_sums = sums;
  pass.center = mean;
  pass.scale = sd;
  pass.sums = mean;
  pass.pairs = cov;
  run_row_pass(pass);
  finish_moments(ncol, nobs);
  *r = mult_r_from_sums(sums, nobs, mean_y, var_y);
}

}  // namespace regfit_internal
