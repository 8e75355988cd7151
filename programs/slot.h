// The bootloader's slot a release goes into: the size a build gives for it, the rules a release
// must meet for the bootloader to take it, and the usage line that shows how full it is.
#ifndef VELLUMTIDE_PROGRAMS_SLOT_H_
#define VELLUMTIDE_PROGRAMS_SLOT_H_

#include <cstdint>
#include <string>

#include "core/release_image.h"
#include "core/text_writers.h"

namespace vellumtide {

// The most bytes a window's data may take: the data must end by 0xFFFC, leaving the CRC word.
constexpr uint64_t window_data_capacity = image_size - crc_word_size;
// A slot is addressed with 32 bits by the bootloader's reader.
constexpr uint64_t largest_slot_size = 0xFFFFFFFFu;

// A size in bytes: decimal ("32768"), hexadecimal after 0x ("0x8000") or KiB after K or k
// ("32K"); from 1 to largest_slot_size. False, with the reason, for anything else, which names
// the size by term, the option or keyword that gave it.
bool parse_slot_size(const std::string& text, uint64_t& size, std::string& reason,
                     const std::string& term = "--slot-size");

// "slot usage     :  [###                 ]  15.6 %  (5,124 of 32,768 bytes; 27,644 left)": used
// of total (used <= total, total > 0), the bar of 20 filled to the whole twentieths, the percent
// to a tenth rounded half up, both in integers.
std::string format_slot_usage(uint64_t used, uint64_t total);

// The usage line of a stamped image: its app size of the slot, or, with slot_size 0, its data
// of the window_data_capacity bytes a window can hold.
std::string slot_usage_line(const release_image& image, uint64_t slot_size);

// Whether the bootloader takes the stamped image: an app size of at least min_app_size, and,
// with a slot_size other than 0, an out code size that fits the slot. False, with the line that
// says why and what to do, which names the layout page as given.
bool bootloader_takes(const release_image& image, uint64_t slot_size,
                      const std::string& layout_page_name, std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_SLOT_H_
