// The factory files of a release made into a folder: the bootloader, the application's released
// bytes and the data --window left out, in one Intel HEX file (and on request one binary) that a
// production programmer writes to a blank part. Made in memory, and refused, before anything in
// the folder changes; each file, once written, is read back and held to the bootloader's check.
#ifndef VELLUMTIDE_PROGRAMS_FACTORY_STEP_H_
#define VELLUMTIDE_PROGRAMS_FACTORY_STEP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "programs/console.h"
#include "core/layout.h"
#include "core/release.h"

namespace vellumtide {

struct factory_options {
  std::string boot;     // --factory BOOT.hex; empty without one
  bool binary = false;  // --factory-bin
  uint8_t fill = erased_flash_byte;
};

// A file made beside the release files: its name in the folder and its bytes.
struct extra_file {
  std::string name;
  std::string bytes;
};

// Reads BOOT, makes the factory image of the release made from input, and says on out what it
// holds (a line per part, the start record). False, with the reason, for a BOOT that cannot be
// read, is refused, is the input itself or holds no data, for a bootloader byte inside the
// release or the slot, for an address given two values, and for a binary too large.
bool make_factory_files(const factory_options& options, const std::string& input,
                        uint64_t slot_size, const release& made, console& out,
                        std::vector<extra_file>& files, std::string& failure);

// The verdict on a factory file's bytes as they were written (or, in a dry run, would be), beside
// the release made: the line "factory check  :  ..." on out, and false, with the reason, when
// the bootloader's check would not take its application or its bytes are not the release's.
bool check_factory_bytes(const std::string& path, std::string_view bytes, const release& made,
                         bool written, console& out, std::string& failure);

// Whether file_name (no folder) is a factory file of base name, by name alone.
bool is_factory_file_of(std::string_view file_name, std::string_view name);

// Whether bytes, under the factory name file_name, are a factory file of base name: the
// checker's verdict on them is ok. False, with the reason, otherwise.
bool holds_factory_file_of(std::string_view file_name, std::string_view name,
                           std::string_view bytes, std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_FACTORY_STEP_H_
