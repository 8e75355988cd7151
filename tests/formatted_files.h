// Each text release file formatted alone, into a buffer of its own, as a string: for the tests
// and the checker's fuzzer, which compare whole texts.
#ifndef VELLUMTIDE_TESTS_FORMATTED_FILES_H_
#define VELLUMTIDE_TESTS_FORMATTED_FILES_H_

#include <string>
#include <string_view>

#include "core/format.h"

namespace vellumtide::testing {

inline std::string header_text(const release_image& image, std::string_view array_name,
                               std::string_view ver_str) {
  text_buffer buffer;
  return std::string(format_header_file(image, array_name, ver_str, buffer));
}

inline std::string hex_text(const release_image& image) {
  text_buffer buffer;
  return std::string(format_hex_file(image, buffer));
}

inline std::string byte_list_text(const release_image& image) {
  text_buffer buffer;
  return std::string(format_ap_load_hex_file(image, buffer));
}

}  // namespace vellumtide::testing

#endif  // VELLUMTIDE_TESTS_FORMATTED_FILES_H_
