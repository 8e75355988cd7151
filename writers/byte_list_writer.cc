/*
 * Builds the whole text in memory, then passes it to write_output_file, whose result goes back to
 * the caller.
 */
#include "writers/byte_list_writer.h"

#include "writers/hex_text.h"
#include "writers/output_file.h"

namespace vellumtide {

std::string format_ap_load_hex_file(const release_image& image) {
  const auto size = static_cast<size_t>(image.out_code_size);
  // Two digits and CR LF for each byte fill the text exactly: 3 bytes take 12 characters.
  std::string text(4 * size, '\0');
  char* out = text.data();
  for (size_t p = 0; p < size; ++p) out = put_crlf(put_hex_byte(out, image.hex_data[p]));
  return text;
}

bool write_ap_load_hex_file(const release_image& image, const output_names& names, console& out) {
  return write_output_file(out, names.out_ap_load_hex_file_name, format_ap_load_hex_file(image),
                           "  fail!\r\n");
}

}  // namespace vellumtide
