// Output type c: the release image as the body of a C array, eight bytes to a row, for firmware
// that links the application into another program (a bootloader updater, a test rig).
#ifndef VELLUMTIDE_WRITERS_HEADER_WRITER_H_
#define VELLUMTIDE_WRITERS_HEADER_WRITER_H_

#include <string>

#include "image/console.h"
#include "image/release_image.h"

namespace vellumtide {

// The text after the last of the separator characters: all of path when it holds none, empty
// when path is empty or ends with a separator.
std::string last_path_component(const std::string& path, const std::string& separators);

std::string format_header_file(const release_image& image, const std::string& array_name,
                               const std::string& ver_str);

// The array is named after the part of the base name after its last '/' or '\\'.
bool write_header_file(const run_options& options, const release_image& image,
                       const std::string& ver_str, const output_names& names, console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_WRITERS_HEADER_WRITER_H_
