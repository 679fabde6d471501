// The named whole calls (cases.h), built once for every suite.
#include "cases.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace regfit_test {

// The typical call: y on x1 and x2 over four cases.
Problem typical_call() {
  return Problem::make({{1, 3, 2, 5}, {1, 2, 3, 4}, {1, 0, 1, 0}});
}

// Five cases of three candidate variables, every flag 1.
Problem five_by_three() {
  return Problem::make({{2.385f, -1.25f, 7.5f, 3.125f, 0.875f},
                        {10.5f, 11.25f, 12.75f, 9.5f, 13.0f},
                        {-4.0f, -3.5f, 1.0f, 6.25f, 2.0f},
                        {0.125f, 0.5f, 0.75f, 0.25f, 0.375f}});
}

namespace {

std::vector<NamedCall> make_whole_calls() {
  std::vector<NamedCall> t;
  auto add = [&](std::string name, Problem p, std::vector<Expect> expect = {}) {
    t.push_back(NamedCall{std::move(name), std::move(p), std::move(expect)});
  };
  auto add_nan = [&](std::string name, Problem p, std::vector<Expect> expect = {}) {
    t.push_back(NamedCall{std::move(name), std::move(p), std::move(expect), true});
  };
  auto f = [](float v) { return bits(v); };
  const uint32_t nan = CANONICAL_NAN;

  // ---------------------------------------------------------- ordinary
  // Coefficients 0.75, -1.75, intercept 1.75; R = 2.125 / sqrt(4.6484375)
  // = 0.98561076060916..., which rounds to the float printed as 0.98561078.
  add("TypicalCall", typical_call(),
      {{REGFIT_COEF(1), f(0.75f)}, {REGFIT_COEF(2), f(-1.75f)},
       {REGFIT_INTERCEPT(2), f(1.75f)},
       {REGFIT_STD_COEF(1), f(0.56694669f)}, {REGFIT_STD_COEF(2), f(-0.59160799f)},
       {REGFIT_MULT_R, f(0.98561078f)},
       {REGFIT_PCORR(0, 0, 3), f(-1)}, {REGFIT_PCORR(0, 1, 3), f(0.94868332f)},
       {REGFIT_PCORR(0, 2, 3), f(-0.95257932f)}, {REGFIT_PCORR(1, 0, 3), f(0.94868332f)},
       {REGFIT_PCORR(1, 1, 3), f(-1)}, {REGFIT_PCORR(1, 2, 3), f(0.86066294f)},
       {REGFIT_PCORR(2, 0, 3), f(-0.95257932f)}, {REGFIT_PCORR(2, 1, 3), f(0.86066294f)},
       {REGFIT_PCORR(2, 2, 3), f(-1)}});
  // 19 candidates, the first nsel of them selected, the rest flagged 0.
  for (int nsel : {0, 1, 7, 18, 19}) {
    Problem p = random_problem(100 + nsel, REGFIT_MAX_VARS, 60);
    for (int k = nsel + 1; k <= REGFIT_MAX_VARS; ++k) p.var_flag(k) = 0;
    add("Selected" + std::to_string(nsel) + "Of19", p);
  }
  add("OneVariable", random_problem(3, 1, 7));
  {
    Problem p = random_problem(3, 19, 60);
    p.var_flag(7) = 0;
    add("EighteenOfNineteenWithAGap", p);
  }
  {
    Problem p = five_by_three();
    p.var_flag(2) = 0;
    const int32_t flags[5] = {0, 1, 1, 0, 1};
    for (int c = 0; c < 5; ++c) p.case_flag(c) = flags[c];
    add("SomeVariablesAndCasesLeftOut", p);
  }
  {
    Problem p = random_problem(3, 5, 10);
    const int32_t vars[5] = {1, 0, 2, -1, 1};
    const int32_t cases[10] = {1, 2, 1, -1, 0, 1, 1, INT_MIN, 1, 65537};
    for (int k = 0; k < 5; ++k) p.var_flag(k + 1) = vars[k];
    for (int c = 0; c < 10; ++c) p.case_flag(c) = cases[c];
    add("FlagsZeroTwoMinusOneAndOthers", p);
  }
  {
    // Unread words: 2..10 and the flags past nvar hold anything.
    Problem p = five_by_three();
    for (int w = 2; w <= 10; ++w) p.param[w] = 1 - 7 * w;
    for (int k = 4; k <= REGFIT_MAX_VARS; ++k) p.param[REGFIT_VAR_FLAG(k)] = 1;
    add("UnreadWordsHoldAnything", p);
  }
  {
    // Left-out variables and cases hold NaN, which is never read.
    Problem p = five_by_three();
    p.var_flag(2) = 0;
    p.case_flag(1) = 0;
    for (int c = 0; c < 5; ++c) p.value(2, c) = std::nanf("");
    for (int s = 0; s <= 3; ++s) p.value(s, 1) = std::nanf("");
    add("LeftOutValuesAreNan", p);
  }
  {
    // y = 3.25 + 1.5 x1 - 0.75 x2 + 2.125 x3 exactly, on small integers.
    Lcg g(8);
    std::vector<std::vector<float>> runs(4, std::vector<float>(30));
    for (int c = 0; c < 30; ++c) {
      for (int k = 1; k <= 3; ++k) runs[k][c] = static_cast<float>(static_cast<int>(g.next() % 64) - 20);
      runs[0][c] = 3.25f + 1.5f * runs[1][c] - 0.75f * runs[2][c] + 2.125f * runs[3][c];
    }
    add("ExactLinearModel", Problem::make(runs));
  }
  {
    // Every variable at the largest call of releases before 1.1.0, a third
    // of the cases out.
    Problem big = random_problem(5, REGFIT_MAX_VARS, LARGEST_RANDOM_CALL);
    for (int c = 0; c < LARGEST_RANDOM_CALL; c += 3) big.case_flag(c) = 0;
    add("ContractEdge", big);
    add("MaxCasesNoVariable", random_problem(6, 0, LARGEST_RANDOM_CALL));
  }

  // ---------------------------------------------------------- degenerate
  {
    // The mean of y = 1..4 as intercept; R = 0/0; the one partial -1.
    Problem p = Problem::make({{1, 2, 3, 4}, {2.5f, 7.25f, 1.0f, 3.0f}});
    p.var_flag(1) = 0;
    const std::vector<Expect> mean_only = {
        {REGFIT_INTERCEPT(0), f(2.5f)}, {REGFIT_MULT_R, nan}, {REGFIT_PCORR(0, 0, 1), f(-1)}};
    add("NoVariableSelected", p, mean_only);
    add("NoVariable", Problem::make({{1, 2, 3, 4}}), mean_only);
  }
  for (int nvar : {2, 19}) {
    Problem p = random_problem(3, nvar, 8);
    for (int c = 0; c < 8; ++c) p.case_flag(c) = 0;
    add_nan("NoCaseSelected" + std::to_string(nvar), p);
  }
  {
    Problem p = random_problem(3, 0, 5);
    for (int c = 0; c < 5; ++c) p.case_flag(c) = 2;
    // With one column the partial is still -1.
    add("NoCaseNoVariable", p,
        {{REGFIT_INTERCEPT(0), nan}, {REGFIT_MULT_R, nan}, {REGFIT_PCORR(0, 0, 1), f(-1)}});
  }
  add("NcaseZeroNoVariable", Problem::header(0, 0),
      {{REGFIT_INTERCEPT(0), nan}, {REGFIT_MULT_R, nan}, {REGFIT_PCORR(0, 0, 1), f(-1)}});
  for (int32_t ncase : {0, -1, INT_MIN}) {
    Problem p = Problem::header(3, ncase);
    p.var_flag(2) = 0;
    add_nan(ncase == 0 ? "NcaseZero" : ncase == -1 ? "NcaseMinusOne" : "NcaseMostNegative", p);
  }
  // Every covariance is +0.
  add_nan("OneCase", Problem::make({{2.385f}, {1.5f}, {-7.25f}}));
  add_nan("NineteenVariablesOneCase", random_problem(3, 19, 1));
  {
    Problem p = random_problem(3, 3, 6);
    const int32_t flags[6] = {0, 0, 1, 0, -1, 2};
    for (int c = 0; c < 6; ++c) p.case_flag(c) = flags[c];
    add_nan("OneCaseSelected", p);
  }
  add("FewerCasesThanColumns", random_problem(3, 12, 5));
  // y and x correlate exactly: the correlation matrix is singular and its
  // inversion meets a zero pivot.
  add("PerfectFit", Problem::make({{3, 5, 7, 9, 11}, {1, 2, 3, 4, 5}}),
      {{REGFIT_COEF(1), f(2)}, {REGFIT_INTERCEPT(1), f(1)}, {REGFIT_MULT_R, f(1)},
       {REGFIT_PCORR(0, 0, 2), nan}, {REGFIT_PCORR(0, 1, 2), nan},
       {REGFIT_PCORR(1, 0, 2), nan}, {REGFIT_PCORR(1, 1, 2), nan}});
  {
    Problem p = random_problem(3, 2, 12);
    for (int c = 0; c < 12; ++c) p.value(0, c) = 1.5f * p.value(1, c) - 0.25f * p.value(2, c);
    add("PerfectFitTwoVariables", p);
  }
  // A variable equal to 2 in every case has a variance of exactly 0,
  // wherever it stands among the selected variables.
  for (int pos = 1; pos <= 3; ++pos) {
    Problem p = random_problem(31, 3, 9);
    for (int c = 0; c < 9; ++c) p.value(pos, c) = 2.0f;
    std::vector<Expect> e;
    for (int k = 1; k <= 3; ++k) {
      e.push_back({REGFIT_COEF(k), nan});
      e.push_back({REGFIT_STD_COEF(k), nan});
    }
    e.push_back({REGFIT_INTERCEPT(3), nan});
    for (int i = 0; i < 16; ++i) e.push_back({REGFIT_PCORR(i / 4, i % 4, 4), nan});
    add("ConstantVariable" + std::to_string(pos), p, e);
  }
  {
    Problem p = random_problem(29, 3, 20);
    for (int c = 0; c < 20; ++c) p.value(3, c) = p.value(1, c);
    add("DuplicatedVariables", p);
    Problem q = random_problem(43, 3, 40);
    for (int c = 0; c < 40; ++c) q.value(0, c) = q.value(1, c);
    add("DependentEqualsFirstVariable", q);
  }
  {
    // Zero covariances everywhere: partials +0 off the diagonal.
    std::vector<Expect> e;
    for (int v = 0; v < 3; ++v)
      for (int j = 0; j < 3; ++j) e.push_back({REGFIT_PCORR(v, j, 3), f(v == j ? -1.0f : 0.0f)});
    add("ZeroCovariances", Problem::make({{1, -1, -1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}}), e);
  }
  {
    Problem p = random_problem(3, 3, 8);
    for (float& v : p.data) v = 0.0f;
    add("AllZeroData", p);
  }

  // ---------------------------------------------------------- special values
  {
    Problem p = random_problem(3, 3, 20);
    p.data[27] = from_bits(0x7FC00000u);
    add("NanInSelectedValue", p);
    Problem q = random_problem(3, 3, 20);
    q.data[5] = from_bits(0xFF800001u);  // a signalling NaN's payload
    add("SignallingNanInSelectedValue", q);
    Problem r = random_problem(3, 2, 20);
    r.data[44] = -INFINITY;
    add("InfinityInSelectedValue", r);
    add("NanAndInfinitiesInOneRun",
        Problem::make({{from_bits(0x7FA00001u), -INFINITY, 1.5f}, {INFINITY, -0.0f, 2.5f}}));
  }
  {
    Problem p = random_problem(3, 2, 6);
    const uint32_t v[] = {0x00000001u, 0x80000000u, 0x007FFFFFu, 0x00000000u, 0x80000003u,
                          0x00400000u};
    for (int c = 0; c < 6; ++c) p.value(1, c) = from_bits(v[c]);
    add("SubnormalsAndSignedZeros", p);
  }
  {
    // Coefficients beyond the float range round to infinities.
    add("CoefficientBeyondFloatRange",
        Problem::make({{1e30f, -2e30f, 3.5e30f, 0.5e30f}, {1e-9f, 2e-9f, 3.1e-9f, 4e-9f}}));
    Problem p = random_problem(3, 2, 10);
    for (int c = 0; c < 10; ++c) p.value(1, c) *= 3.0e36f;
    add("SquaresBeyondFloatRange", p);
  }

  // ---------------------------------------------------------- rejected
  // Only words 0 and 1 exist and there is no data block.  nvar alone
  // decides: any ncase is served.
  const int32_t rejected[][2] = {{-1, 4},       {-1, 0},       {20, 4},
                                 {INT_MIN, 10}, {INT_MAX, 10}, {20, 65537},
                                 {20, INT_MAX}, {-5, INT_MAX}};
  const char* const rejected_names[] = {"RejectNvarMinusOne",   "RejectNegativeNvarNoCase",
                                        "RejectNvarTwenty",     "RejectNvarMostNegative",
                                        "RejectNvarLargest",    "RejectNvarTwentyManyCases",
                                        "RejectNvarTwentyMostCases", "RejectNegativeNvarMostCases"};
  for (int i = 0; i < 8; ++i) {
    Problem p;
    p.param = {rejected[i][0], rejected[i][1]};
    add_nan(rejected_names[i], p);
  }
  return t;
}

}  // namespace

const std::vector<NamedCall>& whole_calls() {
  static const std::vector<NamedCall> table = make_whole_calls();
  return table;
}

const NamedCall& whole_call(const std::string& name) {
  for (const NamedCall& c : whole_calls())
    if (c.name == name) return c;
  std::fprintf(stderr, "cases.h has no whole call named %s\n", name.c_str());
  std::abort();
}

}  // namespace regfit_test
