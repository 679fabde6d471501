// Per-call time of regfit against the same statistics computed the way a
// user of GSL, of Eigen or of OpenBLAS with LAPACKE would compute them, from
// the same float data, side by side in one run.  Prints regfit's cycles per
// row beside the floors of its two passes over the rows, and a table of
// ratios.  Fails (exit status 1) when a peer's statistics disagree with
// regfit's beyond a relative 1e-4: the peers must compute the same thing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boundary/boundary.h"
#include "kernels/kernels.h"
#include "peers.h"
#include "regfit.h"

namespace {

using regfit_bench::Peer;
using regfit_bench::Stats;
namespace ri = regfit_internal;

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

// ------------------------------------------------------------------ regfit

// regfit on the vector path it picks for this machine, or pinned to the SSE2
// path (the baseline of every x86 build).
void time_regfit(benchmark::State& state, ri::VectorPath path) {
  const Problem& p = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<float> result(REGFIT_RESULT_WORDS);
  const ri::Kernels* k = ri::path_kernels(path);
  if (!k) {
    state.SkipWithError("this processor does not run the path");
    return;
  }
  for (auto _ : state) {
    ri::run_call(*k, p.param.data(), result.data(), p.data.data());
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
}

// ------------------------------------------------------------------ peers

using PeerFactory = std::function<std::unique_ptr<Peer>(int nobs, int ncol)>;

struct PeerKind {
  const char* name;   // benchmark name
  const char* title;  // column title
  PeerFactory make;
};

std::vector<PeerKind> peer_kinds() {
  std::vector<PeerKind> kinds = {
      {"gsl", "GSL", regfit_bench::make_gsl_peer},
      {"eigen_native", "Eigen native", regfit_bench::make_eigen_native_peer},
      {"eigen_sse2", "Eigen SSE2", regfit_bench::make_eigen_sse2_peer},
  };
  if (regfit_bench::make_openblas_peer(104, 3, 1)) {
    kinds.push_back({"openblas_1t", "OpenBLAS 1 thread",
                     [](int n, int p) { return regfit_bench::make_openblas_peer(n, p, 1); }});
    kinds.push_back({"openblas_nt", "OpenBLAS all threads",
                     [](int n, int p) { return regfit_bench::make_openblas_peer(n, p, 0); }});
  }
  return kinds;
}

void time_peer(benchmark::State& state, const PeerFactory& make) {
  const Problem& p = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::unique_ptr<Peer> peer = make(p.nobs, p.ncol);
  for (auto _ : state) {
    peer->run(p.data.data());
    benchmark::DoNotOptimize(peer->out.coef.data());
    benchmark::ClobberMemory();
  }
}

// ------------------------------------------------------------------ bounds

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

// The core clock, from one chain of dependent integer additions (one cycle
// each on every x86 core): processor cycle counters are often not available
// in virtual machines; this is.
#if defined(__x86_64__) || defined(__i386__)
void BM_clock(benchmark::State& state) {
  double adds = 0;
  for (auto _ : state) {
    unsigned x = 0;
    for (long i = 0; i < (1 << 16); ++i)
      __asm__ volatile(
          ".rept 64\n\tadd $1, %0\n\t.endr" : "+r"(x));
    benchmark::DoNotOptimize(x);
    adds += 64.0 * (1 << 16);
  }
  state.counters["hz"] = benchmark::Counter(adds, benchmark::Counter::kIsRate);
}

// The latency of a fused multiply-add: one dependent chain of them.
__attribute__((target("fma"))) void BM_fma_chain(benchmark::State& state) {
  double steps = 0;
  for (auto _ : state) {
    double x = peak_zero;
    const double a = peak_one, b = peak_zero;
    for (long i = 0; i < (1 << 16); ++i)
      __asm__ volatile(".rept 16\n\tvfmadd231sd %2, %1, %0\n\t.endr" : "+x"(x) : "x"(a), "x"(b));
    benchmark::DoNotOptimize(x);
    steps += 16.0 * (1 << 16);
  }
  state.counters["steps"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}
#endif

// Independent vector divisions of the widest path regfit runs (4 doubles
// with AVX2): their rate bounds the z-scores of the second pass.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) double divisions_avx2(long iters) {
  typedef double vec __attribute__((vector_size(32)));
  vec d, c[8];
  for (int l = 0; l < 4; ++l) d[l] = peak_one + 1e-9;
  for (int t = 0; t < 8; ++t)
    for (int l = 0; l < 4; ++l) c[t][l] = peak_one + t;
  for (long i = 0; i < iters; ++i) {
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t) c[t] = c[t] / d;
    __asm__ volatile("" : "+x"(c[0]), "+x"(c[1]), "+x"(c[2]), "+x"(c[3]), "+x"(c[4]), "+x"(c[5]),
                     "+x"(c[6]), "+x"(c[7]));
  }
  double s = 0;
  for (int t = 0; t < 8; ++t) s += c[t][0];
  benchmark::DoNotOptimize(s);
  return static_cast<double>(iters) * 8;
}
#endif
void BM_divide(benchmark::State& state) {
  double divisions = 0;
#if defined(__x86_64__) || defined(__i386__)
  for (auto _ : state) divisions += divisions_avx2(1 << 18);
#else
  for (auto _ : state) {}
#endif
  state.counters["divisions"] = benchmark::Counter(divisions, benchmark::Counter::kIsRate);
}

// The floors of regfit's two passes on the AVX2 path, in cycles per row, at
// the clock above and the measured rates:
//   first pass:  every S(i, j) takes one multiply-add per row (the latency
//                of the multiply-add), and the vector multiply-adds of the
//                column sums and S(i, j) issue two a cycle;
//   second pass: the same for the moments of the z-scores, and the vector
//                divisions of the z-scores at their measured rate.
struct Floors {
  double first, second;
};
Floors pass_floors(int ncol, double fma_latency, double divide_cycles) {
  constexpr int W = 4;
  const int chunks = (ncol + W - 1) / W;
  const double moment_vectors = (ncol * (ncol + 1) / 2.0 + ncol) / W;
  const double first = std::max(fma_latency, moment_vectors / 2);
  return {first, std::max({fma_latency, moment_vectors / 2, chunks * divide_cycles})};
}

// ------------------------------------------------------------------ checks

// A peer's largest difference from regfit, relative to the size of each
// value (regfit rounds to float).
double largest_difference(const Problem& p, const Stats& s) {
  std::vector<float> res(REGFIT_RESULT_WORDS);
  regfit(p.param.data(), res.data(), p.data.data());
  const int ncol = p.ncol, nsel = ncol - 1;
  double worst = 0;
  auto see = [&](double got, double want) {
    worst = std::max(worst, std::fabs(got - want) / std::max(1.0, std::fabs(want)));
  };
  for (int k = 0; k < nsel; ++k) see(s.coef[k], res[REGFIT_COEF(k + 1)]);
  see(s.coef[nsel], res[REGFIT_INTERCEPT(nsel)]);
  for (int k = 0; k < nsel; ++k) see(s.beta[k], res[REGFIT_STD_COEF(k + 1)]);
  see(s.r, res[REGFIT_MULT_R]);
  for (int v = 0; v < ncol; ++v)
    for (int j = 0; j < ncol; ++j)
      if (v != j) see(s.pcorr[static_cast<size_t>(v) * ncol + j], res[REGFIT_PCORR(v, j, ncol)]);
  return worst;
}

// ------------------------------------------------------------------ table

// Keeps the median (or, without repetitions, the only) CPU time per run.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // "regfit/20/65536" -> s per iteration
  std::map<std::string, double> counters;  // "peak/flops", "clock/hz", ...

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      const std::string fn = run.run_name.function_name;
      seconds[fn + "/" + run.run_name.args] =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [name, c] : run.counters) counters[fn + "/" + name] = c.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<PeerKind> kinds = peer_kinds();

  // Peers agree with regfit before anything is timed.
  bool agree = true;
  for (const PeerKind& kind : kinds) {
    double worst = 0;
    for (int ncol : kCols)
      for (int nobs : kObs) {
        const Problem& p = problem(ncol, nobs);
        std::unique_ptr<Peer> peer = kind.make(nobs, ncol);
        peer->run(p.data.data());
        worst = std::max(worst, largest_difference(p, peer->out));
      }
    std::printf("%-22s agrees with regfit to a relative %.1e\n", kind.title, worst);
    if (!(worst <= 1e-4)) {
      std::fprintf(stderr, "FAILED: %s disagrees with regfit (%.3g > 1e-4)\n", kind.title, worst);
      agree = false;
    }
  }
  if (!agree) return 1;
  if (kinds.size() < 5) std::printf("OpenBLAS or LAPACKE not found: no OpenBLAS peer\n");
  else std::printf("OpenBLAS: %s\n", regfit_bench::openblas_description());

  benchmark::RegisterBenchmark("peak", BM_peak)->Unit(benchmark::kMicrosecond);
#if defined(__x86_64__) || defined(__i386__)
  benchmark::RegisterBenchmark("clock", BM_clock)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("fma_chain", BM_fma_chain)->Unit(benchmark::kMicrosecond);
#endif
  benchmark::RegisterBenchmark("divide", BM_divide)->Unit(benchmark::kMicrosecond);
  for (int ncol : kCols)
    for (int nobs : kObs) {
      benchmark::RegisterBenchmark("regfit", time_regfit, ri::widest_path())
          ->Args({ncol, nobs})->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("regfit_sse2", time_regfit, ri::VectorPath::sse2)
          ->Args({ncol, nobs})->Unit(benchmark::kMicrosecond);
      for (const PeerKind& kind : kinds)
        benchmark::RegisterBenchmark(kind.name, time_peer, kind.make)
            ->Args({ncol, nobs})->Unit(benchmark::kMicrosecond);
    }

  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double peak = reporter.counters["peak/flops"];
  const double hz = reporter.counters["clock/hz"];
  const double div_rate = reporter.counters["divide/divisions"];
  const double fma_rate = reporter.counters["fma_chain/steps"];
  if (peak <= 0 || hz <= 0 || div_rate <= 0 || fma_rate <= 0) return 0;  // filtered: no table
  const double fma_latency = hz / fma_rate, divide_cycles = hz / div_rate;
  std::printf("\nregfit vector path: %s (the SSE2 columns run the SSE2 path)\n",
              ri::path_name(ri::widest_path()));
  std::printf("core clock from a chain of dependent integer additions: %.2f GHz; "
              "multiply-add latency %.1f cycles; 4-lane divisions %.1f cycles each\n",
              hz * 1e-9, fma_latency, divide_cycles);
  std::printf("peak rate of separate double multiplies and adds (%s): %.1f Gflop/s\n",
              peak_isa, peak * 1e-9);
  std::printf("median CPU time per call; cycles/row = time x clock / nobs; floor = the "
              "floors of the two passes; ratios below 1: regfit faster\n\n");

  std::string head = "| ncol | nobs | regfit us | cycles/row | floor | /floor | /flop bound |";
  std::string rule = "|---:|---:|---:|---:|---:|---:|---:|";
  for (const PeerKind& kind : kinds) {
    if (std::string(kind.name) == "eigen_sse2") continue;
    head += std::string(" /") + kind.title + " |";
    rule += "---:|";
  }
  head += " SSE2 us | SSE2 /Eigen SSE2 |";
  rule += "---:|---:|";
  std::printf("%s\n%s\n", head.c_str(), rule.c_str());
  for (int ncol : kCols)
    for (int nobs : kObs) {
      const std::string args = "/" + std::to_string(ncol) + "/" + std::to_string(nobs);
      auto t = [&](const std::string& who) {
        auto it = reporter.seconds.find(who + args);
        return it == reporter.seconds.end() ? NAN : it->second;
      };
      const double r = t("regfit");
      if (std::isnan(r)) continue;  // filtered
      const Floors f = pass_floors(ncol, fma_latency, divide_cycles);
      const double bound = mandated_flops(ncol, nobs) / peak;
      std::printf("| %d | %d | %.2f | %.1f | %.1f | %.2f | %.2f |", ncol, nobs, r * 1e6,
                  r * hz / nobs, f.first + f.second, r * hz / nobs / (f.first + f.second), r / bound);
      for (const PeerKind& kind : kinds) {
        if (std::string(kind.name) == "eigen_sse2") continue;
        std::printf(" %.2f |", r / t(kind.name));
      }
      std::printf(" %.2f | %.2f |\n", t("regfit_sse2") * 1e6, t("regfit_sse2") / t("eigen_sse2"));
    }
  return 0;
}
