/*
 * Gives a view, not a copy, so the image must outlive its use.
 */
#include "core/format.h"

namespace vellumtide {

std::string_view binary_file_bytes(const release_image& image) {
  return std::string_view(reinterpret_cast<const char*>(image.hex_data.data()),
                          static_cast<size_t>(image.out_code_size));
}

}  // namespace vellumtide
