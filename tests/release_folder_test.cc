#include "app/release_folder.h"

#include <gtest/gtest.h>

namespace vellumtide {
namespace {

// What a release of the base name "app" may remove from its folder, by name alone, and what it
// must leave: whatever else a user, or another product's release, keeps there.
TEST(ReleaseFileOf, OnlyReleasesOfTheNameTheirTemporaryFilesAndTheManifest) {
  // The names cover the four kinds of release file, a version part in the two forms V3.4 and VDB7,
  // release.txt, and temporary files in two forms: a token between "~" and ".tmp", or a full
  // release name followed by ".tmp-" and digits.
  const char* removable[] = {
      "release.txt",
      "app_01_02_V3.4_CRC96EE.h",
      "app_01_02_V3.4_CRC96EE.hex",
      "app_AP_01_02_V3.4_CRC96EE.hex",
      "app_01_02_V3.4_CRC96EE.bin",
      "app_01_02_VDB7_CRC96EE.bin",
      ".app~Ab3xYz09.tmp",
      ".app_AP~Ab3xYz09.tmp",
      ".release.txt~Ab3xYz09.tmp",
      ".app_01_02_V3.4_CRC96EE.bin.tmp-4711",
  };
  for (const char* name : removable) EXPECT_TRUE(is_release_file_of(name, "app")) << name;
  // Most of these are near misses. The _AP form exists only with .hex, CRC must be in capitals,
  // the first field needs two digits, the base name must match from its first character to its
  // last, and ".tmp-" must be followed by digits up to the end.
  const char* kept[] = {
      "notes.md",
      "app.hex",
      "app_01_02_V3.4_CRC96EE.bin.bak",
      "app_01_02_V3.4_CRC96EE.txt",
      "app_AP_01_02_V3.4_CRC96EE.h",
      "app_AP_01_02_V3.4_CRC96EE.bin",
      "app2_01_02_V3.4_CRC96EE.bin",
      "other_01_02_V3.4_CRC96EE.bin",
      "xapp_01_02_V3.4_CRC96EE.bin",
      "app_01_02_V3.4_crc96ee.bin",
      "app_1_02_V3.4_CRC96EE.bin",
      "release.txt.old",
      ".app~Ab3xYz0.tmp",
      ".app2~Ab3xYz09.tmp",
      ".app_01_02_V3.4_CRC96EE.bin.tmp-",
      ".app_01_02_V3.4_CRC96EE.bin.tmp-47x1",
      ".other_01_02_V3.4_CRC96EE.bin.tmp-4711",
  };
  for (const char* name : kept) EXPECT_FALSE(is_release_file_of(name, "app")) << name;
}

}  // namespace
}  // namespace vellumtide
