// The names of the release files, built from the base name and the tag and parsed back: the
// checker trusts a name only when it is one the tool could have written.
#include "core/release_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vellumtide {
namespace {

// Each name is the base copied as it stands, then the tag, then the extension. Nothing is stripped
// or checked: "app.hex" becomes "app.hex_01_02_V3.4_CRC1A2B.h", and an empty base gives names that
// start with the tag's own underscore.
TEST(BuildOutputNames, BaseNameUsedUnchanged) {
  struct name_case {
    const char* base;
    const char* header;
    const char* hex;
    // The ap name also ends in .hex, so the "_AP" between base and tag is all that keeps it from
    // being the same file as hex.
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
    // The tag is passed in as ready text, so a failure here points at the joining of the names and
    // not at build_ver_str.
    const output_names names = build_output_names(c.base, "_01_02_V3.4_CRC1A2B");
    EXPECT_EQ(names.out_header_file_name, c.header);
    EXPECT_EQ(names.out_hex_file_name, c.hex);
    EXPECT_EQ(names.out_ap_load_hex_file_name, c.ap);
    EXPECT_EQ(names.out_binary_file_name, c.binary);
  }
}

// The array takes the part of the base name after its last separator, '/' or '\\', on every
// platform: a base name with a folder must still give a C identifier.
TEST(HeaderArrayName, AfterTheLastSlashOrBackslash) {
  // Whichever separator comes last decides, so both mixed paths give "app". A colon is no
  // separator, which keeps "C:app" whole, and a path that ends in a separator gives an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"app", "app"},
      {"fw\\app", "app"},
      {"C:\\fw\\app", "app"},
      {"fw/app", "app"},
      {"out/fw\\app", "app"},
      {"out\\fw/app", "app"},
      {"C:app", "C:app"},
      {"fw\\", ""},
      {"fw/", ""},
      {"", ""},
      {"\\", ""},
      {"a\\\\b", "b"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(header_array_name(path), name) << path;
}

// The name is split into stem, tag and extension, and the stem keeps everything before the tag,
// folders included. The tag is the last one: in "_01_02_V3.4_CRC96EE_01_02_V3.4_CRC1111.bin" the
// first tag stays behind as the stem.
TEST(ParseReleaseName, FindsTheTagAtTheEndOfTheStem) {
  struct name_case {
    const char* file;
    name_extension extension;
    const char* stem;
    const char* ver_str;
    // The marker is not cut off: "app_AP_01_02_V3.4_CRC96EE.hex" leaves the stem "app_AP", so code
    // that wants the bare base has to remove "_AP" itself.
    bool ap;
  };
  const name_case cases[] = {
      {"app_01_02_V3.4_CRC96EE.hex", name_extension::hex, "app", "_01_02_V3.4_CRC96EE", false},
      {"app_AP_01_02_V3.4_CRC96EE.hex", name_extension::hex, "app_AP", "_01_02_V3.4_CRC96EE", true},
      {"app_01_02_V3.4_CRC96EE.h", name_extension::header, "app", "_01_02_V3.4_CRC96EE", false},
      {"app_01_02_V3.4_CRC96EE.bin", name_extension::binary, "app", "_01_02_V3.4_CRC96EE", false},
      // The longest and shortest tags, a base that looks like a tag, folders, no base at all.
      {"fw/app_0A_FF_V254.255_CRC1234.bin", name_extension::binary, "fw/app",
       "_0A_FF_V254.255_CRC1234", false},
      {"x_5A_C3_VDB7_CRC00FF.h", name_extension::header, "x", "_5A_C3_VDB7_CRC00FF", false},
      {"_01_02_V3.4_CRC96EE_01_02_V3.4_CRC1111.bin", name_extension::binary, "_01_02_V3.4_CRC96EE",
       "_01_02_V3.4_CRC1111", false},
      {"fw\\app.v2_01_02_V3.4_CRC96EE.hex", name_extension::hex, "fw\\app.v2",
       "_01_02_V3.4_CRC96EE", false},
      {"_AP_00_00_V0.0_CRCF8EA.hex", name_extension::hex, "_AP", "_00_00_V0.0_CRCF8EA", true},
      {"_00_00_V0.0_CRCF8EA.bin", name_extension::binary, "", "_00_00_V0.0_CRCF8EA", false},
  };
  for (const auto& c : cases) {
    release_name name;
    std::string reason;
    // ASSERT ends the whole test at the first refused name, since the fields compared below mean
    // nothing after a failed parse; later rows are then not run.
    ASSERT_TRUE(parse_release_name(c.file, name, reason)) << c.file << ": " << reason;
    EXPECT_EQ(name.extension, c.extension) << c.file;
    EXPECT_EQ(name.stem, c.stem) << c.file;
    EXPECT_EQ(name.ver_str, c.ver_str) << c.file;
    EXPECT_EQ(has_ap_marker(name), c.ap) << c.file;
  }
}

// The extension is matched with its case, so ".HEX" is refused, and the tag must touch the
// extension: one "x" or an "_AP" between them counts as no tag.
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
    // The reason is compared in full, so a change to the wording in parse_release_name needs the
    // same change in this table.
    EXPECT_EQ(reason, expected) << file;
  }
}

}  // namespace
}  // namespace vellumtide
