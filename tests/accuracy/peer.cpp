#include "peer.h"

#include <gsl/gsl_eigen.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_statistics_double.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "regfit.h"

namespace accuracy {

namespace {

// splitmix64: the data depend on nothing but the seed, and only on basic
// arithmetic (no libm call), so every platform generates the same floats.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // Approximately standard normal: the centred sum of four uniforms, scaled.
  double normal() {
    return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772;
  }

 private:
  uint64_t s_;
};

const int32_t kOffFlags[] = {0, 2, -1};

PeerProblem generate(uint64_t seed, double delta, bool common) {
  Rng g(seed * 0x2545F4914F6CDD1Dull + 17);
  PeerProblem p;
  p.seed = seed;
  p.delta = delta;
  p.nvar = 2 + g.below(18);
  const double u = g.uniform();
  p.ncase = 25 + static_cast<int32_t>(u * u * u * 4975.0);  // mostly small, up to 5000

  std::vector<int32_t> vflag(p.nvar + 1, 1), cflag(p.ncase, 1);
  for (int k = 1; k <= p.nvar; ++k)
    if (g.uniform() < 0.15) vflag[k] = kOffFlags[g.below(3)];
  vflag[1] = vflag[p.nvar] = 1;  // at least two selected
  for (int c = 0; c < p.ncase; ++c)
    if (g.uniform() < 0.08) cflag[c] = kOffFlags[g.below(3)];
  for (int k = 1; k <= p.nvar; ++k)
    if (vflag[k] == 1) p.sel_var.push_back(k);
  for (int c = 0; c < p.ncase; ++c)
    if (cflag[c] == 1) p.sel_case.push_back(c);
  p.nsel = static_cast<int32_t>(p.sel_var.size());
  p.nobs = static_cast<int32_t>(p.sel_case.size());

  p.param.assign(REGFIT_PARAM_WORDS(p.ncase), 0);
  p.param[REGFIT_NVAR] = p.nvar;
  p.param[REGFIT_NCASE] = p.ncase;
  for (int k = 1; k <= p.nvar; ++k) p.param[REGFIT_VAR_FLAG(k)] = vflag[k];
  for (int c = 0; c < p.ncase; ++c) p.param[REGFIT_CASE_FLAG(c)] = cflag[c];

  // Predictors: x_k = offset_k + scale_k * (weight * f + delta * e_k) with a
  // common factor f and an own part e_k.
  static const double kScales[] = {0.005, 0.37, 1.0, 2.5, 13.0, 80.0, 410.0, 3000.0};
  std::vector<double> scale(p.nvar + 1), offset(p.nvar + 1), weight(p.nvar + 1), b(p.nvar + 1);
  const double sy = kScales[g.below(8)] * g.uniform(0.5, 2.0);
  for (int k = 1; k <= p.nvar; ++k) {
    scale[k] = kScales[g.below(8)] * g.uniform(0.5, 2.0);
    offset[k] = scale[k] * g.uniform(-30.0, 30.0);
    weight[k] = common ? 1.0 : g.uniform(0.0, 0.5);
    b[k] = (g.below(2) ? 1.0 : -1.0) * g.uniform(0.3, 1.5) * sy / scale[k];
  }
  const double a0 = sy * g.uniform(-40.0, 40.0);
  const double noise = sy * g.uniform(0.2, 1.5) * std::sqrt(static_cast<double>(p.nvar));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  p.data.assign(static_cast<size_t>(p.nvar + 1) * p.ncase, nan);
  std::vector<double> x(p.nvar + 1);
  for (int c = 0; c < p.ncase; ++c) {
    const double f = g.normal();
    double y = a0 + noise * g.normal();
    for (int k = 1; k <= p.nvar; ++k) {
      x[k] = offset[k] + scale[k] * (weight[k] * f + delta * g.normal());
      const float xf = static_cast<float>(x[k]);
      y += b[k] * xf;
      if (vflag[k] == 1 && cflag[c] == 1) p.data[static_cast<size_t>(k) * p.ncase + c] = xf;
    }
    if (cflag[c] == 1) p.data[c] = static_cast<float>(y);
  }
  return p;
}

}  // namespace

PeerProblem well_conditioned(uint64_t seed) { return generate(seed, 1.0, false); }
PeerProblem collinear(uint64_t seed, double delta) { return generate(seed, delta, true); }

double Agreement::worst() const {
  return std::max({coef, intercept, r, pcorr, std_coef});
}

namespace {

struct Matrix {
  gsl_matrix* m;
  Matrix(size_t r, size_t c) : m(gsl_matrix_alloc(r, c)) {}
  ~Matrix() { gsl_matrix_free(m); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
};
struct Vector {
  gsl_vector* v;
  explicit Vector(size_t n) : v(gsl_vector_alloc(n)) {}
  ~Vector() { gsl_vector_free(v); }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
};

// Keeps the largest error; a NaN counts as an infinite one.
void keep_max(double& m, double e) {
  if (std::isnan(e)) e = INFINITY;
  if (e > m) m = e;
}

void check(int status, const char* what) {
  if (status != GSL_SUCCESS) throw std::runtime_error(std::string(what) + ": " + gsl_strerror(status));
}

}  // namespace

PeerFit gsl_fit(const PeerProblem& p) {
  gsl_set_error_handler_off();
  const size_t n = static_cast<size_t>(p.nobs), q = static_cast<size_t>(p.nsel);

  // Columns of the selected float data, in double: y first.
  std::vector<std::vector<double>> col(q + 1, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i) {
    col[0][i] = p.data[p.sel_case[i]];
    for (size_t k = 0; k < q; ++k)
      col[k + 1][i] = p.data[static_cast<size_t>(p.sel_var[k]) * p.ncase + p.sel_case[i]];
  }

  // Least squares on [1, X].
  Matrix x(n, q + 1), cov(q + 1, q + 1);
  Vector y(n), c(q + 1);
  for (size_t i = 0; i < n; ++i) {
    gsl_matrix_set(x.m, i, 0, 1.0);
    for (size_t k = 0; k < q; ++k) gsl_matrix_set(x.m, i, k + 1, col[k + 1][i]);
    gsl_vector_set(y.v, i, col[0][i]);
  }
  double chisq = 0;
  gsl_multifit_linear_workspace* work = gsl_multifit_linear_alloc(n, q + 1);
  const int status = gsl_multifit_linear(x.m, y.v, c.v, cov.m, &chisq, work);
  gsl_multifit_linear_free(work);
  check(status, "gsl_multifit_linear");

  PeerFit f;
  f.nsel = p.nsel;
  f.r = std::sqrt(1.0 - chisq / gsl_stats_tss(col[0].data(), 1, n));
  f.intercept = gsl_vector_get(c.v, 0);
  const double sdy = gsl_stats_sd(col[0].data(), 1, n);
  f.intercept_scale = std::fabs(gsl_stats_mean(col[0].data(), 1, n));
  for (size_t k = 0; k < q; ++k) {
    const double bk = gsl_vector_get(c.v, k + 1);
    const double sdk = gsl_stats_sd(col[k + 1].data(), 1, n);
    f.coef.push_back(bk);
    f.coef_scale.push_back(sdy / sdk);
    f.std_coef.push_back(bk * sdk / sdy);
    f.intercept_scale += std::fabs(bk * gsl_stats_mean(col[k + 1].data(), 1, n));
  }

  // The correlation matrix of all analysed columns and its Cholesky inverse.
  Matrix corr(q + 1, q + 1);
  for (size_t i = 0; i <= q; ++i) {
    gsl_matrix_set(corr.m, i, i, 1.0);
    for (size_t j = i + 1; j <= q; ++j) {
      const double rij = gsl_stats_correlation(col[i].data(), 1, col[j].data(), 1, n);
      gsl_matrix_set(corr.m, i, j, rij);
      gsl_matrix_set(corr.m, j, i, rij);
    }
  }
  {  // condition of the independents' block
    Matrix block(q, q);
    for (size_t i = 0; i < q; ++i)
      for (size_t j = 0; j < q; ++j) gsl_matrix_set(block.m, i, j, gsl_matrix_get(corr.m, i + 1, j + 1));
    Vector eval(q);
    gsl_eigen_symm_workspace* ew = gsl_eigen_symm_alloc(q);
    const int es = gsl_eigen_symm(block.m, eval.v, ew);
    gsl_eigen_symm_free(ew);
    check(es, "gsl_eigen_symm");
    f.kappa = gsl_vector_max(eval.v) / gsl_vector_min(eval.v);
  }
  check(gsl_linalg_cholesky_decomp1(corr.m), "gsl_linalg_cholesky_decomp1");
  check(gsl_linalg_cholesky_invert(corr.m), "gsl_linalg_cholesky_invert");
  for (size_t v = 0; v <= q; ++v)
    for (size_t j = 0; j <= q; ++j)
      f.pcorr.push_back(-gsl_matrix_get(corr.m, v, j) /
                        std::sqrt(gsl_matrix_get(corr.m, v, v) * gsl_matrix_get(corr.m, j, j)));
  return f;
}

std::vector<float> regfit_result(const PeerProblem& p) {
  std::vector<float> res(REGFIT_RESULT_WORDS, 0.0f);
  regfit(p.param.data(), res.data(), p.data.data());
  return res;
}

// Every difference is measured in standardized units (the units in which
// the analysis is scale-free), and relative to the quantity itself where
// that is larger:
//   coefficient k:  |b - b'| / max(|b'|, sd_y / sd_k)
//   intercept:      |a - a'| / max(|a'|, |mean_y| + sum |b'_k mean_k|),
//                   the size of the terms it is formed from
//   R:              |R - R'| / R'
//   partial corr.:  |p - p'| (correlations; scale 1)
//   std. coef. k:   |beta - beta'| / max(|beta'|, 1)
// where the primed values are GSL's.
Agreement compare(const PeerFit& f, const std::vector<float>& res) {
  Agreement a;
  a.kappa = f.kappa;
  a.r_value = f.r;
  const size_t q = static_cast<size_t>(f.nsel), ncol = q + 1;
  for (size_t k = 0; k < q; ++k) {
    keep_max(a.coef, std::fabs(res[REGFIT_COEF(k + 1)] - f.coef[k]) / std::max(std::fabs(f.coef[k]), f.coef_scale[k]));
    keep_max(a.std_coef,
             std::fabs(res[REGFIT_STD_COEF(k + 1)] - f.std_coef[k]) / std::max(std::fabs(f.std_coef[k]), 1.0));
  }
  keep_max(a.intercept,
           std::fabs(res[REGFIT_INTERCEPT(q)] - f.intercept) / std::max(std::fabs(f.intercept), f.intercept_scale));
  keep_max(a.r, std::fabs(res[REGFIT_MULT_R] - f.r) / f.r);
  for (size_t v = 0; v < ncol; ++v)
    for (size_t j = 0; j < ncol; ++j)
      keep_max(a.pcorr, std::fabs(res[REGFIT_PCORR(v, j, ncol)] - f.pcorr[v * ncol + j]));
  return a;
}

Agreement compare_with_gsl(const PeerProblem& p) { return compare(gsl_fit(p), regfit_result(p)); }

}  // namespace accuracy
