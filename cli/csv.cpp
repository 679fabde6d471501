/*
 * Reads CSV text from a byte source as records of fields, and classifies the text of a cell.
 * FileSource and MemorySource supply the bytes. CsvReader appends them to a 64 KiB buffer and
 * skips a leading UTF-8 byte order mark. next splits the stream into records with read_field,
 * keeps text only for the columns flagged in keep, and counts lines, newlines inside quotes
 * included, for its error messages. parse_cell turns text into a float or a CellKind, and
 * printable escapes control bytes for messages.
 */
#include "csv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

namespace regfit_cli {

// ---------------------------------------------------------------- sources

FileSource::FileSource(const std::string& path) : path_(path) {
  f_ = std::fopen(path.c_str(), "rb");
  if (!f_) throw InputError(path + ": cannot open: " + std::strerror(errno));
}

FileSource::~FileSource() {
  if (f_) std::fclose(f_);
}

std::size_t FileSource::read(char* buf, std::size_t cap) {
  const std::size_t n = std::fread(buf, 1, cap, f_);
  // Zero bytes without an error flag is the end of the file, which fill treats as the end of
  // input.
  if (n == 0 && std::ferror(f_))
    throw InputError(path_ + ": cannot read: " + std::strerror(errno));
  return n;
}

std::size_t MemorySource::read(char* buf, std::size_t cap) {
  const std::size_t n = left_ < cap ? left_ : cap;
  std::memcpy(buf, p_, n);
  p_ += n;
  left_ -= n;
  return n;
}

// ---------------------------------------------------------------- records

CsvReader::CsvReader(ByteSource& src, std::string file)
    : src_(src), file_(std::move(file)), buf_(std::size_t(1) << 16) {
  // A UTF-8 byte order mark counts for nothing.
  static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
  // A source may return fewer than three bytes per read, and fill appends while pos_ stays 0, so
  // the first three bytes collect at the start of the buffer; shorter input has no mark.
  while (end_ < 3 && fill()) {
  }
  if (end_ >= 3 && std::memcmp(buf_.data(), bom, 3) == 0) pos_ = 3;
}

// Appends more input after what is buffered; false at the end.
bool CsvReader::fill() {
  if (eof_) return false;
  if (pos_ == end_) pos_ = end_ = 0;
  const std::size_t n = src_.read(buf_.data() + end_, buf_.size() - end_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

int CsvReader::peek() {
  if (pos_ == end_ && !fill()) return EOF;
  // The cast to unsigned char keeps bytes of 0x80 and above apart from EOF.
  return static_cast<unsigned char>(buf_[pos_]);
}

int CsvReader::get() {
  const int c = peek();
  if (c != EOF) ++pos_;
  return c;
}

void CsvReader::fail(int64_t line, std::size_t column, const std::string& what) const {
  std::string m = file_ + ", line " + std::to_string(line);
  if (column) m += ", column " + std::to_string(column);
  throw InputError(m + ": " + what);
}

static bool blank(int c) { return c == ' ' || c == '\t'; }
static bool field_end(int c) { return c == ',' || c == '\n' || c == '\r' || c == EOF; }

// Reads one field; returns false when it is empty and unquoted.
bool CsvReader::read_field(Field& f, bool keep, std::size_t column) {
  f.text.clear();
  f.quoted = false;
  f.line = line_;
  bool any = false;
  while (blank(peek())) get();
  auto add = [&](int c) {
    any = true;
    if (!keep) return;
    // Only kept fields are stored and limited; a skipped field is still scanned, and any is still
    // set.
    if (f.text.size() >= MAX_FIELD_BYTES)
      fail(f.line, column,
           "field longer than " + std::to_string(MAX_FIELD_BYTES) + " bytes");
    f.text.push_back(static_cast<char>(c));
  };
  if (peek() == '"') {
    get();
    f.quoted = true;
    for (;;) {
      const int c = get();
      if (c == EOF) fail(f.line, column, "quoted field without its closing quote");
      // A doubled quote inside quotes gives one quote character: the second one is consumed and
      // the first one is added.
      if (c == '"') {
        if (peek() != '"') break;
        get();
      } else if (c == '\n' || (c == '\r' && peek() != '\n')) {
        // A lone CR or LF counts one line, and CR LF counts once, at the LF; either way the bytes
        // stay in the text.
        ++line_;
      }
      add(c);
    }
    while (blank(peek())) get();
    // Only blanks may follow the closing quote before a comma, a line end or EOF, so "a" b fails;
    // an empty quoted field still counts as nonempty.
    if (!field_end(peek())) fail(line_, column, "text after the closing quote of a quoted field");
    return true;
  }
  while (!field_end(peek())) add(get());
  while (!f.text.empty() && blank(static_cast<unsigned char>(f.text.back()))) f.text.pop_back();
  // The leading blanks were already skipped, so a field made only of blanks reads as empty.
  return any;
}

bool CsvReader::next(std::vector<Field>& fields, const std::vector<bool>& keep,
                     std::size_t& field_count, int64_t& line) {
  Field skipped;
  for (;;) {
    field_count = 0;
    line = line_;
    bool first_nonempty = false;
    for (;;) {
      if (field_count == 0 && peek() == EOF) return false;
      // Unkept columns read into skipped; fields only grows, so the entries of an earlier, longer
      // record past field_count keep their old contents.
      const bool kept = field_count < keep.size() && keep[field_count];
      if (kept && fields.size() <= field_count) fields.resize(field_count + 1);
      Field& f = kept ? fields[field_count] : skipped;
      const bool nonempty = read_field(f, kept, field_count + 1);
      if (field_count == 0) first_nonempty = nonempty;
      ++field_count;
      // read_field leaves the delimiter unread: a comma continues the record, and CR LF, a lone CR
      // or a lone LF ends it and counts a line.
      const int c = get();
      if (c == ',') continue;
      if (c == '\r') {
        if (peek() == '\n') get();
        ++line_;
      } else if (c == '\n') {
        ++line_;
      }
      break;
    }
    // A line with nothing on it (or only blanks) is no record.
    if (field_count == 1 && !first_nonempty) continue;
    return true;
  }
}

// ---------------------------------------------------------------- cells

static bool equals_nocase(const std::string& s, const char* word) {
  const std::size_t n = std::strlen(word);
  if (s.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

CellKind parse_cell(const std::string& text, float& value) {
  if (text.empty() || equals_nocase(text, "na") || equals_nocase(text, "nan"))
    return CellKind::missing;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes no '+'; the C locale's strtod does.
  if (*first == '+') {
    ++first;
    // One plus is stripped for from_chars, which would read "+-1" as -1; a bare "+" and a second
    // sign are refused.
    if (first == last || *first == '-' || *first == '+') return CellKind::not_a_number;
  }
  // Only digits, a point and an exponent: no hexadecimal, no inf or nan
  // spelled out (those parse, but are not numbers of a data set).
  for (const char* p = first; p != last; ++p) {
    const char c = *p;
    // Any other character fails, so "0x1A" is not a number, while the spellings inf and infinity,
    // after a plus or a minus too, report out_of_range.
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+')) {
      if (equals_nocase(std::string(first, last), "inf") ||
          equals_nocase(std::string(first, last), "-inf") ||
          equals_nocase(std::string(first, last), "infinity") ||
          equals_nocase(std::string(first, last), "-infinity"))
        return CellKind::out_of_range;
      return CellKind::not_a_number;
    }
  }
  float f = 0.0f;
  const auto r = std::from_chars(first, last, f, std::chars_format::general);
  if (r.ptr != last) return CellKind::not_a_number;
  if (r.ec == std::errc()) {
    if (!std::isfinite(f)) return CellKind::out_of_range;
    value = f;
    return CellKind::number;
  }
  if (r.ec != std::errc::result_out_of_range) return CellKind::not_a_number;
  // Out of range: too large, or so small that it rounds to zero.  The
  // double tells which; a tiny number becomes the float it rounds to.
  double d = 0.0;
  const auto rd = std::from_chars(first, last, d, std::chars_format::general);
  if (rd.ec == std::errc()) {
    // For example, "1e39" is above the float maximum and is out of range, while "1e-50" rounds
    // toward zero and is kept as that float.
    if (std::fabs(d) >= 1.0) return CellKind::out_of_range;
    value = static_cast<float>(d);
    return CellKind::number;
  }
  // Beyond the double range as well: a huge or a tiny exponent.
  const std::string copy(first, last);
  // Beyond the double range too, for example "1e400" gives a magnitude of at least 1 and is out of
  // range, while "-1e-400" becomes -0.0f.
  const double s = std::strtod(copy.c_str(), nullptr);
  if (std::fabs(s) >= 1.0) return CellKind::out_of_range;
  value = std::signbit(s) ? -0.0f : 0.0f;
  return CellKind::number;
}

std::string printable(const std::string& text, std::size_t max_bytes) {
  std::string out;
  const bool cut = text.size() > max_bytes;
  const std::size_t n = cut ? max_bytes : text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Control bytes and DEL become \xNN, a tab giving \x09; bytes of 0x80 and above are copied
    // unchanged.
    if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (cut) out += "...";
  return out;
}

}  // namespace regfit_cli
