// std::from_chars for float and double, which the C++ library of the
// WebAssembly toolchain lacks (it has the integer overloads only).  Included
// ahead of the host's CSV reader in the page's build alone.
//
// The libc's strtof/strtod round correctly, once, from the decimal text;
// around them this gives what the native build's from_chars gives for the
// host's cells (digits, point, exponent and a leading minus):
//   - no number at the start: invalid_argument, ptr = first;
//   - a result that overflows to infinity, or a non-zero text that rounds to
//     zero: result_out_of_range, value unchanged;
//   - otherwise the rounded value, subnormals included, and ptr past the
//     number.
// The text is copied first, as strtof needs a terminated string.
#ifndef REGFIT_WEB_FROM_CHARS_FLOAT_H
#define REGFIT_WEB_FROM_CHARS_FLOAT_H

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace regfit_web {

template <typename T, T (*convert)(const char*, char**)>
std::from_chars_result from_chars_real(const char* first, const char* last, T& value) {
  // Only what from_chars takes: a minus sign, never a plus or blanks.
  if (first == last || *first == '+' || *first == ' ' || *first == '\t' || *first == '\n' ||
      *first == '\r' || *first == '\f' || *first == '\v')
    return {first, std::errc::invalid_argument};
  const std::string text(first, last);
  char* end = nullptr;
  const T v = convert(text.c_str(), &end);
  const std::size_t used = static_cast<std::size_t>(end - text.c_str());
  if (used == 0) return {first, std::errc::invalid_argument};
  const char* ptr = first + used;
  bool nonzero = false;
  for (const char* p = first; p != ptr && *p != 'e' && *p != 'E'; ++p)
    nonzero = nonzero || (*p >= '1' && *p <= '9');
  if (std::isinf(v) || (v == 0 && nonzero)) return {ptr, std::errc::result_out_of_range};
  value = v;
  return {ptr, std::errc()};
}

inline float strtof_c(const char* s, char** end) { return std::strtof(s, end); }
inline double strtod_c(const char* s, char** end) { return std::strtod(s, end); }

}  // namespace regfit_web

namespace std {
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
  return regfit_web::from_chars_real<float, regfit_web::strtof_c>(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  return regfit_web::from_chars_real<double, regfit_web::strtod_c>(first, last, value);
}
}  // namespace std

#endif
