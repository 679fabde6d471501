// The row passes and the inversion in vector form, one implementation per
// instruction set, chosen once from what the processor and the operating
// system support.  Every path gives the same bits: lanes only ever hold
// independent running sums or independent elements, never parts of one sum.
#ifndef REGFIT_KERNELS_VECTOR_PATH_H
#define REGFIT_KERNELS_VECTOR_PATH_H

#include <cstdint>

#include "boundary/work_areas.h"

namespace regfit_internal {

// One pass over rows 0..nobs-1 of xmat doing up to three things per block of
// rows, in this order: the sums of the multiple correlation (raw rows), the
// z-scores written back into xmat, and the sums of the moments (of the rows
// as they stand after the z-scores, if any).
struct RowPass {
  int32_t ncol = 1;
  int32_t nobs = 0;
  int32_t nsel = 0;
  // Multiple correlation: yhat from bcoef[0..nsel]; into mult_r_sums the
  // running sums of yhat, yhat * yhat and y * yhat, in row order.
  const double* bcoef = nullptr;
  double* mult_r_sums = nullptr;
  // z-scores: float((x - center[k]) / scale[k]) for columns 0..ncol-1.
  const double* center = nullptr;
  const double* scale = nullptr;
  // Moments: the column sums into sums[0..ncol-1] and S(i, j) into
  // pairs[i][j] for i <= j < ncol.  Each is one running sum in row order.
  double* sums = nullptr;
  double (*pairs)[MAX_COLS] = nullptr;
};

enum class VectorPath : int32_t { generic = 0, sse2 = 1, avx2 = 2 };

// A pass runs as begin, rows for consecutive ranges that together cover
// rows 0..nobs-1 in order, end (which writes the outputs).  The three use
// private work areas of the path, so one pass runs at a time.
struct VectorKernels {
  void (*row_pass_begin)(const RowPass& pass);
  void (*row_pass_rows)(const RowPass& pass, int32_t r_begin, int32_t r_end);
  void (*row_pass_end)(const RowPass& pass);
  void (*mat_inv)(int32_t n, double* a);
};

// The kernels of the active path (the widest available unless pinned).
const VectorKernels& vector_kernels();

// A whole pass over rows 0..nobs-1 with the active path.
void run_row_pass(const RowPass& pass);

// For tests and measurements: whether a path can run here, and pinning one.
// use_path ignores a path that cannot run and returns the active path.
bool path_available(VectorPath path);
VectorPath use_path(VectorPath path);
VectorPath active_path();

// The implementations (null kernels when a path is not built).
namespace vp_generic { extern const VectorKernels kernels; }
namespace vp_sse2 { extern const VectorKernels kernels; }
namespace vp_avx2 { extern const VectorKernels kernels; }

}  // namespace regfit_internal

#endif
