#include "model_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include <Eigen/Dense>
#include <boost/math/constants/constants.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <fmt/format.h>

#include "analysis.h"

namespace regfit_engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
namespace bm = boost::math;
constexpr double PI = bm::constants::pi<double>();

double chi2_upper(double x, double df) {
  if (std::isnan(x) || !(x >= 0) || !(df > 0)) return NaN;
  if (std::isinf(x)) return 0;
  return bm::cdf(bm::complement(bm::chi_squared(df), x));
}

using Matrix = Eigen::Map<const Eigen::MatrixXd>;
using Vector = Eigen::Map<const Eigen::VectorXd>;

// The least-squares fit of y on the model matrix by Householder QR, in the
// columns' order (so the effects Q'y give the sequential sums of squares,
// as R's lm).
struct QrFit {
  Eigen::HouseholderQR<Eigen::MatrixXd> qr;
  Eigen::VectorXd effects;  // Q'y, n
  Eigen::VectorXd resid;    // y - X b
  double rss = 0;
  int df_resid = 0;
  Eigen::MatrixXd xtx_inv;  // (X'X)^-1 = R^-1 R^-T
  Eigen::VectorXd b;
};

QrFit qr_fit(const DesignMatrix& m) {
  if (m.p < 1 || m.n <= m.p || static_cast<int64_t>(m.x.size()) != m.n * m.p ||
      static_cast<int64_t>(m.y.size()) != m.n || static_cast<int>(m.term.size()) != m.p)
    throw std::invalid_argument("model matrix: no residual degree of freedom or wrong sizes");
  const Matrix x(m.x.data(), m.n, m.p);
  const Vector y(m.y.data(), m.n);
  QrFit f;
  f.qr.compute(x);
  f.effects = f.qr.householderQ().adjoint() * y;
  const Eigen::MatrixXd r = f.qr.matrixQR().topLeftCorner(m.p, m.p).triangularView<Eigen::Upper>();
  f.b = r.triangularView<Eigen::Upper>().solve(f.effects.head(m.p));
  f.resid = y - x * f.b;
  f.rss = f.resid.squaredNorm();
  f.df_resid = static_cast<int>(m.n - m.p);
  const Eigen::MatrixXd rinv =
      r.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(m.p, m.p));
  f.xtx_inv = rinv * rinv.transpose();
  return f;
}

int terms_of(const DesignMatrix& m) {
  return m.term.empty() ? 0 : *std::max_element(m.term.begin(), m.term.end());
}

std::vector<int> columns_of(const DesignMatrix& m, int t) {
  std::vector<int> c;
  for (int j = 0; j < m.p; ++j)
    if (m.term[j] == t) c.push_back(j);
  return c;
}

AnovaRow residual_row(const QrFit& f) {
  AnovaRow row;
  row.term = "Residuals";
  row.df = f.df_resid;
  row.ss = f.rss;
  row.ms = f.rss / f.df_resid;
  return row;
}

std::string term_name(const DesignMatrix& m, int t) {
  return t < static_cast<int>(m.term_names.size()) ? m.term_names[t] : fmt::format("term {}", t);
}

}  // namespace

// The tests on a fit already made: model_tests makes one for all of them.
std::vector<AnovaRow> sequential_anova(const DesignMatrix& m, const QrFit& f);
std::vector<AnovaRow> type2_anova(const DesignMatrix& m, const QrFit& f);
TestResult breusch_pagan(const DesignMatrix& m, const QrFit& f);
TestResult durbin_watson(const DesignMatrix& m, const QrFit& f);
TestResult reset(const DesignMatrix& m, const QrFit& f);

Likelihood likelihood(double rss, int64_t n, int p) {
  Likelihood l;
  l.df = p + 1;
  if (n < 1 || !(rss >= 0)) return l;
  const double nn = static_cast<double>(n);
  l.loglik = -0.5 * nn * (std::log(2 * PI) + 1 - std::log(nn) + std::log(rss));
  l.aic = -2 * l.loglik + 2 * l.df;
  l.bic = -2 * l.loglik + std::log(nn) * l.df;
  return l;
}

std::vector<AnovaRow> sequential_anova(const DesignMatrix& m) { return sequential_anova(m, qr_fit(m)); }

std::vector<AnovaRow> sequential_anova(const DesignMatrix& m, const QrFit& f) {
  const double mse = f.rss / f.df_resid;
  std::vector<AnovaRow> rows;
  for (int t = 1; t <= terms_of(m); ++t) {
    AnovaRow row;
    row.term = term_name(m, t);
    row.ss = 0;
    for (int j : columns_of(m, t)) {
      row.ss += f.effects(j) * f.effects(j);
      ++row.df;
    }
    if (row.df == 0) continue;
    row.ms = row.ss / row.df;
    row.f = row.ms / mse;
    row.p = f_p(row.f, row.df, f.df_resid);
    rows.push_back(row);
  }
  rows.push_back(residual_row(f));
  return rows;
}

std::vector<AnovaRow> type2_anova(const DesignMatrix& m) { return type2_anova(m, qr_fit(m)); }

std::vector<AnovaRow> type2_anova(const DesignMatrix& m, const QrFit& f) {
  const double mse = f.rss / f.df_resid;
  std::vector<AnovaRow> rows;
  for (int t = 1; t <= terms_of(m); ++t) {
    const std::vector<int> c = columns_of(m, t);
    if (c.empty()) continue;
    // The residual sum of squares the term's removal adds: b_t' V_tt^-1 b_t
    // with V = (X'X)^-1.
    const int q = static_cast<int>(c.size());
    Eigen::VectorXd bt(q);
    Eigen::MatrixXd vt(q, q);
    for (int a = 0; a < q; ++a) {
      bt(a) = f.b(c[a]);
      for (int e = 0; e < q; ++e) vt(a, e) = f.xtx_inv(c[a], c[e]);
    }
    AnovaRow row;
    row.term = term_name(m, t);
    row.df = q;
    row.ss = bt.dot(vt.ldlt().solve(bt));
    row.f = (row.ss / q) / mse;
    row.p = f_p(row.f, q, f.df_resid);
    rows.push_back(row);
  }
  AnovaRow res = residual_row(f);
  res.ms = NaN;
  rows.push_back(res);
  return rows;
}

Comparison compare_nested(double rss0, int df0, double rss1, int df1) {
  Comparison c;
  c.df0 = df0;
  c.df1 = df1;
  c.rss0 = rss0;
  c.rss1 = rss1;
  c.df = df0 - df1;
  c.ss = rss0 - rss1;
  if (c.df > 0 && df1 > 0) {
    c.f = (c.ss / c.df) / (rss1 / df1);
    c.p = f_p(c.f, c.df, df1);
  }
  return c;
}

TestResult breusch_pagan(const DesignMatrix& m) { return breusch_pagan(m, qr_fit(m)); }

TestResult breusch_pagan(const DesignMatrix& m, const QrFit& f) {
  const double n = static_cast<double>(m.n);
  const double sigma2 = f.rss / n;
  Eigen::VectorXd w = f.resid.array().square() - sigma2;
  // The fitted values of w on the model matrix: their sum of squares is
  // that of the first p effects of w (w has mean 0).
  const Eigen::VectorXd ew = f.qr.householderQ().adjoint() * w;
  TestResult t;
  t.statistic = n * ew.head(m.p).squaredNorm() / w.squaredNorm();
  t.df1 = m.p - 1;
  t.p = chi2_upper(t.statistic, t.df1);
  return t;
}

TestResult durbin_watson(const DesignMatrix& m) { return durbin_watson(m, qr_fit(m)); }

TestResult durbin_watson(const DesignMatrix& m, const QrFit& f) {
  const int64_t n = m.n;
  const int k = m.p;
  const Eigen::VectorXd& e = f.resid;
  double num = 0;
  for (int64_t i = 1; i < n; ++i) num += (e(i) - e(i - 1)) * (e(i) - e(i - 1));
  TestResult t;
  t.statistic = num / f.rss;
  if (n < std::max(5, k)) return t;
  // The mean and variance of the statistic under independence, from A, the
  // matrix of the differences' quadratic form: with AX its rows
  // 2x_i - x_{i-1} - x_{i+1} (x_1 - x_2 and x_n - x_{n-1} at the ends),
  // P = 2(n-1) - tr(X'AX V) and Q = 2(3n-4) - 2 tr(AX'AX V) + tr((X'AX V)^2).
  const Matrix x(m.x.data(), n, k);
  Eigen::MatrixXd xax = Eigen::MatrixXd::Zero(k, k), axax = Eigen::MatrixXd::Zero(k, k);
  Eigen::RowVectorXd ax(k);
  for (int64_t i = 0; i < n; ++i) {
    if (i == 0)
      ax = x.row(0) - x.row(1);
    else if (i == n - 1)
      ax = x.row(n - 1) - x.row(n - 2);
    else
      ax = 2 * x.row(i) - x.row(i - 1) - x.row(i + 1);
    xax.noalias() += x.row(i).transpose() * ax;
    axax.noalias() += ax.transpose() * ax;
  }
  const Eigen::MatrixXd xaxq = xax * f.xtx_inv;
  const double nn = static_cast<double>(n);
  const double p = 2 * (nn - 1) - xaxq.trace();
  const double q = 2 * (3 * nn - 4) - 2 * (axax * f.xtx_inv).trace() + (xaxq * xaxq).trace();
  const double mean = p / (nn - k);
  const double var = 2 / ((nn - k) * (nn - k + 2)) * (q - p * mean);
  if (var > 0 && std::isfinite(t.statistic))
    t.p = bm::cdf(bm::normal(mean, std::sqrt(var)), t.statistic);
  return t;
}

TestResult reset(const DesignMatrix& m) { return reset(m, qr_fit(m)); }

TestResult reset(const DesignMatrix& m, const QrFit& f) {
  const Matrix x(m.x.data(), m.n, m.p);
  const Vector y(m.y.data(), m.n);
  // The squares and cubes of the fitted values, standardized first: the
  // model with them spans the same space, and the powers stay well scaled.
  Eigen::VectorXd yhat = y - f.resid;
  const double mean = yhat.mean();
  const double sd = std::sqrt((yhat.array() - mean).square().sum() / static_cast<double>(m.n));
  TestResult t;
  t.df1 = 2;
  t.df2 = static_cast<double>(m.n - m.p - 2);
  if (!(sd > 0) || !(t.df2 > 0)) return t;
  Eigen::MatrixXd z(m.n, 2);
  const Eigen::ArrayXd s = (yhat.array() - mean) / sd;
  z.col(0) = s.square().matrix();
  z.col(1) = s.cube().matrix();
  // What the model matrix leaves of them; the residual sum of squares falls
  // by the residuals' projection on it (the residuals are orthogonal to X).
  const Eigen::MatrixXd zr = z - x * f.qr.solve(z);
  const Eigen::VectorXd ze = zr.transpose() * f.resid;
  const double drop = ze.dot((zr.transpose() * zr).ldlt().solve(ze));
  const double rss2 = f.rss - drop;
  t.statistic = (drop / t.df1) / (rss2 / t.df2);
  t.p = f_p(t.statistic, t.df1, t.df2);
  return t;
}

namespace {

// c[0] + c[1] x + c[2] x^2 + ...
double polynomial(std::initializer_list<double> c, double x) {
  double v = 0;
  for (auto it = std::rbegin(c); it != std::rend(c); ++it) v = v * x + *it;
  return v;
}

}  // namespace

// Royston (1995), Remark AS R94: the coefficients from normal scores with
// polynomial corrections of the two outermost, W as the squared
// correlation of the ordered values with them, and the p-value from
// Royston's normalizing transformations of 1 - W (n up to 11, and above).
TestResult shapiro_wilk(std::vector<double> x) {
  TestResult t;
  x.erase(std::remove_if(x.begin(), x.end(), [](double v) { return std::isnan(v); }), x.end());
  if (x.size() < 3 || x.size() > 5000) return t;
  const int n = static_cast<int>(x.size());
  std::sort(x.begin(), x.end());
  const double range = x[n - 1] - x[0];
  if (!(range >= 1e-10) || !std::isfinite(range)) return t;
  const int half = n / 2;
  const double an = n;
  std::vector<double> a(half + 1);  // a[1..half]: the coefficients of the upper half
  if (n == 3) {
    a[1] = std::sqrt(0.5);
  } else {
    const bm::normal z;
    double sum2 = 0;
    for (int i = 1; i <= half; ++i) {
      a[i] = bm::quantile(z, (i - 0.375) / (an + 0.25));
      sum2 += a[i] * a[i];
    }
    sum2 *= 2;
    const double root = std::sqrt(sum2), rsn = 1 / std::sqrt(an);
    const double a1 =
        polynomial({0, 0.221157, -0.147981, -2.07119, 4.434685, -2.706056}, rsn) - a[1] / root;
    int first;  // the first coefficient the common factor scales
    double fac;
    if (n > 5) {
      first = 3;
      const double a2 =
          -a[2] / root + polynomial({0, 0.042981, -0.293762, -1.752461, 5.682633, -3.582633}, rsn);
      fac = std::sqrt((sum2 - 2 * a[1] * a[1] - 2 * a[2] * a[2]) / (1 - 2 * a1 * a1 - 2 * a2 * a2));
      a[2] = a2;
    } else {
      first = 2;
      fac = std::sqrt((sum2 - 2 * a[1] * a[1]) / (1 - 2 * a1 * a1));
    }
    a[1] = a1;
    for (int i = first; i <= half; ++i) a[i] /= -fac;
  }
  // The coefficient of the i-th smallest value (0-based): -a of its mirror
  // below the middle, +a above, 0 in the middle.
  auto coef = [&](int i) {
    const int j = n - 1 - i;
    return i < j ? -a[i + 1] : i > j ? a[j + 1] : 0.0;
  };
  double sa = 0, sx = 0;
  for (int i = 0; i < n; ++i) {
    sa += coef(i);
    sx += x[i] / range;
  }
  sa /= n;
  sx /= n;
  double ssa = 0, ssx = 0, sax = 0;
  for (int i = 0; i < n; ++i) {
    const double da = coef(i) - sa, dx = x[i] / range - sx;
    ssa += da * da;
    ssx += dx * dx;
    sax += da * dx;
  }
  // 1 - W, formed so that W near 1 keeps its digits.
  const double root = std::sqrt(ssa * ssx);
  const double w1 = (root - sax) * (root + sax) / (ssa * ssx);
  t.statistic = 1 - w1;
  if (n == 3) {
    t.p = std::max(0.0, 6 / PI * (std::asin(std::sqrt(t.statistic)) - PI / 3));
    return t;
  }
  double y = std::log(w1), mean, sd;
  if (n <= 11) {
    const double gamma = polynomial({-2.273, 0.459}, an);
    if (y >= gamma) {
      t.p = 1e-99;  // beyond the transformation's range: as small as it gets
      return t;
    }
    y = -std::log(gamma - y);
    mean = polynomial({0.544, -0.39978, 0.025054, -6.714e-4}, an);
    sd = std::exp(polynomial({1.3822, -0.77857, 0.062767, -0.0020322}, an));
  } else {
    const double ln = std::log(an);
    mean = polynomial({-1.5861, -0.31082, -0.083751, 0.0038915}, ln);
    sd = std::exp(polynomial({-0.4803, -0.082676, 0.0030302}, ln));
  }
  t.p = bm::cdf(bm::complement(bm::normal(mean, sd), y));
  return t;
}

DesignMatrix design_matrix(const Dataset& ds, const Results& r) {
  DesignMatrix m;
  // The term of each kept column: its factor's, else its own.
  std::vector<std::pair<int, std::string>> owner;  // per kept column: key, name
  for (int k : r.kept) {
    int key = k;
    std::string name = ds.names[k];
    for (const Term& t : r.terms)
      if (std::find(t.columns.begin(), t.columns.end(), k) != t.columns.end()) {
        key = -1 - static_cast<int>(&t - r.terms.data());
        name = t.name;
      }
    owner.emplace_back(key, name);
  }
  // Terms in the order of their first columns, a term's columns together.
  std::vector<int> keys;
  m.term_names = {"(Intercept)"};
  for (const auto& o : owner)
    if (std::find(keys.begin(), keys.end(), o.first) == keys.end()) {
      keys.push_back(o.first);
      m.term_names.push_back(o.second);
    }
  std::vector<int> cols;  // data set columns, in the matrix's order
  m.term = {0};
  for (std::size_t t = 0; t < keys.size(); ++t)
    for (std::size_t j = 0; j < owner.size(); ++j)
      if (owner[j].first == keys[t]) {
        cols.push_back(r.kept[j]);
        m.term.push_back(static_cast<int>(t) + 1);
      }
  m.p = static_cast<int>(cols.size()) + 1;
  m.n = r.n;
  m.x.assign(static_cast<std::size_t>(m.n) * m.p, 1.0);
  m.y.resize(m.n);
  // The values the fit used: the file's for a shifted column, else the
  // floats the library was given.
  const bool exact = ds.exact.size() == ds.values.size();
  auto value = [&](int v, int64_t c) {
    return r.offset[v] != 0 && exact ? ds.exact[v][c] : static_cast<double>(ds.values[v][c]);
  };
  int64_t i = 0;
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    m.y[i] = value(0, c) - r.mean[0];
    for (int j = 1; j < m.p; ++j)
      m.x[static_cast<std::size_t>(j) * m.n + i] = value(cols[j - 1], c) - r.mean[cols[j - 1]];
    ++i;
  }
  return m;
}

ModelTests model_tests(const Dataset& ds, const Results& r, bool anova, bool tests) {
  ModelTests t;
  t.anova = anova;
  t.tests = tests;
  if (!(anova || tests) || r.df_resid <= 0 || !std::isfinite(r.rss) || r.kept.size() + 1 >
                                                                           static_cast<std::size_t>(r.n))
    return t;
  const DesignMatrix m = design_matrix(ds, r);
  const QrFit f = qr_fit(m);
  if (anova) {
    t.sequential = sequential_anova(m, f);
    t.type2 = type2_anova(m, f);
  }
  if (tests) {
    t.bp = breusch_pagan(m, f);
    t.dw = durbin_watson(m, f);
    t.reset = reset(m, f);
    if (r.n < 3 || r.n > 5000) {
      t.sw_note = fmt::format("Shapiro-Wilk takes 3 to 5000 cases, not {}", r.n);
    } else {
      std::vector<double> e;
      for (int64_t c = 0; c < ds.cases_read; ++c)
        if (ds.use_case[c]) e.push_back(r.resid[c]);
      t.sw = shapiro_wilk(e);
      if (std::isnan(t.sw.statistic)) t.sw_note = "Shapiro-Wilk: the residuals are all equal";
    }
  }
  return t;
}

}  // namespace regfit_engine
