/*
 * Reads a CSV file's header and dialect once, for every part of the engine that reads a file. The
 * constructor decodes the bytes, fixes the separator from the whole text, reads the header record
 * with CsvReader, and only then guesses the decimal mark from the rows after the header. It then
 * refuses a header that would pass as data, and fills an exact-name map and a trimmed-name map for
 * find to consult in that order. The free helpers guess the dialect and word the places and lists
 * that messages show.
 */
#include "table.h"

#include <algorithm>

#include <fmt/format.h>

namespace regfit_engine {

namespace {

// What a data row would hold in this cell: a number (of any size), a
// missing value, or a spreadsheet's error value standing for one.
bool reads_as_data(const std::string& text, char decimal) {
  // Error values count as data, so a first row made only of these is refused as a header.
  static const char* const spreadsheet_errors[] = {"#N/A",  "#NA",   "#N/A N/A", "#VALUE!",
                                                   "#DIV/0!", "#NUM!", "#REF!",    "#NAME?",
                                                   "#NULL!"};
  for (const char* e : spreadsheet_errors)
    if (text == e) return true;
  float v;
  double d;
  // Only the kind matters, so any kind but not_a_number counts as data, a number beyond the float
  // range included.
  return parse_cell(text, decimal, v, d) != CellKind::not_a_number;
}

// The separators of the first record (from `start`) outside quoted fields,
// read as CsvReader reads it with separator sep; stops once there are more
// than a header may hold or a field grows past the longest one read.
std::size_t separators(std::string_view text, std::size_t start, char sep) {
  // AFTER_QUOTED keeps a closing quote from opening a new field; anything after it up to the
  // separator is skipped as text.
  enum { FIELD_START, UNQUOTED, QUOTED, AFTER_QUOTED } state = FIELD_START;
  std::size_t count = 0, field = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    // Counts the bytes since the last separator, quoted ones too, so a field past MAX_FIELD_BYTES
    // ends the scan without reading the rest of the text.
    if (++field > CsvReader::MAX_FIELD_BYTES) break;
    if (state == QUOTED) {
      if (c == '"') {
        // A doubled quote is one quote of text, so both bytes are skipped and the field stays
        // quoted.
        if (i + 1 < text.size() && text[i + 1] == '"')
          ++i;
        else
          state = AFTER_QUOTED;
      }
      // Inside quotes a line break or separator is text.
      continue;
    }
    if (c == '\n' || c == '\r') break;
    if (c == sep) {
      state = FIELD_START;
      field = 0;
      // At most MAX_COLUMNS + 1 is returned, which is enough to rank the candidates.
      if (++count > CsvReader::MAX_COLUMNS) break;
      continue;
    }
    if (state == FIELD_START) {
      // Leading blanks keep the field at its start, so a quote after them still opens it; a tab is
      // a blank only when it is not the separator.
      if (c == ' ' || (c == '\t' && sep != '\t')) continue;
      state = c == '"' ? QUOTED : UNQUOTED;  // a quote opens a field only at its start
    }
  }
  return count;
}

}  // namespace

char detect_separator(std::string_view text) {
  // Lines of nothing but blanks hold no record.
  std::size_t start = 0;
  // start ends up just past the last line break before the first other character, so "\n  \na;b"
  // is read from "a".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      start = i + 1;
    } else if (c != ' ' && c != '\t') {
      break;
    }
  }
  const std::size_t comma = separators(text, start, ',');
  const std::size_t semicolon = separators(text, start, ';');
  const std::size_t tab = separators(text, start, '\t');
  // Ties go to ',': ';' must beat ',' strictly and at least match tab, and tab must beat ','
  // strictly; e.g. 2 ';', 2 tabs and 0 ',' gives ';', and no candidate at all gives ','.
  if (semicolon > comma && semicolon >= tab) return ';';
  if (tab > comma) return '\t';
  return ',';
}

char detect_decimal(std::string_view data, char sep) {
  if (sep == ';') return ',';
  if (sep != '\t') return '.';
  // The first rows, cut after a line feed.
  constexpr std::size_t LOOK = std::size_t(1) << 16;
  // Cutting just after the last line feed in the first 64 KiB leaves no partial row; with no line
  // feed there, no row is read and the answer is '.'.
  if (data.size() > LOOK) {
    const std::size_t lf = data.rfind('\n', LOOK);
    data = data.substr(0, lf == std::string_view::npos ? 0 : lf + 1);
  }
  bool comma = false, point = false;
  try {
    CsvReader csv(data, "", sep);
    std::vector<Span> spans;
    std::vector<bool> keep(CsvReader::MAX_COLUMNS, true);
    std::size_t count = 0;
    int64_t line = 0;
    // Once one cell shows a decimal point alone the answer is '.', so reading stops there.
    while (!point && csv.next(spans, keep, count, line)) {
      for (std::size_t i = 0; i < count && i < spans.size(); ++i) {
        const std::string text = spans[i].text();
        float f;
        double d;
        const bool with_point = parse_cell(text, '.', f, d) == CellKind::number;
        const bool with_comma = parse_cell(text, ',', f, d) == CellKind::number;
        // A cell that reads as a number with both marks, or with neither, decides nothing.
        comma = comma || (with_comma && !with_point);
        point = point || (with_point && !with_comma);
      }
    }
  } catch (const InputError&) {
    // The reader proper says what is wrong; the rows read so far decide.
  }
  return comma && !point ? ',' : '.';
}

std::string level_text(std::string_view cell, char decimal, bool by_value) {
  if (by_value) {
    float f;
    double d;
    // Folding -0 into 0 makes "-0" and "0" the same level; fmt's "{}" prints the shortest text
    // that reads back as the same double.
    if (parse_cell(cell, decimal, f, d) == CellKind::number)
      return fmt::format("{}", d == 0 ? 0.0 : d);
  }
  return to_utf8(cell);
}

std::string trimmed(std::string_view s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return "";
  // Both ends exist once a non-blank is found, so the length counts from the first non-blank
  // through the last.
  return std::string(s.substr(a, s.find_last_not_of(" \t") - a + 1));
}

std::string each_case_lacks(int64_t cases) {
  // Handles the singular so the message reads correctly when there is exactly one case.
  return cases == 1 ? std::string("the one case lacks")
                    : "each of the " + std::to_string(cases) + " cases lacks";
}

std::string field_count_error(const Table& table, int64_t line, std::size_t count) {
  return table.line(line) + ": " + std::to_string(count) + (count == 1 ? " field" : " fields") +
         ", but the header has " + std::to_string(table.names().size()) + " columns";
}

std::string cell_error(const Table& table, int64_t line, std::size_t column, std::string_view text,
                       CellKind kind) {
  std::string why = " is beyond the float range";
  if (kind == CellKind::not_a_number)
    why = std::string(" is not a number nor a missing value (empty, NA, NaN); numbers use ") +
          (table.decimal() == ',' ? "a decimal comma" : "a decimal point") +
          " here (see --decimal)";
  return table.cell(line, column) + ": " + quoted(std::string(text)) + why;
}

std::string quoted_list(const std::vector<std::string>& items, std::size_t show) {
  // Past `show`, at most 10 items are listed: 15 items with show 12 list 10, then ", ... (15 in
  // all)"; at `show` or fewer, every item is listed.
  const std::size_t n = items.size() > show ? std::min<std::size_t>(show, 10) : items.size();
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (i ? ", " : "") + quoted(items[i]);
  if (n < items.size()) s += ", ... (" + std::to_string(items.size()) + " in all)";
  return s;
}

Table::Table(std::string_view bytes, const std::string& file, char sep, char decimal)
    : file_(to_utf8(file)), shown_(printable(file_, 200)) {
  // text_of may decode into decoded_, which then holds the text that the views below point into.
  const std::string_view text = text_of(bytes, decoded_, shown_);
  sep_ = sep ? sep : detect_separator(text);

  CsvReader csv(text, shown_, sep_);
  std::vector<Field> fields;
  std::size_t count = 0;
  int64_t at = 0;
  csv.limit_fields(MAX_NAME_BYTES, "column name");
  csv.limit_record(CsvReader::MAX_COLUMNS);
  if (!csv.next(fields, std::vector<bool>(CsvReader::MAX_COLUMNS, true), count, at))
    throw InputError(shown_ + ": empty file, no header row");
  // Only the first count fields belong to this record.
  fields.resize(count);
  data_ = text.substr(csv.position());
  data_line_ = csv.line();
  // data_ lies inside the caller's bytes only when nothing was decoded; otherwise offset_ stays
  // npos and release() passes nothing on.
  if (decoded_.empty()) offset_ = static_cast<std::size_t>(data_.data() - bytes.data());

  // The decimal mark is judged on the data rows alone, so the header's names cannot sway it, and
  // it must be known before the header is judged below.
  decimal_ = decimal ? decimal : detect_decimal(data_, sep_);
  if (decimal_ == sep_)
    throw InputError(shown_ + ": the decimal mark and the separator are both " +
                     quoted(std::string(1, sep_)) + " (use --sep or --decimal)");

  // The first row is judged as a data row would be, in the file's dialect.
  bool names_numbers = true;
  // Only a row whose every cell reads as data is refused; one name among numbers, as in "x,1,2",
  // passes.
  for (const Field& f : fields) names_numbers = names_numbers && reads_as_data(f.text, decimal_);
  if (names_numbers)
    throw InputError(line(at) +
                     ": no header row: the first row holds numbers or missing values, not "
                     "variable names");

  // A single empty header cell is not a label column, so it fails below as an empty name.
  labelled_ = count > 1 && fields[0].text.empty();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    names_.push_back(to_utf8(fields[i].text));
    // The label column stays out of both maps, so find never picks it.
    if (i == 0 && labelled_) continue;
    const std::string where =
        shown_ + ", line " + std::to_string(fields[i].line) + ", column " + std::to_string(i + 1);
    if (names_[i].empty()) throw InputError(where + ": empty column name");
    if (names_[i].size() > MAX_NAME_BYTES)
      throw InputError(where + ": column name longer than " + std::to_string(MAX_NAME_BYTES) +
                       " bytes in UTF-8");
    const auto [it, fresh] = exact_.emplace(names_[i], i);
    if (!fresh)
      throw InputError(where + ": duplicate column name " + quoted(names_[i]) +
                       " (also column " + std::to_string(it->second + 1) + ")");
    const auto [t, first] = trimmed_.emplace(trimmed(names_[i]), i);
    // Two names that trim alike, such as "x" and " x", make the trimmed entry npos; each can still
    // be picked by its exact spelling.
    if (!first) t->second = npos;
  }
}

std::size_t Table::find(const std::string& name, const std::string& what) const {
  if (const auto it = exact_.find(name); it != exact_.end()) return it->second;
  const auto it = trimmed_.find(trimmed(name));
  if (it == trimmed_.end()) return npos;
  // npos here means at least two columns trim to this name, so the scan below finds two.
  if (it->second != npos) return it->second;
  std::vector<std::string> both;
  for (std::size_t i = first(); i < names_.size() && both.size() < 2; ++i)
    if (trimmed(names_[i]) == it->first) both.push_back(names_[i]);
  // Only the first two of the clashing names are quoted in the message.
  throw InputError(shown_ + ": " + what + " names " + quoted(name) + ", which matches both " +
                   quoted(both.at(0)) + " and " + quoted(both.at(1)) +
                   " (give the name as the JSON spells it)");
}

std::string Table::line(int64_t line) const { return shown_ + ", line " + std::to_string(line); }

std::string Table::cell(int64_t line, std::size_t column) const {
  // The name is cut to 24 bytes for the message, and the column is shown counted from 1.
  return this->line(line) + ", column " + std::to_string(column + 1) + " (" +
         printable(names_.at(column), 24) + ")";
}

}  // namespace regfit_engine
