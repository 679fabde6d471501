// Reading CSV files: a record reader that follows the usual CSV rules with a
// chosen separator, the parsing of one cell, and the text rules for names.
#ifndef REGFIT_ENGINE_CSV_H
#define REGFIT_ENGINE_CSV_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace regfit_engine {

// A problem with the input.  The message names the file and, where it
// applies, the line and column; main() prints it on one line.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Field {
  std::string text;     // without the quotes; unquoted text trimmed of blanks
  bool quoted = false;
  int64_t line = 0;     // where the field starts
};

// Splits the input into records: fields separated by `sep` (',', ';' or
// tab), records ended by LF, CRLF or CR; a field that starts with a double
// quote may hold separators, line ends and doubled quotes.  Blank lines are
// skipped.  Spaces (and tabs, unless tab separates) around a field are
// dropped.  Every field, kept or skipped, is at most MAX_FIELD_BYTES long.
class CsvReader {
 public:
  static constexpr std::size_t MAX_FIELD_BYTES = std::size_t(1) << 20;
  static constexpr std::size_t MAX_COLUMNS = std::size_t(1) << 16;

  CsvReader(std::istream& in, std::string file, char sep);

  // Lowers the length limit of the fields that follow (and names them so
  // in the error), as the header does for column names.
  void limit_fields(std::size_t bytes, std::string what) {
    limit_ = bytes;
    limit_what_ = std::move(what);
  }

  // Reads the next record; returns false at the end of the input.  Field i
  // is kept in fields[i] when i < keep.size() and keep[i]; the text of every
  // other field is skipped (so a wide file costs no memory), and
  // field_count counts them all.
  bool next(std::vector<Field>& fields, const std::vector<bool>& keep, std::size_t& field_count,
            int64_t& line);

 private:
  int peek() { return sb_->sgetc(); }
  int get() { return sb_->sbumpc(); }
  bool blank(int c) const { return c == ' ' || (c == '\t' && sep_ != '\t'); }
  bool field_end(int c) const;
  [[noreturn]] void fail(int64_t line, std::size_t column, const std::string& what) const;
  bool read_field(Field& f, bool keep, std::size_t column);

  std::streambuf* sb_;
  std::string file_;  // printable, for messages
  char sep_;
  int64_t line_ = 1;
  std::size_t limit_ = MAX_FIELD_BYTES;
  std::string limit_what_ = "field";
};

// The separator of a file, from its first record: the most frequent of
// ';', tab and ',' outside quotes; ',' when none occurs or on a tie with ','.
char detect_separator(std::string_view bytes);

// What a cell holds.
enum class CellKind { number, missing, not_a_number, out_of_range };

// Parses one cell: a decimal number (optional sign, `decimal` as the point,
// optional exponent) rounded once to the nearest float, and also to the
// nearest double; empty text, NA or NaN in any case is missing; infinities
// and numbers whose magnitude is beyond the float range are out of range;
// numbers too small for a float become zero or a subnormal, as rounding
// gives.
CellKind parse_cell(const std::string& text, char decimal, float& value, double& exact);
inline CellKind parse_cell(const std::string& text, float& value) {
  double d;
  return parse_cell(text, '.', value, d);
}

// Names and labels are held as UTF-8: text that is not valid UTF-8 is read
// as Windows-1252, so every name has one UTF-8 spelling, the one JSON shows
// and --x takes back.
std::string to_utf8(std::string_view text);

// Text fit for a one-line message: control characters escaped, long text
// shortened.
std::string printable(std::string_view text, std::size_t max_bytes = 40);
// printable(text) in double quotes, as messages name columns and values.
std::string quoted(const std::string& text, std::size_t max_bytes = 40);

}  // namespace regfit_engine

#endif
