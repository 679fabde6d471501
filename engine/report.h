// The three outputs of an analysis: a text report, one JSON object and a
// CSV file of residuals.
#ifndef REGFIT_ENGINE_REPORT_H
#define REGFIT_ENGINE_REPORT_H

#include <functional>
#include <string>
#include <string_view>

#include "analysis.h"
#include "dataset.h"
#include "predict.h"

namespace regfit_engine {

// Set when the data set is the bundled example; printed first.
struct Origin {
  bool bundled = false;
  std::string description;
};

// Fits 80 columns for up to 19 variables; the partial correlation matrix
// wraps into blocks of columns.
std::string text_report(const Origin& origin, const Dataset& ds, const Results& r);
// One line; NaN and infinities are null.  With predictions, they are the
// array "predictions"; with cases, the per-case arrays are the object
// "cases" (a million cases make about 100 MB of them).
std::string json_report(const Origin& origin, const Dataset& ds, const Results& r,
                        const std::vector<Prediction>* predictions = nullptr, bool cases = false);
// One row per case of the file: line, label (when the file has them),
// observed, fitted, residual, the standardized and studentized residuals,
// hat, Cook's distance and DFFITS; empty fields for cases left out.
// write_residuals hands the text to sink a part at a time (about 1 MiB
// each), so a front end can write it without holding it whole;
// residuals_csv returns it as one string.
void write_residuals(const Dataset& ds, const Results& r,
                     const std::function<void(std::string_view)>& sink);
std::string residuals_csv(const Dataset& ds, const Results& r);

}  // namespace regfit_engine

#endif
