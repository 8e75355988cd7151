// The release tag, built from the tag bytes and the CRC and read back: the checker trusts a tag
// only when it is one the tool could have written.
#include "core/release_tag.h"

#include <gtest/gtest.h>

#include <memory>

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

TEST(ParseVerStr, EveryVersionRoundTripsThroughBuildVerStr) {
  // All 65536 versions, each with id bytes and a CRC that need their leading zeros.
  auto image = std::make_unique<release_image>();
  image->tag_byte0 = 0x0A;
  image->tag_byte1 = 0xF0;
  image->out_crc = 0x00C1;
  for (unsigned major = 0; major < 256; ++major) {
    for (unsigned minor = 0; minor < 256; ++minor) {
      image->tag_byte2 = static_cast<uint8_t>(major);
      image->tag_byte3 = static_cast<uint8_t>(minor);
      const std::string text = build_ver_str(*image);
      release_tag tag;
      ASSERT_TRUE(parse_ver_str(text, tag)) << text;
      ASSERT_EQ(tag.tag_byte0, 0x0A);
      ASSERT_EQ(tag.tag_byte1, 0xF0);
      ASSERT_EQ(tag.tag_byte2, major) << text;
      ASSERT_EQ(tag.tag_byte3, minor) << text;
      ASSERT_EQ(tag.out_crc, 0x00C1);
    }
  }
}

TEST(ParseVerStr, RefusesWhatTheToolNeverWrites) {
  const char* const refused[] = {
      "",
      "_01_02_V3.4_CRC96ee",   // lower-case CRC
      "_0a_02_V3.4_CRC96EE",   // lower-case id
      "_1_02_V3.4_CRC96EE",    // one-digit id
      "_01_02_V3.4_CRC96E",    // three-digit CRC
      "_01_02_V3.4_CRC96EE0",  // five-digit CRC
      "_01_02_V03.4_CRC96EE",  // leading zero
      "_01_02_V3.04_CRC96EE",
      "_01_02_V256.4_CRC96EE",  // not a byte
      "_01_02_V3.1000_CRC96EE",
      "_01_02_V219.4_CRC96EE",  // 219 is always written DB
      "_01_02_VDB07_CRC96EE",
      "_01_02_VDB_CRC96EE",
      "_01_02_VDB256_CRC96EE",
      "_01_02_V3_CRC96EE",  // no minor
      "_01_02_V.4_CRC96EE",
      "_01_02_V+3.4_CRC96EE",
      "_01_02_V3.4",           // no CRC
      "_01_02_V3.4_CRC96EE ",  // anything after
      "x_01_02_V3.4_CRC96EE",  // anything before
      "_01_02_v3.4_CRC96EE",
      "_01-02_V3.4_CRC96EE",
  };
  for (const char* text : refused) {
    release_tag tag;
    EXPECT_FALSE(parse_ver_str(text, tag)) << text;
  }
}

}  // namespace
}  // namespace vellumtide
