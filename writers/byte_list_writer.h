// Output type a: the release image one byte to a line, two upper-case digits and CR LF each, for
// loaders that take the image byte by byte. Named "_AP...hex", though it is not Intel HEX.
#ifndef VELLUMTIDE_WRITERS_BYTE_LIST_WRITER_H_
#define VELLUMTIDE_WRITERS_BYTE_LIST_WRITER_H_

#include <string>

#include "image/console.h"
#include "image/release_image.h"

namespace vellumtide {

std::string format_ap_load_hex_file(const release_image& image);

bool write_ap_load_hex_file(const release_image& image, const output_names& names, console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_WRITERS_BYTE_LIST_WRITER_H_
