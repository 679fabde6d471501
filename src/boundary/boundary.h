// Reading the input blocks and writing the result block.
#ifndef REGFIT_BOUNDARY_BOUNDARY_H
#define REGFIT_BOUNDARY_BOUNDARY_H

#include <cstdint>

#include "boundary/work_areas.h"

namespace regfit_internal {

// True when the call keeps to the contract: 0 <= nvar <= 19 and
// ncase <= MAX_CASES.  Reads words 0 and 1 of param only.
bool call_in_contract(const int32_t* param);

// Copies the flags into use_var and use_case, counts the selection and
// builds rows 0..nobs-1, columns 0..ncol-1 of xmat from the data block.
// Requires call_in_contract(param).
Counts select_data(const int32_t* param, const float* data);

// Takes the rows of xmat while select_data builds them: begin once the
// counts are known (always, even with no case), then rows(r0, r1) each time
// rows r0..r1-1 are complete, in row order, covering rows 0..nobs-1.
struct RowSink {
  void (*begin)(void* context, const Counts& n);
  void (*rows)(void* context, int32_t r0, int32_t r1);
  void* context;
};
Counts select_data(const int32_t* param, const float* data, const RowSink* sink);

// Rounds bcoef, beta, R and the partial correlations in corr to float and
// writes them at their fixed positions of result.  Every NaN is written as
// the one quiet NaN 0x7FC00000.
void pack_result(float* result, int32_t nsel, double r);

// Marks a rejected call: the quiet NaN in result words 0, 39 and 40.
void pack_rejection(float* result);

}  // namespace regfit_internal

#endif
