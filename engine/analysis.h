// One library call for a data set, the figures derived from its results and
// the data, and the warnings they deserve.
#ifndef REGFIT_ENGINE_ANALYSIS_H
#define REGFIT_ENGINE_ANALYSIS_H

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"
#include "factors.h"

namespace regfit_engine {

// One estimate with its inference; NaN where it is not defined.
struct Estimate {
  double value = 0;     // the library's float (the intercept: see Results)
  double se = 0;        // standard error
  double t = 0;         // value / se
  double p = 0;         // two-sided p-value of t with df_resid degrees of freedom
  double lo = 0, hi = 0;  // confidence interval at the chosen level
};

// Heteroscedasticity-consistent covariance (White's sandwich), as R's
// sandwich::vcovHC names its types; none: the usual s^2 (X'X)^-1.
enum class Robust { none, hc0, hc1, hc2, hc3 };
// The robust types, in order: front ends take the choices from here.
constexpr Robust ROBUST_TYPES[] = {Robust::hc0, Robust::hc1, Robust::hc2, Robust::hc3};
const char* robust_name(Robust type);  // "HC0" .. "HC3"; "" for none
// The type a name spells; nullopt for a name that is none of them.
std::optional<Robust> robust_of(std::string_view name);
// The names joined by sep: "HC0|HC1|HC2|HC3" with "|".
std::string robust_names(const char* sep);

// A case that stands out, with what makes it stand out.
struct Influential {
  int64_t c = 0;                 // index of the case in the data set
  bool high_leverage = false;    // h > 3p/n
  bool high_cooks = false;       // D > F(0.5; p, n - p)
  bool high_dffits = false;      // |DFFITS| > 3 sqrt(p / (n - p))
  double hat = 0, stud_resid = 0, cooks = 0, dffits = 0;  // its measures
};

// The model as fitted: the library's call on the data block and the
// least-squares fit in double of the same data.  Everything after it (the
// covariance, the inference at a level, the influence measures,
// prediction) is computed from a Fit and the data set when asked for.
struct Fit {
  // What the library returned, per independent variable of the data set
  // (NaN for an aliased one, which the call left out).
  std::vector<float> coef;
  std::vector<float> std_coef;
  float intercept = 0.0f;       // as returned, or recovered (see offset)
  float r = 0.0f;
  float r2 = 0.0f;              // R squared: R times R, rounded to float
  int ncol = 0;                 // analysed columns of the call, dependent first
  std::vector<int> columns;     // the data set's column of each of them
  std::vector<float> pcorr;     // ncol x ncol, row-major, dependent first
  bool centered = false;        // --center was asked for
  // Per column of the data set: what was subtracted before the call (0 for
  // a column left uncentered).
  std::vector<double> offset;

  // Derived in double from the data the library was given.
  std::vector<double> b;        // least-squares solution in double: slopes, then intercept
  double b_centered = NAN;      // its intercept for the regressors x - mean
  std::vector<double> mean, sd;        // per analysed column, over the used cases
  // Centered sums of squares and products of the analysed columns,
  // ncol x ncol row-major (ncol: the data set's columns).
  std::vector<double> cross;
  int64_t n = 0;                       // cases used
  int df_model = 0, df_resid = 0;
  double tss = 0, rss = 0, ssr = 0;    // total, residual and regression sums of squares
  // NaN when there is no residual degree of freedom or no estimate.
  double sigma = NAN;                  // residual standard error
  double adj_r2 = NAN;
  std::vector<int> kept;               // columns of the independent variables in the fit
  std::vector<std::string> aliased;    // exact linear combinations of earlier ones
  std::vector<bool> is_aliased;        // per independent variable
  bool full_rank = false;              // the least-squares fit is defined
  // R^-1 of the QR of the regressors as (1, x - mean), the kept ones in
  // order, p x p row-major (p = kept regressors + 1); (X'X)^-1 = R^-1 R^-T.
  std::vector<double> rinv;
  std::vector<double> xtx_inv;         // (X'X)^-1, p x p row-major; empty unless full_rank
  // Per case of the file; NaN for cases left out: of the least-squares
  // solution in double.
  std::vector<double> fitted, resid;
  std::vector<Term> terms;  // the factors, as coded
  unsigned threads = 1;     // what the computations after the fit may use
};

// Builds the parameter and data blocks (every analysed variable flagged,
// incomplete cases flagged 0), calls regfit and fits the same data in
// double.  With center, each analysed column is shifted by an offset that
// keeps every value's digits (see center_offset) before the values are
// rounded to float; without it the call is exactly the one any host makes
// with the file's floats.  A variable that is an exact linear combination
// of earlier ones is left out through its flag.  Sums run over fixed blocks
// of cases, added in order: the same bits for any number of threads.
Fit fit(const Dataset& ds, bool center, const std::vector<Term>& terms = {}, unsigned threads = 1);

// Whether the figures after the fit are defined: a full-rank fit with
// finite coefficients.
bool fit_usable(const Fit& f);

// The covariance of (intercept of the centered regressors, kept slopes),
// p x p row-major: s^2 (X'X)^-1, or the sandwich
// (X'X)^-1 X' diag(w_i e_i^2) X (X'X)^-1 of the robust type.  Needs a usable
// fit with a residual degree of freedom; hat: the leverages (for HC2, HC3;
// empty: computed case by case).
std::vector<double> covariance(const Dataset& ds, const Fit& f, Robust type,
                               const std::vector<double>& hat);

// Per independent variable, then the intercept of the file's columns: the
// estimate with its standard error, t, p and interval at level, from cov.
std::vector<Estimate> inference(const Dataset& ds, const Fit& f, const std::vector<double>& cov,
                                double level);

// R's influence.measures per case of the file (NaN for cases left out; with
// per_case false, none is kept) and the three largest Cook's distances,
// largest first (ties by case order).
struct Influence {
  std::vector<double> hat, std_resid, stud_resid, cooks, dffits;
  std::vector<Influential> influential;
};
Influence influence(const Dataset& ds, const Fit& f, bool per_case = true);

struct Results : Fit {
  double level = 0.95;
  Robust robust = Robust::none;
  std::vector<Estimate> est;    // per independent variable, then the intercept
  std::vector<double> vif;      // per independent variable
  std::vector<double> std_coef_check;  // b * sd(x) / sd(y), b in double
  double f = NAN, f_p = NAN;    // F: the robust Wald test with --robust
  double cond = NAN;            // condition number of the regressors' correlations
  // Bounds on the digits the float input leaves (see docs/cli.md):
  double digits_coef = NAN;   // of the coefficients: 7.2 - log10(largest VIF) / 2
  double digits_resid = NAN;  // of s, the standard errors, t, p and F
  // Per case of the file (see analyse's per_case); NaN for cases left out.
  std::vector<double> std_resid;
  std::vector<double> hat, stud_resid, cooks, dffits;  // leverage, rstudent, Cook's D
  std::vector<Influential> influential;  // the largest Cook's distances, largest first

  // Per factor: the test that all its indicators are 0 (R's drop1 F test;
  // with --robust the robust Wald test).
  struct TermTest {
    std::string name, reference;
    int levels = 0, df = 0;
    double ss = NAN, f = NAN, p = NAN;  // ss: the RSS it adds when dropped
  };
  std::vector<TermTest> term_tests;

  std::string subset;        // the --subset expression, when given
  int64_t subset_kept = -1;  // the cases it keeps (missing values or not)

  std::vector<std::string> warnings;
};

// R squared of the least-squares fit in double, 1 - RSS / TSS, as R's
// summary.lm gives it; NaN for a constant dependent variable.
double r_squared(const Fit& f);

// The median of the F distribution with df1 and df2 degrees of freedom, R's
// qf(0.5, df1, df2): the cut-off of Cook's distance.  Found by bisection on
// the incomplete beta function, which converges for every df1 and df2
// (Boost's quantile finds no root for some, 10 and 10 among them); like R,
// the chi-squared median / df1 when df1 <= df2 and df2 > 400,000.  NaN
// unless both are positive.
double f_median(double df1, double df2);

// The upper-tail p-value of an F statistic with df1 and df2 degrees of
// freedom: 0 at infinite F (an exact fit), NaN where F is not a number or a
// degree of freedom is not positive.
double f_p(double f, double df1, double df2);

// The fit and every figure of the report: the inference at level with the
// covariance of the robust type, the influence measures, the factors'
// tests, and the warnings the data and the results deserve.  Without
// per_case, the per-case influence measures (hat, std_resid, stud_resid,
// cooks, dffits) are not kept: only those of the influential cases.
Results analyse(const Dataset& ds, bool center, double level, Robust robust = Robust::none,
                const std::vector<Term>& terms = {}, unsigned threads = 1,
                bool per_case = true);

}  // namespace regfit_engine

#endif
