#include "factors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "csv.h"
#include "regfit.h"

namespace regfit_engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Whether every level reads as a number once the thousands separators
// (',' beside a decimal point, '.' or a blank beside a decimal comma) are
// dropped, and at least one holds one.
bool thousands_only(const std::vector<std::string>& levels, char decimal) {
  const char mark = decimal == ',' ? '.' : ',';
  bool any = false;
  for (const std::string& l : levels) {
    std::string digits;
    for (char c : l)
      if (c != mark && !(decimal == ',' && c == ' ')) digits += c;
    any = any || digits.size() != l.size();
    float f;
    double d;
    if (parse_cell(digits, decimal, f, d) != CellKind::number) return false;
  }
  return any;
}

// The file's analysed columns as text, one row per case.
struct Raw {
  std::vector<std::string> header;
  bool labelled = false;
  std::vector<std::size_t> cols;  // dependent first
  std::vector<std::vector<std::string>> cells;  // per analysed column
  std::vector<int64_t> line;
  std::vector<std::vector<int64_t>> cell_line;
  std::vector<std::string> labels;
  bool all_numeric = false;  // every independent column holds a number (numbers_only)
};

// The analysed columns' cells as text.  With numbers_only it stops at the
// row where every independent variable has shown a number (all_numeric):
// then no column is a factor unless named one, and the reader proper reads
// the rest.
Raw read_raw(const Table& table, const Selection& sel, bool numbers_only = false) {
  Raw raw;
  raw.header = table.names();
  raw.labelled = table.labelled();
  raw.cols = resolve(table, sel);
  CsvReader csv(table.data(), table.shown(), table.sep(), table.data_line());
  std::vector<Field> fields;
  std::size_t count = 0;
  int64_t line = 0;
  std::vector<bool> keep(raw.header.size(), false);
  for (std::size_t c : raw.cols) keep[c] = true;
  if (raw.labelled) keep[0] = true;
  raw.cells.resize(raw.cols.size());
  raw.cell_line.resize(raw.cols.size());
  std::vector<bool> number(raw.cols.size(), false);
  std::size_t without = raw.cols.size() - 1;  // independent columns with no number yet
  while (csv.next(fields, keep, count, line)) {
    if (count != raw.header.size()) throw InputError(field_count_error(table, line, count));
    raw.line.push_back(line);
    if (raw.labelled) raw.labels.push_back(to_utf8(fields[0].text));
    for (std::size_t k = 0; k < raw.cols.size(); ++k) {
      raw.cells[k].push_back(fields[raw.cols[k]].text);
      raw.cell_line[k].push_back(fields[raw.cols[k]].line);
    }
    if (!numbers_only) continue;
    for (std::size_t k = 1; k < raw.cols.size(); ++k) {
      if (number[k]) continue;
      float f;
      double d;
      const CellKind kind = parse_cell(raw.cells[k].back(), table.decimal(), f, d);
      if (kind == CellKind::number || kind == CellKind::out_of_range) number[k] = true, --without;
    }
    if (without == 0) {
      raw.all_numeric = true;
      return raw;
    }
  }
  return raw;
}

}  // namespace

std::string level_text(std::string_view cell, char decimal, bool by_value) {
  if (by_value) {
    float f;
    double d;
    if (parse_cell(cell, decimal, f, d) == CellKind::number)
      return fmt::format("{}", d == 0 ? 0.0 : d);
  }
  return to_utf8(cell);
}

std::optional<Dataset> load_with_factors(const Table& table, const Selection& sel,
                                         const FactorOptions& opt, std::vector<Term>& terms,
                                         const std::vector<int32_t>& keep) {
  terms.clear();
  const std::string& file = table.shown();
  const char decimal = table.decimal();
  if (opt.factors.empty() && opt.refs.empty() && read_raw(table, sel, true).all_numeric)
    return std::nullopt;
  const Raw raw = read_raw(table, sel);

  // Which independent variables are factors.
  const std::size_t nx = raw.cols.size() - 1;
  std::vector<bool> is_factor(nx, false), coded(nx, false);
  auto index_of = [&](const std::string& n, const char* option) {
    const std::size_t c = table.find(n, option);
    for (std::size_t k = 0; k < nx; ++k)
      if (raw.cols[k + 1] == c) return k;
    throw InputError(file + ": " + option + " names " + quoted(n) +
                     ", which is not an independent variable");
  };
  for (const auto& n : opt.factors) is_factor[index_of(n, "--factor")] = coded[index_of(n, "--factor")] = true;
  // A text column: no cell a number, and at least two different texts.  A
  // column of numbers with a stray text stays numeric, so the text is an
  // error, not a level.
  for (std::size_t k = 0; k < nx; ++k) {
    bool number = false;
    std::set<std::string> texts;
    for (const std::string& t : raw.cells[k + 1]) {
      float f;
      double d;
      const CellKind kind = parse_cell(t, decimal, f, d);
      if (kind == CellKind::number || kind == CellKind::out_of_range) number = true;
      if (kind == CellKind::not_a_number && texts.size() < 2) texts.insert(t);
      if (number) break;
    }
    if (!number && texts.size() >= 2) is_factor[k] = true;
  }
  for (const auto& [n, level] : opt.refs)
    if (!is_factor[index_of(n, "--ref")])
      throw InputError(file + ": --ref names " + quoted(n) +
                       ", which holds numbers; --factor " + quoted(n) + " makes it a factor");
  if (std::find(is_factor.begin(), is_factor.end(), true) == is_factor.end()) return std::nullopt;

  // The numeric columns as the reader parses them; a factor's cell is
  // missing when empty, NA or NaN.
  const int64_t ncase = static_cast<int64_t>(raw.line.size());
  const std::size_t ncol = raw.cols.size();
  std::vector<std::vector<float>> values(ncol);
  std::vector<std::vector<double>> exact(ncol);
  std::vector<int32_t> complete(ncase, 1);
  std::vector<std::vector<bool>> missing(ncol, std::vector<bool>(ncase, false));
  for (std::size_t k = 0; k < ncol; ++k) {
    const bool factor = k > 0 && is_factor[k - 1];
    for (int64_t c = 0; c < ncase; ++c) {
      float v = NAN;
      double d = NaN;
      const CellKind kind = parse_cell(raw.cells[k][c], decimal, v, d);
      if (kind == CellKind::missing) {
        complete[c] = 0;
        missing[k][c] = true;
        v = NAN;
        d = NaN;
      } else if (factor) {
        v = 0;  // a level; coded below
      } else if (kind != CellKind::number) {
        const std::string why =
            kind == CellKind::out_of_range
                ? " is beyond the float range"
                : std::string(" is not a number nor a missing value (empty, NA, NaN); numbers use ") +
                      (decimal == ',' ? "a decimal comma" : "a decimal point") +
                      " here (see --decimal)";
        throw InputError(table.cell(raw.cell_line[k][c], raw.cols[k]) + ": " +
                         quoted(raw.cells[k][c]) + why);
      }
      values[k].push_back(v);
      exact[k].push_back(d);
    }
  }

  Dataset ds;
  std::vector<std::vector<float>> out_values;  // per column of ds
  std::vector<std::vector<double>> out_exact;
  ds.file = table.file();
  ds.sep = table.sep();
  ds.decimal = decimal;
  ds.use_case = complete;
  ds.line = raw.line;
  ds.labels = raw.labels;
  ds.cases_read = ncase;
  for (int32_t u : complete) ds.cases_used += u;
  ds.names.push_back(raw.header[raw.cols[0]]);
  out_values.push_back(values[0]);
  out_exact.push_back(exact[0]);
  for (std::size_t k = 0; k < nx; ++k) {
    const std::string& name = raw.header[raw.cols[k + 1]];
    if (!is_factor[k]) {
      ds.names.push_back(name);
      out_values.push_back(values[k + 1]);
      out_exact.push_back(exact[k + 1]);
      continue;
    }
    // Levels of the complete cases, sorted; numerically for codes, whose
    // levels are numbers compared by value (1, 01, 1.0 and +1 are one).
    std::vector<std::string> cells(ncase);
    for (int64_t c = 0; c < ncase; ++c)
      cells[c] = level_text(raw.cells[k + 1][c], decimal, coded[k]);
    std::set<std::string> seen;
    for (int64_t c = 0; c < ncase; ++c)
      if (complete[c] && (keep.empty() || (c < static_cast<int64_t>(keep.size()) && keep[c])))
        seen.insert(cells[c]);
    std::vector<std::string> levels(seen.begin(), seen.end());
    bool numbers = coded[k];
    if (coded[k]) {
      auto number = [&](const std::string& s) {
        float f;
        double d = NaN;
        parse_cell(s, '.', f, d);
        return d;
      };
      for (const auto& l : levels) numbers = numbers && !std::isnan(number(l));
      if (numbers)
        std::stable_sort(levels.begin(), levels.end(), [&](const std::string& a, const std::string& b) {
          return number(a) < number(b);
        });
    } else if (thousands_only(levels, decimal)) {
      ds.warnings.push_back(
          "every level of " + quoted(name) + " reads as a number once the thousands separators (" +
          quoted(std::string(1, decimal == ',' ? '.' : ',')) +
          ") are dropped; it is analysed as a factor of " + std::to_string(levels.size()) +
          " levels (write the numbers without separators to analyse it as numbers)");
    }
    if (levels.size() < 2 && ds.cases_used > 0)
      throw InputError(file + ": the factor " + quoted(name) + " has one level (" +
                       quoted(levels.empty() ? "" : levels[0]) +
                       ") over the complete cases: it has no effect to estimate");
    if (const auto it = opt.refs.find(name); it != opt.refs.end()) {
      auto at = std::find(levels.begin(), levels.end(), level_text(it->second, decimal, numbers));
      if (at == levels.end())
        at = std::find(levels.begin(), levels.end(), level_text(it->second, '.', numbers));
      if (at == levels.end())
        throw InputError(file + ": --ref " + quoted(name + "=" + it->second) + ": " +
                         quoted(name) + " has no level " + quoted(it->second) + " (levels: " +
                         quoted_list(levels) + ")");
      std::rotate(levels.begin(), at, at + 1);
    }
    Term term{name, levels, {}, numbers};
    for (std::size_t l = 1; l < levels.size(); ++l) {
      std::vector<float> v(ncase);
      std::vector<double> d(ncase);
      for (int64_t c = 0; c < ncase; ++c) {
        d[c] = missing[k + 1][c] ? NaN : cells[c] == levels[l] ? 1.0 : 0.0;
        v[c] = static_cast<float>(d[c]);
      }
      ds.names.push_back(name + "[" + levels[l] + "]");
      out_values.push_back(std::move(v));
      out_exact.push_back(std::move(d));
      term.columns.push_back(ds.nvar());
      if (ds.nvar() > REGFIT_MAX_VARS) break;
    }
    terms.push_back(std::move(term));
  }
  if (ds.nvar() > REGFIT_MAX_VARS) {
    std::string parts;
    int numeric = 0;
    for (std::size_t k = 0; k < nx; ++k) numeric += !is_factor[k];
    for (const Term& t : terms)
      parts += quoted(t.name) + " has " + std::to_string(t.levels.size()) + " levels, " +
               std::to_string(t.levels.size() - 1) + " indicator columns; ";
    parts += std::to_string(numeric) + (numeric == 1 ? " numeric variable" : " numeric variables");
    throw InputError(file + ": more than " + std::to_string(REGFIT_MAX_VARS) +
                     " independent variables after coding the factors (" + parts +
                     "); the library analyses at most " + std::to_string(REGFIT_MAX_VARS));
  }
  if (ncase == 0) throw InputError(file + ": no usable case: the file has no data rows");
  if (ds.cases_used == 0)
    throw InputError(file + ": no usable case: " + each_case_lacks(ncase) +
                     " a value of an analysed variable");
  // Into the data set's blocks, with what rounding to float moved.
  ds.values = ColumnBlock<float>(out_values.size(), static_cast<std::size_t>(ncase));
  ds.exact = ColumnBlock<double>(out_exact.size(), static_cast<std::size_t>(ncase));
  ds.rounding.assign(out_values.size(), 0.0);
  for (std::size_t v = 0; v < out_values.size(); ++v)
    for (int64_t c = 0; c < ncase; ++c) {
      ds.values[v][c] = out_values[v][c];
      ds.exact[v][c] = out_exact[v][c];
      if (complete[c])
        ds.rounding[v] = std::max(ds.rounding[v],
                                  std::fabs(static_cast<double>(out_values[v][c]) - out_exact[v][c]));
    }
  return ds;
}

}  // namespace regfit_engine
