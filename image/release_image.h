// The records one release run is made of: what the command line asked for, the 64 KiB image
// with everything computed about it, and the names of the release files. Every stage of a run
// reads or fills these plain structs; the layout of the image is named here, once.
#ifndef VELLUMTIDE_IMAGE_RELEASE_IMAGE_H_
#define VELLUMTIDE_IMAGE_RELEASE_IMAGE_H_

#include <array>
#include <cstdint>
#include <string>

namespace vellumtide {

// The first 64 KiB window of the application, as the HEX records address it:
//
//   0x0000 .. 0x00C1   application data
//   0x00C2 .. 0x00C5   tag bytes: id0, id1, version major (0xDB: "DB" build), version minor
//   0x00C6 .. 0x00C7   application data
//   0x00C8 .. 0x00CB   reserved length field: zero in the input, app_size (little-endian) after
//   0x00CC .. data_end - 1                       application data
//   data_end, data_end + 1                        app_crc, low byte first
//   data_end + 2, data_end + 3                    counted in app_size, left as they are
//   app_size .. out_code_size - 1                 growth up to the size asked for
constexpr int32_t image_size = 65536;
constexpr int32_t tag_offset = 0xC2;
constexpr int32_t reserved_field_offset = 0xC8;
constexpr int32_t reserved_field_size = 4;
// The CRC word after the data; app_size = data_end + crc_word_size.
constexpr int32_t crc_word_size = 4;
// The tag's version byte that selects the "DB" form of the version.
constexpr uint8_t db_version_marker = 0xDB;

// The four positional arguments, as given.
struct run_options {
  std::string input_hex_file_name;          // argument 1, without ".hex"
  int32_t out_size = 0;                     // argument 2, KiB: 0 actual, 1..100 minimum, >100 block
  std::string outfile_type;                 // argument 3: letters a, b, c, d select the writers
  std::string output_name_without_postfix;  // argument 4; the input name when absent
};

struct release_image {
  std::array<uint8_t, image_size> hex_data{};
  int32_t data_end = 0;         // end of the last data record in file order
  int64_t input_code_size = 0;  // sum of the data records' counts; overlaps count twice
  std::string hex_04;           // the last type-04 line, without its line end
  std::string hex_05;           // the last type-05 line, without its line end
  uint8_t tag_byte0 = 0;
  uint8_t tag_byte1 = 0;
  uint8_t tag_byte2 = 0;
  uint8_t tag_byte3 = 0;
  int32_t app_size = 0;
  uint16_t app_crc = 0;
  int32_t out_code_size = 0;  // bytes from offset 0 that every release file carries
  uint16_t out_crc = 0;
};

struct output_names {
  std::string out_header_file_name;       // type c
  std::string out_hex_file_name;          // type b
  std::string out_ap_load_hex_file_name;  // type a
  std::string out_binary_file_name;       // type d
};

}  // namespace vellumtide

#endif  // VELLUMTIDE_IMAGE_RELEASE_IMAGE_H_
