// The Eigen peer, compiled once per instruction set (see bench/CMakeLists.txt):
// REGFIT_BENCH_EIGEN_FACTORY names the factory of this build.
#include <Eigen/Dense>
#include <cmath>

#include "peers.h"

namespace regfit_bench {

namespace {

// An Eigen user: normal equations in covariance form solved with LDLT, for
// the same four statistics.  Buffers are sized before the timed loop.
class EigenPeer : public Peer {
 public:
  using Mat = Eigen::MatrixXd;
  using Vec = Eigen::VectorXd;
  int n, p;
  Mat a, g, corr, pinv, ident;
  Vec mean, sd, b, fit;
  Eigen::LDLT<Mat> ldlt_x, ldlt_c;

  EigenPeer(int nobs, int ncol)
      : n(nobs), p(ncol), a(nobs, ncol), g(ncol, ncol), corr(ncol, ncol), pinv(ncol, ncol),
        ident(Mat::Identity(ncol, ncol)), mean(ncol), sd(ncol), b(ncol - 1), fit(nobs),
        ldlt_x(ncol - 1), ldlt_c(ncol) {
    out.coef.resize(p);
    out.pcorr.resize(static_cast<size_t>(p) * p);
    out.beta.resize(p - 1);
  }

  void run(const float* data) override {
    const int nsel = p - 1;
    // The runs are the columns of an n x p column-major matrix [y, X].
    a.noalias() = Eigen::Map<const Eigen::MatrixXf>(data, n, p).cast<double>();
    center_and_moments();

    // Coefficients and intercept.
    solve_coefficients(nsel);
    for (int k = 0; k < nsel; ++k) out.coef[k] = b[k];
    out.coef[nsel] = mean[0] - b.dot(mean.tail(nsel));

    // R from the fitted values (in centred form the intercept drops out).
    fit.noalias() = a.rightCols(nsel) * b;
    out.r = fit.dot(a.col(0)) / std::sqrt(fit.squaredNorm() * a.col(0).squaredNorm());

    // Partial correlations from the inverse of the correlation matrix.
    sd = g.diagonal().cwiseSqrt();
    corr = sd.cwiseInverse().asDiagonal() * g * sd.cwiseInverse().asDiagonal();
    ldlt_c.compute(corr);
    pinv = ldlt_c.solve(ident);
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < p; ++j)
        out.pcorr[static_cast<size_t>(i) * p + j] = -pinv(i, j) / std::sqrt(pinv(i, i) * pinv(j, j));

    // Standardized coefficients: z-scores, their moments, a second solve.
    a.array().rowwise() /= sd.transpose().array();
    center_and_moments();
    solve_coefficients(nsel);
    for (int k = 0; k < nsel; ++k) out.beta[k] = b[k];
  }

 private:
  // Column means into mean, a centred in place, covariances (divisor n) into g.
  void center_and_moments() {
    mean.noalias() = a.colwise().mean().transpose();
    a.rowwise() -= mean.transpose();
    g.setZero();
    g.selfadjointView<Eigen::Lower>().rankUpdate(a.transpose(), 1.0 / n);
    g.triangularView<Eigen::StrictlyUpper>() = g.transpose();
  }

  // b from the normal equations in covariance form, by LDLT.
  void solve_coefficients(int nsel) {
    if (nsel > 0) {
      ldlt_x.compute(g.bottomRightCorner(nsel, nsel));
      b.noalias() = ldlt_x.solve(g.col(0).tail(nsel));
    }
  }
};

}  // namespace

std::unique_ptr<Peer> REGFIT_BENCH_EIGEN_FACTORY(int nobs, int ncol) {
  return std::make_unique<EigenPeer>(nobs, ncol);
}

}  // namespace regfit_bench
