// Upper-case hexadecimal digits for the text release files, from a table: the writers format
// up to a quarter of a million bytes per release, so a byte costs one load and one store.
#ifndef VELLUMTIDE_WRITERS_HEX_TEXT_H_
#define VELLUMTIDE_WRITERS_HEX_TEXT_H_

#include <cstdint>
#include <cstring>

namespace vellumtide {

// "000102...FEFF": the two digits of every byte value, side by side.
struct hex_pair_table {
  char text[2 * 256];
};

constexpr hex_pair_table make_hex_pair_table() {
  constexpr char digits[] = "0123456789ABCDEF";
  hex_pair_table table{};
  for (unsigned value = 0; value < 256; ++value) {
    table.text[2 * value] = digits[value >> 4];
    table.text[2 * value + 1] = digits[value & 0x0F];
  }
  return table;
}

inline constexpr hex_pair_table hex_pairs = make_hex_pair_table();

// Writes the two digits of value at out and returns the position after them.
inline char* put_hex_byte(char* out, uint8_t value) {
  std::memcpy(out, hex_pairs.text + 2 * unsigned{value}, 2);
  return out + 2;
}

inline char* put_two(char* out, char first, char second) {
  out[0] = first;
  out[1] = second;
  return out + 2;
}

inline char* put_crlf(char* out) { return put_two(out, '\r', '\n'); }

}  // namespace vellumtide

#endif  // VELLUMTIDE_WRITERS_HEX_TEXT_H_
