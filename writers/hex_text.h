// Upper-case hexadecimal digits for the text release files, from a table: the writers format
// up to a quarter of a million bytes per release, so no printf per byte.
#ifndef VELLUMTIDE_WRITERS_HEX_TEXT_H_
#define VELLUMTIDE_WRITERS_HEX_TEXT_H_

#include <cstdint>

namespace vellumtide {

// Writes the two digits of value at out and returns the position after them.
inline char* put_hex_byte(char* out, uint8_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out[0] = digits[value >> 4];
  out[1] = digits[value & 0x0F];
  return out + 2;
}

inline char* put_crlf(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

}  // namespace vellumtide

#endif  // VELLUMTIDE_WRITERS_HEX_TEXT_H_
