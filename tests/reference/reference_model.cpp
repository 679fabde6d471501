// Reference model: every phase of a call in its plainest scalar form, one
// operation at a time in the documented order.  It must stay this simple;
// the library may restructure its loops, this file may not.
#include "reference_model.h"

#include <cmath>
#include <limits>

#include "regfit.h"

namespace reference_model {

// Entry 0 stands for y and is always set to 1; entries 1 to nvar copy the variable flags, and only
// a flag of exactly 1 selects a variable.
int32_t use_var[MAX_COLS];
std::vector<float> xmat;
double mean[MAX_COLS];
double cov[MAX_COLS][MAX_COLS];
double corr[MAX_COLS][MAX_COLS];
double inv_work[MAX_COLS * MAX_COLS];
double bcoef[MAX_COLS];
double beta[MAX_VARS];

namespace {

// Row-major: with ncol 3, row 2, column 1 is element 2*3+1 = 7.
inline float& x(int32_t r, int32_t k, int32_t ncol) {
  return xmat[static_cast<size_t>(r) * static_cast<size_t>(ncol) + static_cast<size_t>(k)];
}

// Counts the selected variables and cases, then copies the selected values into xmat, y first.
// Only a flag of exactly 1 selects; 0, 2 and -1 all leave a case out.
void select_data(const int32_t* param, const float* data, Outcome& n) {
  const int32_t nvar = param[0];
  const int32_t ncase = param[1];
  n.nsel = 0;
  n.nobs = 0;
  use_var[0] = 1;
  for (int32_t k = 1; k <= nvar; ++k) {
    use_var[k] = param[REGFIT_VAR_FLAG(k)];
    if (use_var[k] == 1) ++n.nsel;
  }
  n.ncol = n.nsel + 1;
  // With no cases, nobs stays 0 and xmat keeps whatever the previous call left in it.
  if (ncase < 1) return;
  const int32_t* use_case = param + REGFIT_CASE_FLAG(0);
  for (int32_t c = 0; c < ncase; ++c)
    if (use_case[c] == 1) ++n.nobs;
  xmat.assign(static_cast<size_t>(n.nobs) * static_cast<size_t>(n.ncol), 0.0f);
  int32_t col = 0;
  for (int32_t s = 0; s <= nvar; ++s) {
    if (use_var[s] != 1) continue;
    const float* run = data + REGFIT_DATA(s, 0, ncase);
    int32_t row = 0;
    for (int32_t c = 0; c < ncase; ++c)
      if (use_case[c] == 1) x(row++, col, n.ncol) = run[c];
    ++col;
  }
}

// Sums over the rows in double, then mean and the mean product minus the product of means, on the
// upper triangle only. With nobs 0 every division is 0/0 and gives NaN.
void compute_moments(int32_t ncol, int32_t nobs) {
  for (int32_t k = 0; k < ncol; ++k) mean[k] = 0.0;
  for (int32_t i = 0; i < ncol; ++i)
    for (int32_t j = i; j < ncol; ++j) cov[i][j] = 0.0;
  for (int32_t r = 0; r < nobs; ++r) {
    for (int32_t i = 0; i < ncol; ++i) {
      const double xi = x(r, i, ncol);
      mean[i] += xi;
      for (int32_t j = i; j < ncol; ++j) cov[i][j] += xi * static_cast<double>(x(r, j, ncol));
    }
  }
  const double n = static_cast<double>(nobs);
  for (int32_t k = 0; k < ncol; ++k) mean[k] /= n;
  for (int32_t i = 0; i < ncol; ++i) {
    for (int32_t j = i; j < ncol; ++j) {
      const double ms = cov[i][j] / n;
      const double mm = mean[i] * mean[j];
      cov[i][j] = ms - mm;
    }
  }
  // Mirrors the upper triangle so that cov can be read either way round.
  for (int32_t j = 0; j < ncol; ++j)
    for (int32_t i = 0; i < j; ++i) cov[j][i] = cov[i][j];
}

// A zero variance makes the quotient infinite or NaN; the diagonal is set to 1 whatever the
// variances are.
void compute_corr(int32_t ncol) {
  for (int32_t j = 0; j < ncol; ++j) {
    for (int32_t i = 0; i < j; ++i) {
      corr[i][j] = cov[i][j] / std::sqrt(cov[i][i] * cov[j][j]);
      corr[j][i] = corr[i][j];
    }
    corr[j][j] = 1.0;
  }
}

// Gauss-Jordan inversion in place with no pivot search: each step takes a[i][i] as the pivot,
// scales its column, updates every other element, then scales its row by -p. A zero pivot gives an
// infinity that spreads by IEEE rules.
void mat_inv(int32_t n, double* a) {
  for (int32_t i = 0; i < n; ++i) {
    const double p = 1.0 / a[i * n + i];
    a[i * n + i] = p;
    for (int32_t j = 0; j < n; ++j)
      if (j != i) a[j * n + i] = a[j * n + i] * p;
    for (int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      for (int32_t k = 0; k < n; ++k)
        if (k != i) a[j * n + k] = a[j * n + k] - a[i * n + k] * a[j * n + i];
    }
    for (int32_t k = 0; k < n; ++k)
      if (k != i) a[i * n + k] = (-p) * a[i * n + k];
  }
}

// Inverts the covariance of the predictors (columns 1 to nsel) and multiplies it by their
// covariance with y; dest[v] is the coefficient of the v-th selected variable.
void solve_coefficients(int32_t nsel, double* dest) {
  for (int32_t a = 0; a < nsel; ++a)
    for (int32_t b = 0; b < nsel; ++b) inv_work[a * nsel + b] = cov[1 + a][1 + b];
  mat_inv(nsel, inv_work);
  for (int32_t v = 0; v < nsel; ++v) {
    double sum = 0.0;
    for (int32_t k = 0; k < nsel; ++k) sum += inv_work[v * nsel + k] * cov[0][k + 1];
    dest[v] = sum;
  }
}

// R is the correlation of the fitted y with the observed y; it uses the intercept in bcoef[nsel]
// and y's moments from the first pass.
double compute_mult_r(int32_t nsel, int32_t nobs) {
  const int32_t ncol = nsel + 1;
  double s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (int32_t r = 0; r < nobs; ++r) {
    double yhat = bcoef[nsel];
    for (int32_t k = 0; k < nsel; ++k) yhat += bcoef[k] * static_cast<double>(x(r, k + 1, ncol));
    const double y = x(r, 0, ncol);
    s1 += yhat;
    s2 += yhat * yhat;
    s3 += y * yhat;
  }
  const double n = static_cast<double>(nobs);
  const double m = s1 / n;
  const double a = s2 / n;
  const double b = s3 / n;
  return (b - m * mean[0]) / std::sqrt((a - m * m) * cov[0][0]);
}

// Inverts the transposed correlation matrix in inv_work and scales each element by its two
// diagonal elements; where those are positive, the diagonal comes out as -1. This overwrites corr.
void compute_pcorr(int32_t ncol) {
  double* q = inv_work;
  for (int32_t i = 0; i < ncol; ++i)
    for (int32_t j = 0; j < ncol; ++j) q[i * ncol + j] = corr[j][i];
  mat_inv(ncol, q);
  for (int32_t v = 0; v < ncol; ++v)
    for (int32_t i = 0; i < ncol; ++i)
      corr[v][i] = 0.0 - q[i * ncol + v] / std::sqrt(q[i * ncol + i] * q[v * ncol + v]);
}

// Each z-score is rounded to float in place, so the second pass takes its moments from floats.
void standardize(int32_t nobs, int32_t ncol) {
  for (int32_t r = 0; r < nobs; ++r)
    for (int32_t k = 0; k < ncol; ++k)
      x(r, k, ncol) = static_cast<float>((static_cast<double>(x(r, k, ncol)) - mean[k]) /
                                         std::sqrt(cov[k][k]));
}

// Every NaN, whatever its sign or payload, becomes the single quiet NaN.
float to_result(double v) {
  const float f = static_cast<float>(v);
  return f != f ? std::numeric_limits<float>::quiet_NaN() : f;
}

}  // namespace

void invert(int32_t n, double* a) { mat_inv(n, a); }

Outcome call(const int32_t* param, float* result, const float* data) {
  // nsel 0, ncol 1, nobs 0 and r 0 describe a call that is refused.
  Outcome n{false, 0, 1, 0, 0.0};
  const float qnan = std::numeric_limits<float>::quiet_NaN();
  // Only these three words are written; the rest of the block and every work area keep their
  // contents.
  if (param[REGFIT_NVAR] < 0 || param[REGFIT_NVAR] > MAX_VARS) {
    result[REGFIT_COEF(1)] = qnan;
    result[REGFIT_MULT_R] = qnan;
    result[REGFIT_PCORR(0, 0, 1)] = qnan;
    return n;
  }
  n.in_contract = true;
  select_data(param, data, n);
  const int32_t nsel = n.nsel, ncol = n.ncol, nobs = n.nobs;

  // The order matters: bcoef and mult_r need the raw moments, and standardize overwrites xmat, so
  // the second compute_moments gives the moments of the z-scores that beta is solved from.
  compute_moments(ncol, nobs);
  compute_corr(ncol);
  solve_coefficients(nsel, bcoef);
  double intercept = mean[0];
  for (int32_t k = 0; k < nsel; ++k) intercept -= bcoef[k] * mean[k + 1];
  bcoef[nsel] = intercept;
  const double r = compute_mult_r(nsel, nobs);
  n.r = r;
  compute_pcorr(ncol);
  standardize(nobs, ncol);
  compute_moments(ncol, nobs);
  // With nsel 0, beta keeps the values of an earlier call.
  if (nsel >= 1) solve_coefficients(nsel, beta);

  for (int32_t k = 1; k <= nsel; ++k) result[REGFIT_COEF(k)] = to_result(bcoef[k - 1]);
  result[REGFIT_INTERCEPT(nsel)] = to_result(bcoef[nsel]);
  for (int32_t k = 1; k <= nsel; ++k) result[REGFIT_STD_COEF(k)] = to_result(beta[k - 1]);
  result[REGFIT_MULT_R] = to_result(r);
  for (int32_t v = 0; v < ncol; ++v)
    for (int32_t j = 0; j < ncol; ++j) result[REGFIT_PCORR(v, j, ncol)] = to_result(corr[j][v]);
  return n;
}

}  // namespace reference_model
