#include "programs/tool_run.h"
#include "programs/release_steps.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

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

}  // namespace
}  // namespace vellumtide
