#include "analysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <Eigen/Dense>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <fmt/format.h>

#include "parallel.h"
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

std::optional<Robust> robust_of(std::string_view name) {
  for (Robust t : ROBUST_TYPES)
    if (name == robust_name(t)) return t;
  return std::nullopt;
}

std::string robust_names(const char* sep) {
  std::string s;
  for (Robust t : ROBUST_TYPES) s += (s.empty() ? "" : sep) + std::string(robust_name(t));
  return s;
}

double r_squared(const Fit& f) {
  return f.tss > 0 ? 1.0 - f.rss / f.tss : std::numeric_limits<double>::quiet_NaN();
}

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Relative precision of a float: every library result carries at least
// this error, and so does every value of the data block.
constexpr double FLOAT_EPS = 0x1p-24;
// Digits a float shows: -log10(2^-24).
constexpr double FLOAT_DIGITS = 7.22;
// The library's R squared and the double fit's differ by a few float
// roundings on sound data; beyond this the float arithmetic lost digits.
constexpr double R2_TOLERANCE = 1e-5;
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
  // Every column of doubles as given.
  explicit Values(const ColumnBlock<double>& doubles) {
    for (std::size_t v = 0; v < doubles.size(); ++v) {
      floats_.push_back(nullptr);
      doubles_.push_back(doubles[v]);
    }
  }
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

// Whether the figures gathered by the reader stand for the file's values
// (where the reader kept no doubles).
bool by_figures(const Dataset& ds) {
  return ds.exact.size() != ds.values.size() && ds.figures.size() == ds.values.size();
}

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
float block_value(const Dataset& ds, const Fit& r, int v, int64_t c) {
  return r.offset[v] != 0 ? static_cast<float>(file_value(ds, v, c) - r.offset[v]) : ds.values[v][c];
}

// The library call, with the variables flagged in use.  Fills the
// library's part of r.
void call_library(const Dataset& ds, const std::vector<bool>& use, Fit& r) {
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

// Used cases per block of every sum over the cases: the same cut on any
// number of threads.  A data set of at most this many used cases is one
// block, summed in case order.
constexpr int64_t BLOCK_CASES = 65536;

Blocks blocks_of(const Dataset& ds) {
  return regfit_engine::blocks_of(ds.use_case.data(), ds.cases_read, BLOCK_CASES);
}

// Sums per block (each a vector of width doubles, zero to begin with, that
// job(block, sums) adds to in case order), then added block after block.
template <typename Job>
std::vector<double> block_sums(const Blocks& bl, unsigned threads, std::size_t width, const Job& job) {
  std::vector<std::vector<double>> part(bl.size(), std::vector<double>(width, 0.0));
  for_each_block(bl.size(), threads, [&](std::size_t b) { job(b, part[b]); });
  std::vector<double> total(width, 0.0);
  for (const auto& p : part)
    for (std::size_t i = 0; i < width; ++i) total[i] += p[i];
  return total;
}

// The per-column work of f(v) for every analysed column, side by side.
template <typename F>
void for_each_column(const Dataset& ds, unsigned threads, const F& f) {
  for_each_block(static_cast<std::size_t>(ds.nvar()) + 1, threads,
                 [&](std::size_t v) { f(static_cast<int>(v)); });
}

// Means, standard deviations and centered sums of squares and products
// over the used cases, in two passes.
Eigen::MatrixXd centered_cross_products(const Dataset& ds, const Values& x, const Blocks& bl,
                                        unsigned threads, std::vector<double>& mean,
                                        std::vector<double>& sd) {
  const int ncol = ds.nvar() + 1;
  const std::vector<double> sums =
      block_sums(bl, threads, ncol, [&](std::size_t b, std::vector<double>& s) {
        for (int v = 0; v < ncol; ++v)
          for (int64_t c = bl.begin[b]; c < bl.end[b]; ++c)
            if (ds.use_case[c]) s[v] += x(v, c);
      });
  mean.assign(ncol, 0.0);
  for (int v = 0; v < ncol; ++v) mean[v] = sums[v] / static_cast<double>(ds.cases_used);
  // Lower triangle, row after row: (v, j) at v (v + 1) / 2 + j.  Each sum
  // runs over the block's cases in order, a tile of cases at a time.
  const std::size_t tri = static_cast<std::size_t>(ncol) * (ncol + 1) / 2;
  const std::vector<double> products =
      block_sums(bl, threads, tri, [&](std::size_t b, std::vector<double>& s) {
        constexpr int TILE = 256;
        std::vector<double> d(static_cast<std::size_t>(ncol) * TILE);
        int64_t c = bl.begin[b];
        while (c < bl.end[b]) {
          int n = 0;
          for (; c < bl.end[b] && n < TILE; ++c) {
            if (!ds.use_case[c]) continue;
            for (int v = 0; v < ncol; ++v) d[static_cast<std::size_t>(v) * TILE + n] = x(v, c) - mean[v];
            ++n;
          }
          std::size_t k = 0;
          for (int v = 0; v < ncol; ++v)
            for (int j = 0; j <= v; ++j, ++k) {
              const double* dv = &d[static_cast<std::size_t>(v) * TILE];
              const double* dj = &d[static_cast<std::size_t>(j) * TILE];
              double acc = s[k];
              for (int i = 0; i < n; ++i) acc += dv[i] * dj[i];
              s[k] = acc;
            }
        }
      });
  Eigen::MatrixXd s(ncol, ncol);
  for (int v = 0, k = 0; v < ncol; ++v)
    for (int j = 0; j <= v; ++j, ++k) s(v, j) = s(j, v) = products[k];
  sd.assign(ncol, NaN);
  if (ds.cases_used > 1)
    for (int v = 0; v < ncol; ++v) sd[v] = std::sqrt(s(v, v) / static_cast<double>(ds.cases_used - 1));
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

// The triangle of one QR: R and Q'y (its first p entries, 0 beyond the
// rows factored).
struct Triangle {
  Eigen::MatrixXd r;
  std::vector<double> qty;
};

Triangle factor(Columns& a, std::vector<double>& y, int p) {
  Triangle t;
  householder(a, y, t.r);
  t.qty.assign(p, 0.0);
  for (int k = 0; k < p && static_cast<std::size_t>(k) < y.size(); ++k) t.qty[k] = y[k];
  return t;
}

// The fit on p columns over the used cases of ds: row(c, z, y) writes case
// c's design row into z[0, p) and its response into y.  Each block of
// cases is factored on its own, side by side; the blocks' triangles are
// then stacked on the one so far and factored again, in block order.  A
// data set of one block is one QR of all its rows.
template <typename Row>
LeastSquares least_squares(const Dataset& ds, const Blocks& bl, unsigned threads, int p,
                           const Row& row) {
  LeastSquares ls;
  std::vector<Triangle> tri(bl.size());
  for_each_block(bl.size(), threads, [&](std::size_t b) {
    Columns a(p);
    std::vector<double> y, z(p);
    const int64_t height = std::min<int64_t>(BLOCK_CASES, bl.end[b] - bl.begin[b]);
    for (auto& col : a) col.reserve(height);
    y.reserve(height);
    for (int64_t c = bl.begin[b]; c < bl.end[b]; ++c) {
      if (!ds.use_case[c]) continue;
      double yc;
      row(c, z.data(), yc);
      for (int j = 0; j < p; ++j) a[j].push_back(z[j]);
      y.push_back(yc);
    }
    tri[b] = factor(a, y, p);
  });
  Triangle t = std::move(tri[0]);
  for (std::size_t b = 1; b < tri.size(); ++b) {
    Columns a(p);
    std::vector<double> y(t.qty);
    y.insert(y.end(), tri[b].qty.begin(), tri[b].qty.end());
    for (int j = 0; j < p; ++j) {
      for (int k = 0; k < p; ++k) a[j].push_back(t.r(k, j));
      for (int k = 0; k < p; ++k) a[j].push_back(tri[b].r(k, j));
    }
    t = factor(a, y, p);
  }
  const Eigen::MatrixXd& rm = t.r;
  const std::vector<double>& qty = t.qty;
  ls.full_rank = ds.cases_used >= p;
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

}  // namespace

double f_p(double f, double df1, double df2) {
  if (std::isnan(f) || !(f >= 0) || !(df1 > 0) || !(df2 > 0)) return NaN;
  if (std::isinf(f)) return 0;
  return bm::cdf(bm::complement(bm::fisher_f(df1, df2), f));
}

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

// The values the figures take for column v, case c: the floats the
// library was given or, for a shifted column, the file's values, which the
// shifted floats represent to float precision of the shift.
Values fitted_values(const Dataset& ds, const Fit& f) {
  std::vector<bool> file(f.offset.size());
  for (std::size_t v = 0; v < file.size(); ++v) file[v] = f.offset[v] != 0;
  return Values(ds, file);
}

// The design row (1, x_j - mean_j) of the kept regressors for case c.
void design_row(const Values& x, const Fit& f, int64_t c, Eigen::RowVectorXd& z) {
  z(0) = 1;
  for (std::size_t a = 0; a < f.kept.size(); ++a) z(a + 1) = x(f.kept[a], c) - f.mean[f.kept[a]];
}

Eigen::Map<const Eigen::MatrixXd> matrix(const std::vector<double>& v, int p) {
  return Eigen::Map<const Eigen::MatrixXd>(v.data(), p, p);
}

// The leverage of every used case: the squared norm of its design row
// times R^-1.  NaN for the others.
std::vector<double> leverage(const Dataset& ds, const Fit& f) {
  const Values x = fitted_values(ds, f);
  const int p = static_cast<int>(f.kept.size()) + 1;
  const auto rinv = matrix(f.rinv, p);
  std::vector<double> hat(ds.cases_read, NaN);
  const Blocks bl = blocks_of(ds);
  for_each_block(bl.size(), f.threads, [&](std::size_t b) {
    Eigen::RowVectorXd z(p), q(p);
    for (int64_t c = bl.begin[b]; c < bl.end[b]; ++c) {
      if (!ds.use_case[c]) continue;
      design_row(x, f, c, z);
      q = z * rinv;
      hat[c] = q.squaredNorm();
    }
  });
  return hat;
}

// The residual sum of squares of the fit on the kept columns but those of
// drop.
double rss_without(const Dataset& ds, const Values& x, const Fit& f, const std::vector<int>& drop) {
  std::vector<int> cols;
  for (int k : f.kept)
    if (std::find(drop.begin(), drop.end(), k) == drop.end()) cols.push_back(k);
  const int p = static_cast<int>(cols.size()) + 1;
  auto row = [&](int64_t c, double* z, double& yc) {
    z[0] = 1.0;
    for (int j = 1; j < p; ++j) z[j] = x(cols[j - 1], c) - f.mean[cols[j - 1]];
    yc = x(0, c) - f.mean[0];
  };
  const Blocks bl = blocks_of(ds);
  const LeastSquares ls = least_squares(ds, bl, f.threads, p, row);
  return block_sums(bl, f.threads, 1, [&](std::size_t b, std::vector<double>& rss) {
    std::vector<double> z(p);
    for (int64_t c = bl.begin[b]; c < bl.end[b]; ++c) {
      if (!ds.use_case[c]) continue;
      double yc;
      row(c, z.data(), yc);
      double e = yc - ls.coef[0];
      for (int j = 1; j < p; ++j) e -= ls.coef[j] * z[j];
      rss[0] += e * e;
    }
  })[0];
}

// The least-squares fit in double of the data the library was given: the
// solution, its fitted values and residuals, and the sums of squares.
void fit_in_double(const Dataset& ds, const Values& x, const Blocks& bl, const Eigen::MatrixXd& s,
                   Fit& r) {
  const int nvar = ds.nvar();
  const int m = static_cast<int>(r.kept.size());
  const std::vector<int>& kept = r.kept;
  r.n = ds.cases_used;
  r.df_model = m;
  r.df_resid = static_cast<int>(r.n) - m - 1;
  r.b.assign(nvar + 1, NaN);
  const LeastSquares ls =
      least_squares(ds, bl, r.threads, m + 1, [&](int64_t c, double* z, double& yc) {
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
  r.full_rank = ls.full_rank;
  r.rinv.assign(ls.rinv.data(), ls.rinv.data() + ls.rinv.size());
  r.xtx_inv.clear();
  if (ls.full_rank) {
    const Eigen::MatrixXd xi = ls.rinv * ls.rinv.transpose();
    r.xtx_inv.assign(xi.data(), xi.data() + xi.size());  // symmetric: order does not matter
  }
  // Shifted columns: the library's intercept is that of the shifted data;
  // the one of the file's columns is the least-squares one, which the
  // library's float slopes would give only to their rounding times the
  // offsets.
  bool shifted = false;
  for (double o : r.offset) shifted = shifted || o != 0;
  if (shifted) r.intercept = static_cast<float>(b0);

  const int64_t ncase = ds.cases_read;
  r.fitted.assign(ncase, NaN);
  r.resid.assign(ncase, NaN);
  r.rss = NaN;
  if (ls.full_rank)
    r.rss = block_sums(bl, r.threads, 1, [&](std::size_t b, std::vector<double>& rss) {
      for (int64_t c = bl.begin[b]; c < bl.end[b]; ++c) {
        if (!ds.use_case[c]) continue;
        double yhat = r.mean[0] + ls.coef[0];
        for (int j = 0; j < m; ++j) yhat += ls.coef[j + 1] * (x(kept[j], c) - r.mean[kept[j]]);
        r.fitted[c] = yhat;
        r.resid[c] = x(0, c) - yhat;
        rss[0] += r.resid[c] * r.resid[c];
      }
    })[0];
  r.tss = s(0, 0);
  r.ssr = r.tss - r.rss;
  if (fit_usable(r) && r.df_resid > 0) {
    const double mse = r.rss / r.df_resid;
    r.sigma = std::sqrt(mse);
    r.adj_r2 = 1.0 - mse / (r.tss / static_cast<double>(r.n - 1));
  }
}

// Correlations of the kept regressors, their inverse (the VIFs on its
// diagonal) and condition number; b sd(x) / sd(y) beside the library's
// standardized coefficients.
void collinearity(const Dataset& ds, Results& r) {
  const int nvar = ds.nvar(), m = static_cast<int>(r.kept.size());
  const auto s = matrix(r.cross, nvar + 1);
  const std::vector<int>& kept = r.kept;
  r.vif.assign(nvar, NaN);
  r.std_coef_check.assign(nvar, NaN);
  for (int k = 0; k < nvar; ++k) r.std_coef_check[k] = r.b[k] * r.sd[k + 1] / r.sd[0];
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
}

// The F test that every slope is 0: the classical one, or the Wald test
// b' V^-1 b / m with the robust covariance.
void model_test(const Eigen::MatrixXd& cov, Results& r) {
  const int m = static_cast<int>(r.kept.size());
  if (m == 0) return;
  if (r.robust == Robust::none) {
    r.f = (r.ssr / m) / (r.rss / r.df_resid);
  } else {
    Eigen::VectorXd bs(m);
    for (int j = 0; j < m; ++j) bs(j) = r.b[r.kept[j] - 1];
    const Eigen::MatrixXd vs = cov.bottomRightCorner(m, m);
    r.f = bs.dot(vs.ldlt().solve(bs)) / m;
  }
  r.f_p = f_p(r.f, m, r.df_resid);
}

// Per factor, the test that all its indicators are 0.
void factor_tests(const Dataset& ds, const Eigen::MatrixXd& cov, Results& r) {
  const int m = static_cast<int>(r.kept.size());
  const double mse = r.rss / r.df_resid;
  const Values x = fitted_values(ds, r);
  for (const Term& t : r.terms) {
    Results::TermTest tt;
    tt.name = t.name;
    tt.reference = t.levels.empty() ? "" : t.levels[0];
    tt.levels = static_cast<int>(t.levels.size());
    std::vector<int> idx;  // positions among the kept columns
    for (int col : t.columns)
      for (int j = 0; j < m; ++j)
        if (r.kept[j] == col) idx.push_back(j);
    tt.df = static_cast<int>(idx.size());
    if (tt.df > 0) {
      tt.ss = rss_without(ds, x, r, t.columns) - r.rss;
      if (r.robust == Robust::none) {
        tt.f = (tt.ss / tt.df) / mse;
      } else {
        Eigen::VectorXd bt(tt.df);
        Eigen::MatrixXd vt(tt.df, tt.df);
        for (int a2 = 0; a2 < tt.df; ++a2) {
          bt(a2) = r.b[r.kept[idx[a2]] - 1];
          for (int e = 0; e < tt.df; ++e) vt(a2, e) = cov(idx[a2] + 1, idx[e] + 1);
        }
        tt.f = bt.dot(vt.ldlt().solve(bt)) / tt.df;
      }
      tt.p = f_p(tt.f, tt.df, r.df_resid);
    }
    r.term_tests.push_back(tt);
  }
}

}  // namespace

bool fit_usable(const Fit& f) {
  // The intercept of the file's columns: see inference.
  bool shifted = false;
  for (double o : f.offset) shifted = shifted || o != 0;
  if (!f.full_rank || !std::isfinite(shifted ? f.b.back() : static_cast<double>(f.intercept)))
    return false;
  for (int k : f.kept)
    if (!std::isfinite(f.coef[k - 1])) return false;
  return true;
}

Fit fit(const Dataset& ds, bool center, const std::vector<Term>& terms, unsigned threads) {
  Fit r;
  r.terms = terms;
  r.centered = center;
  r.threads = std::max(1u, threads);
  const int ncol = ds.nvar() + 1;
  const Blocks bl = blocks_of(ds);
  r.offset.assign(ncol, 0.0);
  if (center) {
    std::vector<double> mean, sd;
    centered_cross_products(ds, file_values(ds), bl, r.threads, mean, sd);
    for_each_column(ds, r.threads, [&](int v) { r.offset[v] = center_offset(ds, v, mean[v]); });
  }
  const Values x = fitted_values(ds, r);
  const Eigen::MatrixXd s = centered_cross_products(ds, x, bl, r.threads, r.mean, r.sd);
  r.cross.assign(s.data(), s.data() + s.size());

  // With one case every column is constant: nothing to leave out, the
  // library's results say what one case gives.
  std::vector<int> aliased;
  if (ds.cases_used >= 2)
    r.kept = find_aliased(s, aliased);
  else
    for (int k = 1; k <= ds.nvar(); ++k) r.kept.push_back(k);
  r.is_aliased.assign(ds.nvar(), false);
  for (int j : aliased) {
    r.aliased.push_back(ds.names[j]);
    r.is_aliased[j - 1] = true;
  }
  std::vector<bool> use(ds.nvar());
  for (int k = 0; k < ds.nvar(); ++k) use[k] = !r.is_aliased[k];
  call_library(ds, use, r);
  fit_in_double(ds, x, bl, s, r);
  return r;
}

std::vector<double> covariance(const Dataset& ds, const Fit& f, Robust type,
                               const std::vector<double>& hat) {
  const int p = static_cast<int>(f.kept.size()) + 1;
  const auto xtx_inv = matrix(f.xtx_inv, p);
  Eigen::MatrixXd cov = (f.rss / f.df_resid) * xtx_inv;
  if (type != Robust::none) {
    const Values x = fitted_values(ds, f);
    const double n = static_cast<double>(f.n), df = f.df_resid;
    // The weight of case i's squared residual in the meat.
    auto weight = [&](double h) {
      switch (type) {
        case Robust::hc1: return n / df;
        case Robust::hc2: return 1 / (1 - h);
        case Robust::hc3: return 1 / ((1 - h) * (1 - h));
        default: return 1.0;
      }
    };
    const Blocks bl = blocks_of(ds);
    std::vector<Eigen::MatrixXd> part(bl.size(), Eigen::MatrixXd::Zero(p, p));
    const bool leverage_needed = type == Robust::hc2 || type == Robust::hc3;
    const auto rinv = matrix(f.rinv, p);
    for_each_block(bl.size(), f.threads, [&](std::size_t b) {
      Eigen::RowVectorXd z(p), q(p);
      for (int64_t c = bl.begin[b]; c < bl.end[b]; ++c) {
        if (!ds.use_case[c]) continue;
        const double e2 = f.resid[c] * f.resid[c];
        design_row(x, f, c, z);
        double h = NaN;
        if (leverage_needed && !hat.empty()) {
          h = hat[c];
        } else if (leverage_needed) {
          q = z * rinv;  // as leverage() has it
          h = q.squaredNorm();
        }
        const double w = weight(h);
        part[b].noalias() += (w * e2) * (z.transpose() * z);
      }
    });
    Eigen::MatrixXd meat = Eigen::MatrixXd::Zero(p, p);
    for (const auto& m : part) meat += m;
    cov = xtx_inv * meat * xtx_inv;
  }
  return std::vector<double>(cov.data(), cov.data() + cov.size());
}

std::vector<Estimate> inference(const Dataset& ds, const Fit& f, const std::vector<double>& cov_v,
                                double level) {
  const int nvar = ds.nvar(), m = static_cast<int>(f.kept.size());
  const auto cov = matrix(cov_v, m + 1);
  std::vector<Estimate> est(nvar + 1, Estimate{NaN, NaN, NaN, NaN, NaN, NaN});
  bool shifted = false;
  for (double o : f.offset) shifted = shifted || o != 0;
  for (int k = 0; k < nvar; ++k) est[k].value = f.coef[k];
  est[nvar].value = shifted ? f.b[nvar] : static_cast<double>(f.intercept);
  if (cov_v.empty()) return est;
  const double df = f.df_resid;
  const double q = bm::quantile(bm::complement(bm::students_t(df), (1 - level) / 2));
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
    w(j + 1) = -f.mean[f.kept[j]];
    set(est[f.kept[j] - 1], cov(j + 1, j + 1));
  }
  set(est[nvar], w.dot(cov * w));
  return est;
}

Influence influence(const Dataset& ds, const Fit& f, bool per_case) {
  Influence in;
  const int64_t ncase = ds.cases_read;
  const double df = f.df_resid;
  if (per_case) {
    in.hat = leverage(ds, f);
    for (auto* v : {&in.std_resid, &in.stud_resid, &in.cooks, &in.dffits}) v->assign(ncase, NaN);
  }
  if (!(df > 0)) return in;
  const int pi = static_cast<int>(f.kept.size()) + 1;
  const double p = pi, n = static_cast<double>(f.n);
  const double mse = f.rss / df;
  const double cut_h = 3 * p / n, cut_d = f_median(p, n - p), cut_f = 3 * std::sqrt(p / (n - p));
  const Values x = fitted_values(ds, f);
  const auto rinv = matrix(f.rinv, pi);
  // Largest Cook's distance first; ties by case order, so the list is
  // reproducible.  Each block keeps its three largest, and the three
  // largest of those are the data set's.
  auto before = [](const Influential& a, const Influential& b) {
    return a.cooks > b.cooks || (!(b.cooks > a.cooks) && a.c < b.c);
  };
  constexpr std::size_t SHOWN = 3;
  const Blocks bl = blocks_of(ds);
  std::vector<std::vector<Influential>> top(bl.size());
  for_each_block(bl.size(), f.threads, [&](std::size_t b) {
    std::vector<Influential> order;
    Eigen::RowVectorXd z(pi), q(pi);
    for (int64_t c = bl.begin[b]; c < bl.end[b]; ++c) {
      if (!ds.use_case[c]) continue;
      double h;
      if (per_case) {
        h = in.hat[c];
      } else {
        design_row(x, f, c, z);
        q = z * rinv;  // as leverage() has it
        h = q.squaredNorm();
      }
      const double e = f.resid[c];
      if (!(h < 1)) continue;
      const double std_resid = e / (f.sigma * std::sqrt(1 - h));
      // s of the fit without case c.
      const double s_i = std::sqrt((f.rss - e * e / (1 - h)) / (df - 1));
      const double stud = df > 1 ? e / (s_i * std::sqrt(1 - h)) : NaN;
      const double cooks = e * e * h / (p * mse * (1 - h) * (1 - h));
      const double dffits = stud * std::sqrt(h / (1 - h));
      if (per_case) {
        in.std_resid[c] = std_resid;
        in.stud_resid[c] = stud;
        in.cooks[c] = cooks;
        in.dffits[c] = dffits;
      }
      if (!std::isfinite(cooks)) continue;
      Influential i{c, h > cut_h, cooks > cut_d, std::fabs(dffits) > cut_f, h, stud, cooks, dffits};
      // Keep the block's three largest as they come.
      if (order.size() < SHOWN) {
        order.push_back(i);
      } else {
        auto last = std::max_element(order.begin(), order.end(), before);  // the smallest kept
        if (before(i, *last)) *last = i;
      }
    }
    std::sort(order.begin(), order.end(), before);
    top[b] = std::move(order);
  });
  std::vector<Influential> all;
  for (const auto& t : top) all.insert(all.end(), t.begin(), t.end());
  const std::size_t k = std::min(SHOWN, all.size());
  std::partial_sort(all.begin(), all.begin() + k, all.end(), before);
  in.influential.assign(all.begin(), all.begin() + k);
  return in;
}

namespace {

// How far the data block's values are from the file's, per column: the
// root mean square over the used cases of each value's rounding to float,
// at least the double arithmetic's 2^-53 of the value.
std::vector<double> rounding_moves(const Dataset& ds, const Fit& r) {
  std::vector<double> moved(ds.nvar() + 1, 0.0);
  const Blocks bl = blocks_of(ds);
  const std::vector<double> sums =
      block_sums(bl, r.threads, moved.size(), [&](std::size_t b, std::vector<double>& sum) {
        for (int v = 0; v <= ds.nvar(); ++v)
          for (int64_t c = bl.begin[b]; c < bl.end[b]; ++c) {
            if (!ds.use_case[c]) continue;
            const double block = block_value(ds, r, v, c);
            const double d = std::max(std::fabs(block + r.offset[v] - file_value(ds, v, c)),
                                      0x1p-53 * std::fabs(block));
            sum[v] += d * d;
          }
      });
  for (int v = 0; v <= ds.nvar(); ++v) {
    moved[v] = std::sqrt(sums[v] / static_cast<double>(ds.cases_used));
    // Without the file's values, the reader's figures say what rounding
    // them moved (a shifted column keeps its values).
    if (by_figures(ds) && r.offset[v] == 0)
      moved[v] = std::sqrt(ds.figures[v].moved2 / static_cast<double>(ds.cases_used));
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

using Warn = std::vector<std::string>;

void warn_few_cases(const Dataset& ds, Warn& warn) {
  const int nvar = ds.nvar();
  if (ds.cases_used < nvar + 2)
    warn.push_back(fmt::format("only {} usable case{} for {} analysed columns; at least {} are "
                               "needed for a meaningful analysis",
                               ds.cases_used, ds.cases_used == 1 ? "" : "s", nvar + 1, nvar + 2));
}

// Constant as the library sees it: in the data block.  When the file's
// values differ, rounding to float made them equal.
void warn_constant(const Dataset& ds, const Results& r, Warn& warn) {
  if (ds.cases_used < 2) return;
  std::vector<std::string> said(ds.nvar() + 1);
  for_each_column(ds, r.threads, [&](int v) {
    int64_t first = 0;
    while (!ds.use_case[first]) ++first;
    const float f0 = block_value(ds, r, v, first);
    bool constant = true, file_constant = true;
    double lo = file_value(ds, v, first), hi = lo;
    for (int64_t c = first; c < ds.cases_read && constant; ++c) {
      if (!ds.use_case[c]) continue;
      constant = block_value(ds, r, v, c) == f0;
      const double fv = file_value(ds, v, c);
      file_constant = file_constant && fv == file_value(ds, v, first);
      lo = std::min(lo, fv);
      hi = std::max(hi, fv);
    }
    if (!constant) return;
    if (by_figures(ds)) {
      lo = ds.figures[v].lo;
      hi = ds.figures[v].hi;
      file_constant = lo == hi;
    }
    if (file_constant) {
      said[v] = "variable " + quoted(ds.names[v]) + " is constant over the used cases";
    } else {
      said[v] = fmt::format("variable {} is constant as the library sees it: its values in the "
                            "file (from {:.9g} to {:.9g}) differ by less than a float resolves at "
                            "their magnitude (about 7 digits), so each rounds to the same float "
                            "{:.9g}{}",
                            quoted(ds.names[v]), lo, hi, f0 + r.offset[v],
                            r.offset[v] == 0 && !r.centered ? "; --center keeps their differences"
                                                            : "");
    }
  });
  for (std::string& s : said)
    if (!s.empty()) warn.push_back(std::move(s));
}

// Rounding the file's values to float moves each by up to 2^-24 of its
// magnitude; against a small spread that is a loss of digits everywhere.
void warn_large_mean(const Dataset& ds, const Results& r, Warn& warn) {
  const int nvar = ds.nvar();
  std::vector<double> loss(nvar + 1, 0.0);
  std::vector<char> below_normal(nvar + 1, 0);
  for_each_column(ds, r.threads, [&](int v) {
    if (!(r.sd[v] > 0) || r.offset[v] != 0) return;
    double moved = 0;
    if (by_figures(ds))
      moved = ds.figures[v].moved;
    else
      for (int64_t c = 0; c < ds.cases_read; ++c)
        if (ds.use_case[c])
          moved = std::max(moved, std::fabs(static_cast<double>(ds.values[v][c]) - file_value(ds, v, c)));
    const double ratio = std::fabs(r.mean[v]) / r.sd[v];
    loss[v] = std::log10(std::max(moved / r.sd[v], ratio * ratio * 0x1p-53) / FLOAT_EPS);
    // Rounding moves a normal float by up to 2^-24 of it, a value below the
    // normal range by up to half the grid of the smallest normal float:
    // there the loss is the values' size, not their mean.
    for (int64_t c = 0; c < ds.cases_read && !below_normal[v]; ++c) {
      const double a = std::fabs(file_value(ds, v, c));
      below_normal[v] = ds.use_case[c] && a > 0 && a < std::numeric_limits<float>::min();
    }
  });
  std::vector<std::string> cols, tiny;
  double worst = 0, worst_tiny = 0;
  for (int v = 0; v <= nvar; ++v) {
    if (loss[v] < 2) continue;
    if (below_normal[v]) {
      tiny.push_back(quoted(ds.names[v]));
      worst_tiny = std::max(worst_tiny, loss[v]);
    } else {
      cols.push_back(fmt::format("{} (mean {:.2g} standard deviations from 0)", quoted(ds.names[v]),
                                 std::fabs(r.mean[v]) / r.sd[v]));
      worst = std::max(worst, loss[v]);
    }
  }
  if (!tiny.empty())
    warn.push_back(fmt::format(
        "values below the range of normal floats (magnitude under {:.3g}) in {}: as floats they "
        "keep fewer digits, and the results lose about {:.0f} of the {:.0f} digits; values scaled "
        "by a power of ten (other units) keep them",
        static_cast<double>(std::numeric_limits<float>::min()), join(tiny, ", "),
        std::min(worst_tiny, FLOAT_DIGITS), FLOAT_DIGITS));
  if (!cols.empty())
    warn.push_back(fmt::format(
        "large mean against the spread in {}: as floats the values lose about {:.0f} of the {:.0f} "
        "digits of the results; {}",
        join(cols, ", "), std::min(worst, FLOAT_DIGITS), FLOAT_DIGITS,
        r.centered ? "--center left these columns uncentered: their values are floats that a "
                     "shift would round"
                   : "--center subtracts the means first"));
}

void warn_aliased(const Dataset& ds, const Results& r, Warn& warn) {
  if (r.aliased.empty()) return;
  std::vector<std::string> q;
  for (const auto& a : r.aliased) q.push_back(quoted(a));
  const bool one = q.size() == 1;
  // Collinear only as floats?  The file's values tell.
  std::vector<double> mean, sd;
  // Without the file's values at hand, the columns are read again.
  const ColumnBlock<double> again = by_figures(ds) && ds.reread ? ds.reread(ds) : ColumnBlock<double>();
  const Eigen::MatrixXd se = centered_cross_products(
      ds, again.empty() ? file_values(ds) : Values(again), blocks_of(ds), r.threads, mean, sd);
  std::vector<int> al;
  find_aliased(se, al);
  const bool rounding = al.size() < r.aliased.size();
  warn.push_back(fmt::format(
      "exact collinearity: {} {} a linear combination of the variables before {} and the "
      "intercept, so no coefficient is defined (R reports {} as \"not defined because of "
      "singularities\"); the analysis leaves {} out{}",
      join(q, ", "), one ? "is" : "are", one ? "it" : "them", one ? "it" : "them",
      one ? "it" : "them",
      rounding ? "; in the file's values it is not exactly collinear: rounding them to float "
                 "made it so (--center keeps more digits)"
               : ""));
}

// The rounding of the input to float moves each value independently of
// the others, as noise would: a coefficient's error then grows as its
// standard error does, with the square root of its inflation factor, and a
// variable with inflation factor VIF loses about log10(VIF) / 2 digits of
// the float input's precision.
void warn_near_collinear(const Dataset& ds, Results& r, Warn& warn) {
  const int nvar = ds.nvar();
  std::vector<int> collinear;
  double max_vif = 0;
  for (int k = 0; k < nvar; ++k)
    if (std::isfinite(r.vif[k])) max_vif = std::max(max_vif, r.vif[k]);
  r.digits_coef = FLOAT_DIGITS - 0.5 * std::log10(std::max(max_vif, 1.0));
  if (r.digits_coef >= FEW_DIGITS) return;
  for (int k = 0; k < nvar; ++k)
    if (std::isfinite(r.vif[k]) && FLOAT_DIGITS - 0.5 * std::log10(r.vif[k]) < FEW_DIGITS)
      collinear.push_back(k + 1);
  const double d = std::max(r.digits_coef, 0.0);
  warn.push_back(fmt::format("near collinearity among {}: variance inflation up to {:.3g} leaves "
                             "about {:.0f} correct digit{} in the coefficients",
                             names_of(ds, collinear), max_vif, d, std::lround(d) == 1 ? "" : "s"));
}

// A fit that leaves residuals of the size of the input's rounding.
void warn_residual_digits(const Dataset& ds, Results& r, Warn& warn) {
  // A constant y has no residuals to speak of; its warning says so.
  if (!(r.df_resid > 0 && std::isfinite(r.rss) && r.tss > 0)) return;
  const auto [from_y, from_all] = residual_digits(ds, r);
  r.digits_resid = from_all;
  const double d = std::max(from_all, 0.0);
  const std::string keep =
      fmt::format("the residual standard error, standard errors, t, p and F keep about {:.0f} "
                  "correct digit{} and are unreliable",
                  d, std::lround(d) == 1 ? "" : "s");
  // The digits y's rounding leaves against the residuals are those it
  // leaves against y's spread less those the fit takes, log10 of
  // 1 / sqrt(1 - R^2): an essentially perfect fit when the fit takes most
  // of them; else y's values are coarse against their spread.
  const double unexplained = r.rss / r.tss;
  const double fit_digits = -0.5 * std::log10(unexplained);
  const double scale = std::sqrt(r.rss / static_cast<double>(r.n));
  if (from_y < FEW_DIGITS && fit_digits >= (FLOAT_DIGITS - from_y) / 2)
    warn.push_back(fmt::format("essentially perfect fit: the residuals (RSS {:.3g}, 1 - R^2 = "
                               "{:.3g}) are as small as the rounding of the input to float, so {}",
                               r.rss, unexplained, keep));
  else if (from_y < FEW_DIGITS)
    warn.push_back(fmt::format(
        "the rounding of {} to float moves its values by about {:.3g}, against residuals of "
        "typical size {:.3g} (1 - R^2 = {:.3g}), so {}{}",
        quoted(ds.names[0]), scale * std::pow(10.0, -from_y), scale, unexplained, keep,
        r.offset[0] == 0 && !r.centered ? "; --center keeps more digits" : ""));
  else if (from_all < FEW_DIGITS)
    warn.push_back(fmt::format("the residuals (RSS {:.3g}) are sensitive to the rounding of the "
                               "independent variables to float, which the coefficients magnify, "
                               "so {}",
                               r.rss, keep));
}

// The library's float arithmetic against the least-squares solution of
// the same data in double: which figure lost digits.
void warn_strays(const Dataset& ds, const Results& r, Warn& warn) {
  const int nvar = ds.nvar();
  std::vector<std::string> strays;
  for (int k = 0; k < nvar; ++k) {
    const double lib = r.coef[k], dbl = r.b[k];
    if (std::isfinite(lib) && std::isfinite(dbl) && std::fabs(lib - dbl) > 1e-4 * std::fabs(dbl))
      strays.push_back(fmt::format("{} {:.7g} against {:.7g}", quoted(ds.names[k + 1]), lib, dbl));
  }
  if (!strays.empty())
    warn.push_back("coefficients differ from the least-squares solution of the same data in "
                   "double by more than 1e-4 relative (the library's float arithmetic lost "
                   "digits): " + join(strays, ", "));
  strays.clear();
  for (int k = 0; k < nvar; ++k) {
    const double lib = r.std_coef[k], host = r.std_coef_check[k];
    if (std::isfinite(lib) && std::isfinite(host) && std::fabs(lib - host) > 1e-5)
      strays.push_back(fmt::format("{} {:.7g} against {:.7g}", quoted(ds.names[k + 1]), lib, host));
  }
  if (!strays.empty())
    warn.push_back("standardized coefficients differ from b sd(x) / sd(y) (b in double) by more "
                   "than float rounding explains: " + join(strays, ", "));
  // The library's R squared against the double fit's: beyond the float
  // rounding of R (and of the figures it is made from), the library's
  // float arithmetic lost digits.
  const double lib = r.r2, dbl = r_squared(r);
  if (std::isfinite(lib) && std::isfinite(dbl) && std::fabs(lib - dbl) > R2_TOLERANCE)
    warn.push_back(fmt::format(
        "the library's R squared {:.7g} (R times R, R = {:.7g}) differs from the least-squares "
        "fit's in double, {:.7g}, by more than float rounding explains (the library's float "
        "arithmetic lost digits): the report shows the double fit's, as every figure made from "
        "the residuals",
        lib, static_cast<double>(r.r), dbl));
}

void add_warnings(const Dataset& ds, Results& r) {
  Warn& warn = r.warnings;
  warn_few_cases(ds, warn);
  warn_constant(ds, r, warn);
  warn_large_mean(ds, r, warn);
  warn_aliased(ds, r, warn);
  warn_near_collinear(ds, r, warn);
  warn_residual_digits(ds, r, warn);
  warn_strays(ds, r, warn);
  const std::string bad = degenerate_results(ds, r);
  if (!bad.empty()) warn.push_back("the analysis is degenerate: NaN or infinite " + bad);
}

}  // namespace

Results analyse(const Dataset& ds, bool center, double level, Robust robust,
                const std::vector<Term>& terms, unsigned threads, bool per_case) {
  Results r;
  static_cast<Fit&>(r) = fit(ds, center, terms, threads);
  r.level = level;
  r.robust = robust;
  collinearity(ds, r);
  r.est = inference(ds, r, {}, level);  // the estimates alone
  if (per_case) r.std_resid.assign(ds.cases_read, NaN);
  if (fit_usable(r)) {
    if (r.df_resid <= 0) {
      if (per_case) r.hat = leverage(ds, r);
    } else {
      Influence in = influence(ds, r, per_case);
      r.hat = std::move(in.hat);
      r.std_resid = std::move(in.std_resid);
      r.stud_resid = std::move(in.stud_resid);
      r.cooks = std::move(in.cooks);
      r.dffits = std::move(in.dffits);
      r.influential = std::move(in.influential);
      const std::vector<double> cov_v = covariance(ds, r, robust, r.hat);
      r.est = inference(ds, r, cov_v, level);
      const int p = static_cast<int>(r.kept.size()) + 1;
      const Eigen::MatrixXd cov = matrix(cov_v, p);
      if (!r.kept.empty()) {
        model_test(cov, r);
        factor_tests(ds, cov, r);
      }
    }
  }
  add_warnings(ds, r);
  return r;
}

}  // namespace regfit_engine
