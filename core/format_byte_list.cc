#include "core/format.h"
#include "core/hex_digits.h"

namespace vellumtide {

std::string_view format_ap_load_hex_file(const release_image& image, text_buffer& buffer) {
  const auto size = static_cast<size_t>(image.out_code_size);
  char* const start = reserve_text(buffer, 4 * size);
  char* out = start;
  for (size_t p = 0; p < size; ++p) out = put_crlf(put_hex_byte(out, image.hex_data[p]));
  return std::string_view(start, 4 * size);
}

std::string_view binary_file_bytes(const release_image& image) {
  return std::string_view(reinterpret_cast<const char*>(image.hex_data.data()),
                          static_cast<size_t>(image.out_code_size));
}

}  // namespace vellumtide
