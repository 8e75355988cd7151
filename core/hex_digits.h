// Hexadecimal digits, both ways, as tables: the reader decodes and the formatters encode up to
// a quarter of a million digit pairs per release, so a digit costs one load. What writes text
// with them is in core/text_writers.h.
#ifndef VELLUMTIDE_CORE_HEX_DIGITS_H_
#define VELLUMTIDE_CORE_HEX_DIGITS_H_

#include <array>
#include <cstdint>

namespace vellumtide {

enum class digit_case { either, upper, lower };

constexpr std::array<int8_t, 256> make_digit_values(digit_case letters) {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 0; c < 6; ++c) {
    const auto value = static_cast<int8_t>(10 + c);
    if (letters != digit_case::lower) table[static_cast<size_t>('A' + c)] = value;
    if (letters != digit_case::upper) table[static_cast<size_t>('a' + c)] = value;
  }
  return table;
}

// 0..15 for a hexadecimal digit of either case, -1 for every other character: what Intel HEX
// input may hold.
inline constexpr std::array<int8_t, 256> digit_values = make_digit_values(digit_case::either);
// The same for the digits the tool itself writes: upper case, and lower case only in the C
// header's array length.
inline constexpr std::array<int8_t, 256> upper_digit_values = make_digit_values(digit_case::upper);
inline constexpr std::array<int8_t, 256> lower_digit_values = make_digit_values(digit_case::lower);

inline int hex_digit_value(char c) { return digit_values[static_cast<uint8_t>(c)]; }
inline int upper_hex_digit_value(char c) { return upper_digit_values[static_cast<uint8_t>(c)]; }
inline int lower_hex_digit_value(char c) { return lower_digit_values[static_cast<uint8_t>(c)]; }

// The value of two upper-case digits at at, high digit first; -1 when either is not one. For
// the checker, which reads back only what the tool wrote: two loads of the small table.
inline int decode_upper_hex_pair(const char* at) {
  const int high = upper_hex_digit_value(at[0]);
  const int low = upper_hex_digit_value(at[1]);
  return (high | low) < 0 ? -1 : 16 * high + low;
}

// The value of every pair of characters, indexed by the first one plus 256 times the second:
// 0..255 for two hexadecimal digits, -1 otherwise. Decoding a data byte is then one load of its
// two characters and one of this table.
struct hex_pair_values {
  int16_t value[65536];
};

constexpr hex_pair_values make_hex_pair_values() {
  hex_pair_values table{};
  for (unsigned pair = 0; pair < 65536; ++pair) {
    const int high = digit_values[pair & 0xFF];
    const int low = digit_values[pair >> 8];
    table.value[pair] = static_cast<int16_t>((high | low) < 0 ? -1 : 16 * high + low);
  }
  return table;
}

inline constexpr hex_pair_values pair_values = make_hex_pair_values();

// The value of the two digits at at, high digit first; -1 when either is not a digit.
inline int decode_hex_pair(const char* at) {
  return pair_values
      .value[static_cast<uint8_t>(at[0]) | unsigned{static_cast<uint8_t>(at[1])} << 8];
}

// "00", "01", ... "FF": the two upper-case digits of every byte value.
struct hex_pair_table {
  char pair[256][2];
};

constexpr hex_pair_table make_hex_pair_table() {
  constexpr char digits[] = "0123456789ABCDEF";
  hex_pair_table table{};
  for (unsigned value = 0; value < 256; ++value) {
    table.pair[value][0] = digits[value >> 4];
    table.pair[value][1] = digits[value & 0x0F];
  }
  return table;
}

inline constexpr hex_pair_table hex_pairs = make_hex_pair_table();

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_HEX_DIGITS_H_
