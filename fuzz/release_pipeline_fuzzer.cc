// libFuzzer harness: one whole release, made in memory through the core's entry, on arbitrary
// input. The first line of the input is argument 2 (out_size, read by the command line's number
// rule) and a candidate release tag for the tag parser; the rest is the Intel HEX file. What the
// release promises is checked on its facts and on every file formatted from it: any violation
// aborts, so libFuzzer reports it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "programs/release_steps.h"
#include "core/crc16.h"
#include "core/format.h"
#include "core/hex_digits.h"
#include "core/hex_reader.h"
#include "core/release.h"
#include "core/release_files.h"
#include "core/release_tag.h"
#include "core/stamp.h"
#include "fuzz/require.h"

namespace {

using namespace vellumtide;

// The checks scan every byte of the outputs; left to the coverage instrumentation they would
// spend most of each run on comparisons that guide nothing.
#define VELLUMTIDE_UNGUIDED __attribute__((no_sanitize("coverage")))

VELLUMTIDE_UNGUIDED size_t count_of(std::string_view text, std::string_view piece) {
  size_t count = 0;
  for (size_t at = 0; at + piece.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < piece.size() && text[at + i] == piece[i]) ++i;
    if (i == piece.size()) ++count;
  }
  return count;
}

// Whole images are compared several times a run, eight bytes at a step. The callers pass
// buffers they own whole, so the address checks have nothing to find here either.
__attribute__((no_sanitize("coverage", "address"))) bool same_bytes(const uint8_t* a,
                                                                    const uint8_t* b, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A refusal is one console line: its reason holds no line break.
void require_one_line_reason(const refusal& refused) {
  require(!refused.reason.empty(), "a refusal says why");
  require(refused.reason.find('\n') == std::string::npos &&
              refused.reason.find('\r') == std::string::npos,
          "a refusal is one line");
}

uint32_t le32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// The expansion is Intel HEX again: read back by the tool's own reader it must give the released
// bytes, in ascending 16-byte records, in the data's window, with the two copied lines unchanged;
// where the input had no type-04 line to copy, the first line is the window's own record, or
// empty for window 0 when no window was selected.
void require_expansion_reads_back(const release_image& image, std::string_view expansion) {
  auto again = std::make_unique<release_image>();
  hex_text_reader reader;
  reader.image = again.get();
  require(feed_hex_text(reader, expansion) && finish_hex_text(reader), "expansion reads back");
  const auto size = static_cast<size_t>(image.out_code_size);
  require(same_bytes(image.hex_data.data(), again->hex_data.data(), size),
          "expansion holds the released bytes");
  require(again->data_end == image.out_code_size, "expansion ends at out_code_size");
  require(again->input_code_size == image.out_code_size, "expansion has no overlaps");
  const uint8_t window[] = {static_cast<uint8_t>(image.data_window >> 8),
                            static_cast<uint8_t>(image.data_window)};
  const std::string first_line =
      !image.hex_04.empty() || (image.data_window == 0 && !image.window_selected)
          ? image.hex_04
          : record_text(record_extended_linear_address, 0, {window[0], window[1]});
  require(again->hex_04 == first_line && again->hex_05 == image.hex_05, "copied lines unchanged");
  require(again->data_window == image.data_window, "expansion in the data's window");
}

// A file is read in blocks, and a line may straddle two of them: fed in small blocks, the same
// text must give the same image, the same saved lines and the same console.
void require_same_read_in_blocks(std::string_view text, bool read, const release_image& image,
                                 const refusal& refused) {
  auto again = std::make_unique<release_image>();
  hex_text_reader reader;
  reader.image = again.get();
  const size_t block = 1 + text.size() % 61;
  bool ok = true;
  for (size_t at = 0; ok && at < text.size(); at += block) {
    ok = feed_hex_text(reader, text.substr(at, block));
  }
  if (ok) ok = finish_hex_text(reader);
  require(ok == read, "same result in blocks");
  require(read || (reader.refused.line == refused.line && reader.refused.reason == refused.reason),
          "same refusal in blocks");
  if (!read) return;
  require(same_bytes(again->hex_data.data(), image.hex_data.data(), image.hex_data.size()) &&
              again->data_end == image.data_end &&
              again->input_code_size == image.input_code_size && again->hex_04 == image.hex_04 &&
              again->hex_05 == image.hex_05 && again->data_window == image.data_window,
          "same image in blocks");
}

// An accepted input, re-read here on its own terms: every non-blank line up to a trailer after an
// end record is a whole record with a correct checksum; address records have the address field
// 0000 and their own sizes; every data record that holds bytes lies in one window, named by a
// type-04 value or by a type-02 segment on a window boundary but not by both, and none reaches
// past data_end; the last type-04 line names the data's window.
VELLUMTIDE_UNGUIDED void require_accepted_input_is_sound(std::string_view text,
                                                         const release_image& image) {
  const size_t stop = text.find('\x1A');
  if (stop != std::string_view::npos) text = text.substr(0, stop);
  long upper = 0;
  bool upper_line = false;
  long segment = 0;
  long window = -1;
  bool end_read = false;
  bool end_after_data = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    const bool blank =
        line.substr(0, max_line_length + 1).find_first_not_of(" \t") == std::string_view::npos;
    if (end_read && !blank && line[0] != ':') break;  // a trailer: nothing after it is read
    if (blank) continue;
    require(line.size() >= 11 && line.size() % 2 == 1 && line[0] == ':', "accepted line framed");
    unsigned sum = 0;
    uint8_t bytes[261];
    const size_t count = (line.size() - 1) / 2;
    for (size_t i = 0; i < count; ++i) {
      const int high = hex_digit_value(line[1 + 2 * i]);
      const int low = hex_digit_value(line[2 + 2 * i]);
      require(high >= 0 && low >= 0, "accepted line all digits");
      bytes[i] = static_cast<uint8_t>(16 * high + low);
      sum += bytes[i];
    }
    require(count == size_t{bytes[0]} + 5, "accepted record as long as its count");
    require((sum & 0xFF) == 0, "accepted record's checksum correct");
    const unsigned type = bytes[3];
    require(type <= 5, "accepted record of a known type");
    const long address = 256L * bytes[1] + bytes[2];
    if (type >= 2) {
      require(address == 0, "accepted address record's address field 0000");
      require(bytes[0] == (type == 3 || type == 5 ? 4 : 2), "accepted address record's size");
    }
    if (type == 2) segment = 256L * bytes[4] + bytes[5];
    if (type == 4) {
      upper = 256L * bytes[4] + bytes[5];
      upper_line = true;
    }
    if (type == 1) {
      require(bytes[0] == 0, "accepted end record empty");
      end_read = true;
      end_after_data = true;
    }
    if (type != 0 || bytes[0] == 0) continue;
    require(segment == 0 || (segment % 0x1000 == 0 && upper == 0),
            "accepted data placed by one kind of address record");
    const long placed_in = segment != 0 ? segment / 0x1000 : upper;
    if (window < 0) window = placed_in;
    require(placed_in == window, "accepted data in one window");
    require(address + bytes[0] <= image.data_end, "no accepted data at or past data_end");
    end_after_data = false;
  }
  require(window >= 0, "accepted input holds data");
  require(end_after_data, "accepted input ends with an end record after its data");
  require(!upper_line || upper == window, "the copied type-04 line names the data's window");
  require(window == static_cast<long>(image.data_window), "the image knows the data's window");
}

// The window a release of one window keeps: the plain release's own, when there is one, so that
// both must agree; otherwise the value of the input's first type-04 record, or window 0.
uint32_t window_to_select(std::string_view text, bool plain_ok, const release_image& plain) {
  if (plain_ok) return plain.data_window;
  const size_t at = text.find(":02000004");
  uint32_t window = 0;
  if (at == std::string_view::npos || text.size() - at < 13) return 0;
  for (size_t i = at + 9; i < at + 13; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) return 0;
    window = window * 16 + static_cast<uint32_t>(digit);
  }
  return window;
}

// A run left out is whole, lies in one window other than the kept one, and follows the one
// before it in the input.
VELLUMTIDE_UNGUIDED void require_left_out_sound(const release& made, uint32_t window) {
  int64_t line = 0;
  for (const left_out_data& run : made.left_out) {
    require(run.window != window && run.first_address >> 16 == run.window &&
                run.last_address >> 16 == run.window,
            "a run left out lies in one other window");
    require(run.last_address >= run.first_address &&
                run.byte_count == run.last_address - run.first_address + 1,
            "a run left out counts its bytes");
    require(run.first_line > line && run.last_line >= run.first_line,
            "runs left out in input order");
    line = run.last_line;
  }
}

// The same input released keeping one window: what the plain release accepts it releases alike,
// leaving nothing out; what it refuses on a line the plain release refused there too, or earlier
// for data in a second window; and what it releases reads back as any expansion.
void require_selected_window_release(std::string_view hex_text, const release_request& plain,
                                     bool plain_ok, const release& plain_made,
                                     const refusal& plain_refused) {
  release_request request = plain;
  request.select_window = true;
  request.window = window_to_select(hex_text, plain_ok, plain_made.image);
  auto made = std::make_unique<release>();
  refusal refused;
  const bool ok = make_release_from_text(request, hex_text, *made, refused);
  if (plain_ok) {
    require(ok && made->left_out.empty() && made->ver_str == plain_made.ver_str &&
                made->image.hex_04 == plain_made.image.hex_04 &&
                same_bytes(made->image.hex_data.data(), plain_made.image.hex_data.data(),
                           made->image.hex_data.size()),
            "a window selected as the plain release's own releases alike");
  }
  if (!ok) {
    require_one_line_reason(refused);
    if (refused.stage == release_stage::reading && refused.line > 0) {
      require(!plain_ok && plain_refused.stage == release_stage::reading &&
                  plain_refused.line > 0 && plain_refused.line <= refused.line &&
                  (plain_refused.line < refused.line || plain_refused.reason == refused.reason),
              "a line refused keeping one window is refused without");
    }
    return;
  }
  require(made->image.window_selected && made->image.data_window == request.window,
          "the image knows the selected window");
  require_left_out_sound(*made, request.window);
  text_buffer buffer;
  std::string_view expansion;
  std::string reason;
  require(format_release_file(*made, release_file::expansion, buffer, expansion, reason),
          "expansion of a selected window formatted");
  require_expansion_reads_back(made->image, expansion);
}

// A text the tag parser takes must be exactly the tag of what it parsed to, or two names could
// claim one release. The first line of the input doubles as a candidate tag.
void require_tag_parse_is_exact(std::string_view text) {
  release_tag tag;
  if (!parse_ver_str(text, tag)) return;
  static release_image image;
  image.tag_byte0 = tag.tag_byte0;
  image.tag_byte1 = tag.tag_byte1;
  image.tag_byte2 = tag.tag_byte2;
  image.tag_byte3 = tag.tag_byte3;
  image.out_crc = tag.out_crc;
  require(build_ver_str(image) == text, "a parsed tag is the tag of its values");
}

void run_release(std::string_view input) {
  const size_t line_end = input.find('\n');
  const std::string size_argument(input.substr(0, line_end));
  require_tag_parse_is_exact(size_argument);
  const std::string_view hex_text =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  release_request request;
  request.out_size = parse_out_size(size_argument);
  request.output_base_name = "fw\\app";
  auto made = std::make_unique<release>();
  refusal refused;
  const bool ok = make_release_from_text(request, hex_text, *made, refused);
  const release_image& released = made->image;

  require_selected_window_release(hex_text, request, ok, *made, refused);

  // Only what the reader does is read again in blocks: stamping changes the image after it.
  const bool read = ok || refused.stage != release_stage::reading;
  if (read) {
    // The image as read, before stamping, is not kept: read it again for the comparison.
    auto as_read = std::make_unique<release_image>();
    hex_text_reader reader;
    reader.image = as_read.get();
    require(feed_hex_text(reader, hex_text) && finish_hex_text(reader), "a read input reads");
    require_same_read_in_blocks(hex_text, true, *as_read, refused);
    require_accepted_input_is_sound(hex_text, *as_read);
    require(as_read->data_end >= 0 && as_read->data_end <= image_size, "data_end within the image");
    require(as_read->input_code_size >= 0, "input_code_size never negative");
    if (!ok && refused.stage == release_stage::reserved_field) {
      require(le32(as_read->hex_data.data() + reserved_field_offset) != 0, "field really not zero");
    }
    if (!ok && refused.stage == release_stage::stamping) {
      require(int64_t{as_read->data_end} + crc_word_size > image_size ||
                  settle_out_code_size(as_read->data_end + crc_word_size, request.out_size) >
                      image_size,
              "a refused release does not fit");
    }
  } else {
    require_same_read_in_blocks(hex_text, false, released, refused);
  }
  if (!ok) {
    require_one_line_reason(refused);
    return;
  }

  const int32_t data_end = released.app_size - crc_word_size;
  const int32_t size = released.out_code_size;
  require(size >= 4 && size <= image_size, "out_code_size within 4..65536");
  require(data_end == released.data_end, "app_size is data_end + 4");
  require(size >= released.app_size, "out_code_size never below app_size");
  require(released.app_crc == crc16_xmodem(released.hex_data.data(), data_end),
          "app_crc covers the data");
  require(released.hex_data[static_cast<size_t>(data_end)] == (released.app_crc & 0xFF) &&
              released.hex_data[static_cast<size_t>(data_end) + 1] == released.app_crc >> 8,
          "app_crc stored low byte first after the data");
  // The CRC goes in after the stamp, so the stamp stands whole unless the CRC lies on it.
  if (data_end + 1 < reserved_field_offset || data_end >= reserved_field_offset + 4) {
    require(le32(released.hex_data.data() + reserved_field_offset) ==
                static_cast<uint32_t>(released.app_size),
            "app_size stamped at 0xC8");
  }
  require(released.out_crc == crc16_xmodem(released.hex_data.data(), size),
          "out_crc covers the released bytes");

  const std::string& ver_str = made->ver_str;
  require(ver_str.size() >= 19 && ver_str.size() <= 23, "tag of 19 to 23 characters");
  char crc_text[16];
  std::snprintf(crc_text, sizeof crc_text, "_CRC%04X", static_cast<unsigned>(released.out_crc));
  require(ver_str.size() >= 8 && ver_str.compare(ver_str.size() - 8, 8, crc_text) == 0,
          "tag ends with the out CRC");
  release_tag parsed;
  require(parse_ver_str(ver_str, parsed) && parsed.tag_byte0 == released.tag_byte0 &&
              parsed.tag_byte1 == released.tag_byte1 && parsed.tag_byte2 == released.tag_byte2 &&
              parsed.tag_byte3 == released.tag_byte3 && parsed.out_crc == released.out_crc,
          "the tag parses back to the tag bytes and out CRC");
  require(made->names.out_binary_file_name == "fw\\app" + ver_str + ".bin", "binary name");
  require(made->names.out_ap_load_hex_file_name == "fw\\app_AP" + ver_str + ".hex",
          "byte list name");

  // One buffer for every file, as a run formats them.
  text_buffer buffer;
  const auto bytes = static_cast<size_t>(size);
  // Each formatter checks that its text came out at the length it worked out.
  const auto formatted = [&](release_file file) {
    std::string_view text;
    std::string reason;
    require(format_release_file(*made, file, buffer, text, reason), "file formatted");
    return text;
  };
  const std::string_view header = formatted(release_file::header);
  require(header.substr(0, 7) == "\tapp[0x", "array named after the last component");
  require(count_of(header, "0x") == bytes + 1, "one entry per released byte");
  require(header.size() >= 4 && header.substr(header.size() - 4) == "};\r\n",
          "header closes the array");

  const std::string_view expansion = formatted(release_file::expansion);
  require(count_of(expansion, "\r\n") == (bytes + 15) / 16 + 3, "one record per 16 bytes");
  require_expansion_reads_back(released, expansion);

  const std::string_view byte_list = formatted(release_file::byte_list);
  require(byte_list.size() == 4 * bytes, "byte list is four characters per byte");

  // The raw binary is the first out_code_size bytes as they stand; it is what the CRC covers.
  const std::string_view binary = formatted(release_file::binary);
  require(binary.size() == bytes && crc16_xmodem(reinterpret_cast<const uint8_t*>(binary.data()),
                                                 size) == released.out_crc,
          "binary carries the CRC in its name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run_release(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
