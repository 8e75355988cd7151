#include "core/release_names.h"
#include "core/release_tag.h"

#include <gtest/gtest.h>

namespace vellumtide {
namespace {

release_image tagged(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint16_t crc) {
  release_image image;
  image.tag_byte0 = b0;
  image.tag_byte1 = b1;
  image.tag_byte2 = b2;
  image.tag_byte3 = b3;
  image.out_crc = crc;
  return image;
}

TEST(BuildVerStr, PointAndDbForms) {
  struct tag_case {
    uint8_t b0, b1, b2, b3;
    uint16_t crc;
    const char* tag;
  };
  const tag_case cases[] = {
      {0x01, 0x02, 0x03, 0x04, 0x1A2B, "_01_02_V3.4_CRC1A2B"},
      {0x5A, 0xC3, 0xDB, 0x07, 0x00FF, "_5A_C3_VDB7_CRC00FF"},
      {0x5A, 0xC3, 0xDB, 0xC8, 0x00FF, "_5A_C3_VDB200_CRC00FF"},
      {0x5A, 0xC3, 0xDB, 0x00, 0x00FF, "_5A_C3_VDB0_CRC00FF"},
      {0x5A, 0xC3, 0xDB, 0xFF, 0x00FF, "_5A_C3_VDB255_CRC00FF"},
      {0x5A, 0xC3, 0xDA, 0x07, 0x00FF, "_5A_C3_V218.7_CRC00FF"},
      {0x5A, 0xC3, 0xDC, 0x07, 0x00FF, "_5A_C3_V220.7_CRC00FF"},
      {0x0A, 0xFF, 0xFE, 0xFF, 0x1234, "_0A_FF_V254.255_CRC1234"},
      {0x00, 0x00, 0x00, 0x00, 0x0000, "_00_00_V0.0_CRC0000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_ver_str(tagged(c.b0, c.b1, c.b2, c.b3, c.crc)), c.tag);
  }
}

TEST(BuildOutputNames, BaseNameUsedUnchanged) {
  struct name_case {
    const char* base;
    const char* header;
    const char* hex;
    const char* ap;
    const char* binary;
  };
  const name_case cases[] = {
      {"app", "app_01_02_V3.4_CRC1A2B.h", "app_01_02_V3.4_CRC1A2B.hex",
       "app_AP_01_02_V3.4_CRC1A2B.hex", "app_01_02_V3.4_CRC1A2B.bin"},
      {"out/app", "out/app_01_02_V3.4_CRC1A2B.h", "out/app_01_02_V3.4_CRC1A2B.hex",
       "out/app_AP_01_02_V3.4_CRC1A2B.hex", "out/app_01_02_V3.4_CRC1A2B.bin"},
      {"fw\\app", "fw\\app_01_02_V3.4_CRC1A2B.h", "fw\\app_01_02_V3.4_CRC1A2B.hex",
       "fw\\app_AP_01_02_V3.4_CRC1A2B.hex", "fw\\app_01_02_V3.4_CRC1A2B.bin"},
      {"", "_01_02_V3.4_CRC1A2B.h", "_01_02_V3.4_CRC1A2B.hex", "_AP_01_02_V3.4_CRC1A2B.hex",
       "_01_02_V3.4_CRC1A2B.bin"},
      {"app.hex", "app.hex_01_02_V3.4_CRC1A2B.h", "app.hex_01_02_V3.4_CRC1A2B.hex",
       "app.hex_AP_01_02_V3.4_CRC1A2B.hex", "app.hex_01_02_V3.4_CRC1A2B.bin"},
  };
  for (const auto& c : cases) {
    const output_names names = build_output_names(c.base, "_01_02_V3.4_CRC1A2B");
    EXPECT_EQ(names.out_header_file_name, c.header);
    EXPECT_EQ(names.out_hex_file_name, c.hex);
    EXPECT_EQ(names.out_ap_load_hex_file_name, c.ap);
    EXPECT_EQ(names.out_binary_file_name, c.binary);
  }
}

}  // namespace
}  // namespace vellumtide
