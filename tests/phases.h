// The driver's phases in the order regfit runs them, on the widest path, so
// that a test can look at the work areas between them.
#ifndef REGFIT_TESTS_PHASES_H
#define REGFIT_TESTS_PHASES_H

#include "analysis/analysis.h"
#include "boundary/boundary.h"
#include "kernels/kernels.h"
#include "support.h"

namespace regfit_test {

namespace ri = regfit_internal;

// select_data and the first pass: the moments of the selected data in mean
// and cov.
inline ri::Counts data_moments(const Problem& p) {
  const ri::Counts n = ri::select_data(p.param.data(), p.data.data());
  ri::first_pass(ri::active_kernels(), n);
  return n;
}

// Then the correlations and the raw regression (bcoef).
inline ri::Counts through_coefficients(const Problem& p) {
  const ri::Counts n = data_moments(p);
  ri::compute_corr(n.ncol);
  ri::fit_coefficients(ri::active_kernels(), n.nsel);
  return n;
}

// The second pass after the raw regression: mult_r, and the moments of the
// z-scores in mean and cov.
inline void zscore_moments(const ri::Counts& n) {
  ri::second_pass(ri::active_kernels(), n);
  ri::compute_mult_r(n.nobs);
  ri::finish_moments(n.ncol, n.nobs);
}

}  // namespace regfit_test

#endif
