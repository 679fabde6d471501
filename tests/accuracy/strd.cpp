/*
 * Loads NIST StRD linear-regression data sets, fits their float-rounded form with regfit, and
 * scores the result against the certified values and against an exact binary128 solution of the
 * same floats. load parses the certified-values file and the CSV, regressors builds the polynomial
 * columns in double, to_float rounds them, and fit packs the param and data blocks for regfit.
 * solve_exact gives the float-input ceiling by Householder QR with iterative refinement, and
 * corr_condition measures κ by a cyclic Jacobi eigen-solve. evaluate chains these in that order,
 * and any malformed input throws runtime_error naming its file.
 */
#include "strd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "regfit.h"

namespace accuracy {

// Counts correct significant digits. A non-finite result scores 0, an exact match scores the cap,
// and a zero certified value switches to absolute error. The score is clamped to [0, LRE_CAP]; for
// example got 1.0001 against cert 1 gives err 1e-4 and LRE 4.
double lre(double got, double cert) {
  if (!std::isfinite(got)) return 0;
  if (got == cert) return LRE_CAP;
  const double err = cert == 0 ? std::fabs(got) : std::fabs(got - cert) / std::fabs(cert);
  const double v = -std::log10(err);
  return std::min(LRE_CAP, std::max(0.0, v));
}

// Gives the fixed order in which the report lists the data sets; the function-local static is
// built once, on first use.
const std::vector<std::string>& strd_names() {
  static const std::vector<std::string> names = {
      "Norris", "Pontius", "Filip", "Longley", "Wampler1",
      "Wampler2", "Wampler3", "Wampler4", "Wampler5"};
  return names;
}

namespace {

[[noreturn]] void fail(const std::string& file, const std::string& what) {
  throw std::runtime_error(file + ": " + what);
}

// Parses the whole token: the explicit empty check is needed because strtod on an empty string
// leaves end at its terminating zero, and the end check rejects trailing text such as '1.5x',
// which strtod alone would read as 1.5.
double parse_number(const std::string& file, const std::string& tok) {
  char* end = nullptr;
  const double v = std::strtod(tok.c_str(), &end);
  if (tok.empty() || *end != '\0') fail(file, "not a number: '" + tok + "'");
  return v;
}

// getline yields no final empty field, so 'a,b,' splits into two pieces, not three.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(line);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

}  // namespace

// The certified file is read as key/value lines, skipping blank lines, lines starting with #, and
// unknown keys. The CSV must have y as its first column and one column per predictor. Parameters
// must arrive as B0, B1, ... in order.
DataSet load(const std::string& dir, const std::string& name) {
  DataSet ds;
  ds.name = name;

  const std::string cfile = dir + "/" + name + ".certified.txt";
  std::ifstream cin(cfile);
  if (!cin) fail(cfile, "cannot open");
  std::string line;
  bool has_intercept = false;
  while (std::getline(cin, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "difficulty") {
      in >> ds.difficulty;
    } else if (key == "polynomial_degree") {
      in >> ds.degree;
    } else if (key == "intercept") {
      std::string v;
      in >> v;
      // Any value other than yes, including a missing one, counts as no, and the load then fails
      // below.
      has_intercept = v == "yes";
    } else if (key == "param") {
      std::string pname, est;
      in >> pname >> est;
      if (pname != "B" + std::to_string(ds.cert.size())) fail(cfile, "parameters out of order");
      ds.cert.push_back(parse_number(cfile, est));
    } else if (key == "r_squared") {
      std::string v;
      in >> v;
      ds.cert_r2 = parse_number(cfile, v);
    }
  }
  if (!has_intercept) fail(cfile, "model without intercept");
  if (ds.cert.size() < 2 || ds.cert_r2 <= 0) fail(cfile, "certified values missing");

  const std::string dfile = dir + "/" + name + ".csv";
  std::ifstream din(dfile);
  if (!din) fail(dfile, "cannot open");
  if (!std::getline(din, line)) fail(dfile, "empty");
  const auto header = split(line, ',');
  if (header.size() < 2 || header[0] != "y") fail(dfile, "header must start with y");
  ds.x.resize(header.size() - 1);
  while (std::getline(din, line)) {
    // Strips a trailing carriage return so that files with CRLF line endings parse, and skips rows
    // that are then empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto tok = split(line, ',');
    if (tok.size() != header.size()) fail(dfile, "ragged row: " + line);
    ds.y.push_back(parse_number(dfile, tok[0]));
    for (size_t k = 1; k < tok.size(); ++k) ds.x[k - 1].push_back(parse_number(dfile, tok[k]));
  }

  // p is the number of regressors: the degree for a polynomial model, which must be built from a
  // single x column, and otherwise the number of x columns; the model then needs exactly p + 1
  // parameters with B0.
  const size_t p = ds.degree > 0 ? static_cast<size_t>(ds.degree) : ds.x.size();
  if (ds.degree > 0 && ds.x.size() != 1) fail(dfile, "a polynomial model needs one predictor");
  if (ds.cert.size() != p + 1) fail(cfile, "parameter count does not match the model");
  return ds;
}

// Without a degree, returns the x columns as read. With degree n it returns n columns x, x^2, ...,
// x^n in double, each the previous column times x, so x^3 is (x*x)*x and rounding builds up one
// product at a time.
std::vector<std::vector<double>> regressors(const DataSet& ds) {
  if (ds.degree == 0) return ds.x;
  std::vector<std::vector<double>> cols(ds.degree, ds.x[0]);
  for (int d = 1; d < ds.degree; ++d)
    for (size_t c = 0; c < ds.y.size(); ++c) cols[d][c] = cols[d - 1][c] * ds.x[0][c];
  return cols;
}

// Rounds to float only after the powers have been formed in double, so every fit and ceiling here
// sees the same float data.
FloatData to_float(const DataSet& ds) {
  FloatData fd;
  for (double v : ds.y) fd.y.push_back(static_cast<float>(v));
  for (const auto& col : regressors(ds)) {
    fd.x.emplace_back();
    for (double v : col) fd.x.back().push_back(static_cast<float>(v));
  }
  return fd;
}

// Sets every variable flag 1..nvar and every case flag to 1, so all regressors and cases take
// part. The data block is y followed by each regressor column in case order, and the zeroed result
// block is returned as regfit fills it.
std::vector<float> fit(const FloatData& fd) {
  const int32_t nvar = static_cast<int32_t>(fd.x.size());
  const int32_t ncase = static_cast<int32_t>(fd.y.size());
  std::vector<int32_t> param(REGFIT_PARAM_WORDS(ncase), 0);
  param[REGFIT_NVAR] = nvar;
  param[REGFIT_NCASE] = ncase;
  for (int k = 1; k <= nvar; ++k) param[REGFIT_VAR_FLAG(k)] = 1;
  for (int c = 0; c < ncase; ++c) param[REGFIT_CASE_FLAG(c)] = 1;
  std::vector<float> data(fd.y);
  for (const auto& col : fd.x) data.insert(data.end(), col.begin(), col.end());
  std::vector<float> result(REGFIT_RESULT_WORDS, 0.0f);
  regfit(param.data(), result.data(), data.data());
  return result;
}

// ---------------------------------------------------------------- binary128

namespace {

using quad = __float128;

quad qabs(quad v) { return v < 0 ? -v : v; }

// Square root: the double root refined by two Newton steps, each of which
// doubles the number of correct bits (53 -> 106 -> beyond 113).
quad qsqrt(quad v) {
  // Zero and negative inputs give 0 instead of a NaN, so a value of 1 - rss/tss slightly below
  // zero yields R = 0.
  if (v <= 0) return 0;
  quad s = std::sqrt(static_cast<double>(v));
  s = (s + v / s) / 2;
  s = (s + v / s) / 2;
  return s;
}

// Householder QR of an m x p matrix held as columns; the reflectors stay
// below the diagonal so that Q^T can be applied to any vector later.
class Qr {
 public:
  // For column k, alpha takes the sign opposite to the diagonal entry so that subtracting it
  // cannot cancel. beta = 2/(v·v) makes I - beta v v^T the reflector, or is 0 for a zero v. R's
  // diagonal is kept in rdiag_.
  explicit Qr(std::vector<std::vector<quad>> a) : a_(std::move(a)), beta_(a_.size()), rdiag_(a_.size()) {
    const size_t p = a_.size(), m = a_[0].size();
    for (size_t k = 0; k < p; ++k) {
      quad norm2 = 0;
      for (size_t i = k; i < m; ++i) norm2 += a_[k][i] * a_[k][i];
      const quad norm = qsqrt(norm2);
      const quad alpha = a_[k][k] > 0 ? -norm : norm;
      a_[k][k] -= alpha;  // the reflector v = x - alpha e1, stored in place
      quad v2 = 0;
      for (size_t i = k; i < m; ++i) v2 += a_[k][i] * a_[k][i];
      beta_[k] = v2 == 0 ? 0 : 2 / v2;
      rdiag_[k] = alpha;
      // Reflecting each later column forms its entry of R in row k and prepares its lower rows for
      // the next step.
      for (size_t j = k + 1; j < p; ++j) reflect(k, a_[j]);
    }
  }
  // min ||b - A x|| for this A.
  std::vector<quad> solve(std::vector<quad> b) const {
    const size_t p = a_.size();
    // Applies Q^T to b, then back-substitutes with R, whose diagonal is in rdiag_ and whose entry
    // (k, j) for j > k sits in a_[j][k], above the stored reflectors.
    for (size_t k = 0; k < p; ++k) reflect(k, b);
    std::vector<quad> x(p);
    // k-- > 0 runs k from p-1 down to 0 without an unsigned wrap.
    for (size_t k = p; k-- > 0;) {
      quad s = b[k];
      for (size_t j = k + 1; j < p; ++j) s -= a_[j][k] * x[j];
      x[k] = s / rdiag_[k];
    }
    return x;
  }

 private:
  // Computes col -= beta (v·col) v over rows k..m-1 only; rows above k are untouched by reflector
  // k.
  void reflect(size_t k, std::vector<quad>& col) const {
    const size_t m = col.size();
    quad s = 0;
    for (size_t i = k; i < m; ++i) s += a_[k][i] * col[i];
    s *= beta_[k];
    for (size_t i = k; i < m; ++i) col[i] -= s * a_[k][i];
  }
  std::vector<std::vector<quad>> a_;
  std::vector<quad> beta_, rdiag_;
};

}  // namespace

// Builds [1, X] as predictors + 1 binary128 columns, the first all ones for the intercept, and
// factors it once for every solve. Each residual is recomputed from A itself rather than from the
// factors, so each correction removes error left by the factored solve. Refinement runs at most 5
// steps, counted in fit.refinements.
ExactFit solve_exact(const std::vector<std::vector<double>>& x, const std::vector<double>& y) {
  const size_t m = y.size(), p = x.size() + 1;
  std::vector<std::vector<quad>> a(p, std::vector<quad>(m, 1));
  for (size_t k = 1; k < p; ++k)
    for (size_t i = 0; i < m; ++i) a[k][i] = x[k - 1][i];
  const std::vector<quad> b(y.begin(), y.end());
  const Qr qr(a);

  // Refinement: the correction is the least-squares solution for the
  // residual of the current solution; stop once it no longer moves a double.
  auto residual = [&](const std::vector<quad>& sol) {
    std::vector<quad> res(b);
    for (size_t k = 0; k < p; ++k)
      for (size_t i = 0; i < m; ++i) res[i] -= a[k][i] * sol[k];
    return res;
  };
  ExactFit fit;
  std::vector<quad> sol = qr.solve(b);
  std::vector<quad> res = residual(sol);
  while (fit.refinements < 5) {
    const std::vector<quad> d = qr.solve(res);
    bool moved = false;
    for (size_t k = 0; k < p; ++k) {
      // A zero coefficient counts as moved by any nonzero correction.
      if (qabs(d[k]) > qabs(sol[k]) * 1e-20) moved = true;
      sol[k] += d[k];
    }
    ++fit.refinements;
    // The residual is recomputed after the last step as well, so RSS below belongs to the final
    // solution.
    res = residual(sol);
    if (!moved) break;
  }

  // R is sqrt(1 - RSS/TSS), with TSS taken about the mean of y, which matches the model's
  // intercept column.
  quad ybar = 0;
  for (quad v : b) ybar += v;
  ybar /= static_cast<quad>(m);
  quad rss = 0, tss = 0;
  for (size_t i = 0; i < m; ++i) {
    rss += res[i] * res[i];
    tss += (b[i] - ybar) * (b[i] - ybar);
  }
  for (quad v : sol) fit.coef.push_back(static_cast<double>(v));
  fit.r = static_cast<double>(qsqrt(1 - rss / tss));
  return fit;
}

// Float to double widening is exact, so the ceiling refers to exactly the floats regfit received.
ExactFit solve_exact(const FloatData& fd) {
  std::vector<std::vector<double>> x;
  for (const auto& col : fd.x) x.emplace_back(col.begin(), col.end());
  return solve_exact(x, std::vector<double>(fd.y.begin(), fd.y.end()));
}

// Centres each column and scales it to unit length in binary128, so C = Z^T Z is the correlation
// matrix with ones on its diagonal. After the Jacobi sweeps, the diagonal holds the eigenvalues,
// and κ is the largest over the smallest. A single column gives 1; a smallest eigenvalue at or
// below zero gives infinity.
double corr_condition(const std::vector<std::vector<double>>& x) {
  const size_t p = x.size(), m = x[0].size();
  if (p == 1) return 1;
  std::vector<std::vector<quad>> z(p, std::vector<quad>(m));
  for (size_t k = 0; k < p; ++k) {
    quad mean = 0;
    for (double v : x[k]) mean += v;
    mean /= static_cast<quad>(m);
    quad ss = 0;
    for (size_t i = 0; i < m; ++i) {
      z[k][i] = x[k][i] - mean;
      ss += z[k][i] * z[k][i];
    }
    const quad sd = qsqrt(ss);
    for (auto& v : z[k]) v /= sd;
  }
  std::vector<std::vector<quad>> c(p, std::vector<quad>(p));
  for (size_t i = 0; i < p; ++i)
    for (size_t j = 0; j < p; ++j) {
      quad s = 0;
      for (size_t r = 0; r < m; ++r) s += z[i][r] * z[j][r];
      c[i][j] = s;
    }

  // Cyclic Jacobi: rotate away each off-diagonal element in turn until the
  // off-diagonal mass is negligible against the smallest scale of interest.
  for (int sweep = 0; sweep < 100; ++sweep) {
    quad off = 0;
    for (size_t i = 0; i < p; ++i)
      for (size_t j = i + 1; j < p; ++j) off += c[i][j] * c[i][j];
    // The bound applies to the sum of squares, so every remaining off-diagonal entry is below
    // 1e-60; otherwise the loop stops after 100 sweeps.
    if (off < 1e-120) break;
    for (size_t ip = 0; ip < p; ++ip)
      for (size_t iq = ip + 1; iq < p; ++iq) {
        // An entry that is already zero needs no rotation, and theta below divides by it.
        if (c[ip][iq] == 0) continue;
        // theta is cot 2φ for the rotation that zeroes c[ip][iq]. t = tan φ is the smaller root of
        // t^2 + 2θt - 1 = 0, so |φ| ≤ π/4, and cs and sn are its cosine and sine.
        const quad theta = (c[iq][iq] - c[ip][ip]) / (2 * c[ip][iq]);
        quad t = 1 / (qabs(theta) + qsqrt(theta * theta + 1));
        if (theta < 0) t = -t;
        const quad cs = 1 / qsqrt(t * t + 1), sn = t * cs;
        for (size_t k = 0; k < p; ++k) {  // columns: C J
          const quad kp = c[k][ip], kq = c[k][iq];
          c[k][ip] = cs * kp - sn * kq;
          c[k][iq] = sn * kp + cs * kq;
        }
        for (size_t k = 0; k < p; ++k) {  // rows: J^T (C J)
          const quad pk = c[ip][k], qk = c[iq][k];
          c[ip][k] = cs * pk - sn * qk;
          c[iq][k] = sn * pk + cs * qk;
        }
      }
  }
  quad lo = c[0][0], hi = c[0][0];
  for (size_t i = 1; i < p; ++i) {
    lo = std::min(lo, c[i][i]);
    hi = std::max(hi, c[i][i]);
  }
  return lo > 0 ? static_cast<double>(hi / lo) : INFINITY;
}

// ---------------------------------------------------------------- figures

double Figures::min_slope_lre() const {
  // Takes the minimum over the slopes only, because index 0 is the intercept, which is reported on
  // its own. load's parameter-count check guarantees at least one slope.
  return *std::min_element(lre_coef.begin() + 1, lre_coef.end());
}
double Figures::min_slope_ceiling() const {
  return *std::min_element(ceil_coef.begin() + 1, ceil_coef.end());
}

Figures evaluate(const std::string& dir, const std::string& name) {
  Figures f;
  f.ds = load(dir, name);
  const FloatData fd = to_float(f.ds);
  const size_t p = fd.x.size();
  f.result = fit(fd);
  // got[0] is the intercept and got[1..p] are the coefficients, matching the certified B0, B1, ...
  // order that lre_coef and ceil_coef follow.
  f.got.push_back(f.result[REGFIT_INTERCEPT(p)]);
  for (size_t k = 1; k <= p; ++k) f.got.push_back(f.result[REGFIT_COEF(k)]);
  for (size_t k = 0; k <= p; ++k) f.lre_coef.push_back(lre(f.got[k], f.ds.cert[k]));
  const double cert_r = std::sqrt(f.ds.cert_r2);
  f.lre_r = lre(f.result[REGFIT_MULT_R], cert_r);

  f.ceiling = solve_exact(fd);
  for (size_t k = 0; k <= p; ++k) f.ceil_coef.push_back(lre(f.ceiling.coef[k], f.ds.cert[k]));
  f.ceil_r = lre(f.ceiling.r, cert_r);

  // κ is taken from the float data widened to double, the same values regfit and the ceiling use,
  // not from the original double columns.
  std::vector<std::vector<double>> xd;
  for (const auto& col : fd.x) xd.emplace_back(col.begin(), col.end());
  f.kappa = corr_condition(xd);
  return f;
}

}  // namespace accuracy
