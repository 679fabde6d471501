// Static work areas shared by the phases of one analysis call.
//
// One set per process, all bits zero at load, never freed, of a fixed size
// whatever the number of cases: the cases are read where the caller keeps
// them.  A call rewrites only the leading part that its counts cover;
// whatever lies beyond it is left from earlier calls and is never read.  The
// boundary, the analysis and the kernels all include this header; it
// includes nothing of theirs.
#ifndef REGFIT_KERNELS_WORK_AREAS_H
#define REGFIT_KERNELS_WORK_AREAS_H

#include <cstdint>

namespace regfit_internal {

constexpr int32_t MAX_COLS = 20;       // dependent variable + 19 independents
constexpr int32_t MAX_VARS = MAX_COLS - 1;

// Counts fixed by select_data for one call.  Every non-negative int32 is a
// case count served; case numbers stay below ncase, so they fit an int32 too.
struct Counts {
  int32_t nsel;   // selected independent variables, 0..19
  int32_t ncol;   // nsel + 1 analysis columns
  int32_t nobs;   // selected cases, 0..ncase
  int32_t ncase;  // cases in the data block, >= 0 (a negative count is 0)
};

// What select_data takes from the caller's blocks.
extern int32_t use_var[MAX_COLS];      // slot 0: dependent; k: variable k
extern const int32_t* use_case;        // the caller's case flags, read in place:
                                       // use_case[c] is parameter word 30 + c
extern const float* column[MAX_COLS];  // the caller's run of analysis column k

// The statistics, phase by phase.
extern double mean[MAX_COLS];                // column means
extern double cov[MAX_COLS][MAX_COLS];       // population covariances
extern double corr[MAX_COLS][MAX_COLS];      // correlations, then partials
extern double inv_work[MAX_COLS * MAX_COLS]; // packed matrix, row length = order
extern double bcoef[MAX_COLS];               // coefficients, then intercept
extern double beta[MAX_VARS];                // standardized coefficients
extern double mult_r;                        // multiple correlation coefficient

// The passes over the cases read the data in blocks of CASE_BLOCK cases; the
// selected cases of one block become rows of block_rows, as doubles, with
// the columns past the last analysis column up to SUM_COLS set to zero.
constexpr int32_t CASE_BLOCK = 128;
constexpr int32_t SUM_COLS = 24;  // analysis columns and zero padding
extern double block_rows[CASE_BLOCK][SUM_COLS];

// The running sums of the pass under way, each one sum in row order: the
// column sums, the sums of products S(i, j) at [i][j] for j >= i (the other
// cells are scratch of the vector kernels), and the three sums over the
// fitted values yhat of the rows: yhat, yhat * yhat and y * yhat.
extern double col_sum[SUM_COLS];
extern double pair_sum[SUM_COLS][SUM_COLS];
extern double fit_sum[3];

// The z-scores of the second pass are float((x - zscore_center[k]) /
// zscore_scale[k]); the padding columns have centre 0 and scale 1.
extern double zscore_center[SUM_COLS];
extern double zscore_scale[SUM_COLS];

// Every work area by name, for code that must visit them all (the tests
// that prove a call left them alone, or reset them to their state at load).
// clang-format off
#define REGFIT_WORK_AREAS(X) \
  X(use_var) X(use_case) X(column) X(mean) X(cov) X(corr) X(inv_work) X(bcoef) \
  X(beta) X(mult_r) X(block_rows) X(col_sum) X(pair_sum) X(fit_sum)            \
  X(zscore_center) X(zscore_scale)
// clang-format on

}  // namespace regfit_internal

#endif
