// The computations over the cases and the inversion, each in one form per
// instruction set, and the scalar steps that begin and finish the sums.
#ifndef REGFIT_KERNELS_KERNELS_H
#define REGFIT_KERNELS_KERNELS_H

#include <array>    // row_kernels.inc
#include <cstdint>
#include <utility>  // row_kernels.inc

#include "kernels/vector_paths.h"
#include "kernels/work_areas.h"

namespace regfit_internal {

// One instruction set's form of each computation.  Every form gives the same
// bits: a vector lane only ever carries its own running sum or its own
// element, with the operations and order of the scalar form.
struct Kernels {
  // The cases c0..c1-1 (at most CASE_BLOCK, within the data block) whose
  // use_case flag is 1, in order, into rows 0.. of block_rows: analysis
  // columns 0..ncol-1 read through column and widened to double, padding
  // columns zero.  Returns the number of rows.
  int32_t (*load_block)(int32_t ncol, int32_t c0, int32_t c1);

  // Adds rows 0..nrows-1 of block_rows to col_sum and pair_sum, in row
  // order.
  void (*add_data_moments)(int32_t ncol, int32_t nrows);

  // For each of rows 0..nrows-1 of block_rows (raw data), in row order:
  // yhat = bcoef[nsel] + bcoef[0] x1 + ... + bcoef[nsel-1] x_nsel (products
  // rounded, added in turn), its three sums added to fit_sum; then the
  // z-scores of columns 0..nsel replace the row, and their moments are added
  // to col_sum and pair_sum.  first_case >= 0 says that the rows are the
  // cases first_case, first_case + 1, ... in turn (every case of the block
  // selected): the fitted values may then read x and y from the caller's
  // columns, the same floats; -1 says nothing.
  void (*add_fit_and_zscore_moments)(int32_t nsel, int32_t nrows, int32_t first_case);

  // Gauss-Jordan inversion in place of the n x n matrix a (row-major, row
  // length n, n >= 1), pivots on the diagonal in natural order, no pivot
  // search and no singularity test.  For each pivot i in turn:
  //   1. p = 1 / a(i, i), a true division;
  //   2. the pivot column scaled by p;
  //   3. a(j, k) -= a(i, k) * a(j, i) for j, k != i, with the factor
  //      scaled in step 2 and the product rounded before the subtraction;
  //   4. the pivot row scaled by -p, the pivot itself set to p.
  // A zero pivot yields infinities and NaN.
  void (*mat_inv)(int32_t n, double* a);
};

// The vector paths, in the order of their list (vector_paths.h).
enum class VectorPath : int32_t {
#define REGFIT_PATH_ENUMERATOR(name, family) name,
  REGFIT_VECTOR_PATHS(REGFIT_PATH_ENUMERATOR)
#undef REGFIT_PATH_ENUMERATOR
};
#define REGFIT_PATH_ONE(name, family) +1
constexpr int32_t PATH_COUNT = 0 REGFIT_VECTOR_PATHS(REGFIT_PATH_ONE);
#undef REGFIT_PATH_ONE

// The name of a path in the list ("avx2").
const char* path_name(VectorPath path);

// The kernels of a path, or nullptr when this library does not have it or
// this processor and system cannot run it.  Tests and measurements run a
// path by passing these to the driver; nothing is switched globally.
const Kernels* path_kernels(VectorPath path);

// The last path of the list that this library has and this processor runs.
VectorPath widest_path();

// The path a call of ncol columns runs here: chosen by what was measured on
// this processor's vendor and family (dispatch.cpp), never a path that has
// not been measured faster there (test builds of the DLLs: the one path
// they are built for).  The inversions of a call may take the other path of
// the two the processor's row names.
VectorPath chosen_path(int32_t ncol);

// The kernels a call runs: each computation of the path chosen for its
// number of columns (or for the order of the inversion), chosen on first
// use.
const Kernels& active_kernels();

// Inverts the n x n matrix a in place with the kernels k; n <= 0 leaves a
// untouched.
void mat_inv(const Kernels& k, int32_t n, double* a);

// Zeroes the running sums of a pass over ncol analysis columns.
void clear_sums(int32_t ncol);

// From col_sum and pair_sum over nobs rows: the means into mean[0..ncol-1]
// and the population covariances (divisor nobs) into the leading ncol x ncol
// block of cov, whose lower triangle is a bitwise copy of the upper.
void finish_moments(int32_t ncol, int32_t nobs);

// Correlations from the finished covariance block into the leading
// ncol x ncol block of corr: symmetric bit for bit, diagonal exactly 1.
void compute_corr(int32_t ncol);

// The centres (means) and scales (population standard deviations) of the
// z-scores from the raw moments, and the running sums cleared: ready for
// add_fit_and_zscore_moments.
void prepare_zscores(int32_t ncol);

// The two passes over the cases, block by block of CASE_BLOCK cases, on the
// kernels k, for the selection n.
//   first_pass: the moments of the selected data, finished into mean and
//     cov.
//   second_pass: after the raw regression (bcoef), the fitted values' sums
//     into fit_sum and the running sums of the z-scores' moments (not yet
//     finished: mean and cov still hold the data's).  A call of one block
//     still has it loaded from the first pass and does not read it again.
void first_pass(const Kernels& k, const Counts& n);
void second_pass(const Kernels& k, const Counts& n);

}  // namespace regfit_internal

#endif
