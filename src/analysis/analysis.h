// The statistics proper: coefficients, multiple correlation, partial
// correlations and standardized coefficients.
#ifndef REGFIT_ANALYSIS_ANALYSIS_H
#define REGFIT_ANALYSIS_ANALYSIS_H

#include <cmath>
#include <cstdint>

namespace regfit_internal {

// Coefficient solve on the moments now in cov: inverts the independent block
// (rows and columns 1..nsel) in inv_work and sets dest[v] to row v of the
// inverse times cov[0][1..nsel].  Writes dest[0..nsel-1].
void solve_coefficients(int32_t nsel, double* dest);

// The raw regression: the coefficient solve into bcoef, then the intercept
// into bcoef[nsel] from the raw means.
void solve_coef(int32_t nsel);

// A double that a 32-bit x86 function returns travels on the x87 stack.  The
// 32-bit DLL runs no x87 instruction, so the functions below that yield a
// double either are inlined or store it through a pointer.

// Multiple correlation coefficient R between y and the values that bcoef
// predicts, over the raw xmat, into *r.
void compute_mult_r(int32_t nsel, int32_t nobs, double* r);

// R from the three sums over the rows (yhat, yhat * yhat, y * yhat) and the
// raw mean and variance of y.
inline double mult_r_from_sums(const double sums[3], int32_t nobs, double mean_y,
                               double var_y) {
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

// Overwrites the correlation block of corr with the partial correlations,
// through the inverse of the correlation matrix in inv_work.  Diagonal -1.
void compute_pcorr(int32_t ncol);

// Replaces rows 0..nobs-1, columns 0..ncol-1 of xmat by float z-scores,
// using the raw mean and population standard deviation of each column.
void standardize(int32_t nobs, int32_t ncol);

// compute_mult_r, standardize and compute_moments in one pass over the rows,
// with the same effects and the same bits as the three in that order:
// stores R in *r, leaves z-scores in xmat and their moments in mean and cov.
void second_pass(int32_t nsel, int32_t nobs, double* r);

// The standardized coefficients: the coefficient solve on the moments of
// the z-scores, into beta.  Does nothing when nsel is 0.
void solve_beta(int32_t nsel);

}  // namespace regfit_internal

#endif
