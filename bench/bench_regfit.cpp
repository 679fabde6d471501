// Per-call time of regfit against the same statistics computed the way a
// user of GSL, of Eigen or of OpenBLAS with LAPACKE would compute them, from
// the same float data.  The whole grid runs in rounds (--rounds N, 3 by
// default), every peer right after regfit at each size, so each ratio is
// taken between neighbours in time; the table shows each ratio's median
// over the rounds and how far it moved.  Prints regfit's cycles per row
// beside the fused and the separate floor of its two passes over the rows.
// Fails (exit status 1) when a peer's statistics disagree with regfit's
// beyond a relative 1e-4: the peers must compute the same thing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boundary/boundary.h"
#include "kernels/kernels.h"
#include "peers.h"
#include "problem.h"
#include "regfit.h"

namespace {

using regfit_bench::Peer;
using regfit_bench::Stats;
namespace ri = regfit_internal;

const int kCols[] = {3, 11, 20};
const int kObs[] = {104, 1024, 16384, 65536};

// ------------------------------------------------------------------ data

using regfit_bench::load_average;
using regfit_bench::Problem;

const Problem& problem(int ncol, int nobs) {
  static std::map<std::pair<int, int>, std::unique_ptr<Problem>> cache;
  auto& slot = cache[{ncol, nobs}];
  if (!slot) slot.reset(new Problem(regfit_bench::make_problem(ncol, nobs)));
  return *slot;
}

// ------------------------------------------------------------------ regfit

// regfit on the kernels a call takes here (nullptr), or pinned to one
// vector path, for the timed loop.
void time_regfit(benchmark::State& state, const ri::VectorPath* path) {
  const Problem& p = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<float> result(REGFIT_RESULT_WORDS);
  const ri::Kernels* k = path ? ri::path_kernels(*path) : &ri::active_kernels();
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
  using regfit_bench::OpenBlasRoute;
  std::vector<PeerKind> kinds = {
      {"gsl", "GSL", regfit_bench::make_gsl_peer},
      {"eigen_native", "Eigen native", regfit_bench::make_eigen_native_peer},
      {"eigen_sse2", "Eigen SSE2", regfit_bench::make_eigen_sse2_peer},
  };
  if (regfit_bench::make_openblas_peer(104, 3, 1, OpenBlasRoute::blocked)) {
    kinds.push_back({"openblas_1t", "OpenBLAS 1 thread", [](int n, int p) {
                       return regfit_bench::make_openblas_peer(n, p, 1, OpenBlasRoute::blocked);
                     }});
    kinds.push_back({"openblas_nt", "OpenBLAS all threads", [](int n, int p) {
                       return regfit_bench::make_openblas_peer(n, p, 0, OpenBlasRoute::blocked);
                     }});
    kinds.push_back({"openblas_whole_1t", "OpenBLAS textbook 1 thread", [](int n, int p) {
                       return regfit_bench::make_openblas_peer(n, p, 1, OpenBlasRoute::whole);
                     }});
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

// ------------------------------------------------------------------ rates

// The machine's rates at the width of the path regfit runs, each from
// independent chains kept in registers (an empty asm), with operands read
// from volatiles so that nothing folds:
//   separate: multiplies and adds, half and half (6 chains of each);
//   fused:    fused multiply-adds (12 chains);
//   division: vector divisions (8 chains);
// and the latency of one dependent chain of scalar multiply-adds and of
// scalar adds.  Each returns the number of vector operations done.
volatile double rate_one = 1.0, rate_zero = 0.0;

#if defined(__x86_64__) || defined(__i386__)
#define REGFIT_BENCH_X86 1
#include <immintrin.h>

#define RATE_CHAINS(V, SET1, ADD, STEP, N)                                                 \
  V c0 = SET1(rate_one), c1 = SET1(rate_one + 1), c2 = SET1(rate_one + 2);              \
  V c3 = SET1(rate_one + 3), c4 = SET1(rate_one + 4), c5 = SET1(rate_one + 5);          \
  V c6 = SET1(rate_one + 6), c7 = SET1(rate_one + 7), c8 = SET1(rate_one + 8);          \
  V c9 = SET1(rate_one + 9), c10 = SET1(rate_one + 10), c11 = SET1(rate_one + 11);      \
  for (long i = 0; i < iters; ++i) {                                                    \
    STEP;                                                                               \
    __asm__ volatile("" : "+v"(c0), "+v"(c1), "+v"(c2), "+v"(c3), "+v"(c4), "+v"(c5),   \
                     "+v"(c6), "+v"(c7), "+v"(c8), "+v"(c9), "+v"(c10), "+v"(c11));     \
  }                                                                                     \
  V all = c0;                                                                           \
  for (V x : {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11}) all = ADD(all, x);         \
  benchmark::DoNotOptimize(all);                                                        \
  return static_cast<double>(iters) * N;

#define RATE_KERNELS(SUFFIX, TARGET, V, SET1, MUL, ADD, FMA, DIV)                        \
  TARGET double separate_##SUFFIX(long iters) {                                         \
    const V m = SET1(rate_one), a = SET1(rate_zero);                                    \
    RATE_CHAINS(V, SET1, ADD,                                                              \
                (c0 = MUL(c0, m), c1 = ADD(c1, a), c2 = MUL(c2, m), c3 = ADD(c3, a),    \
                 c4 = MUL(c4, m), c5 = ADD(c5, a), c6 = MUL(c6, m), c7 = ADD(c7, a),    \
                 c8 = MUL(c8, m), c9 = ADD(c9, a), c10 = MUL(c10, m), c11 = ADD(c11, a)), \
                12)                                                                     \
  }                                                                                     \
  TARGET double fused_##SUFFIX(long iters) {                                            \
    const V m = SET1(rate_one), a = SET1(rate_zero);                                    \
    RATE_CHAINS(V, SET1, ADD,                                                              \
                (c0 = FMA(c0, m, a), c1 = FMA(c1, m, a), c2 = FMA(c2, m, a),            \
                 c3 = FMA(c3, m, a), c4 = FMA(c4, m, a), c5 = FMA(c5, m, a),            \
                 c6 = FMA(c6, m, a), c7 = FMA(c7, m, a), c8 = FMA(c8, m, a),            \
                 c9 = FMA(c9, m, a), c10 = FMA(c10, m, a), c11 = FMA(c11, m, a)),       \
                12)                                                                     \
  }                                                                                     \
  TARGET double divisions_##SUFFIX(long iters) {                                        \
    const V d = SET1(rate_one + 1e-9);                                                  \
    RATE_CHAINS(V, SET1, ADD,                                                              \
                (c0 = DIV(c0, d), c1 = DIV(c1, d), c2 = DIV(c2, d), c3 = DIV(c3, d),    \
                 c4 = DIV(c4, d), c5 = DIV(c5, d), c6 = DIV(c6, d), c7 = DIV(c7, d)),   \
                8)                                                                      \
  }

// SSE2 has no fused form: its "fused" rate is the separate one.
inline __m128d fma_sse2(__m128d c, __m128d m, __m128d a) { return _mm_add_pd(_mm_mul_pd(c, m), a); }
RATE_KERNELS(sse2, , __m128d, _mm_set1_pd, _mm_mul_pd, _mm_add_pd, fma_sse2, _mm_div_pd)
RATE_KERNELS(avx2, __attribute__((target("avx2,fma"))), __m256d, _mm256_set1_pd, _mm256_mul_pd,
             _mm256_add_pd, _mm256_fmadd_pd, _mm256_div_pd)
RATE_KERNELS(avx512, __attribute__((target("avx512f"))), __m512d, _mm512_set1_pd, _mm512_mul_pd,
             _mm512_add_pd, _mm512_fmadd_pd, _mm512_div_pd)
#endif

struct PathRates {
  const char* path;
  int lanes;
  bool fused;  // the path adds its exact products with a fused multiply-add
  double (*separate)(long), (*fused_ops)(long), (*divisions)(long);
};

// The rates of the path a call runs here.
PathRates path_rates(const char* path) {
#if REGFIT_BENCH_X86
  if (!std::strcmp(path, "avx512")) return {path, 8, true, separate_avx512, fused_avx512, divisions_avx512};
  if (!std::strcmp(path, "avx2")) return {path, 4, true, separate_avx2, fused_avx2, divisions_avx2};
  return {path, 2, false, separate_sse2, fused_sse2, divisions_sse2};
#else
  return {path, 1, false, nullptr, nullptr, nullptr};
#endif
}

void BM_rate(benchmark::State& state, double (*kernel)(long)) {
  double ops = 0;
  for (auto _ : state) ops += kernel(1 << 16);
  state.counters["ops"] = benchmark::Counter(ops, benchmark::Counter::kIsRate);
}

#if REGFIT_BENCH_X86
// The core clock, from one chain of dependent integer additions (one cycle
// each on every x86 core): processor cycle counters are often not available
// in virtual machines; this is.
void BM_clock(benchmark::State& state) {
  double adds = 0;
  for (auto _ : state) {
    unsigned x = 0;
    for (long i = 0; i < (1 << 16); ++i)
      __asm__ volatile(".rept 64\n\tadd $1, %0\n\t.endr" : "+r"(x));
    benchmark::DoNotOptimize(x);
    adds += 64.0 * (1 << 16);
  }
  state.counters["ops"] = benchmark::Counter(adds, benchmark::Counter::kIsRate);
}

// The latency of a fused multiply-add and of an add: one dependent chain.
__attribute__((target("fma"))) void BM_fma_chain(benchmark::State& state) {
  double steps = 0;
  for (auto _ : state) {
    double x = rate_zero;
    const double a = rate_one, b = rate_zero;
    for (long i = 0; i < (1 << 16); ++i)
      __asm__ volatile(".rept 16\n\tvfmadd231sd %2, %1, %0\n\t.endr" : "+x"(x) : "x"(a), "x"(b));
    benchmark::DoNotOptimize(x);
    steps += 16.0 * (1 << 16);
  }
  state.counters["ops"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}
void BM_add_chain(benchmark::State& state) {
  double steps = 0;
  for (auto _ : state) {
    double x = rate_zero;
    const double b = rate_zero;
    for (long i = 0; i < (1 << 16); ++i)
      __asm__ volatile(".rept 16\n\taddsd %1, %0\n\t.endr" : "+x"(x) : "x"(b));
    benchmark::DoNotOptimize(x);
    steps += 16.0 * (1 << 16);
  }
  state.counters["ops"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}
#endif

// ------------------------------------------------------------------ floors

// The vector operations one row costs in the two passes at W lanes, whatever
// the kernels' tiling, counting the unused lanes of each vector:
//   products: S(i, j) for j >= i, from the chunk of i on, in both passes;
//   other:    the column sums (both passes), the subtraction and the two
//             conversions of each chunk's z-scores, the products and sums of
//             the fitted values (across rows: 2 nsel + 2 a row over W);
//   divisions: one per chunk of z-scores, on a unit of their own.
struct RowWork {
  double products, other, divisions;
};
RowWork row_work(int ncol, int w) {
  const int nch = (ncol + w - 1) / w;
  double pairs = 0;
  for (int i = 0; i < ncol; ++i) pairs += nch - i / w;
  return {2 * pairs, 2.0 * nch + 3.0 * nch + (2.0 * (ncol - 1) + 2) / w, static_cast<double>(nch)};
}

struct Rates {
  double hz, separate, fused, divide, fma_latency, add_latency;  // per second
};

// Cycles per row below which the two passes cannot go: with each exact
// product and its sum one fused multiply-add, or a multiply and an add.
// Every S(i, j) takes one operation per row in each pass, in row order, so
// neither floor is below two latencies of that operation.
struct Floors {
  double fused, separate;
};
Floors floors(int ncol, const PathRates& path, const Rates& r) {
  const RowWork work = row_work(ncol, path.lanes);
  const double sep = r.separate / r.hz, fus = r.fused / r.hz;  // per cycle
  const double div = work.divisions * r.hz / r.divide;
  const double separate = std::max({(2 * work.products + work.other) / sep, div,
                                    2 * r.hz / r.add_latency});
  if (!path.fused) return {separate, separate};
  const double fused = std::max({work.products / fus, (work.products + work.other) / sep, div,
                                 2 * r.hz / r.fma_latency});
  return {fused, separate};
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

// Keeps the CPU time of each benchmark of one round (the median when
// repetitions are asked for) and the rates of its counters.
class RoundReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // "regfit/20/65536" -> s per call
  std::map<std::string, double> rate;     // "clock" -> operations per second

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      const std::string fn = run.run_name.function_name;
      seconds[fn + "/" + run.run_name.args] =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [name, c] : run.counters) rate[fn] = c.value;
    }
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? NAN : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One quantity over the rounds: its median, and its smallest and largest.
struct Spread {
  double mid, lo, hi;
};
Spread spread(const std::vector<double>& v) {
  if (v.empty()) return {NAN, NAN, NAN};
  return {median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

// --rounds N (3 by default), taken out of argv before Google Benchmark
// reads it.
int take_rounds(int& argc, char** argv) {
  int rounds = 3;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strncmp(argv[i], "--rounds=", 9)) rounds = std::max(1, std::atoi(argv[i] + 9));
    else argv[out++] = argv[i];
  }
  argc = out;
  return rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = take_rounds(argc, argv);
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
    std::printf("%-26s agrees with regfit to a relative %.1e\n", kind.title, worst);
    if (!(worst <= 1e-4)) {
      std::fprintf(stderr, "FAILED: %s disagrees with regfit (%.3g > 1e-4)\n", kind.title, worst);
      agree = false;
    }
  }
  if (!agree) return 1;
  if (kinds.size() < 6) std::printf("OpenBLAS or LAPACKE not found: no OpenBLAS peer\n");
  else std::printf("OpenBLAS: %s\n", regfit_bench::openblas_description());

  // regfit as a call runs here (the path chosen for each number of
  // columns), beside it on each wider path that runs here (when one is not
  // chosen everywhere), and on SSE2 (the baseline of every x86 build) beside
  // Eigen built for SSE2.  The rates of each path chosen somewhere.
  static const ri::VectorPath avx2 = ri::VectorPath::avx2, avx512 = ri::VectorPath::avx512,
                              sse2 = ri::VectorPath::sse2;
  std::vector<ri::VectorPath> chosen_paths;  // in the order of the list
  for (int ncol : kCols) {
    const ri::VectorPath c = ri::chosen_path(ncol);
    if (std::find(chosen_paths.begin(), chosen_paths.end(), c) == chosen_paths.end())
      chosen_paths.push_back(c);
  }
  std::sort(chosen_paths.begin(), chosen_paths.end());
  std::vector<const ri::VectorPath*> beside;
  for (const ri::VectorPath* p : {&avx2, &avx512})
    if (ri::path_kernels(*p) && !(chosen_paths.size() == 1 && chosen_paths[0] == *p)) beside.push_back(p);
#if REGFIT_BENCH_X86
  benchmark::RegisterBenchmark("clock", BM_clock)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("fma_chain", BM_fma_chain)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("add_chain", BM_add_chain)->Unit(benchmark::kMicrosecond);
  for (ri::VectorPath c : chosen_paths) {
    const PathRates r = path_rates(ri::path_name(c));
    const std::string suffix = std::string("_") + r.path;
    benchmark::RegisterBenchmark(("separate" + suffix).c_str(), BM_rate, r.separate)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("fused" + suffix).c_str(), BM_rate, r.fused_ops)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("divide" + suffix).c_str(), BM_rate, r.divisions)->Unit(benchmark::kMicrosecond);
  }
#endif
  for (int ncol : kCols)
    for (int nobs : kObs) {
      benchmark::RegisterBenchmark("regfit", time_regfit, nullptr)
          ->Args({ncol, nobs})->Unit(benchmark::kMicrosecond);
      for (const ri::VectorPath* p : beside)
        benchmark::RegisterBenchmark((std::string("regfit_") + ri::path_name(*p)).c_str(), time_regfit, p)
            ->Args({ncol, nobs})->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("regfit_sse2", time_regfit, &sse2)
          ->Args({ncol, nobs})->Unit(benchmark::kMicrosecond);
      for (const PeerKind& kind : kinds)
        benchmark::RegisterBenchmark(kind.name, time_peer, kind.make)
            ->Args({ncol, nobs})->Unit(benchmark::kMicrosecond);
    }

  const std::string load_before = load_average();
  std::vector<RoundReporter> done(rounds);
  for (RoundReporter& reporter : done) benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::string load_after = load_average();

  // Each rate and time: the median over the rounds.
  auto rate = [&](const char* what) {
    std::vector<double> v;
    for (const RoundReporter& r : done)
      if (r.rate.count(what)) v.push_back(r.rate.at(what));
    return median(v);
  };
  // The rates of each path chosen somewhere, by its name.
  std::map<std::string, Rates> rates_of;
  for (ri::VectorPath c : chosen_paths) {
    const std::string suffix = std::string("_") + path_rates(ri::path_name(c)).path;
    const Rates r = {rate("clock"), rate(("separate" + suffix).c_str()), rate(("fused" + suffix).c_str()),
                     rate(("divide" + suffix).c_str()), rate("fma_chain"), rate("add_chain")};
    if (!(r.hz > 0 && r.separate > 0 && r.fused > 0 && r.divide > 0 && r.fma_latency > 0 &&
          r.add_latency > 0))
      return 0;  // filtered: no table
    rates_of[ri::path_name(c)] = r;
  }
  std::printf("\nregfit vector paths as chosen here:");
  for (int ncol : kCols) std::printf(" %d columns %s;", ncol, ri::path_name(ri::chosen_path(ncol)));
  std::printf(" (the SSE2 columns run the SSE2 path)\n");
  std::printf("%d rounds; load average %s before, %s after\n", rounds, load_before.c_str(),
              load_after.c_str());
  for (const auto& [name, rates] : rates_of) {
    const int w = path_rates(name.c_str()).lanes;
    std::printf("core clock from a chain of dependent integer additions: %.2f GHz; latency of a "
                "multiply-add %.1f cycles, of an add %.1f; at %d lanes (%s): %.2f separate "
                "multiplies and adds a cycle, %.2f fused multiply-adds a cycle, a division every "
                "%.1f cycles\n",
                rates.hz * 1e-9, rates.hz / rates.fma_latency, rates.hz / rates.add_latency, w,
                name.c_str(), rates.separate / rates.hz, rates.fused / rates.hz,
                rates.hz / rates.divide);
  }
  std::printf("CPU time per call and cycles per row (time x clock / nobs): medians over the "
              "rounds; ratios: the median of each round's ratio (below 1: regfit faster), with "
              "the smallest and largest\n\n");

  auto times = [&](const std::string& who, const std::string& args) {
    std::vector<double> v;
    for (const RoundReporter& r : done) {
      auto it = r.seconds.find(who + args);
      if (it != r.seconds.end()) v.push_back(it->second);
    }
    return v;
  };
  auto ratios = [&](const std::string& a, const std::string& b, const std::string& args) {
    const std::vector<double> x = times(a, args), y = times(b, args);
    std::vector<double> v;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) v.push_back(x[i] / y[i]);
    return spread(v);
  };
  double moved = 0;  // the widest range of a ratio over the rounds
  auto cell = [&](const Spread& s) {
    if (std::isnan(s.mid)) return std::string(" – |");
    moved = std::max(moved, s.hi - s.lo);
    char buf[64];
    if (rounds > 1) std::snprintf(buf, sizeof buf, " %.2f (%.2f–%.2f) |", s.mid, s.lo, s.hi);
    else std::snprintf(buf, sizeof buf, " %.2f |", s.mid);
    return std::string(buf);
  };

  std::vector<const PeerKind*> shown;
  for (const PeerKind& kind : kinds)
    if (std::string(kind.name) != "eigen_sse2") shown.push_back(&kind);
  std::string head = "| ncol | nobs | regfit µs | cycles/row | fused floor | separate floor | /fused floor |";
  std::string rule = "|---:|---:|---:|---:|---:|---:|---:|";
  for (const PeerKind* kind : shown) {
    head += std::string(" /") + kind->title + " |";
    rule += "---:|";
  }
  for (const ri::VectorPath* p : beside) {
    head += std::string(" /") + (*p == avx2 ? "AVX2" : "AVX-512") + " path |";
    rule += "---:|";
  }
  head += " SSE2 µs | SSE2 /Eigen SSE2 |";
  rule += "---:|---:|";
  std::printf("%s\n%s\n", head.c_str(), rule.c_str());
  for (int ncol : kCols)
    for (int nobs : kObs) {
      const std::string args = "/" + std::to_string(ncol) + "/" + std::to_string(nobs);
      const double t = median(times("regfit", args));
      if (std::isnan(t)) continue;  // filtered
      const std::string chosen = ri::path_name(ri::chosen_path(ncol));
      const Rates& rates = rates_of.at(chosen);
      const Floors f = floors(ncol, path_rates(chosen.c_str()), rates);
      const double cycles = t * rates.hz / nobs;
      std::printf("| %d | %d | %.2f | %.1f | %.1f | %.1f | %.2f |", ncol, nobs, t * 1e6, cycles,
                  f.fused, f.separate, cycles / f.fused);
      for (const PeerKind* kind : shown) std::printf("%s", cell(ratios("regfit", kind->name, args)).c_str());
      for (const ri::VectorPath* p : beside)
        std::printf("%s", cell(ratios("regfit", std::string("regfit_") + ri::path_name(*p), args)).c_str());
      std::printf(" %.2f |%s\n", median(times("regfit_sse2", args)) * 1e6,
                  cell(ratios("regfit_sse2", "eigen_sse2", args)).c_str());
    }
  if (rounds > 1) std::printf("\nthe widest range of one ratio over the rounds: %.2f\n", moved);

  // The OpenBLAS peer against the textbook route: the expert's must be no
  // slower.
  if (kinds.size() >= 6) {
    std::printf("\nOpenBLAS, the expert's route / the textbook route (1 thread):\n\n"
                "| ncol | nobs | expert µs | textbook µs | expert / textbook |\n|---:|---:|---:|---:|---:|\n");
    for (int ncol : kCols)
      for (int nobs : kObs) {
        const std::string args = "/" + std::to_string(ncol) + "/" + std::to_string(nobs);
        const double e = median(times("openblas_1t", args)), b = median(times("openblas_whole_1t", args));
        if (std::isnan(e) || std::isnan(b)) continue;
        std::printf("| %d | %d | %.2f | %.2f |%s\n", ncol, nobs, e * 1e6, b * 1e6,
                    cell(ratios("openblas_1t", "openblas_whole_1t", args)).c_str());
      }
  }
  return 0;
}
