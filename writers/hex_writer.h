// Output type b: the release image as an Intel HEX file with every byte from offset 0 to
// out_code_size in 16-byte records, between the input's own last type-04 and type-05 lines.
#ifndef VELLUMTIDE_WRITERS_HEX_WRITER_H_
#define VELLUMTIDE_WRITERS_HEX_WRITER_H_

#include <string>

#include "image/console.h"
#include "image/release_image.h"

namespace vellumtide {

std::string format_hex_file(const release_image& image);

bool write_hex_file(const release_image& image, const output_names& names, console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_WRITERS_HEX_WRITER_H_
