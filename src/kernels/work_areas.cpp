#include "kernels/work_areas.h"

namespace regfit_internal {

// Zero-initialised static storage: all bits zero when the library is loaded.
int32_t use_var[MAX_COLS];
const int32_t* use_case;
const float* column[MAX_COLS];
double mean[MAX_COLS];
double cov[MAX_COLS][MAX_COLS];
double corr[MAX_COLS][MAX_COLS];
alignas(64) double inv_work[MAX_COLS * MAX_COLS];
double bcoef[MAX_COLS];
double beta[MAX_VARS];
double mult_r;

alignas(64) double block_rows[CASE_BLOCK][SUM_COLS];
alignas(64) double col_sum[SUM_COLS];
alignas(64) double pair_sum[SUM_COLS][SUM_COLS];
double fit_sum[3];
alignas(64) double zscore_center[SUM_COLS];
alignas(64) double zscore_scale[SUM_COLS];

}  // namespace regfit_internal
