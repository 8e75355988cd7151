#include "core/format.h"
#include "core/hex_digits.h"
#include "core/intel_hex.h"

namespace vellumtide {

char* reserve_text(text_buffer& buffer, size_t size) {
  if (buffer.capacity < size) {
    buffer.bytes.reset(new char[size]);
    buffer.capacity = size;
  }
  return buffer.bytes.get();
}

std::string_view format_hex_file(const release_image& image, text_buffer& buffer) {
  const int32_t size = image.out_code_size;
  const auto records =
      static_cast<size_t>((size + expansion_bytes_per_record - 1) / expansion_bytes_per_record);
  const size_t record_capacity =
      record_length(static_cast<size_t>(expansion_bytes_per_record)) + text_line_end.size();
  constexpr size_t window_record_length = record_length(2);
  const size_t capacity = image.hex_04.size() + window_record_length + image.hex_05.size() +
                          records * record_capacity + end_of_file_line.size() +
                          3 * text_line_end.size();
  char* const start = reserve_text(buffer, capacity);

  char* out = start;
  if (!image.hex_04.empty()) {
    out = put_text(out, image.hex_04);
  } else if (image.data_window != 0) {
    // Data that segment records alone placed above 64 KiB: without a type-04 record every
    // programmer would place the expansion's records in the first window.
    const uint8_t window[2] = {static_cast<uint8_t>(image.data_window >> 8),
                               static_cast<uint8_t>(image.data_window)};
    out = put_record(out, record_extended_linear_address, 0, window, sizeof window);
  }
  out = put_crlf(out);
  for (int32_t p = 0; p < size; p += expansion_bytes_per_record) {
    const int32_t n = size - p > expansion_bytes_per_record ? expansion_bytes_per_record : size - p;
    out = put_record(out, record_data, static_cast<uint32_t>(p), image.hex_data.data() + p,
                     static_cast<size_t>(n));
    out = put_crlf(out);
  }
  out = put_crlf(put_text(out, image.hex_05));
  out = put_crlf(put_text(out, end_of_file_line));
  return std::string_view(start, static_cast<size_t>(out - start));
}

}  // namespace vellumtide
