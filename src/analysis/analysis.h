// The statistics proper: coefficients, multiple correlation, partial
// correlations and standardized coefficients.
#ifndef REGFIT_ANALYSIS_ANALYSIS_H
#define REGFIT_ANALYSIS_ANALYSIS_H

#include <cstdint>

namespace regfit_internal {

// Coefficient solve on the moments now in cov: inverts the independent block
// (rows and columns 1..nsel) in inv_work and sets dest[v] to row v of the
// inverse times cov[0][1..nsel].  Writes dest[0..nsel-1].
void solve_coefficients(int32_t nsel, double* dest);

// The raw regression: the coefficient solve into bcoef, then the intercept
// into bcoef[nsel] from the raw means.
void solve_coef(int32_t nsel);

// Multiple correlation coefficient R between y and the values that bcoef
// predicts, over the raw xmat.
double compute_mult_r(int32_t nsel, int32_t nobs);

// R from the three sums over the rows (yhat, yhat * yhat, y * yhat) and the
// raw mean and variance of y.
double mult_r_from_sums(const double sums[3], int32_t nobs, double mean_y, double var_y);

// Overwrites the correlation block of corr with the partial correlations,
// through the inverse of the correlation matrix in inv_work.  Diagonal -1.
void compute_pcorr(int32_t ncol);

// Replaces rows 0..nobs-1, columns 0..ncol-1 of xmat by float z-scores,
// using the raw mean and population standard deviation of each column.
void standardize(int32_t nobs, int32_t ncol);

// compute_mult_r, standardize and compute_moments in one pass over the rows,
// with the same effects and the same bits as the three in that order:
// returns R, leaves z-scores in xmat and their moments in mean and cov.
double second_pass(int32_t nsel, int32_t nobs);

// The standardized coefficients: the coefficient solve on the moments of
// the z-scores, into beta.  Does nothing when nsel is 0.
void solve_beta(int32_t nsel);

}  // namespace regfit_internal

#endif
