#include "boundary/work_areas.h"

namespace regfit_internal {

// Zero-initialised static storage: all bits zero when the library is loaded.
int32_t use_var[MAX_COLS];
int32_t use_case[MAX_CASES];
float xmat[MAX_CASES][MAX_COLS];
double mean[MAX_COLS];
double cov[MAX_COLS][MAX_COLS];
double corr[MAX_COLS][MAX_COLS];
double inv_work[MAX_COLS * MAX_COLS];
double bcoef[MAX_COLS];
double beta[MAX_VARS];

}  // namespace regfit_internal
