// A data set read from CSV: the analysed columns (dependent variable first,
// then the independent variables in the order asked for), one value per case,
// and which cases are complete.
#ifndef REGFIT_ENGINE_DATASET_H
#define REGFIT_ENGINE_DATASET_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "table.h"

namespace regfit_engine {

// Which columns to analyse, how the file is written and how to read it;
// empty means the default.  Names are UTF-8 (see to_utf8).
struct Selection {
  std::optional<std::string> y;  // default: the first column
  // Default: every other column.  Each entry names one column; an entry
  // that names none but holds commas is a list of names.
  std::optional<std::vector<std::string>> x;
  char sep = 0;                  // default: detect_separator
  char decimal = 0;              // default: ',' after ';', else '.'

  bool exact = false;            // also keep every cell as a double (Dataset::exact)
  // Threads that parse pieces of a big file side by side; 1 reads on the
  // calling thread alone (the only choice where there are no threads).
  unsigned threads = 1;
  // The smallest piece worth a thread.  A file is cut into pieces of about
  // this size whatever the number of threads.
  std::size_t piece_bytes = std::size_t(1) << 22;
  // Per data row, 0 where --subset leaves the case out (empty: all kept):
  // FileFigures cover the cases kept.
  const std::vector<int32_t>* keep = nullptr;
  // Called on the calling thread now and then with the bytes of data rows
  // read so far and their total.
  std::function<void(std::size_t done, std::size_t total)> progress;
  // Called, from any thread, for bytes [begin, end) of the input that will
  // not be read again, so that a front end can let go of them.
  std::function<void(std::size_t begin, std::size_t end)> done_with;
};

// Columns of equal length in one block, column after column: the layout of
// the library's data block (REGFIT_DATA(s, c, rows)).  Allocated once and
// not cleared: every element is written by the reader.
template <typename T>
class ColumnBlock {
 public:
  ColumnBlock() = default;
  ColumnBlock(std::size_t columns, std::size_t rows)
      : columns_(columns), rows_(rows), block_(new T[columns * rows]) {}
  ColumnBlock(const ColumnBlock& o) : ColumnBlock(o.columns_, o.rows_) {
    std::copy(o.data(), o.data() + columns_ * rows_, data());
  }
  ColumnBlock(ColumnBlock&&) noexcept = default;
  ColumnBlock& operator=(ColumnBlock o) noexcept {
    columns_ = o.columns_;
    rows_ = o.rows_;
    block_ = std::move(o.block_);
    return *this;
  }

  std::size_t size() const { return columns_; }  // columns
  std::size_t rows() const { return rows_; }
  bool empty() const { return columns_ == 0; }
  T* operator[](std::size_t column) { return block_.get() + column * rows_; }
  const T* operator[](std::size_t column) const { return block_.get() + column * rows_; }
  T* data() { return block_.get(); }
  const T* data() const { return block_.get(); }

 private:
  std::size_t columns_ = 0, rows_ = 0;
  std::unique_ptr<T[]> block_;
};

// What the analysis needs of the file's values of an analysed column (the
// doubles its cells spell) over the used cases, gathered as the file is
// read instead of keeping every cell as a double.  Sums run in case order
// within each piece of the file and then piece after piece; the pieces do
// not depend on the number of threads.
struct FileFigures {
  double sum = 0;     // of the values
  double moved2 = 0;  // of max(|float - value|, 2^-53 |float|)^2
  double moved = 0;   // the largest |float - value|
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  bool floats = true;  // every value is a float

  void add(float f, double d) {
    const double m = std::fabs(static_cast<double>(f) - d);
    const double e = std::max(m, 0x1p-53 * std::fabs(static_cast<double>(f)));
    sum += d;
    moved2 += e * e;
    moved = std::max(moved, m);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
    floats = floats && static_cast<double>(f) == d;
  }
  void add(const FileFigures& o) {
    sum += o.sum;
    moved2 += o.moved2;
    moved = std::max(moved, o.moved);
    lo = std::min(lo, o.lo);
    hi = std::max(hi, o.hi);
    floats = floats && o.floats;
  }
};

struct Dataset {
  std::string file;                // UTF-8, as named in the report
  char sep = ',';
  char decimal = '.';
  std::vector<std::string> names;  // analysed columns, dependent first
  ColumnBlock<float> values;       // per analysed column, one per case; NaN where missing
  ColumnBlock<double> exact;       // the same cells read as doubles (Selection::exact only)
  // Per analysed column, over the complete cases the selection's keep
  // flags keep.
  std::vector<FileFigures> figures;
  // Reads the analysed columns' cells again as doubles, for the rare
  // figure that needs every one (set while the file's bytes are there).
  std::function<ColumnBlock<double>(const Dataset&)> reread;
  // Per analysed column, the largest |float - double| of a cell over the
  // complete cases: what rounding to float moved the file's values by.
  std::vector<double> rounding;
  std::vector<int32_t> use_case;   // 1: complete case, 0: a value missing
  std::vector<int64_t> line;       // where each case starts in the file
  std::vector<std::string> labels; // per case, when the file has row names
  int64_t cases_read = 0;
  int64_t cases_used = 0;
  std::vector<std::string> warnings;  // what reading the file has to tell the user
  int nvar() const { return static_cast<int>(names.size()) - 1; }
};

// Reads the header and every data row; throws InputError for every problem
// of the file or of the selection (unknown or ambiguous names, too many
// variables, no usable case).  A header whose first cell is empty (as R's
// write.csv writes) makes the first column the cases' labels.  With several
// threads the result, and the first error in the file, are those of one.
Dataset load_dataset(const Table& table, const Selection& sel);
// The same for a file's bytes; sel gives the dialect.
Dataset load_dataset(std::string_view bytes, const std::string& file, const Selection& sel);

// Column numbers (0-based) of the analysed variables, dependent first, as
// the selection names them by the table's name rule; throws InputError for
// an unknown or ambiguous name, a name given twice, no or too many
// independent variables.
std::vector<std::size_t> resolve(const Table& table, const Selection& sel);

// The analysed columns of a table read in one pass, before the factors are
// coded: ds.values holds a column per analysed column, where a text cell
// holds its level's code (the bits of a uint32_t; see code_of) and a
// missing cell NaN.  A column that holds numbers keeps its texts' codes
// only when its numbers are levels too (by_value).
struct Parsed {
  struct Cell {
    std::size_t at = 0;   // the case
    std::string message;  // the error it makes where a number belongs
  };
  Dataset ds;
  std::vector<std::size_t> cols;                 // the analysed columns in the table
  std::vector<std::vector<std::string>> levels;  // per analysed column, by code, UTF-8
  std::vector<bool> numbers;                     // per analysed column: a cell is a number
  std::vector<Cell> bad;  // per analysed column, its first cell that is no number
  std::exception_ptr error;  // what stopped the reading, at case error_case
  std::size_t error_case = 0;

  // Throws the first problem of the file, given which columns must hold
  // numbers.
  void check(const std::vector<bool>& numeric) const;
  // Throws when there is no case, or no complete one.
  void check_cases() const;
};

// A text cell's code.
inline uint32_t code_of(float cell) {
  uint32_t c;
  std::memcpy(&c, &cell, sizeof c);
  return c;
}

// Reads the analysed columns (resolve(table, sel)) of every data row, on
// sel.threads threads, the result and the first problem those of one
// thread.  by_value: per analysed column, its numbers are levels (--factor).
Parsed parse_columns(const Table& table, const Selection& sel, const std::vector<bool>& by_value);

// The names of the file's columns as load_dataset reads them (UTF-8, a
// first column of case labels left out), the names a selection may use;
// sel gives the separator and decimal mark.  Reads the header alone, so a
// problem of the data rows or of the selection's names does not stop it;
// throws InputError for a problem of the header, as load_dataset does.
std::vector<std::string> column_names(std::string_view bytes, const std::string& file,
                                      const Selection& sel);

}  // namespace regfit_engine

#endif
