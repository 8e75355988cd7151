// The one way a release file reaches the disk: created (or truncated) under its name, written in
// one piece, closed, and reported on the console. A file that could not be written completely
// is removed, so that no truncated file is left under a name that claims a CRC it does not hold.
#ifndef VELLUMTIDE_APP_OUTPUT_FILE_H_
#define VELLUMTIDE_APP_OUTPUT_FILE_H_

#include <string>
#include <string_view>

#include "app/console.h"

namespace vellumtide {

// create_fail_suffix ends the line for a file that cannot be created: "  fail!\r\n" for most
// writers, " fail!\r\n" for the Intel HEX expansion's, as the tool has always printed them.
bool write_output_file(console& out, const std::string& name, std::string_view bytes,
                       std::string_view create_fail_suffix);

}  // namespace vellumtide

#endif  // VELLUMTIDE_APP_OUTPUT_FILE_H_
