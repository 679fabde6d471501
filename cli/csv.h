// Reading CSV files: a byte source (a file or bytes in memory), a record
// reader that follows the usual CSV rules, and the parsing of one cell.
#ifndef REGFIT_CLI_CSV_H
#define REGFIT_CLI_CSV_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace regfit_cli {

// A problem with the input.  The message names the file and, where it
// applies, the line and column; main() prints it on one line.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills buf with up to cap bytes; returns 0 at the end of the input.
  virtual std::size_t read(char* buf, std::size_t cap) = 0;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path);  // throws InputError
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::size_t read(char* buf, std::size_t cap) override;

 private:
  std::string path_;
  std::FILE* f_ = nullptr;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const void* bytes, std::size_t size)
      : p_(static_cast<const char*>(bytes)), left_(size) {}
  std::size_t read(char* buf, std::size_t cap) override;

 private:
  const char* p_;
  std::size_t left_;
};

struct Field {
  std::string text;     // without the quotes; unquoted text trimmed of blanks
  bool quoted = false;
  int64_t line = 0;     // where the field starts
};

// Splits the input into records: fields separated by commas, records ended
// by LF, CRLF or CR; a field that starts with a double quote may hold
// commas, line ends and doubled quotes.  An optional UTF-8 byte order mark
// is skipped.  Blank lines are skipped.  Spaces and tabs around a field are
// dropped.
class CsvReader {
 public:
  static constexpr std::size_t MAX_FIELD_BYTES = std::size_t(1) << 20;
  static constexpr std::size_t MAX_COLUMNS = std::size_t(1) << 16;

  CsvReader(ByteSource& src, std::string file);

  // Reads the next record; returns false at the end of the input.  Field i
  // is kept in fields[i] when i < keep.size() and keep[i]; the text of every
  // other field is skipped (so a wide file or a long line costs no memory),
  // and field_count counts them all.
  bool next(std::vector<Field>& fields, const std::vector<bool>& keep, std::size_t& field_count,
            int64_t& line);

  const std::string& file() const { return file_; }

 private:
  int peek();
  int get();
  bool fill();
  [[noreturn]] void fail(int64_t line, std::size_t column, const std::string& what) const;
  bool read_field(Field& f, bool keep, std::size_t column);

  ByteSource& src_;
  std::string file_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  int64_t line_ = 1;
};

// What a cell holds.
enum class CellKind { number, missing, not_a_number, out_of_range };

// Parses one cell in the C locale: a decimal number (optional sign,
// optional exponent) rounded once to the nearest float; empty text, NA or
// NaN in any case is missing; infinities and numbers whose magnitude is
// beyond the float range are out of range; numbers too small for a float
// become zero or a subnormal, as rounding gives.
CellKind parse_cell(const std::string& text, float& value);

// Text of a cell or name fit for a one-line message: control bytes escaped,
// long text shortened.
std::string printable(const std::string& text, std::size_t max_bytes = 40);

}  // namespace regfit_cli

#endif
