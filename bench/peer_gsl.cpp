// The GSL peer, linked with GSL's own CBLAS (libgslcblas).
#include <gsl/gsl_blas.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_vector.h>

#include <cmath>

#include "peers.h"

namespace regfit_bench {

namespace {

// A GSL user: least squares on [1, X] for the coefficients and intercept,
// R from the fitted values, partial correlations from a Cholesky inverse of
// the correlation matrix, standardized coefficients from a second fit on
// z-scores.  Every buffer is allocated before the timed loop.
class GslPeer : public Peer {
 public:
  int n, p;  // cases, columns (y and p - 1 independents)
  gsl_matrix *x, *z, *cov, *corr;
  gsl_vector *y, *zy, *c, *fit, *mean, *sd;
  gsl_multifit_linear_workspace* work;

  GslPeer(int nobs, int ncol) : n(nobs), p(ncol) {
    x = gsl_matrix_alloc(n, p);
    z = gsl_matrix_alloc(n, p);
    cov = gsl_matrix_alloc(p, p);
    corr = gsl_matrix_alloc(p, p);
    y = gsl_vector_alloc(n);
    zy = gsl_vector_alloc(n);
    c = gsl_vector_alloc(p);
    fit = gsl_vector_alloc(n);
    mean = gsl_vector_alloc(p);
    sd = gsl_vector_alloc(p);
    work = gsl_multifit_linear_alloc(n, p);
    out.coef.resize(p);
    out.pcorr.resize(static_cast<size_t>(p) * p);
    out.beta.resize(p - 1);
  }
  ~GslPeer() override {
    gsl_multifit_linear_free(work);
    for (gsl_vector* v : {y, zy, c, fit, mean, sd}) gsl_vector_free(v);
    for (gsl_matrix* m : {x, z, cov, corr}) gsl_matrix_free(m);
  }

  void run(const float* data) override {
    const int nsel = p - 1;
    double chisq;
    // Design matrix [1, x1 .. xnsel] and y, widened from the float runs.
    for (int r = 0; r < n; ++r) {
      gsl_vector_set(y, r, data[r]);
      gsl_matrix_set(x, r, 0, 1.0);
      for (int k = 1; k <= nsel; ++k) gsl_matrix_set(x, r, k, data[static_cast<size_t>(k) * n + r]);
    }
    gsl_multifit_linear(x, y, c, cov, &chisq, work);
    out.coef[nsel] = gsl_vector_get(c, 0);
    for (int k = 0; k < nsel; ++k) out.coef[k] = gsl_vector_get(c, k + 1);

    // R: correlation of y and the fitted values.
    gsl_blas_dgemv(CblasNoTrans, 1.0, x, c, 0.0, fit);
    double my = 0, mf = 0;
    for (int r = 0; r < n; ++r) { my += gsl_vector_get(y, r); mf += gsl_vector_get(fit, r); }
    my /= n; mf /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (int r = 0; r < n; ++r) {
      const double a = gsl_vector_get(y, r) - my, b = gsl_vector_get(fit, r) - mf;
      sxy += a * b; sxx += b * b; syy += a * a;
    }
    out.r = sxy / std::sqrt(sxx * syy);

    // Centred columns [y, x1 ..] in z, their cross-products, correlations.
    for (int k = 0; k < p; ++k) {
      const float* run = data + static_cast<size_t>(k) * n;
      double m = 0;
      for (int r = 0; r < n; ++r) m += run[r];
      m /= n;
      gsl_vector_set(mean, k, m);
      for (int r = 0; r < n; ++r) gsl_matrix_set(z, r, k, run[r] - m);
    }
    gsl_blas_dsyrk(CblasLower, CblasTrans, 1.0 / n, z, 0.0, cov);
    for (int k = 0; k < p; ++k) gsl_vector_set(sd, k, std::sqrt(gsl_matrix_get(cov, k, k)));
    for (int i = 0; i < p; ++i)
      for (int j = 0; j <= i; ++j)
        gsl_matrix_set(corr, i, j,
                       gsl_matrix_get(cov, i, j) / (gsl_vector_get(sd, i) * gsl_vector_get(sd, j)));
    gsl_linalg_cholesky_decomp1(corr);
    gsl_linalg_cholesky_invert(corr);
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < p; ++j)
        out.pcorr[static_cast<size_t>(i) * p + j] =
            -gsl_matrix_get(corr, i, j) /
            std::sqrt(gsl_matrix_get(corr, i, i) * gsl_matrix_get(corr, j, j));

    // Standardized coefficients: a second fit on z-scores.
    for (int r = 0; r < n; ++r) {
      gsl_vector_set(zy, r, gsl_matrix_get(z, r, 0) / gsl_vector_get(sd, 0));
      gsl_matrix_set(x, r, 0, 1.0);
      for (int k = 1; k <= nsel; ++k)
        gsl_matrix_set(x, r, k, gsl_matrix_get(z, r, k) / gsl_vector_get(sd, k));
    }
    gsl_multifit_linear(x, zy, c, cov, &chisq, work);
    for (int k = 0; k < nsel; ++k) out.beta[k] = gsl_vector_get(c, k + 1);
  }
};

}  // namespace

std::unique_ptr<Peer> make_gsl_peer(int nobs, int ncol) { return std::make_unique<GslPeer>(nobs, ncol); }

}  // namespace regfit_bench
