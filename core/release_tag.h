// The release tag every file name carries, for example "_01_02_V3.4_CRC1A2B": the two
// identification bytes, the version (or "DB" and a build number), and the CRC of the released
// bytes.
#ifndef VELLUMTIDE_CORE_RELEASE_TAG_H_
#define VELLUMTIDE_CORE_RELEASE_TAG_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/release_image.h"

namespace vellumtide {

// ver_str, the release tag every file's name carries ("_01_02_V3.4_CRC96EE"), from the tag bytes
// and out_crc that stamping leaves.
std::string build_ver_str(const release_image& image);

// What a tag says about the release it names: the tag bytes of the image and its out_crc.
struct release_tag {
  uint8_t tag_byte0 = 0;  // id0, image offset 0xC2
  uint8_t tag_byte1 = 0;  // id1, 0xC3
  uint8_t tag_byte2 = 0;  // version major, or 0xDB for a "DB" build, 0xC4
  uint8_t tag_byte3 = 0;  // version minor, or the build number, 0xC5
  uint16_t out_crc = 0;
};

// True only for a text build_ver_str can give, so a tag that parses names one release: upper-case
// hexadecimal, decimals without leading zeros, 219 only as "DB", nothing before or after.
bool parse_ver_str(std::string_view text, release_tag& tag);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_RELEASE_TAG_H_
