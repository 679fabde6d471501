// Predictions of the fitted model for the rows of another CSV file, with
// the confidence interval of the mean and the prediction interval of a new
// observation (R's predict.lm with interval = "confidence" / "prediction").
#ifndef REGFIT_ENGINE_PREDICT_H
#define REGFIT_ENGINE_PREDICT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "dataset.h"
#include "table.h"

namespace regfit_engine {

struct Prediction {
  int64_t line = 0;   // of the row in the new file
  std::string label;  // when the new file has row names
  // NaN when a value the model needs is missing.
  double fit = NAN, se_fit = NAN;
  double conf_lo = NAN, conf_hi = NAN;  // of the mean at these values
  double pred_lo = NAN, pred_hi = NAN;  // of a new observation
};

// Predicts every row of the new file from the fit, with intervals at
// level, the file read as the data file is (its dialect as given or
// detected by the same rules, the same header and name rules).  The new
// file must name every independent variable of the fit; other columns are
// ignored.  Throws InputError for every problem of the file.
std::vector<Prediction> predict(const Table& table, const Dataset& ds, const Fit& fit,
                                double level);

// One row per prediction: line, label (when there are labels), fit,
// se_fit, and the interval ends; empty fields where not defined.
std::string predictions_csv(const std::vector<Prediction>& p);

}  // namespace regfit_engine

#endif
