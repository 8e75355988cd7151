/*
 * Hands the first out_code_size bytes of hex_data to write_output_file as a view, without copying
 * them, so hex_data must hold at least that many.
 */
#include "writers/binary_writer.h"

#include <string_view>

#include "writers/output_file.h"

namespace vellumtide {

bool write_binary_file(const release_image& image, const output_names& names, console& out) {
  const std::string_view bytes(reinterpret_cast<const char*>(image.hex_data.data()),
                               static_cast<size_t>(image.out_code_size));
  return write_output_file(out, names.out_binary_file_name, bytes, "  fail!\r\n");
}

}  // namespace vellumtide
