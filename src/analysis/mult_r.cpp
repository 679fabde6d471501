#include <cmath>

#include "analysis/analysis.h"
#include "kernels/work_areas.h"

namespace regfit_internal {

void compute_mult_r(int32_t nobs) {
  const double n = static_cast<double>(nobs);
  const double m = fit_sum[0] / n;
  const double a = fit_sum[1] / n;
  const double b = fit_sum[2] / n;
  // Correlation of y and yhat with divisor n; the mean and variance of y
  // come from the moments pass, not recomputed here.  Not clamped: rounding
  // may push it past 1, or make the radicand negative (NaN).
  const double numerator = b - m * mean[0];
  const double radicand = (a - m * m) * cov[0][0];
  mult_r = numerator / std::sqrt(radicand);
}

}  // namespace regfit_internal
