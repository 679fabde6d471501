// The straightforward scalar form of one whole regfit call, kept as the
// reference that every faster kernel of the library must match bit for bit.
#ifndef REGFIT_TESTS_REFERENCE_MODEL_H
#define REGFIT_TESTS_REFERENCE_MODEL_H

#include <cstdint>
#include <vector>

namespace reference_model {

constexpr int32_t MAX_COLS = 20;
constexpr int32_t MAX_VARS = MAX_COLS - 1;

// The model's own work areas, separate from the library's.  xmat holds the
// selected cases, row after row of ncol floats.
extern std::vector<float> xmat;
extern double mean[MAX_COLS];
extern double cov[MAX_COLS][MAX_COLS];
extern double corr[MAX_COLS][MAX_COLS];
extern double inv_work[MAX_COLS * MAX_COLS];
extern double bcoef[MAX_COLS];
extern double beta[MAX_VARS];

// What the call fixed, for comparing the work areas afterwards.
struct Outcome {
  bool in_contract;
  int32_t nsel, ncol, nobs;
  double r;  // the multiple correlation before its rounding to float
};

// The whole call: same arguments and result block as regfit.  Afterwards
// the work areas hold what the library's hold after the same call.
Outcome call(const int32_t* param, float* result, const float* data);

// The model's Gauss-Jordan inversion of the n x n matrix a, in place.
void invert(int32_t n, double* a);

}  // namespace reference_model

#endif
