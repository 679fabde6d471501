#include <cmath>

#include "analysis/analysis.h"
#include "boundary/work_areas.h"
#include "kernels/vector_path.h"

namespace regfit_internal {

double compute_mult_r(int32_t nsel, int32_t nobs) {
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
  return mult_r_from_sums(sums, nobs, mean[0], cov[0][0]);
}

double mult_r_from_sums(const double sums[3], int32_t nobs, double mean_y, double var_y) {
  const double n = static_cast<double>(nobs);
  const double m = sums[0] / n;
  const double a = sums[1] / n;
  const double b = sums[2] / n;
  // Correlation of y and yhat with divisor n; the mean and variance of y
  // come from the moments pass, not recomputed here.  Not clamped: rounding
  // may push it past 1, or make the radicand negative (NaN).
  const double numerator = b - m * mean_y;
  const double radicand = (a - m * m) * var_y;
  return numerator / std::sqrt(radicand);
}

}  // namespace regfit_internal
