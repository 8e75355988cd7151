// The refusal as a value: the kind of every refusal the reader and the stamp make, and the facts
// the advice is built on, found in the one pass that reads the input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/release.h"
#include "tests/hex_input.h"

namespace vellumtide::testing {
namespace {

// What one run of make_release left behind, with counts of its reads, so that a test can check the
// input was read through once.
struct made_release {
  bool ok = false;
  refusal refused;
  size_t bytes_read = 0;
  int reads_at_end = 0;  // reads that found the end of the input
};

made_release make(const std::string& text, release_request request = release_request()) {
  made_release result;
  std::string_view rest = text;
  const hex_source source = [&](char* buffer, size_t capacity, size_t& got) {
    // At most 64 bytes are handed over at a time, whatever the capacity, so longer inputs arrive
    // in several reads and lines are split between them. A read of zero bytes that still returns
    // true marks the end.
    got = std::min(rest.size(), std::min(capacity, size_t{64}));
    rest.copy(buffer, got);
    rest.remove_prefix(got);
    result.bytes_read += got;
    result.reads_at_end += got == 0;
    return true;
  };
  const auto made = std::make_unique<release>();
  result.ok = make_release(request, source, *made, result.refused);
  return result;
}

TEST(RefusalKind, EachRefusalSaysWhatItIsAbout) {
  struct kind_case {
    const char* shape;
    std::string input;
    refusal_kind kind;
    int32_t out_size;
  };
  const std::vector<uint8_t> app = application_bytes(0xD0);
  // Some cases sit right at an edge. Sixteen bytes at 0xFFF8 would run to 0x10007 and leave the
  // window, while sixteen at 0xFFF0 end at 0xFFFF, still inside it, and are refused for the
  // image's size instead.
  const kind_case cases[] = {
      {"bad checksum", ":0100000000FE\r\n" + end_record, refusal_kind::damaged_line, 0},
      {"long line", std::string(600, ':') + "\r\n", refusal_kind::damaged_line, 0},
      {"type 0A", hex_file({record(0x0A, 0, {0x99, 0, 0xC0, 0xDE})}), refusal_kind::record_type, 0},
      {"past 0xFFFF", hex_file({data_record(0xFFF8, counting_bytes(16))}),
       refusal_kind::past_window_end, 0},
      {"odd segment", hex_file({segment_address(0x0123), data_record(0, app)}),
       refusal_kind::unplaceable_data, 0},
      {"second window", hex_file({data_record(0, app), upper_address(1), data_record(0, app)}),
       refusal_kind::second_window, 0},
      {"trailing type 04", hex_file({data_record(0, app), upper_address(0x81)}),
       refusal_kind::copied_window, 0},
      {"no end record", lines({data_record(0, app)}), refusal_kind::cut_short, 0},
      {"no data", hex_file({}), refusal_kind::no_data, 0},
      {"reserved field", hex_file({data_record(0, counting_bytes(0xD0))}),
       refusal_kind::reserved_field, 0},
      {"top of the window",
       hex_file({data_record(0, app), data_record(0xFFF0, counting_bytes(16))}),
       refusal_kind::image_too_large, 0},
      {"out_size 65", hex_file({data_record(0, app)}), refusal_kind::out_size_too_large, 65},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.shape);
    release_request request;
    // Zero in all cases but the last, so the other refusals come from the input and not from the
    // size asked for.
    request.out_size = c.out_size;
    const made_release made = make(c.input, request);
    EXPECT_FALSE(made.ok);
    EXPECT_EQ(made.refused.kind, c.kind) << made.refused.reason;
  }
  EXPECT_EQ(make(hex_file({record(0x0A, 0, {0x99, 0, 0xC0, 0xDE})})).refused.record_type, 0x0Au);
  release_request request;
  request.out_size = 65;
  // out_size counts units of 1024 bytes: 65 * 1024 = 66560.
  EXPECT_EQ(make(hex_file({data_record(0, app)}), request).refused.asked_size, 66560);
}

TEST(RefusalKind, TrailingTypeFourRecordNamesItsWindowAndTheDatas) {
  const made_release made =
      make(hex_file({data_record(0x10, application_bytes(0xD0)), upper_address(0x81)}));
  EXPECT_EQ(made.refused.named_window, 0x81u);
  EXPECT_TRUE(made.refused.after_data);
  // The data's window is reported here although the request did not ask for a survey.
  ASSERT_EQ(made.refused.windows.size(), 1u);
  EXPECT_EQ(made.refused.windows[0].window, 0u);
  EXPECT_EQ(made.refused.windows[0].first_address, 0x10u);
  // 0xD0 bytes from 0x10 on end at 0x10 + 0xD0 - 1 = 0xDF; last_address is the last byte itself,
  // not the one after it.
  EXPECT_EQ(made.refused.windows[0].last_address, 0xDFu);
}

// The survey reads on past the refusal, once, to the end: every window's extent, bytes and lines.
TEST(RefusalKind, SecondWindowRefusalCarriesEveryWindowFromOnePass) {
  std::vector<std::string> records;
  for (unsigned at = 0x40; at < 0x400; at += 16) {
    records.push_back(data_record(at, application_bytes(16, at)));
  }
  records.push_back(data_record(0x10, counting_bytes(8)));  // lines 1..61: window 0x0000
  records.push_back(upper_address(0x0030));                 // line 62
  records.push_back(data_record(0x0004, counting_bytes(4)));
  records.push_back(upper_address(0x1D00));
  records.push_back(data_record(0x2000, counting_bytes(16)));
  records.push_back(upper_address(0x0030));
  records.push_back(data_record(0x0100, counting_bytes(2)));  // line 67
  records.push_back(upper_address(0x0000));
  records.push_back(data_record(0x0800, counting_bytes(3)));  // line 69
  const std::string input = hex_file(records);
  release_request request;
  request.survey_windows = true;
  const made_release surveyed = make(input, request);
  const made_release plain = make(input);
  EXPECT_EQ(surveyed.refused.reason, plain.refused.reason);
  EXPECT_EQ(surveyed.refused.line, 63);
  EXPECT_TRUE(plain.refused.windows.empty());
  // The bytes read equal the input's length and the end is met once, so the survey goes on from
  // the refusal instead of reading the input again.
  EXPECT_EQ(surveyed.bytes_read, input.size());
  EXPECT_EQ(surveyed.reads_at_end, 1);
  const std::vector<window_extent>& w = surveyed.refused.windows;
  // The data changes window four times, but runs in the same window are merged: 0x0000 and 0x0030
  // each come back later and still have one entry.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].window, 0u);
  EXPECT_EQ(w[0].first_address, 0x10u);
  // The three bytes put at 0x0800 after the return to window 0 end at 0x802.
  EXPECT_EQ(w[0].last_address, 0x802u);
  // 960 + 8 + 3 = 971 bytes held. The gaps between the records do not count, so this is less than
  // the span of the addresses.
  EXPECT_EQ(w[0].byte_count, 60u * 16 + 8 + 3);
  EXPECT_EQ(w[0].first_line, 1);
  EXPECT_EQ(w[0].last_line, 69);
  EXPECT_EQ(w[1].window, 0x30u);
  EXPECT_EQ(w[1].first_address, 0x00300004u);
  // The window is the upper half of the address: 0x0030 shifted up by 16 bits, plus 0x0100 and the
  // second of the two bytes there.
  EXPECT_EQ(w[1].last_address, 0x00300101u);
  EXPECT_EQ(w[1].byte_count, 6u);
  EXPECT_EQ(w[1].first_line, 63);
  EXPECT_EQ(w[1].last_line, 67);
  EXPECT_EQ(w[2].window, 0x1D00u);
  EXPECT_EQ(w[2].byte_count, 16u);

  // Past the refusal, a line that is no record ends the survey: the refusal stands, no windows.
  std::vector<std::string> damaged = records;
  // The digits ZZ are not hexadecimal. The windows found before this line are dropped as well, so
  // a list that is present covers the whole input.
  damaged.push_back(":10000000ZZ");
  const made_release cut = make(hex_file(damaged), request);
  EXPECT_EQ(cut.refused.reason, plain.refused.reason);
  EXPECT_EQ(cut.refused.line, 63);
  EXPECT_TRUE(cut.refused.windows.empty());
  // A refusal of the input as a whole does not: the windows are what the input holds.
  const made_release unended = make(lines(records), request);
  EXPECT_EQ(unended.refused.reason, plain.refused.reason);
  EXPECT_EQ(unended.refused.windows.size(), 3u);
}

}  // namespace
}  // namespace vellumtide::testing
