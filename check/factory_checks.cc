/*
 * Searches a factory file for an application whose tag bytes and CRC are those of the file's name.
 * Intel HEX is laid out by address and tried at the window bases that hold data; a binary is tried
 * at the offsets that show the tag bytes and a plausible length stamp. Both routes end in
 * find_application, which may have to try several lengths, since the file does not say where the
 * released bytes stop. The first application that passes ends the search; otherwise one failure is
 * chosen to explain the refusal. A separate comparison holds a factory binary to the HEX beside
 * it.
 */
#include "check/factory_checks.h"

#include <algorithm>
#include <cstring>

#include "core/factory_image.h"
#include "core/layout.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

// The reach of an address's low 16 bits: 0x00012345 is window 1, offset 0x2345.
constexpr uint32_t window_span = uint32_t{1} << 16;
// The released size is the app size, or a whole number of KiB (the OUT_SIZE rule's minimum and
// block sizes are both KiB).
constexpr size_t released_size_step = 1024;

std::string address_text(uint64_t address) { return prefixed_hex_number(address, 8); }

// Built byte by byte, so neither the host's byte order nor the alignment of the pointer matters:
// 00 02 00 00 reads as 0x200.
uint32_t read_le32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// Checks no length itself: callers first see that stamp_end bytes are there.
bool tag_bytes_match(const uint8_t* at, const release_tag& tag) {
  return at[tag_offset] == tag.tag_byte0 && at[tag_offset + 1] == tag.tag_byte1 &&
         at[tag_offset + 2] == tag.tag_byte2 && at[tag_offset + 3] == tag.tag_byte3;
}

// The bytes from the application's base against the release's binary: the same bytes, the
// binary's length of them.
bool equal_to_binary(const std::vector<uint8_t>& bytes, uint64_t base, const std::string& binary,
                     const char* where, std::string& reason) {
  // Only too few bytes are refused, which also bounds the loop below; more may follow the
  // application in a factory file.
  if (bytes.size() < binary.size()) {
    reason = "holds " + std::to_string(bytes.size()) + " bytes of the application from " + where +
             " " + address_text(base) + ", the release's .bin " + std::to_string(binary.size());
    return false;
  }
  for (size_t i = 0; i < binary.size(); ++i) {
    // char may be signed: without the cast 0xFF could become -1 and never equal the byte 255.
    const auto expected = static_cast<uint8_t>(binary[i]);
    if (bytes[i] != expected) {
      reason = "byte at " + address_text(base + i) + " is " + prefixed_hex_number(bytes[i], 2) +
               ", the release's .bin holds " + prefixed_hex_number(expected, 2) + " there";
      return false;
    }
  }
  return true;
}

// The lengths the released bytes may have, longest first: all the bytes from the base, the
// whole KiB between, and the app size the stamp gives.
std::vector<size_t> released_sizes(const std::vector<uint8_t>& bytes) {
  std::vector<size_t> sizes = {bytes.size()};
  // Too short to hold a stamp, so the whole length is the one candidate.
  if (bytes.size() < static_cast<size_t>(stamp_end)) return sizes;
  const uint32_t app_size = read_le32(bytes.data() + reserved_field_offset);
  // The stamp is unverified file data; a value out of range adds no candidates.
  if (app_size < static_cast<uint32_t>(min_app_size) || app_size > bytes.size()) return sizes;
  // For 5,000 bytes and a stamp of 2,500 the list becomes 5000, 4096, 3072, 2500: the loop starts
  // at 4096 and stops at 2048, which is below the app size.
  for (size_t size = bytes.size() / released_size_step * released_size_step; size > app_size;
       size -= released_size_step) {
    // A length that is already whole KiB is in the list as its first entry.
    if (size != bytes.size()) sizes.push_back(size);
  }
  if (app_size != bytes.size()) sizes.push_back(app_size);
  return sizes;
}

// An application from the first of bytes on, whose released bytes give the name's tag and CRC.
bool find_application(const std::vector<uint8_t>& bytes, uint64_t base, const char* where,
                      const factory_name& name, const std::string* binary, factory_check& result,
                      std::string& reason) {
  // Takes at most 64 KiB from the base, so data running on past that is in no candidate.
  std::vector<uint8_t> window(
      bytes.begin(),
      bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), window_span)));
  // A binary at hand settles the length, so one size is tried. The resize can only shrink, since a
  // shorter window was refused just before.
  if (binary != nullptr) {
    if (!equal_to_binary(window, base, *binary, where, reason)) return false;
    window.resize(binary->size());
  }
  std::string first_reason;
  for (const size_t size :
       binary != nullptr ? std::vector<size_t>{window.size()} : released_sizes(window)) {
    std::vector<uint8_t> released(window.begin(),
                                  window.begin() + static_cast<std::ptrdiff_t>(size));
    // Resets result.image at the start of each try, so on success it describes the size that
    // passed, not an earlier one.
    if (check_release_bytes(released, name.tag, result.image, reason)) {
      result.application_at = base;
      result.released = std::move(released);
      return true;
    }
    // Keeps the complaint about the longest size, which is the one reported when no size passes.
    if (first_reason.empty()) first_reason = reason;
  }
  reason = "the application at " + address_text(base) + ": " + first_reason;
  return false;
}

// The bytes of a factory file's Intel HEX at their addresses, read by the release's reader, no
// address given two values.
bool read_factory_hex(std::string_view contents, address_bytes& memory, std::string& reason) {
  bootloader_data records;
  refusal refused;
  if (!read_bootloader_text(contents, records, refused)) {
    reason = refused.line > 0 ? "line " + std::to_string(refused.line) + ": " + refused.reason
                              : refused.reason;
    return false;
  }
  // The record's line goes in with its bytes, so that a conflict can name both lines.
  for (const placed_record& record : records.records) {
    address_conflict conflict;
    if (!place_bytes(memory, record.address, record.bytes.data(), record.bytes.size(),
                     {factory_source::bootloader, record.line}, conflict)) {
      reason = "address " + address_text(conflict.address) + " is given " +
               prefixed_hex_number(conflict.first_value, 2) + " by line " +
               std::to_string(conflict.first.line) + " and " +
               prefixed_hex_number(conflict.second_value, 2) + " by line " +
               std::to_string(conflict.second.line);
      return false;
    }
  }
  return true;
}

bool check_factory_hex(const factory_name& name, std::string_view contents,
                       const std::string* binary, factory_check& result, std::string& reason) {
  address_bytes memory;
  if (!read_factory_hex(contents, memory, reason)) return false;
  // Of the windows with data at their base, one whose tag bytes are the name's speaks first.
  std::string reason_of_window;
  bool tagged_reason = false;
  for (const auto& entry : memory.windows) {
    const uint32_t window = entry.first;
    const std::vector<uint8_t> bytes = bytes_from_base(memory, window);
    if (bytes.empty()) continue;
    const uint64_t base = uint64_t{window} << 16;
    std::string why;
    if (find_application(bytes, base, "its base", name, binary, result, why)) return true;
    const bool tagged =
        bytes.size() >= static_cast<size_t>(stamp_end) && tag_bytes_match(bytes.data(), name.tag);
    // The first failure is kept until a tagged window fails, and that one then stays. If window 0
    // fails untagged and windows 1 and 2 fail tagged, the reason given is window 1's.
    if (reason_of_window.empty() || (tagged && !tagged_reason)) {
      reason_of_window = why;
      tagged_reason = tagged;
    }
  }
  reason = reason_of_window.empty()
               ? "no application found: no window holds data from its base (an address "
                 "0xXXXX0000)"
               : "no application found; " + reason_of_window;
  return false;
}

// A binary carries no addresses: the application is looked for at every offset whose tag bytes
// are the name's.
bool check_factory_binary(const factory_name& name, std::string_view contents,
                          const std::string* binary, factory_check& result, std::string& reason) {
  const auto* data = reinterpret_cast<const uint8_t*>(contents.data());
  std::string first_reason;
  // Written as a sum because contents.size() - stamp_end would wrap round for a file shorter than
  // the stamp.
  for (size_t offset = 0; offset + static_cast<size_t>(stamp_end) <= contents.size(); ++offset) {
    if (!tag_bytes_match(data + offset, name.tag)) continue;
    const size_t length = std::min<size_t>(contents.size() - offset, window_span);
    // Filled gaps match a tag of their bytes everywhere; only a stamp the bootloader could take
    // is looked at further.
    const uint32_t app_size = read_le32(data + offset + reserved_field_offset);
    if (app_size < static_cast<uint32_t>(min_app_size) || app_size > length) continue;
    // Up to 64 KiB is copied here, so the cheap tag and stamp tests come first.
    const std::vector<uint8_t> bytes(data + offset, data + offset + length);
    std::string why;
    if (find_application(bytes, offset, "offset", name, binary, result, why)) return true;
    if (first_reason.empty()) first_reason = why;
  }
  reason = first_reason.empty()
               ? "no application found: no offset holds the name's tag bytes and a length stamp"
               : "no application found; " + first_reason;
  return false;
}

}  // namespace

// On failure application_at and released keep their defaults, but image may hold figures from the
// last size tried.
bool check_factory_file(const factory_name& name, std::string_view contents,
                        const std::string* release_binary, factory_check& result,
                        std::string& reason) {
  result = factory_check();
  if (contents.empty()) {
    reason = "empty file";
    return false;
  }
  return name.file == factory_file::hex
             ? check_factory_hex(name, contents, release_binary, result, reason)
             : check_factory_binary(name, contents, release_binary, result, reason);
}

bool binary_holds_factory_hex(std::string_view binary, std::string_view factory_hex,
                              std::string& reason) {
  address_bytes memory;
  std::string why;
  if (!read_factory_hex(factory_hex, memory, why)) {
    reason = "the .factory.hex beside it does not read: " + why;
    return false;
  }
  const std::vector<factory_run> runs = runs_of(memory);
  if (runs.empty()) {
    reason = "the .factory.hex beside it holds no data";
    return false;
  }
  // Relies on the runs being in address order. The last address is inclusive, hence the + 1:
  // 0x00000000..0x000107FF spans 67,584 bytes.
  const uint64_t lowest = runs.front().first_address;
  const uint64_t span = runs.back().last_address - lowest + 1;
  // Must come before the loop, which indexes the binary without a bounds check of its own.
  if (binary.size() != span) {
    reason = "holds " + std::to_string(binary.size()) +
             " bytes, the .factory.hex beside it spans " + std::to_string(span) + " (" +
             address_text(lowest) + ".." + address_text(runs.back().last_address) + ")";
    return false;
  }
  for (const auto& [window, bytes] : memory.windows) {
    for (uint32_t offset = 0; offset < window_span; ++offset) {
      // A zero piece marks an address the HEX gives no data. Skipping it leaves the fill unchecked
      // and also passes over offsets below lowest, where address - lowest would wrap.
      if (bytes.piece[offset] == 0) continue;
      // With lowest at 0x8000, window 1 and offset 0x0010 give address 0x10010, held at offset
      // 0x8010 of the binary.
      const uint64_t address = uint64_t{window} << 16 | offset;
      const auto held = static_cast<uint8_t>(binary[address - lowest]);
      if (held != bytes.data[offset]) {
        reason = "byte at offset " + address_text(address - lowest) + " is " +
                 prefixed_hex_number(held, 2) + ", the .factory.hex beside it holds " +
                 prefixed_hex_number(bytes.data[offset], 2) + " at " + address_text(address);
        return false;
      }
    }
  }
  return true;
}

// Meant for a result whose check returned true. Only bytes and image are filled in, as
// describe_release reads nothing else.
std::string describe_factory(const factory_check& result, factory_file file) {
  checked_release release;
  release.bytes = result.released;
  release.image = result.image;
  return std::string("application at ") + (file == factory_file::hex ? "" : "offset ") +
         address_text(result.application_at) + ", " + describe_release(release);
}

}  // namespace vellumtide
