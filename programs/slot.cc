/*
 * Reads a slot size from text, judges whether a stamped image fits that slot, and draws the usage
 * bar. A size of 0 means that no slot was given: parse_slot_size refuses it as input, while
 * slot_usage_line then measures against the window and bootloader_takes skips the slot check.
 */
#include "programs/slot.h"

#include "core/text_writers.h"

namespace vellumtide {
namespace {

constexpr uint64_t bar_width = 20;
constexpr uint64_t kib = 1024;

bool parse_digits(const std::string& text, unsigned base, uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    // Starting at base marks the character as no digit until a range below matches, so one
    // comparison refuses letters in decimal text and stray characters alike.
    unsigned digit = base;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= base) return false;
    value = value * base + digit;
    // Checked after each digit, so value is below 2^32 before the next multiplication and 64 bits
    // cannot overflow.
    if (value > largest_slot_size) return false;
  }
  return true;
}

}  // namespace

bool parse_slot_size(const std::string& text, uint64_t& size, std::string& reason,
                     const std::string& term) {
  bool ok = false;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    ok = parse_digits(text.substr(2), 16, size);
  } else if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) {
    // The bound is tested before multiplying: 4194303K passes, while 4194304K would be 2^32 and is
    // refused.
    ok = parse_digits(text.substr(0, text.size() - 1), 10, size) && size <= largest_slot_size / kib;
    size *= kib;
  } else {
    ok = parse_digits(text, 10, size);
  }
  if (!ok || size == 0) {
    reason = term + " takes a size in bytes from 1 to " + group_thousands(largest_slot_size) +
             " (32768, 0x8000 or 32K), not '" + text + "'";
    return false;
  }
  return true;
}

std::string format_slot_usage(uint64_t used, uint64_t total) {
  // Used must not exceed total, or the unsigned subtractions below wrap. For 5,124 of 32,768,
  // 102,480 / 32,768 fills 3 places.
  const uint64_t filled = used * bar_width / total;
  // Adding half the divisor rounds half up: 10,280,768 / 65,536 gives 156, shown as 15.6.
  const uint64_t tenths = (used * 2000 + total) / (2 * total);
  std::string percent = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  if (percent.size() < 5) percent.insert(0, 5 - percent.size(), ' ');
  return "slot usage     :  [" + std::string(filled, '#') + std::string(bar_width - filled, ' ') +
         "] " + percent + " %  (" + group_thousands(used) + " of " + group_thousands(total) +
         " bytes; " + group_thousands(total - used) + " left)";
}

std::string slot_usage_line(const release_image& image, uint64_t slot_size) {
  if (slot_size == 0) {
    return format_slot_usage(static_cast<uint64_t>(image.data_end), window_data_capacity);
  }
  return format_slot_usage(static_cast<uint64_t>(image.app_size), slot_size);
}

bool bootloader_takes(const release_image& image, uint64_t slot_size,
                      const std::string& layout_page_name, std::string& reason) {
  if (image.app_size < min_app_size) {
    reason = "data ends at 0x" + hex_number(static_cast<uint32_t>(image.data_end), 4) +
             ", before 0x" + hex_number(static_cast<uint32_t>(stamp_end), 2) + ": app size 0x" +
             hex_number(static_cast<uint32_t>(image.app_size), 4) + " is below 0x" +
             hex_number(static_cast<uint32_t>(min_app_size), 2) +
             ", the smallest the bootloader takes (VELLUMTIDE_APP_BAD_SIZE); lay the image out "
             "to hold its tag bytes at 0xC2..0xC5 and a zero reserved field at 0xC8..0xCB (see " +
             layout_page_name + ")";
    return false;
  }
  // The released length is compared, padding included. With a slot of 32,768, an app size of
  // 30,000 grown to 65,536 is refused and the reason blames OUT_SIZE, not the application.
  if (slot_size != 0 && static_cast<uint64_t>(image.out_code_size) > slot_size) {
    reason = "out code size " + group_thousands(static_cast<uint64_t>(image.out_code_size)) +
             " bytes is more than the slot's " + group_thousands(slot_size) + " bytes" +
             (static_cast<uint64_t>(image.app_size) > slot_size
                  ? ": the application has outgrown its slot"
                  : ": OUT_SIZE grows the release past the slot");
    return false;
  }
  return true;
}

}  // namespace vellumtide
