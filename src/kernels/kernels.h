// Moment matrices and in-place inversion, each used more than once per call.
#ifndef REGFIT_KERNELS_KERNELS_H
#define REGFIT_KERNELS_KERNELS_H

#include <cstdint>

namespace regfit_internal {

// Means and population covariances (divisor nobs) of rows 0..nobs-1,
// columns 0..ncol-1 of xmat, into mean[0..ncol-1] and the leading
// ncol x ncol block of cov, whose lower triangle is a bitwise copy of the
// upper.  Nothing outside those extents is touched.
void compute_moments(int32_t ncol, int32_t nobs);

// The end of compute_moments: with the column sums in mean[0..ncol-1] and
// the sums of products S(i, j) in the upper triangle of cov, forms the means
// and covariances and copies the upper triangle to the lower.
void finish_moments(int32_t ncol, int32_t nobs);

// Correlations from the finished covariance block into the leading
// ncol x ncol block of corr: symmetric bit for bit, diagonal exactly 1.
void compute_corr(int32_t ncol);

// Gauss-Jordan inversion in place, pivots on the diagonal in natural order,
// no pivot search and no singularity test.
//   On entry: a holds an n x n matrix, row-major with row length n.
//   On exit:  a holds its inverse as computed; a zero pivot yields
//             infinities and NaN.  n <= 0 leaves a untouched.
void mat_inv(const int32_t& n, double* a);

}  // namespace regfit_internal

#endif
