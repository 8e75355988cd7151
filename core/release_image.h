// The image one release is made of, with everything computed about it. The reader fills it and
// stamping completes it; everything after only reads it.
#ifndef VELLUMTIDE_CORE_RELEASE_IMAGE_H_
#define VELLUMTIDE_CORE_RELEASE_IMAGE_H_

#include <array>
#include <cstdint>
#include <string>

#include "core/layout.h"

namespace vellumtide {

// The release format's own names for what a release holds (docs/release-format.md).
struct release_image {
  std::array<uint8_t, image_size> hex_data{};  // the 64 KiB window: the input's data, stamped
  int32_t data_end = 0;                        // the highest end of any data record
  int64_t input_code_size = 0;  // sum of the data records' counts; overlaps count twice
  // The last type-04 line (extended linear address), without its line end; of a release of a
  // selected window, only when it names that window.
  std::string hex_04;
  std::string hex_05;        // the last type-05 line (start address), without its line end
  uint32_t data_window = 0;  // the upper 16 bits of the data's addresses
  // The release keeps one window of several: its expansion names the window in a type-04 line
  // of its own when there is none to copy, window 0 included, so that nobody reads its records
  // as the input's other data.
  bool window_selected = false;
  uint8_t tag_byte0 = 0;  // the tag bytes at 0xC2..0xC5, as release_tag names them
  uint8_t tag_byte1 = 0;
  uint8_t tag_byte2 = 0;
  uint8_t tag_byte3 = 0;
  int32_t app_size = 0;       // the length stamped at 0xC8: the data up to data_end, the CRC word
  uint16_t app_crc = 0;       // CRC-16/XMODEM of the bytes before data_end, stored at data_end
  int32_t out_code_size = 0;  // bytes from offset 0 that every release file carries
  uint16_t out_crc = 0;       // CRC-16/XMODEM of those bytes: the tag's "_CRCxxxx"
};

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_RELEASE_IMAGE_H_
