/*
 * Reads a CSV input into a Dataset in three passes over one CsvReader: the header row becomes
 * unique column names, the selection is resolved to 0-based column numbers with the dependent
 * first, then each data row is read keeping only those columns. Each row must have exactly as many
 * fields as the header. Analysed cells are parsed to float; a missing cell stores NaN and marks
 * its case incomplete, and any other bad cell throws InputError. Values are stored per analysed
 * column, one entry per row. A file with no rows, or with no complete row, is rejected.
 */
#include "dataset.h"

#include <cstddef>
#include <limits>
#include <map>

#include "regfit.h"

namespace regfit_cli {

namespace {

std::string quoted(const std::string& name) { return "\"" + printable(name) + "\""; }

// "y, x1, x2" for messages, shortened when the header is long.
std::string column_list(const std::vector<std::string>& names) {
  std::string s;
  // Up to 12 names are all shown; beyond that only the first 10, then the total, so 30 names give
  // ten names and ", ... (30 columns)".
  const std::size_t show = names.size() > 12 ? 10 : names.size();
  for (std::size_t i = 0; i < show; ++i) s += (i ? ", " : "") + printable(names[i], 24);
  if (show < names.size()) s += ", ... (" + std::to_string(names.size()) + " columns)";
  return s;
}

std::vector<std::string> read_header(CsvReader& csv) {
  std::vector<Field> fields;
  std::size_t count = 0;
  int64_t line = 0;
  // Every column up to MAX_COLUMNS is kept, so all header names are stored; count still counts
  // fields beyond the limit, which the next check rejects.
  if (!csv.next(fields, std::vector<bool>(CsvReader::MAX_COLUMNS, true), count, line))
    throw InputError(csv.file() + ": empty file, no header row");
  if (count > CsvReader::MAX_COLUMNS)
    throw InputError(csv.file() + ", line " + std::to_string(line) + ": " +
                     std::to_string(count) + " columns; at most " +
                     std::to_string(CsvReader::MAX_COLUMNS) + " are read");
  fields.resize(count);

  // A first row whose every cell parses as a number is taken for data, not names: "1,2.5,3" is
  // rejected, while "y,2,3" passes as a header.
  bool all_numbers = true;
  for (const Field& f : fields) {
    float v;
    if (f.text.empty() || parse_cell(f.text, v) != CellKind::number) all_numbers = false;
  }
  if (all_numbers)
    throw InputError(csv.file() + ", line " + std::to_string(line) +
                     ": no header row: the first row holds numbers, not variable names");

  std::vector<std::string> names;
  // Maps each name to its 1-based column, so "a,b,a" fails at column 3 with "(also column 1)".
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string where =
        csv.file() + ", line " + std::to_string(fields[i].line) + ", column " + std::to_string(i + 1);
    if (fields[i].text.empty()) throw InputError(where + ": empty column name");
    // emplace never overwrites, so fresh is false exactly when an earlier column has this name.
    const auto [it, fresh] = seen.emplace(fields[i].text, i + 1);
    if (!fresh)
      throw InputError(where + ": duplicate column name " + quoted(fields[i].text) +
                       " (also column " + std::to_string(it->second) + ")");
    names.push_back(fields[i].text);
  }
  return names;
}

// Column numbers (0-based) of the analysed variables, dependent first.
std::vector<std::size_t> resolve(const std::string& file, const std::vector<std::string>& header,
                                 const Selection& sel) {
  std::map<std::string, std::size_t> index;
  // Header names are unique by now, so no emplace here is lost.
  for (std::size_t i = 0; i < header.size(); ++i) index.emplace(header[i], i);
  auto find = [&](const std::string& name, const char* option) {
    const auto it = index.find(name);
    if (it == index.end())
      throw InputError(file + ": " + option + " names " + quoted(name) +
                       ", which is not a column (columns: " + column_list(header) + ")");
    return it->second;
  };

  std::vector<std::size_t> cols;
  // Without --y the first column, index 0, is the dependent variable.
  cols.push_back(sel.y ? find(*sel.y, "--y") : 0);
  if (sel.x) {
    for (const std::string& name : *sel.x) {
      const std::size_t c = find(name, "--x");
      if (c == cols[0])
        throw InputError(file + ": the dependent variable " + quoted(name) +
                         " is also among the independent variables (--x)");
      // Index 0 is the dependent, already checked above, so the duplicate search starts at 1.
      for (std::size_t k = 1; k < cols.size(); ++k)
        if (cols[k] == c) throw InputError(file + ": --x names " + quoted(name) + " twice");
      cols.push_back(c);
    }
  } else {
    // Without --x every column but the dependent is used, in header order: header y,x1,x2 gives
    // cols {0,1,2}.
    for (std::size_t i = 0; i < header.size(); ++i)
      if (i != cols[0]) cols.push_back(i);
  }
  const std::size_t nvar = cols.size() - 1;
  // A one-column file without --x leaves only the dependent, so nvar is 0.
  if (nvar == 0)
    throw InputError(file + ": no independent variable: the file has no column besides " +
                     quoted(header[cols[0]]));
  if (nvar > REGFIT_MAX_VARS)
    throw InputError(file + ": " + std::to_string(nvar) +
                     " independent variables; the library analyses at most " +
                     std::to_string(REGFIT_MAX_VARS) + " (choose them with --x)");
  return cols;
}

}  // namespace

Dataset load_dataset(ByteSource& src, const std::string& file, const Selection& sel) {
  CsvReader csv(src, file);
  const std::vector<std::string> header = read_header(csv);
  // The selection is resolved before any data row is read, so a wrong name fails at once.
  const std::vector<std::size_t> cols = resolve(file, header, sel);

  Dataset ds;
  ds.file = file;
  // names and values follow cols, so index k below is the k-th analysed variable, not the file
  // column.
  for (std::size_t c : cols) ds.names.push_back(header[c]);
  ds.values.resize(cols.size());

  // Only the analysed columns are kept; the others are counted.
  std::vector<bool> keep(header.size(), false);
  for (std::size_t c : cols) keep[c] = true;
  std::vector<Field> fields;
  std::size_t count = 0;
  int64_t line = 0;
  while (csv.next(fields, keep, count, line)) {
    // With a 3-column header, a row "1,2" fails with "2 fields, but the header has 3 columns".
    if (count != header.size())
      throw InputError(file + ", line " + std::to_string(line) + ": " + std::to_string(count) +
                       (count == 1 ? " field" : " fields") + ", but the header has " +
                       std::to_string(header.size()) + " columns");
    // Checked before the row is added, so exactly REGFIT_MAX_CASES rows are accepted and the next
    // one fails.
    if (ds.cases_read == REGFIT_MAX_CASES)
      throw InputError(file + ", line " + std::to_string(line) + ": more than " +
                       std::to_string(REGFIT_MAX_CASES) +
                       " cases, the capacity of the library");
    int32_t complete = 1;
    for (std::size_t k = 0; k < cols.size(); ++k) {
      const Field& f = fields[cols[k]];
      float v = std::numeric_limits<float>::quiet_NaN();
      const CellKind kind = parse_cell(f.text, v);
      if (kind == CellKind::missing) {
        complete = 0;
        // Reset after a missing cell so the stored NaN does not depend on what parse_cell left in
        // v.
        v = std::numeric_limits<float>::quiet_NaN();
      } else if (kind != CellKind::number) {
        // The line is where the field starts, which can differ from the record's line when a
        // quoted field spans line ends; the column is 1-based.
        throw InputError(file + ", line " + std::to_string(f.line) + ", column " +
                         std::to_string(cols[k] + 1) + " (" + printable(header[cols[k]], 24) +
                         "): " + quoted(f.text) +
                         (kind == CellKind::out_of_range
                              ? " is beyond the float range"
                              : " is not a number nor a missing value (empty, NA, NaN)"));
      }
      // Incomplete rows are stored too, so every values vector has cases_read entries, aligned
      // with use_case.
      ds.values[k].push_back(v);
    }
    ds.use_case.push_back(complete);
    ++ds.cases_read;
    ds.cases_used += complete;
  }

  if (ds.cases_read == 0) throw InputError(file + ": no usable case: the file has no data rows");
  // Rows were read but none is complete, as in a file where every row has an empty cell in an
  // analysed column.
  if (ds.cases_used == 0)
    throw InputError(file + ": no usable case: " +
                     (ds.cases_read == 1 ? std::string("the one case lacks")
                                         : "each of the " + std::to_string(ds.cases_read) +
                                               " cases lacks") +
                     " a value of an analysed variable");
  return ds;
}

}  // namespace regfit_cli
