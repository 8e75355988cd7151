#include "image/hex_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vellumtide {
namespace {

struct read_outcome {
  bool ok = false;
  std::unique_ptr<release_image> image = std::make_unique<release_image>();
  std::string console;
};

read_outcome read_text(const std::string& text) {
  read_outcome outcome;
  console out;
  out.captured = &outcome.console;
  outcome.ok = read_hex_text(text, "app.hex", *outcome.image, out);
  return outcome;
}

// A data record with a correct checksum.
std::string data_record(unsigned address, const std::vector<uint8_t>& bytes) {
  unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF);
  char head[16];
  std::snprintf(head, sizeof head, ":%02X%04X00", static_cast<unsigned>(bytes.size()), address);
  std::string line = head;
  for (uint8_t b : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
    sum += b;
  }
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + checksum;
}

std::vector<uint8_t> counting_bytes(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

TEST(HexDigitValue, DigitsOfBothCasesAndNothingElse) {
  const std::string digits = "0123456789ABCDEFabcdef";
  for (int c = -128; c < 128; ++c) {
    const auto ch = static_cast<char>(c);
    const size_t at = digits.find(ch);
    const int expected = at == std::string::npos ? -1 : (at < 16 ? static_cast<int>(at)
                                                                 : static_cast<int>(at) - 6);
    EXPECT_EQ(hex_digit_value(ch), expected) << c;
  }
}

TEST(HexReader, DecodesOneDataRecord) {
  const auto r = read_text(":0A0BC000A1B2C3D4E5F6A7B8C9DA64\r\n");
  ASSERT_TRUE(r.ok);
  const uint8_t expected[] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0xA7, 0xB8, 0xC9, 0xDA};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(r.image->hex_data[0xBC0 + i], expected[i]);
  EXPECT_EQ(r.image->hex_data[0xBCA], 0);
  EXPECT_EQ(r.image->data_end, 0xBCA);
  EXPECT_EQ(r.image->input_code_size, 10);
  EXPECT_EQ(r.console, "");
}

// data_end follows the last data record in file order; input_code_size sums every count.
TEST(HexReader, SevenRecordFileLineByLine) {
  const std::vector<std::string> lines = {
      ":020000040000FA",
      data_record(0x100, counting_bytes(16, 0x10)),
      data_record(0x20, counting_bytes(8, 0x80)),
      data_record(0x104, {0xEE, 0xEE, 0xEE, 0xEE}),
      ":0400000500000000F7",
      ":00000001FF",
      data_record(0x30, {0x55, 0x66}),
  };
  const int32_t data_end[] = {0, 0x110, 0x28, 0x108, 0x108, 0x108, 0x32};
  const int64_t code_size[] = {0, 16, 24, 28, 28, 28, 30};
  std::string text;
  for (size_t n = 0; n < lines.size(); ++n) {
    text += lines[n] + "\r\n";
    const auto r = read_text(text);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image->data_end, data_end[n]) << "after line " << n + 1;
    EXPECT_EQ(r.image->input_code_size, code_size[n]) << "after line " << n + 1;
  }
  const auto r = read_text(text);
  EXPECT_EQ(r.image->hex_04, ":020000040000FA");
  EXPECT_EQ(r.image->hex_05, ":0400000500000000F7");
  EXPECT_EQ(r.image->hex_data[0x103], 0x13);
  EXPECT_EQ(r.image->hex_data[0x104], 0xEE);
  EXPECT_EQ(r.image->hex_data[0x10F], 0x1F);
  EXPECT_EQ(r.image->hex_data[0x27], 0x87);
  EXPECT_EQ(r.image->hex_data[0x31], 0x66);
}

TEST(HexReader, EmptyInputsLeaveTheImageInitial) {
  for (const std::string text : {"", ":00000001FF\r\n", "\r\n\r\n  \t\r\n", "\x1A:10000000FF"}) {
    const auto r = read_text(text);
    ASSERT_TRUE(r.ok) << text;
    EXPECT_EQ(r.image->data_end, 0);
    EXPECT_EQ(r.image->input_code_size, 0);
    EXPECT_TRUE(r.image->hex_04.empty());
    EXPECT_TRUE(r.image->hex_05.empty());
    for (uint8_t b : r.image->hex_data) ASSERT_EQ(b, 0);
  }
}

TEST(HexReader, LineEnds) {
  // LF alone, CR LF, and no line end on the last line read alike; the last line once.
  for (const std::string end : {"\n", "\r\n", ""}) {
    const auto r = read_text(":020000040800F2\r\n" + data_record(0, {1, 2, 3}) + end);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image->input_code_size, 3);
    EXPECT_EQ(r.image->hex_04, ":020000040800F2");
  }
  // A CR that does not stand before an LF is part of the line.
  EXPECT_EQ(read_text(":020000040000FA\r\r\n").image->hex_04, ":020000040000FA\r");
  EXPECT_EQ(read_text(":020000040000FA\r").image->hex_04, ":020000040000FA\r");
}

TEST(HexReader, EndOfInputByteStopsReading) {
  const auto r = read_text(data_record(0, {1}) + "\r\n:00000001FF\r\n\x1A" + data_record(0, {9}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.image->hex_data[0], 1);
  EXPECT_EQ(r.image->input_code_size, 1);
  // The characters before it form the last line.
  EXPECT_EQ(read_text(data_record(0x10, {7, 8}) + "\x1A").image->data_end, 0x12);
}

TEST(HexReader, RecordsReadAsTheyHaveAlwaysBeen) {
  // No checksum, a wrong checksum, another start code, lower case: all decoded the same.
  for (const std::string line : {":0200100012AB", ":0200100012AB00", "X0200100012ABC1",
                                 ":0200100012abC1", ":0200100012AB"}) {
    const auto r = read_text(line);
    ASSERT_TRUE(r.ok) << line;
    EXPECT_EQ(r.image->hex_data[0x10], 0x12) << line;
    EXPECT_EQ(r.image->hex_data[0x11], 0xAB) << line;
    EXPECT_EQ(r.image->data_end, 0x12) << line;
  }
  // Data characters that are not digits decode as -1: G1 is 0xF1, 1G 0x0F, GG 0xEF.
  const auto odd = read_text(":03000000G11GGG00");
  EXPECT_EQ(odd.image->hex_data[0], 0xF1);
  EXPECT_EQ(odd.image->hex_data[1], 0x0F);
  EXPECT_EQ(odd.image->hex_data[2], 0xEF);
  // A count of zero moves data_end to its address and adds nothing.
  const auto empty = read_text(data_record(0, {1, 2}) + "\n:00123400BA");
  EXPECT_EQ(empty.image->data_end, 0x1234);
  EXPECT_EQ(empty.image->input_code_size, 2);
  // The upper address of a type-04 record is never applied; other types pass unseen.
  const auto upper = read_text(":020000040800F2\n:020000021000EC\n" + data_record(0x40, {5}) +
                               "\n:00000001FF\n" + data_record(0x41, {6}));
  EXPECT_EQ(upper.image->hex_data[0x40], 5);
  EXPECT_EQ(upper.image->hex_data[0x41], 6);
  EXPECT_EQ(upper.image->hex_04, ":020000040800F2");
}

TEST(HexReader, LongRecordsAreDecodedWhole) {
  // 32-byte records, as many toolchains write them, and the longest record possible.
  const auto r32 = read_text(data_record(0x200, counting_bytes(32)) + "\r\n");
  ASSERT_TRUE(r32.ok);
  EXPECT_EQ(r32.image->hex_data[0x21F], 31);
  EXPECT_EQ(r32.image->data_end, 0x220);
  const std::string longest = data_record(0x1000, counting_bytes(255, 1));
  ASSERT_EQ(longest.size(), max_line_length);
  const auto r255 = read_text(longest + "\r\n");
  ASSERT_TRUE(r255.ok) << r255.console;
  EXPECT_EQ(r255.image->hex_data[0x10FE], 255);
  EXPECT_EQ(r255.image->input_code_size, 255);
  // A 16-byte record with its checksum and two more characters: 45 characters, read whole.
  const auto r45 = read_text(data_record(0, counting_bytes(16)) + "ZZ\r\n");
  ASSERT_TRUE(r45.ok);
  EXPECT_EQ(r45.image->data_end, 16);
}

TEST(HexReader, RecordEndingAtTheTopOfTheWindow) {
  const auto r = read_text(data_record(0xFFF0, counting_bytes(16, 0xA0)));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.image->hex_data[0xFFFF], 0xAF);
  EXPECT_EQ(r.image->data_end, 65536);
}

TEST(HexReader, RefusesWhatWouldLoseOrCorruptData) {
  struct refusal {
    std::string text;
    const char* line;
  };
  const std::string good = data_record(0, {1, 2}) + "\r\n";
  const refusal cases[] = {
      {good + ":0000\r\n", "line 2: line is shorter than 9 characters"},
      {good + "\r\n  \r\n:0004\r\n", "line 4: line is shorter than 9 characters"},
      {good + ":04000000010203\r\n", "line 2: data record is shorter than its byte count"},
      {":02000000AB\r\n", "line 1: data record is shorter than its byte count"},
      {":G2000000ABCD00\r\n", "line 1: byte count is not hexadecimal"},
      {": 2000000ABCD00\r\n", "line 1: byte count is not hexadecimal"},
      {":020G0000ABCD00\r\n", "line 1: load address is not hexadecimal"},
      {":02FFFF00ABCD00\r\n", "line 1: data record runs past 0xFFFF"},
      {data_record(0xFFF8, counting_bytes(9)), "line 1: data record runs past 0xFFFF"},
      {good + std::string(522, '0') + "\r\n", "line 2: line is longer than 521 characters"},
      {good + std::string(600, ' '), "line 2: line is longer than 521 characters"},
  };
  for (const auto& c : cases) {
    const auto r = read_text(c.text);
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_EQ(r.console, std::string("ERROR:  input file app.hex ") + c.line + "  !\r\n\n");
  }
}

TEST(HexReader, BlockBoundariesChangeNothing) {
  const std::string text = ":020000040800F2\r\n" + data_record(0, counting_bytes(32)) + "\r\n\r\n" +
                           ":0400000500000000F7\r\r\n" + data_record(0x100, {1, 2, 3}) + "\n" +
                           data_record(0x200, {4}) + "\x1A" + data_record(0x300, {5});
  const auto whole = read_text(text);
  ASSERT_TRUE(whole.ok);
  for (size_t block = 1; block <= 64; ++block) {
    release_image image;
    std::string captured;
    console out;
    out.captured = &captured;
    hex_text_reader reader;
    reader.image = &image;
    reader.out = &out;
    reader.input_name = "app.hex";
    bool ok = true;
    for (size_t at = 0; ok && at < text.size(); at += block) {
      ok = feed_hex_text(reader, std::string_view(text).substr(at, block));
    }
    ASSERT_TRUE(ok && finish_hex_text(reader)) << block;
    EXPECT_EQ(image.hex_data, whole.image->hex_data) << block;
    EXPECT_EQ(image.data_end, 0x201) << block;
    EXPECT_EQ(image.input_code_size, 36) << block;
    EXPECT_EQ(image.hex_05, ":0400000500000000F7\r") << block;
  }
}

TEST(HexReader, LongLineRefusedAcrossBlocksWithItsLineNumber) {
  std::string captured;
  console out;
  out.captured = &captured;
  release_image image;
  hex_text_reader reader;
  reader.image = &image;
  reader.out = &out;
  reader.input_name = "big.hex";
  ASSERT_TRUE(feed_hex_text(reader, ":00000001FF\n" + std::string(300, 'A')));
  EXPECT_FALSE(feed_hex_text(reader, std::string(300, 'A')));
  EXPECT_EQ(captured, "ERROR:  input file big.hex line 2: line is longer than 521 characters  !\r\n\n");
}

class HexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vellumtide-reader-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(HexFileTest, ReadsAFileInBinaryMode) {
  const std::string path = (dir_ / "app.hex").string();
  std::ofstream(path, std::ios::binary) << data_record(0, {0x0D, 0x0A, 0x1A}) << "\r\n";
  release_image image;
  std::string captured;
  console out;
  out.captured = &captured;
  ASSERT_EQ(read_hex_file(path, image, out), read_status::ok);
  EXPECT_EQ(image.hex_data[2], 0x1A);
  EXPECT_EQ(image.data_end, 3);
}

TEST_F(HexFileTest, MissingFileIsNotOpenedAndPrintsNothing) {
  release_image image;
  std::string captured;
  console out;
  out.captured = &captured;
  EXPECT_EQ(read_hex_file((dir_ / "none.hex").string(), image, out), read_status::not_opened);
  EXPECT_EQ(captured, "");
}

TEST_F(HexFileTest, ReadErrorIsNotTheEndOfTheFile) {
  // A folder opens but cannot be read.
  const std::string path = (dir_ / "folder.hex").string();
  std::filesystem::create_directory(path);
  release_image image;
  std::string captured;
  console out;
  out.captured = &captured;
  EXPECT_EQ(read_hex_file(path, image, out), read_status::refused);
  EXPECT_EQ(captured, "ERROR:  input file " + path + " could not be read to its end  !\r\n\n");
}

}  // namespace
}  // namespace vellumtide
