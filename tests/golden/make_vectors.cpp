// Records the golden vectors (format: vectors.h) that the Windows builds must
// reproduce bit for bit:
//   - the whole-call cases of the library's own tests,
//   - seeded random in-contract calls: every kind of flag value, ncase from
//     negative to a few hundred, degenerate data (constant and duplicated
//     columns, too few cases, NaN, infinities, subnormals, large offsets),
//   - calls outside the contract.
// Each call gets a parameter and data block exactly as long as it may read.
//
// Usage: regfit_make_vectors FILE
// After writing FILE the program reads it back and replays every record in
// reverse order against this build: a call must not depend on the calls
// before it, and the file must hold what was recorded.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support.h"
#include "vectors.h"

namespace rt = regfit_test;
using rt::Lcg;
using rt::Problem;

namespace {

struct Call {
  std::vector<int32_t> param;
  std::vector<float> data;  // empty: called with a null data pointer
  std::vector<uint32_t> before;
};

std::vector<uint32_t> sentinels() {
  std::vector<uint32_t> w(REGFIT_RESULT_WORDS);
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i) w[i] = rt::sentinel(i);
  return w;
}

// Words of param that a call may read: up to the last case flag, else up to
// the last variable flag, else words 0 and 1.
size_t param_words(int32_t nvar, int32_t ncase) {
  if (nvar < 0 || nvar > REGFIT_MAX_VARS || ncase > REGFIT_MAX_CASES) return 2;
  if (ncase >= 1) return 30 + static_cast<size_t>(ncase);
  return nvar >= 1 ? 11 + static_cast<size_t>(nvar) : 2;
}

// A call from a test problem, both blocks cut to what the call may read.
Call from_problem(const Problem& p) {
  Call c;
  c.param = p.param;
  c.param.resize(param_words(p.param[0], p.param[1]));
  if (p.param[1] >= 1) c.data = p.data;
  c.data.resize(p.param[1] >= 1 && p.param[0] >= 0 ? (p.param[0] + 1) * p.param[1] : 0);
  c.before = sentinels();
  return c;
}

Call out_of_contract(int32_t nvar, int32_t ncase) {
  Call c;
  c.param = {nvar, ncase};
  c.before = sentinels();
  return c;
}

// ------------------------------------------------------------ test cases
// The whole-call cases of tests/*.cpp, in the order of the files.
void test_cases(std::vector<Call>& out) {
  auto add = [&](const Problem& p) { out.push_back(from_problem(p)); };
  const Problem typical = Problem::make({{1, 3, 2, 5}, {1, 2, 3, 4}, {1, 0, 1, 0}});
  const Problem five_by_three = Problem::make({{2.385f, -1.25f, 7.5f, 3.125f, 0.875f},
                                               {10.5f, 11.25f, 12.75f, 9.5f, 13.0f},
                                               {-4.0f, -3.5f, 1.0f, 6.25f, 2.0f},
                                               {0.125f, 0.5f, 0.75f, 0.25f, 0.375f}});
  // test_result_block.cpp
  add(typical);
  for (int nsel : {0, 1, 7, 18, 19}) {
    Problem p = rt::random_problem(100 + nsel, 19, 60);
    for (int k = nsel + 1; k <= 19; ++k) p.var_flag(k) = 0;
    add(p);
  }
  {
    Problem p = Problem::make({{1, 2, 3, 4}, {2.5f, 7.25f, 1.0f, 3.0f}});
    p.var_flag(1) = 0;
    add(p);
    add(Problem::make({{1, 2, 3, 4}}));
  }
  for (int nvar : {2, 19}) {
    Problem p = rt::random_problem(3, nvar, 8);
    for (int c = 0; c < 8; ++c) p.case_flag(c) = 0;
    add(p);
  }
  {
    Problem one = Problem::make({{3.5f}});
    one.param[1] = 0;
    add(one);
  }
  add(Problem::make({{2.385f}, {1.5f}, {-7.25f}}));
  add(Problem::make({{3, 5, 7, 9, 11}, {1, 2, 3, 4, 5}}));
  for (int pos = 1; pos <= 3; ++pos) {
    Problem p = rt::random_problem(31, 3, 9);
    for (int c = 0; c < 9; ++c) p.data[pos * 9 + c] = 2.0f;
    add(p);
  }
  add(Problem::make({{1, -1, -1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}}));
  add(Problem::make({{1e30f, -2e30f, 3.5e30f, 0.5e30f}, {1e-9f, 2e-9f, 3.1e-9f, 4e-9f}}));

  // test_selection.cpp
  {
    Problem p = five_by_three;
    p.var_flag(2) = 0;
    const int32_t flags[5] = {0, 1, 1, 0, 1};
    for (int c = 0; c < 5; ++c) p.case_flag(c) = flags[c];
    add(p);
  }
  add(Problem::make({{rt::from_bits(0x7FA00001u), -INFINITY, 1.5f}, {INFINITY, -0.0f, 2.5f}}));
  for (int32_t v : {0, 2, -1, 257, INT_MIN, INT_MAX}) {
    Problem var = five_by_three;
    var.var_flag(2) = v;
    add(var);
    Problem cas = five_by_three;
    cas.case_flag(3) = v;
    add(cas);
  }
  {
    add(five_by_three);
    Problem p = five_by_three;
    for (int w = 2; w <= 10; ++w) p.param[w] = 1 - 7 * w;
    for (int w = 14; w < 30; ++w) p.param[w] = 1;
    add(p);
    Problem q = five_by_three;
    q.var_flag(2) = 0;
    q.case_flag(1) = 0;
    add(q);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int c = 0; c < 5; ++c) q.data[2 * 5 + c] = nan;
    for (int s = 0; s <= 3; ++s) q.data[s * 5 + 1] = nan;
    add(q);
  }
  add(Problem::make({{1.5f, 2.25f, 4.0f}}));
  for (int32_t ncase : {0, -1, INT_MIN}) {
    Call c;
    c.param.assign(14, 0);
    c.param[0] = 3;
    c.param[1] = ncase;
    c.param[11] = 1;
    c.param[13] = 1;
    c.before = sentinels();
    out.push_back(c);
  }
  {
    Problem p = rt::random_problem(7, 5, 40);
    p.case_flag(3) = 0;
    p.var_flag(4) = 2;
    add(p);
  }
  const int32_t rejected[][2] = {{-1, 4},         {-1, 0},
                                 {20, 4},         {INT_MIN, 10},
                                 {INT_MAX, 10},   {2, REGFIT_MAX_CASES + 1},
                                 {0, INT_MAX},    {-5, INT_MAX}};
  for (const auto& r : rejected) {
    add(rt::random_problem(11, 4, 30));  // something in the work areas first
    out.push_back(out_of_contract(r[0], r[1]));
  }
  {
    Problem big = rt::random_problem(5, 19, REGFIT_MAX_CASES);
    for (int c = 0; c < REGFIT_MAX_CASES; c += 3) big.case_flag(c) = 0;
    add(big);
  }
  {
    Problem small = rt::random_problem(21, 3, 12);
    small.case_flag(4) = 0;
    Problem no_case = small;
    for (int c = 0; c < 12; ++c) no_case.case_flag(c) = 0;
    Problem no_var = small;
    for (int k = 1; k <= 3; ++k) no_var.var_flag(k) = 0;
    const Problem larger = rt::random_problem(22, 17, 500);
    for (const Problem* p : {&small, &no_case, &no_var}) {
      add(*p);
      add(larger);
      add(*p);
    }
  }

  // test_analysis.cpp
  {
    Problem p = Problem::make({{2.385f, 1.5f, -0.25f}, {9, 8, 7}});
    p.var_flag(1) = 0;
    add(p);
  }
  add(rt::random_problem(77, 6, 40));
  add(rt::random_problem(5, 5, 50));
  {
    Lcg g(8);
    std::vector<std::vector<float>> runs(4, std::vector<float>(30));
    for (int c = 0; c < 30; ++c) {
      for (int k = 1; k <= 3; ++k)
        runs[k][c] = static_cast<float>(static_cast<int>(g.next() % 64) - 20);
      runs[0][c] = 3.25f + 1.5f * runs[1][c] - 0.75f * runs[2][c] + 2.125f * runs[3][c];
    }
    add(Problem::make(runs));
  }
  add(rt::random_problem(13, 4, 200));
  add(rt::random_problem(17, 1, 25));
  add(rt::random_problem(19, 6, 80));
  {
    Problem constant = rt::random_problem(23, 3, 10);
    for (int c = 0; c < 10; ++c) constant.data[2 * 10 + c] = 7.25f;
    add(constant);
    Problem no_case = rt::random_problem(23, 3, 10);
    for (int c = 0; c < 10; ++c) no_case.case_flag(c) = 0;
    add(no_case);
  }
  {
    Problem p = rt::random_problem(29, 3, 20);
    for (int c = 0; c < 20; ++c) p.data[3 * 20 + c] = p.data[1 * 20 + c];
    add(p);
  }
  add(rt::random_problem(31, 2, 15));
  add(rt::random_problem(37, 1, 30));
  add(rt::random_problem(41, 8, 300));
  {
    Problem p = rt::random_problem(43, 3, 40);
    for (int c = 0; c < 40; ++c) p.data[c] = p.data[40 + c];
    add(p);
  }
  {
    Problem p = rt::random_problem(47, 3, 12);
    for (int k = 1; k <= 3; ++k) p.var_flag(k) = 0;
    add(p);
  }
}

// ------------------------------------------------------------ random calls
int32_t any_int(Lcg& g) { return static_cast<int32_t>(g.next() ^ (g.next() << 16)); }

// A flag word: mostly 1, otherwise 0, 2, -1 or any other number.
int32_t flag(Lcg& g, int percent_one) {
  const int r = static_cast<int>(g.next() % 100);
  if (r < percent_one) return 1;
  switch (r % 5) {
    case 0: return 0;
    case 1: return 2;
    case 2: return -1;
    case 3: return r % 2 ? INT_MIN : INT_MAX;
    default: return any_int(g) | 2;  // never 1
  }
}

// One value of a column of the given kind.
float value(Lcg& g, int kind, double centre, double spread) {
  switch (kind) {
    case 0: return g.value(centre - spread, centre + spread);
    case 1: return static_cast<float>(1.0e6 + 37.0 * centre + g.value(-4, 4));  // large offset
    case 2: return static_cast<float>(centre * 1e-20 + g.value(-1, 1) * 3.7e-21);
    case 3: {  // subnormal floats, with some normal ones among them
      const float sub = static_cast<float>(g.value(-1, 1) * 1.1e-38);
      return g.next() % 4 ? sub : g.value(-1e-37, 1e-37);
    }
    case 4: return static_cast<float>(g.value(-1, 1) * 3.0e37);  // beyond float range when squared
    case 5: return static_cast<float>(static_cast<int>(g.next() % 21) - 10);  // exact grid
    default: return static_cast<float>(-2.0e7 + g.value(-spread, spread));   // offset below zero
  }
}

Call random_call(uint64_t seed) {
  Lcg g(seed);
  const int32_t nvar = static_cast<int32_t>(g.next() % 20);
  int32_t ncase;
  const int r = static_cast<int>(g.next() % 100);
  if (r < 3) ncase = -static_cast<int32_t>(g.next() % 4) - 1;
  else if (r < 4) ncase = INT_MIN + static_cast<int32_t>(g.next() % 3);
  else if (r < 7) ncase = 0;
  else if (r < 20) ncase = 1 + static_cast<int32_t>(g.next() % (nvar + 2));  // too few cases
  else if (r < 85) ncase = 2 + static_cast<int32_t>(g.next() % 60);
  else ncase = 61 + static_cast<int32_t>(g.next() % 240);

  Call c;
  c.param.resize(param_words(nvar, ncase));
  c.param[0] = nvar;
  c.param[1] = ncase;
  // Unread words (2..10, flags beyond nvar) hold anything.
  for (size_t w = 2; w < c.param.size() && w < 30; ++w) c.param[w] = any_int(g);
  const int var_ones = 40 + static_cast<int>(g.next() % 60);
  for (int k = 1; k <= nvar && 10u + k < c.param.size(); ++k) c.param[10 + k] = flag(g, var_ones);
  const bool no_case = g.next() % 25 == 0;
  for (int32_t k = 0; k < ncase; ++k) c.param[30 + k] = no_case ? flag(g, 0) : flag(g, 85);

  if (ncase >= 1) {
    const int32_t nrun = nvar + 1;
    c.data.resize(static_cast<size_t>(nrun) * ncase);
    auto at = [&](int s, int i) -> float& { return c.data[static_cast<size_t>(s) * ncase + i]; };
    const int mixed = g.next() % 5 == 0;
    const int kind0 = static_cast<int>(g.next() % 7);
    for (int s = 1; s < nrun; ++s) {
      const int kind = mixed ? static_cast<int>(g.next() % 7) : kind0;
      const double centre = g.value(-100, 100);
      const double spread = 0.5 + g.value(0, 60);
      for (int i = 0; i < ncase; ++i) at(s, i) = value(g, kind, centre, spread);
    }
    // The dependent variable: a linear signal plus noise of its kind.
    std::vector<double> b(nrun);
    for (int s = 1; s < nrun; ++s) b[s] = g.value(-3, 3);
    for (int i = 0; i < ncase; ++i) {
      double y = value(g, kind0, 12.375, 20);
      for (int s = 1; s < nrun; ++s) y += b[s] * at(s, i) * (kind0 == 1 || kind0 == 6 ? 1e-3 : 1);
      at(0, i) = static_cast<float>(y);
    }
    // Degenerate columns and values.
    if (nvar >= 1 && g.next() % 14 == 0) {  // a constant column
      const int s = static_cast<int>(g.next() % nrun);
      const float v = g.value(-9, 9);
      for (int i = 0; i < ncase; ++i) at(s, i) = v;
    }
    if (nvar >= 2 && g.next() % 14 == 0) {  // two equal columns
      const int a = 1 + static_cast<int>(g.next() % nvar);
      const int d = 1 + static_cast<int>(g.next() % nvar);
      for (int i = 0; i < ncase; ++i) at(d, i) = at(a, i);
    }
    if (nvar >= 1 && g.next() % 12 == 0) {  // y equal to one variable
      const int a = 1 + static_cast<int>(g.next() % nvar);
      for (int i = 0; i < ncase; ++i) at(0, i) = at(a, i);
    }
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY,
                              rt::from_bits(0x7FA00001u), rt::from_bits(0xFFC00000u), -0.0f,
                              rt::from_bits(0x00000001u), std::numeric_limits<float>::max()};
    if (g.next() % 10 == 0) {
      const int n = 1 + static_cast<int>(g.next() % 3);
      for (int j = 0; j < n; ++j)
        c.data[g.next() % c.data.size()] = specials[g.next() % (sizeof specials / sizeof *specials)];
    }
    // Values the call never reads: left-out variables and cases hold NaN.
    if (g.next() % 4 == 0) {
      for (int s = 1; s < nrun; ++s)
        for (int i = 0; i < ncase; ++i)
          if (c.param[10 + s] != 1 || c.param[30 + i] != 1) at(s, i) = specials[0];
    }
  }

  // Result block: sentinels, or random bits including NaN patterns.
  c.before = sentinels();
  if (g.next() % 5 == 0)
    for (auto& w : c.before) w = g.next() % 7 ? (g.next() ^ (g.next() << 15)) : 0x7FA00000u | (g.next() & 0xFF);
  return c;
}

// ------------------------------------------------------------ file
void put(std::FILE* f, uint32_t w) {
  const unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                              static_cast<unsigned char>(w >> 16),
                              static_cast<unsigned char>(w >> 24)};
  std::fwrite(b, 1, 4, f);
}

std::vector<uint32_t> run(const Call& c) {
  std::vector<uint32_t> result = c.before;
  regfit(c.param.data(), reinterpret_cast<float*>(result.data()),
         c.data.empty() ? nullptr : c.data.data());
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::vector<Call> calls;
  test_cases(calls);
  const size_t from_tests = calls.size();
  for (uint64_t seed = 1; seed <= 2400; ++seed) calls.push_back(random_call(0x5EED0000u + seed));
  Lcg g(99);
  for (int i = 0; i < 12; ++i) {
    const int32_t nvar = i % 3 == 0 ? -1 - static_cast<int32_t>(g.next() % 1000)
                                    : static_cast<int32_t>(20 + g.next() % 100000);
    const int32_t ncase = i % 2 ? REGFIT_MAX_CASES + 1 + static_cast<int32_t>(g.next() % 70000)
                                : static_cast<int32_t>(g.next() % 300) - 5;
    calls.push_back(out_of_contract(nvar, ncase));
    calls.push_back(random_call(0xA11CE000u + i));
  }

  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  put(f, RV_MAGIC);
  put(f, RV_VERSION);
  put(f, static_cast<uint32_t>(calls.size()));
  put(f, 0);
  for (const Call& c : calls) {
    const std::vector<uint32_t> after = run(c);
    put(f, static_cast<uint32_t>(c.param.size()));
    put(f, static_cast<uint32_t>(c.data.size()));
    put(f, static_cast<uint32_t>(c.before.size()));
    put(f, 0);
    for (int32_t w : c.param) put(f, static_cast<uint32_t>(w));
    for (float v : c.data) put(f, rt::bits(v));
    for (uint32_t w : c.before) put(f, w);
    for (uint32_t w : after) put(f, w);
  }
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }

  // Read back and replay, last record first.
  rv_file file;
  if (rv_open(&file, argv[1]) != 0) return 1;
  std::vector<rv_record> records;
  rv_record rec;
  int more;
  while ((more = rv_next(&file, &rec)) == 1) records.push_back(rec);
  if (more < 0 || records.size() != calls.size() || file.count != calls.size()) {
    std::fprintf(stderr, "%s: cut short or miscounted\n", argv[1]);
    return 1;
  }
  unsigned bad = 0;
  size_t nan_words = 0;
  for (size_t i = records.size(); i-- > 0;) {
    const rv_record& r = records[i];
    std::vector<uint32_t> result(r.before, r.before + r.nresult);
    regfit(reinterpret_cast<const int32_t*>(r.param), reinterpret_cast<float*>(result.data()),
           r.ndata ? reinterpret_cast<const float*>(r.data) : nullptr);
    bad += rv_compare(&r, result.data(), static_cast<uint32_t>(i), "native replay");
    for (uint32_t k = 0; k < r.nresult; ++k)
      nan_words += r.after[k] != r.before[k] && r.after[k] == rt::CANONICAL_NAN;
  }
  rv_close(&file);
  if (bad) {
    std::fprintf(stderr, "%u result words differ on replay\n", bad);
    return 1;
  }
  std::printf("%zu vectors (%zu from the library tests, %zu random, %zu NaN words written) in %s\n",
              records.size(), from_tests, records.size() - from_tests, nan_words, argv[1]);
  std::printf("native replay in reverse order: every result word identical\n");
  return 0;
}
