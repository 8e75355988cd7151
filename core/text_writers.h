// Writers of the release files' text and of the numbers in the programs' lines: each puts its
// characters at out and returns the position after them, into room the caller has reserved.
#ifndef VELLUMTIDE_CORE_TEXT_WRITERS_H_
#define VELLUMTIDE_CORE_TEXT_WRITERS_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/hex_digits.h"

namespace vellumtide {

// Writes the two digits of value at out and returns the position after them.
inline char* put_hex_byte(char* out, uint8_t value) {
  std::memcpy(out, hex_pairs.pair[value], 2);
  return out + 2;
}

inline char* put_two(char* out, char first, char second) {
  out[0] = first;
  out[1] = second;
  return out + 2;
}

inline char* put_crlf(char* out) { return put_two(out, '\r', '\n'); }

inline char* put_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// value in at least min_digits hexadecimal digits, as "%.*X" (or "%.*x" with lower_case) writes it.
inline std::string hex_number(uint64_t value, int min_digits, bool lower_case = false) {
  const char* digits = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
  char text[16];
  int first = 16;  // filled from the end
  do {
    text[--first] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0 || 16 - first < min_digits);
  return std::string(text + first, static_cast<size_t>(16 - first));
}

// "0x" and value in at least min_digits upper-case digits, as the programs' lines name an address.
inline std::string prefixed_hex_number(uint64_t value, int min_digits) {
  return "0x" + hex_number(value, min_digits);
}

// 1234567 as "1,234,567": every group of three digits set off, as the programs' lines give counts.
inline std::string group_thousands(uint64_t value) {
  std::string digits = std::to_string(value);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_TEXT_WRITERS_H_
