/*
 * Builds explanatory text about a release from its finished image and the OUT_SIZE argument. The
 * functions return strings and print nothing, and the two that describe a release read sizes and
 * CRCs already stamped into it, so they need a completed release.
 */
#include "programs/release_summary.h"

#include "programs/slot.h"
#include "core/layout.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

// The tool's rule for OUT_SIZE: at most this is a minimum in KiB, above it a block size.
constexpr int32_t largest_minimum_kib = 100;

std::string crc_text(uint16_t crc) { return hex_number(crc, 4); }

// The count must not be negative: the cast to unsigned would turn it into a huge number.
std::string bytes_text(int64_t count) {
  return group_thousands(static_cast<uint64_t>(count)) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::string app_size_line(const release& made) {
  const release_image& image = made.image;
  return "app size 0x" + hex_number(static_cast<uint32_t>(image.app_size), 4) + " is " +
         bytes_text(image.app_size) + " (the application and its CRC, stamped at 0x" +
         hex_number(reserved_field_offset, 2) + "); CRC " + crc_text(image.app_crc) +
         " is the app CRC in the image, " + crc_text(image.out_crc) +
         " the release CRC in the names";
}

std::string out_size_line(int32_t out_size) {
  const std::string start = "OUT_SIZE " + std::to_string(out_size) + ": ";
  // 100 is still a minimum, and 101 is the first block size, of 1 KiB. An OUT_SIZE of 164 gives
  // "the next multiple of 64 KiB blocks".
  if (out_size > largest_minimum_kib) {
    return start + "the next multiple of " + std::to_string(out_size - largest_minimum_kib) +
           " KiB blocks; 1 to 100 is a minimum in KiB";
  }
  if (out_size > 0) {
    return start + "at least " + std::to_string(out_size) +
           " KiB; above 100 it is a block size, OUT_SIZE - 100 KiB";
  }
  if (out_size < 0) {
    return start +
           "the actual size, as 0 gives; 1 to 100 is a minimum in KiB, above 100 a "
           "block size of OUT_SIZE - 100 KiB";
  }
  return std::string();
}

std::string released_line(const std::string& name, const release& made, const std::string& folder,
                          bool dry_run) {
  // ver_str follows the name with nothing put between them, so any separator has to be part of
  // ver_str.
  return std::string(dry_run ? "would release " : "released ") + name + made.ver_str +
         ": app CRC " + crc_text(made.image.app_crc) + " (in the image), release CRC " +
         crc_text(made.image.out_crc) + " (in the names), " + bytes_text(made.image.out_code_size) +
         ", in " + (folder.empty() ? std::string("the current folder") : folder);
}

}  // namespace vellumtide
