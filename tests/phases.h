// The driver's phases one at a time, the way regfit runs them, so that a
// test can look at the work areas between them.
#ifndef REGFIT_TESTS_PHASES_H
#define REGFIT_TESTS_PHASES_H

#include "analysis/analysis.h"
#include "boundary/boundary.h"
#include "kernels/kernels.h"
#include "support.h"

#include <algorithm>

namespace regfit_test {

namespace ri = regfit_internal;

// select_data and the first pass: the moments of the selected data in mean
// and cov.
inline ri::Counts data_moments(const Problem& p) {
  const ri::Counts n = ri::select_data(p.param.data(), p.data.data());
  ri::clear_sums(n.ncol);
  const ri::Kernels& k = ri::active_kernels();
  for (int32_t c0 = 0; c0 < n.ncase; c0 += ri::CASE_BLOCK)
    k.add_data_moments(n.ncol, k.load_block(n.ncol, c0, std::min(n.ncase, c0 + ri::CASE_BLOCK)));
  ri::finish_moments(n.ncol, n.nobs);
  return n;
}

// Then the correlations and the raw regression (bcoef).
inline ri::Counts through_coefficients(const Problem& p) {
  const ri::Counts n = data_moments(p);
  ri::compute_corr(n.ncol);
  ri::fit_coefficients(n.nsel);
  return n;
}

// The second pass after the raw regression: mult_r, and the moments of the
// z-scores in mean and cov.
inline void zscore_moments(const ri::Counts& n) {
  ri::prepare_zscores(n.ncol);
  const ri::Kernels& k = ri::active_kernels();
  for (int32_t c0 = 0; c0 < n.ncase; c0 += ri::CASE_BLOCK)
    k.add_fit_and_zscore_moments(n.nsel, k.load_block(n.ncol, c0, std::min(n.ncase, c0 + ri::CASE_BLOCK)));
  ri::compute_mult_r(n.nobs);
  ri::finish_moments(n.ncol, n.nobs);
}

}  // namespace regfit_test

#endif
