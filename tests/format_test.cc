// The text formatters, each compared with whole texts: the header, the Intel HEX expansion and
// the byte list, and the one buffer they share.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "core/format.h"
#include "core/release.h"
#include "core/release_files.h"
#include "tests/formatted_files.h"
#include "tests/hex_input.h"

namespace vellumtide {
namespace {

using testing::byte_list_text;
using testing::header_text;
using testing::hex_text;

// The small release: bytes 00..0F, their CRC 3D 51 and two zero bytes.
std::unique_ptr<release_image> small_release() {
  auto image = std::make_unique<release_image>();
  for (uint8_t i = 0; i < 16; ++i) image->hex_data[i] = i;
  image->hex_data[16] = 0x3D;
  image->hex_data[17] = 0x51;
  image->out_code_size = 20;
  image->hex_04 = ":020000040000FA";
  return image;
}

// One buffer serves every file of a run, and is never cleared: a file formatted after a longer
// one must hold nothing of it.
TEST(TextBuffer, ReusedForAShorterFileHoldsOnlyItsOwnBytes) {
  release_image image;
  image.hex_data.fill(0x5A);
  image.out_code_size = 65536;
  text_buffer buffer;
  std::string_view text;
  std::string reason;
  ASSERT_TRUE(format_byte_list_file(image, buffer, text, reason)) << reason;
  EXPECT_EQ(text.size(), 4u * 65536);
  image.out_code_size = 20;
  ASSERT_TRUE(format_expansion_file(image, buffer, text, reason)) << reason;
  EXPECT_EQ(std::string(text), hex_text(image));
  ASSERT_TRUE(format_header_file(image, "app", "_T", buffer, text, reason)) << reason;
  EXPECT_EQ(std::string(text), header_text(image, "app", "_T"));
}

TEST(HeaderWriter, SmallRelease) {
  EXPECT_EQ(header_text(*small_release(), "app", "_00_00_V0.0_CRCF8EA"),
            "\tapp[0x14] = {\r\n"
            "\t// app_00_00_V0.0_CRCF8EA\r\n"
            "\t0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\r\n"
            "\t0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,\r\n"
            "\t0x3D, 0x51, 0x00, 0x00,\r\n"
            "};\r\n");
}

TEST(HeaderWriter, LengthLowerCaseEntriesUpperCaseFullRows) {
  release_image image;
  image.hex_data.fill(0xAC);
  image.out_code_size = 172;
  const std::string text = header_text(image, "", "_T");
  EXPECT_EQ(text.substr(0, 18), "\t[0xac] = {\r\n\t// _");
  const std::string row = "\t0xAC, 0xAC, 0xAC, 0xAC, 0xAC, 0xAC, 0xAC, 0xAC,\r\n";
  std::string expected = "\t[0xac] = {\r\n\t// _T\r\n";
  for (int i = 0; i < 21; ++i) expected += row;
  expected += "\t0xAC, 0xAC, 0xAC, 0xAC,\r\n};\r\n";
  EXPECT_EQ(text, expected);
  image.out_code_size = 65536;
  const std::string full = header_text(image, "app", "_T");
  EXPECT_EQ(full.substr(0, 18), "\tapp[0x10000] = {\r");
  EXPECT_EQ(full.size(),
            std::string("\tapp[0x10000] = {\r\n\t// app_T\r\n").size() + 8192 * row.size() + 4);
}

TEST(HexWriter, SmallRelease) {
  EXPECT_EQ(hex_text(*small_release()),
            ":020000040000FA\r\n"
            ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
            ":040010003D5100005E\r\n"
            "\r\n"
            ":00000001FF\r\n");
}

TEST(HexWriter, ChecksumAndCopiedLines) {
  release_image image;
  image.out_code_size = 0x100;
  image.hex_04 = ":020000040800f2";  // copied as read, lower case included
  image.hex_05 = ":0400000508000000EF";
  const std::string text = hex_text(image);
  // Sixteen zero bytes at 0xF0 sum to 0x100: the checksum is 00, never 100.
  EXPECT_NE(text.find("\r\n:1000F00000000000000000000000000000000000"
                      "00\r\n"),
            std::string::npos);
  EXPECT_EQ(text.substr(0, 17), ":020000040800f2\r\n");
  EXPECT_EQ(text.substr(text.size() - 34), ":0400000508000000EF\r\n:00000001FF\r\n");
  EXPECT_EQ(text.size(), 17 + 16 * 45 + 21 + 13);
}

// Data that segment records alone placed above the first window: the expansion names the
// window itself, so that every programmer places it there; a copied type-04 line comes first.
TEST(HexWriter, FirstLineNamesTheDataWindow) {
  struct first_line_case {
    std::string hex_04;
    uint32_t data_window;
    bool window_selected;
    std::string first_line;
  };
  const first_line_case cases[] = {
      {"", 0, false, ""},
      {"", 1, false, ":020000040001F9"},
      {"", 0xF, false, ":02000004000FEB"},
      {":020000040001f9", 1, false, ":020000040001f9"},
      // One window kept of several: named even when it is window 0.
      {"", 0, true, ":020000040000FA"},
      {"", 0x1FC0, true, ":020000041FC01B"},
      {":020000041d00dd", 0x1D00, true, ":020000041d00dd"},
  };
  for (const auto& c : cases) {
    release_image image;
    image.out_code_size = 20;
    image.hex_04 = c.hex_04;
    image.data_window = c.data_window;
    image.window_selected = c.window_selected;
    const std::string text = hex_text(image);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), c.first_line) << c.data_window;
    EXPECT_EQ(text.substr(text.find("\r\n") + 2, 9), ":10000000") << c.data_window;
  }
}

// A release of one window, from input to expansion: the same file as the window's data alone
// would give, but for its first line, which names the window; the input's own line is copied
// only when it names the window.
TEST(HexWriter, ExpansionOfASelectedWindowStartsWithItsType04Line) {
  const std::string code = testing::data_record(0, testing::counting_bytes(16, 0xA0));
  const std::string config = testing::data_record(0, {0x3F, 0x0E});
  struct selected_case {
    const char* what;
    std::string input;
    uint32_t window;
    std::string alone;  // the kept window's data, read without a window
    std::string first_line;
    size_t left_out;
  };
  using testing::hex_file;
  using testing::upper_address;
  const selected_case cases[] = {
      {"PIC18: the input's last type-04 line names the configuration's window",
       hex_file({code, upper_address(0x0030), config}), 0, hex_file({code}), ":020000040000FA", 1},
      {"PIC32: the input's own line, as read",
       hex_file({upper_address(0x1FC0), config, ":020000041d00dd", code}), 0x1D00,
       hex_file({upper_address(0x1D00), code}), ":020000041d00dd", 1},
      {"PIC32 boot flash", hex_file({upper_address(0x1FC0), config, ":020000041d00dd", code}),
       0x1FC0, hex_file({upper_address(0x1FC0), config}), ":020000041FC01B", 1},
      {"one window only, with no type-04 line", hex_file({code}), 0, hex_file({code}),
       ":020000040000FA", 0},
  };
  const auto expansion = [](const release& made) {
    text_buffer buffer;
    std::string_view text;
    std::string reason;
    return testing::checked_text(
        format_release_file(made, release_file::expansion, buffer, text, reason), text, reason);
  };
  for (const auto& c : cases) {
    release_request request;
    request.output_base_name = "app";
    refusal refused;
    auto alone = std::make_unique<release>();
    ASSERT_TRUE(make_release_from_text(request, c.alone, *alone, refused)) << refused.reason;
    request.select_window = true;
    request.window = c.window;
    auto made = std::make_unique<release>();
    ASSERT_TRUE(make_release_from_text(request, c.input, *made, refused)) << refused.reason;
    const std::string reference = expansion(*alone);
    EXPECT_EQ(expansion(*made), c.first_line + reference.substr(reference.find("\r\n"))) << c.what;
    EXPECT_EQ(made->ver_str, alone->ver_str) << c.what;
    EXPECT_EQ(made->left_out.size(), c.left_out) << c.what;
  }
  // A window with no data is refused while reading, about the input as a whole.
  release_request request;
  request.select_window = true;
  request.window = 0x0800;
  auto made = std::make_unique<release>();
  refusal refused;
  EXPECT_FALSE(make_release_from_text(request, hex_file({code}), *made, refused));
  EXPECT_EQ(refused.stage, release_stage::reading);
  EXPECT_EQ(refused.line, 0);
  EXPECT_EQ(refused.reason, "no data in window 0x0800; the input holds data in window 0x0000");
}

TEST(HexWriter, EveryRecordSumsToZero) {
  release_image image;
  for (size_t i = 0; i < image.hex_data.size(); ++i)
    image.hex_data[i] = static_cast<uint8_t>(i * 31 + 7);
  image.out_code_size = 65536;
  std::istringstream lines(hex_text(image));
  std::string line;
  std::getline(lines, line);  // the empty type-04 line
  EXPECT_EQ(line, "\r");
  int records = 0;
  while (std::getline(lines, line) && line != "\r") {
    ASSERT_EQ(line.size(), 44u);
    unsigned sum = 0;
    for (size_t i = 1; i + 1 < line.size(); i += 2)
      sum += static_cast<unsigned>(std::stoul(line.substr(i, 2), nullptr, 16));
    ASSERT_EQ(sum & 0xFF, 0u) << line;
    char address[5];
    std::snprintf(address, sizeof address, "%04X", (records * 16) & 0xFFFF);
    ASSERT_EQ(line.substr(3, 4), address);
    ++records;
  }
  EXPECT_EQ(records, 4096);
  std::getline(lines, line);
  EXPECT_EQ(line, ":00000001FF\r");
}

TEST(ByteListWriter, OneByteALine) {
  EXPECT_EQ(byte_list_text(*small_release()),
            "00\r\n01\r\n02\r\n03\r\n04\r\n05\r\n06\r\n07\r\n08\r\n09\r\n0A\r\n0B\r\n0C\r\n0D\r\n"
            "0E\r\n0F\r\n3D\r\n51\r\n00\r\n00\r\n");
  release_image image;
  image.hex_data[0] = 0xFF;
  image.hex_data[1] = 0xAB;
  image.out_code_size = 65536;
  const std::string text = byte_list_text(image);
  EXPECT_EQ(text.size(), 4u * 65536);
  EXPECT_EQ(text.substr(0, 8), "FF\r\nAB\r\n");
}

}  // namespace
}  // namespace vellumtide
