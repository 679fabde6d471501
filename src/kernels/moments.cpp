#include <cmath>

#include "boundary/work_areas.h"
#include "kernels/kernels.h"
#include "kernels/vector_path.h"

namespace regfit_internal {

void compute_moments(int32_t ncol, int32_t nobs) {
  // One pass over the rows.  Every column sum and every S(i, j) is its own
  // running sum in row order (the vector kernels keep each in its own lane).
  // The product of two floats widened to double is exact (24 + 24
  // significand bits fit in 53); only the additions round.
  RowPass pass;
  pass.ncol = ncol;
  pass.nobs = nobs;
  pass.sums = mean;
  pass.pairs = cov;
  run_row_pass(pass);
  finish_moments(ncol, nobs);
}

void finish_moments(int32_t ncol, int32_t nobs) {
  // With nobs = 0 this is 0/0: NaN means, by design.
  const double n = static_cast<double>(nobs);
  for (int32_t k = 0; k < ncol; ++k) mean[k] /= n;

  // One-pass covariance: S/n first, the product of the finished means
  // second, the subtraction last -- three separate roundings.
  for (int32_t i = 0; i < ncol; ++i) {
    for (int32_t j = i; j < ncol; ++j) {
      const double ms = cov[i][j] / n;
      const double mm = mean[i] * mean[j];
      cov[i][j] = ms - mm;
    }
  }
  for (int32_t j = 0; j < ncol; ++j)
    for (int32_t i = 0; i < j; ++i) cov[j][i] = cov[i][j];
}

void compute_corr(int32_t ncol) {
  for (int32_t j = 0; j < ncol; ++j) {
    for (int32_t i = 0; i < j; ++i) {
      // One root of the product of the variances: the product of two roots
      // rounds differently.  For finite float data the product neither
      // overflows nor underflows in double.
      corr[i][j] = cov[i][j] / std::sqrt(cov[i][i] * cov[j][j]);
      corr[j][i] = corr[i][j];
    }
    corr[j][j] = 1.0;  // a constant, whatever the variance holds
  }
}

}  // namespace regfit_internal
