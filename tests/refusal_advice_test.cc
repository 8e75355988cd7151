// What the advice says of inputs the end-to-end tests cannot make: an unreadable file (the tests
// run as root), and the edges of telling Intel HEX text from what is not.
#include "programs/refusal_advice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

namespace vellumtide {
namespace {

TEST(RefusalAdvice, TheSystemsReasonForAFileThatCannotBeOpened) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::string missing = (folder / "vellumtide-no-such-folder" / "app.hex").string();
  EXPECT_EQ(open_failure_reason(missing, ENOENT), "no such file");
  EXPECT_EQ(open_failure_reason(missing, EACCES), "permission denied");
  EXPECT_EQ(open_failure_reason(missing, EPERM), "permission denied");
  EXPECT_EQ(open_failure_reason(missing, ENOTDIR), "a part of its path is not a folder");
  // A folder is one whatever the system said of it (Windows says permission denied).
  EXPECT_EQ(open_failure_reason(folder.string(), EACCES), "a folder");

  input_trouble trouble;
  trouble.system_error = EACCES;
  auto image = std::make_unique<release_image>();
  EXPECT_EQ(refusal_advice("app.hex", trouble, *image, refusal{}),
            "app.hex cannot be opened: permission denied");
  trouble.opened = true;
  trouble.system_error = EIO;
  EXPECT_EQ(refusal_advice("app.hex", trouble, *image, refusal{}),
            "app.hex cannot be read: " + open_failure_reason("app.hex", EIO));
}

TEST(RefusalAdvice, WhatBytesThatAreNoIntelHexAre) {
  struct content_case {
    std::string start;
    bool whole_file;
    const char* kind;
  };
  const content_case cases[] = {
      {"", true, "an empty file"},
      {"", false, ""},
      {std::string("\x7F"
                   "ELF\x02\x01\x01\0",
                   8),
       false, "an ELF file"},
      {"S00600004844521B\r\n", false, "Motorola S-records"},
      {"S1130000285F245F2212226A000424290008237C2A\n", false, "Motorola S-records"},
      {std::string("\0\x01\x02", 3), false, "binary data"},
      {":10000000000102030405060708090A0B0C0D0E0F78\r\n", false, ""},
      // Text the reader refuses for itself: a comment, UTF-8, a tab, the 0x1A end of input.
      {"; built by make\tlinker \xC3\xBC\r\n:00000001FF\r\n\x1A", true, ""},
      {"Size of the image\r\n", false, ""},
  };
  for (const content_case& c : cases) {
    EXPECT_EQ(content_words(foreign_content(c.start, c.whole_file)), c.kind) << c.start;
  }
}

}  // namespace
}  // namespace vellumtide
