// Output type d: the release image as raw bytes, exactly out_code_size of them, for programmers
// and bootloaders that flash a plain binary.
#ifndef VELLUMTIDE_WRITERS_BINARY_WRITER_H_
#define VELLUMTIDE_WRITERS_BINARY_WRITER_H_

#include "image/console.h"
#include "image/release_image.h"

namespace vellumtide {

bool write_binary_file(const release_image& image, const output_names& names, console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_WRITERS_BINARY_WRITER_H_
