// The slot size a build gives, and the usage line against figures worked out by hand.
#include "programs/slot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vellumtide {
namespace {

TEST(SlotUsage, FiguresAsWorkedOutByHand) {
  struct usage_case {
    uint64_t used;
    uint64_t total;
    const char* line;
  };
  // The last row takes the largest total that parse_slot_size accepts; its 0.024 % prints as 0.0.
  const usage_case cases[] = {
      {0, 32768,
       "slot usage     :  [                    ]   0.0 %  (0 of 32,768 bytes; 32,768 left)"},
      {32768, 32768,
       "slot usage     :  [####################] 100.0 %  (32,768 of 32,768 bytes; 0 left)"},
      // 5124 / 32768 = 15.637 %; 20 * 5124 / 32768 = 3.13 whole twentieths.
      {5124, 32768,
       "slot usage     :  [###                 ]  15.6 %  (5,124 of 32,768 bytes; 27,644 left)"},
      // 6.25 % exactly: half up, where printf's half to even gives 6.2.
      {1, 16, "slot usage     :  [#                   ]   6.3 %  (1 of 16 bytes; 15 left)"},
      // 99.96 % rounds to 100.0; the bar fills only when the slot is full.
      {9996, 10000,
       "slot usage     :  [################### ] 100.0 %  (9,996 of 10,000 bytes; 4 left)"},
      // The 65,532 data bytes a window holds, of which the bundled example takes 1,024: 1.563 %.
      {1024, 65532,
       "slot usage     :  [                    ]   1.6 %  (1,024 of 65,532 bytes; 64,508 left)"},
      {1048576, 4294967295,
       "slot usage     :  [                    ]   0.0 %  (1,048,576 of 4,294,967,295 bytes; "
       "4,293,918,719 left)"},
  };
  for (const usage_case& c : cases) {
    EXPECT_EQ(format_slot_usage(c.used, c.total), c.line) << c.used << " of " << c.total;
  }
}

// The two fields differ by 4 bytes so that the line shows which was used: with a slot size it is
// app_size, 0x1404 = 5,124.
TEST(SlotUsage, AppSizeOfTheSlotOrDataOfTheWindow) {
  auto image = std::make_unique<release_image>();
  image->data_end = 0x1400;
  image->app_size = 0x1404;
  EXPECT_EQ(
      slot_usage_line(*image, 32768),
      "slot usage     :  [###                 ]  15.6 %  (5,124 of 32,768 bytes; 27,644 left)");
  // A slot size of 0 stands for none given: data_end, 0x1400 = 5,120, is then measured against the
  // window's 65,532 bytes.
  EXPECT_EQ(
      slot_usage_line(*image, 0),
      "slot usage     :  [#                   ]   7.8 %  (5,120 of 65,532 bytes; 60,412 left)");
}

// K multiplies a decimal number by 1024, and the limit holds for the product: 4194303K gives
// 4,294,966,272, while 4194304K is one byte past the largest size.
TEST(SlotSize, DecimalHexadecimalOrKib) {
  struct size_case {
    const char* text;
    // Zero can mark a refusal because 0 is itself no valid size.
    uint64_t size;  // 0: refused
  };
  const size_case cases[] = {
      {"32768", 32768},
      {"0x8000", 32768},
      {"0X8000", 32768},
      {"0x8000a", 0x8000A},
      {"32K", 32768},
      {"32k", 32768},
      {"1", 1},
      {"4294967295", 4294967295},
      {"4194303K", 4294966272},
      {"0", 0},
      {"", 0},
      {"0x", 0},
      {"0K", 0},
      {"K", 0},
      {"4294967296", 0},
      {"4194304K", 0},
      {"0x100000000", 0},
      {"32KiB", 0},
      {" 32", 0},
      {"+32", 0},
      {"-32", 0},
      {"0x8000K", 0},
      {"1e3", 0},
  };
  for (const size_case& c : cases) {
    uint64_t size = 0;
    std::string reason;
    EXPECT_EQ(parse_slot_size(c.text, size, reason), c.size != 0) << c.text;
    if (c.size != 0) {
      EXPECT_EQ(size, c.size) << c.text;
    } else {
      // Every refusal gives this one message, with the text quoted as it was typed, even when it
      // is empty.
      EXPECT_EQ(reason, std::string("--slot-size takes a size in bytes from 1 to 4,294,967,295 "
                                    "(32768, 0x8000 or 32K), not '") +
                            c.text + "'");
    }
  }
}

}  // namespace
}  // namespace vellumtide
