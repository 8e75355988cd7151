/*
 * Formats the identification bytes, version and CRC of a stamped image into one text, then joins
 * it to the base name, so all four release files carry the same tag.
 */
#include "image/release_tag.h"

#include <cstdio>

namespace vellumtide {

std::string build_ver_str(const release_image& image) {
  char text[100];
  if (image.tag_byte2 == db_version_marker) {
    // Bytes 01 02 DB 07 give _01_02_VDB7: the marker itself prints as DB, and the last byte
    // follows in unpadded decimal.
    std::snprintf(text, sizeof text, "_%2.2X_%2.2X_V%X%d_CRC%4.4X", unsigned{image.tag_byte0},
                  unsigned{image.tag_byte1}, unsigned{image.tag_byte2}, int{image.tag_byte3},
                  unsigned{image.out_crc});
  } else {
    std::snprintf(text, sizeof text, "_%2.2X_%2.2X_V%d.%d_CRC%4.4X", unsigned{image.tag_byte0},
                  unsigned{image.tag_byte1}, int{image.tag_byte2}, int{image.tag_byte3},
                  unsigned{image.out_crc});
  }
  return text;
}

output_names build_output_names(const run_options& options, const std::string& ver_str) {
  const std::string& base = options.output_name_without_postfix;
  output_names names;
  names.out_header_file_name = base + ver_str + ".h";
  names.out_hex_file_name = base + ver_str + ".hex";
  // Without _AP this name would equal that of the other .hex file.
  names.out_ap_load_hex_file_name = base + "_AP" + ver_str + ".hex";
  names.out_binary_file_name = base + ver_str + ".bin";
  return names;
}

}  // namespace vellumtide
