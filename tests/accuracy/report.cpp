#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "regfit.h"
#include "strd.h"

namespace accuracy {

PeerProblem well_problem(int i) { return well_conditioned(static_cast<uint64_t>(i)); }

PeerProblem collinear_problem(int i) {
  const double delta = std::pow(10.0, -0.5 - 4.0 * i / (COLLINEAR_PROBLEMS - 1));
  return collinear(1000 + static_cast<uint64_t>(i), delta);
}

double peer_bound(double kappa) { return std::max(PEER_TOLERANCE, kappa * 0x1p-24 / 8); }

namespace {

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  va_list ap, again;
  va_start(ap, f);
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, f, ap);
  va_end(ap);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&s[0], s.size(), f, again);
  va_end(again);
  s.resize(static_cast<size_t>(n));
  return s;
}

std::string lre_text(double v) { return v >= LRE_CAP ? "7.2 (cap)" : fmt("%.1f", v); }
std::string lre_short(double v) { return fmt("%.1f", v); }

// What each data set shows, beyond the figures.
std::string note(const std::string& name) {
  static const std::map<std::string, std::string> notes = {
      {"Norris", "a straight line; the intercept is small against the data, and its digits are "
                 "lost when the data are rounded to float"},
      {"Pontius", "x up to 3e6 and x^2 up to 1e13; float input limits every coefficient"},
      {"Filip", "the correlation matrix of x .. x^10 is singular to double precision (and so "
                "is the float data's): the intercept and the low powers have no correct digit, "
                "the few digits elsewhere are chance (the exact solution of the float data has "
                "none), and the results are meaningless, which the library cannot detect"},
      {"Longley", "the classic test of collinear economic data; float input limits the "
                  "coefficients"},
      {"Wampler1", "the data are exact in float, so the ceiling is exact; the normal "
                   "equations of the powers of x in double cost the digits shown"},
      {"Wampler2", "y is not exact in float; float input limits the coefficients"},
      {"Wampler3", "Wampler1's regressors with a large residual, exact in float: the same "
                   "loss in the normal equations"},
      {"Wampler4", "as Wampler3 with a residual 100 times larger"},
      {"Wampler5", "y beyond 2^24 is rounded to float and R^2 is 0.002: the float data "
                   "themselves determine the intercept to less than one digit"},
  };
  auto it = notes.find(name);
  return it == notes.end() ? "" : it->second;
}

// "at the ceiling" or how many digits below it, for the worst coefficient.
std::string verdict(const Figures& f) {
  double gap = 0;
  for (size_t k = 0; k < f.lre_coef.size(); ++k) gap = std::max(gap, f.ceil_coef[k] - f.lre_coef[k]);
  gap = std::max(gap, f.ceil_r - f.lre_r);
  if (gap < 0.05) return "At the float-input ceiling";
  return fmt("Up to %.1f digits below the float-input ceiling", gap);
}

std::string kappa_text(double k) {
  if (!std::isfinite(k)) return "singular";
  return fmt("%.1e", k);
}

void strd_section(std::string& out, const std::string& dir) {
  std::vector<Figures> all;
  for (const auto& name : strd_names()) all.push_back(evaluate(dir, name));

  out += "## NIST StRD certified values\n\n";
  out +=
      "Each data set with an intercept is fitted as a host would fit it: the regressor "
      "columns are built in double from NIST's decimal data (x, x^2, ... for the polynomial "
      "models, each power one more double product), every column and y are rounded to "
      "float, and `regfit` gets all cases and all regressors. The LRE (log relative error) "
      "of a value is the number of its correct significant digits, "
      "-log10(|value - certified| / |certified|), capped at 7.2: a float has 24 significant "
      "bits, so a correctly rounded float is at least 24·log10(2) = 7.22 digits right, and "
      "no float result can show more. R is compared with the square root of the certified "
      "R^2. The condition number κ is that of the correlation matrix of the float "
      "regressors (binary128 Jacobi eigenvalues); a κ near or beyond 2^52 = 4.5e15 "
      "means the matrix is singular to double precision.\n\n";
  out +=
      "The **float-input ceiling** is the LRE of the exact least-squares solution of the "
      "float-rounded data: no method that receives these floats can do better, whatever "
      "its arithmetic. It is computed in binary128 (113-bit significand) by Householder QR "
      "of [1, X] with iterative refinement; QR rather than the normal equations because its "
      "error grows with κ(X) rather than κ(X)^2 = κ(X^T X) (for residuals of moderate size), "
      "which decides whether Filip's ceiling is right at all. On every data set the first "
      "refinement step already changes no coefficient by more than 1e-20 of itself. The "
      "solver is checked by the "
      "tests on data with known exact answers (Wampler1, 3 and 4, whose float data are "
      "exact and whose certified coefficients are exactly 1, with zero and non-zero "
      "residuals, and a constructed problem with an orthogonal residual) and against every "
      "certified value from the double data.\n\n";

  out += "| Data set | NIST difficulty | Cases | κ | Min LRE, coefficients | LRE, intercept "
         "| LRE, R | Ceiling: coefficients / intercept / R | Reading |\n";
  out += "|---|---|---|---|---|---|---|---|---|\n";
  for (const auto& f : all) {
    out += fmt("| %s | %s | %zu | %s | %s | %s | %s | %s / %s / %s | %s: %s. |\n", f.ds.name.c_str(),
               f.ds.difficulty.c_str(), f.ds.y.size(), kappa_text(f.kappa).c_str(),
               lre_short(f.min_slope_lre()).c_str(), lre_short(f.lre_coef[0]).c_str(),
               lre_short(f.lre_r).c_str(), lre_short(f.min_slope_ceiling()).c_str(),
               lre_short(f.ceil_coef[0]).c_str(), lre_short(f.ceil_r).c_str(),
               verdict(f).c_str(), note(f.ds.name).c_str());
  }
  out += "\nIn short: on moderately conditioned data (Norris, Pontius, Longley) `regfit` "
         "returns every digit the float input holds. On the degree-5 polynomials the normal "
         "equations in double cost digits beyond what the float rounding of the data costs; "
         "this shows where the float data are exact (Wampler1, 3 and 4) and hides behind the "
         "larger loss from float input on Wampler2 and 5. A problem that is singular to "
         "double precision (Filip) gives meaningless numbers without any sign of trouble.\n\n";

  out += "### Every parameter\n\n";
  out += "B0 is the intercept. `regfit` values are the float result words, printed to 9 "
         "significant digits.\n\n";
  for (const auto& f : all) {
    out += fmt("**%s**\n\n", f.ds.name.c_str());
    out += "| Parameter | Certified | regfit | LRE | Ceiling LRE |\n|---|---|---|---|---|\n";
    for (size_t k = 0; k < f.got.size(); ++k)
      out += fmt("| B%zu | %.15g | %.9g | %s | %s |\n", k, f.ds.cert[k], f.got[k],
                 lre_text(f.lre_coef[k]).c_str(), lre_text(f.ceil_coef[k]).c_str());
    out += fmt("| R | %.15g | %.9g | %s | %s |\n\n", std::sqrt(f.ds.cert_r2),
               static_cast<double>(f.result[REGFIT_MULT_R]), lre_text(f.lre_r).c_str(),
               lre_text(f.ceil_r).c_str());
  }
}

struct Bucket {
  int n = 0;
  double coef = 0, intercept = 0, r = 0, pcorr = 0, std_coef = 0;
  void add(const Agreement& a) {
    ++n;
    coef = std::max(coef, a.coef);
    intercept = std::max(intercept, a.intercept);
    r = std::max(r, a.r);
    pcorr = std::max(pcorr, a.pcorr);
    std_coef = std::max(std_coef, a.std_coef);
  }
  double worst() const { return std::max({coef, intercept, r, pcorr, std_coef}); }
  std::string row(const std::string& label) const {
    return fmt("| %s | %d | %.1e | %.1e | %.1e | %.1e | %.1e |\n", label.c_str(), n, coef, intercept,
               r, pcorr, std_coef);
  }
};

const char* kBucketHeader =
    "| κ | Problems | Coefficients | Intercept | R | Partial correlations | Standardized "
    "coefficients |\n|---|---|---|---|---|---|---|\n";

void peer_section(std::string& out) {
  out += "## Independent peer: GSL\n\n";
  out += fmt(
      "GSL (`gsl_multifit_linear`, SVD-based, on [1, X] in double) fits the same float data "
      "that `regfit` receives, on %d seeded random well-conditioned problems: 2 to 19 "
      "candidate variables, 25 to 5000 cases, about 15%% of the variables and 8%% of the "
      "cases left out by flags 0, 2 or -1 (their values are NaN, so reading one would show), "
      "scales from 0.005 to 3000 and means up to 30 standard deviations from zero. GSL's R is "
      "sqrt(1 - RSS/TSS); its partial correlations come from its own correlation matrix of "
      "the selected float data (`gsl_stats_correlation`), inverted by Cholesky "
      "(`gsl_linalg_cholesky_invert`), as -q_ij / sqrt(q_ii q_jj); its standardized "
      "coefficients are b_k·sd_k/sd_y.\n\n",
      WELL_PROBLEMS);
  out +=
      "Differences are measured in standardized units, the units in which a regression is "
      "scale-free, and relative to the quantity itself where that is larger: a coefficient "
      "|b - b'| / max(|b'|, sd_y/sd_k); the intercept |a - a'| / max(|a'|, |mean_y| + "
      "Σ|b'_k mean_k|), the size of the terms it is formed from; R relative; partial "
      "correlations absolute (they are correlations); standardized coefficients "
      "|β - β'| / max(|β'|, 1). A plain relative error would punish a coefficient near zero "
      "for the absolute error it inherits from its large neighbours.\n\n";
  Bucket well;
  std::map<int, Bucket> by_decade;
  for (int i = 0; i < WELL_PROBLEMS; ++i) {
    const Agreement a = compare_with_gsl(well_problem(i));
    well.add(a);
    by_decade[static_cast<int>(std::floor(std::log10(a.kappa)))].add(a);
  }
  out += fmt(
      "**Tolerance: %.0e** for every well-conditioned problem, ten times stricter than the "
      "1e-5 first asked for: every result is a float, whose own rounding is up to 6e-8, and "
      "the largest difference measured is %.1e, about one float rounding, so 1e-6 leaves a wide "
      "margin yet fails on any error of more than about 16 float units. Ill-conditioned "
      "problems must stay within max(1e-6, κ·2^-24/8), where κ·2^-24 is the first-order "
      "bound for a relative perturbation of the data by one float rounding (the z-scores "
      "of the standardized regression are stored as floats).\n\n",
      PEER_TOLERANCE, well.worst());

  out += "Largest difference over the well-conditioned problems:\n\n";
  out += kBucketHeader;
  out += well.row("all well-conditioned");
  out += "\n";

  double kappa_max = 0;
  for (int i = 0; i < COLLINEAR_PROBLEMS; ++i) {
    const Agreement a = compare_with_gsl(collinear_problem(i));
    by_decade[static_cast<int>(std::floor(std::log10(a.kappa)))].add(a);
    kappa_max = std::max(kappa_max, a.kappa);
  }
  out += fmt(
      "### Agreement against the condition number\n\n"
      "%d further problems make every predictor a common factor plus δ times its own part, "
      "δ from 10^-0.5 to 10^-4.5, so that the correlation matrix of the independent "
      "variables is regular but its condition number κ (from GSL's eigenvalues) reaches "
      "%.0e. Largest difference per decade of κ, over both sets:\n\n",
      COLLINEAR_PROBLEMS, kappa_max);
  out += kBucketHeader;
  for (const auto& [decade, b] : by_decade)
    out += b.row(fmt("1e%d – 1e%d", decade, decade + 1));
  // Where each quantity first misses 1e-5.
  auto lost = [&](const char* what, double Bucket::*field) {
    for (const auto& [decade, b] : by_decade)
      if (b.*field > 1e-5) return fmt("%s from κ = 1e%d", what, decade);
    return fmt("%s never", what);
  };
  out += fmt(
      "\nThe standardized coefficients degrade first, roughly in proportion to κ: they come "
      "from a second regression on z-scores rounded to float, a relative perturbation of "
      "2^-24 that the inversion amplifies. The coefficients, the intercept and the partial "
      "correlations are computed from the float data in double and hold out much longer; R "
      "is insensitive to κ. Agreement within 1e-5 is lost: %s; %s; %s; %s; %s (up to the "
      "largest κ measured).\n",
      lost("standardized coefficients", &Bucket::std_coef).c_str(),
      lost("coefficients", &Bucket::coef).c_str(), lost("intercept", &Bucket::intercept).c_str(),
      lost("partial correlations", &Bucket::pcorr).c_str(), lost("R", &Bucket::r).c_str());
}

}  // namespace

std::string render_report(const std::string& strd_dir) {
  std::string out =
      "# Accuracy\n\n"
      "<!-- Generated by tools/accuracy.sh; do not edit by hand. The tests fail when this "
      "file no longer matches what the library computes. -->\n\n"
      "`regfit` takes float data, computes in double (normal equations in covariance form, "
      "one-pass moments, Gauss-Jordan inversion without pivoting) and returns floats. The "
      "arithmetic is fixed to the bit, so the figures below are exact properties of the "
      "library, the same on every build. Two measures: digits against NIST's certified "
      "values, and agreement with an independent implementation (GSL) on random problems.\n\n";
  strd_section(out, strd_dir);
  peer_section(out);
  return out;
}

}  // namespace accuracy
