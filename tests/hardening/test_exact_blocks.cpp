// Every block of a call as its own heap allocation of exactly the documented
// length: under AddressSanitizer or valgrind a read or write one word outside
// is reported.  Each call must also write exactly its documented positions,
// leave both input blocks alone and give the same bits as the same call on
// generous blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "exact_call.h"
#include "paths.h"
#include "random_calls.h"
#include "support.h"

namespace {

namespace rh = regfit_hardening;
namespace rt = regfit_test;
using rh::Call;

Call from_problem(const rt::Problem& p) { return Call{p.param, p.data}; }

Call typical() {
  return from_problem(rt::Problem::make({{1, 3, 2, 5}, {1, 2, 3, 4}, {1, 0, 1, 0}}));
}

// nvar variables over ncase cases, every flag 1, realistic values.
Call sized(int nvar, int ncase, uint64_t seed = 3) {
  return from_problem(rt::random_problem(seed, nvar, ncase));
}

// Only words 0 and 1 (and the flags of nvar variables) exist.
Call header_only(int32_t nvar, int32_t ncase) {
  Call c;
  c.param.assign(30, 1);
  c.param[0] = nvar;
  c.param[1] = ncase;
  return c;
}

Call with_var_flags(Call c, std::vector<int32_t> flags) {
  for (size_t k = 0; k < flags.size(); ++k) c.param[11 + k] = flags[k];
  return c;
}
Call with_case_flags(Call c, std::vector<int32_t> flags) {
  for (size_t i = 0; i < flags.size(); ++i) c.param[30 + i] = flags[i];
  return c;
}
Call with_value(Call c, size_t at, uint32_t bits) {
  c.data[at] = rt::from_bits(bits);
  return c;
}

struct Case {
  const char* name;
  std::function<Call()> make;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

std::vector<int32_t> repeat(int32_t v, int n) { return std::vector<int32_t>(n, v); }

const Case CASES[] = {
    {"TypicalCall", typical},
    {"NoVariable", [] { return sized(0, 9); }},
    {"NoVariableSelected", [] { return with_var_flags(sized(3, 12), {0, 2, -1}); }},
    {"OneVariable", [] { return sized(1, 7); }},
    {"EighteenSelected", [] {
       std::vector<int32_t> f = repeat(1, 19);
       f[6] = 0;
       return with_var_flags(sized(19, 60), f);
     }},
    {"NineteenSelected", [] { return sized(19, 60); }},
    {"NineteenVariablesOneCase", [] { return sized(19, 1); }},
    {"FewerCasesThanColumns", [] { return sized(12, 5); }},
    {"NoCaseSelected", [] { return with_case_flags(sized(4, 8), repeat(0, 8)); }},
    {"NoCaseNoVariable", [] { return with_case_flags(sized(0, 5), repeat(2, 5)); }},
    {"OneCaseSelected", [] { return with_case_flags(sized(3, 6), {0, 0, 1, 0, -1, 2}); }},
    {"FlagsZeroTwoMinusOne", [] {
       return with_case_flags(with_var_flags(sized(5, 10), {1, 0, 2, -1, 1}),
                              {1, 2, 1, -1, 0, 1, 1, INT_MIN, 1, 65537});
     }},
    {"NcaseZero", [] { return header_only(4, 0); }},
    {"NcaseZeroNoVariable", [] { return header_only(0, 0); }},
    {"NcaseMinusOne", [] { return with_var_flags(header_only(19, -1), repeat(1, 19)); }},
    {"NcaseMostNegative", [] { return header_only(6, INT_MIN); }},
    {"NanInSelectedValue", [] { return with_value(sized(3, 20), 27, 0x7FC00000u); }},
    {"SignallingNanPayload", [] { return with_value(sized(3, 20), 5, 0xFF800001u); }},
    {"InfinityInSelectedValue", [] { return with_value(sized(2, 20), 44, 0xFF800000u); }},
    {"SubnormalsAndSignedZeros", [] {
       Call c = sized(2, 6);
       const uint32_t v[] = {0x00000001u, 0x80000000u, 0x007FFFFFu, 0x00000000u, 0x80000003u,
                             0x00400000u};
       for (int i = 0; i < 6; ++i) c.data[6 + i] = rt::from_bits(v[i]);
       return c;
     }},
    {"OutOfRangeValues", [] {
       Call c = sized(2, 10);
       for (int i = 0; i < 10; ++i) c.data[10 + i] *= 3.0e36f;
       return c;
     }},
    {"ConstantIndependent", [] {
       Call c = sized(3, 15);
       for (int i = 0; i < 15; ++i) c.data[2 * 15 + i] = 2.385f;
       return c;
     }},
    {"PerfectFit", [] {
       Call c = sized(2, 12);
       for (int i = 0; i < 12; ++i) c.data[i] = 1.5f * c.data[12 + i] - 0.25f * c.data[24 + i];
       return c;
     }},
    {"AllZeroData", [] {
       Call c = sized(3, 8);
       for (float& v : c.data) v = 0.0f;
       return c;
     }},
    {"RejectNvarMinusOne", [] { return header_only(-1, 4); }},
    {"RejectNvarTwenty", [] { return header_only(20, 4); }},
    {"RejectNvarMostNegative", [] { return header_only(INT_MIN, 10); }},
    {"RejectNvarLargest", [] { return header_only(INT_MAX, 10); }},
    {"RejectNcaseJustAbove", [] { return header_only(2, REGFIT_MAX_CASES + 1); }},
    {"RejectNcaseLargest", [] { return header_only(0, INT_MAX); }},
    {"RejectBoth", [] { return header_only(-5, INT_MAX); }},
    {"RejectNegativeNvarNoCase", [] { return header_only(-1, 0); }},
    {"ContractEdge", [] {
       Call c = sized(19, REGFIT_MAX_CASES, 5);
       for (int i = 0; i < REGFIT_MAX_CASES; i += 3) c.param[30 + i] = 0;
       return c;
     }},
    {"MaxCasesNoVariable", [] { return sized(0, REGFIT_MAX_CASES, 6); }},
};

class ExactBlocks : public ::testing::TestWithParam<Case> {};

TEST_P(ExactBlocks, NothingOutsideTheDocumentedExtent) {
  const Call c = GetParam().make();

  // The same call on generous blocks (440 result words, padded inputs), on
  // the widest path: every other run must give these bits.
  std::vector<int32_t> param = c.param;
  param.resize(param.size() + 64, 1);
  std::vector<float> data = c.data;
  data.resize(data.size() + 64, 7.25f);
  rh::unpin_path();
  rt::ResultBlock r;
  regfit(param.data(), r.w.data(), data.data());

  for (int path = 0; path < rh::PATH_COUNT; ++path) {
    if (!rh::pin_path(path)) continue;
    SCOPED_TRACE(rh::path_name(path));
    const rh::Outcome o = rh::exact_call(c.param, c.data);
    EXPECT_EQ(o.fault, "");
    for (size_t i = 0; i < o.result.size(); ++i)
      if (o.extent.written(i)) {
        EXPECT_EQ(rh::hex32(o.result[i]), rh::hex32(rt::bits(r[i]))) << "word " << i;
      }
  }
  rh::unpin_path();
}

INSTANTIATE_TEST_SUITE_P(Calls, ExactBlocks, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(ExactBlocks, SeededRandomCalls) {
  // The calls take turns on the vector paths that can run here.
  rt::Lcg g(20240611);
  int faults = 0;
  int rejected = 0, no_case = 0, no_variable = 0;
  for (int n = 0; n < 4000 && faults < 10; ++n) {
    const Call c = rh::random_call(g);
    int path = n % rh::PATH_COUNT;
    if (!rh::pin_path(path)) path = rh::unpin_path();
    const rh::Outcome o = rh::exact_call(c.param, c.data);
    if (!o.fault.empty()) {
      ++faults;
      ADD_FAILURE() << "call " << n << " on the " << rh::path_name(path) << " path (nvar="
                    << o.extent.nvar << " ncase=" << o.extent.ncase << "): " << o.fault;
    }
    if (!o.extent.in_contract) ++rejected;
    else if (o.extent.ncase < 1) ++no_case;
    else if (o.extent.nsel == 0) ++no_variable;
  }
  rh::unpin_path();
  // The generator reaches every kind of call.
  EXPECT_GT(rejected, 100);
  EXPECT_GT(no_case, 50);
  EXPECT_GT(no_variable, 50);
}

}  // namespace
