// Each vector path that runs here against the AVX2 path (or the widest
// other path), call by call: the measurement behind the table of choices in
// src/kernels/dispatch.cpp.  Every path gives the same bits, so the choice
// is free; this says which is faster on the processor at hand.
//
//   regfit_bench_paths [--rounds=N] [--cols=3,11,20|all] [--obs=104,1024,...]
//                      [--rows-fit]
//
// Each round times every path at every size (CPU time of this thread, a
// batch of calls of about 2 ms), the paths in a rotating order; a ratio is
// taken within a round (neighbours in time) and the table gives its median
// over the rounds with the smallest and the largest.  "chosen" is what a
// call of regfit runs here; with --rows-fit, each path also as it runs a
// block with unselected cases (the fitted values from the block's rows, not
// from the caller's columns).  Then the inversion alone, order by order.
// Prints the processor's vendor, family and model and the load average.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "boundary/boundary.h"
#include "kernels/kernels.h"
#include "problem.h"
#include "regfit.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

namespace ri = regfit_internal;

double thread_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

std::string processor() {
  std::string s;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  char vendor[13] = {};
  __get_cpuid(0, &a, &b, &c, &d);
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  __get_cpuid(1, &a, &b, &c, &d);
  const unsigned base = (a >> 8) & 15, model = (a >> 4) & 15;
  const unsigned family = base == 15 ? base + ((a >> 20) & 255) : base;
  const unsigned full_model = base == 6 || base == 15 ? model + (((a >> 16) & 15) << 4) : model;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s family %u model %u", vendor, family, full_model);
  s = buf;
#endif
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);)
    if (line.rfind("model name", 0) == 0) {
      s += " (" + line.substr(line.find(':') + 2) + ")";
      break;
    }
  return s;
}

using regfit_bench::load_average;
using regfit_bench::make_problem;
using regfit_bench::Problem;

struct Variant {
  std::string name;
  const ri::Kernels* kernels;
};

// A path's kernels, its fitted values taken from the block's rows.
template <int P>
void fit_from_rows(int32_t nsel, int32_t nrows, int32_t) {
  static const ri::Kernels* k = ri::path_kernels(static_cast<ri::VectorPath>(P));
  k->add_fit_and_zscore_moments(nsel, nrows, -1);
}
template <int P>
const ri::Kernels* rows_fit_kernels() {
  static ri::Kernels k;
  const ri::Kernels* path = ri::path_kernels(static_cast<ri::VectorPath>(P));
  if (!path) return nullptr;
  k = *path;
  k.add_fit_and_zscore_moments = fit_from_rows<P>;
  return &k;
}
const ri::Kernels* rows_fit(int32_t path) {
  static const ri::Kernels* (*const each[])() = {rows_fit_kernels<0>, rows_fit_kernels<1>,
                                                 rows_fit_kernels<2>, rows_fit_kernels<3>,
                                                 rows_fit_kernels<4>, rows_fit_kernels<5>};
  static_assert(sizeof each / sizeof each[0] == ri::PATH_COUNT, "one per path");
  return each[path]();
}

struct Spread {
  double mid, lo, hi;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

std::vector<int> parse_list(const char* s) {
  std::vector<int> v;
  for (const char* p = s; *p;) {
    v.push_back(std::atoi(p));
    while (*p && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return v;
}

// Seconds per call of f, over a batch of about 2 ms.
template <class F>
double per_call(F&& f, long& reps) {
  for (;;) {
    const double t0 = thread_seconds();
    for (long i = 0; i < reps; ++i) f();
    const double t = thread_seconds() - t0;
    if (t >= 1e-3 || reps > (1L << 30)) {
      if (t < 2e-3) reps *= 2;
      return t / static_cast<double>(reps);
    }
    reps *= 4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  bool with_rows_fit = false;
  std::vector<int> cols = {3, 11, 20}, obs = {104, 1024, 16384, 65536};
  for (int a = 1; a < argc; ++a) {
    if (!std::strncmp(argv[a], "--rounds=", 9)) rounds = std::atoi(argv[a] + 9);
    else if (!std::strcmp(argv[a], "--cols=all")) {
      cols.clear();
      for (int c = 1; c <= 20; ++c) cols.push_back(c);
    } else if (!std::strncmp(argv[a], "--cols=", 7)) cols = parse_list(argv[a] + 7);
    else if (!std::strncmp(argv[a], "--obs=", 6)) obs = parse_list(argv[a] + 6);
    else if (!std::strcmp(argv[a], "--rows-fit")) with_rows_fit = true;
    else {
      std::fprintf(stderr, "usage: %s [--rounds=N] [--cols=3,11,20|all] [--obs=104,...] [--rows-fit]\n", argv[0]);
      return 2;
    }
  }
  if (rounds < 1 || cols.empty() || obs.empty()) return 2;

  std::vector<Variant> variants;
  for (int32_t i = 1; i < ri::PATH_COUNT; ++i) {  // the generic path is no candidate
    const auto path = static_cast<ri::VectorPath>(i);
    if (const ri::Kernels* k = ri::path_kernels(path)) variants.push_back({ri::path_name(path), k});
    if (const ri::Kernels* k = with_rows_fit ? rows_fit(i) : nullptr)
      variants.push_back({std::string(ri::path_name(path)) + " rows-fit", k});
  }
  if (variants.empty()) return 0;
  variants.push_back({"chosen", &ri::active_kernels()});
  // The baseline: AVX2 where it runs, else the first path measured.
  size_t base = 0;
  for (size_t v = 0; v < variants.size(); ++v)
    if (variants[v].name == "avx2") base = v;
  const size_t nv = variants.size();

  std::printf("processor: %s\n", processor().c_str());
  std::printf("load average before: %s\n", load_average().c_str());
  std::printf("chosen here:");
  for (int c : cols) std::printf(" %d columns %s;", c, ri::path_name(ri::chosen_path(c)));
  std::printf("\n%d rounds; ratios against the %s path, median (smallest–largest)\n\n", rounds,
              variants[base].name.c_str());

  // Whole calls.
  std::vector<float> result(REGFIT_RESULT_WORDS);
  const size_t cells = cols.size() * obs.size();
  std::vector<std::vector<std::vector<double>>> t(cells, std::vector<std::vector<double>>(nv));
  std::vector<Problem> problems;
  for (int c : cols)
    for (int n : obs) problems.push_back(make_problem(c, n));
  std::vector<long> reps(cells * nv, 1);
  for (int round = 0; round < rounds; ++round)
    for (size_t cell = 0; cell < cells; ++cell)
      for (size_t s = 0; s < nv; ++s) {
        const size_t v = (s + static_cast<size_t>(round) + cell) % nv;
        const Problem& p = problems[cell];
        const ri::Kernels& k = *variants[v].kernels;
        t[cell][v].push_back(per_call(
            [&] { ri::run_call(k, p.param.data(), result.data(), p.data.data()); },
            reps[cell * nv + v]));
      }

  std::printf("| ncol | nobs | %s µs |", variants[base].name.c_str());
  for (size_t v = 0; v < nv; ++v)
    if (v != base) std::printf(" %s / %s |", variants[v].name.c_str(), variants[base].name.c_str());
  std::printf("\n|---:|---:|---:|");
  for (size_t v = 1; v < nv; ++v) std::printf("---:|");
  std::printf("\n");
  for (size_t cell = 0; cell < cells; ++cell) {
    std::printf("| %d | %d | %.2f |", cols[cell / obs.size()], obs[cell % obs.size()],
                spread(t[cell][base]).mid * 1e6);
    for (size_t v = 0; v < nv; ++v) {
      if (v == base) continue;
      std::vector<double> r;
      for (int round = 0; round < rounds; ++round) r.push_back(t[cell][v][round] / t[cell][base][round]);
      const Spread s = spread(r);
      std::printf(" %.2f (%.2f–%.2f) |", s.mid, s.lo, s.hi);
    }
    std::printf("\n");
  }

  // The inversion alone, of a well-conditioned matrix, order by order.
  std::printf("\nthe inversion alone, ns:\n\n| order |");
  for (size_t v = 0; v < nv; ++v) std::printf(" %s |", variants[v].name.c_str());
  std::printf("\n|---:|");
  for (size_t v = 0; v < nv; ++v) std::printf("---:|");
  std::printf("\n");
  for (int n = 1; n <= ri::MAX_COLS; ++n) {
    std::vector<double> m(static_cast<size_t>(n) * n), a(m.size());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) m[static_cast<size_t>(i) * n + j] = i == j ? n + 1.0 : 1.0 / (1 + i + j);
    std::vector<std::vector<double>> tv(nv);
    std::vector<long> r(nv, 1);
    for (int round = 0; round < rounds; ++round)
      for (size_t s = 0; s < nv; ++s) {
        const size_t v = (s + static_cast<size_t>(round)) % nv;
        tv[v].push_back(per_call(
            [&] {
              a = m;
              ri::mat_inv(*variants[v].kernels, n, a.data());
              __asm__ volatile("" : : "r"(a.data()) : "memory");
            },
            r[v]));
      }
    std::printf("| %d |", n);
    for (size_t v = 0; v < nv; ++v) std::printf(" %.0f |", spread(tv[v]).mid * 1e9);
    std::printf("\n");
  }
  std::printf("\nload average after: %s\n", load_average().c_str());
  return 0;
}
