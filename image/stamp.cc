/*
 * Turns a loaded image into a releasable one by writing its length and CRC into the bytes, then
 * settling how many bytes are released and taking a second CRC over those. The size rule is
 * shared: the fit check runs it before any byte changes, and stamping runs it again for the final
 * figure. The reserved field check is separate, and has to come before stamping, which fills that
 * field.
 */
#include "image/stamp.h"

#include <cstdio>
#include <string>

#include "image/code_size.h"
#include "image/crc16.h"

namespace vellumtide {
namespace {

constexpr int32_t kib = 1024;
constexpr int32_t block_size_base = 100;

bool refuse(console& out, const std::string& what) {
  write_console_line(out, "ERROR:  " + what + "  !\r\n");
  return false;
}

// Refuses a release that would need bytes beyond the image, before anything is written.
bool check_release_fits(const release_image& image, int32_t out_size, console& out) {
  const int64_t app_size = int64_t{image.data_end} + crc_word_size;
  // Data may end at 0xFFFC at the latest, which gives an app size of exactly 0x10000.
  if (app_size > image_size) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "data ends at 0x%X: app size 0x%llX is more than the 0x%X bytes of the image",
                  static_cast<unsigned>(image.data_end), static_cast<unsigned long long>(app_size),
                  static_cast<unsigned>(image_size));
    return refuse(out, text);
  }
  // The narrowing loses nothing, as app_size is at most image_size here; the result stays 64-bit
  // because a large out_size can ask for more than int32_t holds.
  const int64_t asked = settle_out_code_size(static_cast<int32_t>(app_size), out_size);
  if (asked > image_size) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "out_size %d asks for %lld bytes, more than the %d bytes of the image",
                  static_cast<int>(out_size), static_cast<long long>(asked),
                  static_cast<int>(image_size));
    return refuse(out, text);
  }
  return true;
}

void put_le32(uint8_t* at, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(bits & 0xFF);
  at[1] = static_cast<uint8_t>((bits >> 8) & 0xFF);
  at[2] = static_cast<uint8_t>((bits >> 16) & 0xFF);
  at[3] = static_cast<uint8_t>((bits >> 24) & 0xFF);
}

}  // namespace

bool check_reserved_field(const release_image& image, std::string_view input_name, console& out) {
  for (int32_t i = 0; i < reserved_field_size; ++i) {
    if (image.hex_data[static_cast<size_t>(reserved_field_offset + i)] != 0) {
      std::string text = "ERROR:  input file ";
      text += input_name;
      text += ".hex must be 0 at 0xC8~0xCB  !\r\n";
      write_console_line(out, text);
      return false;
    }
  }
  return true;
}

int64_t settle_out_code_size(int32_t app_size, int32_t out_size) {
  if (out_size > block_size_base) {
    // Above 100 the excess is a block size in KiB: 104 means 4096-byte blocks, so an app size of
    // 1028 becomes 4096, while an exact multiple is kept.
    const int64_t block = (int64_t{out_size} - block_size_base) * kib;
    if (app_size % block == 0) return app_size;
    return (app_size / block + 1) * block;
  }
  // Up to 100 it is a minimum: 32 grows 1028 bytes to 32768, and 0 keeps the actual size.
  const int64_t minimum = int64_t{out_size} * kib;
  return minimum > app_size ? minimum : app_size;
}

bool stamp_image(release_image& image, int32_t out_size, console& out) {
  if (!check_release_fits(image, out_size, out)) return false;
  uint8_t* data = image.hex_data.data();

  image.app_size = image.data_end + crc_word_size;
  // Read before app_crc is written, since data ending near the tag would let the CRC bytes
  // overwrite it.
  image.tag_byte0 = data[tag_offset];
  image.tag_byte1 = data[tag_offset + 1];
  image.tag_byte2 = data[tag_offset + 2];
  image.tag_byte3 = data[tag_offset + 3];
  // The stamp goes in first, so app_crc covers it whenever the data reaches past the field.
  put_le32(data + reserved_field_offset, image.app_size);
  image.app_crc = crc16_xmodem(data, image.data_end);
  data[image.data_end] = static_cast<uint8_t>(image.app_crc & 0xFF);
  data[image.data_end + 1] = static_cast<uint8_t>(image.app_crc >> 8);

  char report[64];
  std::snprintf(report, sizeof report, "\n app size:  %4.4X ;   CRC: %4.4X\n ",
                static_cast<unsigned>(image.app_size), static_cast<unsigned>(image.app_crc));
  write_console_line(out, report);

  image.out_code_size = static_cast<int32_t>(settle_out_code_size(image.app_size, out_size));
  // Taken last, so it covers the stamp, app_crc and the growth; a later change to those bytes
  // would make it stale.
  image.out_crc = crc16_xmodem(data, image.out_code_size);
  report_code_size(out, image.out_code_size, "out code size  :  ", "\r\n");
  return true;
}

}  // namespace vellumtide
