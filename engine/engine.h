// The analysis of one CSV file, from its bytes to the finished outputs, with
// no input or output of its own: the command-line host reads the file and
// writes what this returns, and so can any other front end.
#ifndef REGFIT_ENGINE_ENGINE_H
#define REGFIT_ENGINE_ENGINE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "dataset.h"
#include "predict.h"
#include "report.h"

namespace regfit_engine {

struct Options {
  Selection sel;
  bool center = false;   // subtract the means before the call
  double level = 0.95;   // of the confidence intervals, in (0, 1)
  Robust robust = Robust::none;  // standard errors, t, p, intervals and F
  FactorOptions factors;  // --factor, --ref
  // --subset: an expression choosing the cases (see subset.h); empty: all.
  std::string subset;
  // A second file to predict for (--predict): its bytes and its name.
  std::optional<std::string> predict_bytes;
  std::string predict_file;
  Origin origin;
};

struct Report {
  Dataset ds;
  Results r;              // r.warnings: what to tell the user
  std::string text;       // the report
  std::string json;       // one line
  std::string residuals;  // CSV
  std::vector<Prediction> predictions;  // with predict_bytes
  std::string predictions_csv;          // CSV, with predict_bytes
};

// Throws InputError for every problem of the file or of the options.
Report make_report(std::string_view bytes, const std::string& file, const Options& opt);

}  // namespace regfit_engine

#endif
