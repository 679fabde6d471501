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

TEST_P(Reference, RandomCallsMatchWordForWord) {
  int failures = 0;
  int sizes_seen[4] = {0, 0, 0, 0};  // rejected, no case, small, large
  for (int i = 0; i < kCalls; ++i) {
    const uint64_t seed = kSeedBase + static_cast<uint64_t>(i);
    rt::Lcg g(seed);
    std::string what;
    const rt::Problem call = rt::random_call(g, {REGFIT_MAX_CASES}, &what);
    const float* data = call.data_ptr();

    rt::ResultBlock got, want;
    this->call(call.param.data(), got.w.data(), data);
    const rm::Outcome n = rm::call(call.param.data(), want.w.data(), data);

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
    ri::use_case[0] = 1;
    ri::prepare_zscores(ncol);
    kernels_->add_fit_and_zscore_moments(ncol - 1, kernels_->load_block(ncol, 0, 1));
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

INSTANTIATE_TEST_SUITE_P(Paths, Reference, ::testing::ValuesIn(rt::all_paths()),
                         [](const auto& info) { return std::string(ri::path_name(info.param)); });

}  // namespace
