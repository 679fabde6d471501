// The OpenBLAS peer.  OpenBLAS and LAPACKE are loaded with dlopen, each in a
// scope of its own, so that their BLAS symbols never replace the reference
// CBLAS that the GSL peer is linked with.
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
    set_num_threads = reinterpret_cast<decltype(set_num_threads)>(dlsym(blas, "openblas_set_num_threads"));
    get_config = reinterpret_cast<decltype(get_config)>(dlsym(blas, "openblas_get_config"));
    get_corename = reinterpret_cast<decltype(get_corename)>(dlsym(blas, "openblas_get_corename"));
    dpotrf = reinterpret_cast<decltype(dpotrf)>(dlsym(lapacke, "LAPACKE_dpotrf"));
    dpotri = reinterpret_cast<decltype(dpotri)>(dlsym(lapacke, "LAPACKE_dpotri"));
    loaded = dsyrk && set_num_threads && dpotrf && dpotri;
    if (loaded && get_config && get_corename)
      std::snprintf(description, sizeof description, "%s, kernel %s", get_config(), get_corename());
  }
};

OpenBlas& openblas() {
  static OpenBlas lib;
  return lib;
}

class OpenBlasPeer : public Peer {
 public:
  OpenBlasPeer(int nobs, int ncol, int threads)
      : n_(nobs), p_(ncol), threads_(threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency())),
        block_(static_cast<size_t>(kBlock) * ncol), c_(static_cast<size_t>(ncol) * ncol),
        mean_(ncol), sd_(ncol) {
    out.coef.resize(p_);
    out.pcorr.resize(static_cast<size_t>(p_) * p_);
    out.beta.resize(p_ - 1);
  }

  void run(const float* data) override {
    OpenBlas& lib = openblas();
    lib.set_num_threads(threads_);
    const int n = n_, p = p_, nsel = p - 1;
    // Means first.
    for (int k = 0; k < p; ++k) {
      const float* run = data + static_cast<size_t>(k) * n;
      double s = 0;
      for (int r = 0; r < n; ++r) s += run[r];
      mean_[k] = s / n;
    }
    // The centred data, block by block, added into the lower triangle of the
    // cross-product matrix C = sum of z z' over the rows.
    std::fill(c_.begin(), c_.end(), 0.0);
    for (int r0 = 0; r0 < n; r0 += kBlock) {
      const int rows = n - r0 < kBlock ? n - r0 : kBlock;
      for (int k = 0; k < p; ++k) {
        const float* run = data + static_cast<size_t>(k) * n + r0;
        double* col = block_.data() + static_cast<size_t>(k) * kBlock;
        const double m = mean_[k];
        for (int r = 0; r < rows; ++r) col[r] = run[r] - m;
      }
      lib.dsyrk(kColMajor, kLower, kTrans, p, rows, 1.0, block_.data(), kBlock, 1.0, c_.data(), p);
    }
    // Correlations, then their inverse P by Cholesky.
    for (int k = 0; k < p; ++k) sd_[k] = std::sqrt(c_[k * p + k] / n);
    for (int j = 0; j < p; ++j)
      for (int i = j; i < p; ++i) c_[j * p + i] = c_[j * p + i] / n / (sd_[i] * sd_[j]);
    lib.dpotrf(kColMajor, 'L', p, c_.data(), p);
    lib.dpotri(kColMajor, 'L', p, c_.data(), p);
    auto P = [&](int i, int j) { return i >= j ? c_[j * p + i] : c_[i * p + j]; };
    // Everything from P: partial correlations, the coefficients of y on the
    // independents, R, and the standardized coefficients rescaled.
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

 private:
  static constexpr int kBlock = 256;  // rows per dsyrk call
  int n_, p_, threads_;
  std::vector<double> block_, c_, mean_, sd_;
};

}  // namespace

std::unique_ptr<Peer> make_openblas_peer(int nobs, int ncol, int threads) {
  if (!openblas().loaded) return nullptr;
  return std::make_unique<OpenBlasPeer>(nobs, ncol, threads);
}

const char* openblas_description() { return openblas().description; }

}  // namespace regfit_bench
