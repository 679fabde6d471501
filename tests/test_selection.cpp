// Reading the parameter and data blocks: flags, counts, columns, words that
// must not be read, and the rejection of calls outside the contract.
#include <climits>
#include <cmath>
#include <limits>

#include "boundary/boundary.h"
#include "cases.h"
#include "kernels/kernels.h"
#include "support.h"

namespace rt = regfit_test;
namespace ri = regfit_internal;
using rt::Problem;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SelectData, ColumnsFollowSelectedRunsAndRowsSelectedCases) {
  Problem p = rt::five_by_three();
  p.var_flag(2) = 0;  // variables 1 and 3 selected
  const int32_t case_flags[5] = {0, 1, 1, 0, 1};
  for (int c = 0; c < 5; ++c) p.case_flag(c) = case_flags[c];

  const ri::Counts n = ri::select_data(p.param.data(), p.data.data());
  EXPECT_EQ(n.nsel, 2);
  EXPECT_EQ(n.ncol, 3);
  EXPECT_EQ(n.nobs, 3);
  const int runs[3] = {0, 1, 3};
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(ri::column[k], p.data.data() + runs[k] * 5) << "column " << k;
  EXPECT_EQ(ri::use_var[0], 1);

  // A pass reads the selected cases of those runs, in case order.
  ri::clear_sums(n.ncol);
  const ri::Kernels& k = ri::active_kernels();
  EXPECT_EQ(k.load_block(n.ncol, 0, 5), 3);
  k.add_data_moments(n.ncol, 3);
  const int cases[3] = {1, 2, 4};
  for (int k = 0; k < 3; ++k) {
    double want = 0.0;
    for (int c : cases) want += p.value(runs[k], c);
    EXPECT_BITS(ri::col_sum[k], want) << "column " << k;
  }
}

// Only a flag equal to 1 selects: every other value behaves like 0.
class FlagValue : public ::testing::TestWithParam<int32_t> {};

TEST_P(FlagValue, LeavesVariableOrCaseOutLikeZero) {
  for (bool variable : {true, false}) {
    Problem with_zero = rt::five_by_three();
    Problem with_value = rt::five_by_three();
    if (variable) {
      with_zero.var_flag(2) = 0;
      with_value.var_flag(2) = GetParam();
    } else {
      with_zero.case_flag(3) = 0;
      with_value.case_flag(3) = GetParam();
    }
    EXPECT_TRUE(rt::same_block(rt::run(with_zero), rt::run(with_value)))
        << (variable ? "variable" : "case") << " flag " << GetParam();
  }
}
INSTANTIATE_TEST_SUITE_P(NonSelecting, FlagValue,
                         ::testing::Values(0, 2, -1, 257, INT_MIN, INT_MAX));

TEST(SelectData, UnreadWordsAndValuesChangeNothing) {
  const Problem base = rt::five_by_three();
  const rt::ResultBlock want = rt::run(base);

  Problem p = base;
  for (int w = REGFIT_NCASE + 1; w < REGFIT_VAR_FLAG(1); ++w) p.param[w] = 1 - 7 * w;
  // A call with nvar = 3 reads no flag word past variable 3's.
  for (int k = 4; k <= REGFIT_MAX_VARS; ++k) p.param[REGFIT_VAR_FLAG(k)] = 1;
  EXPECT_TRUE(rt::same_block(want, rt::run(p)));

  // Values of left-out variables and cases are never read.
  Problem q = base;
  q.var_flag(2) = 0;
  q.case_flag(1) = 0;
  const rt::ResultBlock want_q = rt::run(q);
  for (int c = 0; c < 5; ++c) q.value(2, c) = kNaN;  // run 2
  for (int s = 0; s <= 3; ++s) q.value(s, 1) = kNaN;  // case 1
  EXPECT_TRUE(rt::same_block(want_q, rt::run(q)));
}

TEST(SelectData, NoVariableReadsOnlyTheDependentRun) {
  // nvar = 0: the data block is one run; a block of exactly that length.
  Problem p = Problem::make({{1.5f, 2.25f, 4.0f}});
  const ri::Counts n = ri::select_data(p.param.data(), p.data.data());
  EXPECT_EQ(n.nsel, 0);
  EXPECT_EQ(n.ncol, 1);
  EXPECT_EQ(n.nobs, 3);
}

TEST(SelectData, NoCaseStillCountsVariables) {
  for (int32_t ncase : {0, -1, INT_MIN}) {
    Problem p = Problem::header(3, ncase);
    p.var_flag(2) = 0;
    const ri::Counts n = ri::select_data(p.param.data(), nullptr);
    EXPECT_EQ(n.nsel, 2) << ncase;
    EXPECT_EQ(n.nobs, 0) << ncase;
  }
}

// A snapshot of every work area, to prove a call left them alone.
struct WorkAreas {
  std::vector<unsigned char> bytes;
  static WorkAreas take() {
    WorkAreas w;
    auto add = [&](const void* p, size_t n) {
      const auto* b = static_cast<const unsigned char*>(p);
      w.bytes.insert(w.bytes.end(), b, b + n);
    };
#define REGFIT_TAKE(area) add(&ri::area, sizeof ri::area);
    REGFIT_WORK_AREAS(REGFIT_TAKE)
#undef REGFIT_TAKE
    return w;
  }
};

struct OutOfContract {
  int32_t nvar;
  int32_t ncase;
  friend void PrintTo(const OutOfContract& c, std::ostream* os) {
    *os << "nvar=" << c.nvar << " ncase=" << c.ncase;
  }
};

class Rejection : public ::testing::TestWithParam<OutOfContract> {};

TEST_P(Rejection, WritesNanIntoThreeWordsAndTouchesNothingElse) {
  // An in-contract call first, so the work areas hold something to disturb.
  const Problem good = rt::random_problem(11, 4, 30);
  const rt::ResultBlock want = rt::run(good);
  const WorkAreas before = WorkAreas::take();

  // Only words 0 and 1 exist: anything else read would be out of bounds
  // under the sanitizers.  No data block at all.
  const Problem rejected = Problem::header(GetParam().nvar, GetParam().ncase);
  const rt::ResultBlock r = rt::run(rejected);
  EXPECT_TRUE(rt::writes_exactly(r, rejected));
  for (int i : {REGFIT_COEF(1), REGFIT_MULT_R, REGFIT_PCORR(0, 0, 1)})
    EXPECT_EQ(rt::bits(r[i]), rt::CANONICAL_NAN) << "word " << i;
  EXPECT_TRUE(before.bytes == WorkAreas::take().bytes) << "work areas changed";
  EXPECT_TRUE(rt::same_block(want, rt::run(good)));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Rejection,
    ::testing::Values(OutOfContract{-1, 4}, OutOfContract{-1, 0}, OutOfContract{20, 4},
                      OutOfContract{INT_MIN, 10}, OutOfContract{INT_MAX, 10},
                      OutOfContract{20, 65537}, OutOfContract{INT_MIN, INT_MAX},
                      OutOfContract{-5, INT_MAX}));

TEST(Regfit, ContractEdgesAreAccepted) {
  // nvar = 19 is the largest nvar served, with more cases than releases
  // before 1.1.0 took.
  constexpr int32_t ncase = 65537;
  Problem big = rt::random_problem(5, 19, ncase);
  for (int c = 0; c < ncase; c += 3) big.case_flag(c) = 0;
  const rt::ResultBlock r = rt::run(big);
  EXPECT_TRUE(rt::writes_exactly(r, big));
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i)
    if (i != REGFIT_MULT_R) {
      EXPECT_TRUE(std::isfinite(r[i])) << "word " << i;
    }
  EXPECT_GT(r[REGFIT_MULT_R], 0.9f);
}

TEST(Regfit, CallAfterLargerCallMatchesFirstCallAfterLoad) {
  // Zeroing the work areas reproduces the state at load.
  auto reset = [] {
#define REGFIT_ZERO(area) std::memset(&ri::area, 0, sizeof ri::area);
    REGFIT_WORK_AREAS(REGFIT_ZERO)
#undef REGFIT_ZERO
  };
  Problem small = rt::random_problem(21, 3, 12);
  small.case_flag(4) = 0;
  Problem no_case = small;
  for (int c = 0; c < 12; ++c) no_case.case_flag(c) = 0;
  Problem no_var = small;
  for (int k = 1; k <= 3; ++k) no_var.var_flag(k) = 0;
  Problem larger = rt::random_problem(22, 17, 500);

  for (const Problem* p : {&small, &no_case, &no_var}) {
    reset();
    const rt::ResultBlock first = rt::run(*p);
    rt::run(larger);
    EXPECT_TRUE(rt::same_block(first, rt::run(*p)));
  }
}

}  // namespace
