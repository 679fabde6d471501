// The library against its reference model: thousands of seeded random calls
// of every kind and the named whole calls, compared word for word (result
// block and work areas) on every vector path.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/kernels.h"

#include "cases.h"
#include "paths.h"
#include "reference_model.h"
#include "support.h"

namespace ri = regfit_internal;
namespace rm = reference_model;
namespace rt = regfit_test;

namespace {

constexpr int kCalls = 10240;
constexpr uint64_t kSeedBase = 0x7E57C0DE00000000ull;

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
    kernels_ = ri::path_kernels(GetParam());
    if (!kernels_) GTEST_SKIP() << "this library or this processor lacks the path";
  }
  // The whole call on this path.
  void call(const int32_t* param, float* result, const float* data) const {
    ri::run_call(*kernels_, param, result, data);
  }
  const ri::Kernels* kernels_ = nullptr;
};

// The seeded random calls through call, each against the reference model;
// the differences are reported as failures.
void random_calls_match(const rt::Caller& call) {
  int failures = 0;
  int sizes_seen[4] = {0, 0, 0, 0};  // rejected, no case, small, large
  for (int i = 0; i < kCalls; ++i) {
    const uint64_t seed = kSeedBase + static_cast<uint64_t>(i);
    rt::Lcg g(seed);
    std::string what;
    const rt::Problem p = rt::random_call(g, {rt::LARGEST_RANDOM_CALL}, &what);
    const float* data = p.data_ptr();

    rt::ResultBlock got, want;
    call(p.param.data(), got.w.data(), data);
    const rm::Outcome n = rm::call(p.param.data(), want.w.data(), data);

    ++sizes_seen[!n.in_contract ? 0 : n.nobs == 0 ? 1 : n.nobs < 1000 ? 2 : 3];
    std::string diff = compare(got, want, n);

    if (!diff.empty()) {
      ++failures;
      if (failures <= 20)
        ADD_FAILURE() << "seed " << rt::hex(seed) << " (" << what << ", nsel=" << n.nsel
                      << " nobs=" << n.nobs << "):" << diff;
    }
  }
  EXPECT_EQ(failures, 0) << "calls that differ from the reference model";
  // The mix of calls really covers every kind.
  for (int k = 0; k < 4; ++k) EXPECT_GT(sizes_seen[k], 0) << "kind " << k;
}

TEST_P(Reference, RandomCallsMatchWordForWord) {
  random_calls_match([this](const int32_t* p, float* r, const float* d) { call(p, r, d); });
}

// regfit itself: each call on the path chosen here for its number of
// columns, its inversions on the one chosen for their order (two paths may
// meet in one call).
TEST(ChosenPaths, RandomCallsMatchWordForWord) {
  random_calls_match([](const int32_t* p, float* r, const float* d) { regfit(p, r, d); });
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
      x[k] = rt::scaled_float(g, static_cast<int>(g.next() % 21) - 10);
      const double m = trial % 3 == 0 ? 0.0 : static_cast<double>(x[k]) * (g.uniform() - 0.5);
      const double d = static_cast<double>(x[k]) - m;
      // A float and the midpoint above it, with the sign of d.
      const float f = std::fabs(rt::scaled_float(g, static_cast<int>(g.next() % 7) - 3));
      const double mid = (static_cast<double>(f) + std::nextafter(f, 1e30f)) / 2;
      const double sd = d / (d < 0 ? -mid : mid);
      ri::column[k] = &x[k];
      ri::mean[k] = m;
      ri::cov[k][k] = sd * sd;
      ri::bcoef[k] = 0.0;
    }
    static const int32_t selected = 1;
    ri::use_case = &selected;
    ri::prepare_zscores(ncol);
    kernels_->add_fit_and_zscore_moments(ncol - 1, kernels_->load_block(ncol, 0, 1), 0);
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

// Sums of products of two floats widened to double: the paths that add them
// with a fused multiply-add must give the bits of the separate multiply and
// add, since the product is exact (24 + 24 significand bits fit in 53; the
// exponents of two floats, subnormal ones included, stay within double's).
// Each case is a run of rows (x, y); the even columns hold x, the odd ones
// y, so every lane position of every chunk sees x*x, x*y and y*y.  Both
// passes are checked (the second with centre 0 and scale 1, so its float
// z-scores are the data), then the whole call against the model, whose
// result block holds the one canonical NaN.
TEST_P(Reference, ExactProductsMatchSeparateOperations) {
  constexpr float kMax = FLT_MAX, kMin = FLT_MIN, kSub = 0x1p-149f, kSubMax = 0x1.fffffcp-127f;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float qnan = std::numeric_limits<float>::quiet_NaN();
  const float nan_payload = rt::from_bits(0x7FC01234u), neg_nan = rt::from_bits(0xFFC00000u);
  const float snan = rt::from_bits(0x7FA00000u);
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> rows;
  };
  const Case cases[] = {
      {"largest normal floats",
       {{kMax, kMax}, {-kMax, kMax}, {kMax, kMin}, {kMax, -kMax}, {0x1.fffffcp127f, kMax}}},
      {"smallest normal and subnormal floats",
       {{kMin, kMin}, {kSub, kSub}, {kSub, kMax}, {kSubMax, kSub}, {-kMin, kSub}, {kSubMax, kSubMax}}},
      {"signed zeros", {{-0.0f, 0.0f}, {-0.0f, -0.0f}, {0.0f, -3.5f}, {-0.0f, kMax}, {-0.0f, kSub}}},
      {"infinities", {{2.5f, -1.25f}, {kInf, 1.0f}, {-kInf, kInf}, {kInf, kMax}, {-kInf, 2.0f}}},
      {"infinity times zero", {{kInf, 0.0f}, {1.5f, 2.0f}, {-0.0f, -kInf}}},
      {"NaNs", {{qnan, 1.0f}, {1.0f, nan_payload}, {neg_nan, kInf}, {snan, -0.0f}, {3.0f, 4.0f}}},
      // S = 1, then products of half an ulp of the running sum: a tie that
      // rounds to even (down, then up), just above and just below a tie, and
      // products that would round if taken in float.
      {"ties of the running sum",
       {{1.0f, 1.0f},
        {0x1p-26f, 0x1p-27f},
        {0x1.000002p-26f, 0x1p-27f},
        {0x1p-26f, 0x1p-27f},
        {-0x1.fffffep-27f, 0x1p-26f},
        {0x1.000002p0f, 0x1.000002p0f},
        {0x1.fffffep-1f, 0x1.fffffep-1f},
        {0x1p60f, 0x1p40f},
        {0x1p23f, 0x1p23f},
        {-0x1p23f, 0x1.000002p23f}}},
  };
  const int32_t ncols[] = {2, 3, 4, 5, 8, 9, 12, 13, 17, 20};

  int failures = 0;
  auto same = [](double got, double want) {
    return rt::bits(got) == rt::bits(want) || (got != got && want != want);
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.rows.size());
    std::vector<float> x(n), y(n);
    for (int32_t r = 0; r < n; ++r) x[r] = c.rows[r].first, y[r] = c.rows[r].second;
    for (int32_t ncol : ncols) {
      // The sums in their plain scalar form, one operation at a time.
      const float* col[20];
      for (int32_t k = 0; k < ncol; ++k) col[k] = k % 2 ? y.data() : x.data();
      double want_sum[20], want_pair[20][20];
      for (int32_t j = 0; j < ncol; ++j) {
        want_sum[j] = 0.0;
        for (int32_t r = 0; r < n; ++r) want_sum[j] = want_sum[j] + static_cast<double>(col[j][r]);
        for (int32_t i = 0; i <= j; ++i) {
          want_pair[i][j] = 0.0;
          for (int32_t r = 0; r < n; ++r)
            want_pair[i][j] = want_pair[i][j] + static_cast<double>(col[i][r]) * static_cast<double>(col[j][r]);
        }
      }
      for (int pass = 1; pass <= 2; ++pass) {
        for (int32_t k = 0; k < ncol; ++k) {
          ri::column[k] = col[k];
          ri::mean[k] = 0.0;
          ri::cov[k][k] = 1.0;
          ri::bcoef[k] = 0.0;
        }
        const std::vector<int32_t> every_case(static_cast<size_t>(n), 1);
        ri::use_case = every_case.data();
        if (pass == 1) {
          ri::clear_sums(ncol);
          kernels_->add_data_moments(ncol, kernels_->load_block(ncol, 0, n));
        } else {
          ri::prepare_zscores(ncol);  // centre 0, scale 1
          kernels_->add_fit_and_zscore_moments(ncol - 1, kernels_->load_block(ncol, 0, n), 0);
        }
        auto report = [&](const std::string& what, double got, double want) {
          if (!same(got, want) && ++failures <= 10)
            ADD_FAILURE() << c.name << ", " << ncol << " columns, pass " << pass << ", " << what
                          << ": got " << rt::hex(rt::bits(got)) << ", want " << rt::hex(rt::bits(want));
        };
        for (int32_t j = 0; j < ncol; ++j) {
          report("column sum " + std::to_string(j), ri::col_sum[j], want_sum[j]);
          for (int32_t i = 0; i <= j; ++i)
            report("S(" + std::to_string(i) + ", " + std::to_string(j) + ")", ri::pair_sum[i][j],
                   want_pair[i][j]);
        }
      }

      // The whole call, word for word against the model.
      std::vector<std::vector<float>> runs(ncol);
      for (int32_t k = 0; k < ncol; ++k) runs[k].assign(col[k], col[k] + n);
      const rt::Problem whole = rt::Problem::make(runs);
      rt::ResultBlock got, want;
      call(whole.param.data(), got.w.data(), whole.data_ptr());
      const rm::Outcome o = rm::call(whole.param.data(), want.w.data(), whole.data_ptr());
      const std::string diff = compare(got, want, o);
      if (!diff.empty() && ++failures <= 10)
        ADD_FAILURE() << c.name << ", " << ncol << " columns, whole call:" << diff;
      for (int i = 0; i < REGFIT_RESULT_WORDS; ++i)
        if (got[i] != got[i] && rt::bits(got[i]) != rt::CANONICAL_NAN && ++failures <= 10)
          ADD_FAILURE() << c.name << ", " << ncol << " columns: result[" << i << "] is the NaN "
                        << rt::hex(rt::bits(got[i]));
    }
  }
  EXPECT_EQ(failures, 0);
}

// The inversion alone, at every order, against the model's: general
// (unsymmetric) matrices, so that no element can stand in for its mirror,
// at every scale from subnormal to overflowing products, and with a zero
// pivot, an infinity or a NaN placed anywhere.  The pivots are taken in
// pairs, so odd and even orders and every position of a pivot within a
// vector matter.
TEST_P(Reference, InversionOfEveryOrderMatchesBitForBit) {
  rt::Lcg g(0x1A7E57);
  const double specials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 0x1p-1060};
  int failures = 0;
  for (int n = 1; n <= 20; ++n) {
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<double> a(n * n);
      const int scale = trial < 20 ? 0 : static_cast<int>(g.next() % 2001) - 1000;
      for (double& x : a) x = std::ldexp(g.uniform() - 0.5, scale);
      for (int i = 0; i < n; ++i) a[i * n + i] += std::ldexp(n * 0.5, scale);
      if (trial % 3 == 2) a[g.next() % (n * n)] = specials[g.next() % 6];
      if (trial % 10 == 9) {  // a pivot that cancels to zero on the way
        const int i = static_cast<int>(g.next() % n);
        a[i * n + i] = 0.0;
      }
      std::vector<double> got = a, want = a;
      ri::mat_inv(*kernels_, n, got.data());
      rm::invert(n, want.data());
      for (int k = 0; k < n * n; ++k) {
        // A NaN's payload may follow the compiler's operand order.
        if (rt::bits(got[k]) == rt::bits(want[k]) || (got[k] != got[k] && want[k] != want[k]))
          continue;
        if (++failures <= 10)
          ADD_FAILURE() << "order " << n << " trial " << trial << " element " << k << ": got "
                        << rt::hex(rt::bits(got[k])) << ", want " << rt::hex(rt::bits(want[k]));
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The named whole calls, on this path.
TEST_P(Reference, NamedCallsMatchWordForWord) {
  for (const rt::NamedCall& c : rt::whole_calls()) {
    rt::ResultBlock got, want;
    call(c.call.param.data(), got.w.data(), c.call.data_ptr());
    const rm::Outcome n = rm::call(c.call.param.data(), want.w.data(), c.call.data_ptr());
    const std::string diff = compare(got, want, n);
    EXPECT_EQ(diff, "") << c.name;
  }
}

// Calls beyond the 65,536 cases of releases before 1.1.0, made without a
// copy of the blocks: nvar candidates of high-entropy data with y linear in
// them plus noise.  The case flags leave out every seventh case, a run of
// 1,000 cases in the middle, and take values other than 1 (2, -1) there;
// with few_vars, only some variables are selected.
struct BigCall {
  const char* name;
  int32_t nvar;
  int32_t ncase;
  bool some_cases;
  bool few_vars;
};
void PrintTo(const BigCall& b, std::ostream* os) { *os << b.name; }

rt::Problem make_big_call(const BigCall& b) {
  rt::Problem p;
  p.param.assign(static_cast<size_t>(REGFIT_PARAM_WORDS(b.ncase)), 1);
  p.param[REGFIT_NVAR] = b.nvar;
  p.param[REGFIT_NCASE] = b.ncase;
  for (int k = 1; k <= b.nvar; ++k) p.var_flag(k) = b.few_vars && k % 3 == 2 ? 0 : 1;
  if (b.some_cases) {
    const int32_t gap = b.ncase / 2;
    for (int32_t c = 0; c < b.ncase; ++c)
      if (c % 7 == 3 || (c >= gap && c < gap + 1000))
        p.param[REGFIT_CASE_FLAG(c)] = c % 2 ? 2 : c % 3 ? -1 : 0;
  }
  p.data.resize(static_cast<size_t>(REGFIT_DATA_WORDS(b.nvar, b.ncase)));
  rt::Lcg g(0xB16CA11u + static_cast<uint64_t>(b.ncase));
  for (int k = 1; k <= b.nvar; ++k)
    for (int32_t c = 0; c < b.ncase; ++c) p.value(k, c) = g.value(-50.0 - 3 * k, 150.0 + 7 * k);
  for (int32_t c = 0; c < b.ncase; ++c) {
    double y = 12.375;
    for (int k = 1; k <= b.nvar; ++k) y += (k % 3 - 1.3) * 0.71 * p.value(k, c);
    p.value(0, c) = static_cast<float>(y + g.value(-40.0, 40.0));
  }
  return p;
}

class BigCalls : public ::testing::TestWithParam<BigCall> {};

// On every path this machine runs, against the reference model, word for
// word and work area for work area; the library reads both blocks in place
// and its work areas do not grow.
TEST_P(BigCalls, MatchTheReferenceModelOnEveryPath) {
  const rt::Problem p = make_big_call(GetParam());
  rt::ResultBlock want;
  const rm::Outcome n = rm::call(p.param.data(), want.w.data(), p.data_ptr());
  ASSERT_TRUE(n.in_contract);
  EXPECT_EQ(n.nobs < GetParam().ncase, GetParam().some_cases) << "nobs " << n.nobs;
  EXPECT_GT(n.r, 0.5) << "a fit, not noise";
  for (const rt::RunnablePath& path : rt::runnable_paths()) {
    rt::ResultBlock got;
    ri::run_call(*path.kernels, p.param.data(), got.w.data(), p.data_ptr());
    EXPECT_EQ(compare(got, want, n), "") << path.name();
    EXPECT_TRUE(rt::writes_exactly(got, p)) << path.name();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BigCalls,
    ::testing::Values(BigCall{"Cases65537", 19, 65537, false, false},
                      BigCall{"Cases65537SomeSelected", 19, 65537, true, true},
                      BigCall{"Cases1048577SomeSelected", 11, 1048577, true, false},
                      BigCall{"Cases16777219", 2, (1 << 24) + 3, false, false},
                      BigCall{"Cases16777219SomeSelected", 3, (1 << 24) + 3, true, true}),
    [](const ::testing::TestParamInfo<BigCall>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Paths, Reference, ::testing::ValuesIn(rt::all_paths()),
                         [](const auto& info) { return std::string(ri::path_name(info.param)); });

}  // namespace
