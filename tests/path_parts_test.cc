// The one rule by which the programs split a path into its folder part and its file name.
#include "programs/path_parts.h"

#include <gtest/gtest.h>

#include <string>

#include "core/release_names.h"

namespace vellumtide {
namespace {

TEST(PathParts, SplitsAtTheLastSeparatorOfThePlatform) {
  struct split_case {
    std::string path;
    std::string folder;
    std::string file;
  };
  const split_case cases[] = {
      {"app.hex", "", "app.hex"},
      {"fw/app.hex", "fw/", "app.hex"},
      {"a/b/c/app.hex", "a/b/c/", "app.hex"},
      {"out/", "out/", ""},
      {"/app.hex", "/", "app.hex"},
#ifdef _WIN32
      {"fw\\app.hex", "fw\\", "app.hex"},
      {"a/b\\app.hex", "a/b\\", "app.hex"},
      {"C:app.hex", "C:", "app.hex"},
#else
      // A backslash is a character of a file name on POSIX.
      {"fw\\app.hex", "", "fw\\app.hex"},
      {"a/b\\app.hex", "a/", "b\\app.hex"},
      {"C:app.hex", "", "C:app.hex"},
#endif
  };
  for (const split_case& c : cases) {
    EXPECT_EQ(folder_part(c.path), c.folder) << c.path;
    EXPECT_EQ(file_part(c.path), c.file) << c.path;
    EXPECT_EQ(folder_part(c.path) + file_part(c.path), c.path) << c.path;
    EXPECT_EQ(holds_folder_separator(c.path), !c.folder.empty()) << c.path;
    EXPECT_EQ(ends_in_folder_separator(c.path), c.file.empty()) << c.path;
  }
}

// The C header's array name is a rule of the header's format: after the last '/' or '\', on every
// platform alike, whatever the platform's path rule.
TEST(PathParts, TheArrayNameRuleIsTheSameOnEveryPlatform) {
  EXPECT_EQ(header_array_name("fw\\app"), "app");
  EXPECT_EQ(header_array_name("a/b\\app"), "app");
  EXPECT_EQ(header_array_name("a\\b/app"), "app");
  EXPECT_EQ(header_array_name("C:app"), "C:app");
  EXPECT_EQ(header_array_name("app"), "app");
}

}  // namespace
}  // namespace vellumtide
