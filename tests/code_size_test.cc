/*
 * Pins the exact text of code size lines, padding included, first as fixed strings, then as
 * captured console output, and last by recomputing the rounding in integers.
 */
#include "programs/code_size.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumtide {
namespace {

struct size_case {
  int64_t value;
  const char* line;
};

TEST(ReportCodeSize, InputCodeSizeLines) {
  // Only one comma is expected, before the last three digits, however large the value: 1000000
  // gives 1000,000. The K figure is padded to six characters and grows beyond that when needed.
  const size_case cases[] = {
      {0, "input code size:  0  [ 0.000K]"},
      {20, "input code size:  20  [ 0.020K]"},
      // Exactly halfway between two thousandths: half up, not printf's half to even.
      {64, "input code size:  64  [ 0.063K]"},
      {999, "input code size:  999  [ 0.976K]"},
      {1000, "input code size:  1,000  [ 0.977K]"},
      {1024, "input code size:  1,024  [ 1.000K]"},
      {1088, "input code size:  1,088  [ 1.063K]"},
      {32768, "input code size:  32,768  [32.000K]"},
      {65536, "input code size:  65,536  [64.000K]"},
      {131072, "input code size:  131,072  [128.000K]"},
      {1000000, "input code size:  1000,000  [976.563K]"},
      // Many 64 KiB windows: past the 32-bit range, counted and shown in full.
      {5000000000, "input code size:  5000000,000  [4882812.500K]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_code_size(c.value, "input code size:  ", ""), c.line) << c.value;
  }
}

TEST(ReportCodeSize, OutCodeSizeLineEndsInCrLfAndGoesToTheConsole) {
  std::string captured;
  console out;
  out.captured = &captured;
  write_console_line(out, format_code_size(1028, "out code size  :  ", "\r\n"));
  write_console_line(out, format_code_size(260, "out code size  :  ", "\r\n"));
  // Each line ends in its own CR LF plus one more LF, which write_console_line adds; the second
  // write appends to the first.
  EXPECT_EQ(captured,
            "out code size  :  1,028  [ 1.004K]\r\n\n"
            "out code size  :  260  [ 0.254K]\r\n\n");
}

TEST(ReportCodeSize, KibRoundsEveryHalfUp) {
  // Every count with an exact half in its thousandths: (value * 1000) % 1024 == 512.
  for (int64_t value = 0; value < 5000; ++value) {
    // Leaves 64, 192, 320 and so on, in steps of 128.
    if (value * 1000 % 1024 != 512) continue;
    // Adding half the divisor rounds up in integers: for 64, 64512 / 1024 is exactly 63, so printf
    // has no tie left to settle.
    const int64_t thousandths = (value * 1000 + 512) / 1024;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%6.3f", static_cast<double>(thousandths) / 1000.0);
    EXPECT_EQ(format_kib(value), expected) << value;
  }
}

}  // namespace
}  // namespace vellumtide
