#include "programs/tool_run.h"
#include "programs/release_steps.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/release_files.h"
#include "tests/hex_input.h"

namespace vellumtide {
namespace {

TEST(ParseOutSize, DecimalWithOneSignSaturated) {
  const std::pair<const char*, int32_t> cases[] = {
      {"32", 32},
      {"+32", 32},
      {"32K", 32},
      {"-5", -5},
      {"  32", 32},
      {"\t\n\v\f\r 7", 7},
      {"0x20", 0},
      {"abc", 0},
      {"", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"3 4", 3},
      {"0100", 100},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"000000000000000000000000042", 42},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_out_size(text), value) << text;
}

TEST(FileReleaseArguments, DefaultsAndEmptyArguments) {
  const file_release_arguments none = parse_file_release_arguments({});
  EXPECT_EQ(none.input_hex_file_name, "");
  EXPECT_EQ(none.out_size, 0);
  EXPECT_EQ(none.outfile_type, "");
  EXPECT_EQ(none.output_name_without_postfix, "");

  const file_release_arguments one = parse_file_release_arguments({" app "});
  EXPECT_EQ(one.input_hex_file_name, " app ");
  EXPECT_EQ(one.output_name_without_postfix, " app ");

  // A present but empty fourth argument is an empty base name, not the input name.
  const file_release_arguments empty_base = parse_file_release_arguments({"app", "32", "bd", ""});
  EXPECT_EQ(empty_base.out_size, 32);
  EXPECT_EQ(empty_base.outfile_type, "bd");
  EXPECT_EQ(empty_base.output_name_without_postfix, "");

  const file_release_arguments five =
      parse_file_release_arguments({"app", "1", "d", "out", "extra", "more"});
  EXPECT_EQ(five.output_name_without_postfix, "out");
}

// The header's rows are made eight entries at a time, each entry an 8-byte copy of which the row
// keeps six: a row that ends at the piece buffer's very end has its last copy write into the
// buffer's slack. At 32 KiB, a NAME of 23 or 48 characters puts a row's end there; every length
// around them is written whole (under AddressSanitizer, a copy past the buffer ends the test).
TEST(WriteReleaseFiles, HeaderRowsThatEndAtThePieceBuffersEndAreWhole) {
  char folder_template[] = "/tmp/vellumtide-header-rows-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::filesystem::path folder = folder_template;
  std::vector<uint8_t> data = testing::application_bytes(0xD0);
  const std::string input =
      testing::hex_file({testing::upper_address(0), testing::data_record(0, data)});
  for (size_t length = 1; length <= 64; ++length) {
    auto made = std::make_unique<release>();
    release_request request;
    request.out_size = 32;
    request.output_base_name = (folder / std::string(length, 'n')).string();
    refusal refused;
    ASSERT_TRUE(make_release_from_text(request, input, *made, refused)) << refused.reason;
    std::string said;
    console out;
    out.captured = &said;
    std::vector<std::string> written;
    ASSERT_TRUE(write_release_files("c", *made, out, written)) << said;
    ASSERT_EQ(written.size(), 1u);
    text_buffer buffer;
    std::string_view whole;
    std::string reason;
    ASSERT_TRUE(format_release_file(*made, release_file::header, buffer, whole, reason)) << reason;
    std::ifstream file(written[0], std::ios::binary);
    const std::string on_disk((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(on_disk, whole) << "NAME of " << length << " characters";
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vellumtide
