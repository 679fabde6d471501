/*
 * Reads the chosen columns of a table and turns each categorical predictor into indicator columns.
 * load_with_factors first decides which independent variables are factors: those named with
 * --factor, and text columns with at least two distinct texts. It checks --ref and parses the
 * columns once; with no factor it returns the parsed data set as it stands. Otherwise it orders
 * each factor's levels over the cases kept and puts the --ref level first. It then checks the
 * coded column count against REGFIT_MAX_VARS and builds a new Dataset in which each factor is
 * replaced, in place, by its non-reference indicators, along with a reread callback that needs the
 * table alive.
 */
#include "factors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "csv.h"
#include "regfit.h"

namespace regfit_engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Whether every level reads as a number once the thousands separators
// (',' beside a decimal point, '.' or a blank beside a decimal comma) are
// dropped, and at least one holds one.
bool thousands_only(const std::vector<std::string>& levels, char decimal) {
  // The thousands mark is the other mark: with decimal '.', commas are dropped; with decimal ',',
  // dots and blanks are dropped.
  const char mark = decimal == ',' ? '.' : ',';
  bool any = false;
  for (const std::string& l : levels) {
    std::string digits;
    for (char c : l)
      if (c != mark && !(decimal == ',' && c == ' ')) digits += c;
    // any records that some level lost a character, so levels that are numbers already do not
    // count: "1,200" and "3,400" with decimal '.' give true, "12" and "34" give false.
    any = any || digits.size() != l.size();
    float f;
    double d;
    // A level that is still no number once stripped means the column is really text, so there is
    // no warning.
    if (parse_cell(digits, decimal, f, d) != CellKind::number) return false;
  }
  return any;
}

}  // namespace

Dataset load_with_factors(const Table& table, const Selection& sel, const FactorOptions& opt,
                          std::vector<Term>& terms, const std::vector<int32_t>& keep) {
  // terms is an output; it is emptied so that it holds exactly the factors of this call, in column
  // order.
  terms.clear();
  const std::string& file = table.shown();
  const char decimal = table.decimal();
  // cols[0] is the response and cols[k + 1] the k-th independent variable; per-variable vectors
  // below are indexed by k, per-column ones by k + 1.
  const std::vector<std::size_t> cols = resolve(table, sel);
  const std::size_t nx = cols.size() - 1;

  // --factor columns: their numbers are levels too.
  std::vector<bool> is_factor(nx, false), coded(nx, false);
  // Maps a name to its independent-variable index k, so a --factor or --ref naming the response or
  // an unselected column is an error.
  auto index_of = [&](const std::string& n, const char* option) {
    const std::size_t c = table.find(n, option);
    for (std::size_t k = 0; k < nx; ++k)
      if (cols[k + 1] == c) return k;
    throw InputError(file + ": " + option + " names " + quoted(n) +
                     ", which is not an independent variable");
  };
  // A --factor column is both a factor and coded: its cells are read as level codes even when they
  // hold numbers.
  for (const auto& n : opt.factors) is_factor[index_of(n, "--factor")] = coded[index_of(n, "--factor")] = true;
  // At this point a --ref name is only checked for being an independent variable; whether it is a
  // factor is known only after parsing.
  for (const auto& ref : opt.refs) index_of(ref.first, "--ref");
  // One flag per column, the response's false; parse_columns reads the flagged columns as levels,
  // not numbers.
  std::vector<bool> by_value(cols.size(), false);
  for (std::size_t k = 0; k < nx; ++k) by_value[k + 1] = coded[k];
  Parsed parsed = parse_columns(table, sel, by_value);

  // A text column: no cell a number, and at least two different texts.  A
  // column of numbers with a stray text stays numeric, so the text is an
  // error, not a level.
  for (std::size_t k = 0; k < nx; ++k)
    if (!parsed.numbers[k + 1] && parsed.levels[k + 1].size() >= 2) is_factor[k] = true;
  // A --ref on a column that parsed as numbers and was not named with --factor is rejected, with a
  // hint to name it.
  for (const auto& [n, level] : opt.refs)
    if (!is_factor[index_of(n, "--ref")])
      throw InputError(file + ": --ref names " + quoted(n) +
                       ", which holds numbers; --factor " + quoted(n) + " makes it a factor");
  std::vector<bool> numeric(cols.size(), true);
  for (std::size_t k = 0; k < nx; ++k) numeric[k + 1] = !is_factor[k];
  parsed.check(numeric);
  // With no factor the parsed data set is returned as is; its reread parses the same columns again
  // with exact doubles and no progress callback, holding the table by reference.
  if (std::find(is_factor.begin(), is_factor.end(), true) == is_factor.end()) {
    parsed.check_cases();
    parsed.ds.reread = [&table, sel](const Dataset&) {
      Selection again = sel;
      again.exact = true;
      again.progress = nullptr;
      return parse_columns(table, again, {}).ds.exact;
    };
    return std::move(parsed.ds);
  }

  // The levels of each factor over the complete cases the subset keeps, in
  // order (as text; by value for codes that are all numbers), the first the
  // reference unless --ref names another.
  Dataset& in = parsed.ds;
  const std::size_t ncase = static_cast<std::size_t>(in.cases_read);
  // A case counts toward the levels when it is complete and the subset keeps it; an empty keep
  // keeps every case, and a case past keep's end is dropped.
  const auto kept = [&](std::size_t c) {
    return in.use_case[c] && (keep.empty() || (c < keep.size() && keep[c]));
  };
  std::vector<std::vector<uint32_t>> level_codes(nx);  // per factor, in order
  std::string thousands;
  for (std::size_t k = 0; k < nx; ++k) {
    if (!is_factor[k]) continue;
    const std::string& name = in.names[k + 1];
    const std::vector<std::string>& text = parsed.levels[k + 1];
    // A factor's cells hold level codes, indexes into parsed.levels, which code_of recovers from
    // the float; seen marks the codes of kept cases, so a level found only in dropped cases
    // vanishes.
    std::vector<char> seen(text.size(), 0);
    const float* cell = in.values[k + 1];
    for (std::size_t c = 0; c < ncase; ++c)
      if (kept(c)) seen[code_of(cell[c])] = 1;
    std::vector<uint32_t>& codes = level_codes[k];
    for (uint32_t l = 0; l < text.size(); ++l)
      if (seen[l]) codes.push_back(l);
    // Text order first: levels "10", "9" and "2" sort as "10", "2", "9".
    std::sort(codes.begin(), codes.end(), [&](uint32_t a, uint32_t b) { return text[a] < text[b]; });
    bool numbers = coded[k];
    // For --factor columns each level is parsed with '.' as the decimal mark. If all parse, the
    // stable sort gives 2, 9, 10; a single non-number keeps text order and leaves numbers false.
    if (coded[k]) {
      std::vector<double> value(text.size(), NaN);
      for (uint32_t l : codes) {
        float f;
        parse_cell(text[l], '.', f, value[l]);
        numbers = numbers && !std::isnan(value[l]);
      }
      if (numbers)
        std::stable_sort(codes.begin(), codes.end(),
                         [&](uint32_t a, uint32_t b) { return value[a] < value[b]; });
    }
    std::vector<std::string> levels;
    for (uint32_t l : codes) levels.push_back(text[l]);
    // Only text columns are checked; a coded column is a factor by request.
    if (!coded[k] && thousands_only(levels, decimal))
      in.warnings.push_back(
          "every level of " + quoted(name) + " reads as a number once the thousands separators (" +
          quoted(std::string(1, decimal == ',' ? '.' : ',')) +
          ") are dropped; it is analysed as a factor of " + std::to_string(levels.size()) +
          " levels (write the numbers without separators to analyse it as numbers)");
    // A single level gives no indicator to estimate; the check is skipped when no case is used at
    // all.
    if (levels.size() < 2 && in.cases_used > 0)
      throw InputError(file + ": the factor " + quoted(name) + " has one level (" +
                       quoted(levels.empty() ? "" : levels[0]) +
                       ") over the complete cases: it has no effect to estimate");
    if (const auto it = opt.refs.find(name); it != opt.refs.end()) {
      // The --ref level is matched in the file's decimal notation first, then with '.', both
      // through level_text.
      auto at = std::find(levels.begin(), levels.end(), level_text(it->second, decimal, numbers));
      if (at == levels.end())
        at = std::find(levels.begin(), levels.end(), level_text(it->second, '.', numbers));
      if (at == levels.end())
        throw InputError(file + ": --ref " + quoted(name + "=" + it->second) + ": " +
                         quoted(name) + " has no level " + quoted(it->second) + " (levels: " +
                         quoted_list(levels) + ")");
      const std::size_t r = static_cast<std::size_t>(at - levels.begin());
      // rotate moves the reference to the front and keeps the other levels in order; codes gets
      // the same rotation, so level_codes[k][l] stays the code of levels[l]. With levels a, b, c
      // and --ref x=c (r = 2), the order becomes c, a, b.
      std::rotate(levels.begin(), at, at + 1);
      std::rotate(codes.begin(), codes.begin() + r, codes.begin() + r + 1);
    }
    terms.push_back(Term{name, levels, {}, numbers});
  }

  // The columns after coding, and the check of their number before any is
  // made.
  {
    // Counts the independent variables after coding: 1 per numeric variable and levels − 1 per
    // factor. The loop stops at the first factor that passes the limit, so shown counts only the
    // factors named in the message.
    int nvar = 0, numeric_vars = 0;
    std::size_t t = 0, shown = 0;
    bool over = false;
    for (std::size_t k = 0; k < nx && !over; ++k) {
      if (!is_factor[k]) {
        ++nvar;
        ++numeric_vars;
        continue;
      }
      nvar += static_cast<int>(terms[t++].levels.size()) - 1;
      ++shown;
      over = nvar > REGFIT_MAX_VARS;
    }
    if (over) {
      // The loop may have stopped early, so the numeric variables are counted again over every
      // column.
      numeric_vars = 0;
      for (std::size_t k = 0; k < nx; ++k) numeric_vars += !is_factor[k];
      std::string parts;
      for (std::size_t i = 0; i < shown; ++i)
        parts += quoted(terms[i].name) + " has " + std::to_string(terms[i].levels.size()) +
                 " levels, " + std::to_string(terms[i].levels.size() - 1) + " indicator columns; ";
      parts += std::to_string(numeric_vars) +
               (numeric_vars == 1 ? " numeric variable" : " numeric variables");
      throw InputError(file + ": more than " + std::to_string(REGFIT_MAX_VARS) +
                       " independent variables after coding the factors (" + parts +
                       "); the library analyses at most " + std::to_string(REGFIT_MAX_VARS));
    }
  }
  parsed.check_cases();

  // Numeric columns as read; a factor's indicator columns 1 where the case
  // has the level, 0 where it has another, NaN where it has none.
  Dataset ds;
  ds.file = in.file;
  ds.sep = in.sep;
  ds.decimal = in.decimal;
  ds.cases_read = in.cases_read;
  ds.cases_used = in.cases_used;
  ds.use_case = std::move(in.use_case);
  ds.line = std::move(in.line);
  ds.labels = std::move(in.labels);
  ds.warnings = std::move(in.warnings);
  // from maps each output column to its source column and, for an indicator, the level code it
  // flags; -1 means a copy of the column as read. The response is output column 0.
  std::vector<std::pair<std::size_t, int64_t>> from;  // (analysed column, level code or -1)
  from.push_back({0, -1});
  ds.names.push_back(in.names[0]);
  for (std::size_t k = 0, t = 0; k < nx; ++k) {
    if (!is_factor[k]) {
      from.push_back({k + 1, -1});
      ds.names.push_back(in.names[k + 1]);
      continue;
    }
    Term& term = terms[t];
    // Level 0 is the reference and gets no column: with levels c, a, b of x, the columns are x[a]
    // and x[b].
    for (std::size_t l = 1; l < term.levels.size(); ++l) {
      from.push_back({k + 1, level_codes[k][l]});
      ds.names.push_back(term.name + "[" + term.levels[l] + "]");
      // The term records the number ds.nvar() gives once the new column's name is pushed.
      term.columns.push_back(ds.nvar());
    }
    ++t;
  }
  ds.values = ColumnBlock<float>(from.size(), ncase);
  // Exact doubles exist only when the parse kept them, and the indicators then get them too.
  if (!in.exact.empty()) ds.exact = ColumnBlock<double>(from.size(), ncase);
  ds.rounding.assign(from.size(), 0.0);
  ds.figures.assign(from.size(), FileFigures());
  for (std::size_t v = 0; v < from.size(); ++v) {
    const auto [k, level] = from[v];
    const float* cell = in.values[k];
    float* out = ds.values[v];
    if (level < 0) {
      std::copy(cell, cell + ncase, out);
      if (!in.exact.empty()) std::copy(in.exact[k], in.exact[k] + ncase, ds.exact[v]);
      ds.rounding[v] = in.rounding[k];
      ds.figures[v] = in.figures[k];
      continue;
    }
    const uint32_t want = static_cast<uint32_t>(level);
    for (std::size_t c = 0; c < ncase; ++c)
      out[c] = std::isnan(cell[c]) ? NAN : code_of(cell[c]) == want ? 1.0f : 0.0f;
    // An indicator's values are floats: the file's values are these.
    for (std::size_t c = 0; c < ncase; ++c)
      if (ds.use_case[c] && (keep.empty() || (c < keep.size() && keep[c])))
        ds.figures[v].add(out[c], out[c]);
    if (!in.exact.empty())
      for (std::size_t c = 0; c < ncase; ++c) ds.exact[v][c] = out[c];
  }
  // The rare figure that needs every value reads the numeric columns again
  // (the table must still be there).
  ds.reread = [&table, sel, by_value, from](const Dataset& d) {
    Selection again = sel;
    again.exact = true;
    again.progress = nullptr;
    const Parsed p = parse_columns(table, again, by_value);
    ColumnBlock<double> out(from.size(), d.values.rows());
    for (std::size_t v = 0; v < from.size(); ++v) {
      const std::size_t rows = d.values.rows();
      if (from[v].second < 0)
        std::copy(p.ds.exact[from[v].first], p.ds.exact[from[v].first] + rows, out[v]);
      else
        std::copy(d.values[v], d.values[v] + rows, out[v]);
    }
    return out;
  };
  return ds;
}

}  // namespace regfit_engine
