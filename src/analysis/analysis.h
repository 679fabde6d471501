// The statistics proper: coefficients, multiple correlation, partial
// correlations and standardized coefficients, from the moments.
#ifndef REGFIT_ANALYSIS_ANALYSIS_H
#define REGFIT_ANALYSIS_ANALYSIS_H

#include <cstdint>

namespace regfit_internal {
struct Kernels;
}

namespace regfit_internal {

// The inversions run on the given kernels.

// The raw regression on the moments of the data now in mean and cov: the
// slopes into bcoef[0..nsel-1] (through the inverse of the independent
// block, in inv_work), then the intercept into bcoef[nsel].
void fit_coefficients(const Kernels& kernels, int32_t nsel);

// Overwrites the correlation block of corr with the partial correlations,
// through the inverse of the correlation matrix in inv_work.  Diagonal -1.
void compute_pcorr(const Kernels& kernels, int32_t ncol);

// The multiple correlation coefficient R into mult_r: from fit_sum over
// nobs rows and the raw mean and variance of y (still in mean and cov).
void compute_mult_r(int32_t nobs);

// The standardized coefficients into beta: the same solve on the moments of
// the z-scores now in cov.  Does nothing when nsel is 0.
void fit_std_coefficients(const Kernels& kernels, int32_t nsel);

}  // namespace regfit_internal

#endif
