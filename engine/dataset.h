// A data set read from CSV: the analysed columns (dependent variable first,
// then the independent variables in the order asked for), one value per case,
// and which cases are complete.
#ifndef REGFIT_ENGINE_DATASET_H
#define REGFIT_ENGINE_DATASET_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"

namespace regfit_engine {

// Which columns to analyse and how the file is written; empty means the
// default.  Names are UTF-8 (see to_utf8).
struct Selection {
  std::optional<std::string> y;               // default: the first column
  std::optional<std::vector<std::string>> x;  // default: every other column
  char sep = 0;                               // default: detect_separator
  char decimal = 0;                           // default: ',' after ';', else '.'
};

struct Dataset {
  std::string file;                        // UTF-8, as named in the report
  char sep = ',';
  char decimal = '.';
  std::vector<std::string> names;          // analysed columns, dependent first
  std::vector<std::vector<float>> values;  // per analysed column, one per case
  std::vector<std::vector<double>> exact;  // the same cells read as doubles
  std::vector<int32_t> use_case;           // 1: complete case, 0: a value missing
  std::vector<int64_t> line;               // where each case starts in the file
  std::vector<std::string> labels;         // per case, when the file has row names
  int64_t cases_read = 0;
  int64_t cases_used = 0;
  int nvar() const { return static_cast<int>(names.size()) - 1; }
};

// A column name (and a case label) is at most this long.
constexpr std::size_t MAX_NAME_BYTES = 1024;

// Reads the header and every data row; throws InputError for every problem
// of the file or of the selection (unknown names, too many variables or
// cases, no usable case).  A header whose first cell is empty (as R's
// write.csv writes) makes the first column the cases' labels.
Dataset load_dataset(std::string_view bytes, const std::string& file, const Selection& sel);

// The names of the file's columns as load_dataset reads them (UTF-8, a
// first column of case labels left out), the names a selection may use;
// sel gives the separator and decimal mark.  Reads the header alone, so a
// problem of the data rows or of the selection's names does not stop it;
// throws InputError for a problem of the header, as load_dataset does.
std::vector<std::string> column_names(std::string_view bytes, const std::string& file,
                                      const Selection& sel);

}  // namespace regfit_engine

#endif
