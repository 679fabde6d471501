#include "csv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace regfit_engine {

// ---------------------------------------------------------------- records

CsvReader::CsvReader(std::istream& in, std::string file, char sep)
    : sb_(in.rdbuf()), file_(printable(file, 200)), sep_(sep) {}

bool CsvReader::field_end(int c) const {
  return c == sep_ || c == '\n' || c == '\r' || c == EOF;
}

void CsvReader::fail(int64_t line, std::size_t column, const std::string& what) const {
  std::string m = file_ + ", line " + std::to_string(line);
  if (column) m += ", column " + std::to_string(column);
  throw InputError(m + ": " + what);
}

// Reads one field; returns false when it is empty and unquoted.
bool CsvReader::read_field(Field& f, bool keep, std::size_t column) {
  f.text.clear();
  f.quoted = false;
  f.line = line_;
  std::size_t length = 0;
  while (blank(peek())) get();
  auto add = [&](int c) {
    if (++length > limit_)
      fail(f.line, column, limit_what_ + " longer than " + std::to_string(limit_) + " bytes");
    if (keep) f.text.push_back(static_cast<char>(c));
  };
  if (peek() == '"') {
    get();
    f.quoted = true;
    for (;;) {
      const int c = get();
      if (c == EOF) fail(f.line, column, "quoted field without its closing quote");
      if (c == '"') {
        if (peek() != '"') break;
        get();
      } else if (c == '\n' || (c == '\r' && peek() != '\n')) {
        ++line_;
      }
      add(c);
    }
    while (blank(peek())) get();
    if (!field_end(peek())) fail(line_, column, "text after the closing quote of a quoted field");
    return true;
  }
  while (!field_end(peek())) add(get());
  while (!f.text.empty() && blank(static_cast<unsigned char>(f.text.back()))) f.text.pop_back();
  return length > 0;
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
      const bool kept = field_count < keep.size() && keep[field_count];
      if (kept && fields.size() <= field_count) fields.resize(field_count + 1);
      Field& f = kept ? fields[field_count] : skipped;
      const bool nonempty = read_field(f, kept, field_count + 1);
      if (field_count == 0) first_nonempty = nonempty;
      ++field_count;
      const int c = get();
      if (c == sep_) continue;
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

char detect_separator(std::string_view bytes) {
  std::size_t comma = 0, semicolon = 0, tab = 0;
  bool in_quotes = false;
  for (char c : bytes) {
    if (c == '"') in_quotes = !in_quotes;
    if (in_quotes) continue;
    if (c == '\n' || c == '\r') break;
    comma += c == ',';
    semicolon += c == ';';
    tab += c == '\t';
  }
  if (semicolon > comma && semicolon >= tab) return ';';
  if (tab > comma) return '\t';
  return ',';
}

// ---------------------------------------------------------------- cells

static bool equals_nocase(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

CellKind parse_cell(const std::string& text, char decimal, float& value, double& exact) {
  if (text.empty() || equals_nocase(text, "na") || equals_nocase(text, "nan"))
    return CellKind::missing;
  std::string s = text;
  if (s[0] == '+') {  // from_chars takes no '+'
    s.erase(0, 1);
    if (s.empty() || s[0] == '-' || s[0] == '+') return CellKind::not_a_number;
  }
  const std::string_view bare = s;
  if (equals_nocase(bare, "inf") || equals_nocase(bare, "-inf") ||
      equals_nocase(bare, "infinity") || equals_nocase(bare, "-infinity"))
    return CellKind::out_of_range;
  // Only digits, the point and an exponent: no hexadecimal, no inf or nan
  // spelled out, no thousands separators.
  for (char& c : s) {
    if (c == decimal) {
      c = '.';
    } else if (!((c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '-' || c == '+')) {
      return CellKind::not_a_number;
    }
  }
  const char* first = s.data();
  const char* last = first + s.size();
  float f = 0.0f;
  const auto r = std::from_chars(first, last, f, std::chars_format::general);
  if (r.ptr != last) return CellKind::not_a_number;
  if (r.ec == std::errc()) {
    if (!std::isfinite(f)) return CellKind::out_of_range;
    value = f;
    std::from_chars(first, last, exact, std::chars_format::general);
    return CellKind::number;
  }
  if (r.ec != std::errc::result_out_of_range) return CellKind::not_a_number;
  // Out of range: too large, or so small that it rounds to zero.  The
  // double tells which; a tiny number becomes the float it rounds to.
  double d = 0.0;
  const auto rd = std::from_chars(first, last, d, std::chars_format::general);
  if (rd.ec == std::errc()) {
    if (std::fabs(d) >= 1.0) return CellKind::out_of_range;
    value = static_cast<float>(d);
    exact = d;
    return CellKind::number;
  }
  // Beyond the double range as well: a huge or a tiny exponent.
  const double big = std::strtod(s.c_str(), nullptr);
  if (std::fabs(big) >= 1.0) return CellKind::out_of_range;
  value = std::signbit(big) ? -0.0f : 0.0f;
  exact = value;
  return CellKind::number;
}

// ---------------------------------------------------------------- text

// Length of the valid UTF-8 sequence at s[i], or 0.
static std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

static void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = utf8_length(text, i);
    if (n == 0) break;
    i += n;
  }
  if (i == text.size()) return std::string(text);
  // Windows-1252: 0x80..0x9F hold punctuation and letters; the five bytes
  // it leaves undefined keep their Latin-1 (control) meaning.
  static const unsigned short cp1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  for (char ch : text) {
    const unsigned c = static_cast<unsigned char>(ch);
    append_utf8(out, c >= 0x80 && c < 0xA0 ? cp1252[c - 0x80] : c);
  }
  return out;
}

std::string printable(std::string_view text, std::size_t max_bytes) {
  std::string out;
  std::size_t n = text.size();
  const bool cut = n > max_bytes;
  if (cut) {
    n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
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

std::string quoted(const std::string& text, std::size_t max_bytes) {
  return "\"" + printable(text, max_bytes) + "\"";
}

}  // namespace regfit_engine
