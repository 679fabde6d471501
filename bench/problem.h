// The benchmarks' problem and their notes on the machine, shared by the
// benchmark against the peers and the comparison of the vector paths.
#ifndef REGFIT_BENCH_PROBLEM_H
#define REGFIT_BENCH_PROBLEM_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace regfit_bench {

// One well-conditioned problem: ncol - 1 independents with noise and a
// linear signal in y; every variable and case selected.  Seeded by its
// size, so every run and every program times the same data.
struct Problem {
  int ncol = 0, nobs = 0;
  std::vector<int32_t> param;
  std::vector<float> data;  // runs: y, then x1 .. x(ncol-1)
};

inline Problem make_problem(int ncol, int nobs) {
  uint64_t state = 0x5EED0000u + static_cast<uint64_t>(ncol) * 100003u + static_cast<uint64_t>(nobs);
  auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  Problem p;
  p.ncol = ncol;
  p.nobs = nobs;
  const int nvar = ncol - 1;
  p.param.assign(30 + static_cast<std::size_t>(nobs), 1);
  for (int w = 2; w <= 29; ++w) p.param[w] = w >= 11 && w <= 10 + nvar ? 1 : 0;
  p.param[0] = nvar;
  p.param[1] = nobs;
  p.data.resize(static_cast<std::size_t>(ncol) * nobs);
  for (int k = 1; k <= nvar; ++k)
    for (int c = 0; c < nobs; ++c)
      p.data[static_cast<std::size_t>(k) * nobs + c] = static_cast<float>(-50.0 + 200.0 * uniform());
  for (int c = 0; c < nobs; ++c) {
    double y = 12.375;
    for (int k = 1; k <= nvar; ++k)
      y += (k % 3 - 1.3) * 0.71 * p.data[static_cast<std::size_t>(k) * nobs + c];
    p.data[c] = static_cast<float>(y + 80.0 * (uniform() - 0.5));
  }
  return p;
}

// The load average as /proc/loadavg gives it, printed beside the figures.
inline std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a.empty() ? "unknown" : a + " " + b + " " + c;
}

}  // namespace regfit_bench

#endif
