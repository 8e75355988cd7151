/*
 * Checks that a release fits the image, then stamps it in place. Order matters in stamp_image: the
 * length goes in before app_crc is taken, and app_crc is stored before out_crc runs over it.
 * check_reserved_field has to run earlier, since stamping overwrites the bytes it tests.
 */
#include "core/stamp.h"

#include "core/crc16.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

constexpr int32_t kib = 1024;
constexpr int32_t block_size_base = 100;

// Refuses a release that would need bytes beyond the image, before anything is written.
bool check_release_fits(const release_image& image, int32_t out_size, std::string& reason) {
  // Added in 64 bits, so a data_end near the int32_t limit cannot wrap and pass the test. Past
  // this test the size fits int32_t again for the call below.
  const int64_t app_size = int64_t{image.data_end} + crc_word_size;
  if (app_size > image_size) {
    reason = "data ends at 0x" + hex_number(static_cast<uint32_t>(image.data_end), 1) +
             ": app size 0x" + hex_number(static_cast<uint64_t>(app_size), 1) +
             " is more than the 0x" + hex_number(image_size, 1) + " bytes of the image";
    return false;
  }
  const int64_t asked = settle_out_code_size(static_cast<int32_t>(app_size), out_size);
  if (asked > image_size) {
    reason = "out_size " + std::to_string(out_size) + " asks for " + std::to_string(asked) +
             " bytes, more than the " + std::to_string(image_size) + " bytes of the image";
    return false;
  }
  return true;
}

// Lowest byte first, by shifts, so the stored order is the same on any host.
void put_le32(uint8_t* at, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(bits & 0xFF);
  at[1] = static_cast<uint8_t>((bits >> 8) & 0xFF);
  at[2] = static_cast<uint8_t>((bits >> 16) & 0xFF);
  at[3] = static_cast<uint8_t>((bits >> 24) & 0xFF);
}

}  // namespace

bool check_reserved_field(const release_image& image, std::string& reason) {
  for (int32_t i = 0; i < reserved_field_size; ++i) {
    if (image.hex_data[static_cast<size_t>(reserved_field_offset + i)] != 0) {
      reason = "must be 0 at 0xC8~0xCB";
      return false;
    }
  }
  return true;
}

int64_t settle_out_code_size(int32_t app_size, int32_t out_size) {
  if (out_size > block_size_base) {
    // For example, out_size 104 makes blocks of 4096 bytes: an app_size of 5000 becomes 8192, and
    // one of exactly 8192 stays.
    const int64_t block = (int64_t{out_size} - block_size_base) * kib;
    if (app_size % block == 0) return app_size;
    return (app_size / block + 1) * block;
  }
  // With out_size 8 the minimum is 8192: 5000 grows to it, 9000 stays. Zero or a negative out_size
  // gives a minimum no positive app_size falls below.
  const int64_t minimum = int64_t{out_size} * kib;
  return minimum > app_size ? minimum : app_size;
}

bool stamp_image(release_image& image, int32_t out_size, std::string& reason) {
  if (!check_release_fits(image, out_size, reason)) return false;
  uint8_t* data = image.hex_data.data();

  image.app_size = image.data_end + crc_word_size;
  image.tag_byte0 = data[tag_offset];
  image.tag_byte1 = data[tag_offset + 1];
  image.tag_byte2 = data[tag_offset + 2];
  image.tag_byte3 = data[tag_offset + 3];
  // The stamp goes in first, so app_crc covers it whenever the data reaches past the field.
  put_le32(data + reserved_field_offset, image.app_size);
  image.app_crc = crc16_xmodem(data, image.data_end);
  data[image.data_end] = static_cast<uint8_t>(image.app_crc & 0xFF);
  data[image.data_end + 1] = static_cast<uint8_t>(image.app_crc >> 8);

  // The cast loses nothing: check_release_fits worked out this same value and held it to
  // image_size.
  image.out_code_size = static_cast<int32_t>(settle_out_code_size(image.app_size, out_size));
  // The released bytes start with the ones app_crc covers: go on from there.
  image.out_crc = crc16_xmodem_continue(image.app_crc, data + image.data_end,
                                        image.out_code_size - image.data_end);
  return true;
}

}  // namespace vellumtide
