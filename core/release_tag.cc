#include "core/release_tag.h"

#include "core/text_writers.h"

namespace vellumtide {
namespace {

// Reads the tag from its front; each take_ consumes what it matched and fails without a match.
struct tag_cursor {
  std::string_view rest;

  bool take(std::string_view literal) {
    if (rest.substr(0, literal.size()) != literal) return false;
    rest.remove_prefix(literal.size());
    return true;
  }

  // Exactly digits upper-case hexadecimal digits, as "%2.2X" and "%4.4X" write them.
  bool take_hex(size_t digits, unsigned& value) {
    if (rest.size() < digits) return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
      const int digit = upper_hex_digit_value(rest[i]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    rest.remove_prefix(digits);
    return true;
  }

  // A byte as "%d" writes it: 0 to 255, no sign, no leading zero.
  bool take_decimal_byte(unsigned& value) {
    size_t length = 0;
    value = 0;
    while (length < rest.size() && length < 4 && rest[length] >= '0' && rest[length] <= '9') {
      value = value * 10 + static_cast<unsigned>(rest[length] - '0');
      ++length;
    }
    if (length == 0 || length > 3 || value > 255) return false;
    if (length > 1 && rest[0] == '0') return false;
    rest.remove_prefix(length);
    return true;
  }
};

}  // namespace

std::string build_ver_str(const release_image& image) {
  std::string text = "_" + hex_number(image.tag_byte0, 2) + "_" + hex_number(image.tag_byte1, 2);
  if (image.tag_byte2 == db_version_marker) {
    text += "_V" + hex_number(image.tag_byte2, 1) + std::to_string(image.tag_byte3);
  } else {
    text += "_V" + std::to_string(image.tag_byte2) + "." + std::to_string(image.tag_byte3);
  }
  return text + "_CRC" + hex_number(image.out_crc, 4);
}

bool parse_ver_str(std::string_view text, release_tag& tag) {
  tag_cursor cursor{text};
  unsigned id0 = 0;
  unsigned id1 = 0;
  unsigned major = 0;
  unsigned minor = 0;
  unsigned crc = 0;
  if (!cursor.take("_") || !cursor.take_hex(2, id0) || !cursor.take("_") ||
      !cursor.take_hex(2, id1) || !cursor.take("_V")) {
    return false;
  }
  if (cursor.take("DB")) {
    major = db_version_marker;
    if (!cursor.take_decimal_byte(minor)) return false;
  } else {
    // A major version of 219 is always written as "DB", so "V219.n" names no release.
    if (!cursor.take_decimal_byte(major) || major == db_version_marker) return false;
    if (!cursor.take(".") || !cursor.take_decimal_byte(minor)) return false;
  }
  if (!cursor.take("_CRC") || !cursor.take_hex(4, crc) || !cursor.rest.empty()) return false;
  tag.tag_byte0 = static_cast<uint8_t>(id0);
  tag.tag_byte1 = static_cast<uint8_t>(id1);
  tag.tag_byte2 = static_cast<uint8_t>(major);
  tag.tag_byte3 = static_cast<uint8_t>(minor);
  tag.out_crc = static_cast<uint16_t>(crc);
  return true;
}

}  // namespace vellumtide
