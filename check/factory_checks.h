// Checking a factory file before it goes to the production line: it must be well-formed Intel
// HEX, read by the release's own reader with every window kept and no address given two values
// (a factory binary is its bytes), and one window of it must hold, from its base, an application
// the bootloader's check takes whose released bytes give the tag and CRC of the file's name.
// With the release's raw binary at hand, those bytes are the binary's, byte for byte.
#ifndef VELLUMTIDE_CHECK_FACTORY_CHECKS_H_
#define VELLUMTIDE_CHECK_FACTORY_CHECKS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/image_checks.h"
#include "core/factory_names.h"

namespace vellumtide {

// A factory file holds a whole part's memory: its binary may span 16 MiB, its Intel HEX about
// three times its data. A file under a factory name over this size is not read.
constexpr size_t largest_factory_file = size_t{64} << 20;
constexpr const char* too_large_for_factory_file = "more than 64 MiB, too large for a factory file";

struct factory_check {
  uint64_t application_at = 0;    // the application's base: an address, or a binary's offset
  std::vector<uint8_t> released;  // the application's released bytes as the file holds them
  image_check image;
};

// The factory file contents under name; release_binary, when not null, is the release's raw
// binary the application's bytes must equal. False, with the reason, when it is not sound.
bool check_factory_file(const factory_name& name, std::string_view contents,
                        const std::string* release_binary, factory_check& result,
                        std::string& reason);

// Whether a factory binary holds, from its first byte, what the factory file beside it holds from
// its lowest address to its highest: every byte of it at its place, the binary exactly that
// long. False, with the reason, otherwise; the gaps between are the binary's own fill.
bool binary_holds_factory_hex(std::string_view binary, std::string_view factory_hex,
                              std::string& reason);

// The part of an ok line in parentheses: "application at 0x00010000, 20 bytes, app size ...".
std::string describe_factory(const factory_check& result, factory_file file);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CHECK_FACTORY_CHECKS_H_
