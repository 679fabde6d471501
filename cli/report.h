// The two forms of output: a text report and one JSON object.
#ifndef REGFIT_CLI_REPORT_H
#define REGFIT_CLI_REPORT_H

#include <string>

#include "analysis.h"
#include "dataset.h"

namespace regfit_cli {

// Set when the data set is the bundled example; printed first.
struct Origin {
  bool bundled = false;
  std::string description;
};

std::string text_report(const Origin& origin, const Dataset& ds, const Results& r);
std::string json_report(const Origin& origin, const Dataset& ds, const Results& r);

}  // namespace regfit_cli

#endif
