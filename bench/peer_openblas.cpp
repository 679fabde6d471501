// The OpenBLAS peers.  OpenBLAS and LAPACKE are loaded with dlopen, each in a
// scope of its own, so that their BLAS symbols never replace the reference
// CBLAS that the GSL peer is linked with.  This file is built for the
// machine it runs on (-march=native), as an expert builds the code around
// the library calls.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "peers.h"

namespace regfit_bench {

namespace {

// The values of the CBLAS and LAPACKE enumerations.
constexpr int kColMajor = 102, kLower = 122, kTrans = 112;

struct OpenBlas {
  bool loaded = false;
  void (*dsyrk)(int order, int uplo, int trans, int n, int k, double alpha, const double* a,
                int lda, double beta, double* c, int ldc) = nullptr;
  void (*dgemv)(int order, int trans, int m, int n, double alpha, const double* a, int lda,
                const double* x, int incx, double beta, double* y, int incy) = nullptr;
  int (*dpotrf)(int layout, char uplo, int n, double* a, int lda) = nullptr;
  int (*dpotri)(int layout, char uplo, int n, double* a, int lda) = nullptr;
  void (*set_num_threads)(int) = nullptr;
  char* (*get_config)() = nullptr;
  char* (*get_corename)() = nullptr;
  char description[256] = "";

  OpenBlas() {
    void* blas = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
    void* lapacke = dlopen("liblapacke.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!blas || !lapacke) return;
    dsyrk = reinterpret_cast<decltype(dsyrk)>(dlsym(blas, "cblas_dsyrk"));
    dgemv = reinterpret_cast<decltype(dgemv)>(dlsym(blas, "cblas_dgemv"));
    set_num_threads = reinterpret_cast<decltype(set_num_threads)>(dlsym(blas, "openblas_set_num_threads"));
    get_config = reinterpret_cast<decltype(get_config)>(dlsym(blas, "openblas_get_config"));
    get_corename = reinterpret_cast<decltype(get_corename)>(dlsym(blas, "openblas_get_corename"));
    dpotrf = reinterpret_cast<decltype(dpotrf)>(dlsym(lapacke, "LAPACKE_dpotrf"));
    dpotri = reinterpret_cast<decltype(dpotri)>(dlsym(lapacke, "LAPACKE_dpotri"));
    loaded = dsyrk && dgemv && set_num_threads && dpotrf && dpotri;
    if (loaded && get_config && get_corename)
      std::snprintf(description, sizeof description, "%s, kernel %s", get_config(), get_corename());
  }
};

OpenBlas& openblas() {
  static OpenBlas lib;
  return lib;
}

// The sum of a run of floats in double, in 16 independent lanes (four
// vectors of four, so the additions overlap), the lanes added at the end.
double sum_of(const float* run, int n) {
  typedef double v4d __attribute__((vector_size(32)));
  typedef float v4f __attribute__((vector_size(16)));
  v4d acc[4] = {};
  int r = 0;
  for (; r + 16 <= n; r += 16)
    for (int a = 0; a < 4; ++a) {
      v4f f;
      __builtin_memcpy(&f, run + r + 4 * a, sizeof f);
      acc[a] += __builtin_convertvector(f, v4d);
    }
  const v4d v = (acc[0] + acc[1]) + (acc[2] + acc[3]);
  double s = (v[0] + v[1]) + (v[2] + v[3]);
  for (; r < n; ++r) s += run[r];
  return s;
}

class OpenBlasPeer : public Peer {
 public:
  OpenBlasPeer(int nobs, int ncol, int threads, OpenBlasRoute route)
      : n_(nobs), p_(ncol), threads_(threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency())),
        route_(route),
        block_(static_cast<size_t>(route == OpenBlasRoute::blocked ? kBlock : nobs) * ncol),
        ones_(route == OpenBlasRoute::blocked ? 0 : nobs, 1.0), c_(static_cast<size_t>(ncol) * ncol),
        mean_(ncol), sd_(ncol) {
    out.coef.resize(p_);
    out.pcorr.resize(static_cast<size_t>(p_) * p_);
    out.beta.resize(p_ - 1);
  }

  void run(const float* data) override {
    openblas().set_num_threads(threads_);
    std::fill(c_.begin(), c_.end(), 0.0);
    if (route_ == OpenBlasRoute::blocked) blocked_cross_products(data);
    else whole_cross_products(data);
    statistics_from_cross_products();
  }

 private:
  // The means in vector lanes, then the centred data converted block by
  // block (in cache) and each block added with dsyrk into the lower triangle
  // of C = the sum of z z' over the rows.
  void blocked_cross_products(const float* data) {
    const int n = n_, p = p_;
    for (int k = 0; k < p; ++k) mean_[k] = sum_of(data + static_cast<size_t>(k) * n, n) / n;
    for (int r0 = 0; r0 < n; r0 += kBlock) {
      const int rows = n - r0 < kBlock ? n - r0 : kBlock;
      for (int k = 0; k < p; ++k) {
        const float* run = data + static_cast<size_t>(k) * n + r0;
        double* col = block_.data() + static_cast<size_t>(k) * kBlock;
        const double m = mean_[k];
        for (int r = 0; r < rows; ++r) col[r] = run[r] - m;
      }
      openblas().dsyrk(kColMajor, kLower, kTrans, p, rows, 1.0, block_.data(), kBlock, 1.0,
                       c_.data(), p);
    }
  }

  // The textbook route: the whole data as one double matrix A, the means
  // as A' 1 / n (dgemv), A centred in place, one dsyrk over every row.
  void whole_cross_products(const float* data) {
    const int n = n_, p = p_;
    double* a = block_.data();
    for (size_t e = 0; e < static_cast<size_t>(n) * p; ++e) a[e] = data[e];
    openblas().dgemv(kColMajor, kTrans, n, p, 1.0 / n, a, n, ones_.data(), 1, 0.0, mean_.data(), 1);
    for (int k = 0; k < p; ++k) {
      double* col = a + static_cast<size_t>(k) * n;
      const double m = mean_[k];
      for (int r = 0; r < n; ++r) col[r] -= m;
    }
    openblas().dsyrk(kColMajor, kLower, kTrans, p, n, 1.0, a, n, 0.0, c_.data(), p);
  }

  // Correlations, their inverse P by Cholesky, and every statistic from P:
  // partial correlations, the coefficients of y on the independents, R, and
  // the standardized coefficients rescaled.  No second pass over the data.
  void statistics_from_cross_products() {
    OpenBlas& lib = openblas();
    const int n = n_, p = p_, nsel = p - 1;
    for (int k = 0; k < p; ++k) sd_[k] = std::sqrt(c_[k * p + k] / n);
    for (int j = 0; j < p; ++j)
      for (int i = j; i < p; ++i) c_[j * p + i] = c_[j * p + i] / n / (sd_[i] * sd_[j]);
    lib.dpotrf(kColMajor, 'L', p, c_.data(), p);
    lib.dpotri(kColMajor, 'L', p, c_.data(), p);
    auto P = [&](int i, int j) { return i >= j ? c_[j * p + i] : c_[i * p + j]; };
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < p; ++j)
        out.pcorr[static_cast<size_t>(i) * p + j] = -P(i, j) / std::sqrt(P(i, i) * P(j, j));
    double intercept = mean_[0];
    for (int k = 1; k <= nsel; ++k) {
      const double b = -P(0, k) / P(0, 0) * sd_[0] / sd_[k];
      out.coef[k - 1] = b;
      out.beta[k - 1] = b * sd_[k] / sd_[0];
      intercept -= b * mean_[k];
    }
    out.coef[nsel] = intercept;
    out.r = std::sqrt(1.0 - 1.0 / P(0, 0));
  }

  static constexpr int kBlock = 256;  // rows per dsyrk call
  int n_, p_, threads_;
  OpenBlasRoute route_;
  std::vector<double> block_, ones_, c_, mean_, sd_;
};

}  // namespace

std::unique_ptr<Peer> make_openblas_peer(int nobs, int ncol, int threads, OpenBlasRoute route) {
  if (!openblas().loaded) return nullptr;
  return std::make_unique<OpenBlasPeer>(nobs, ncol, threads, route);
}

const char* openblas_description() { return openblas().description; }

}  // namespace regfit_bench
