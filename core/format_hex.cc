/*
 * Lays out a release image as Intel HEX text: the exact length is summed first, the buffer is
 * sized to it, the lines are written through one advancing pointer, and the pointer's final place
 * is compared with the sum. The sum and the writing must agree line by line, so a change to one
 * needs the same change in the other. The resulting text is a view into the caller's buffer, not a
 * copy.
 */
#include <cstddef>
#include <string>

#include "core/format.h"
#include "core/hex_digits.h"
#include "core/intel_hex.h"

namespace vellumtide {

// Growing drops the old contents and leaves views into the former block dangling; a smaller
// request keeps the block as it is.
char* reserve_text(text_buffer& buffer, size_t size) {
  if (buffer.capacity < size) {
    buffer.bytes.reset(new char[size]);
    buffer.capacity = size;
  }
  return buffer.bytes.get();
}

// On a mismatch the view is emptied, so a caller never gets text of the wrong length.
bool finish_text(const char* start, const char* end, size_t length, std::string_view& text,
                 std::string& reason) {
  if (end - start != static_cast<std::ptrdiff_t>(length)) {
    text = std::string_view();
    reason = "came out " + std::to_string(end - start) + " bytes long, " + std::to_string(length) +
             " expected";
    return false;
  }
  text = std::string_view(start, length);
  return true;
}

bool format_hex_file(const release_image& image, text_buffer& buffer, std::string_view& text,
                     std::string& reason) {
  const int32_t size = image.out_code_size;
  const auto full_records = static_cast<size_t>(size / expansion_bytes_per_record);
  const auto rest = static_cast<size_t>(size % expansion_bytes_per_record);
  const size_t line_end = text_line_end.size();
  // The first line: the input's type-04 line, the window's own record, or nothing.
  const bool own_window_record =
      image.hex_04.empty() && (image.data_window != 0 || image.window_selected);
  const size_t first_line = !image.hex_04.empty() ? image.hex_04.size()
                            : own_window_record   ? record_length(2)
                                                  : 0;
  // Two full records and 5 bytes over count as two full lines plus one of record_length(5); an
  // exact multiple adds no short line.
  const size_t length =
      first_line + line_end +
      full_records * (record_length(static_cast<size_t>(expansion_bytes_per_record)) + line_end) +
      (rest > 0 ? record_length(rest) + line_end : 0) + image.hex_05.size() + line_end +
      end_of_file_line.size() + line_end;
  char* const start = reserve_text(buffer, length);

  char* out = start;
  if (!image.hex_04.empty()) {
    out = put_text(out, image.hex_04);
  } else if (own_window_record) {
    // Data that segment records alone placed above 64 KiB, or one window kept of several:
    // without a type-04 record every programmer would place the expansion's records in the
    // first window, or read them as the input's.
    const uint8_t window[2] = {static_cast<uint8_t>(image.data_window >> 8),
                               static_cast<uint8_t>(image.data_window)};
    // High byte first: window 0x0030 is written as bytes 00 and 30.
    out = put_record(out, record_extended_linear_address, 0, window, sizeof window);
  }
  // With no address line this still ends an empty first line, which the sum counts.
  out = put_crlf(out);
  // p is both the offset into the image and the record's address, so addresses rise from 0 without
  // gaps.
  for (int32_t p = 0; p < size; p += expansion_bytes_per_record) {
    const int32_t n = size - p > expansion_bytes_per_record ? expansion_bytes_per_record : size - p;
    out = put_record(out, record_data, static_cast<uint32_t>(p), image.hex_data.data() + p,
                     static_cast<size_t>(n));
    out = put_crlf(out);
  }
  // An empty hex_05 likewise leaves a blank line.
  out = put_crlf(put_text(out, image.hex_05));
  out = put_crlf(put_text(out, end_of_file_line));
  return finish_text(start, out, length, text, reason);
}

}  // namespace vellumtide
