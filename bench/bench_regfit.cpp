// Per-call time of regfit against the same statistics computed the way a
// user of GSL or of Eigen would compute them, from the same float data, plus
// a bound from the arithmetic the call must do and this machine's peak rate
// of separate double multiplies and adds.  Prints a table at the end.
#include <benchmark/benchmark.h>
#include <gsl/gsl_blas.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_vector.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "kernels/kernels.h"
#include "regfit.h"

namespace {

const int kCols[] = {3, 11, 20};
const int kObs[] = {104, 1024, 16384, 65536};

// ------------------------------------------------------------------ data

// One well-conditioned problem: ncol - 1 independents with noise and a
// linear signal in y; every variable and case selected.
struct Problem {
  int ncol, nobs;
  std::vector<int32_t> param;
  std::vector<float> data;  // runs: y, then x1 .. x(ncol-1)
};

uint64_t lcg_state;
double uniform() {
  lcg_state = lcg_state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(lcg_state >> 11) * 0x1.0p-53;
}

const Problem& problem(int ncol, int nobs) {
  static std::map<std::pair<int, int>, std::unique_ptr<Problem>> cache;
  auto& slot = cache[{ncol, nobs}];
  if (slot) return *slot;
  slot.reset(new Problem{ncol, nobs, {}, {}});
  Problem& p = *slot;
  lcg_state = 0x5EED0000u + static_cast<uint64_t>(ncol) * 100003u + static_cast<uint64_t>(nobs);
  const int nvar = ncol - 1;
  p.param.assign(30 + nobs, 1);
  for (int w = 2; w <= 29; ++w) p.param[w] = w <= 10 + nvar && w >= 11 ? 1 : 0;
  p.param[0] = nvar;
  p.param[1] = nobs;
  p.data.resize(static_cast<size_t>(ncol) * nobs);
  for (int k = 1; k <= nvar; ++k)
    for (int c = 0; c < nobs; ++c)
      p.data[static_cast<size_t>(k) * nobs + c] = static_cast<float>(-50.0 + 200.0 * uniform());
  for (int c = 0; c < nobs; ++c) {
    double y = 12.375;
    for (int k = 1; k <= nvar; ++k) y += (k % 3 - 1.3) * 0.71 * p.data[static_cast<size_t>(k) * nobs + c];
    p.data[c] = static_cast<float>(y + 80.0 * (uniform() - 0.5));
  }
  return p;
}

// The four statistics, whoever computed them.
struct Stats {
  std::vector<double> coef;   // nsel coefficients, then the intercept
  double r = 0;
  std::vector<double> pcorr;  // ncol x ncol
  std::vector<double> beta;   // nsel
};

// ------------------------------------------------------------------ regfit

// regfit on the vector path it picks for this machine, or pinned to the SSE2
// path (the baseline of every x86 build, the one 32-bit Windows runs).
void time_regfit(benchmark::State& state, regfit_internal::VectorPath path) {
  const Problem& p = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<float> result(REGFIT_RESULT_WORDS);
  const regfit_internal::VectorPath saved = regfit_internal::active_path();
  regfit_internal::use_path(path);
  for (auto _ : state) {
    regfit(p.param.data(), result.data(), p.data.data());
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  regfit_internal::use_path(saved);
}

regfit_internal::VectorPath best_path() {
  using regfit_internal::VectorPath;
  for (VectorPath path : {VectorPath::avx2, VectorPath::sse2, VectorPath::generic})
    if (regfit_internal::path_available(path)) return path;
  return VectorPath::generic;
}

void BM_regfit(benchmark::State& state) { time_regfit(state, best_path()); }
void BM_regfit_sse2(benchmark::State& state) {
  time_regfit(state, regfit_internal::VectorPath::sse2);
}

// ------------------------------------------------------------------ GSL

// A GSL user: least squares on [1, X] for the coefficients and intercept,
// R from the fitted values, partial correlations from a Cholesky inverse of
// the correlation matrix, standardized coefficients from a second fit on
// z-scores.  Every buffer is allocated before the timed loop.
struct GslPeer {
  int n, p;  // cases, columns (y and p - 1 independents)
  gsl_matrix *x, *z, *cov, *corr;
  gsl_vector *y, *zy, *c, *fit, *mean, *sd;
  gsl_multifit_linear_workspace* work;
  Stats out;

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
  ~GslPeer() {
    gsl_multifit_linear_free(work);
    for (gsl_vector* v : {y, zy, c, fit, mean, sd}) gsl_vector_free(v);
    for (gsl_matrix* m : {x, z, cov, corr}) gsl_matrix_free(m);
  }

  void run(const float* data) {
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

void BM_gsl(benchmark::State& state) {
  const Problem& p = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  GslPeer peer(p.nobs, p.ncol);
  for (auto _ : state) {
    peer.run(p.data.data());
    benchmark::DoNotOptimize(peer.out.coef.data());
    benchmark::ClobberMemory();
  }
}

// ------------------------------------------------------------------ Eigen

// An Eigen user: normal equations in covariance form solved with LDLT, for
// the same four statistics.  Buffers are sized before the timed loop.
struct EigenPeer {
  using Mat = Eigen::MatrixXd;
  using Vec = Eigen::VectorXd;
  int n, p;
  Mat a, g, corr, pinv, ident;
  Vec mean, sd, b, fit;
  Eigen::LDLT<Mat> ldlt_x, ldlt_c;
  Stats out;

  EigenPeer(int nobs, int ncol)
      : n(nobs), p(ncol), a(nobs, ncol), g(ncol, ncol), corr(ncol, ncol), pinv(ncol, ncol),
        ident(Mat::Identity(ncol, ncol)), mean(ncol), sd(ncol), b(ncol - 1), fit(nobs),
        ldlt_x(ncol - 1), ldlt_c(ncol) {
    out.coef.resize(p);
    out.pcorr.resize(static_cast<size_t>(p) * p);
    out.beta.resize(p - 1);
  }

  void run(const float* data) {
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

void BM_eigen(benchmark::State& state) {
  const Problem& p = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  EigenPeer peer(p.nobs, p.ncol);
  for (auto _ : state) {
    peer.run(p.data.data());
    benchmark::DoNotOptimize(peer.out.coef.data());
    benchmark::ClobberMemory();
  }
}

// ------------------------------------------------------------------ bound

// Double operations the arithmetic of one call mandates: two moment passes
// (a sum per column, a product and a sum per pair of columns), the predicted
// values (a product and a sum per independent) with their three sums, the
// standardisation (a subtraction and a division per element) and the three
// Gauss-Jordan inversions (orders nsel, ncol, nsel).
double mandated_flops(int ncol, int nobs) {
  const double nsel = ncol - 1;
  const double pairs = ncol * (ncol + 1) / 2.0;
  const double per_row = 2 * (ncol + 2 * pairs) + (2 * nsel + 5) + 2 * ncol;
  auto inversion = [](double n) {
    return n <= 0 ? 0.0 : n * (1 + 2 * (n - 1) + 2 * (n - 1) * (n - 1));
  };
  return per_row * nobs + 2 * inversion(nsel) + inversion(ncol);
}

// Peak rate of separate multiplies and adds: independent chains of vector
// multiplies and vector adds, half and half, in the widest vectors the CPU
// has.  The multiplier 1 and addend 0 come from a volatile, so nothing folds;
// an empty asm keeps every chain in a register.
volatile double peak_one = 1.0, peak_zero = 0.0;
constexpr int kChains = 12;  // 6 multiply and 6 add chains

#define PEAK_KERNEL(NAME, BYTES, TARGET)                                          \
  TARGET double NAME(long iters) {                                              \
    typedef double vec __attribute__((vector_size(BYTES)));                    \
    constexpr int lanes = BYTES / 8;                                            \
    vec m, a;                                                                   \
    for (int l = 0; l < lanes; ++l) m[l] = peak_one, a[l] = peak_zero;          \
    vec c0 = m + 1, c1 = m + 2, c2 = m + 3, c3 = m + 4, c4 = m + 5, c5 = m + 6; \
    vec c6 = m + 7, c7 = m + 8, c8 = m + 9, c9 = m + 10, c10 = m + 11;          \
    vec c11 = m + 12;                                                           \
    for (long i = 0; i < iters; ++i) {                                          \
      c0 = c0 * m; c1 = c1 + a; c2 = c2 * m; c3 = c3 + a;                       \
      c4 = c4 * m; c5 = c5 + a; c6 = c6 * m; c7 = c7 + a;                       \
      c8 = c8 * m; c9 = c9 + a; c10 = c10 * m; c11 = c11 + a;                   \
      __asm__ volatile("" : "+v"(c0), "+v"(c1), "+v"(c2), "+v"(c3), "+v"(c4),   \
                       "+v"(c5), "+v"(c6), "+v"(c7), "+v"(c8), "+v"(c9),        \
                       "+v"(c10), "+v"(c11));                                   \
    }                                                                           \
    vec s = c0 + c1 + c2 + c3 + c4 + c5 + c6 + c7 + c8 + c9 + c10 + c11;        \
    double t = 0;                                                               \
    for (int l = 0; l < lanes; ++l) t += s[l];                                  \
    benchmark::DoNotOptimize(t);                                                \
    return static_cast<double>(iters) * kChains * lanes;                        \
  }

#if defined(__x86_64__) || defined(__i386__)
PEAK_KERNEL(peak_sse2, 16, )
PEAK_KERNEL(peak_avx2, 32, __attribute__((target("avx2"))))
PEAK_KERNEL(peak_avx512, 64, __attribute__((target("avx512f"))))
#else
PEAK_KERNEL(peak_sse2, 16, )
#endif

const char* peak_isa = "sse2";

void BM_peak(benchmark::State& state) {
  double (*kernel)(long) = peak_sse2;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) kernel = peak_avx512, peak_isa = "avx512";
  else if (__builtin_cpu_supports("avx2")) kernel = peak_avx2, peak_isa = "avx2";
#endif
  double flops = 0;
  for (auto _ : state) flops += kernel(1 << 20);
  state.counters["flops"] = benchmark::Counter(flops, benchmark::Counter::kIsRate);
}

// ------------------------------------------------------------------ checks

// The peers compute the same statistics: their largest difference from
// regfit, relative to the size of each value (regfit rounds to float).
double largest_difference(const Problem& p, const Stats& s) {
  std::vector<float> res(REGFIT_RESULT_WORDS);
  regfit(p.param.data(), res.data(), p.data.data());
  const int ncol = p.ncol, nsel = ncol - 1;
  double worst = 0;
  auto see = [&](double got, double want) {
    worst = std::max(worst, std::fabs(got - want) / std::max(1.0, std::fabs(want)));
  };
  for (int k = 0; k <= nsel; ++k) see(s.coef[k], res[k]);
  for (int k = 0; k < nsel; ++k) see(s.beta[k], res[20 + k]);
  see(s.r, res[39]);
  for (int v = 0; v < ncol; ++v)
    for (int j = 0; j < ncol; ++j)
      if (v != j) see(s.pcorr[static_cast<size_t>(v) * ncol + j], res[40 + v * ncol + j]);
  return worst;
}

// ------------------------------------------------------------------ table

// Keeps the median (or, without repetitions, the only) CPU time per run.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // "regfit/20/65536" -> s per iteration
  double peak_flops = 0;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      seconds[name] = run.GetAdjustedCPUTime() /
                      benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_name.function_name == "peak") {
        auto it = run.counters.find("flops");
        if (it != run.counters.end()) peak_flops = it->second.value;
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  benchmark::RegisterBenchmark("peak", BM_peak)->Unit(benchmark::kMicrosecond);
  for (int ncol : kCols)
    for (int nobs : kObs) {
      for (auto [name, fn] : {std::pair{"regfit", BM_regfit}, {"regfit_sse2", BM_regfit_sse2},
                              {"gsl", BM_gsl}, {"eigen", BM_eigen}})
        benchmark::RegisterBenchmark(name, fn)->Args({ncol, nobs})->Unit(benchmark::kMicrosecond);
    }

  // Peers agree with regfit before anything is timed.
  double worst = 0;
  for (int ncol : kCols)
    for (int nobs : kObs) {
      const Problem& p = problem(ncol, nobs);
      GslPeer g(nobs, ncol);
      EigenPeer e(nobs, ncol);
      g.run(p.data.data());
      e.run(p.data.data());
      worst = std::max({worst, largest_difference(p, g.out), largest_difference(p, e.out)});
    }
  std::printf("peers agree with regfit to a relative %.1e\n", worst);

  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  if (reporter.peak_flops <= 0) return 0;  // filtered run: no table
  const char* names[] = {"generic", "sse2", "avx2"};
  std::printf("\nregfit vector path: %s (the SSE2 columns pin the SSE2 path)\n",
              names[static_cast<int>(best_path())]);
  std::printf("peak rate of separate double multiplies and adds (%s): %.1f Gflop/s\n",
              peak_isa, reporter.peak_flops * 1e-9);
  std::printf("median CPU time per call in microseconds; bound = mandated flops / peak\n\n");
  std::printf("| ncol | nobs | regfit | GSL | Eigen | bound | regfit/GSL | regfit/Eigen |"
              " regfit/bound | SSE2 | SSE2/Eigen | SSE2/bound |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int ncol : kCols)
    for (int nobs : kObs) {
      const std::string args = "/" + std::to_string(ncol) + "/" + std::to_string(nobs);
      auto t = [&](const char* who) {
        auto it = reporter.seconds.find(who + args);
        return it == reporter.seconds.end() ? NAN : it->second;
      };
      const double r = t("regfit"), g = t("gsl"), e = t("eigen"), s2 = t("regfit_sse2");
      if (std::isnan(r) && std::isnan(g) && std::isnan(e) && std::isnan(s2)) continue;  // filtered
      const double bound = mandated_flops(ncol, nobs) / reporter.peak_flops;
      std::printf("| %d | %d | %.2f | %.2f | %.2f | %.2f | %.3f | %.3f | %.2f | %.2f | %.3f | %.2f |\n",
                  ncol, nobs, r * 1e6, g * 1e6, e * 1e6, bound * 1e6, r / g, r / e, r / bound,
                  s2 * 1e6, s2 / e, s2 / bound);
    }
  return 0;
}
