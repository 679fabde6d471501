#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <Eigen/Dense>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <fmt/format.h>

#include "regfit.h"

namespace regfit_engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Relative precision of a float: every library result carries at least
// this error, and so does every value of the data block.
constexpr double FLOAT_EPS = 0x1p-24;
// Digits a float shows: -log10(2^-24).
constexpr double FLOAT_DIGITS = 7.22;

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? sep : "") + parts[i];
  return s;
}

std::string names_of(const Dataset& ds, const std::vector<int>& columns) {
  std::vector<std::string> q;
  for (int v : columns) q.push_back(quoted(ds.names[v]));
  return join(q, ", ");
}

// Where the results are non-finite, by name.
std::string degenerate_results(const Dataset& ds, const Results& r) {
  std::vector<std::string> parts;
  const int nvar = ds.nvar();
  std::vector<int> cols;
  for (int k = 0; k < nvar; ++k)
    if (!std::isfinite(r.coef[k])) cols.push_back(k + 1);
  if (!cols.empty()) parts.push_back("coefficients of " + names_of(ds, cols));
  cols.clear();
  for (int k = 0; k < nvar; ++k)
    if (!std::isfinite(r.std_coef[k])) cols.push_back(k + 1);
  if (!cols.empty()) parts.push_back("standardized coefficients of " + names_of(ds, cols));
  if (!std::isfinite(r.intercept)) parts.push_back("intercept");
  if (!std::isfinite(r.r)) parts.push_back("R");
  if (!std::isfinite(r.r2)) parts.push_back("R squared");
  cols.clear();
  for (int v = 0; v < r.ncol; ++v) {
    bool bad = false;
    for (int j = 0; j < r.ncol; ++j) bad = bad || !std::isfinite(r.pcorr[v * r.ncol + j]);
    if (bad) cols.push_back(v);
  }
  if (!cols.empty()) parts.push_back("partial correlations in the rows of " + names_of(ds, cols));
  return join(parts, "; ");
}

// The library call.  Fills the library's part of r.
void call_library(const Dataset& ds, bool center, Results& r) {
  const int32_t nvar = ds.nvar();
  const int64_t ncase = ds.cases_read;
  // The library's limits; load_dataset refuses anything beyond them.
  if (nvar < 1 || nvar > REGFIT_MAX_VARS || ncase < 1 || ncase > REGFIT_MAX_CASES)
    throw std::logic_error("data set outside the library's limits");

  std::vector<int32_t> param(REGFIT_PARAM_WORDS(ncase), 0);
  param[REGFIT_NVAR] = nvar;
  param[REGFIT_NCASE] = static_cast<int32_t>(ncase);
  for (int k = 1; k <= nvar; ++k) param[REGFIT_VAR_FLAG(k)] = 1;
  for (int64_t c = 0; c < ncase; ++c) param[REGFIT_CASE_FLAG(c)] = ds.use_case[c];

  std::vector<float> data(REGFIT_DATA_WORDS(nvar, ncase));
  for (int s = 0; s <= nvar; ++s)
    for (int64_t c = 0; c < ncase; ++c)
      data[REGFIT_DATA(s, c, ncase)] =
          center ? static_cast<float>(ds.exact[s][c] - r.mean[s]) : ds.values[s][c];

  std::vector<float> result(REGFIT_RESULT_WORDS, 0.0f);
  regfit(param.data(), result.data(), data.data());

  r.centered = center;
  r.ncol = nvar + 1;
  for (int k = 1; k <= nvar; ++k) {
    r.coef.push_back(result[REGFIT_COEF(k)]);
    r.std_coef.push_back(result[REGFIT_STD_COEF(k)]);
  }
  r.intercept = result[REGFIT_INTERCEPT(nvar)];
  r.r = result[REGFIT_MULT_R];
  r.r2 = static_cast<float>(static_cast<double>(r.r) * static_cast<double>(r.r));
  r.pcorr.assign(result.begin() + REGFIT_PCORR(0, 0, r.ncol),
                 result.begin() + REGFIT_PCORR(0, 0, r.ncol) + r.ncol * r.ncol);
}

using Columns = std::vector<std::vector<double>>;

// Means and centered sums of squares and products over the used cases, in
// two passes.
Eigen::MatrixXd centered_cross_products(const Dataset& ds, const Columns& x, Results& r) {
  const int ncol = ds.nvar() + 1;
  r.mean.assign(ncol, 0.0);
  for (int v = 0; v < ncol; ++v) {
    for (int64_t c = 0; c < ds.cases_read; ++c)
      if (ds.use_case[c]) r.mean[v] += x[v][c];
    r.mean[v] /= static_cast<double>(ds.cases_used);
  }
  Eigen::MatrixXd s = Eigen::MatrixXd::Zero(ncol, ncol);
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    for (int v = 0; v < ncol; ++v)
      for (int j = 0; j <= v; ++j)
        s(v, j) += (x[v][c] - r.mean[v]) * (x[j][c] - r.mean[j]);
  }
  r.sd.assign(ncol, NaN);
  for (int v = 0; v < ncol; ++v) {
    for (int j = 0; j < v; ++j) s(j, v) = s(v, j);
    if (ds.cases_used > 1) r.sd[v] = std::sqrt(s(v, v) / static_cast<double>(ds.cases_used - 1));
  }
  return s;
}

// Independent variables (1-based columns) that are linear combinations of
// earlier ones and the intercept: taken in order, a variable is aliased when
// what the earlier kept ones leave of it is below 1e-7 of its spread (the
// tolerance R's lm uses).  Returns the kept columns.
std::vector<int> find_aliased(const Eigen::MatrixXd& s, std::vector<int>& aliased) {
  std::vector<int> kept;
  const int nvar = static_cast<int>(s.rows()) - 1;
  for (int j = 1; j <= nvar; ++j) {
    if (!(s(j, j) > 0)) {
      aliased.push_back(j);
      continue;
    }
    double left = 1.0;  // 1 - R^2 of x_j on the kept columns
    if (!kept.empty()) {
      const int m = static_cast<int>(kept.size());
      Eigen::MatrixXd c(m, m);
      Eigen::VectorXd b(m);
      for (int a = 0; a < m; ++a) {
        for (int e = 0; e < m; ++e)
          c(a, e) = s(kept[a], kept[e]) / std::sqrt(s(kept[a], kept[a]) * s(kept[e], kept[e]));
        b(a) = s(kept[a], j) / std::sqrt(s(kept[a], kept[a]) * s(j, j));
      }
      left = 1.0 - b.dot(c.ldlt().solve(b));
    }
    if (!(left > 1e-14))
      aliased.push_back(j);
    else
      kept.push_back(j);
  }
  return kept;
}

void derive(const Dataset& ds, const Columns& x, const Eigen::MatrixXd& s, Results& r) {
  const int nvar = ds.nvar();
  r.n = ds.cases_used;
  r.df_model = nvar;
  r.df_resid = static_cast<int>(r.n) - nvar - 1;
  r.est.assign(nvar + 1, Estimate{NaN, NaN, NaN, NaN, NaN, NaN});
  r.vif.assign(nvar, NaN);
  r.std_coef_check.assign(nvar, NaN);
  for (int k = 0; k < nvar; ++k) {
    r.est[k].value = r.coef[k];
    r.std_coef_check[k] = r.coef[k] * r.sd[k + 1] / r.sd[0];
  }
  // The intercept of the uncentered columns: with centering,
  // y - mean(y) = b0c + sum b_k (x_k - mean(x_k)).
  double b0 = r.intercept;
  if (r.centered) {
    b0 = r.mean[0] + static_cast<double>(r.intercept);
    for (int k = 0; k < nvar; ++k) b0 -= static_cast<double>(r.coef[k]) * r.mean[k + 1];
    r.intercept = static_cast<float>(b0);
  }
  r.est[nvar].value = b0;

  // Residuals of the returned coefficients, from the file's values.
  const int64_t ncase = ds.cases_read;
  r.fitted.assign(ncase, NaN);
  r.resid.assign(ncase, NaN);
  r.std_resid.assign(ncase, NaN);
  r.rss = 0;
  for (int64_t c = 0; c < ncase; ++c) {
    if (!ds.use_case[c]) continue;
    double yhat = b0;
    for (int k = 0; k < nvar; ++k) yhat += static_cast<double>(r.coef[k]) * x[k + 1][c];
    r.fitted[c] = yhat;
    r.resid[c] = x[0][c] - yhat;
    r.rss += r.resid[c] * r.resid[c];
  }
  r.tss = s(0, 0);
  r.ssr = r.tss - r.rss;

  std::vector<int> aliased;
  const std::vector<int> kept = find_aliased(s, aliased);
  for (int j : aliased) r.aliased.push_back(ds.names[j]);

  // Correlations of the kept regressors, their inverse (the VIFs on its
  // diagonal) and condition number.
  const int m = static_cast<int>(kept.size());
  Eigen::MatrixXd c(m, m), inv;
  for (int a = 0; a < m; ++a)
    for (int e = 0; e < m; ++e)
      c(a, e) = s(kept[a], kept[e]) / std::sqrt(s(kept[a], kept[a]) * s(kept[e], kept[e]));
  if (m > 0) {
    inv = c.ldlt().solve(Eigen::MatrixXd::Identity(m, m));
    const Eigen::VectorXd ev = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(c).eigenvalues();
    r.cond = ev(m - 1) / ev(0);
    for (int a = 0; a < m; ++a) r.vif[kept[a] - 1] = inv(a, a);
  }

  if (!aliased.empty() || r.df_resid <= 0 || !std::isfinite(b0)) return;
  for (int k = 0; k < nvar; ++k)
    if (!std::isfinite(r.coef[k])) return;

  const double df = r.df_resid;
  const double mse = r.rss / df;
  r.sigma = std::sqrt(mse);
  r.adj_r2 = 1.0 - mse / (r.tss / static_cast<double>(r.n - 1));
  r.f = (r.ssr / nvar) / mse;
  namespace bm = boost::math;
  // Non-finite arguments make Boost throw; they give NaN here.
  auto t_p = [&](double t) {
    return std::isfinite(t) ? 2 * bm::cdf(bm::complement(bm::students_t(df), std::fabs(t))) : NaN;
  };
  r.f_p = std::isfinite(r.f) && r.f >= 0
              ? bm::cdf(bm::complement(bm::fisher_f(nvar, df), r.f))
              : NaN;
  const double q = bm::quantile(bm::complement(bm::students_t(df), (1 - r.level) / 2));

  // Var(b_k) = mse * (X'X)^-1 of the centered regressors, whose inverse is
  // D^-1 C^-1 D^-1 with D the square roots of the sums of squares.
  auto set = [&](Estimate& e, double var) {
    e.se = std::sqrt(var);
    e.t = e.value / e.se;
    e.p = t_p(e.t);
    e.lo = e.value - q * e.se;
    e.hi = e.value + q * e.se;
  };
  Eigen::VectorXd dm(nvar);  // mean / sqrt(sum of squares), per regressor
  for (int k = 0; k < nvar; ++k) {
    dm(k) = r.mean[k + 1] / std::sqrt(s(k + 1, k + 1));
    set(r.est[k], mse * inv(k, k) / s(k + 1, k + 1));
  }
  set(r.est[nvar], mse * (1.0 / static_cast<double>(r.n) + dm.dot(inv * dm)));

  // Standardized residuals e / (sigma sqrt(1 - h)), h the leverage.
  for (int64_t cs = 0; cs < ncase; ++cs) {
    if (!ds.use_case[cs]) continue;
    Eigen::VectorXd z(nvar);
    for (int k = 0; k < nvar; ++k)
      z(k) = (x[k + 1][cs] - r.mean[k + 1]) / std::sqrt(s(k + 1, k + 1));
    const double h = 1.0 / static_cast<double>(r.n) + z.dot(inv * z);
    r.std_resid[cs] = r.resid[cs] / (r.sigma * std::sqrt(1.0 - h));
  }
}

void add_warnings(const Dataset& ds, Results& r) {
  auto warn = [&](std::string w) { r.warnings.push_back(std::move(w)); };
  if (ds.cases_used < r.ncol + 1)
    warn(fmt::format("only {} usable case{} for {} analysed columns; at least {} are needed for a "
                     "meaningful analysis",
                     ds.cases_used, ds.cases_used == 1 ? "" : "s", r.ncol, r.ncol + 1));
  // Constant as the library sees it: as floats.
  if (ds.cases_used >= 2)
    for (int v = 0; v < r.ncol; ++v) {
      const float* x = ds.values[v];
      int64_t first = 0;
      while (!ds.use_case[first]) ++first;
      bool constant = true;
      for (int64_t c = first; c < ds.cases_read && constant; ++c)
        constant = !ds.use_case[c] || x[c] == x[first];
      if (constant) warn("variable " + quoted(ds.names[v]) + " is constant over the used cases");
    }

  // Rounding the file's values to float moves each by up to 2^-24 of its
  // magnitude; against a small spread that is a loss of digits everywhere.
  if (!r.centered) {
    std::vector<std::string> cols;
    double worst = 0;
    for (int v = 0; v < r.ncol; ++v) {
      if (!(r.sd[v] > 0)) continue;
      const double moved = ds.rounding[v];
      const double ratio = std::fabs(r.mean[v]) / r.sd[v];
      const double loss = std::log10(std::max(moved / r.sd[v], ratio * ratio * 0x1p-53) / FLOAT_EPS);
      if (loss >= 2) {
        cols.push_back(fmt::format("{} (mean {:.2g} standard deviations from 0)",
                                   quoted(ds.names[v]), ratio));
        worst = std::max(worst, loss);
      }
    }
    if (!cols.empty())
      warn(fmt::format("large mean against the spread in {}: as floats the values lose about {:.0f} "
                       "of the {:.0f} digits of the results; --center subtracts the means first",
                       join(cols, ", "), std::min(worst, FLOAT_DIGITS), FLOAT_DIGITS));
  }

  if (!r.aliased.empty()) {
    std::vector<std::string> q;
    for (const auto& a : r.aliased) q.push_back(quoted(a));
    warn(fmt::format("exact collinearity: {} {} a linear combination of the variables before {} "
                     "and the intercept, so no coefficient is defined (R reports {} as \"not "
                     "defined because of singularities\"); leave {} out with --x",
                     join(q, ", "), q.size() == 1 ? "is" : "are", q.size() == 1 ? "it" : "them",
                     q.size() == 1 ? "it" : "them", q.size() == 1 ? "it" : "them"));
  }

  // A variable with inflation factor VIF loses about log10(VIF) digits of
  // the float input's precision.
  std::vector<int> collinear;
  double max_vif = 0;
  for (int k = 0; k < ds.nvar(); ++k)
    if (std::isfinite(r.vif[k])) max_vif = std::max(max_vif, r.vif[k]);
  const double digits = FLOAT_DIGITS - std::log10(std::max(max_vif, 1.0));
  if (digits < 3) {
    for (int k = 0; k < ds.nvar(); ++k)
      if (std::isfinite(r.vif[k]) && FLOAT_DIGITS - std::log10(r.vif[k]) < 3)
        collinear.push_back(k + 1);
    warn(fmt::format("near collinearity among {}: variance inflation up to {:.3g} leaves about "
                     "{:.0f} correct digit{} in the results",
                     names_of(ds, collinear), max_vif, std::max(digits, 0.0),
                     std::lround(std::max(digits, 0.0)) == 1 ? "" : "s"));
  }

  // The library standardizes through a second regression on z-scores held
  // as floats; on ill-conditioned data it strays from b sd(x) / sd(y).
  std::vector<std::string> strays;
  for (int k = 0; k < ds.nvar(); ++k) {
    const double lib = r.std_coef[k], host = r.std_coef_check[k];
    if (std::isfinite(lib) && std::isfinite(host) && std::fabs(lib - host) > 1e-5)
      strays.push_back(fmt::format("{} {:.7g} against {:.7g}", quoted(ds.names[k + 1]), lib, host));
  }
  if (!strays.empty())
    warn("standardized coefficients differ from b sd(x) / sd(y) by more than float rounding "
         "explains: " + join(strays, ", "));

  const std::string bad = degenerate_results(ds, r);
  if (!bad.empty()) warn("the analysis is degenerate: NaN or infinite " + bad);
}

}  // namespace

Results analyse(const Dataset& ds, bool center, double level) {
  Results r;
  r.level = level;
  // The figures describe the regression the library computed: of the
  // floats it was given or, centered, of the file's values, which the
  // centered floats represent to float precision.
  Columns x(ds.values.size(), std::vector<double>(ds.values.rows()));
  for (std::size_t v = 0; v < x.size(); ++v)
    for (std::size_t c = 0; c < x[v].size(); ++c)
      x[v][c] = center ? ds.exact[v][c] : ds.values[v][c];
  const Eigen::MatrixXd s = centered_cross_products(ds, x, r);
  call_library(ds, center, r);
  derive(ds, x, s, r);
  add_warnings(ds, r);
  return r;
}

}  // namespace regfit_engine
