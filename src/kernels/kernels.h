// The computations over the cases and the inversion, each in one form per
// instruction set, and the scalar steps that begin and finish the sums.
#ifndef REGFIT_KERNELS_KERNELS_H
#define REGFIT_KERNELS_KERNELS_H

#include <array>    // row_kernels.inc
#include <cstdint>
#include <utility>  // row_kernels.inc

#include "kernels/work_areas.h"

namespace regfit_internal {

// One instruction set's form of each computation.  Every form gives the same
// bits: a vector lane only ever carries its own running sum or its own
// element, with the operations and order of the scalar form.
struct Kernels {
  const char* name;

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
  // to col_sum and pair_sum.
  void (*add_fit_and_zscore_moments)(int32_t nsel, int32_t nrows);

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

// The kernels a call uses: the widest path this processor and system run,
// chosen on first use (or the one pinned by use_path).
const Kernels& active_kernels();

// The paths, the widest of each processor family last.  To add one: write path_<name>.cpp (an Isa and the
// shared row_kernels.inc, like path_avx2.cpp), give it a value here, and add
// it to the table in dispatch.cpp with the test that says whether it runs.
enum class VectorPath : int32_t { generic = 0, sse2 = 1, avx2 = 2, neon = 3, simd128 = 4, avx512 = 5 };

// For tests and measurements: whether a path is built and runs here, and
// pinning one.  use_path ignores a path that cannot run and returns the
// active path.
bool path_available(VectorPath path);
VectorPath use_path(VectorPath path);
VectorPath active_path();

// Inverts the n x n matrix a in place with the active kernels; n <= 0
// leaves a untouched.
void mat_inv(int32_t n, double* a);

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

}  // namespace regfit_internal

#endif
