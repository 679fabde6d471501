// The library against its reference model: thousands of seeded random calls
// of every kind, compared word for word (result block and work areas).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "reference_model.h"
#include "support.h"

namespace regfit_internal {
// Test names and messages show the path by name.
void PrintTo(VectorPath path, std::ostream* os) {
  static const char* const names[] = {"generic", "sse2", "avx2", "neon", "simd128"};
  *os << names[static_cast<int>(path)];
}
}  // namespace regfit_internal

namespace ri = regfit_internal;
namespace rm = reference_model;
namespace rt = regfit_test;

namespace {

constexpr int kCalls = 10240;
constexpr uint64_t kSeedBase = 0x7E57C0DE00000000ull;

struct Call {
  std::vector<int32_t> param;
  std::vector<float> data;
  bool no_data = false;  // pass a null data pointer: nothing may be read
  std::string what;
};

float special_value(rt::Lcg& g) {
  static const uint32_t specials[] = {
      0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0x7F800001u, 0xFFA00000u,  // NaNs
      0x7F800000u, 0xFF800000u,                                          // infinities
      0x00000001u, 0x807FFFFFu, 0x00400000u,                             // subnormals
      0x80000000u, 0x00000000u,                                          // zeros
      0x7F7FFFFFu, 0xFF7FFFFFu, 0x00800000u, 0x80800000u};               // extremes
  return rt::from_bits(specials[g.next() % (sizeof specials / sizeof specials[0])]);
}

// A value of magnitude about 2^e with a random sign and full significand.
float scaled(rt::Lcg& g, int e) {
  const double m = 1.0 + g.uniform();
  const double v = std::ldexp(m, e);
  return static_cast<float>(g.next() & 1 ? -v : v);
}

// Fills the runs of nvar + 1 variables over ncase cases in one of several
// styles: well-conditioned, badly scaled, small integers, degenerate
// columns, special values, huge and tiny magnitudes.
std::string fill_data(rt::Lcg& g, int nvar, int ncase, std::vector<float>& d) {
  const int nrun = nvar + 1;
  d.assign(static_cast<size_t>(nrun) * ncase, 0.0f);
  auto at = [&](int s, int c) -> float& { return d[static_cast<size_t>(s) * ncase + c]; };
  const int style = static_cast<int>(g.next() % 9);
  switch (style) {
    case 0: case 1: case 5: {  // linear signal plus noise, some degenerate
      for (int s = 1; s < nrun; ++s) {
        const double lo = -50.0 - 100.0 * g.uniform(), hi = lo + 1.0 + 300.0 * g.uniform();
        for (int c = 0; c < ncase; ++c) at(s, c) = g.value(lo, hi);
      }
      std::vector<double> b(nrun);
      for (int s = 1; s < nrun; ++s) b[s] = 4.0 * g.uniform() - 2.0;
      const double noise = 100.0 * g.uniform();
      for (int c = 0; c < ncase; ++c) {
        double y = 12.375;
        for (int s = 1; s < nrun; ++s) y += b[s] * at(s, c);
        at(0, c) = static_cast<float>(y + noise * (g.uniform() - 0.5));
      }
      if (style != 5) break;
      // Degenerate columns: constant, all zero, duplicated, y equal to an x.
      const int changes = 1 + static_cast<int>(g.next() % 3);
      for (int t = 0; t < changes; ++t) {
        const int s = static_cast<int>(g.next() % nrun);
        const int how = static_cast<int>(g.next() % 4);
        const int other = static_cast<int>(g.next() % nrun);
        const float k = how == 0 ? 7.25f : g.value(-1e3, 1e3);
        for (int c = 0; c < ncase; ++c) {
          if (how <= 1) at(s, c) = k;
          else if (how == 2) at(s, c) = 0.0f;
          else at(s, c) = at(other, c);
        }
      }
      return "degenerate";
    }
    case 2: {  // each column its own scale, offsets large against spread
      for (int s = 0; s < nrun; ++s) {
        const int e = static_cast<int>(g.next() % 81) - 40;
        const double offset = (g.next() % 3 == 0) ? std::ldexp(1.0 + g.uniform(), e + 12) : 0.0;
        for (int c = 0; c < ncase; ++c)
          at(s, c) = static_cast<float>(offset + scaled(g, e));
      }
      return "scaled";
    }
    case 3: {  // small integers: exact sums, frequent exact singularity
      for (auto& v : d) v = static_cast<float>(static_cast<int>(g.next() % 9) - 4);
      return "integers";
    }
    case 4: {  // special values sprinkled into otherwise ordinary data
      const uint32_t one_in = 2u + g.next() % 400u;
      for (auto& v : d) v = g.next() % one_in == 0 ? special_value(g) : g.value(-3.0, 5.0);
      return "specials";
    }
    case 6: {  // huge magnitudes near the float limit
      for (auto& v : d) v = scaled(g, 100 + static_cast<int>(g.next() % 27));
      return "huge";
    }
    case 7: {  // tiny and subnormal magnitudes
      for (auto& v : d) v = scaled(g, -149 + static_cast<int>(g.next() % 30));
      return "tiny";
    }
    default: {  // huge, ordinary and tiny columns side by side
      for (int s = 0; s < nrun; ++s) {
        const int e = s % 3 == 0 ? 120 : s % 3 == 1 ? 0 : -140;
        for (int c = 0; c < ncase; ++c) at(s, c) = scaled(g, e);
      }
      return "mixed";
    }
  }
  return "linear";
}

int32_t flag_value(rt::Lcg& g, double p_one) {
  if (g.uniform() < p_one) return 1;
  static const int32_t others[] = {0, 2, -1, 0x7FFFFFFF, INT32_MIN, 0x00010001};
  return others[g.next() % 6];
}

Call make_call(uint64_t seed) {
  rt::Lcg g(seed);
  Call call;
  std::ostringstream what;
  const uint32_t kind = g.next() % 1000;

  if (kind < 12) {  // outside the contract: only words 0 and 1 exist
    static const int32_t bad[][2] = {{-1, 10},         {-7, 0},       {20, 5},
                                     {INT32_MAX, 1},   {INT32_MIN, 3}, {3, 65537},
                                     {19, INT32_MAX}, {0, 65537}};
    const auto& b = bad[g.next() % 8];
    call.param = {b[0], b[1]};
    call.no_data = true;
    what << "rejected nvar=" << b[0] << " ncase=" << b[1];
    call.what = what.str();
    return call;
  }

  const int32_t nvar = static_cast<int32_t>(g.next() % 20);
  int32_t ncase;
  const uint32_t size = g.next() % 1000;
  if (size < 30) {
    static const int32_t none[] = {0, -1, -100, INT32_MIN};
    ncase = none[g.next() % 4];
  } else if (size < 600) {
    ncase = 1 + static_cast<int32_t>(g.next() % 40);
  } else if (size < 850) {
    ncase = 41 + static_cast<int32_t>(g.next() % 360);
  } else if (size < 975) {
    ncase = 401 + static_cast<int32_t>(g.next() % 4600);
  } else if (size < 995) {
    ncase = 5001 + static_cast<int32_t>(g.next() % (65536 - 5001));
  } else {
    ncase = 65536;
  }

  // Exactly the words the call may read.
  call.param.assign(ncase >= 1 ? 30 + ncase : 11 + nvar, 0);
  call.param[0] = nvar;
  call.param[1] = ncase;
  for (int w = 2; w <= 10 && w < static_cast<int>(call.param.size()); ++w)
    call.param[w] = static_cast<int32_t>(g.next());  // never read
  const double p_var = (g.next() % 3 == 0) ? 0.3 + 0.6 * g.uniform() : 1.0;
  for (int k = 1; k <= nvar; ++k) call.param[10 + k] = flag_value(g, p_var);
  if (ncase >= 1) {
    static const double p_cases[] = {1.0, 1.0, 0.97, 0.5, 0.04, 0.0};
    const double p_case = p_cases[g.next() % 6];
    for (int c = 0; c < ncase; ++c) call.param[30 + c] = flag_value(g, p_case);
    what << fill_data(g, nvar, ncase, call.data);
    // Values the call must not read: NaN in unselected runs and cases.
    if (g.next() % 2) {
      for (int s = 1; s <= nvar; ++s)
        for (int c = 0; c < ncase; ++c)
          if (call.param[10 + s] != 1 || call.param[30 + c] != 1)
            call.data[static_cast<size_t>(s) * ncase + c] = rt::from_bits(0x7FC0BEEFu);
      for (int c = 0; c < ncase; ++c)
        if (call.param[30 + c] != 1) call.data[c] = rt::from_bits(0xFF80DEADu);
    }
  } else {
    call.no_data = true;
    what << "no case";
  }
  what << " nvar=" << nvar << " ncase=" << ncase;
  call.what = what.str();
  return call;
}

// Compares the two runs of one call; returns a description of the
// differences, empty when every word agrees.
std::string compare(const rt::ResultBlock& got, const rt::ResultBlock& want,
                    const rm::Outcome& n) {
  std::ostringstream out;
  int shown = 0;
  auto note = [&](const std::string& where, const std::string& g, const std::string& w) {
    if (shown++ < 8) out << "\n    " << where << ": got " << g << ", want " << w;
  };
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i)
    if (rt::bits(got[i]) != rt::bits(want[i]))
      note("result[" + std::to_string(i) + "]", rt::hex(rt::bits(got[i])),
           rt::hex(rt::bits(want[i])));
  if (!n.in_contract) return out.str();

  // Inside the work areas the sign and payload of a NaN depend on operand
  // order, which the compiler may choose; only the result block fixes them.
  auto cmp = [&](const std::string& where, double g, double w) {
    if (rt::bits(g) != rt::bits(w) && !(g != g && w != w))
      note(where, rt::hex(rt::bits(g)), rt::hex(rt::bits(w)));
  };
  for (int i = 0; i < n.ncol; ++i) {
    cmp("mean[" + std::to_string(i) + "]", ri::mean[i], rm::mean[i]);
    for (int j = 0; j < n.ncol; ++j) {
      const std::string ij = "[" + std::to_string(i) + "][" + std::to_string(j) + "]";
      cmp("cov" + ij, ri::cov[i][j], rm::cov[i][j]);
      cmp("corr" + ij, ri::corr[i][j], rm::corr[i][j]);
    }
  }
  // R in double: its rounding to float hides most changes to its sums.
  cmp("R", ri::mult_r, n.r);
  for (int k = 0; k <= n.nsel; ++k) cmp("bcoef[" + std::to_string(k) + "]", ri::bcoef[k], rm::bcoef[k]);
  for (int k = 0; k < n.nsel; ++k) cmp("beta[" + std::to_string(k) + "]", ri::beta[k], rm::beta[k]);
  const int inv_n = n.nsel >= 1 ? n.nsel * n.nsel : 1;
  for (int k = 0; k < inv_n; ++k)
    cmp("inv_work[" + std::to_string(k) + "]", ri::inv_work[k], rm::inv_work[k]);
  if (shown > 8) out << "\n    ... " << shown - 8 << " more";
  return out.str();
}

// Every vector path this machine can run, each against the same calls.
class Reference : public ::testing::TestWithParam<ri::VectorPath> {
 protected:
  void SetUp() override {
    if (!ri::path_available(GetParam())) GTEST_SKIP() << "path not available on this machine";
    saved_ = ri::active_path();
    ri::use_path(GetParam());
  }
  void TearDown() override { ri::use_path(saved_); }
  ri::VectorPath saved_ = ri::VectorPath::generic;
};

TEST_P(Reference, RandomCallsMatchWordForWord) {
  ASSERT_EQ(ri::active_path(), GetParam());
  int failures = 0;
  int sizes_seen[4] = {0, 0, 0, 0};  // rejected, no case, small, large
  for (int i = 0; i < kCalls; ++i) {
    const uint64_t seed = kSeedBase + static_cast<uint64_t>(i);
    const Call call = make_call(seed);
    const float* data = call.no_data ? nullptr : call.data.data();

    rt::ResultBlock got, want;
    regfit(call.param.data(), got.w.data(), data);
    const rm::Outcome n = rm::call(call.param.data(), want.w.data(), data);

    ++sizes_seen[!n.in_contract ? 0 : n.nobs == 0 ? 1 : n.nobs < 1000 ? 2 : 3];
    std::string diff = compare(got, want, n);

    if (!diff.empty()) {
      ++failures;
      if (failures <= 20)
        ADD_FAILURE() << "seed " << rt::hex(seed) << " (" << call.what << ", nsel=" << n.nsel
                      << " nobs=" << n.nobs << "):" << diff;
    }
  }
  EXPECT_EQ(failures, 0) << "calls that differ from the reference model";
  // The mix of calls really covers every kind.
  for (int k = 0; k < 4; ++k) EXPECT_GT(sizes_seen[k], 0) << "kind " << k;
}

// z-scores whose double quotient lies within an ulp or two of a midpoint
// between floats: there the float the moments are taken of shows any change
// to the division (a reciprocal, another order), which random data almost
// never reveal.  One case per pass, so every element gets its own centre and
// scale, and the column sums are the z-scores themselves.
TEST_P(Reference, ZScoresNearFloatMidpoints) {
  rt::Lcg g(0x2DC0DE);
  int failures = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const int ncol = 1 + trial % 20;
    float x[20];
    for (int k = 0; k < ncol; ++k) {
      x[k] = scaled(g, static_cast<int>(g.next() % 21) - 10);
      const double m = trial % 3 == 0 ? 0.0 : static_cast<double>(x[k]) * (g.uniform() - 0.5);
      const double d = static_cast<double>(x[k]) - m;
      // A float and the midpoint above it, with the sign of d.
      const float f = std::fabs(scaled(g, static_cast<int>(g.next() % 7) - 3));
      const double mid = (static_cast<double>(f) + std::nextafter(f, 1e30f)) / 2;
      const double sd = d / (d < 0 ? -mid : mid);
      ri::column[k] = &x[k];
      ri::mean[k] = m;
      ri::cov[k][k] = sd * sd;
      ri::bcoef[k] = 0.0;
    }
    ri::use_case[0] = 1;
    ri::prepare_zscores(ncol);
    const ri::Kernels& k = ri::active_kernels();
    k.add_fit_and_zscore_moments(ncol - 1, k.load_block(ncol, 0, 1));
    for (int k = 0; k < ncol; ++k) {
      const float want = static_cast<float>((static_cast<double>(x[k]) - ri::mean[k]) /
                                            std::sqrt(ri::cov[k][k]));
      if (rt::bits(ri::col_sum[k]) != rt::bits(0.0 + static_cast<double>(want)) && ++failures <= 10)
        ADD_FAILURE() << "trial " << trial << " column " << k << ": got "
                      << rt::hex(rt::bits(ri::col_sum[k])) << ", want "
                      << rt::hex(rt::bits(0.0 + static_cast<double>(want)));
    }
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, Reference,
                         ::testing::Values(ri::VectorPath::generic, ri::VectorPath::sse2,
                                           ri::VectorPath::avx2, ri::VectorPath::neon,
                                           ri::VectorPath::simd128),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

}  // namespace
