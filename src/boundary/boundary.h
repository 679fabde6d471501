// Reading the input blocks and writing the result block.
#ifndef REGFIT_BOUNDARY_BOUNDARY_H
#define REGFIT_BOUNDARY_BOUNDARY_H

#include <cstdint>

#include "kernels/work_areas.h"

namespace regfit_internal {

struct Kernels;

// The whole call on the kernels k: what regfit does with the kernels of the
// widest path (tests and measurements pass a path's own).
void run_call(const Kernels& k, const int32_t* param, float* result, const float* data);

// True when the call keeps to the contract: 0 <= nvar <= 19 (every ncase
// is served).  Reads word 0 of param only.
bool call_in_contract(const int32_t* param);

// Copies the variable flags into use_var, points use_case at the case flags
// in param, counts the selection and points column[0..ncol-1] at the data
// block's runs of the analysis columns, in order (nothing of the data block
// is read here).
// Requires call_in_contract(param).
Counts select_data(const int32_t* param, const float* data);

// Rounds bcoef, beta, mult_r and the partial correlations in corr to float
// and writes them at their fixed positions of result.  Every NaN is written
// as the one quiet NaN 0x7FC00000.
void pack_result(float* result, int32_t nsel);

// Marks a rejected call: the quiet NaN in result words 0, 39 and 40.
void pack_rejection(float* result);

}  // namespace regfit_internal

#endif
