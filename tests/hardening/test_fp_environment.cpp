// The library neither reads nor changes the floating-point environment.
// A call leaves the control state exactly as it found it (rounding mode,
// exception masks, flush-to-zero and denormals-are-zero; on x86 also the
// x87 control word), whatever that state is; only the status flags that the
// arithmetic raises may change.  Under rounding to nearest the results do
// not depend on what the host did to the environment earlier.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define REGFIT_TEST_X86 1
#endif

#include "support.h"

namespace {

namespace rt = regfit_test;

#if defined(REGFIT_TEST_X86)
constexpr uint32_t MXCSR_STATUS = 0x003F;  // exception flags IE..PE
constexpr uint32_t MXCSR_DAZ = 0x0040;
constexpr uint32_t MXCSR_FTZ = 0x8000;

uint16_t x87_control() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void set_x87_control(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
#endif

// The control part of the environment, compared as a whole.
struct Control {
  int round = 0;
  uint32_t mxcsr = 0;  // without the status flags
  uint16_t x87 = 0;
  bool operator==(const Control& o) const {
    return round == o.round && mxcsr == o.mxcsr && x87 == o.x87;
  }
  std::string show() const {
    return "round=" + std::to_string(round) + " mxcsr=" + rt::hex(mxcsr) +
           " x87=" + rt::hex(static_cast<uint32_t>(x87));
  }
};

Control control_now() {
  Control c;
  c.round = std::fegetround();
#if defined(REGFIT_TEST_X86)
  c.mxcsr = _mm_getcsr() & ~MXCSR_STATUS;
  c.x87 = x87_control();
#endif
  return c;
}

// Calls of every kind, among them ones whose arithmetic raises invalid,
// divide-by-zero, overflow, underflow and inexact.
std::vector<rt::Problem> assorted_calls() {
  std::vector<rt::Problem> calls;
  rt::Lcg g(901);
  for (int i = 0; i < 30; ++i) calls.push_back(rt::random_call(g, {80}));
  rt::Problem p = rt::random_problem(31, 3, 25);
  calls.push_back(p);
  for (int c = 0; c < 25; ++c) p.case_flag(c) = 0;  // no case: 0/0
  calls.push_back(p);
  rt::Problem big = rt::random_problem(32, 2, 10);
  for (float& v : big.data) v *= 3.0e37f;  // beyond the float range
  calls.push_back(big);
  rt::Problem tiny = rt::random_problem(33, 2, 10);
  for (float& v : tiny.data) v *= 1.0e-36f;  // subnormal results
  calls.push_back(tiny);
  calls.push_back(rt::Problem::header(-1, 5));  // rejected
  return calls;
}

std::vector<rt::ResultBlock> run_all(const std::vector<rt::Problem>& calls) {
  std::vector<rt::ResultBlock> out(calls.size());
  for (size_t i = 0; i < calls.size(); ++i)
    regfit(calls[i].param.data(), out[i].w.data(), calls[i].data_ptr());
  return out;
}

// Restores the environment each test found.
class FpEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { std::fegetenv(&saved_); }
  void TearDown() override { std::fesetenv(&saved_); }
  std::fenv_t saved_;
};

struct HostState {
  const char* name;
  std::function<void()> apply;
  friend void PrintTo(const HostState& h, std::ostream* os) { *os << h.name; }
};

// Rounding to nearest for the arithmetic (on x86 the SSE unit; fegetround
// reports the x87 unit's mode, which a test may change on purpose).
bool nearest_in_effect() {
#if defined(REGFIT_TEST_X86)
  return (_mm_getcsr() & 0x6000) == 0;
#else
  return std::fegetround() == FE_TONEAREST;
#endif
}

const HostState NON_DEFAULT_STATES[] = {
    {"TowardZero", [] { std::fesetround(FE_TOWARDZERO); }},
    {"Upward", [] { std::fesetround(FE_UPWARD); }},
    {"Downward", [] { std::fesetround(FE_DOWNWARD); }},
    {"NearestWithEveryFlagRaised", [] { std::feraiseexcept(FE_ALL_EXCEPT); }},
#if defined(REGFIT_TEST_X86)
    {"TowardZeroFlushToZeroDenormalsAreZero", [] {
       std::fesetround(FE_TOWARDZERO);
       _mm_setcsr(_mm_getcsr() | MXCSR_FTZ | MXCSR_DAZ);
     }},
    // Precision control 24 bits and rounding down in the x87 unit only.
    {"X87SinglePrecisionDownward", [] { set_x87_control((x87_control() & ~0x0F00) | 0x0400); }},
#endif
};

class ControlState : public FpEnvironment, public ::testing::WithParamInterface<HostState> {};

TEST_P(ControlState, CallsLeaveItAsTheyFoundIt) {
  const std::vector<rt::Problem> calls = assorted_calls();
  GetParam().apply();
  const Control before = control_now();
  for (size_t i = 0; i < calls.size(); ++i) {
    rt::ResultBlock r;
    regfit(calls[i].param.data(), r.w.data(), calls[i].data.data());
    const Control after = control_now();
    ASSERT_TRUE(after == before) << "call " << i << ": before " << before.show() << ", after "
                                 << after.show();
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ControlState, ::testing::ValuesIn(NON_DEFAULT_STATES),
                         [](const ::testing::TestParamInfo<HostState>& i) { return i.param.name; });

// What a host may have done before a call, leaving rounding to nearest (and
// the SSE state) as it was at start.
const HostState EARLIER_ACTIONS[] = {
    {"RaisedEveryFlag", [] { std::feraiseexcept(FE_ALL_EXCEPT); }},
    {"TowardZeroAndBack", [] {
       std::fesetround(FE_TOWARDZERO);
       volatile double x = 1.0;
       x = x / 3.0;
       std::fesetround(FE_TONEAREST);
     }},
    {"CalledUnderUpwardThenBack", [] {
       std::fesetround(FE_UPWARD);
       rt::run(rt::random_problem(12, 6, 40));
       std::fesetround(FE_TONEAREST);
     }},
#if defined(REGFIT_TEST_X86)
    {"FlushToZeroSetAndCleared", [] {
       _mm_setcsr(_mm_getcsr() | MXCSR_FTZ | MXCSR_DAZ);
       rt::run(rt::random_problem(13, 4, 30));
       _mm_setcsr(_mm_getcsr() & ~(MXCSR_FTZ | MXCSR_DAZ));
     }},
    // Left changed: results come from SSE2 arithmetic alone.
    {"X87SinglePrecisionTowardZeroLeftSet",
     [] { set_x87_control((x87_control() & ~0x0F00) | 0x0C00); }},
#endif
};

class EarlierAction : public FpEnvironment, public ::testing::WithParamInterface<HostState> {};

TEST_P(EarlierAction, ChangesNoResultUnderNearest) {
  ASSERT_TRUE(nearest_in_effect());
  const std::vector<rt::Problem> calls = assorted_calls();
  const std::vector<rt::ResultBlock> want = run_all(calls);
  GetParam().apply();
  ASSERT_TRUE(nearest_in_effect());
  const std::vector<rt::ResultBlock> got = run_all(calls);
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_TRUE(rt::same_block(got[i], want[i])) << "call " << i;
}

INSTANTIATE_TEST_SUITE_P(Hosts, EarlierAction, ::testing::ValuesIn(EARLIER_ACTIONS),
                         [](const ::testing::TestParamInfo<HostState>& i) { return i.param.name; });

}  // namespace
