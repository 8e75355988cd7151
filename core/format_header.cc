#include "core/format.h"
#include "core/hex_digits.h"

namespace vellumtide {
namespace {

// "0xHH, " per byte, a tab and CR LF per row.
constexpr size_t row_capacity = 1 + 6 * header_bytes_per_row + 2;

}  // namespace

std::string_view format_header_file(const release_image& image, std::string_view array_name,
                                    std::string_view ver_str, text_buffer& buffer) {
  const int32_t size = image.out_code_size;
  const std::string length = hex_number(static_cast<uint32_t>(size), 1, true);
  const auto rows = static_cast<size_t>((size + header_bytes_per_row - 1) / header_bytes_per_row);
  const size_t capacity = 2 * array_name.size() + length.size() + ver_str.size() + 24 +
                          rows * row_capacity + header_last_line.size() + line_end.size();
  char* const start = reserve_text(buffer, capacity);

  char* out = start;
  *out++ = '\t';
  out = put_text(out, array_name);
  out = put_text(out, "[0x");
  out = put_text(out, length);
  out = put_crlf(put_text(out, header_line_1_end));
  out = put_text(out, header_comment_start);
  out = put_text(out, array_name);
  out = put_crlf(put_text(out, ver_str));
  for (int32_t p = 0; p < size; p += header_bytes_per_row) {
    const int32_t m = size - p > header_bytes_per_row ? header_bytes_per_row : size - p;
    const uint8_t* row = image.hex_data.data() + p;
    *out++ = '\t';
    for (int32_t i = 0; i < m; ++i) {
      out = put_two(out, '0', 'x');
      out = put_hex_byte(out, row[i]);
      out = put_two(out, ',', ' ');
    }
    // The row's last entry keeps its comma but not its blank.
    out = put_crlf(out - 1);
  }
  out = put_crlf(put_text(out, header_last_line));
  return std::string_view(start, static_cast<size_t>(out - start));
}

}  // namespace vellumtide
