// Categorical predictors: a text column chosen as an independent variable
// (or any column named with --factor) becomes treatment-coded indicator
// columns, one per level but the reference level, named name[level].
#ifndef REGFIT_ENGINE_FACTORS_H
#define REGFIT_ENGINE_FACTORS_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"

namespace regfit_engine {

struct FactorOptions {
  std::vector<std::string> factors;           // --factor: columns that hold codes
  std::map<std::string, std::string> refs;    // --ref NAME=LEVEL
};

// A factor of the data set: its indicator columns (1-based, as the data
// set numbers its independent variables) and its levels, reference first.
struct Term {
  std::string name;
  std::vector<std::string> levels;
  std::vector<int> columns;
  bool numbers = false;  // levels are numbers, compared by value (see level_text)
};


// The data set with its factors expanded (terms: one per factor), read in
// one pass with the numeric columns.  Levels are those of the complete cases, sorted (as text; numerically for
// --factor columns whose levels are all numbers), the first the reference
// unless --ref names another; with keep (one flag per data row, --subset),
// the levels of the complete cases it keeps, as R drops unused levels.
// Throws InputError for every problem of the
// file or the options: an unknown --ref level, a factor with one level,
// more than 19 variables after expansion, --factor or --ref naming a column
// that is no independent variable.
Dataset load_with_factors(const Table& table, const Selection& sel, const FactorOptions& opt,
                          std::vector<Term>& terms, const std::vector<int32_t>& keep = {});

}  // namespace regfit_engine

#endif
