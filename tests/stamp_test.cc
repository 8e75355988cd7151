/*
 * Pins down how an image is stamped: its size (data end plus 4) goes in at 0xC8, the CRC of the
 * data is appended at the data's end, and the released length and its own CRC are settled last.
 * The tests build an image with image_with_data, pass it through stamp, and examine the bytes, the
 * sizes and the console text that come back. A refused image must return with its bytes unchanged.
 * No state is shared between tests, since each image is built afresh and handed over by ownership.
 */
#include "core/stamp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "programs/code_size.h"
#include "core/crc16.h"

namespace vellumtide {
namespace {

struct stamped {
  std::unique_ptr<release_image> image = std::make_unique<release_image>();
  std::string console;
  bool ok = false;
};

// An image as the reader leaves it: data_end bytes of data (counting, zero in the reserved
// field) and whatever the caller adds.
std::unique_ptr<release_image> image_with_data(int32_t data_end) {
  auto image = std::make_unique<release_image>();
  for (int32_t i = 0; i < data_end; ++i)
    image->hex_data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
  // The counting pattern would leave 0x79 at 0xC8 (200 * 7 + 1 = 1401 = 0x579), and a reserved
  // field that is not zero is rejected. It is cleared even when data_end lies below it.
  for (int32_t i = reserved_field_offset; i < reserved_field_offset + 4; ++i) {
    image->hex_data[static_cast<size_t>(i)] = 0;
  }
  image->data_end = data_end;
  return image;
}

// Takes the image over and gives it back in the result, on refusal too, so that a test can look at
// the bytes either way.
stamped stamp(std::unique_ptr<release_image> image, int32_t out_size) {
  stamped result;
  result.image = std::move(image);
  std::string reason;
  result.ok = stamp_image(*result.image, out_size, reason);
  // The console as the tool reports stamping, or its refusal line.
  console out;
  out.captured = &result.console;
  if (result.ok) {
    report_stamped_image(out, *result.image);
  } else {
    // The refusals expected below end in "\r\n\n": the last newline comes from write_console_line,
    // not from this text.
    write_console_line(out, "ERROR:  " + reason + "  !\r\n");
  }
  return result;
}

TEST(CheckReservedField, AnyNonZeroByteRejects) {
  for (int32_t offset : {0xC8, 0xC9, 0xCA, 0xCB}) {
    auto image = image_with_data(0x40);  // the field lies beyond data_end: still tested
    image->hex_data[static_cast<size_t>(offset)] = 0x01;
    std::string reason;
    EXPECT_FALSE(check_reserved_field(*image, reason)) << offset;
    EXPECT_EQ(reason, "must be 0 at 0xC8~0xCB");
  }
  // The bytes on either side of the field may hold anything, which fixes the tested range at
  // exactly four bytes.
  auto clean = image_with_data(0x400);
  clean->hex_data[0xC7] = 0xFF;
  clean->hex_data[0xCC] = 0xFF;
  std::string reason;
  EXPECT_TRUE(check_reserved_field(*clean, reason));
}

TEST(StampImage, SmallInput) {
  auto image = std::make_unique<release_image>();
  for (uint8_t i = 0; i < 16; ++i) image->hex_data[i] = i;
  image->data_end = 0x10;
  const auto r = stamp(std::move(image), 0);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.image->app_size, 0x14);
  EXPECT_EQ(r.image->app_crc, 0x513D);
  EXPECT_EQ(r.image->hex_data[0x10], 0x3D);
  EXPECT_EQ(r.image->hex_data[0x11], 0x51);
  // The stamp is written at 0xC8 although the release ends at 0x14, so it is in the image but
  // outside the 20 bytes that out_crc covers.
  EXPECT_EQ(r.image->hex_data[0xC8], 0x14);
  EXPECT_EQ(r.image->out_code_size, 0x14);
  EXPECT_EQ(r.image->out_crc, 0xF8EA);
  EXPECT_EQ(r.console,
            "\n app size:  0014 ;   CRC: 513D\n \n"
            "out code size  :  20  [ 0.020K]\r\n\n");
}

TEST(StampImage, OutSizeRuleOnTheTypicalRelease) {
  struct size_case {
    int32_t out_size;
    int32_t out_code_size;
    const char* report;
  };
  // The app size is 0x400 + 4 = 1,028 bytes. Up to 100, out_size is a length in K that applies
  // only when it is larger than the app: 1 gives 1,024 and changes nothing, 2 gives 2,048. Above
  // 100, the length is rounded up to whole blocks of out_size - 100 K: 101 gives two blocks of 1K,
  // 104 one block of 4K. Negative values act like 0.
  const size_case cases[] = {
      {0, 0x404, "out code size  :  1,028  [ 1.004K]\r\n\n"},
      {1, 0x404, "out code size  :  1,028  [ 1.004K]\r\n\n"},
      {2, 0x800, "out code size  :  2,048  [ 2.000K]\r\n\n"},
      {32, 0x8000, "out code size  :  32,768  [32.000K]\r\n\n"},
      {64, 0x10000, "out code size  :  65,536  [64.000K]\r\n\n"},
      {101, 0x800, "out code size  :  2,048  [ 2.000K]\r\n\n"},
      {104, 0x1000, "out code size  :  4,096  [ 4.000K]\r\n\n"},
      {164, 0x10000, "out code size  :  65,536  [64.000K]\r\n\n"},
      {-3, 0x404, "out code size  :  1,028  [ 1.004K]\r\n\n"},
      {INT32_MIN, 0x404, "out code size  :  1,028  [ 1.004K]\r\n\n"},
  };
  for (const auto& c : cases) {
    const auto r = stamp(image_with_data(0x400), c.out_size);
    ASSERT_TRUE(r.ok) << c.out_size;
    EXPECT_EQ(r.image->app_size, 0x404);
    EXPECT_EQ(r.image->out_code_size, c.out_code_size) << c.out_size;
    const std::string expected_head = "\n app size:  0404 ;   CRC: ";
    EXPECT_EQ(r.console.substr(0, expected_head.size()), expected_head);
    // The first space followed by a newline is the blank line after the CRC, so what remains is
    // just the size report.
    EXPECT_EQ(r.console.substr(r.console.find(" \n") + 2), c.report) << c.out_size;
    // Stamp first, then the CRC of the data with the stamp in place, low byte first.
    EXPECT_EQ(r.image->hex_data[0xC8], 0x04);
    EXPECT_EQ(r.image->hex_data[0xC9], 0x04);
    EXPECT_EQ(r.image->hex_data[0xCA], 0x00);
    // Can be recomputed from the finished image because the appended CRC starts at 0x400, just
    // past the bytes it covers.
    EXPECT_EQ(r.image->app_crc, crc16_xmodem(r.image->hex_data.data(), 0x400));
    EXPECT_EQ(r.image->hex_data[0x400], r.image->app_crc & 0xFF);
    EXPECT_EQ(r.image->hex_data[0x401], r.image->app_crc >> 8);
    // The release CRC runs over the whole released length, so it takes in the appended app CRC and
    // the fill up to out_size.
    EXPECT_EQ(r.image->out_crc, crc16_xmodem(r.image->hex_data.data(), c.out_code_size));
  }
}

TEST(StampImage, NoDataRecords) {
  // With data_end 0 the app is only its four trailing bytes. The CRC of no bytes is 0, and so is
  // that of the four zero bytes released.
  const auto r = stamp(std::make_unique<release_image>(), 0);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.image->app_size, 4);
  EXPECT_EQ(r.image->app_crc, 0);
  EXPECT_EQ(r.image->hex_data[0xC8], 4);
  EXPECT_EQ(r.image->out_code_size, 4);
  EXPECT_EQ(r.image->out_crc, 0);
  EXPECT_EQ(r.console, "\n app size:  0004 ;   CRC: 0000\n \nout code size  :  4  [ 0.004K]\r\n\n");
}

TEST(StampImage, CrcOverTheStampAndTheTagBytes) {
  // data_end 0xC8: the CRC lands on the first two stamp bytes.
  auto over_stamp = stamp(image_with_data(0xC8), 0);
  EXPECT_EQ(over_stamp.image->app_size, 0xCC);
  EXPECT_EQ(over_stamp.image->hex_data[0xC8], over_stamp.image->app_crc & 0xFF);
  EXPECT_EQ(over_stamp.image->hex_data[0xC9], over_stamp.image->app_crc >> 8);
  EXPECT_EQ(over_stamp.image->hex_data[0xCA], 0);
  EXPECT_EQ(over_stamp.image->hex_data[0xCB], 0);
  // data_end 0xCA: the CRC covers the first two stamp bytes (0xCC, 0x00).
  auto partial = stamp(image_with_data(0xCA), 0);
  auto expected = image_with_data(0xCA);
  // The app size is 0xCA + 4 = 0xCE; the second stamp byte is 0 and already so in the expected
  // image.
  expected->hex_data[0xC8] = 0xCE;
  EXPECT_EQ(partial.image->app_crc, crc16_xmodem(expected->hex_data.data(), 0xCA));
  // data_end 0xC3: the tag keeps the bytes as read, though the CRC overwrote two of them.
  auto over_tag = image_with_data(0xC6);
  over_tag->hex_data[0xC2] = 0x5A;
  over_tag->hex_data[0xC3] = 0xC3;
  over_tag->hex_data[0xC4] = 0xDB;
  over_tag->hex_data[0xC5] = 0x07;
  // Lowered only after the tag bytes 0xC2..0xC5 are filled, so that the CRC lands on 0xC3 and
  // 0xC4, in the middle of them.
  over_tag->data_end = 0xC3;
  const auto tagged = stamp(std::move(over_tag), 0);
  EXPECT_EQ(tagged.image->tag_byte0, 0x5A);
  EXPECT_EQ(tagged.image->tag_byte1, 0xC3);
  EXPECT_EQ(tagged.image->tag_byte2, 0xDB);
  EXPECT_EQ(tagged.image->tag_byte3, 0x07);
  EXPECT_EQ(tagged.image->hex_data[0xC3], tagged.image->app_crc & 0xFF);
}

TEST(StampImage, BytesBeyondDataEndTravelUnchanged) {
  auto image = image_with_data(0x100);
  image->hex_data[0x103] = 0xAB;  // left by an earlier record, beyond the last one's end
  const auto r = stamp(std::move(image), 0);
  EXPECT_EQ(r.image->out_code_size, 0x104);
  // The CRC takes 0x100 and 0x101. The two bytes after it belong to the release but are not
  // cleared: 0x102 is 0 because nothing was put there, and 0x103 keeps its 0xAB, which the release
  // CRC then covers.
  EXPECT_EQ(r.image->hex_data[0x102], 0);
  EXPECT_EQ(r.image->hex_data[0x103], 0xAB);
  EXPECT_EQ(r.image->out_crc, crc16_xmodem(r.image->hex_data.data(), 0x104));
}

TEST(StampImage, FullWindow) {
  // The largest data that fits: 65532 + 4 fills the 65536 bytes exactly, with the CRC at 0xFFFC
  // and 0xFFFD.
  const auto r = stamp(image_with_data(65532), 0);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.image->app_size, 0x10000);
  EXPECT_EQ(r.image->out_code_size, 65536);
  // Four digits is a minimum width; a fifth is printed in full.
  EXPECT_EQ(r.console.substr(0, 22), "\n app size:  10000 ;  ");
  EXPECT_EQ(r.image->hex_data[0xFFFE], 0);
  EXPECT_EQ(r.image->hex_data[0xFFFF], 0);
}

TEST(StampImage, ExactMultipleOfTheBlockStays) {
  // 0x3FC + 4 is exactly 1K, so neither rounding to blocks nor a plain 1K adds anything.
  EXPECT_EQ(stamp(image_with_data(0x3FC), 101).image->out_code_size, 0x400);
  EXPECT_EQ(stamp(image_with_data(0x3FC), 1).image->out_code_size, 0x400);
}

TEST(StampImage, RefusesAReleaseLargerThanTheImage) {
  struct too_large {
    int32_t data_end;
    int32_t out_size;
    const char* line;
  };
  // The first two cases fail on the app size alone, the others on the length asked for. For 160,
  // the app of 65,524 bytes needs two blocks of 60K, 122,880 bytes. The last two show that the
  // length is worked out without 32-bit overflow.
  const too_large cases[] = {
      {65533, 0,
       "ERROR:  data ends at 0xFFFD: app size 0x10001 is more than the 0x10000 bytes of "
       "the image  !\r\n\n"},
      {65536, 0,
       "ERROR:  data ends at 0x10000: app size 0x10004 is more than the 0x10000 bytes of "
       "the image  !\r\n\n"},
      {0x400, 65,
       "ERROR:  out_size 65 asks for 66560 bytes, more than the 65536 bytes of the "
       "image  !\r\n\n"},
      {0x400, 100,
       "ERROR:  out_size 100 asks for 102400 bytes, more than the 65536 bytes of the "
       "image  !\r\n\n"},
      {0x400, 165,
       "ERROR:  out_size 165 asks for 66560 bytes, more than the 65536 bytes of the "
       "image  !\r\n\n"},
      {0xFFF0, 160,
       "ERROR:  out_size 160 asks for 122880 bytes, more than the 65536 bytes of the "
       "image  !\r\n\n"},
      {0x400, 2097152,
       "ERROR:  out_size 2097152 asks for 2147381248 bytes, more than the 65536 "
       "bytes of the image  !\r\n\n"},
      {0x400, INT32_MAX,
       "ERROR:  out_size 2147483647 asks for 2199023152128 bytes, more than the "
       "65536 bytes of the image  !\r\n\n"},
  };
  for (const auto& c : cases) {
    // The fill is held to the array's size; the case's own data_end is set afterwards.
    auto image = image_with_data(c.data_end > 65536 ? 65536 : c.data_end);
    image->data_end = c.data_end;
    // Copied before the image is moved away, to prove that no stamp or CRC was written ahead of
    // the refusal.
    const release_image before = *image;
    const auto r = stamp(std::move(image), c.out_size);
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_EQ(r.console, c.line);
    EXPECT_EQ(r.image->hex_data, before.hex_data) << "the image stays as read";
  }
}

TEST(SettleOutCodeSize, Boundaries) {
  // The rule itself sets no upper limit: 100 is still a plain length in K, and 102,400 is returned
  // even though stamping would refuse it.
  EXPECT_EQ(settle_out_code_size(0x404, 100), 102400);
  EXPECT_EQ(settle_out_code_size(0x404, 101), 2048);
  EXPECT_EQ(settle_out_code_size(0x10000, 64), 65536);
  EXPECT_EQ(settle_out_code_size(0x10000, 164), 65536);
  EXPECT_EQ(settle_out_code_size(5, INT32_MIN), 5);
}

}  // namespace
}  // namespace vellumtide
