// Inputs a build can hand the tool by fault or by mistake, run end to end with the real binary:
// every refused form gives its one line, status -1 and no release file; the odd forms the tool
// reads (empty files, NUL bytes, lines of unknown type) give what the reader documents; and a
// 200 MB input streams through in bounded time and flat memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/hex_reader.h"
#include "core/release_image.h"
#include "tests/hex_input.h"
#include "tests/sanitizers.h"
#include "tests/tool_runner.h"

namespace vellumtide::testing {
namespace {

constexpr int status_complete = 1;
constexpr int status_failed = 255;  // -1 as a shell sees it

std::vector<uint8_t> bytes_from(unsigned first, size_t count) {
  std::vector<uint8_t> data(count);
  for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(first + i);
  return data;
}

// Deterministic noise that holds no line feed and no 0x1A, so it is all one line, and no
// carriage return, which a refusal would name.
std::string noise(size_t length, uint32_t seed) {
  std::string text;
  while (text.size() < length) {
    seed = seed * 1664525u + 1013904223u;
    const char c = static_cast<char>(seed >> 24);
    if (c != '\n' && c != '\x1A' && c != '\r') text += c;
  }
  return text;
}

const std::string good_record = record(0, 0, bytes_from(0, 16));  // 43 characters

std::string refusal(int line, const std::string& what) {
  return "ERROR:  input file app.hex line " + std::to_string(line) + ": " + what + "  !\r\n\n";
}

struct refused_case {
  const char* name;
  std::string input;  // app.hex; unused when it is a folder
  std::string out_size;
  std::string console_after_banner;
  bool input_is_folder = false;
};

std::vector<refused_case> refused_cases() {
  const std::string reserved = "ERROR:  input file app.hex must be 0 at 0xC8~0xCB  !\r\n\n";
  std::vector<uint8_t> stamped_field(16, 0);
  stamped_field[0xCB - 0xC0] = 0x01;
  std::string garbage_lines;
  for (int i = 0; i < 8; ++i) garbage_lines += noise(5, static_cast<uint32_t>(i)) + "\r\n";

  const std::string cut =
      "ERROR:  input file app.hex ends after line 2 without an end-of-file record: the file may "
      "be cut short  !\r\n\n";
  const std::string nothing =
      "ERROR:  input file app.hex holds no data record: there is nothing to release  !\r\n\n";
  const std::string cr =
      "; the line holds a carriage return (0x0D) that is not part of its line end";
  std::string cr_alone;
  for (unsigned address = 0; address < 0x400; address += 16) {
    cr_alone += record(0, address, bytes_from(address, 16)) + "\r";
  }
  cr_alone += end_record + "\r";
  std::string unknown_type_lines;  // 32 characters per line, none of them a hexadecimal digit
  for (int i = 0; i < 8; ++i) {
    unknown_type_lines += std::string(32, static_cast<char>(0x80 + i)) + "\r\n";
  }
  return {
      {"line shorter than 11 characters", lines({good_record, ":1000000", end_record}), "0",
       refusal(2, "line is shorter than 11 characters")},
      {"a lone carriage return is a line of one character", lines({good_record, "\r"}), "0",
       refusal(2, "record does not start with a colon" + cr)},
      // A file that ends its lines with CR alone: one line, and the refusal says what it holds.
      {"lines ended by CR alone", cr_alone, "0",
       refusal(1, "line is longer than 521 characters" + cr)},
      {"two records ended by CR alone", good_record + "\r" + end_record + "\r", "0",
       refusal(1, "record is 56 characters long, 43 expected for byte count 10" + cr)},
      {"data record shorter than its count", lines({good_record.substr(0, 9 + 30)}), "0",
       refusal(1, "record is 39 characters long, 43 expected for byte count 10")},
      {"characters after the checksum", lines({good_record + " ", end_record}), "0",
       refusal(1, "record is 44 characters long, 43 expected for byte count 10")},
      {"count not hexadecimal", lines({":1G" + good_record.substr(3)}), "0",
       refusal(1, "byte count is not hexadecimal")},
      {"address not hexadecimal", lines({good_record, ":10002X00" + good_record.substr(9)}), "0",
       refusal(2, "load address is not hexadecimal")},
      {"negative address from a sign", lines({":10-01000" + good_record.substr(9)}), "0",
       refusal(1, "load address is not hexadecimal")},
      {"wrong checksum", lines({good_record.substr(0, 41) + "00", end_record}), "0",
       refusal(1, "record checksum 00, 78 expected")},
      {"record type of two digits", lines({":00000011EF", good_record, end_record}), "0",
       refusal(1, "record type 11 is not one of 00 to 05")},
      {"record past 0xFFFF", lines({record(0, 0xFFF1, bytes_from(0, 16))}), "0",
       refusal(1, "data record runs past 0xFFFF")},
      {"data in a second window",
       lines({good_record, record(4, 0, {0, 1}), good_record, end_record}), "0",
       refusal(3,
               "data in a second 64 KiB window (upper address 0x0001; the data before it is in "
               "0x0000)")},
      {"data placed by a segment", lines({record(2, 0, {0x01, 0x23}), good_record, end_record}),
       "0",
       refusal(2,
               "data placed by an extended segment address (segment 0x0123), which a release "
               "cannot carry")},
      // Segments on a window boundary name a window, but not together with a type-04 value,
      // which readers combine with them differently, and not a second window.
      {"segment beside an upper address",
       lines({record(4, 0, {0, 1}), record(2, 0, {0x10, 0}), good_record, end_record}), "0",
       refusal(3,
               "data placed by an extended segment address (segment 0x1000) and an extended "
               "linear address (0x0001) together, which readers combine differently")},
      {"segment naming a second window",
       lines({good_record, record(2, 0, {0x10, 0}), good_record, end_record}), "0",
       refusal(3,
               "data in a second 64 KiB window (segment 0x1000 names 0x0001; the data before "
               "it is in 0x0000)")},
      {"type-04 line naming another window than the segments",
       lines({record(4, 0, {0, 0}), record(2, 0, {0x10, 0}), good_record, end_record}), "0",
       refusal(1,
               "extended linear address 0x0000 names another window than the data's (0x0001, "
               "named by extended segment addresses)")},
      // Address records as other readers demand them: address field 0000, an empty end record.
      {"type-04 record with an address field", lines({":020001040000F9", good_record, end_record}),
       "0", refusal(1, "type-04 record's address field is 0001, 0000 expected")},
      {"type-05 record with an address field",
       lines({good_record, record(5, 0x0004, {0, 0, 0, 0xCD}), end_record}), "0",
       refusal(2, "type-05 record's address field is 0004, 0000 expected")},
      {"end record with data", lines({good_record, record(1, 0, {0xAA})}), "0",
       refusal(2, "type-01 record holds 1 bytes, 0 expected")},
      // A compiler's trailer ends the input only after an end record.
      {"trailer before the end record", lines({good_record, ";PIC12F675", end_record}), "0",
       refusal(2, "record does not start with a colon")},
      {"line of 522 characters", lines({good_record, good_record + std::string(479, '0')}), "0",
       refusal(2, "line is longer than 521 characters")},
      // Far into the file, and straddling a boundary of the reader's 64 KiB blocks (the one at
      // 256 KiB): the line number still counts, and the part held over from the block before
      // counts towards the length.
      {"over-long line after 262,000 blank lines", std::string(262000, '\n') + noise(600, 7), "0",
       refusal(262001, "line is longer than 521 characters")},
      {"NUL byte in the count", lines({std::string(":\0", 2) + good_record.substr(2)}), "0",
       refusal(1, "byte count is not hexadecimal")},
      {"NUL byte in the address", lines({std::string(":1000\0", 6) + good_record.substr(6)}), "0",
       refusal(1, "load address is not hexadecimal")},
      {"NUL byte in the type", lines({std::string(":1000000\0", 9) + good_record.substr(9)}), "0",
       refusal(1, "record type is not hexadecimal")},
      {"NUL byte in the data",
       lines({std::string(":01000000\0"
                          "4FF",
                          13),
              end_record}),
       "0", refusal(1, "data is not hexadecimal")},
      {"binary garbage without a line feed", noise(4096, 1), "0",
       refusal(1, "line is longer than 521 characters")},
      {"binary garbage in short pieces", garbage_lines, "0",
       refusal(1, "record does not start with a colon")},
      {"binary lines of unknown type", unknown_type_lines, "0",
       refusal(1, "record does not start with a colon")},
      {"cut after a data record", lines({record(4, 0, {0, 0}), good_record}), "0", cut},
      {"cut by an end-of-input byte",
       lines({record(4, 0, {0, 0}), good_record}) + "\x1A" + lines({end_record}), "0", cut},
      {"empty file", "", "0", nothing},
      {"only blank lines", "\r\n\n  \t \r\n\t\n\n", "0", nothing},
      {"garbage after an end-of-input byte", std::string("\x1A") + noise(4096, 3), "0", nothing},
      {"reserved field not zero", lines({record(0, 0xC0, stamped_field), end_record}), "0",
       reserved},
      {"reserved field set by a record below data_end",
       lines({record(0, 0xC0, stamped_field), record(0, 0, bytes_from(0, 16)), end_record}), "0",
       reserved},
      // The field is checked even where the data ends before it.
      {"reserved field set beyond the end of the data",
       lines({record(0, 0xCB, {0x01}), good_record, end_record}), "0", reserved},
      {"data ending past 65,532", lines({record(0, 0xFFFA, bytes_from(1, 3)), end_record}), "0",
       "input code size:  3  [ 0.003K]\n"
       "ERROR:  data ends at 0xFFFD: app size 0x10001 is more than the 0x10000 bytes of the "
       "image  !\r\n\n"},
      {"minimum size above 64 KiB", lines({good_record, end_record}), "65",
       "input code size:  16  [ 0.016K]\n"
       "ERROR:  out_size 65 asks for 66560 bytes, more than the 65536 bytes of the image  !\r\n\n"},
      {"largest minimum size, 100 KiB", lines({good_record, end_record}), "100",
       "input code size:  16  [ 0.016K]\n"
       "ERROR:  out_size 100 asks for 102400 bytes, more than the 65536 bytes of the image  !"
       "\r\n\n"},
      {"block of 65 KiB", lines({good_record, end_record}), "165",
       "input code size:  16  [ 0.016K]\n"
       "ERROR:  out_size 165 asks for 66560 bytes, more than the 65536 bytes of the image  !"
       "\r\n\n"},
      {"out_size beyond 32 bits of bytes", lines({good_record, end_record}), "99999999999",
       "input code size:  16  [ 0.016K]\n"
       "ERROR:  out_size 2147483647 asks for 2199023152128 bytes, more than the 65536 bytes of "
       "the image  !\r\n\n"},
      {"a folder named app.hex", "", "0",
       "ERROR:  input file app.hex could not be read to its end  !\r\n\n", true},
  };
}

// A row's name as a test name: letters and digits, everything else an underscore.
template <typename row>
std::string case_name(const ::testing::TestParamInfo<row>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    const char c = *p;
    name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
  }
  return name;
}

// gtest prints a row as its name, not as its bytes.
void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class refused_input : public ::testing::TestWithParam<refused_case> {};

TEST_P(refused_input, gives_one_line_status_minus_one_and_no_file) {
  const refused_case& c = GetParam();
  temp_folder dir;
  if (c.input_is_folder) {
    std::filesystem::create_directory(dir.path() / "app.hex");
  } else {
    write_file(dir.path() / "app.hex", c.input);
  }
  const tool_result result = run_tool(dir.path(), {"app", c.out_size, "cbad"});
  EXPECT_EQ(after_banner(result.console), c.console_after_banner);
  EXPECT_EQ(result.status, status_failed);
  EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"app.hex"});
}

INSTANTIATE_TEST_SUITE_P(malformed, refused_input, ::testing::ValuesIn(refused_cases()),
                         case_name<refused_case>);

// Forms of real builds' files the reader takes: what they give is fixed.
struct read_case {
  const char* name;
  std::string input;
  std::string console_after_banner;
  std::string binary_name;
  std::string binary;
};

std::vector<read_case> read_cases() {
  const std::string two_bytes_console =
      "input code size:  2  [ 0.002K]\n"
      "\n app size:  0006 ;   CRC: 6190\n \n"
      "out code size  :  6  [ 0.006K]\r\n\n"
      "create file: app_00_00_V0.0_CRC3D9B.bin  success!\r\n\n";
  const std::string two_bytes("\x12\xAB\x90\x61\0\0", 6);
  return {
      // A file from a system that ends its input with 0x1A: nothing after it is read.
      {"garbage after an end-of-input byte",
       lines({":0200000012AB41", end_record}) + "\x1A" + noise(4096, 3), two_bytes_console,
       "app_00_00_V0.0_CRC3D9B.bin", two_bytes},
      // Blank lines, lower-case digits, LF alone, and type-04 and type-02 records that place
      // nothing elsewhere.
      {"blank lines and harmless address records",
       "\r\n:020000040000FA\n  \t\r\n:020000020000FC\r\n:0200000012ab41\r\n\r\n:00000001ff",
       two_bytes_console, "app_00_00_V0.0_CRC3D9B.bin", two_bytes},
      // CCS C for PIC ends its files with comment lines after the end record.
      {"compiler trailer after the end record",
       lines(
           {":0200000012AB41", end_record, ";PIC12F675", ";CRC=0618  CREATED=\"09-Jan-12 18:31\""}),
       two_bytes_console, "app_00_00_V0.0_CRC3D9B.bin", two_bytes},
      // Empty data records place nothing, not even at the top of the window.
      {"empty data records at the end and at 0xFFFE",
       lines({":0200000012AB41", ":00010000FF", ":00FFFE0003", end_record, ":0000000000"}),
       two_bytes_console, "app_00_00_V0.0_CRC3D9B.bin", two_bytes},
      // Older tools put a start address in the end record's address field.
      {"end record with an address field", lines({":0200000012AB41", ":00123401B9"}),
       two_bytes_console, "app_00_00_V0.0_CRC3D9B.bin", two_bytes},
      // Records written below the end of the data after it, as SDCC writes them.
      {"records out of order", lines({":0100010034CA", ":0100000012ED", end_record}),
       "input code size:  2  [ 0.002K]\n"
       "\n app size:  0006 ;   CRC: 13C6\n \n"
       "out code size  :  6  [ 0.006K]\r\n\n"
       "create file: app_00_00_V0.0_CRC9A22.bin  success!\r\n\n",
       "app_00_00_V0.0_CRC9A22.bin", std::string("\x12\x34\xC6\x13\0\0", 6)},
  };
}

void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

class read_input : public ::testing::TestWithParam<read_case> {};

TEST_P(read_input, is_released_with_all_its_data) {
  const read_case& c = GetParam();
  temp_folder dir;
  write_file(dir.path() / "app.hex", c.input);
  const tool_result result = run_tool(dir.path(), {"app", "0", "d"});
  EXPECT_EQ(after_banner(result.console), c.console_after_banner);
  EXPECT_EQ(result.status, status_complete);
  EXPECT_EQ(list_files(dir.path()), (std::vector<std::string>{"app.hex", c.binary_name}));
  EXPECT_EQ(read_file(dir.path() / c.binary_name), c.binary);
}

INSTANTIATE_TEST_SUITE_P(odd, read_input, ::testing::ValuesIn(read_cases()), case_name<read_case>);

// Inputs the fuzzer found, kept as regression tests. The sanitizers of the asan build are what
// catch a relapse here, as they caught the original.
TEST(fuzz_findings, empty_view_without_data_reads_as_an_empty_file) {
  // An empty input held in memory may be a view with no data behind it; the reader handed its
  // null pointer to memchr.
  auto image = std::make_unique<release_image>();
  hex_text_reader reader;
  reader.image = image.get();
  EXPECT_TRUE(feed_hex_text(reader, std::string_view()));
  EXPECT_FALSE(finish_hex_text(reader));
  EXPECT_EQ(reader.refused.reason, "holds no data record: there is nothing to release");
  EXPECT_EQ(image->data_end, 0);
  EXPECT_EQ(image->input_code_size, 0);
}

// One 64 KiB window: its type-04 line, then 4,095 records of 16 bytes up to 0xFFEF, so that the
// release fits, then the end record. The reserved field stays zero.
std::string window_text() {
  std::string text = record(4, 0, {0, 0}) + "\r\n";
  for (unsigned offset = 0; offset < 0xFFF0; offset += 16) {
    std::vector<uint8_t> data(16);
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned p = offset + i;
      const bool reserved = p >= 0xC8 && p <= 0xCB;
      data[i] = reserved ? 0 : static_cast<uint8_t>((p * 7 + (p >> 8)) ^ 0x5A);
    }
    text += record(0, offset, data) + "\r\n";
  }
  return text + end_record + "\r\n";
}

// The console after the input code size line: what the window's data gives.
std::string after_code_size_line(const std::string& console) {
  const size_t at = console.find("input code size:");
  if (at == std::string::npos) return console;
  return console.substr(console.find('\n', at) + 1);
}

// The same window's records written over and over, under one type-04 line: valid input, since
// identical bytes land on the same addresses.
TEST(large_input, streams_200_mb_of_windows_in_bounded_time_and_flat_memory) {
  temp_folder dir;
  constexpr int windows = 1086;  // 184,275 bytes each: just over 200 MB
  const std::string window = window_text();
  const size_t records_from = window.find('\n') + 1;
  const size_t records_to = window.rfind(end_record);
  const std::string_view records =
      std::string_view(window).substr(records_from, records_to - records_from);
  {
    std::FILE* file = std::fopen((dir.path() / "app.hex").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(window.data(), 1, records_from, file), records_from);
    for (int k = 0; k < windows; ++k) {
      ASSERT_EQ(std::fwrite(records.data(), 1, records.size(), file), records.size());
    }
    const std::string tail = end_record + "\r\n";
    ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), file), tail.size());
    ASSERT_EQ(std::fclose(file), 0);
  }
  ASSERT_GT(std::filesystem::file_size(dir.path() / "app.hex"), 200'000'000u);

  const auto start = std::chrono::steady_clock::now();
  const tool_result result = run_tool(dir.path(), {"app"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const long peak_kib = usage.ru_maxrss;
  // The processor time the run took: the work it did, which neither other programs on a loaded
  // machine nor a wait for the disk add to, as they add to the time on the clock.
  const double cpu_seconds =
      static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

  ASSERT_EQ(result.status, status_complete) << result.console;
  // Every record of every window counted: 1,086 x 65,520 bytes.
  EXPECT_NE(result.console.find("input code size:  71154,720  [69487.031K]\n"), std::string::npos)
      << result.console;
  // The image is the window's, as a file of that window alone gives it.
  temp_folder alone;
  write_file(alone.path() / "app.hex", window);
  const tool_result reference = run_tool(alone.path(), {"app"});
  EXPECT_EQ(after_code_size_line(result.console), after_code_size_line(reference.console));
  EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"app.hex"});

  // A read that is linear in the input takes about a second here; one that rescans what it has
  // read, or holds it, takes minutes or runs out of memory long before.
  std::printf("200 MB read in %.2f s (%.2f s of processor time), peak resident set %ld KiB\n",
              seconds, cpu_seconds, peak_kib);
  EXPECT_LT(cpu_seconds, 60.0);
#ifndef VELLUMTIDE_UNDER_ASAN
  // The sanitizer's shadow memory is no measure of the tool's; unsanitized, the tool keeps one
  // image and one read block whatever the input's size.
  EXPECT_LT(peak_kib, 16 * 1024);
#endif
}

}  // namespace
}  // namespace vellumtide::testing
