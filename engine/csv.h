// Reading CSV files: a record reader that follows the usual CSV rules with a
// chosen separator, working on the file's bytes in place; the parsing of one
// cell; and the text rules for names.
#ifndef REGFIT_ENGINE_CSV_H
#define REGFIT_ENGINE_CSV_H

#include <cstddef>
#include <cstdint>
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

// One field where it lies in the bytes.  For a quoted field, [begin, end)
// holds what lies between the quotes, doubled quotes still doubled.
struct Span {
  const char* begin = nullptr;
  const char* end = nullptr;
  bool quoted = false;
  bool doubled_quotes = false;  // text() must undouble them
  int64_t line = 0;             // where the field starts
  std::string_view raw() const { return {begin, static_cast<std::size_t>(end - begin)}; }
  // The field's text: unquoted text trimmed of blanks, quoted text without
  // its quotes.
  std::string text() const;
};

struct Field {
  std::string text;     // without the quotes; unquoted text trimmed of blanks
  bool quoted = false;
  int64_t line = 0;     // where the field starts
};

// Splits bytes into records: fields separated by `sep` (',', ';' or tab),
// records ended by LF, CRLF or CR; a field that starts with a double quote
// may hold separators, line ends and doubled quotes.  Blank lines are
// skipped.  Spaces (and tabs, unless tab separates) around a field are
// dropped.  Every field, kept or skipped, is at most MAX_FIELD_BYTES long; a
// NUL byte is refused wherever it is.  The bytes are read in place and must
// outlive the reader and the spans it returns.
class CsvReader {
 public:
  static constexpr std::size_t MAX_FIELD_BYTES = std::size_t(1) << 20;
  static constexpr std::size_t MAX_COLUMNS = std::size_t(1) << 16;

  // `line` is the line number of the first byte; `file` is printable.
  CsvReader(std::string_view bytes, std::string file, char sep, int64_t line = 1);

  // Lowers the length limit of the fields that follow (and names them so
  // in the error), as the header does for column names.
  void limit_fields(std::size_t bytes, std::string what) {
    limit_ = bytes;
    limit_what_ = std::move(what);
  }
  // Stops at a record of more than `fields` fields, as soon as it has
  // read one more, with an error that says so.
  void limit_record(std::size_t fields) { max_fields_ = fields; }

  // Reads the next record; returns false at the end of the input.  Field i
  // is kept in spans[i] when i < keep.size() and keep[i] (spans grows to
  // hold it); every other field is only counted in field_count, so a wide
  // file costs no memory.  `line` is where the record starts.
  bool next(std::vector<Span>& spans, const std::vector<bool>& keep, std::size_t& field_count,
            int64_t& line);
  // The same with the kept fields' text copied out.
  bool next(std::vector<Field>& fields, const std::vector<bool>& keep, std::size_t& field_count,
            int64_t& line);

  std::size_t position() const { return static_cast<std::size_t>(p_ - begin_); }
  int64_t line() const { return line_; }
  [[noreturn]] void fail(int64_t line, std::size_t column, const std::string& what) const;

 private:
  bool blank(char c) const { return c == ' ' || (c == '\t' && sep_ != '\t'); }
  bool read_field(Span& s, std::size_t column);

  const char* begin_;
  const char* p_;
  const char* end_;
  std::string file_;
  char sep_;
  int64_t line_;
  std::size_t limit_ = MAX_FIELD_BYTES;
  std::string limit_what_ = "field";
  std::size_t max_fields_ = static_cast<std::size_t>(-1);
  unsigned char stop_[256];  // bytes that end an unquoted field's run
};

// What the reader makes of a file's first bytes: a UTF-8 byte order mark
// is dropped; UTF-16 (with its mark) is decoded to UTF-8 into `decoded`,
// which the returned view then points into; UTF-32 is refused.
std::string_view text_of(std::string_view bytes, std::string& decoded, const std::string& file);

// What a cell holds.
enum class CellKind { number, missing, not_a_number, out_of_range };

// Parses one cell: a decimal number (optional sign, `decimal` as the point,
// optional exponent) rounded once to the nearest float, and also to the
// nearest double; empty text, NA or NaN in any case is missing; infinities
// and numbers whose magnitude is beyond the float range are out of range;
// numbers too small for a float become zero or a subnormal, as rounding
// gives.
CellKind parse_cell(std::string_view text, char decimal, float& value, double& exact);
inline CellKind parse_cell(std::string_view text, float& value) {
  double d;
  return parse_cell(text, '.', value, d);
}

// The float nearest to the decimal text whose nearest double is d: (float)d
// unless d lies exactly on a midpoint between two floats; then the text
// decides.
float nearest_float(double d, std::string_view text, char decimal);

// Names and labels are held as UTF-8: text that is not valid UTF-8 is read
// as Windows-1252, so every name has one UTF-8 spelling, the one JSON shows
// and --x takes back.
std::string to_utf8(std::string_view text);

// Text fit for a one-line message: control characters (C0, DEL and C1)
// escaped, bytes that are not UTF-8 shown as \xHH, long text shortened.
std::string printable(std::string_view text, std::size_t max_bytes = 40);
// printable(text) in double quotes, as messages name columns and values.
std::string quoted(const std::string& text, std::size_t max_bytes = 40);

}  // namespace regfit_engine

#endif
