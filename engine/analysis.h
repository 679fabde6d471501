// One library call for a data set, the figures derived from its results and
// the data, and the warnings they deserve.
#ifndef REGFIT_ENGINE_ANALYSIS_H
#define REGFIT_ENGINE_ANALYSIS_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset.h"

namespace regfit_engine {

// One estimate with its inference; NaN where it is not defined.
struct Estimate {
  double value = 0;     // the library's float (the intercept: see Results)
  double se = 0;        // standard error
  double t = 0;         // value / se
  double p = 0;         // two-sided p-value of t with df_resid degrees of freedom
  double lo = 0, hi = 0;  // confidence interval at the chosen level
};

struct Results {
  // What the library returned.
  std::vector<float> coef;      // per independent variable
  std::vector<float> std_coef;  // per independent variable
  float intercept = 0.0f;       // as returned (of the centered data with --center)
  float r = 0.0f;
  float r2 = 0.0f;              // R squared: R times R, rounded to float
  int ncol = 0;
  std::vector<float> pcorr;     // ncol x ncol, row-major, dependent first
  bool centered = false;        // the call took the centered columns

  // Derived by the host, in double.
  double level = 0.95;
  std::vector<Estimate> est;    // per independent variable, then the intercept
  std::vector<double> vif;      // per independent variable
  std::vector<double> std_coef_check;  // b * sd(x) / sd(y)
  std::vector<double> mean, sd;        // per analysed column, over the used cases
  int64_t n = 0;                       // cases used
  int df_model = 0, df_resid = 0;
  double tss = 0, rss = 0, ssr = 0;    // total, residual and regression sums of squares
  // NaN when there is no residual degree of freedom or no estimate.
  double sigma = NAN;                  // residual standard error
  double adj_r2 = NAN, f = NAN, f_p = NAN;
  double cond = NAN;                    // condition number of the regressors' correlations
  std::vector<std::string> aliased;    // exact linear combinations of earlier ones
  // Per case of the file; NaN for cases left out.
  std::vector<double> fitted, resid, std_resid;

  std::vector<std::string> warnings;
};

// Builds the parameter and data blocks (every analysed variable flagged,
// incomplete cases flagged 0), calls regfit, derives the inference and
// collects the warnings.  With center, each analysed column's mean (in
// double) is subtracted before the values are rounded to float, and the
// intercept is recovered in double; without it the call is exactly the one
// any host makes with the file's floats.
Results analyse(const Dataset& ds, bool center, double level);

}  // namespace regfit_engine

#endif
