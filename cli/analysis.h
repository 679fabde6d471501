// One library call for a data set, and the warnings its results deserve.
#ifndef REGFIT_CLI_ANALYSIS_H
#define REGFIT_CLI_ANALYSIS_H

#include <string>
#include <vector>

#include "dataset.h"

namespace regfit_cli {

struct Results {
  std::vector<float> coef;      // per independent variable
  std::vector<float> std_coef;  // per independent variable
  float intercept = 0.0f;
  float r = 0.0f;
  float r2 = 0.0f;              // R squared: R times R, rounded to float
  int ncol = 0;
  std::vector<float> pcorr;     // ncol x ncol, row-major, dependent first
  std::vector<std::string> warnings;
};

// Builds the parameter and data blocks (every analysed variable flagged,
// incomplete cases flagged 0), calls regfit and collects the results.
Results analyse(const Dataset& ds);

}  // namespace regfit_cli

#endif
