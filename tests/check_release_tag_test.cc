// Reading a release tag and a release file name back: the checker trusts a name only when it is
// one the tool could have written.
#include <gtest/gtest.h>

#include <memory>

#include "core/release_names.h"
#include "core/release_tag.h"

namespace vellumtide {
namespace {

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
      "_01_02_V3.4_CRC96ee",    // lower-case CRC
      "_0a_02_V3.4_CRC96EE",    // lower-case id
      "_1_02_V3.4_CRC96EE",     // one-digit id
      "_01_02_V3.4_CRC96E",     // three-digit CRC
      "_01_02_V3.4_CRC96EE0",   // five-digit CRC
      "_01_02_V03.4_CRC96EE",   // leading zero
      "_01_02_V3.04_CRC96EE",
      "_01_02_V256.4_CRC96EE",  // not a byte
      "_01_02_V3.1000_CRC96EE",
      "_01_02_V219.4_CRC96EE",  // 219 is always written DB
      "_01_02_VDB07_CRC96EE",
      "_01_02_VDB_CRC96EE",
      "_01_02_VDB256_CRC96EE",
      "_01_02_V3_CRC96EE",      // no minor
      "_01_02_V.4_CRC96EE",
      "_01_02_V+3.4_CRC96EE",
      "_01_02_V3.4",            // no CRC
      "_01_02_V3.4_CRC96EE ",   // anything after
      "x_01_02_V3.4_CRC96EE",   // anything before
      "_01_02_v3.4_CRC96EE",
      "_01-02_V3.4_CRC96EE",
  };
  for (const char* text : refused) {
    release_tag tag;
    EXPECT_FALSE(parse_ver_str(text, tag)) << text;
  }
}

TEST(ParseReleaseName, FindsTheTagAtTheEndOfTheStem) {
  struct name_case {
    const char* file;
    name_extension extension;
    const char* stem;
    const char* ver_str;
    bool ap;
  };
  const name_case cases[] = {
      {"app_01_02_V3.4_CRC96EE.hex", name_extension::hex, "app", "_01_02_V3.4_CRC96EE", false},
      {"app_AP_01_02_V3.4_CRC96EE.hex", name_extension::hex, "app_AP", "_01_02_V3.4_CRC96EE",
       true},
      {"app_01_02_V3.4_CRC96EE.h", name_extension::header, "app", "_01_02_V3.4_CRC96EE", false},
      {"app_01_02_V3.4_CRC96EE.bin", name_extension::binary, "app", "_01_02_V3.4_CRC96EE", false},
      // The longest and shortest tags, a base that looks like a tag, folders, no base at all.
      {"fw/app_0A_FF_V254.255_CRC1234.bin", name_extension::binary, "fw/app",
       "_0A_FF_V254.255_CRC1234", false},
      {"x_5A_C3_VDB7_CRC00FF.h", name_extension::header, "x", "_5A_C3_VDB7_CRC00FF", false},
      {"_01_02_V3.4_CRC96EE_01_02_V3.4_CRC1111.bin", name_extension::binary,
       "_01_02_V3.4_CRC96EE", "_01_02_V3.4_CRC1111", false},
      {"fw\\app.v2_01_02_V3.4_CRC96EE.hex", name_extension::hex, "fw\\app.v2",
       "_01_02_V3.4_CRC96EE", false},
      {"_AP_00_00_V0.0_CRCF8EA.hex", name_extension::hex, "_AP", "_00_00_V0.0_CRCF8EA", true},
      {"_00_00_V0.0_CRCF8EA.bin", name_extension::binary, "", "_00_00_V0.0_CRCF8EA", false},
  };
  for (const auto& c : cases) {
    release_name name;
    std::string reason;
    ASSERT_TRUE(parse_release_name(c.file, name, reason)) << c.file << ": " << reason;
    EXPECT_EQ(name.extension, c.extension) << c.file;
    EXPECT_EQ(name.stem, c.stem) << c.file;
    EXPECT_EQ(name.ver_str, c.ver_str) << c.file;
    EXPECT_EQ(has_ap_marker(name), c.ap) << c.file;
  }
}

TEST(ParseReleaseName, RefusesNamesWithoutTagOrKnownExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"app.hex", "name has no release tag before its extension"},
      {"app_01_02_V3.4_CRC96EE.HEX", "name does not end in .h, .hex or .bin"},
      {"app_01_02_V3.4_CRC96EE", "name does not end in .h, .hex or .bin"},
      {"app_01_02_V3.4_CRC96EE.hex.bak", "name does not end in .h, .hex or .bin"},
      {"app_01_02_V3.4_CRC96EEx.bin", "name has no release tag before its extension"},
      {"app_01_02_V3.4_CRC96EE_AP.hex", "name has no release tag before its extension"},
      {".bin", "name has no release tag before its extension"},
  };
  for (const auto& [file, expected] : cases) {
    release_name name;
    std::string reason;
    EXPECT_FALSE(parse_release_name(file, name, reason)) << file;
    EXPECT_EQ(reason, expected) << file;
  }
}

}  // namespace
}  // namespace vellumtide
