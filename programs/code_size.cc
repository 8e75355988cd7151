/*
 * Formats byte counts for the console. format_code_size splits a count into thousands and embeds
 * the text of format_kib; report_stamped_image puts app size and CRC before such a line, so the
 * image must already be stamped.
 */
#include "programs/code_size.h"

#include <cinttypes>
#include <cstdio>

#include "core/text_writers.h"

namespace vellumtide {

std::string format_kib(int64_t value) {
  // value / 1024 is exact in binary, so the only rounding is to thousandths: do it in integers.
  const bool negative = value < 0;
  // Negating as unsigned keeps the lowest int64_t defined.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Splitting off whole KiB first keeps the product from overflowing. For 64, (64000 + 512) / 1024
  // gives 63, shown as 0.063.
  const uint64_t thousandths = magnitude / 1024 * 1000 + (magnitude % 1024 * 1000 + 512) / 1024;
  char text[40];
  std::snprintf(text, sizeof text, "%s%" PRIu64 ".%03u", negative ? "-" : "", thousandths / 1000,
                static_cast<unsigned>(thousandths % 1000));
  std::string padded(text);
  if (padded.size() < 6) padded.insert(0, 6 - padded.size(), ' ');
  return padded;
}

std::string format_code_size(int64_t value, std::string_view label, std::string_view suffix) {
  const int64_t thousands = value / 1000;
  const int64_t rest = value % 1000;
  char number[48];
  if (thousands != 0) {
    // The three-digit rest keeps its zeros: 2005 gives "2,005".
    std::snprintf(number, sizeof number, "%" PRId64 ",%03d", thousands, static_cast<int>(rest));
  } else {
    std::snprintf(number, sizeof number, "%" PRId64, rest);
  }
  std::string line(label);
  line += number;
  line += "  [";
  line += format_kib(value);
  line += "K]";
  line += suffix;
  return line;
}

void report_stamped_image(console& out, const release_image& image) {
  write_console_line(out, "\n app size:  " + hex_number(static_cast<uint32_t>(image.app_size), 4) +
                              " ;   CRC: " + hex_number(image.app_crc, 4) + "\n ");
  write_console_line(out, format_code_size(image.out_code_size, "out code size  :  ", "\r\n"));
}

}  // namespace vellumtide
