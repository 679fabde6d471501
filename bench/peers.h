// The peers of the benchmark: the statistics of one regfit call computed the
// way a user of another library would compute them, from the same float
// runs (y first, then the independents; every case and variable selected).
#ifndef REGFIT_BENCH_PEERS_H
#define REGFIT_BENCH_PEERS_H

#include <memory>
#include <vector>

namespace regfit_bench {

// The four statistics, whoever computed them.
struct Stats {
  std::vector<double> coef;   // nsel coefficients, then the intercept
  double r = 0;
  std::vector<double> pcorr;  // ncol x ncol
  std::vector<double> beta;   // nsel
};

// One peer, with every buffer it needs allocated for nobs x ncol.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void run(const float* data) = 0;
  Stats out;
};

// GSL: least squares on [1, X], R from the fitted values, a Cholesky inverse
// of the correlation matrix, a second fit on z-scores.
std::unique_ptr<Peer> make_gsl_peer(int nobs, int ncol);

// Eigen: covariance-form normal equations by LDLT, a second pass for the
// standardized coefficients.  One build for this machine's widest vectors
// (-march=native), one for SSE2, each in a shared library of its own so
// that the two builds of Eigen's templates cannot mix.
#define REGFIT_BENCH_EXPORT __attribute__((visibility("default")))
REGFIT_BENCH_EXPORT std::unique_ptr<Peer> make_eigen_native_peer(int nobs, int ncol);
REGFIT_BENCH_EXPORT std::unique_ptr<Peer> make_eigen_sse2_peer(int nobs, int ncol);

// OpenBLAS and LAPACKE.  The route an expert takes (blocked): the means
// summed in independent vector lanes, the centred data converted to double
// block by block in cache and each block added with dsyrk, a Cholesky
// inverse of the correlation matrix and every statistic from it, with no
// second pass.  The textbook route (whole), to show the expert's is no
// slower: the whole data as one double matrix, the means by dgemv with a
// vector of ones, one dsyrk over every row, the same inverse.  threads 0:
// all of them.  Null when the libraries cannot be loaded.
enum class OpenBlasRoute { blocked, whole };
std::unique_ptr<Peer> make_openblas_peer(int nobs, int ncol, int threads, OpenBlasRoute route);
const char* openblas_description();  // "" when not loaded

}  // namespace regfit_bench

#endif
