// A data set read from CSV: the analysed columns (dependent variable first,
// then the independent variables in the order asked for), one value per case,
// and which cases are complete.
#ifndef REGFIT_CLI_DATASET_H
#define REGFIT_CLI_DATASET_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "csv.h"

namespace regfit_cli {

// Which columns to analyse; empty means the default.
struct Selection {
  std::optional<std::string> y;               // default: the first column
  std::optional<std::vector<std::string>> x;  // default: every other column
};

struct Dataset {
  std::string file;                        // as named in messages
  std::vector<std::string> names;          // analysed columns, dependent first
  std::vector<std::vector<float>> values;  // per analysed column, one per case
  std::vector<int32_t> use_case;           // 1: complete case, 0: a value missing
  int64_t cases_read = 0;
  int64_t cases_used = 0;
  int nvar() const { return static_cast<int>(names.size()) - 1; }
};

// Reads the header and every data row; throws InputError for every problem
// of the file or of the selection (unknown names, too many variables or
// cases, no usable case).
Dataset load_dataset(ByteSource& src, const std::string& file, const Selection& sel);

}  // namespace regfit_cli

#endif
