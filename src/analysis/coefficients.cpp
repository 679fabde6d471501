#include "analysis/analysis.h"
#include "kernels/kernels.h"

namespace regfit_internal {

namespace {

// The slopes of y on the selected independents from the moments in cov:
// inverts the independent block (rows and columns 1..nsel) in inv_work and
// sets dest[v] to row v of the inverse times cov[0][1..nsel].
void slopes_from_cov(const Kernels& kernels, int32_t nsel, double* dest) {
  // cov is symmetric bit for bit, so reading the block by rows is the same
  // as reading it by columns.
  for (int32_t a = 0; a < nsel; ++a)
    for (int32_t b = 0; b < nsel; ++b) inv_work[a * nsel + b] = cov[1 + a][1 + b];

  mat_inv(kernels, nsel, inv_work);

  // The computed inverse is not exactly symmetric: rows, not columns, of it
  // are multiplied, in one running sum with k ascending.
  for (int32_t v = 0; v < nsel; ++v) {
    const double* q = inv_work + v * nsel;
    double sum = 0.0;
    for (int32_t k = 0; k < nsel; ++k) sum += q[k] * cov[0][k + 1];
    dest[v] = sum;
  }
}

}  // namespace

void fit_coefficients(const Kernels& kernels, int32_t nsel) {
  slopes_from_cov(kernels, nsel, bcoef);
  // The fitted plane passes through the point of means: start from the mean
  // of y and subtract each product in turn.
  double intercept = mean[0];
  for (int32_t k = 0; k < nsel; ++k) intercept -= bcoef[k] * mean[k + 1];
  bcoef[nsel] = intercept;
}

void fit_std_coefficients(const Kernels& kernels, int32_t nsel) {
  if (nsel >= 1) slopes_from_cov(kernels, nsel, beta);
}

}  // namespace regfit_internal
