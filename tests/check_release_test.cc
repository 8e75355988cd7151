// The checker in memory: releases made by the tool's own stages and writers must pass, with the
// ok line saying what could be checked; damaged copies of them must fail for the right reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "programs/checker_run.h"
#include "check/image_checks.h"
#include "core/crc16.h"
#include "core/release.h"
#include "core/release_files.h"
#include "core/text_writers.h"
#include "tests/formatted_files.h"
#include "tests/hex_input.h"
#include "tests/tool_runner.h"

namespace vellumtide {
namespace {

using testing::read_file;
using testing::temp_folder;
using testing::write_file;

// A release made by the tool's own core, under base "app".
struct built_release {
  std::unique_ptr<release> made = std::make_unique<release>();
  release_image* image = &made->image;
  std::string ver_str;
};

// One of its files, as the tool formats it.
struct named_file {
  std::string name;
  std::string contents;
};

built_release release_of(const std::string& hex_text, int32_t out_size) {
  built_release r;
  release_request request;
  request.out_size = out_size;
  request.output_base_name = "app";
  refusal refused;
  EXPECT_TRUE(make_release_from_text(request, hex_text, *r.made, refused)) << refused.reason;
  r.ver_str = r.made->ver_str;
  return r;
}

std::vector<named_file> files_of(const built_release& r) {
  std::vector<named_file> files;
  text_buffer buffer;
  for (const release_file_row& row : release_file_rows) {
    std::string_view bytes;
    std::string reason;
    EXPECT_TRUE(format_release_file(*r.made, row.file, buffer, bytes, reason)) << reason;
    files.push_back({r.made->names.*row.name, std::string(bytes)});
  }
  return files;
}

std::string record(int32_t address, const std::vector<uint8_t>& data) {
  return testing::data_record(static_cast<unsigned>(address), data) + "\r\n";
}

// An input whose data runs from 0 to data_end, with tag bytes 0x11 0x22 0x33 0x44 where the data
// reaches them and a zero reserved field; 16-byte records, the last one shorter.
std::string input_ending_at(int32_t data_end) {
  std::vector<uint8_t> bytes(static_cast<size_t>(data_end));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 0x5B);
  const uint8_t tag[] = {0x11, 0x22, 0x33, 0x44};
  for (size_t i = 0; i < 4; ++i) {
    if (0xC2 + i < bytes.size()) bytes[0xC2 + i] = tag[i];
  }
  for (size_t i = 0xC8; i < 0xCC && i < bytes.size(); ++i) bytes[i] = 0;
  std::string text = ":020000040000FA\r\n";
  for (int32_t p = 0; p < data_end; p += 16) {
    const auto end = static_cast<size_t>(std::min(data_end, p + 16));
    text +=
        record(p, std::vector<uint8_t>(bytes.begin() + p, bytes.begin() + static_cast<long>(end)));
  }
  return text + ":0400000500000000F7\r\n:00000001FF\r\n";
}

std::string expected_ok_line(const release_image& image, const std::string& notes) {
  // The byte count with its thousands set off, as in the release console: at most 65,536.
  const int32_t size = image.out_code_size;
  char count[16];
  if (size >= 1000) {
    std::snprintf(count, sizeof count, "%d,%03d", size / 1000, size % 1000);
  } else {
    std::snprintf(count, sizeof count, "%d", size);
  }
  char text[200];
  std::snprintf(text, sizeof text, "%s bytes, app size 0x%04X, app CRC %04X%s, CRC %04X", count,
                static_cast<unsigned>(image.app_size), unsigned{image.app_crc}, notes.c_str(),
                unsigned{image.out_crc});
  return text;
}

void expect_all_ok(const built_release& r, const std::string& expected, const std::string& label) {
  for (const named_file& file : files_of(r)) {
    checked_release checked;
    std::string reason;
    ASSERT_TRUE(check_release_text(file.name, file.contents, checked, reason))
        << label << " " << file.name << ": " << reason;
    EXPECT_EQ(describe_release(checked), expected) << label << " " << file.name;
  }
}

std::string line_of(const std::string& text, int n);

// The tool still writes a release whose data ends before 0xCC; the bootloader takes none.
TEST(CheckRelease, SmallReleaseIsBadAsTheBootloaderHasIt) {
  const built_release r = release_of(
      ":020000040000FA\r\n:10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n", 0);
  for (const named_file& file : files_of(r)) {
    checked_release checked;
    std::string reason;
    EXPECT_FALSE(check_release_text(file.name, file.contents, checked, reason)) << file.name;
    EXPECT_EQ(reason,
              "holds 20 bytes, ending before the length stamp at 0xC8..0xCB; the "
              "bootloader's check says VELLUMTIDE_APP_BAD_SIZE")
        << file.name;
  }
}

TEST(CheckRelease, CopiedLinesKeepTheirCase) {
  const built_release r = release_of(
      ":020000040000fa\r\n:10000000000102030405060708090A0B0C0D0E0F78\r\n"
      ":1000C0000000000000000000000000000000000030\r\n:04000005000000cd2a\r\n:00000001FF\r\n",
      0);
  const std::string hex = testing::hex_text(*r.image);
  ASSERT_EQ(line_of(hex, 1), ":020000040000fa");
  checked_release checked;
  std::string reason;
  EXPECT_TRUE(check_release_text("app" + r.ver_str + ".hex", hex, checked, reason)) << reason;
}

// Where the data ends decides what the appended CRC covered. From 0xCC on, every end, at its
// actual size, grown and rounded, passes; before it the app CRC lies on the stamp or the file
// ends before it, and the bootloader refuses every file, whatever its format.
TEST(CheckRelease, EveryWayTheDataCanEndAroundTagAndStamp) {
  struct end_case {
    int32_t data_end;
    int32_t out_size;
  };
  const end_case cases[] = {
      {1, 0},    {1, 1},    {0xBE, 0}, {0xC1, 0}, {0xC1, 1},    {0xC3, 1},    {0xC5, 0},
      {0xC6, 0}, {0xC7, 0}, {0xC7, 1}, {0xC8, 0}, {0xC9, 0},    {0xCA, 0},    {0xCB, 0},
      {0xCB, 1}, {0xCC, 0}, {0xCC, 1}, {0xCD, 0}, {0x3FC, 101}, {0x400, 104}, {0xFFFC, 0},
  };
  const std::string bootloader = "; the bootloader's check says VELLUMTIDE_APP_";
  for (const auto& c : cases) {
    const built_release r = release_of(input_ending_at(c.data_end), c.out_size);
    char label[40];
    std::snprintf(label, sizeof label, "data_end 0x%X out_size %d",
                  static_cast<unsigned>(c.data_end), c.out_size);
    if (c.data_end >= 0xCC) {
      expect_all_ok(r, expected_ok_line(*r.image, ""), label);
      continue;
    }
    for (const named_file& file : files_of(r)) {
      checked_release checked;
      std::string reason;
      EXPECT_FALSE(check_release_text(file.name, file.contents, checked, reason)) << label;
      EXPECT_NE(reason.find(bootloader), std::string::npos) << label << ": " << reason;
    }
  }
}

std::string flip_byte(std::string text, size_t at, char with) {
  text[at] = with;
  return text;
}

// The n-th line (from 1) of a CR LF text, and where it starts.
size_t line_start(const std::string& text, int n) {
  size_t at = 0;
  for (int i = 1; i < n; ++i) at = text.find("\r\n", at) + 2;
  return at;
}

std::string without_line(const std::string& text, int n) {
  const size_t start = line_start(text, n);
  return text.substr(0, start) + text.substr(text.find("\r\n", start) + 2);
}

std::string replace_line(const std::string& text, int n, const std::string& line) {
  const size_t start = line_start(text, n);
  return text.substr(0, start) + line + text.substr(text.find("\r\n", start));
}

std::string line_of(const std::string& text, int n) {
  const size_t start = line_start(text, n);
  return text.substr(start, text.find("\r\n", start) - start);
}

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string lf_only(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// A different upper-case digit.
char other_digit(char c) { return c == '0' ? '1' : '0'; }

TEST(CheckRelease, DamagedFilesFailForTheRightReason) {
  const std::string input = read_file(std::string(VELLUMTIDE_SOURCE_DIR) + "/examples/app.hex");
  const built_release r = release_of(input, 32);
  ASSERT_EQ(r.ver_str, "_01_02_V3.4_CRC96EE");
  const std::vector<named_file> files = files_of(r);
  const std::string& h = files[0].contents;
  const std::string& hex = files[1].contents;
  const std::string& ap = files[2].contents;
  const std::string& bin = files[3].contents;
  const std::string tag = r.ver_str;

  struct damage {
    const char* what;
    std::string name;
    std::string contents;
    std::string reason;  // the reason, or its start when it ends in a computed CRC
  };
  const std::string ap_line_17 = line_of(ap, 17);
  const damage cases[] = {
      // Raw binary.
      {"bin byte flipped in the app", "app" + tag + ".bin", flip_byte(bin, 0x10, '\x01'),
       "app CRC 9EC2 at 0x0400, the bytes before it give 953C; the bootloader's check says "
       "VELLUMTIDE_APP_BAD_CRC"},
      {"bin byte flipped in the growth", "app" + tag + ".bin", flip_byte(bin, 0x7000, '\x01'),
       "CRC "},
      {"bin length stamp damaged", "app" + tag + ".bin", flip_byte(bin, 0xCA, '\x01'),
       "length stamp at 0xC8 gives app size 0x10404, more than the file's 32,768 bytes; the "
       "bootloader's check says VELLUMTIDE_APP_BAD_SIZE"},
      {"bin truncated inside the app", "app" + tag + ".bin", bin.substr(0, 0x300),
       "length stamp at 0xC8 gives app size 0x0404, more than the file's 768 bytes"},
      {"bin truncated in the growth", "app" + tag + ".bin", bin.substr(0, 0x1000), "CRC "},
      {"bin truncated before the stamp", "app" + tag + ".bin", bin.substr(0, 0x80),
       "holds 128 bytes, ending before the length stamp at 0xC8..0xCB; the bootloader's check "
       "says VELLUMTIDE_APP_BAD_SIZE"},
      {"bin with its stamp below the smallest", "app" + tag + ".bin",
       flip_byte(flip_byte(bin, 0xC8, '\xCF'), 0xC9, '\0'),
       "length stamp at 0xC8 gives app size 0x00CF, less than the smallest, 0x00D0; the "
       "bootloader's check says VELLUMTIDE_APP_BAD_SIZE"},
      {"bin with an erased stamp", "app" + tag + ".bin",
       bin.substr(0, 0xC8) + std::string(4, '\xFF') + bin.substr(0xCC),
       "length stamp at 0xC8 reads 0xFFFFFFFF: nothing was released there; the bootloader's "
       "check says VELLUMTIDE_APP_EMPTY"},
      {"bin with a byte appended", "app" + tag + ".bin", bin + '\0', "CRC "},
      {"bin renamed with another CRC", "app_01_02_V3.4_CRC1234.bin", bin,
       "CRC 96EE of the 32,768 bytes, the name says 1234"},
      {"bin renamed with another id", "app_01_03_V3.4_CRC96EE.bin", bin,
       "tag byte at 0xC3 is 02, the name says 03"},
      {"bin renamed with another version", "app_01_02_VDB4_CRC96EE.bin", bin,
       "tag byte at 0xC4 is 03, the name says DB"},
      {"bin empty", "app" + tag + ".bin", "",
       "empty file; the bootloader's check says VELLUMTIDE_APP_BAD_SIZE"},
      {"bin larger than the image", "app" + tag + ".bin", std::string(65537, '\0'),
       "holds 65,537 bytes, more than the 65,536 of the image"},
      {"name without a tag", "app.bin", bin, "name has no release tag before its extension"},
      // Intel HEX expansion: line 1 is the type-04 record, line 2 the record at 0.
      {"hex digit flipped", "app" + tag + ".hex", flip_byte(hex, line_start(hex, 3) + 9, 'F'),
       "line 3: record checksum "},
      {"hex record checksum wrong", "app" + tag + ".hex",
       replace_line(hex, 5, line_of(hex, 5).substr(0, 41) + "00"), "line 5: record checksum 00, "},
      {"hex record missing", "app" + tag + ".hex", without_line(hex, 4),
       "line 4: record at 0x0030, 0x0020 expected"},
      {"hex records swapped", "app" + tag + ".hex",
       replace_line(replace_line(hex, 4, line_of(hex, 5)), 5, line_of(hex, 4)),
       "line 4: record at 0x0030, 0x0020 expected"},
      {"hex record in lower case", "app" + tag + ".hex",
       replace_line(hex, 2, lower_case(line_of(hex, 2))),
       "line 2: not a data record of 1 to 16 bytes in upper-case digits"},
      {"hex short record before the last", "app" + tag + ".hex",
       replace_line(hex, 2, record(0, {0x0B, 0x30}).substr(0, 15)),
       "line 3: data record after a short one"},
      {"hex empty line among the records", "app" + tag + ".hex",
       replace_line(hex, 3, line_of(hex, 3) + "\r\n"), "line 5: not :00000001FF"},
      {"hex truncated at a line end", "app" + tag + ".hex", hex.substr(0, line_start(hex, 100)),
       "ends before :00000001FF"},
      {"hex truncated inside a line", "app" + tag + ".hex",
       hex.substr(0, line_start(hex, 100) + 20), "line 100: does not end with CR LF"},
      {"hex with LF line ends", "app" + tag + ".hex", lf_only(hex),
       "line 1: does not end with CR LF"},
      {"hex type-04 line damaged", "app" + tag + ".hex", replace_line(hex, 1, ":020000040001FA"),
       "line 1: record checksum FA, F9 expected"},
      {"hex type-04 line cut short", "app" + tag + ".hex", replace_line(hex, 1, ":0200000400"),
       "line 1: not a well-formed type-04 record"},
      // Every reader of a type-04 or type-05 line demands the address field 0000.
      {"hex type-04 line with an address field", "app" + tag + ".hex",
       replace_line(hex, 1, ":020001040000F9"),
       "line 1: type-04 record's address field is 0001, 0000 expected"},
      {"hex type-05 line with an address field", "app" + tag + ".hex",
       replace_line(hex, 2050, ":04000105000000cd29"),
       "line 2050: type-05 record's address field is 0001, 0000 expected"},
      {"hex type-05 line damaged", "app" + tag + ".hex",
       replace_line(hex, 2050, ":04000005000000CD2B"),
       "line 2050: record checksum 2B, 2A expected"},
      // A programmer takes the copied lines' data by their count and type: a count that does not
      // fit the type, or a type whose high digit is not 0, is no copied line, checksum or not.
      {"hex type-04 line with count 03", "app" + tag + ".hex",
       replace_line(hex, 1, ":030000040000F9"), "line 1: not a well-formed type-04 record"},
      {"hex type-05 line with count 05", "app" + tag + ".hex",
       replace_line(hex, 2050, ":05000005000000CD29"),
       "line 2050: not a well-formed type-05 record"},
      {"hex type-14 line for the type-04 line", "app" + tag + ".hex",
       replace_line(hex, 1, ":020000140000EA"), "line 1: neither a type-04 record nor empty"},
      {"hex type-15 line for the type-05 line", "app" + tag + ".hex",
       replace_line(hex, 2050, ":04000015000000CD1A"),
       "line 2050: neither a data record, a type-05 record nor empty"},
      {"hex without its type-04 line", "app" + tag + ".hex", without_line(hex, 1),
       "line 1: neither a type-04 record nor empty"},
      {"hex without :00000001FF", "app" + tag + ".hex", hex.substr(0, hex.size() - 13),
       "ends before :00000001FF"},
      {"hex with text after :00000001FF", "app" + tag + ".hex", hex + ":00000001FF\r\n",
       "line 2052: text after :00000001FF"},
      {"hex empty", "app" + tag + ".hex", "", "empty file"},
      {"hex with another record type inside", "app" + tag + ".hex",
       replace_line(hex, 10, ":0400000300001234B3"),
       "line 10: neither a data record, a type-05 record nor empty"},
      // Byte list: line k + 1 holds byte k.
      {"byte list digit flipped", "app_AP" + tag + ".hex",
       replace_line(ap, 17, std::string(1, other_digit(ap_line_17[0])) + ap_line_17[1]),
       "app CRC 9EC2 at 0x0400, the bytes before it give "},
      {"byte list in lower case", "app_AP" + tag + ".hex", lower_case(ap),
       "line 1: not two upper-case hexadecimal digits"},
      {"byte list line of three digits", "app_AP" + tag + ".hex", replace_line(ap, 9, "0B0"),
       "line 9: not two upper-case hexadecimal digits"},
      {"byte list truncated", "app_AP" + tag + ".hex", ap.substr(0, 4 * 0x300),
       "length stamp at 0xC8 gives app size 0x0404, more than the file's 768 bytes"},
      {"byte list without its last line end", "app_AP" + tag + ".hex", ap.substr(0, ap.size() - 2),
       "line 32768: does not end with CR LF"},
      {"byte list renamed without _AP", "app" + tag + ".hex", ap,
       "a byte list, but its name has no _AP before the tag"},
      // C header: line 1 the array, line 2 the comment, line k + 3 the row of bytes 8k..8k+7.
      {"header entry flipped", "app" + tag + ".h",
       flip_byte(h, line_start(h, 4) + 4, other_digit(h[line_start(h, 4) + 4])),
       "app CRC 9EC2 at 0x0400, the bytes before it give "},
      {"header row missing", "app" + tag + ".h", without_line(h, 10),
       "line 1: array length 0x8000, the rows hold 32,760 bytes"},
      {"header last row missing", "app" + tag + ".h", without_line(h, 4098),
       "line 1: array length 0x8000, the rows hold 32,760 bytes"},
      {"header short row inside", "app" + tag + ".h",
       replace_line(h, 5, line_of(h, 5).substr(0, 1 + 6 * 6 + 5)), "line 6: row after a short one"},
      {"header row with a blank at its end", "app" + tag + ".h",
       replace_line(h, 5, line_of(h, 5) + " "),
       "line 5: not a row of one to eight \"0xHH,\" entries"},
      {"header row of nine", "app" + tag + ".h", replace_line(h, 5, line_of(h, 5) + " 0x00,"),
       "line 5: not a row of one to eight \"0xHH,\" entries"},
      {"header empty", "app" + tag + ".h", "", "empty file"},
      {"header renamed to another base", "other" + tag + ".h", h,
       "line 1: array name \"app\" does not match the file name"},
      {"header renamed to a base that only ends in the name", "myapp" + tag + ".h", h,
       "line 1: array name \"app\" does not match the file name"},
      // The tool names the array after the base's last backslash, so no array name holds one.
      {"header array named with a backslash", "fw\\app" + tag + ".h",
       replace_line(replace_line(h, 1, "\tfw\\app[0x8000] = {"), 2, "\t// fw\\app" + tag),
       "line 1: array name \"fw\\app\" does not match the file name"},
      {"header renamed with another CRC", "app_01_02_V3.4_CRC96EF.h", h,
       "line 2: the comment's tag \"_01_02_V3.4_CRC96EE\" is not the file name's "
       "\"_01_02_V3.4_CRC96EF\""},
      {"header comment of another array", "app" + tag + ".h", replace_line(h, 2, "\t// ap" + tag),
       "line 2: the comment does not name the array \"app\""},
      {"header length with a leading zero", "app" + tag + ".h",
       replace_line(h, 1, "\tapp[0x08000] = {"),
       "line 1: array length \"08000\" is not lower-case hexadecimal without leading zeros"},
      {"header without its first line", "app" + tag + ".h", without_line(h, 1),
       "line 1: not \"\\t<name>[0x<length>] = {\""},
      {"header without its closing line", "app" + tag + ".h", h.substr(0, h.size() - 4),
       "ends before \"};\""},
      {"header with text after its closing line", "app" + tag + ".h", h + "\r\n",
       "line 4100: text after \"};\""},
  };
  for (const auto& c : cases) {
    checked_release checked;
    std::string reason;
    EXPECT_FALSE(check_release_text(c.name, c.contents, checked, reason)) << c.what;
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.what << ": " << reason;
  }
  // The undamaged files pass, so each case above fails for its damage alone; so does the header
  // under a folder the tool was not given, of either kind.
  for (const named_file& file : files) {
    checked_release checked;
    std::string reason;
    EXPECT_TRUE(check_release_text(file.name, file.contents, checked, reason)) << reason;
  }
  // An expansion under a byte list's name is the expansion of the base that ends in _AP.
  {
    checked_release checked;
    std::string reason;
    EXPECT_TRUE(check_release_text("app_AP" + tag + ".hex", hex, checked, reason)) << reason;
    EXPECT_EQ(checked.release_key, "app_AP" + tag);
    EXPECT_TRUE(check_release_text("app_AP" + tag + ".hex", ap, checked, reason)) << reason;
    EXPECT_EQ(checked.release_key, "app" + tag);
  }
  for (const char* folder : {"out/", "fw\\"}) {
    checked_release checked;
    std::string reason;
    EXPECT_TRUE(check_release_text(std::string(folder) + "app" + tag + ".h", h, checked, reason))
        << folder << ": " << reason;
  }
}

// With a slot size, the bootloader's rule: an app size above the slot is BAD, and the slot is
// the file's first slot-size bytes.
TEST(CheckRelease, SlotSizeTakesTheBootloadersRule) {
  const built_release r = release_of(input_ending_at(0x400), 2);
  const std::string bin = std::string(binary_file_bytes(*r.image));
  const std::string name = "app" + r.ver_str + ".bin";
  struct slot_case {
    uint64_t slot_size;
    std::string reason;  // empty: ok
  };
  const slot_case cases[] = {
      {0, ""},
      {0x404, ""},
      {0x800, ""},
      {0x10000, ""},
      {0x403,
       "length stamp at 0xC8 gives app size 0x0404, more than the slot's 1,027 bytes; the "
       "bootloader's check says VELLUMTIDE_APP_BAD_SIZE"},
      {0xCB,
       "the slot's 203 bytes end before the length stamp at 0xC8..0xCB; the bootloader's check "
       "says VELLUMTIDE_APP_BAD_SIZE"},
  };
  for (const slot_case& c : cases) {
    checked_release checked;
    std::string reason;
    EXPECT_EQ(check_release_text(name, bin, checked, reason, c.slot_size), c.reason.empty())
        << c.slot_size;
    EXPECT_EQ(reason, c.reason) << c.slot_size;
  }
}

// Reads the files through run_release_check; returns its console text.
std::string run_on(const std::vector<std::string>& args, int& status) {
  std::string said;
  console out;
  out.captured = &said;
  status = run_release_check(args, out);
  return said;
}

// The image with the generator polynomial XORed into its growth: every CRC stays as it was, so
// a file of it passes on its own.
std::unique_ptr<release_image> changed_under_the_same_crcs(const release_image& image) {
  auto changed = std::make_unique<release_image>(image);
  changed->hex_data[0x800] ^= 0x01;
  changed->hex_data[0x801] ^= 0x10;
  changed->hex_data[0x802] ^= 0x21;
  return changed;
}

TEST(CheckRelease, FilesOfOneReleaseMustHoldTheSameBytes) {
  const std::string input = read_file(std::string(VELLUMTIDE_SOURCE_DIR) + "/examples/app.hex");
  const built_release r = release_of(input, 32);
  temp_folder folder;
  const std::string dir = folder.path().string() + "/";
  const std::string bin = dir + "app" + r.ver_str + ".bin";
  const std::string hex = dir + "app" + r.ver_str + ".hex";
  const std::string other = dir + "other" + r.ver_str + ".hex";
  write_file(bin, std::string(binary_file_bytes(*r.image)));
  // Only holding the expansion against the binary shows that it is another image.
  const auto changed = changed_under_the_same_crcs(*r.image);
  write_file(hex, testing::hex_text(*changed));
  write_file(other, testing::hex_text(*changed));

  int status = -1;
  const std::string ok_text = "32,768 bytes, app size 0x0404, app CRC 9EC2, CRC 96EE)\n";
  EXPECT_EQ(run_on({hex}, status), hex + ": ok (" + ok_text);
  EXPECT_EQ(status, check_exit_ok);
  // Both carry a stamp: neither is more to be believed than the other.
  EXPECT_EQ(run_on({bin, hex, other}, status),
            bin + ": BAD: differs at 0x0800 from " + hex + " of the same release\n" + hex +
                ": BAD: differs at 0x0800 from " + bin + " of the same release\n" + other +
                ": ok (" + ok_text);
  EXPECT_EQ(status, check_exit_bad);
  // The files are held against the first given, and each BAD line names the file it was held
  // against: that one, or for that one itself the first that differs from it.
  const std::string h = dir + "app" + r.ver_str + ".h";
  const std::string ap = dir + "app_AP" + r.ver_str + ".hex";
  write_file(h, testing::header_text(*r.image, "app", r.ver_str));
  write_file(ap, testing::byte_list_text(*r.image));
  auto bad = [](const std::string& file, const std::string& held_to) {
    return file + ": BAD: differs at 0x0800 from " + held_to + " of the same release\n";
  };
  EXPECT_EQ(run_on({bin, hex, h, ap}, status),
            bad(bin, hex) + bad(hex, bin) + bad(h, hex) + bad(ap, hex));
  EXPECT_EQ(run_on({h, ap, hex, bin}, status),
            bad(h, hex) + bad(ap, hex) + bad(hex, h) + bad(bin, hex));
  EXPECT_EQ(run_on({hex, bin, h}, status), bad(hex, bin) + bad(bin, hex) + bad(h, hex));
  // A BAD file is held against nothing: the next file of the release compares with the first ok.
  write_file(hex, testing::hex_text(*r.image));
  EXPECT_EQ(run_on({hex + "x", bin, hex}, status),
            hex + "x: BAD: name does not end in .h, .hex or .bin\n" + bin + ": ok (" + ok_text +
                hex + ": ok (" + ok_text);
  EXPECT_EQ(status, check_exit_bad);
}

// The checker holds each file to its release as it is checked, keeping one image per release:
// the verdicts and reasons are those of holding the whole list at once, whatever the order.
TEST(CheckRelease, OneFileAtATimeGivesTheVerdictsOfTheWholeList) {
  const std::vector<uint8_t> a(300, 0x11);
  std::vector<uint8_t> b = a;
  b[0x123] = 0x12;
  std::vector<uint8_t> c = a;
  c[0x005] = 0x00;
  const std::vector<uint8_t> shorter(200, 0x11);
  struct file {
    const char* key;  // "" for a file that is BAD on its own
    const std::vector<uint8_t>* bytes;
  };
  const std::vector<std::vector<file>> lists = {
      {{"r", &a}, {"r", &a}, {"r", &a}},
      {{"r", &a}, {"r", &b}, {"r", &a}},
      {{"r", &a}, {"r", &a}, {"r", &b}, {"r", &c}, {"r", &a}},
      {{"r", &b}, {"s", &a}, {"r", &a}, {"s", &shorter}, {"", &a}, {"r", &b}, {"s", &a}},
      {{"", &a}, {"r", &shorter}, {"r", &a}, {"r", &c}},
      {{"s", &a}, {"r", &c}, {"s", &a}, {"r", &c}, {"r", &c}},
  };
  for (size_t n = 0; n < lists.size(); ++n) {
    std::vector<file_verdict> whole;
    for (size_t i = 0; i < lists[n].size(); ++i) {
      file_verdict verdict;
      verdict.file = "file" + std::to_string(i);
      verdict.ok = *lists[n][i].key != '\0';
      verdict.reason = verdict.ok ? "" : "BAD on its own";
      verdict.release.release_key = lists[n][i].key;
      verdict.release.bytes = *lists[n][i].bytes;
      whole.push_back(verdict);
    }
    std::vector<file_verdict> one_at_a_time = whole;
    hold_to_release_references(whole);
    release_groups groups;
    for (size_t i = 0; i < one_at_a_time.size(); ++i) {
      if (one_at_a_time[i].ok) hold_to_release_group(groups, one_at_a_time, i);
    }
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(one_at_a_time[i].ok, whole[i].ok) << "list " << n << ", file " << i;
      EXPECT_EQ(one_at_a_time[i].reason, whole[i].reason) << "list " << n << ", file " << i;
    }
  }
}

// Files of one release given apart, with another release's files between them, are held to each
// other all the same, and to nothing once their release is done.
TEST(CheckRelease, FilesOfOneReleaseGivenApart) {
  const std::string input = read_file(std::string(VELLUMTIDE_SOURCE_DIR) + "/examples/app.hex");
  const built_release r = release_of(input, 32);
  temp_folder folder;
  const std::string dir = folder.path().string() + "/";
  const std::string bin = dir + "app" + r.ver_str + ".bin";
  const std::string hex = dir + "app" + r.ver_str + ".hex";
  const std::string other = dir + "other" + r.ver_str + ".bin";
  write_file(bin, std::string(binary_file_bytes(*r.image)));
  write_file(other, std::string(binary_file_bytes(*r.image)));
  const auto changed = changed_under_the_same_crcs(*r.image);
  write_file(hex, testing::hex_text(*changed));
  int status = -1;
  const std::string ok_text = "32,768 bytes, app size 0x0404, app CRC 9EC2, CRC 96EE)\n";
  EXPECT_EQ(run_on({bin, other, other, hex, other}, status),
            bin + ": BAD: differs at 0x0800 from " + hex + " of the same release\n" + other +
                ": ok (" + ok_text + other + ": ok (" + ok_text + hex +
                ": BAD: differs at 0x0800 from " + bin + " of the same release\n" + other +
                ": ok (" + ok_text);
  EXPECT_EQ(run_on({bin, other, hex + "x", bin}, status),
            bin + ": ok (" + ok_text + other + ": ok (" + ok_text + hex +
                "x: BAD: name does not end in .h, .hex or .bin\n" + bin + ": ok (" + ok_text);
}

// Each tag byte and each byte of the app CRC is held on its own: in every case the name's CRC is
// that of the bytes, so only the one comparison can find the fault.
TEST(CheckRelease, EachTagByteAndEachAppCrcByteIsHeldOnItsOwn) {
  const std::string input = read_file(std::string(VELLUMTIDE_SOURCE_DIR) + "/examples/app.hex");
  const built_release r = release_of(input, 32);
  ASSERT_EQ(r.ver_str, "_01_02_V3.4_CRC96EE");
  const std::string bin(binary_file_bytes(*r.image));
  // The bytes under a name whose tag is tag and whose CRC is theirs.
  auto named = [](const std::string& tag, const std::string& bytes) {
    const uint16_t crc = crc16_xmodem(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<int32_t>(bytes.size()));
    return "app" + tag + "_CRC" + hex_number(crc, 4) + ".bin";
  };
  std::string low = bin;
  low[0x400] = static_cast<char>(low[0x400] ^ 0x01);
  std::string high = bin;
  high[0x401] = static_cast<char>(high[0x401] ^ 0x80);
  const struct {
    std::string name;
    const std::string& bytes;
    std::string reason;
  } cases[] = {
      {named("_02_02_V3.4", bin), bin, "tag byte at 0xC2 is 01, the name says 02"},
      {named("_01_03_V3.4", bin), bin, "tag byte at 0xC3 is 02, the name says 03"},
      {named("_01_02_V4.4", bin), bin, "tag byte at 0xC4 is 03, the name says 04"},
      {named("_01_02_V3.5", bin), bin, "tag byte at 0xC5 is 04, the name says 05"},
      {named("_01_02_V3.4", low), low,
       "app CRC 9EC3 at 0x0400, the bytes before it give 9EC2; the bootloader's check says "
       "VELLUMTIDE_APP_BAD_CRC"},
      {named("_01_02_V3.4", high), high,
       "app CRC 1EC2 at 0x0400, the bytes before it give 9EC2; the bootloader's check says "
       "VELLUMTIDE_APP_BAD_CRC"},
  };
  for (const auto& c : cases) {
    checked_release checked;
    std::string reason;
    EXPECT_FALSE(check_release_text(c.name, c.bytes, checked, reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

// No release file comes near 8 MiB: a larger file is not read into memory whole.
TEST(CheckRelease, FileOfMoreThan8MiBIsNotRead) {
  temp_folder folder;
  const std::string at_cap = (folder.path() / "cap_00_00_V0.0_CRC0000.bin").string();
  const std::string over = (folder.path() / "over_00_00_V0.0_CRC0000.bin").string();
  write_file(at_cap, std::string(size_t{8} << 20, '\0'));
  write_file(over, std::string((size_t{8} << 20) + 1, '\0'));
  int status = -1;
  EXPECT_EQ(run_on({at_cap, over}, status),
            at_cap + ": BAD: holds 8,388,608 bytes, more than the 65,536 of the image\n" + over +
                ": BAD: more than 8 MiB, too large for a release file\n");
  EXPECT_EQ(status, check_exit_bad);
}

TEST(CheckRelease, CommandLine) {
  temp_folder folder;
  const built_release r = release_of(input_ending_at(0xCC), 0);
  const std::string bin = (folder.path() / ("app" + r.ver_str + ".bin")).string();
  write_file(bin, std::string(binary_file_bytes(*r.image)));
  const std::string ok = bin + ": ok (" + expected_ok_line(*r.image, "") + ")\n";
  int status = -1;
  std::string help = run_on({"--help"}, status);
  EXPECT_EQ(status, check_exit_ok);
  EXPECT_EQ(help.rfind("usage: vellumtide-check [--slot-size SIZE] [--json] [--] FILE...\n", 0), 0u)
      << help;
  EXPECT_EQ(run_on({bin, "-h"}, status), help);
  EXPECT_EQ(status, check_exit_ok);

  EXPECT_EQ(run_on({}, status), "vellumtide-check: no file given\n" + help);
  EXPECT_EQ(status, check_exit_usage);
  EXPECT_EQ(run_on({bin, "--all"}, status), "vellumtide-check: unknown option --all\n" + help);
  EXPECT_EQ(status, check_exit_usage);
  EXPECT_EQ(run_on({"--"}, status), "vellumtide-check: no file given\n" + help);
  EXPECT_EQ(status, check_exit_usage);

  EXPECT_EQ(run_on({bin, bin}, status), ok + ok);
  EXPECT_EQ(status, check_exit_ok);
  const std::string missing = (folder.path() / "gone_00_00_V0.0_CRC0000.bin").string();
  EXPECT_EQ(run_on({missing, bin}, status),
            missing + ": BAD: cannot be opened: no such file\n" + ok);
  EXPECT_EQ(status, check_exit_bad);
  EXPECT_EQ(run_on({"--", "-x_00_00_V0.0_CRC0000.bin"}, status),
            "-x_00_00_V0.0_CRC0000.bin: BAD: cannot be opened: no such file\n");
  EXPECT_EQ(status, check_exit_bad);
  // A lone "-" is a file name, not an option (nor standard input).
  EXPECT_EQ(run_on({"-", bin}, status), "-: BAD: name does not end in .h, .hex or .bin\n" + ok);
  EXPECT_EQ(status, check_exit_bad);
  // Anything but a regular file under a release name is BAD at once, without a read that could
  // wait for a writer: a folder, a FIFO, a device (here through a link).
  const std::filesystem::path odd_folder = folder.path() / "dir_00_00_V0.0_CRC0000.bin";
  const std::filesystem::path fifo = folder.path() / "fifo_00_00_V0.0_CRC0000.bin";
  const std::filesystem::path device = folder.path() / "null_00_00_V0.0_CRC0000.bin";
  std::filesystem::create_directory(odd_folder);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", device);
  EXPECT_EQ(run_on({odd_folder.string(), fifo.string(), device.string(), bin}, status),
            odd_folder.string() + ": BAD: not a regular file\n" + fifo.string() +
                ": BAD: not a regular file\n" + device.string() + ": BAD: not a regular file\n" +
                ok);
  EXPECT_EQ(status, check_exit_bad);
}

}  // namespace
}  // namespace vellumtide
