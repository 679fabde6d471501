// NIST StRD linear least squares data sets: loading, the float-input fit by
// regfit, log relative errors against the certified values, and the exact
// least-squares solution of the float-rounded data (the float-input
// ceiling) computed in binary128.
#ifndef REGFIT_ACCURACY_STRD_H
#define REGFIT_ACCURACY_STRD_H

#include <cstdint>
#include <string>
#include <vector>

namespace accuracy {

// Every result leaves the library as a float: 24 significant bits, so a
// correctly rounded float has a relative error of at most 2^-24 and an LRE
// of at least 24·log10(2) = 7.22.  LREs are capped just below that, at 7.2:
// a capped figure means "as close as a float can be".
constexpr double LRE_CAP = 7.2;

// Number of correct significant digits of got against cert:
// -log10(|got - cert| / |cert|), or -log10|got| when cert is 0; an exact
// match and anything above the cap give LRE_CAP; no correct digit, a NaN
// or an infinity give 0.
double lre(double got, double cert);

// The data sets with an intercept, in the order of the report.
const std::vector<std::string>& strd_names();

struct DataSet {
  std::string name;
  std::string difficulty;       // NIST's: lower, average, higher
  int degree = 0;               // polynomial degree, 0 for a plain multiple model
  std::vector<double> y;        // decimal data parsed to double
  std::vector<std::vector<double>> x;  // the CSV's predictor columns
  std::vector<double> cert;     // B0 (intercept), B1 .. Bp
  double cert_r2 = 0;
};

// Reads dir/<name>.csv and dir/<name>.certified.txt; throws on a malformed file.
DataSet load(const std::string& dir, const std::string& name);

// The regressor columns in double: x, x^2, ..., x^d from the one predictor
// of a polynomial model (each power one more double product), or the CSV's
// predictor columns as they are.
std::vector<std::vector<double>> regressors(const DataSet& ds);

// The float data a host passes: every regressor column and y rounded to float.
struct FloatData {
  std::vector<float> y;
  std::vector<std::vector<float>> x;
};
FloatData to_float(const DataSet& ds);

// One regfit call on all cases and all regressors; the 440-word result block.
std::vector<float> fit(const FloatData& fd);

// The least-squares solution of y on [1, x1 .. xp] for the given double
// data, computed in binary128 by Householder QR with iterative refinement,
// and rounded to double at the end.  coef[0] is the intercept.
struct ExactFit {
  std::vector<double> coef;
  double r = 0;          // sqrt(1 - RSS/TSS)
  int refinements = 0;   // refinement steps until the correction vanished
};
ExactFit solve_exact(const std::vector<std::vector<double>>& x, const std::vector<double>& y);
ExactFit solve_exact(const FloatData& fd);

// Condition number (2-norm) of the correlation matrix of the columns,
// from a binary128 Jacobi eigenvalue solve.
double corr_condition(const std::vector<std::vector<double>>& x);

// Everything the report and the tests need about one data set.
struct Figures {
  DataSet ds;
  std::vector<float> result;      // regfit's result block
  std::vector<double> got;        // B0 (intercept), B1 .. Bp from regfit
  std::vector<double> lre_coef;   // per certified parameter, B0 .. Bp
  double lre_r = 0;
  ExactFit ceiling;               // exact solution of the float data
  std::vector<double> ceil_coef;  // its LREs, B0 .. Bp
  double ceil_r = 0;
  double kappa = 0;               // condition of the regressors' correlation matrix
  double min_slope_lre() const;   // over B1 .. Bp
  double min_slope_ceiling() const;
};
Figures evaluate(const std::string& dir, const std::string& name);

}  // namespace accuracy

#endif
