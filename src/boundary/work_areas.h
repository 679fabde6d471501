// Static work areas shared by the phases of one analysis call.
//
// One set per process, all bits zero at load, never freed.  A call rewrites
// only the leading part that its counts cover; whatever lies beyond it is
// left from earlier calls and is never read.
#ifndef REGFIT_BOUNDARY_WORK_AREAS_H
#define REGFIT_BOUNDARY_WORK_AREAS_H

#include <cstdint>

namespace regfit_internal {

constexpr int32_t MAX_COLS = 20;       // dependent variable + 19 independents
constexpr int32_t MAX_VARS = MAX_COLS - 1;
constexpr int32_t MAX_CASES = 65536;   // rows of xmat, slots of use_case

extern int32_t use_var[MAX_COLS];            // slot 0: dependent; k: variable k
extern int32_t use_case[MAX_CASES];          // one flag per case
extern float xmat[MAX_CASES][MAX_COLS];      // selected cases x analysis columns
extern double mean[MAX_COLS];                // column means
extern double cov[MAX_COLS][MAX_COLS];       // population covariances
extern double corr[MAX_COLS][MAX_COLS];      // correlations, then partials
extern double inv_work[MAX_COLS * MAX_COLS]; // packed matrix, row length = order
extern double bcoef[MAX_COLS];               // coefficients, then intercept
extern double beta[MAX_VARS];                // standardized coefficients

// Counts fixed by select_data for one call.
struct Counts {
  int32_t nsel;  // selected independent variables, 0..19
  int32_t ncol;  // nsel + 1 analysis columns
  int32_t nobs;  // selected cases, 0..MAX_CASES
};

}  // namespace regfit_internal

#endif
