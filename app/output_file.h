// The one way a release file reaches the disk. Its name claims a CRC, and a file under that name
// gets flashed, so the name only ever holds a complete file: the bytes go into a temporary file
// in the same folder, under a name no release can have, which is closed and then renamed over
// the release name. A run that fails or is killed leaves the release name with what it held
// before: the earlier file, or nothing.
#ifndef VELLUMTIDE_APP_OUTPUT_FILE_H_
#define VELLUMTIDE_APP_OUTPUT_FILE_H_

#include <string>
#include <string_view>

#include "app/console.h"

namespace vellumtide {

// ".NAME.tmp-PID" in the folder of name: a leading dot and no release extension at the end.
std::string temporary_file_name(const std::string& name, unsigned long process_id);

// Writes bytes under name and reports it on the console. A file under name that already holds
// exactly these bytes is left as it is. create_fail_suffix ends the line for a file that cannot
// be created: "  fail!\r\n" for most writers, " fail!\r\n" for the Intel HEX expansion's, as the
// tool has always printed them.
bool write_output_file(console& out, const std::string& name, std::string_view bytes,
                       std::string_view create_fail_suffix);

}  // namespace vellumtide

#endif  // VELLUMTIDE_APP_OUTPUT_FILE_H_
