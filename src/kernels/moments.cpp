#include <cmath>

#include "kernels/kernels.h"

namespace regfit_internal {

void clear_sums(int32_t ncol) {
  // The vector kernels run tiles of up to 8 rows of pair_sum from any
  // column below ncol, over whole chunks of up to 8 columns.
  const int32_t rows = ncol + 7 < SUM_COLS ? ncol + 7 : SUM_COLS;
  const int32_t cols = (ncol + 7) / 8 * 8 < SUM_COLS ? (ncol + 7) / 8 * 8 : SUM_COLS;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) pair_sum[i][j] = 0.0;
  for (int32_t j = 0; j < cols; ++j) col_sum[j] = 0.0;
  fit_sum[0] = fit_sum[1] = fit_sum[2] = 0.0;
}

void finish_moments(int32_t ncol, int32_t nobs) {
  // With nobs = 0 this is 0/0: NaN means, by design.
  const double n = static_cast<double>(nobs);
  for (int32_t k = 0; k < ncol; ++k) mean[k] = col_sum[k] / n;

  // One-pass covariance: S/n first, the product of the finished means
  // second, the subtraction last -- three separate roundings.
  for (int32_t i = 0; i < ncol; ++i) {
    for (int32_t j = i; j < ncol; ++j) {
      const double ms = pair_sum[i][j] / n;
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

void prepare_zscores(int32_t ncol) {
  for (int32_t k = 0; k < SUM_COLS; ++k) {
    zscore_center[k] = k < ncol ? mean[k] : 0.0;
    zscore_scale[k] = k < ncol ? std::sqrt(cov[k][k]) : 1.0;
  }
  clear_sums(ncol);
}

namespace {

// The end of the block that starts at case c0 < ncase, without forming a
// case number past ncase (ncase may be as large as an int32 goes).
inline int32_t block_end(int32_t c0, int32_t ncase) {
  return ncase - c0 > CASE_BLOCK ? c0 + CASE_BLOCK : ncase;
}

}  // namespace

void first_pass(const Kernels& k, const Counts& n) {
  clear_sums(n.ncol);
  for (int32_t c0 = 0, c1; c0 < n.ncase; c0 = c1) {
    c1 = block_end(c0, n.ncase);
    k.add_data_moments(n.ncol, k.load_block(n.ncol, c0, c1));
  }
  finish_moments(n.ncol, n.nobs);
}

void second_pass(const Kernels& k, const Counts& n) {
  prepare_zscores(n.ncol);
  // Where a block's rows are all its cases, the fitted values read them
  // from the caller's columns.
  if (n.ncase <= CASE_BLOCK) {
    // The one block is still in block_rows: its rows are the selected cases.
    if (n.ncase > 0) k.add_fit_and_zscore_moments(n.nsel, n.nobs, n.nobs == n.ncase ? 0 : -1);
    return;
  }
  for (int32_t c0 = 0, c1; c0 < n.ncase; c0 = c1) {
    c1 = block_end(c0, n.ncase);
    const int32_t nrows = k.load_block(n.ncol, c0, c1);
    k.add_fit_and_zscore_moments(n.nsel, nrows, nrows == c1 - c0 ? c0 : -1);
  }
}

}  // namespace regfit_internal
