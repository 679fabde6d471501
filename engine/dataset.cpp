#include "dataset.h"

#include <cstddef>
#include <limits>
#include <map>
#include <streambuf>

#include "regfit.h"

namespace regfit_engine {

namespace {

// An input stream over bytes held elsewhere; reading never writes them.
class ViewBuf : public std::streambuf {
 public:
  explicit ViewBuf(std::string_view s) {
    char* p = const_cast<char*>(s.data());
    setg(p, p, p + s.size());
  }
};

// "y, x1, x2" for messages, shortened when the header is long.
std::string column_list(const std::vector<std::string>& names, std::size_t first) {
  std::string s;
  const std::size_t count = names.size() - first;
  const std::size_t show = count > 12 ? 10 : count;
  for (std::size_t i = 0; i < show; ++i) s += (i ? ", " : "") + printable(names[first + i], 24);
  if (show < count) s += ", ... (" + std::to_string(count) + " columns)";
  return s;
}

bool number_or_missing(const std::string& text) {
  float v;
  const CellKind k = parse_cell(text, v);
  return k == CellKind::number || k == CellKind::missing;
}

// The header's names, as UTF-8; names[0] is empty when the first column
// holds labels.
std::vector<std::string> read_header(CsvReader& csv, const std::string& file) {
  std::vector<Field> fields;
  std::size_t count = 0;
  int64_t line = 0;
  csv.limit_fields(MAX_NAME_BYTES, "column name");
  if (!csv.next(fields, std::vector<bool>(CsvReader::MAX_COLUMNS, true), count, line))
    throw InputError(file + ": empty file, no header row");
  csv.limit_fields(CsvReader::MAX_FIELD_BYTES, "field");
  if (count > CsvReader::MAX_COLUMNS)
    throw InputError(file + ", line " + std::to_string(line) + ": " + std::to_string(count) +
                     " columns; at most " + std::to_string(CsvReader::MAX_COLUMNS) +
                     " are read");
  fields.resize(count);

  bool names_numbers = true;
  for (const Field& f : fields) names_numbers = names_numbers && number_or_missing(f.text);
  if (names_numbers)
    throw InputError(file + ", line " + std::to_string(line) +
                     ": no header row: the first row holds numbers or missing values, not "
                     "variable names");

  const bool labels = count > 1 && fields[0].text.empty();
  std::vector<std::string> names;
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    names.push_back(to_utf8(fields[i].text));
    if (i == 0 && labels) continue;
    const std::string where =
        file + ", line " + std::to_string(fields[i].line) + ", column " + std::to_string(i + 1);
    if (names[i].empty()) throw InputError(where + ": empty column name");
    const auto [it, fresh] = seen.emplace(names[i], i + 1);
    if (!fresh)
      throw InputError(where + ": duplicate column name " + quoted(names[i]) +
                       " (also column " + std::to_string(it->second) + ")");
  }
  return names;
}

// Column numbers (0-based) of the analysed variables, dependent first.
std::vector<std::size_t> resolve(const std::string& file, const std::vector<std::string>& header,
                                 std::size_t first, const Selection& sel) {
  std::map<std::string, std::size_t> index;
  for (std::size_t i = first; i < header.size(); ++i) index.emplace(header[i], i);
  auto find = [&](const std::string& name, const char* option) {
    const auto it = index.find(name);
    if (it == index.end())
      throw InputError(file + ": " + option + " names " + quoted(name) +
                       ", which is not a column (columns: " + column_list(header, first) + ")");
    return it->second;
  };

  std::vector<std::size_t> cols;
  if (first >= header.size())
    throw InputError(file + ": no variable: the file has only the column of case labels");
  cols.push_back(sel.y ? find(*sel.y, "--y") : first);
  if (sel.x) {
    for (const std::string& name : *sel.x) {
      const std::size_t c = find(name, "--x");
      if (c == cols[0])
        throw InputError(file + ": the dependent variable " + quoted(name) +
                         " is also among the independent variables (--x)");
      for (std::size_t k = 1; k < cols.size(); ++k)
        if (cols[k] == c) throw InputError(file + ": --x names " + quoted(name) + " twice");
      cols.push_back(c);
    }
  } else {
    for (std::size_t i = first; i < header.size(); ++i)
      if (i != cols[0]) cols.push_back(i);
  }
  const std::size_t nvar = cols.size() - 1;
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

Dataset load_dataset(std::string_view bytes, const std::string& file_name, const Selection& sel) {
  Dataset ds;
  ds.file = to_utf8(file_name);
  const std::string file = printable(ds.file, 200);  // for messages
  // A UTF-8 byte order mark counts for nothing.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  ds.sep = sel.sep ? sel.sep : detect_separator(bytes);
  ds.decimal = sel.decimal ? sel.decimal : ds.sep == ';' ? ',' : '.';
  if (ds.decimal == ds.sep)
    throw InputError(file + ": the decimal mark and the separator are both " +
                     quoted(std::string(1, ds.sep)) + " (use --sep or --decimal)");

  ViewBuf buf(bytes);
  std::istream in(&buf);
  CsvReader csv(in, file, ds.sep);
  const std::vector<std::string> header = read_header(csv, file);
  const bool labelled = header.size() > 1 && header[0].empty();
  const std::vector<std::size_t> cols = resolve(file, header, labelled ? 1 : 0, sel);

  for (std::size_t c : cols) ds.names.push_back(header[c]);
  ds.values.resize(cols.size());
  ds.exact.resize(cols.size());

  // Only the analysed columns (and the labels) are kept; the others are
  // counted.
  std::vector<bool> keep(header.size(), false);
  for (std::size_t c : cols) keep[c] = true;
  if (labelled) keep[0] = true;
  std::vector<Field> fields;
  std::size_t count = 0;
  int64_t line = 0;
  while (csv.next(fields, keep, count, line)) {
    if (count != header.size())
      throw InputError(file + ", line " + std::to_string(line) + ": " + std::to_string(count) +
                       (count == 1 ? " field" : " fields") + ", but the header has " +
                       std::to_string(header.size()) + " columns");
    if (ds.cases_read == REGFIT_MAX_CASES)
      throw InputError(file + ", line " + std::to_string(line) + ": more than " +
                       std::to_string(REGFIT_MAX_CASES) +
                       " cases, the capacity of the library");
    if (labelled) {
      if (fields[0].text.size() > MAX_NAME_BYTES)
        throw InputError(file + ", line " + std::to_string(line) +
                         ", column 1: case label longer than " +
                         std::to_string(MAX_NAME_BYTES) + " bytes");
      ds.labels.push_back(to_utf8(fields[0].text));
    }
    int32_t complete = 1;
    for (std::size_t k = 0; k < cols.size(); ++k) {
      const Field& f = fields[cols[k]];
      float v = std::numeric_limits<float>::quiet_NaN();
      double d = std::numeric_limits<double>::quiet_NaN();
      const CellKind kind = parse_cell(f.text, ds.decimal, v, d);
      if (kind == CellKind::missing) {
        complete = 0;
        v = std::numeric_limits<float>::quiet_NaN();
        d = std::numeric_limits<double>::quiet_NaN();
      } else if (kind != CellKind::number) {
        std::string why = " is beyond the float range";
        if (kind == CellKind::not_a_number)
          why = std::string(" is not a number nor a missing value (empty, NA, NaN); numbers use ") +
                (ds.decimal == ',' ? "a decimal comma" : "a decimal point") +
                " here (see --decimal)";
        throw InputError(file + ", line " + std::to_string(f.line) + ", column " +
                         std::to_string(cols[k] + 1) + " (" + printable(header[cols[k]], 24) +
                         "): " + quoted(f.text) + why);
      }
      ds.values[k].push_back(v);
      ds.exact[k].push_back(d);
    }
    ds.use_case.push_back(complete);
    ds.line.push_back(line);
    ++ds.cases_read;
    ds.cases_used += complete;
  }

  if (ds.cases_read == 0) throw InputError(file + ": no usable case: the file has no data rows");
  if (ds.cases_used == 0)
    throw InputError(file + ": no usable case: " +
                     (ds.cases_read == 1 ? std::string("the one case lacks")
                                         : "each of the " + std::to_string(ds.cases_read) +
                                               " cases lacks") +
                     " a value of an analysed variable");
  return ds;
}

std::vector<std::string> column_names(std::string_view bytes, const std::string& file_name,
                                      const Selection& sel) {
  const std::string file = printable(to_utf8(file_name), 200);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  ViewBuf buf(bytes);
  std::istream in(&buf);
  CsvReader csv(in, file, sel.sep ? sel.sep : detect_separator(bytes));
  std::vector<std::string> names = read_header(csv, file);
  if (names.size() > 1 && names[0].empty()) names.erase(names.begin());  // case labels
  return names;
}

}  // namespace regfit_engine
