#include "analysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include <Eigen/Dense>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <fmt/format.h>

#include "regfit.h"

namespace regfit_engine {

const char* robust_name(Robust type) {
  switch (type) {
    case Robust::hc0: return "HC0";
    case Robust::hc1: return "HC1";
    case Robust::hc2: return "HC2";
    case Robust::hc3: return "HC3";
    case Robust::none: break;
  }
  return "";
}

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Relative precision of a float: every library result carries at least
// this error, and so does every value of the data block.
constexpr double FLOAT_EPS = 0x1p-24;
// Digits a float shows: -log10(2^-24).
constexpr double FLOAT_DIGITS = 7.22;
// Below this many correct digits a figure earns a warning.
constexpr double FEW_DIGITS = 3;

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


// Where the results are non-finite, by name.  Aliased variables are left
// out of the call and are no fault of it.
std::string degenerate_results(const Dataset& ds, const Results& r) {
  std::vector<std::string> parts;
  const int nvar = ds.nvar();
  std::vector<int> cols;
  for (int k = 0; k < nvar; ++k)
    if (!r.is_aliased[k] && !std::isfinite(r.coef[k])) cols.push_back(k + 1);
  if (!cols.empty()) parts.push_back("coefficients of " + names_of(ds, cols));
  cols.clear();
  for (int k = 0; k < nvar; ++k)
    if (!r.is_aliased[k] && !std::isfinite(r.std_coef[k])) cols.push_back(k + 1);
  if (!cols.empty()) parts.push_back("standardized coefficients of " + names_of(ds, cols));
  if (!std::isfinite(r.intercept)) parts.push_back("intercept");
  if (!std::isfinite(r.r)) parts.push_back("R");
  if (!std::isfinite(r.r2)) parts.push_back("R squared");
  cols.clear();
  for (int v = 0; v < r.ncol; ++v) {
    bool bad = false;
    for (int j = 0; j < r.ncol; ++j) bad = bad || !std::isfinite(r.pcorr[v * r.ncol + j]);
    if (bad) cols.push_back(r.columns[v]);
  }
  if (!cols.empty()) parts.push_back("partial correlations in the rows of " + names_of(ds, cols));
  return join(parts, "; ");
}

// A cell as the file writes it: the reader's double where it kept the
// cells as doubles, else the float.
double file_value(const Dataset& ds, int v, int64_t c) {
  return ds.exact.size() == ds.values.size() ? ds.exact[v][c] : static_cast<double>(ds.values[v][c]);
}

// The columns of a data set read as doubles where they lie, without a
// copy: per column the floats or the file's values (where the reader kept
// them).
class Values {
 public:
  Values(const Dataset& ds, const std::vector<bool>& file) {
    const bool kept = ds.exact.size() == ds.values.size();
    for (std::size_t v = 0; v < ds.values.size(); ++v) {
      const bool d = kept && file[v];
      floats_.push_back(d ? nullptr : ds.values[v]);
      doubles_.push_back(d ? ds.exact[v] : nullptr);
    }
  }
  double operator()(int v, int64_t c) const {
    return floats_[v] ? static_cast<double>(floats_[v][c]) : doubles_[v][c];
  }

 private:
  std::vector<const float*> floats_;
  std::vector<const double*> doubles_;
};

// The file's values of every column.
Values file_values(const Dataset& ds) { return Values(ds, std::vector<bool>(ds.values.size(), true)); }

// The offset --center subtracts from column v: its mean rounded to the grid
// its float values lie on (the largest power of two that divides each of
// them).  When the file's values are floats themselves, every difference
// value - offset is then a multiple of that grid and must be a float too,
// so no digit is lost; if one is not, the column stays uncentered (0).
// Values that are not floats (decimals) lose less rounded after the
// subtraction, in double, than before it.
double center_offset(const Dataset& ds, int v, double mean) {
  int low = INT_MAX;  // exponent of the grid
  bool floats = true;
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    const float f = ds.values[v][c];
    floats = floats && static_cast<double>(f) == file_value(ds, v, c);
    if (f == 0) continue;
    int e;
    // f = m 2^e, m in [0.5, 1): the 24 bits of m as an integer.
    auto bits = static_cast<uint32_t>(std::ldexp(std::fabs(std::frexp(f, &e)), 24));
    int tz = 0;
    while (!(bits & 1u)) bits >>= 1, ++tz;
    low = std::min(low, e - 24 + tz);
  }
  if (low == INT_MAX || !std::isfinite(mean)) return 0;
  const double grid = std::ldexp(1.0, low);
  const double offset = std::round(mean / grid) * grid;
  if (floats)
    for (int64_t c = 0; c < ds.cases_read; ++c) {
      if (!ds.use_case[c]) continue;
      const double d = file_value(ds, v, c) - offset;
      if (static_cast<double>(static_cast<float>(d)) != d) return 0;
    }
  return offset;
}

// The value of column v, case c, as the data block holds it.
float block_value(const Dataset& ds, const Results& r, int v, int64_t c) {
  return r.offset[v] != 0 ? static_cast<float>(file_value(ds, v, c) - r.offset[v]) : ds.values[v][c];
}

// The library call, with the variables flagged in use.  Fills the
// library's part of r.
void call_library(const Dataset& ds, const std::vector<bool>& use, Results& r) {
  const int32_t nvar = ds.nvar();
  const int64_t ncase = ds.cases_read;
  // The library's limits (ncase is an int32 word).
  if (nvar < 1 || nvar > REGFIT_MAX_VARS || ncase < 1 || ncase > INT32_MAX)
    throw std::logic_error("data set outside the library's limits");

  std::vector<int32_t> param(REGFIT_PARAM_WORDS(ncase), 0);
  param[REGFIT_NVAR] = nvar;
  param[REGFIT_NCASE] = static_cast<int32_t>(ncase);
  for (int k = 1; k <= nvar; ++k) param[REGFIT_VAR_FLAG(k)] = use[k - 1] ? 1 : 0;
  for (int64_t c = 0; c < ncase; ++c) param[REGFIT_CASE_FLAG(c)] = ds.use_case[c];

  // The reader's column block is laid out as the library's data block:
  // given as it is unless a column is shifted.
  bool shifted = false;
  for (double o : r.offset) shifted = shifted || o != 0;
  std::vector<float> shifted_data;
  const float* data = ds.values.data();
  if (shifted || static_cast<int64_t>(ds.values.rows()) != ncase) {
    shifted_data.resize(REGFIT_DATA_WORDS(nvar, ncase));
    for (int s = 0; s <= nvar; ++s)
      for (int64_t c = 0; c < ncase; ++c)
        shifted_data[REGFIT_DATA(s, c, ncase)] = block_value(ds, r, s, c);
    data = shifted_data.data();
  }

  std::vector<float> result(REGFIT_RESULT_WORDS, 0.0f);
  regfit(param.data(), result.data(), data);

  r.columns.assign(1, 0);
  r.coef.assign(nvar, NAN);
  r.std_coef.assign(nvar, NAN);
  int nsel = 0;
  for (int k = 1; k <= nvar; ++k) {
    if (!use[k - 1]) continue;
    ++nsel;
    r.columns.push_back(k);
    r.coef[k - 1] = result[REGFIT_COEF(nsel)];
    r.std_coef[k - 1] = result[REGFIT_STD_COEF(nsel)];
  }
  r.ncol = nsel + 1;
  r.intercept = result[REGFIT_INTERCEPT(nsel)];
  r.r = result[REGFIT_MULT_R];
  r.r2 = static_cast<float>(static_cast<double>(r.r) * static_cast<double>(r.r));
  r.pcorr.assign(result.begin() + REGFIT_PCORR(0, 0, r.ncol),
                 result.begin() + REGFIT_PCORR(0, 0, r.ncol) + r.ncol * r.ncol);
}

using Columns = std::vector<std::vector<double>>;

// Means and centered sums of squares and products over the used cases, in
// two passes.
Eigen::MatrixXd centered_cross_products(const Dataset& ds, const Values& x, Results& r) {
  const int ncol = ds.nvar() + 1;
  r.mean.assign(ncol, 0.0);
  for (int v = 0; v < ncol; ++v) {
    for (int64_t c = 0; c < ds.cases_read; ++c)
      if (ds.use_case[c]) r.mean[v] += x(v, c);
    r.mean[v] /= static_cast<double>(ds.cases_used);
  }
  Eigen::MatrixXd s = Eigen::MatrixXd::Zero(ncol, ncol);
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    for (int v = 0; v < ncol; ++v)
      for (int j = 0; j <= v; ++j)
        s(v, j) += (x(v, c) - r.mean[v]) * (x(j, c) - r.mean[j]);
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

// The least-squares fit in double of y on the design rows (the first
// column all ones), by Householder QR in plain loops: backward stable, so
// the residuals and their sum of squares are those of the data to double
// precision whatever the condition (normal equations would square it), and
// the fixed order of every sum gives the same bits on every build.
struct LeastSquares {
  std::vector<double> coef;  // one per column
  Eigen::MatrixXd rinv;      // R^-1, upper triangular: (X'X)^-1 = R^-1 R^-T
  bool full_rank = true;
};

// Rows the fit takes into one QR at a time.  A data set of at most this
// many used cases is factored in one piece; a bigger one a piece at a time
// on top of the triangle of the rows before (the rows of R and of Q'y
// stacked over the new ones), so the work area stays CHUNK_ROWS rows.
constexpr std::size_t CHUNK_ROWS = 65536;

// On entry a holds p columns of equal height and y the right-hand side; on
// exit rm holds R (a zero diagonal element where a column had nothing left
// to reflect) and y[0, min(p, height)) holds Q'y.  a is overwritten.
void householder(Columns& a, std::vector<double>& y, Eigen::MatrixXd& rm) {
  const int p = static_cast<int>(a.size());
  const std::size_t n = y.size();
  rm.setZero(p, p);
  for (int k = 0; k < p && static_cast<std::size_t>(k) < n; ++k) {
    double norm2 = 0;
    for (std::size_t i = k; i < n; ++i) norm2 += a[k][i] * a[k][i];
    const double norm = std::sqrt(norm2);
    if (!(norm > 0)) {
      for (int j = k + 1; j < p; ++j) rm(k, j) = a[j][k];
      continue;
    }
    // The reflection I - v v' / (-alpha v_k) maps column k to alpha e_k;
    // alpha takes the sign opposite a_kk, so v_k = a_kk - alpha cancels
    // nothing.
    const double alpha = a[k][k] >= 0 ? -norm : norm;
    a[k][k] -= alpha;
    const double denom = -alpha * a[k][k];
    auto reflect = [&](std::vector<double>& col) {
      double s = 0;
      for (std::size_t i = k; i < n; ++i) s += a[k][i] * col[i];
      const double tau = s / denom;
      for (std::size_t i = k; i < n; ++i) col[i] -= tau * a[k][i];
    };
    for (int j = k + 1; j < p; ++j) reflect(a[j]);
    reflect(y);
    rm(k, k) = alpha;
    for (int j = k + 1; j < p; ++j) rm(k, j) = a[j][k];
  }
}

// The fit on p columns over the used cases of ds: row(c, z, y) writes case
// c's design row into z[0, p) and its response into y.
template <typename Row>
LeastSquares least_squares(const Dataset& ds, int p, const Row& row) {
  LeastSquares ls;
  Eigen::MatrixXd rm = Eigen::MatrixXd::Zero(p, p);
  std::vector<double> qty(p, 0.0), z(p);
  Columns a(p);
  std::vector<double> y;
  std::size_t n = 0, fresh = 0;  // rows in all, rows of the piece not yet factored
  auto factor = [&]() {
    householder(a, y, rm);
    for (int k = 0; k < p; ++k) qty[k] = static_cast<std::size_t>(k) < y.size() ? y[k] : 0.0;
    // The next piece starts with the triangle so far.
    for (int j = 0; j < p; ++j) {
      a[j].clear();
      for (int k = 0; k < p; ++k) a[j].push_back(rm(k, j));
    }
    y = qty;
    fresh = 0;
  };
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    double yc;
    row(c, z.data(), yc);
    for (int j = 0; j < p; ++j) a[j].push_back(z[j]);
    y.push_back(yc);
    ++n;
    if (++fresh == CHUNK_ROWS) factor();
  }
  if (fresh > 0 || n == 0) factor();
  ls.full_rank = n >= static_cast<std::size_t>(p);
  for (int k = 0; k < p; ++k) ls.full_rank = ls.full_rank && rm(k, k) != 0;
  ls.coef.assign(p, NaN);
  ls.rinv = Eigen::MatrixXd::Constant(p, p, NaN);
  if (!ls.full_rank) return ls;
  for (int k = p - 1; k >= 0; --k) {
    double s = qty[k];
    for (int j = k + 1; j < p; ++j) s -= rm(k, j) * ls.coef[j];
    ls.coef[k] = s / rm(k, k);
  }
  ls.rinv.setZero();
  for (int col = 0; col < p; ++col)
    for (int k = col; k >= 0; --k) {
      double s = k == col ? 1.0 : 0.0;
      for (int j = k + 1; j <= col; ++j) s -= rm(k, j) * ls.rinv(j, col);
      ls.rinv(k, col) = s / rm(k, k);
    }
  return ls;
}

namespace bm = boost::math;

// Two-sided p of t with df degrees of freedom: 0 at infinite t (an exact
// fit), NaN where t is not a number.
double t_p(double t, double df) {
  if (std::isnan(t) || !(df > 0)) return NaN;
  if (std::isinf(t)) return 0;
  return 2 * bm::cdf(bm::complement(bm::students_t(df), std::fabs(t)));
}

double f_p(double f, double df1, double df2) {
  if (std::isnan(f) || !(f >= 0) || !(df1 > 0) || !(df2 > 0)) return NaN;
  if (std::isinf(f)) return 0;
  return bm::cdf(bm::complement(bm::fisher_f(df1, df2), f));
}

}  // namespace

double f_median(double df1, double df2) {
  if (!(df1 > 0) || !(df2 > 0)) return NaN;
  // R takes F(df1, infinity) beyond 400,000 denominator degrees of freedom.
  if (df1 <= df2 && df2 > 4e5) return bm::quantile(bm::chi_squared(df1), 0.5) / df1;
  // F = (df2 / df1) x / (1 - x) with x the median of Beta(df1 / 2, df2 / 2).
  // From the side where that median is at most 1/2 (the median of
  // Beta(b, a) is 1 - x), so that 1 - x keeps its digits.
  const bool low = bm::ibeta(df1 / 2, df2 / 2, 0.5) >= 0.5;
  const double a = (low ? df1 : df2) / 2, b = (low ? df2 : df1) / 2;
  double lo = 0, hi = 0.5;
  for (;;) {
    const double mid = lo + (hi - lo) / 2;
    if (!(mid > lo && mid < hi)) break;
    (bm::ibeta(a, b, mid) < 0.5 ? lo : hi) = mid;
  }
  return low ? df2 * hi / (df1 * (1 - hi)) : df2 * (1 - hi) / (df1 * hi);
}

namespace {

// The rows (1, x_j - mean_j) of the kept regressors, one per used case.
Eigen::RowVectorXd design_row(const Values& x, const std::vector<int>& kept, const Results& r,
                              int64_t c) {
  Eigen::RowVectorXd z(kept.size() + 1);
  z(0) = 1;
  for (std::size_t a = 0; a < kept.size(); ++a) z(a + 1) = x(kept[a], c) - r.mean[kept[a]];
  return z;
}

// Leverage, studentized residuals, Cook's distance and DFFITS per used
// case (R's influence.measures), and the cases that stand out.
void influence(const Dataset& ds, const Values& x, const std::vector<int>& kept,
               const Eigen::MatrixXd& rinv, Results& r) {
  const int64_t ncase = ds.cases_read;
  const double p = static_cast<double>(kept.size() + 1), n = static_cast<double>(r.n);
  const double df = r.df_resid, mse = r.rss / df;
  for (auto* v : {&r.hat, &r.stud_resid, &r.cooks, &r.dffits}) v->assign(ncase, NaN);
  for (int64_t c = 0; c < ncase; ++c) {
    if (!ds.use_case[c]) continue;
    const Eigen::RowVectorXd q = design_row(x, kept, r, c) * rinv;
    const double h = q.squaredNorm(), e = r.resid[c];
    r.hat[c] = h;
    if (!(df > 0) || !(h < 1)) continue;
    r.std_resid[c] = e / (r.sigma * std::sqrt(1 - h));
    // s of the fit without case c.
    const double s_i = std::sqrt((r.rss - e * e / (1 - h)) / (df - 1));
    r.stud_resid[c] = df > 1 ? e / (s_i * std::sqrt(1 - h)) : NaN;
    r.cooks[c] = e * e * h / (p * mse * (1 - h) * (1 - h));
    r.dffits[c] = r.stud_resid[c] * std::sqrt(h / (1 - h));
  }
  if (!(df > 0)) return;
  const double cut_h = 3 * p / n, cut_d = f_median(p, n - p),
               cut_f = 3 * std::sqrt(p / (n - p));
  std::vector<int64_t> order;
  for (int64_t c = 0; c < ncase; ++c)
    if (std::isfinite(r.cooks[c])) order.push_back(c);
  // Largest first; ties by case order, so the list is reproducible.
  std::stable_sort(order.begin(), order.end(),
                   [&](int64_t a, int64_t b) { return r.cooks[a] > r.cooks[b]; });
  for (std::size_t i = 0; i < order.size() && i < 3; ++i) {
    const int64_t c = order[i];
    r.influential.push_back({c, r.hat[c] > cut_h, r.cooks[c] > cut_d,
                             std::fabs(r.dffits[c]) > cut_f});
  }
}

// The residual sum of squares of the fit on the kept columns but those of
// drop.
double rss_without(const Dataset& ds, const Values& x, const std::vector<int>& kept,
                   const std::vector<int>& drop, const Results& r) {
  std::vector<int> cols;
  for (int k : kept)
    if (std::find(drop.begin(), drop.end(), k) == drop.end()) cols.push_back(k);
  const int p = static_cast<int>(cols.size()) + 1;
  auto row = [&](int64_t c, double* z, double& yc) {
    z[0] = 1.0;
    for (int j = 1; j < p; ++j) z[j] = x(cols[j - 1], c) - r.mean[cols[j - 1]];
    yc = x(0, c) - r.mean[0];
  };
  const LeastSquares ls = least_squares(ds, p, row);
  std::vector<double> z(p);
  double rss = 0;
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    double yc;
    row(c, z.data(), yc);
    double e = yc - ls.coef[0];
    for (int j = 1; j < p; ++j) e -= ls.coef[j] * z[j];
    rss += e * e;
  }
  return rss;
}

void derive(const Dataset& ds, const Values& x, const Eigen::MatrixXd& s,
            const std::vector<int>& kept, const std::vector<Term>& terms, Results& r) {
  const int nvar = ds.nvar();
  const int m = static_cast<int>(kept.size());
  r.n = ds.cases_used;
  r.df_model = m;
  r.df_resid = static_cast<int>(r.n) - m - 1;
  r.est.assign(nvar + 1, Estimate{NaN, NaN, NaN, NaN, NaN, NaN});
  r.vif.assign(nvar, NaN);
  r.std_coef_check.assign(nvar, NaN);
  r.b.assign(nvar + 1, NaN);

  // The least-squares fit of the data the library was given, in double.
  const int64_t ncase = ds.cases_read;
  const LeastSquares ls =
      least_squares(ds, m + 1, [&](int64_t c, double* z, double& yc) {
        z[0] = 1.0;
        for (int j = 0; j < m; ++j) z[j + 1] = x(kept[j], c) - r.mean[kept[j]];
        yc = x(0, c) - r.mean[0];
      });
  double b0 = r.mean[0] + ls.coef[0];
  for (int j = 0; j < m; ++j) {
    r.b[kept[j] - 1] = ls.coef[j + 1];
    b0 -= ls.coef[j + 1] * r.mean[kept[j]];
  }
  r.b[nvar] = b0;
  r.b_centered = r.mean[0] + ls.coef[0];
  r.kept = kept;
  for (int k = 0; k < nvar; ++k) {
    r.est[k].value = r.coef[k];
    r.std_coef_check[k] = r.b[k] * r.sd[k + 1] / r.sd[0];
  }
  // Shifted columns: the library's intercept is that of the shifted data;
  // the one of the file's columns is the least-squares one, which the
  // library's float slopes would give only to their rounding times the
  // offsets.
  bool shifted = false;
  for (double o : r.offset) shifted = shifted || o != 0;
  if (shifted) r.intercept = static_cast<float>(b0);
  r.est[nvar].value = shifted ? b0 : static_cast<double>(r.intercept);

  r.fitted.assign(ncase, NaN);
  r.resid.assign(ncase, NaN);
  r.std_resid.assign(ncase, NaN);
  r.rss = 0;
  if (ls.full_rank)
    for (int64_t c = 0; c < ncase; ++c) {
      if (!ds.use_case[c]) continue;
      double yhat = r.mean[0] + ls.coef[0];
      for (int j = 0; j < m; ++j) yhat += ls.coef[j + 1] * (x(kept[j], c) - r.mean[kept[j]]);
      r.fitted[c] = yhat;
      r.resid[c] = x(0, c) - yhat;
      r.rss += r.resid[c] * r.resid[c];
    }
  else
    r.rss = NaN;
  r.tss = s(0, 0);
  r.ssr = r.tss - r.rss;

  // Correlations of the kept regressors, their inverse (the VIFs on its
  // diagonal) and condition number.
  Eigen::MatrixXd c(m, m), inv;
  for (int i = 0; i < m; ++i)
    for (int e = 0; e < m; ++e)
      c(i, e) = s(kept[i], kept[e]) / std::sqrt(s(kept[i], kept[i]) * s(kept[e], kept[e]));
  if (m > 0) {
    inv = c.ldlt().solve(Eigen::MatrixXd::Identity(m, m));
    const Eigen::VectorXd ev = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(c).eigenvalues();
    r.cond = ev(m - 1) / ev(0);
    for (int i = 0; i < m; ++i) r.vif[kept[i] - 1] = inv(i, i);
  }
  r.xtx_inv.clear();
  if (ls.full_rank) {
    const Eigen::MatrixXd xi = ls.rinv * ls.rinv.transpose();
    r.xtx_inv.assign(xi.data(), xi.data() + xi.size());  // symmetric: order does not matter
  }

  if (!ls.full_rank || !std::isfinite(r.est[nvar].value)) return;
  for (int k : kept)
    if (!std::isfinite(r.coef[k - 1])) return;
  if (r.df_resid <= 0) {
    r.hat.assign(ncase, NaN);
    for (int64_t cs = 0; cs < ncase; ++cs)
      if (ds.use_case[cs]) r.hat[cs] = (design_row(x, kept, r, cs) * ls.rinv).squaredNorm();
    return;
  }

  const double df = r.df_resid;
  const double mse = r.rss / df;
  r.sigma = std::sqrt(mse);
  r.adj_r2 = 1.0 - mse / (r.tss / static_cast<double>(r.n - 1));
  influence(ds, x, kept, ls.rinv, r);

  // The covariance of (intercept of the centered regressors, slopes):
  // s^2 (X'X)^-1, or the sandwich (X'X)^-1 X' diag(w_i e_i^2) X (X'X)^-1.
  const Eigen::MatrixXd xtx_inv = ls.rinv * ls.rinv.transpose();
  Eigen::MatrixXd cov = mse * xtx_inv;
  if (r.robust != Robust::none) {
    Eigen::MatrixXd meat = Eigen::MatrixXd::Zero(m + 1, m + 1);
    const double n = static_cast<double>(r.n);
    for (int64_t cs = 0; cs < ncase; ++cs) {
      if (!ds.use_case[cs]) continue;
      const double e2 = r.resid[cs] * r.resid[cs], h = r.hat[cs];
      double w = 1;
      if (r.robust == Robust::hc1) w = n / df;
      if (r.robust == Robust::hc2) w = 1 / (1 - h);
      if (r.robust == Robust::hc3) w = 1 / ((1 - h) * (1 - h));
      const Eigen::RowVectorXd z = design_row(x, kept, r, cs);
      meat.noalias() += (w * e2) * (z.transpose() * z);
    }
    cov = xtx_inv * meat * xtx_inv;
  }

  const double q = bm::quantile(bm::complement(bm::students_t(df), (1 - r.level) / 2));
  auto set = [&](Estimate& e, double var) {
    e.se = std::sqrt(var);
    e.t = e.value / e.se;
    e.p = t_p(e.t, df);
    e.lo = e.value - q * e.se;
    e.hi = e.value + q * e.se;
  };
  // The intercept of the file's columns: b0 = a - sum b_j mean_j.
  Eigen::VectorXd w(m + 1);
  w(0) = 1;
  for (int j = 0; j < m; ++j) {
    w(j + 1) = -r.mean[kept[j]];
    set(r.est[kept[j] - 1], cov(j + 1, j + 1));
  }
  set(r.est[nvar], w.dot(cov * w));

  if (m == 0) return;
  if (r.robust == Robust::none) {
    r.f = (r.ssr / m) / mse;
  } else {
    // The Wald test that every slope is 0: b' V^-1 b / m.
    Eigen::VectorXd bs(m);
    for (int j = 0; j < m; ++j) bs(j) = ls.coef[j + 1];
    const Eigen::MatrixXd vs = cov.bottomRightCorner(m, m);
    r.f = bs.dot(vs.ldlt().solve(bs)) / m;
  }
  r.f_p = f_p(r.f, m, df);

  for (const Term& t : terms) {
    Results::TermTest tt;
    tt.name = t.name;
    tt.reference = t.levels.empty() ? "" : t.levels[0];
    tt.levels = static_cast<int>(t.levels.size());
    std::vector<int> idx;  // positions among the kept columns
    for (int col : t.columns)
      for (int j = 0; j < m; ++j)
        if (kept[j] == col) idx.push_back(j);
    tt.df = static_cast<int>(idx.size());
    if (tt.df > 0) {
      tt.ss = rss_without(ds, x, kept, t.columns, r) - r.rss;
      if (r.robust == Robust::none) {
        tt.f = (tt.ss / tt.df) / mse;
      } else {
        Eigen::VectorXd bt(tt.df);
        Eigen::MatrixXd vt(tt.df, tt.df);
        for (int a2 = 0; a2 < tt.df; ++a2) {
          bt(a2) = ls.coef[idx[a2] + 1];
          for (int e = 0; e < tt.df; ++e) vt(a2, e) = cov(idx[a2] + 1, idx[e] + 1);
        }
        tt.f = bt.dot(vt.ldlt().solve(bt)) / tt.df;
      }
      tt.p = f_p(tt.f, tt.df, df);
    }
    r.term_tests.push_back(tt);
  }
}

// How far the data block's values are from the file's, per column: the
// root mean square over the used cases of each value's rounding to float,
// at least the double arithmetic's 2^-53 of the value.
std::vector<double> rounding_moves(const Dataset& ds, const Results& r) {
  std::vector<double> moved(ds.nvar() + 1, 0.0);
  for (int v = 0; v <= ds.nvar(); ++v) {
    double sum = 0;
    for (int64_t c = 0; c < ds.cases_read; ++c) {
      if (!ds.use_case[c]) continue;
      const double block = block_value(ds, r, v, c);
      const double d = std::max(std::fabs(block + r.offset[v] - file_value(ds, v, c)),
                                0x1p-53 * std::fabs(block));
      sum += d * d;
    }
    moved[v] = std::sqrt(sum / static_cast<double>(ds.cases_used));
  }
  return moved;
}

// Digits of the figures made from the residuals (s, standard errors, t,
// p, F): the rounding of the input moves each residual by about
// dy + sum |b_j| dx_j, against a residual of typical size
// sqrt(RSS / n) = sd(y) sqrt((1 - R^2)(n - 1) / n).  Returns the digits the
// rounding of y alone leaves and those left by y and x together.
std::pair<double, double> residual_digits(const Dataset& ds, const Results& r) {
  const std::vector<double> moved = rounding_moves(ds, r);
  double perturb = moved[0];
  for (int k = 0; k < ds.nvar(); ++k)
    if (!r.is_aliased[k]) perturb += std::fabs(r.b[k]) * moved[k + 1];
  const double scale = std::sqrt(r.rss / static_cast<double>(r.n));
  auto digits = [&](double d) { return !(scale > 0) ? 0.0 : d > 0 ? -std::log10(d / scale) : 16.0; };
  return {digits(moved[0]), digits(perturb)};
}

void add_warnings(const Dataset& ds, const Values& x, Results& r) {
  auto warn = [&](std::string w) { r.warnings.push_back(std::move(w)); };
  const int nvar = ds.nvar();
  if (ds.cases_used < nvar + 2)
    warn(fmt::format("only {} usable case{} for {} analysed columns; at least {} are needed for a "
                     "meaningful analysis",
                     ds.cases_used, ds.cases_used == 1 ? "" : "s", nvar + 1, nvar + 2));
  // Constant as the library sees it: in the data block.  When the file's
  // values differ, rounding to float made them equal.
  if (ds.cases_used >= 2)
    for (int v = 0; v <= nvar; ++v) {
      int64_t first = 0;
      while (!ds.use_case[first]) ++first;
      const float f0 = block_value(ds, r, v, first);
      bool constant = true, file_constant = true;
      double lo = file_value(ds, v, first), hi = lo;
      for (int64_t c = first; c < ds.cases_read; ++c) {
        if (!ds.use_case[c]) continue;
        constant = constant && block_value(ds, r, v, c) == f0;
        file_constant = file_constant && file_value(ds, v, c) == file_value(ds, v, first);
        lo = std::min(lo, file_value(ds, v, c));
        hi = std::max(hi, file_value(ds, v, c));
      }
      if (!constant) continue;
      if (file_constant) {
        warn("variable " + quoted(ds.names[v]) + " is constant over the used cases");
      } else {
        warn(fmt::format("variable {} is constant as the library sees it: its values in the file "
                         "(from {:.9g} to {:.9g}) differ by less than a float resolves at their "
                         "magnitude (about 7 digits), so each rounds to the same float {:.9g}{}",
                         quoted(ds.names[v]), lo, hi, f0 + r.offset[v],
                         r.offset[v] == 0 && !r.centered ? "; --center keeps their differences"
                                                         : ""));
      }
    }

  // Rounding the file's values to float moves each by up to 2^-24 of its
  // magnitude; against a small spread that is a loss of digits everywhere.
  {
    std::vector<std::string> cols;
    double worst = 0;
    for (int v = 0; v <= nvar; ++v) {
      if (!(r.sd[v] > 0) || r.offset[v] != 0) continue;
      double moved = 0;
      for (int64_t c = 0; c < ds.cases_read; ++c)
        if (ds.use_case[c])
          moved = std::max(moved, std::fabs(static_cast<double>(ds.values[v][c]) - file_value(ds, v, c)));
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
                       "of the {:.0f} digits of the results; {}",
                       join(cols, ", "), std::min(worst, FLOAT_DIGITS), FLOAT_DIGITS,
                       r.centered ? "--center left these columns uncentered: their values are "
                                    "floats that a shift would round"
                                  : "--center subtracts the means first"));
  }

  if (!r.aliased.empty()) {
    std::vector<std::string> q;
    for (const auto& a : r.aliased) q.push_back(quoted(a));
    const bool one = q.size() == 1;
    // Collinear only as floats?  The file's values tell.
    bool rounding = false;
    {
      Results probe;
      const Eigen::MatrixXd se = centered_cross_products(ds, file_values(ds), probe);
      std::vector<int> al;
      find_aliased(se, al);
      rounding = al.size() < r.aliased.size();
    }
    warn(fmt::format("exact collinearity: {} {} a linear combination of the variables before {} "
                     "and the intercept, so no coefficient is defined (R reports {} as \"not "
                     "defined because of singularities\"); the analysis leaves {} out{}",
                     join(q, ", "), one ? "is" : "are", one ? "it" : "them", one ? "it" : "them",
                     one ? "it" : "them",
                     rounding ? "; in the file's values it is not exactly collinear: rounding "
                                "them to float made it so (--center keeps more digits)"
                              : ""));
  }

  // A variable with inflation factor VIF loses about log10(VIF) digits of
  // the float input's precision.
  std::vector<int> collinear;
  double max_vif = 0;
  for (int k = 0; k < nvar; ++k)
    if (std::isfinite(r.vif[k])) max_vif = std::max(max_vif, r.vif[k]);
  r.digits_coef = FLOAT_DIGITS - std::log10(std::max(max_vif, 1.0));
  if (r.digits_coef < FEW_DIGITS) {
    for (int k = 0; k < nvar; ++k)
      if (std::isfinite(r.vif[k]) && FLOAT_DIGITS - std::log10(r.vif[k]) < FEW_DIGITS)
        collinear.push_back(k + 1);
    const double d = std::max(r.digits_coef, 0.0);
    warn(fmt::format("near collinearity among {}: variance inflation up to {:.3g} leaves about "
                     "{:.0f} correct digit{} in the coefficients",
                     names_of(ds, collinear), max_vif, d, std::lround(d) == 1 ? "" : "s"));
  }

  // A fit that leaves residuals of the size of the input's rounding.
  if (r.df_resid > 0 && std::isfinite(r.rss)) {
    const auto [from_y, from_all] = residual_digits(ds, r);
    r.digits_resid = from_all;
    const double d = std::max(from_all, 0.0);
    const std::string keep =
        fmt::format("the residual standard error, standard errors, t, p and F keep about {:.0f} "
                    "correct digit{} and are unreliable",
                    d, std::lround(d) == 1 ? "" : "s");
    if (from_y < FEW_DIGITS)
      warn(fmt::format("essentially perfect fit: the residuals (RSS {:.3g}, 1 - R^2 = {:.3g}) are "
                       "as small as the rounding of the input to float, so {}",
                       r.rss, r.rss / r.tss, keep));
    else if (from_all < FEW_DIGITS)
      warn(fmt::format("the residuals (RSS {:.3g}) are sensitive to the rounding of the independent "
                       "variables to float, which the coefficients magnify, so {}",
                       r.rss, keep));
  }

  // The library's float arithmetic against the least-squares solution of
  // the same data in double: which figure lost digits.
  std::vector<std::string> strays;
  for (int k = 0; k < nvar; ++k) {
    const double lib = r.coef[k], dbl = r.b[k];
    if (std::isfinite(lib) && std::isfinite(dbl) && std::fabs(lib - dbl) > 1e-4 * std::fabs(dbl))
      strays.push_back(fmt::format("{} {:.7g} against {:.7g}", quoted(ds.names[k + 1]), lib, dbl));
  }
  if (!strays.empty())
    warn("coefficients differ from the least-squares solution of the same data in double by more "
         "than 1e-4 relative (the library's float arithmetic lost digits): " + join(strays, ", "));
  strays.clear();
  for (int k = 0; k < nvar; ++k) {
    const double lib = r.std_coef[k], host = r.std_coef_check[k];
    if (std::isfinite(lib) && std::isfinite(host) && std::fabs(lib - host) > 1e-5)
      strays.push_back(fmt::format("{} {:.7g} against {:.7g}", quoted(ds.names[k + 1]), lib, host));
  }
  if (!strays.empty())
    warn("standardized coefficients differ from b sd(x) / sd(y) (b in double) by more than float "
         "rounding explains: " + join(strays, ", "));

  const std::string bad = degenerate_results(ds, r);
  if (!bad.empty()) warn("the analysis is degenerate: NaN or infinite " + bad);
  (void)x;
}

}  // namespace

Results analyse(const Dataset& file_ds, bool center, double level, Robust robust,
                const std::vector<Term>& terms) {
  // Without the file's values as doubles (Selection::exact), the floats
  // stand for them: no rounding is seen.
  const Dataset& ds = file_ds;
  Results r;
  r.level = level;
  r.robust = robust;
  r.terms = terms;
  r.centered = center;
  const int ncol = ds.nvar() + 1;
  r.offset.assign(ncol, 0.0);
  if (center) {
    Results probe;
    centered_cross_products(ds, file_values(ds), probe);
    for (int v = 0; v < ncol; ++v) r.offset[v] = center_offset(ds, v, probe.mean[v]);
  }
  // The figures describe the regression the library computed: of the
  // floats it was given or, for a shifted column, of the file's values,
  // which the shifted floats represent to float precision of the shift.
  std::vector<bool> file(ncol);
  for (int v = 0; v < ncol; ++v) file[v] = r.offset[v] != 0;
  const Values x(ds, file);
  const Eigen::MatrixXd s = centered_cross_products(ds, x, r);

  // With one case every column is constant: nothing to leave out, the
  // library's results say what one case gives.
  std::vector<int> aliased, kept;
  if (ds.cases_used >= 2)
    kept = find_aliased(s, aliased);
  else
    for (int k = 1; k <= ds.nvar(); ++k) kept.push_back(k);
  r.is_aliased.assign(ds.nvar(), false);
  for (int j : aliased) {
    r.aliased.push_back(ds.names[j]);
    r.is_aliased[j - 1] = true;
  }
  std::vector<bool> use(ds.nvar());
  for (int k = 0; k < ds.nvar(); ++k) use[k] = !r.is_aliased[k];
  call_library(ds, use, r);
  derive(ds, x, s, kept, terms, r);
  add_warnings(ds, x, r);
  return r;
}

}  // namespace regfit_engine
