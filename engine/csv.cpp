#include "csv.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fast_float/fast_float.h>

namespace regfit_engine {

// ---------------------------------------------------------------- UTF-8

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
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ---------------------------------------------------------------- records

std::string Span::text() const {
  if (!doubled_quotes) return std::string(raw());
  std::string s;
  s.reserve(static_cast<std::size_t>(end - begin));
  for (const char* p = begin; p != end; ++p) {
    s.push_back(*p);
    if (*p == '"') ++p;  // the second of a doubled quote
  }
  return s;
}

CsvReader::CsvReader(std::string_view bytes, std::string file, char sep, int64_t line)
    : begin_(bytes.data()),
      p_(bytes.data()),
      end_(bytes.data() + bytes.size()),
      file_(std::move(file)),
      sep_(sep),
      line_(line) {
  std::memset(stop_, 0, sizeof stop_);
  for (unsigned char c : {static_cast<unsigned char>(sep), static_cast<unsigned char>('\n'),
                          static_cast<unsigned char>('\r'), static_cast<unsigned char>('\0')})
    stop_[c] = 1;
}

void CsvReader::fail(int64_t line, std::size_t column, const std::string& what) const {
  std::string m = file_ + ", line " + std::to_string(line);
  if (column) m += ", column " + std::to_string(column);
  throw InputError(m + ": " + what);
}

static const char* const NUL_BYTE =
    "NUL byte: the file is not text (or is UTF-16 or UTF-32 without a byte order mark)";

// Reads one field; returns false when it is empty and unquoted.  Leaves p_
// on the separator or line end that follows, or at the end.
bool CsvReader::read_field(Span& s, std::size_t column) {
  s.quoted = false;
  s.doubled_quotes = false;
  s.line = line_;
  while (p_ != end_ && blank(*p_)) ++p_;
  if (p_ != end_ && *p_ == '"') {
    s.quoted = true;
    s.begin = ++p_;
    std::size_t length = 0;
    for (;;) {
      if (p_ == end_) fail(s.line, column, "quoted field without its closing quote");
      const char c = *p_++;
      if (c == '"') {
        if (p_ == end_ || *p_ != '"') break;
        s.doubled_quotes = true;
        ++p_;
      } else if (c == '\n' || (c == '\r' && (p_ == end_ || *p_ != '\n'))) {
        ++line_;
      } else if (c == '\0') {
        fail(line_, column, NUL_BYTE);
      }
      if (++length > limit_)
        fail(s.line, column, limit_what_ + " longer than " + std::to_string(limit_) + " bytes");
    }
    s.end = p_ - 1;
    while (p_ != end_ && blank(*p_)) ++p_;
    if (p_ != end_ && *p_ != sep_ && *p_ != '\n' && *p_ != '\r') {
      if (*p_ == '\0') fail(line_, column, NUL_BYTE);
      fail(line_, column, "text after the closing quote of a quoted field");
    }
    return true;
  }
  s.begin = p_;
  // A run never goes further than one byte past the limit.
  const char* stop = static_cast<std::size_t>(end_ - p_) > limit_ ? p_ + limit_ + 1 : end_;
  while (p_ != stop && !stop_[static_cast<unsigned char>(*p_)]) ++p_;
  if (static_cast<std::size_t>(p_ - s.begin) > limit_)
    fail(s.line, column, limit_what_ + " longer than " + std::to_string(limit_) + " bytes");
  if (p_ != end_ && *p_ == '\0') fail(line_, column, NUL_BYTE);
  const bool nonempty = p_ != s.begin;
  s.end = p_;
  while (s.end != s.begin && blank(s.end[-1])) --s.end;
  return nonempty;
}

bool CsvReader::next(std::vector<Span>& spans, const std::vector<bool>& keep,
                     std::size_t& field_count, int64_t& line) {
  Span skipped;
  for (;;) {
    field_count = 0;
    line = line_;
    bool first_nonempty = false;
    for (;;) {
      if (field_count == 0 && p_ == end_) return false;
      const bool kept = field_count < keep.size() && keep[field_count];
      if (kept && spans.size() <= field_count) spans.resize(field_count + 1);
      Span& s = kept ? spans[field_count] : skipped;
      const bool nonempty = read_field(s, field_count + 1);
      if (field_count == 0) first_nonempty = nonempty;
      if (++field_count > max_fields_)
        fail(line, 0, "at least " + std::to_string(field_count) + " columns; at most " +
                          std::to_string(max_fields_) + " are read");
      if (p_ == end_) break;
      const char c = *p_++;
      if (c == sep_) continue;
      if (c == '\r' && p_ != end_ && *p_ == '\n') ++p_;
      ++line_;
      break;
    }
    // A line with nothing on it (or only blanks) is no record.
    if (field_count == 1 && !first_nonempty) continue;
    return true;
  }
}

bool CsvReader::next(std::vector<Field>& fields, const std::vector<bool>& keep,
                     std::size_t& field_count, int64_t& line) {
  std::vector<Span> spans;
  if (!next(spans, keep, field_count, line)) return false;
  if (fields.size() < spans.size()) fields.resize(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i >= keep.size() || !keep[i] || i >= field_count) continue;
    fields[i].text = spans[i].text();
    fields[i].quoted = spans[i].quoted;
    fields[i].line = spans[i].line;
  }
  return true;
}

// ---------------------------------------------------------------- encoding

std::string_view text_of(std::string_view bytes, std::string& decoded, const std::string& file) {
  const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  if (starts("\xEF\xBB\xBF"sv)) return bytes.substr(3);
  if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv))
    throw InputError(file + ": the file is UTF-32 text; save it as UTF-8 (or UTF-16) CSV");
  const bool le = starts("\xFF\xFE"sv);
  if (!le && !starts("\xFE\xFF"sv)) return bytes;
  // UTF-16 with its byte order mark, as spreadsheets save "Unicode text".
  const auto unit = [&](std::size_t i) -> unsigned {
    const unsigned a = static_cast<unsigned char>(bytes[i]);
    const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    return le ? a | b << 8 : a << 8 | b;
  };
  const auto bad = [&](std::size_t i, const char* what) {
    throw InputError(file + ": the file is UTF-16 text with " + what + " at byte " +
                     std::to_string(i));
  };
  if (bytes.size() % 2) bad(bytes.size() - 1, "an odd byte");
  decoded.clear();
  decoded.reserve(bytes.size() / 2 * 3 / 2);
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    unsigned cp = unit(i);
    if (cp >= 0xDC00 && cp <= 0xDFFF) bad(i, "a lone low surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 3 >= bytes.size()) bad(i, "a lone high surrogate");
      const unsigned lo = unit(i + 2);
      if (lo < 0xDC00 || lo > 0xDFFF) bad(i, "a lone high surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    }
    append_utf8(decoded, cp);
  }
  return decoded;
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

// Whether d lies exactly halfway between two adjacent floats (or on the
// overflow threshold, halfway between the largest float and 2^128).
static bool on_float_midpoint(double d) {
  const double a = std::fabs(d);
  if (a < 0x1p-126) {
    // Subnormal floats are the multiples of 2^-149; their midpoints are the
    // odd multiples of 2^-150.  Scaling by a power of two is exact here.
    const double s = a * 0x1p150;
    return s == std::floor(s) && std::fmod(s, 2.0) == 1.0;
  }
  // A normal float has 24 significant bits, a double 53: d is a midpoint
  // when its 29 extra bits are 1 followed by zeros.
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return (bits & 0x1FFFFFFFu) == 0x10000000u;
}

// Rounding twice, to double and then to float, gives the float nearest to
// the text except when the double lands exactly on a float midpoint: every
// float and every midpoint between two floats is a double, and rounding to
// the nearest double is monotonic, so a text strictly between two
// midpoints gives a double strictly between them (or on a float, which
// rounds to itself); both then round to the same float.  Only a double on a
// midpoint may stand for a text just above or below it, so only then is the
// text itself rounded to float.  Beyond the double range the text is beyond
// the float range too, and below it both roundings give zero.
float nearest_float(double d, std::string_view text, char decimal) {
  if (!on_float_midpoint(d)) return static_cast<float>(d);
  float f = 0.0f;
  fast_float::from_chars_advanced(text.data(), text.data() + text.size(), f,
                                  fast_float::parse_options(fast_float::chars_format::general,
                                                            decimal));
  return f;
}

CellKind parse_cell(std::string_view text, char decimal, float& value, double& exact) {
  if (text.empty() || equals_nocase(text, "na") || equals_nocase(text, "nan"))
    return CellKind::missing;
  if (text[0] == '+') {  // one plus sign, before a digit, the point or inf
    text.remove_prefix(1);
    if (text.empty() || text[0] == '-' || text[0] == '+') return CellKind::not_a_number;
  }
  // The parser takes a minus, digits with `decimal` as the point and an
  // exponent, or inf, infinity and nan in any case; the text must be that
  // and nothing more: no blanks, hexadecimal or thousands separators.
  const char* const first = text.data();
  const char* const last = first + text.size();
  double d = 0.0;
  const auto r = fast_float::from_chars_advanced(
      first, last, d, fast_float::parse_options(fast_float::chars_format::general, decimal));
  if (r.ec != std::errc() || r.ptr != last || std::isnan(d)) return CellKind::not_a_number;
  if (std::isinf(d)) return CellKind::out_of_range;  // spelled out, or beyond the doubles
  const float f = nearest_float(d, text, decimal);
  if (std::isinf(f)) return CellKind::out_of_range;
  value = f;
  exact = d;
  return CellKind::number;
}

// ---------------------------------------------------------------- text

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
  char esc[8];
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t len = utf8_length(text.substr(0, n), i);
    if (c < 0x20 || c == 0x7F || len == 0) {
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
      ++i;
    } else if (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // C1 controls, U+0080..U+009F
      std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
      out += esc;
      i += 2;
    } else {
      out.append(text.data() + i, len);
      i += len;
    }
  }
  if (cut) out += "...";
  return out;
}

std::string quoted(const std::string& text, std::size_t max_bytes) {
  return "\"" + printable(text, max_bytes) + "\"";
}

}  // namespace regfit_engine
