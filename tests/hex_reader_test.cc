#include "core/hex_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text_writers.h"
#include "tests/hex_input.h"

namespace vellumtide::testing {
namespace {

struct read_outcome {
  bool ok = false;
  std::unique_ptr<release_image> image = std::make_unique<release_image>();
  std::string refusal;                // "line N: reason", or the reason about the whole input
  std::vector<std::string> left_out;  // as left_out_text writes them
};

std::string left_out_text(const left_out_data& run) {
  return "0x" + hex_number(run.first_address, 8) + "..0x" + hex_number(run.last_address, 8) + " " +
         std::to_string(run.byte_count) + " bytes, window 0x" + hex_number(run.window, 4) +
         ", lines " + std::to_string(run.first_line) + ".." + std::to_string(run.last_line);
}

// Without a window, the reader as every release reads; with one, it keeps only that window.
read_outcome read_in_blocks(const std::string& text, size_t block,
                            std::optional<uint32_t> window = std::nullopt,
                            bool common_record_path = true) {
  read_outcome outcome;
  hex_text_reader reader;
  reader.image = outcome.image.get();
  reader.common_record_path = common_record_path;
  reader.select_window = window.has_value();
  reader.selected_window = window.value_or(0);
  bool ok = true;
  for (size_t at = 0; ok && at < text.size(); at += block) {
    ok = feed_hex_text(reader, std::string_view(text).substr(at, block));
  }
  outcome.ok = ok && finish_hex_text(reader);
  if (is_refused(reader)) {
    outcome.refusal = reader.refused.line > 0 ? "line " + std::to_string(reader.refused.line) +
                                                    ": " + reader.refused.reason
                                              : reader.refused.reason;
  }
  for (const left_out_data& run : reader.left_out) outcome.left_out.push_back(left_out_text(run));
  return outcome;
}

read_outcome read_text(const std::string& text) { return read_in_blocks(text, text.size() + 1); }

read_outcome read_window(const std::string& text, uint32_t window) {
  return read_in_blocks(text, text.size() + 1, window);
}

TEST(HexDigitValue, DigitsOfBothCasesAndNothingElse) {
  const std::string digits = "0123456789ABCDEFabcdef";
  for (int c = -128; c < 128; ++c) {
    const auto ch = static_cast<char>(c);
    const size_t at = digits.find(ch);
    const int expected =
        at == std::string::npos ? -1 : (at < 16 ? static_cast<int>(at) : static_cast<int>(at) - 6);
    EXPECT_EQ(hex_digit_value(ch), expected) << c;
  }
}

TEST(HexReader, DecodesOneDataRecord) {
  const auto r = read_text(":0A0BC000A1B2C3D4E5F6A7B8C9DA64\r\n:00000001FF\r\n");
  ASSERT_TRUE(r.ok) << r.refusal;
  const uint8_t expected[] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0xA7, 0xB8, 0xC9, 0xDA};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(r.image->hex_data[0xBC0 + i], expected[i]);
  EXPECT_EQ(r.image->hex_data[0xBCA], 0);
  EXPECT_EQ(r.image->data_end, 0xBCA);
  EXPECT_EQ(r.image->input_code_size, 10);
  EXPECT_EQ(r.refusal, "");
}

// data_end is the highest end of any data record, whatever their order; input_code_size sums
// every count; a later record overwrites an earlier one; reading goes on after an end record.
TEST(HexReader, SevenRecordFileLineByLine) {
  const std::vector<std::string> lines = {
      ":020000040000FA",
      data_record(0x100, counting_bytes(16, 0x10)),
      data_record(0x20, counting_bytes(8, 0x80)),
      data_record(0x104, {0xEE, 0xEE, 0xEE, 0xEE}),
      ":0400000500000000F7",
      end_record,
      data_record(0x30, {0x55, 0x66}),
  };
  const int32_t data_end[] = {0, 0x110, 0x110, 0x110, 0x110, 0x110, 0x110};
  const int64_t code_size[] = {0, 16, 24, 28, 28, 28, 30};
  std::string text;
  for (size_t n = 0; n < lines.size(); ++n) {
    text += lines[n] + "\r\n";
    if (n == 0) continue;  // no data yet: refused, see below
    const auto r = read_text(text + end_record);
    ASSERT_TRUE(r.ok) << r.refusal;
    EXPECT_EQ(r.image->data_end, data_end[n]) << "after line " << n + 1;
    EXPECT_EQ(r.image->input_code_size, code_size[n]) << "after line " << n + 1;
  }
  const auto r = read_text(text + end_record);
  EXPECT_EQ(r.image->hex_04, ":020000040000FA");
  EXPECT_EQ(r.image->hex_05, ":0400000500000000F7");
  EXPECT_EQ(r.image->hex_data[0x103], 0x13);
  EXPECT_EQ(r.image->hex_data[0x104], 0xEE);
  EXPECT_EQ(r.image->hex_data[0x10F], 0x1F);
  EXPECT_EQ(r.image->hex_data[0x27], 0x87);
  EXPECT_EQ(r.image->hex_data[0x31], 0x66);
}

// The order a linker writes its records in changes nothing: 32-byte records shuffled, as SDCC
// writes them, give the image and data_end of the same records in ascending order.
TEST(HexReader, RecordsInAnyOrderGiveTheSameImage) {
  std::vector<std::string> ascending;
  for (unsigned address = 0; address < 0x400; address += 32) {
    ascending.push_back(data_record(address, counting_bytes(32, static_cast<uint8_t>(address))));
  }
  std::vector<std::string> shuffled;
  for (size_t i = 0; i < ascending.size(); ++i) shuffled.push_back(ascending[(i * 13 + 5) % 32]);
  const auto in_order = read_text(hex_file(ascending));
  const auto out_of_order = read_text(hex_file(shuffled));
  ASSERT_TRUE(in_order.ok && out_of_order.ok) << out_of_order.refusal;
  EXPECT_EQ(out_of_order.image->data_end, 0x400);
  EXPECT_EQ(out_of_order.image->hex_data, in_order.image->hex_data);
  EXPECT_EQ(out_of_order.image->input_code_size, 0x400);
}

// A record appended after the build to set the tag bytes wins over the build's own bytes, and
// leaves data_end where the application ends.
TEST(HexReader, AppendedPatchRecordSetsTheTagBytes) {
  std::vector<std::string> lines = {upper_address(0)};
  for (unsigned address = 0; address < 0x200; address += 16) {
    lines.push_back(data_record(address, std::vector<uint8_t>(16, 0xFF)));
  }
  lines.push_back(data_record(0xC2, {0x01, 0x02, 0x03, 0x04}));
  const auto r = read_text(hex_file(lines));
  ASSERT_TRUE(r.ok) << r.refusal;
  EXPECT_EQ(r.image->hex_data[0xC1], 0xFF);
  EXPECT_EQ(r.image->hex_data[0xC2], 0x01);
  EXPECT_EQ(r.image->hex_data[0xC5], 0x04);
  EXPECT_EQ(r.image->hex_data[0xC6], 0xFF);
  EXPECT_EQ(r.image->data_end, 0x200);
  EXPECT_EQ(r.image->input_code_size, 0x204);
}

// A data record of count 0 places nothing: it moves no data end, names no window, is no data of
// its own, and no end record need follow it. It must still be a well-formed record.
TEST(HexReader, EmptyDataRecordPlacesNothing) {
  const std::string four = data_record(0, {1, 2, 3, 4});
  struct empty_case {
    const char* what;
    std::string text;
    int32_t data_end;
  };
  const empty_case cases[] = {
      {"after the data", hex_file({four, ":00010000FF"}), 4},
      {"before the data", hex_file({":00123400BA", four}), 4},
      {"at the top of the window", hex_file({four, ":00FFFE0003"}), 4},
      {"after the end record", hex_file({four}) + ":00FFFE0003\r\n", 4},
      {"in another window", hex_file({four, upper_address(1), ":0000000000", upper_address(0)}), 4},
      {"under a segment no window matches",
       hex_file({four, segment_address(0x0123), ":0000000000", segment_address(0)}), 4},
  };
  for (const auto& c : cases) {
    const auto r = read_text(c.text);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.refusal;
    EXPECT_EQ(r.image->data_end, c.data_end) << c.what;
    EXPECT_EQ(r.image->input_code_size, 4) << c.what;
    EXPECT_EQ(r.image->data_window, 0u) << c.what;
  }
  EXPECT_EQ(read_text(hex_file({":0000000000", ":00FFFE0003"})).refusal,
            "holds no data record: there is nothing to release");
  EXPECT_EQ(read_text(hex_file({four, ":0000000001"})).refusal,
            "line 2: record checksum 01, 00 expected");
}

// The window the data lies in: type-04 records that repeat it are fine, as is a type-02 record
// of segment 0; the expansion's copied line is the last type-04 one.
TEST(HexReader, DataOfOneWindowUnderItsUpperAddress) {
  const auto r =
      read_text(hex_file({upper_address(0x0800), data_record(0x40, {5}), segment_address(0),
                          upper_address(0x0800), data_record(0x41, {6}), ":0400000508000131BD"}));
  ASSERT_TRUE(r.ok) << r.refusal;
  EXPECT_EQ(r.image->hex_data[0x40], 5);
  EXPECT_EQ(r.image->hex_data[0x41], 6);
  EXPECT_EQ(r.image->hex_04, ":020000040800F2");
  EXPECT_EQ(r.image->hex_05, ":0400000508000131BD");
  // Start segment address records carry nothing for the release; an end record's address field
  // is not read, as older tools put a start address there.
  EXPECT_TRUE(read_text(hex_file({":0400000300003800C1", data_record(0, {1})})).ok);
  EXPECT_TRUE(read_text(lines({data_record(0, {1}), ":00123401B9"})).ok);
}

// Data placed by type-02 segments on a 64 KiB boundary, as GNU objcopy writes an application
// linked between 0x10000 and 0xFFFFF: the segment names the window a type-04 record of
// segment / 0x1000 would. The image knows its window; with no type-04 line there is none to copy.
TEST(HexReader, SegmentOnAWindowBoundaryNamesThatWindow) {
  const std::string sixteen = data_record(0, counting_bytes(16));
  struct window_case {
    const char* what;
    std::string text;
    uint32_t window;
    std::string hex_04;
  };
  const window_case cases[] = {
      {"objcopy's application at 0x10000",
       hex_file({":020000021000EC", sixteen, data_record(0x10, counting_bytes(16, 0x10)),
                 ":04000003100000CC1D"}),
       1, ""},
      {"segment 0 names window 0", hex_file({":020000020000FC", sixteen}), 0, ""},
      {"the highest segment below 1 MiB", hex_file({segment_address(0xF000), sixteen}), 0xF, ""},
      {"a type-04 line after the data names the same window",
       hex_file({segment_address(0x2000), sixteen, upper_address(2)}), 2, ":020000040002F8"},
      {"a type-04 record of 0 in effect beside the segment",
       hex_file({segment_address(0x1000), upper_address(0), segment_address(0x1000), sixteen,
                 upper_address(1)}),
       1, ":020000040001F9"},
      {"a type-04 value after a segment of 0",
       hex_file({segment_address(0), upper_address(3), sixteen}), 3, ":020000040003F7"},
  };
  for (const auto& c : cases) {
    const auto r = read_text(c.text);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.refusal;
    EXPECT_EQ(r.image->data_window, c.window) << c.what;
    EXPECT_EQ(r.image->hex_04, c.hex_04) << c.what;
    EXPECT_EQ(r.image->hex_data[0x0F], 0x0F) << c.what;
  }
}

// After an end-of-file record, a line that is not blank and no record ends the input: the
// comment lines CCS C for PIC writes there, of any length, and whatever follows them.
TEST(HexReader, TrailerAfterTheEndRecordEndsTheInput) {
  const std::string data = data_record(0, {1, 2});
  const std::string trailers[] = {
      ";PIC12F675\r\n;CRC=0618  CREATED=\"09-Jan-12 18:31\"\r\n",
      ";" + std::string(1000, 'x') + "\r\n:zz\r\n",
      "\r\n  \t\r\n;PIC16F877A",
      " ;indented\r\n" + data_record(0x10, {9}) + "\r\n",
      std::string("\x80\x01garbage\n") + std::string(5000, '\x7F'),
  };
  for (const std::string& trailer : trailers) {
    const std::string text = lines({upper_address(0), data, end_record}) + trailer;
    for (size_t block : {text.size() + 1, size_t{7}, size_t{300}}) {
      const auto r = read_in_blocks(text, block);
      ASSERT_TRUE(r.ok) << trailer.substr(0, 20) << ": " << r.refusal;
      EXPECT_EQ(r.image->data_end, 2);
      EXPECT_EQ(r.image->input_code_size, 2);
    }
  }
  // Records after the end record are still read, strictly, and data among them needs an end
  // record of its own; before any end record such a line is no record.
  const std::string after_end = lines({data, end_record});
  EXPECT_EQ(read_text(after_end + ":zz\r\n;trailer\r\n").refusal,
            "line 3: line is shorter than 11 characters");
  EXPECT_EQ(read_text(after_end + data_record(0x10, {9}) + "\r\n;trailer\r\n").refusal,
            "ends after line 3 without an end-of-file record: the file may be cut short");
  EXPECT_EQ(read_text(lines({data, ";PIC12F675", end_record})).refusal,
            "line 2: record does not start with a colon");
}

TEST(HexReader, LineEnds) {
  // LF alone, CR LF, and no line end on the last line read alike; the last line once.
  for (const std::string end : {"\n", "\r\n", ""}) {
    const auto r =
        read_text(":020000040800F2\r\n" + data_record(0, {1, 2, 3}) + "\n" + end_record + end);
    ASSERT_TRUE(r.ok) << r.refusal;
    EXPECT_EQ(r.image->input_code_size, 3);
    EXPECT_EQ(r.image->hex_04, ":020000040800F2");
  }
  // Blank lines are passed over.
  EXPECT_TRUE(read_text("\r\n  \t\n" + hex_file({data_record(0, {1}), "", " "})).ok);
}

TEST(HexReader, EndOfInputByteStopsReading) {
  const auto r = read_text(hex_file({data_record(0, {1})}) + "\x1A" + data_record(0, {9}));
  ASSERT_TRUE(r.ok) << r.refusal;
  EXPECT_EQ(r.image->hex_data[0], 1);
  EXPECT_EQ(r.image->input_code_size, 1);
  // The characters before it form the last line.
  EXPECT_TRUE(read_text(data_record(0x10, {7, 8}) + "\r\n" + end_record + "\x1A").ok);
}

TEST(HexReader, LowerCaseDigitsDecodeLikeUpperCase) {
  const auto r = read_text(hex_file({":0200100012ab31"}));
  ASSERT_TRUE(r.ok) << r.refusal;
  EXPECT_EQ(r.image->hex_data[0x10], 0x12);
  EXPECT_EQ(r.image->hex_data[0x11], 0xAB);
}

TEST(HexReader, LongRecordsAreDecodedWhole) {
  // 32-byte records, as many toolchains write them, and the longest record possible.
  const auto r32 = read_text(hex_file({data_record(0x200, counting_bytes(32))}));
  ASSERT_TRUE(r32.ok) << r32.refusal;
  EXPECT_EQ(r32.image->hex_data[0x21F], 31);
  EXPECT_EQ(r32.image->data_end, 0x220);
  const std::string longest = data_record(0x1000, counting_bytes(255, 1));
  ASSERT_EQ(longest.size(), max_line_length);
  const auto r255 = read_text(hex_file({longest}));
  ASSERT_TRUE(r255.ok) << r255.refusal;
  EXPECT_EQ(r255.image->hex_data[0x10FE], 255);
  EXPECT_EQ(r255.image->input_code_size, 255);
}

TEST(HexReader, RecordEndingAtTheTopOfTheWindow) {
  const auto r = read_text(hex_file({data_record(0xFFF0, counting_bytes(16, 0xA0))}));
  ASSERT_TRUE(r.ok) << r.refusal;
  EXPECT_EQ(r.image->hex_data[0xFFFF], 0xAF);
  EXPECT_EQ(r.image->data_end, 65536);
}

// Every refusal: the line it names and what it says. A record that is damaged, or a line that is
// no record at all, is refused whatever its type; so is data that a release would carry to the
// wrong place, and an input that may have been cut short or holds nothing to release.
TEST(HexReader, RefusesWhatWouldLoseMisplaceOrCorruptData) {
  struct refusal {
    std::string text;
    std::string line;
  };
  const std::string good = data_record(0, {1, 2}) + "\r\n";  // :020000000102FB
  const std::string sixteen = data_record(0x10, counting_bytes(16));
  std::string flipped = sixteen;
  flipped[20] = static_cast<char>(flipped[20] ^ 0x01);  // one bit of one data digit
  const std::string cr =
      "; the line holds a carriage return (0x0D) that is not part of its line end";
  std::string cr_alone;  // a file that ends its lines with CR alone is one long line
  for (unsigned address = 0; address < 0x200; address += 16) {
    cr_alone += data_record(address, counting_bytes(16)) + "\r";
  }
  const refusal cases[] = {
      // The frame of a record.
      {good + "0200000001FB\r\n", "line 2: record does not start with a colon"},
      {"X020000000102FB\r\n", "line 1: record does not start with a colon"},
      {good + ":0000\r\n", "line 2: line is shorter than 11 characters"},
      {good + "\r\n  \r\n:00000001F\r\n", "line 4: line is shorter than 11 characters"},
      {good + ":04000000010203F6\r\n",
       "line 2: record is 17 characters long, 19 expected for byte count 04"},
      {":020000000102\r\n", "line 1: record is 13 characters long, 15 expected for byte count 02"},
      {":020000000102FB \r\n",
       "line 1: record is 16 characters long, 15 expected for byte count 02"},
      {":020000000102FB00\r\n",
       "line 1: record is 17 characters long, 15 expected for byte count 02"},
      // A carriage return that is not part of a line end is named: no editor shows it.
      {":020000040000FA\r\r\n",
       "line 1: record is 16 characters long, 15 expected for byte count 02" + cr},
      {":020000040000FA\r",
       "line 1: record is 16 characters long, 15 expected for byte count 02" + cr},
      {":020000000102FB\r:00000001FF\r",
       "line 1: record is 28 characters long, 15 expected for byte count 02" + cr},
      {cr_alone, "line 1: line is longer than 521 characters" + cr},
      {good + "\r" + good, "line 2: record does not start with a colon" + cr},
      {good + std::string(522, '0') + "\r\n", "line 2: line is longer than 521 characters"},
      {good + std::string(600, ' '), "line 2: line is longer than 521 characters"},
      // Characters that are not digits, named by their field.
      {":G20000000102FB\r\n", "line 1: byte count is not hexadecimal"},
      {": 20000000102FB\r\n", "line 1: byte count is not hexadecimal"},
      {":020G00000102FB\r\n", "line 1: load address is not hexadecimal"},
      {":02-100000102FB\r\n", "line 1: load address is not hexadecimal"},
      {":020000G00102FB\r\n", "line 1: record type is not hexadecimal"},
      {std::string(":0200000\0"
                   "0102FB\r\n",
                   17),
       "line 1: record type is not hexadecimal"},
      {":0200000001G2FB\r\n", "line 1: data is not hexadecimal"},
      {std::string(":0200000001\0"
                   "2FB\r\n",
                   17),
       "line 1: data is not hexadecimal"},
      {":020000000102FG\r\n", "line 1: checksum is not hexadecimal"},
      // The checksum, and one flipped bit in the data that it catches.
      {":020000000102FC\r\n", "line 1: record checksum FC, FB expected"},
      {flipped + "\r\n", "line 1: record checksum 68, 69 expected"},
      {":0400000500000000F8\r\n", "line 1: record checksum F8, F7 expected"},
      // Types and their sizes.
      {good + ":020000140000EA\r\n", "line 2: record type 14 is not one of 00 to 05"},
      {":00000006FA\r\n", "line 1: record type 06 is not one of 00 to 05"},
      {record(4, 0, {0, 0, 0}) + "\r\n", "line 1: type-04 record holds 3 bytes, 2 expected"},
      {record(2, 0, {0}) + "\r\n", "line 1: type-02 record holds 1 bytes, 2 expected"},
      {record(5, 0, {0, 0}) + "\r\n", "line 1: type-05 record holds 2 bytes, 4 expected"},
      {record(3, 0, {0, 0}) + "\r\n", "line 1: type-03 record holds 2 bytes, 4 expected"},
      {good + record(1, 0, {0xAA}) + "\r\n", "line 2: type-01 record holds 1 bytes, 0 expected"},
      // Address records with an address field other than 0000, which other readers refuse.
      {":020001040000F9\r\n", "line 1: type-04 record's address field is 0001, 0000 expected"},
      {record(5, 0x10, {0, 0, 0, 0}) + "\r\n",
       "line 1: type-05 record's address field is 0010, 0000 expected"},
      {good + record(2, 0xFFFF, {0x10, 0}) + "\r\n",
       "line 2: type-02 record's address field is FFFF, 0000 expected"},
      {record(3, 0x0100, {0, 0, 0x38, 0}) + "\r\n",
       "line 1: type-03 record's address field is 0100, 0000 expected"},
      // Data the release could not carry where the input puts it.
      {":02FFFF00ABCDFA\r\n", "line 1: data record runs past 0xFFFF"},
      {data_record(0xFFF8, counting_bytes(9)), "line 1: data record runs past 0xFFFF"},
      {hex_file({upper_address(0x0800), sixteen, upper_address(0x080E), sixteen}),
       "line 4: data in a second 64 KiB window (upper address 0x080E; the data before it is in "
       "0x0800)"},
      {hex_file({sixteen, upper_address(0x0030), data_record(0, {0x3F, 0x0E})}),
       "line 3: data in a second 64 KiB window (upper address 0x0030; the data before it is in "
       "0x0000)"},
      {hex_file({sixteen, upper_address(0x0001)}),
       "line 2: extended linear address 0x0001 after the data names another window than the "
       "data's (0x0000)"},
      {hex_file({segment_address(0x1800), sixteen}),
       "line 2: data placed by an extended segment address (segment 0x1800), which a release "
       "cannot carry"},
      {hex_file({upper_address(1), segment_address(0x1000), sixteen}),
       "line 3: data placed by an extended segment address (segment 0x1000) and an extended "
       "linear address (0x0001) together, which readers combine differently"},
      // A segment of 0 after a type-04 value: window 1 to binutils, window 0 to a reader that
      // lets the later record replace the earlier.
      {hex_file({upper_address(1), segment_address(0), sixteen}),
       "line 3: data placed by an extended segment address (segment 0x0000) and an extended "
       "linear address (0x0001) together, which readers combine differently"},
      {hex_file({sixteen, segment_address(0x1000), sixteen}),
       "line 3: data in a second 64 KiB window (segment 0x1000 names 0x0001; the data before it "
       "is in 0x0000)"},
      {hex_file({segment_address(0x1000), sixteen, segment_address(0x2000), sixteen}),
       "line 4: data in a second 64 KiB window (segment 0x2000 names 0x0002; the data before it "
       "is in 0x0001)"},
      {hex_file({upper_address(0), segment_address(0x1000), sixteen}),
       "line 1: extended linear address 0x0000 names another window than the data's (0x0001, "
       "named by extended segment addresses)"},
      {hex_file({segment_address(0x1000), sixteen, upper_address(0)}),
       "line 3: extended linear address 0x0000 after the data names another window than the "
       "data's (0x0001)"},
      {hex_file({sixteen, segment_address(0x1000), segment_address(0), sixteen,
                 segment_address(0x0001), sixteen}),
       "line 6: data placed by an extended segment address (segment 0x0001), which a release "
       "cannot carry"},
  };
  for (const auto& c : cases) {
    const auto r = read_text(c.text);
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_EQ(r.refusal, c.line);
  }
}

// What only the end of the input shows: that it was not cut short, and that it held data.
TEST(HexReader, RefusesAnInputCutShortOrWithoutData) {
  struct refusal {
    std::string text;
    std::string what;
  };
  const std::string cut =
      "ends after line 2 without an end-of-file record: the file may be cut short";
  const std::string none = "holds no data record: there is nothing to release";
  const refusal cases[] = {
      {upper_address(0) + "\r\n" + data_record(0, {1, 2}) + "\r\n", cut},
      {upper_address(0) + "\r\n" + data_record(0, {1, 2}), cut},
      // A 0x1A byte that ends the input before the end record is a cut too.
      {upper_address(0) + "\r\n" + data_record(0, {1, 2}) + "\r\n\x1A" + end_record, cut},
      // Data after the end record needs an end record of its own.
      {hex_file({data_record(0, {1})}) + data_record(1, {2}) + "\r\n",
       "ends after line 3 without an end-of-file record: the file may be cut short"},
      {"", none},
      {"\r\n\n  \t\r\n", none},
      {end_record + "\r\n", none},
      {hex_file({upper_address(0), ":0400000500000000F7"}), none},
      {"\x1A" + hex_file({data_record(0, {1})}), none},
  };
  for (const auto& c : cases) {
    const auto r = read_text(c.text);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.refusal, c.what) << c.text;
  }
}

// The shapes of real files with data in more than one window, each read keeping one: the kept
// window's data alone reaches the image, whatever lies at the same 16-bit addresses elsewhere,
// and the rest comes back as runs. The type-04 line to copy is kept only when it names the kept
// window; the expansion names it otherwise.
TEST(HexReaderSelectedWindow, KeepsOneWindowAndReportsTheOthersAsLeftOut) {
  const std::string code = data_record(0, counting_bytes(16, 0xA0));
  const std::string more_code = data_record(0x10, counting_bytes(16, 0xB0));
  const std::string config = data_record(0, {0x3F, 0x0E, 0x1F, 0x00});  // at 0x300000
  const std::string boot = data_record(0, {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8});
  // XC32's layout: the boot flash first, then program flash, then its start record.
  const std::string pic32 =
      hex_file({upper_address(0x1FC0), boot, data_record(8, {0xB9, 0xBA}), upper_address(0x1D00),
                code, more_code, ":040000051D000000DA"});
  struct window_case {
    const char* what;
    std::string text;
    uint32_t window;
    uint8_t byte_0;  // the kept byte at 0x0000 of its window
    int32_t data_end;
    std::string hex_04;
    std::vector<std::string> left_out;
  };
  const window_case cases[] = {
      {"PIC18 configuration after window-0 data",
       hex_file({upper_address(0), code, more_code, upper_address(0x0030), config}),
       0,
       0xA0,
       0x20,
       "",
       {"0x00300000..0x00300003 4 bytes, window 0x0030, lines 5..5"}},
      {"PIC18 configuration, no type-04 line before the code",
       hex_file({code, upper_address(0x0030), config, data_record(4, {0xFF, 0xFF})}),
       0,
       0xA0,
       0x10,
       "",
       {"0x00300000..0x00300005 6 bytes, window 0x0030, lines 3..4"}},
      {"PIC32 program flash kept",
       pic32,
       0x1D00,
       0xA0,
       0x20,
       ":020000041D00DD",
       {"0x1FC00000..0x1FC00009 10 bytes, window 0x1FC0, lines 2..3"}},
      {"PIC32 boot flash kept",
       pic32,
       0x1FC0,
       0xB1,
       0x0A,
       "",
       {"0x1D000000..0x1D00001F 32 bytes, window 0x1D00, lines 5..6"}},
      {"a segment names window 1, window 0 left out",
       hex_file({code, segment_address(0x1000), config}),
       1,
       0x3F,
       4,
       "",
       {"0x00000000..0x0000000F 16 bytes, window 0x0000, lines 1..1"}},
      {"segments name windows 1 and 2, 2 kept",
       hex_file({segment_address(0x1000), code, segment_address(0x2000), config}),
       2,
       0x3F,
       4,
       "",
       {"0x00010000..0x0001000F 16 bytes, window 0x0001, lines 2..2"}},
      {"a type-04 value and a segment name the two windows",
       hex_file({upper_address(0x0800), code, upper_address(0), segment_address(0x1000), config}),
       0x0800,
       0xA0,
       0x10,
       "",
       {"0x00010000..0x00010003 4 bytes, window 0x0001, lines 5..5"}},
      {"one window only, kept",
       hex_file({upper_address(0x0800), code}),
       0x0800,
       0xA0,
       0x10,
       ":020000040800F2",
       {}},
      {"one window only, window 0 with no type-04 line", hex_file({code}), 0, 0xA0, 0x10, "", {}},
  };
  for (const auto& c : cases) {
    for (size_t block : {c.text.size() + 1, size_t{1}, size_t{7}, size_t{64}}) {
      const auto r = read_in_blocks(c.text, block, c.window);
      ASSERT_TRUE(r.ok) << c.what << ": " << r.refusal;
      EXPECT_EQ(r.image->hex_data[0], c.byte_0) << c.what;
      EXPECT_EQ(r.image->data_end, c.data_end) << c.what;
      EXPECT_EQ(r.image->input_code_size, c.data_end) << c.what;
      EXPECT_EQ(r.image->data_window, c.window) << c.what;
      EXPECT_TRUE(r.image->window_selected) << c.what;
      EXPECT_EQ(r.image->hex_04, c.hex_04) << c.what;
      EXPECT_EQ(r.left_out, c.left_out) << c.what << ", blocks of " << block;
    }
  }
  // The same file read without a window is refused as before, and leaves nothing out.
  const auto whole = read_text(pic32);
  EXPECT_EQ(whole.refusal,
            "line 5: data in a second 64 KiB window (upper address 0x1D00; the data before it is "
            "in 0x1FC0)");
  EXPECT_TRUE(whole.left_out.empty());
  EXPECT_FALSE(read_text(hex_file({code})).image->window_selected);
}

// A run is consecutive data records whose addresses continue each other within one window: a
// gap, an overlap, a window's end or a kept record between them starts another. Address records
// that name the same window again, and empty data records, do not break a run.
TEST(HexReaderSelectedWindow, LeftOutRunsJoinContinuingRecordsAndSplitAtGaps) {
  const auto r =
      read_window(hex_file({data_record(0, {1}),                                   // 1: kept
                            upper_address(1), data_record(0, counting_bytes(16)),  // 3
                            data_record(0x10, counting_bytes(16)),                 // 4: continues
                            upper_address(1), ":00002000E0",                       // 5, 6: no break
                            data_record(0x20, {1, 2}),                             // 7: continues
                            data_record(0x30, {3}),                                // 8: a gap
                            data_record(0x30, {4}),                                // 9: an overlap
                            upper_address(0), data_record(1, {2}),                 // 11: kept
                            upper_address(1), data_record(0x31, {5}),  // 13: not consecutive
                            upper_address(2), data_record(0xFFF0, counting_bytes(16)),  // 15
                            upper_address(3), data_record(0, {6, 7})}),  // 17: next window
                  0);
  ASSERT_TRUE(r.ok) << r.refusal;
  const std::vector<std::string> expected = {
      "0x00010000..0x00010021 34 bytes, window 0x0001, lines 3..7",
      "0x00010030..0x00010030 1 bytes, window 0x0001, lines 8..8",
      "0x00010030..0x00010030 1 bytes, window 0x0001, lines 9..9",
      "0x00010031..0x00010031 1 bytes, window 0x0001, lines 13..13",
      "0x0002FFF0..0x0002FFFF 16 bytes, window 0x0002, lines 15..15",
      "0x00030000..0x00030001 2 bytes, window 0x0003, lines 17..17",
  };
  EXPECT_EQ(r.left_out, expected);
  EXPECT_EQ(r.image->input_code_size, 2);
  EXPECT_EQ(r.image->hex_data[1], 2);
}

// Keeping one window changes no rule: every damaged line, every segment that names no window
// or is combined with a type-04 value, and an input cut short is refused as before, in a window
// left out too; a kept window that holds no data is refused, naming the windows that do.
TEST(HexReaderSelectedWindow, RefusesAsBeforeAndAnEmptyWindow) {
  const std::string sixteen = data_record(0x10, counting_bytes(16));
  struct refusal_case {
    std::string text;
    uint32_t window;
    std::string refusal;
  };
  const refusal_case cases[] = {
      {hex_file({sixteen, upper_address(0x0030), data_record(0, {0x3F})}), 0x0800,
       "no data in window 0x0800; the input holds data in windows 0x0000 and 0x0030"},
      {hex_file({sixteen}), 1, "no data in window 0x0001; the input holds data in window 0x0000"},
      {hex_file({upper_address(0x1D00), sixteen, upper_address(0), sixteen, upper_address(0x0030),
                 sixteen, upper_address(0x1D00), sixteen}),
       0x1FC0,
       "no data in window 0x1FC0; the input holds data in windows 0x0000, 0x0030 and 0x1D00"},
      {hex_file({":0000000000", upper_address(1)}), 0,
       "holds no data record: there is nothing to release"},
      {hex_file({sixteen, upper_address(1), ":020000000102FC"}), 0,
       "line 3: record checksum FC, FB expected"},
      {hex_file({sixteen, upper_address(1), ":0200000001G2FB"}), 0,
       "line 3: data is not hexadecimal"},
      {hex_file({sixteen, upper_address(1), data_record(0xFFF8, counting_bytes(9))}), 0,
       "line 3: data record runs past 0xFFFF"},
      {hex_file({sixteen, segment_address(0x1800), sixteen}), 0,
       "line 3: data placed by an extended segment address (segment 0x1800), which a release "
       "cannot carry"},
      {hex_file({sixteen, upper_address(1), segment_address(0x1000), sixteen}), 0,
       "line 4: data placed by an extended segment address (segment 0x1000) and an extended "
       "linear address (0x0001) together, which readers combine differently"},
      {lines({sixteen, end_record, upper_address(1), sixteen}), 0,
       "ends after line 4 without an end-of-file record: the file may be cut short"},
  };
  for (const auto& c : cases) {
    const auto r = read_window(c.text, c.window);
    EXPECT_FALSE(r.ok) << c.refusal;
    EXPECT_EQ(r.refusal, c.refusal);
  }
}

// The common data record has a path of its own; every line it does not take, or takes and
// finds wrong, goes to the general path. Read both ways, in blocks of every small size and of
// sizes that cut a 16-byte record's line at each end, every input gives the same result.
TEST(HexReaderCommonRecord, SameResultAsTheGeneralPath) {
  std::vector<std::string> records = {upper_address(0)};
  for (unsigned address = 0; address < 0x100; address += 16) {
    records.push_back(data_record(address, counting_bytes(16, address)));
  }
  const std::string good = hex_file(records);
  const auto with_line = [&](size_t at, const std::string& line) {
    std::vector<std::string> changed = records;
    changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), line);
    return hex_file(changed);
  };
  std::string flipped = data_record(0x200, counting_bytes(16));
  flipped[20] = static_cast<char>(flipped[20] ^ 0x01);
  std::string split = data_record(0x200, counting_bytes(16));
  split[15] = '\n';
  std::string lf_only = good;
  for (size_t at = lf_only.find("\r\n"); at != std::string::npos; at = lf_only.find("\r\n", at)) {
    lf_only.erase(at, 1);
  }
  std::string lower = good;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string inputs[] = {
      good,
      lf_only,
      lower,
      good.substr(0, good.size() - 2),  // the last line without its line end
      with_line(5, data_record(0x300, counting_bytes(64, 7))),  // the longest common record
      with_line(5, data_record(0x300, counting_bytes(65, 7))),  // one byte longer
      with_line(5, data_record(0x300, std::vector<uint8_t>(255, 0xFF))),
      with_line(5, ":00030000FD"),                                  // empty
      with_line(5, flipped),                                        // checksum wrong
      with_line(5, ":10020000000102030405060708090A0B0C0D0E0G90"),  // a non-digit
      with_line(5, split),                                          // a line feed inside the record
      with_line(5, data_record(0x200, {1, 2}) + "\r"),              // CR CR LF
      with_line(5, data_record(0x200, {1, 2}) + " "),               // a blank before the line end
      with_line(5, data_record(0xFFF8, counting_bytes(16))),        // runs past the window
      with_line(5, data_record(0xFFF0, counting_bytes(16))),        // ends at its top
      with_line(5, record(1, 0, {})),                               // an end record in the middle
      with_line(5, upper_address(1)),                               // data in a second window
      with_line(1, segment_address(0x1000)),                        // data placed by a segment
      with_line(10, std::string("\x1A")),                           // input ends
      with_line(3, ":10"),                                          // short
      good + data_record(0x400, {1}) + "\r\n",                      // data after the end record
      good + ";trailer\r\n" + data_record(0x400, {1}) + "\r\n",
  };
  for (const std::string& text : inputs) {
    for (const std::optional<uint32_t> window :
         {std::optional<uint32_t>(), std::optional<uint32_t>(0), std::optional<uint32_t>(1)}) {
      const auto general = read_in_blocks(text, text.size() + 1, window, false);
      std::vector<size_t> blocks = {text.size() + 1, 43, 44, 45, 46, 47, 64, 90, 91, 300};
      for (size_t block = 1; block <= 20; ++block) blocks.push_back(block);
      for (size_t block : blocks) {
        const auto common = read_in_blocks(text, block, window, true);
        const std::string what = text.substr(0, 60) + ", blocks of " + std::to_string(block) +
                                 (window ? ", window " + std::to_string(*window) : std::string());
        ASSERT_EQ(common.ok, general.ok) << what;
        EXPECT_EQ(common.refusal, general.refusal) << what;
        EXPECT_EQ(common.left_out, general.left_out) << what;
        if (!general.ok) continue;
        EXPECT_EQ(common.image->hex_data, general.image->hex_data) << what;
        EXPECT_EQ(common.image->data_end, general.image->data_end) << what;
        EXPECT_EQ(common.image->input_code_size, general.image->input_code_size) << what;
        EXPECT_EQ(common.image->hex_04, general.image->hex_04) << what;
        EXPECT_EQ(common.image->hex_05, general.image->hex_05) << what;
        EXPECT_EQ(common.image->data_window, general.image->data_window) << what;
      }
    }
  }
}

TEST(HexReader, BlockBoundariesChangeNothing) {
  const std::string text = ":020000040800F2\r\n" + data_record(0, counting_bytes(32)) + "\r\n\r\n" +
                           ":0400000500000000F7\r\n" + data_record(0x100, {1, 2, 3}) + "\n" +
                           data_record(0x200, {4}) + "\n" + end_record + "\x1A" +
                           data_record(0x300, {5});
  const auto whole = read_text(text);
  ASSERT_TRUE(whole.ok) << whole.refusal;
  for (size_t block = 1; block <= 64; ++block) {
    const auto r = read_in_blocks(text, block);
    ASSERT_TRUE(r.ok) << block;
    EXPECT_EQ(r.image->hex_data, whole.image->hex_data) << block;
    EXPECT_EQ(r.image->data_end, 0x201) << block;
    EXPECT_EQ(r.image->input_code_size, 36) << block;
    EXPECT_EQ(r.image->hex_05, ":0400000500000000F7") << block;
  }
}

TEST(HexReader, LongLineRefusedAcrossBlocksWithItsLineNumber) {
  const auto r = read_in_blocks(data_record(0, {1}) + "\n" + std::string(600, 'A'), 312);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.refusal, "line 2: line is longer than 521 characters");
}

}  // namespace
}  // namespace vellumtide::testing
