// The analysis of one CSV file, from its bytes to the finished outputs, with
// no input or output of its own: the command-line host reads the file and
// writes what this returns, and so can any other front end.
#ifndef REGFIT_ENGINE_ENGINE_H
#define REGFIT_ENGINE_ENGINE_H

#include <string>
#include <string_view>

#include "analysis.h"
#include "dataset.h"
#include "report.h"

namespace regfit_engine {

struct Options {
  Selection sel;
  bool center = false;   // subtract the means before the call
  double level = 0.95;   // of the confidence intervals, in (0, 1)
  Origin origin;
};

struct Report {
  Dataset ds;
  Results r;              // r.warnings: what to tell the user
  std::string text;       // the report
  std::string json;       // one line
  std::string residuals;  // CSV
};

// Throws InputError for every problem of the file or of the options.
Report make_report(std::string_view bytes, const std::string& file, const Options& opt);

}  // namespace regfit_engine

#endif
