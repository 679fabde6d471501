// regfit against GSL on the same float data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "regfit.h"
#include "report.h"

namespace {

using accuracy::Agreement;
using accuracy::PeerProblem;

::testing::AssertionResult within(const PeerProblem& p, const Agreement& a, double bound) {
  // Success only when a.worst() is at most bound. On failure the message carries the seed, the
  // sizes, kappa and each figure of the agreement, so the one failing problem can be found and
  // rerun alone.
  if (a.worst() <= bound) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "seed " << p.seed << " (nvar " << p.nvar << ", nsel " << p.nsel << ", nobs " << p.nobs
         << ", kappa " << a.kappa << "): coef " << a.coef << ", intercept " << a.intercept
         << ", R " << a.r << ", pcorr " << a.pcorr << ", std_coef " << a.std_coef
         << " exceed " << bound;
}

// Each well-conditioned problem is held to the fixed PEER_TOLERANCE. The kappa check fails a
// problem that is not in the region where a fixed tolerance is asserted.
TEST(GslPeer, WellConditionedProblemsAgreeWithinTolerance) {
  for (int i = 0; i < accuracy::WELL_PROBLEMS; ++i) {
    const PeerProblem p = accuracy::well_problem(i);
    const Agreement a = accuracy::compare_with_gsl(p);
    EXPECT_TRUE(within(p, a, accuracy::PEER_TOLERANCE));
    EXPECT_LT(a.kappa, 100.0) << "seed " << p.seed << " is not well-conditioned";
  }
}

// Here each problem's bound comes from peer_bound of its own measured kappa. largest_kappa records
// the worst-conditioned problem for the coverage check after the loop.
TEST(GslPeer, IllConditionedProblemsDegradeNoFasterThanTheConditionNumber) {
  double largest_kappa = 0;
  for (int i = 0; i < accuracy::COLLINEAR_PROBLEMS; ++i) {
    const PeerProblem p = accuracy::collinear_problem(i);
    const Agreement a = accuracy::compare_with_gsl(p);
    EXPECT_TRUE(within(p, a, accuracy::peer_bound(a.kappa)));
    largest_kappa = std::max(largest_kappa, a.kappa);
  }
  // The set must reach the region where the agreement visibly degrades.
  EXPECT_GT(largest_kappa, 1e8);
}

// The problem sets cover what the comparison is meant to cover: every
// problem size, and variables and cases left out by each kind of flag.
TEST(GslPeer, ProblemsSpanSizesAndDeselection) {
  // min_case starts at 2^30 so that the first problem's ncase replaces it. The sets gather every
  // value seen, so the checks below test that each value occurred, not how often.
  std::set<int32_t> nvars, var_flags, case_flags;
  int32_t min_case = 1 << 30, max_case = 0;
  for (int i = 0; i < accuracy::WELL_PROBLEMS; ++i) {
    const PeerProblem p = accuracy::well_problem(i);
    nvars.insert(p.nvar);
    min_case = std::min(min_case, p.ncase);
    max_case = std::max(max_case, p.ncase);
    for (int k = 1; k <= p.nvar; ++k) var_flags.insert(p.param[REGFIT_VAR_FLAG(k)]);
    for (int c = 0; c < p.ncase; ++c) case_flags.insert(p.param[REGFIT_CASE_FLAG(c)]);
    // Every problem keeps more than five observations beyond the selected variables, e.g. nsel 4
    // needs nobs of at least 10.
    EXPECT_GT(p.nobs, p.nsel + 5) << "seed " << p.seed;
  }
  EXPECT_EQ(nvars.size(), 18u) << "every nvar from 2 to 19";
  EXPECT_LE(min_case, 40);
  EXPECT_GE(max_case, 4000);
  EXPECT_EQ(var_flags, (std::set<int32_t>{-1, 0, 1, 2}));
  EXPECT_EQ(case_flags, (std::set<int32_t>{-1, 0, 1, 2}));
}

// The comparison is not blind: moving any one result word by 1e-5 in its
// quantity's own scale (ten times the tolerance) is seen, whichever
// quantity the word holds.
enum class Word { FirstCoef, LastCoef, Intercept, StdCoef, MultR, Pcorr };

// Indexed by the enum's value, so the order here must match the order of Word.
std::string word_name(const ::testing::TestParamInfo<Word>& info) {
  static const char* const names[] = {"FirstCoef", "LastCoef", "Intercept", "StdCoef", "MultR", "Pcorr"};
  return names[static_cast<int>(info.param)];
}

class GslPeerSensitivity : public ::testing::TestWithParam<Word> {};

// The unperturbed block must already agree, so a later failure can come only from the one word
// changed. The word choices below assume at least three selected variables.
TEST_P(GslPeerSensitivity, ASmallErrorInOneWordIsSeen) {
  const PeerProblem p = accuracy::well_problem(7);
  const accuracy::PeerFit peer = accuracy::gsl_fit(p);
  std::vector<float> res = accuracy::regfit_result(p);
  ASSERT_LE(accuracy::compare(peer, res).worst(), accuracy::PEER_TOLERANCE);
  ASSERT_GE(p.nsel, 3);
  const int last = p.nsel - 1, ncol = p.nsel + 1;
  int word = 0;
  double scale = 0;
  switch (GetParam()) {
    // peer.coef is indexed from 0 and REGFIT_COEF from 1, hence coef[last] pairs with
    // REGFIT_COEF(last + 1). Taking the larger of the value's magnitude and its scale gives a
    // value near zero a step that is still visible. Pcorr uses 1 because a correlation lies in
    // [-1, 1].
    case Word::FirstCoef: word = REGFIT_COEF(1); scale = std::max(std::fabs(peer.coef[0]), peer.coef_scale[0]); break;
    case Word::LastCoef: word = REGFIT_COEF(last + 1); scale = std::max(std::fabs(peer.coef[last]), peer.coef_scale[last]); break;
    case Word::Intercept: word = REGFIT_INTERCEPT(p.nsel); scale = std::max(std::fabs(peer.intercept), peer.intercept_scale); break;
    case Word::StdCoef: word = REGFIT_STD_COEF(2); scale = std::max(std::fabs(peer.std_coef[1]), 1.0); break;
    case Word::MultR: word = REGFIT_MULT_R; scale = peer.r; break;
    case Word::Pcorr: word = REGFIT_PCORR(2, 1, ncol); scale = 1; break;
  }
  // The step is at least 1e-5 of the word's magnitude, far above float spacing (2^-23, about
  // 1.2e-7 relative), so rounding back to float cannot erase it.
  res[word] = static_cast<float>(res[word] + 1e-5 * scale);
  EXPECT_GT(accuracy::compare(peer, res).worst(), accuracy::PEER_TOLERANCE) << "word " << word;
}

INSTANTIATE_TEST_SUITE_P(Words, GslPeerSensitivity,
                         ::testing::Values(Word::FirstCoef, Word::LastCoef, Word::Intercept,
                                           Word::StdCoef, Word::MultR, Word::Pcorr),
                         word_name);

}  // namespace
