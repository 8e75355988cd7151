// Where everything sits in a release: the image's tag bytes and length stamp, and the fixed
// pieces of the release files and their names. The tool that makes releases and the checker
// that proves them both take the format from here.
// The format itself, file by file, is described in docs/release-format.md.
#ifndef VELLUMTIDE_CORE_LAYOUT_H_
#define VELLUMTIDE_CORE_LAYOUT_H_

#include <cstdint>
#include <string_view>

#include "device/vellumtide_app.h"

namespace vellumtide {

// The image is one 64 KiB window of the application, as the HEX records address it:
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
// What the bootloader reads, from its check library's header, which states it for the tool and
// the device alike.
constexpr int32_t tag_offset = static_cast<int32_t>(VELLUMTIDE_APP_TAG_OFFSET);
constexpr int32_t tag_size = static_cast<int32_t>(VELLUMTIDE_APP_TAG_SIZE);
// The tag's version: major (or db_version_marker) and minor (or the build number).
constexpr int32_t version_major_offset = tag_offset + 2;  // 0xC4
constexpr int32_t version_minor_offset = tag_offset + 3;  // 0xC5
constexpr int32_t reserved_field_offset = static_cast<int32_t>(VELLUMTIDE_APP_STAMP_OFFSET);
constexpr int32_t stamp_end = static_cast<int32_t>(VELLUMTIDE_APP_STAMP_END);  // 0xCC
constexpr int32_t reserved_field_size = stamp_end - reserved_field_offset;
// The CRC word after the data; app_size = data_end + crc_word_size.
constexpr int32_t crc_word_size = static_cast<int32_t>(VELLUMTIDE_APP_CRC_WORD_SIZE);
// The smallest app_size the bootloader takes, 0xD0: data up to the end of the stamp, then the
// CRC word. Data that ends earlier puts its CRC over the stamp or the tag bytes, and the
// bootloader's check then refuses the image.
constexpr int32_t min_app_size = static_cast<int32_t>(VELLUMTIDE_APP_MIN_SIZE);
static_assert(min_app_size == stamp_end + crc_word_size, "the CRC word follows the stamp");
// The tag's version byte that selects the "DB" form of the version.
constexpr uint8_t db_version_marker = 0xDB;

// Every line of the three text files ends so, on every platform.
constexpr std::string_view text_line_end = "\r\n";
// The Intel HEX expansion: the copied type-04 line, records of this many bytes, the copied type-05
// line, the end record.
constexpr int32_t expansion_bytes_per_record = 16;
constexpr std::string_view end_of_file_line = ":00000001FF";
// The C header: this many "0xHH," entries to a row, between its two head lines and "};".
constexpr int32_t header_bytes_per_row = 8;
constexpr std::string_view header_line_1_end = "] = {";
constexpr std::string_view header_comment_start = "\t// ";
constexpr std::string_view header_last_line = "};";

// Release file names: base name, tag, extension; the byte list has "_AP" before its tag.
constexpr std::string_view byte_list_marker = "_AP";
constexpr std::string_view header_extension = ".h";
constexpr std::string_view hex_extension = ".hex";
constexpr std::string_view binary_extension = ".bin";
// The manifest beside a complete release in its folder: its files' names, one to a line.
constexpr std::string_view manifest_name = "release.txt";

// The factory files beside a release: base name, tag, and one of these. The factory file is Intel
// HEX of 32-bit addresses, records of factory_bytes_per_record bytes that never cross a 16-byte
// boundary; its binary runs from the lowest address to the highest, gaps filled.
constexpr std::string_view factory_hex_extension = ".factory.hex";
constexpr std::string_view factory_bin_extension = ".factory.bin";
constexpr uint32_t factory_bytes_per_record = 16;
constexpr uint8_t erased_flash_byte = 0xFF;
// A factory binary larger than this is refused: its data lies too far apart for one file of
// bytes (flash and configuration words, most often), and the factory file carries it whole.
constexpr uint64_t largest_factory_binary = uint64_t{16} << 20;

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_LAYOUT_H_
