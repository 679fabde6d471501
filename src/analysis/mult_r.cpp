#include <cmath>

#include "analysis/analysis.h"
#include "boundary/work_areas.h"

namespace regfit_internal {

double compute_mult_r(int32_t nsel, int32_t nobs) {
  const double intercept = bcoef[nsel];
  double s1 = 0.0;  // sum of yhat
  double s2 = 0.0;  // sum of yhat^2
  double s3 = 0.0;  // sum of y * yhat
  for (int32_t r = 0; r < nobs; ++r) {
    const float* x = xmat[r];
    // Start from the intercept and add each product in turn.
    double yhat = intercept;
    for (int32_t k = 0; k < nsel; ++k) yhat += bcoef[k] * static_cast<double>(x[k + 1]);
    const double y = x[0];
    s1 += yhat;
    s2 += yhat * yhat;
    s3 += y * yhat;
  }
  const double n = static_cast<double>(nobs);
  const double m = s1 / n;
  const double a = s2 / n;
  const double b = s3 / n;
  // Correlation of y and yhat with divisor n; the mean and variance of y
  // come from the moments pass, not recomputed here.  Not clamped: rounding
  // may push it past 1, or make the radicand negative (NaN).
  const double numerator = b - m * mean[0];
  const double radicand = (a - m * m) * cov[0][0];
  return numerator / std::sqrt(radicand);
}

}  // namespace regfit_internal
