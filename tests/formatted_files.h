// Each text release file formatted alone, into a buffer of its own, as a string: for the tests
// and the checker's fuzzer, which compare whole texts.
#ifndef VELLUMTIDE_TESTS_FORMATTED_FILES_H_
#define VELLUMTIDE_TESTS_FORMATTED_FILES_H_

#include <string>
#include <string_view>

#include "core/format.h"

namespace vellumtide::testing {

// A text that did not come out at its length stands as the formatter's reason, which a
// comparison of whole texts then shows.
inline std::string checked_text(bool formatted, std::string_view text, const std::string& reason) {
  return formatted ? std::string(text) : "formatter refused: " + reason;
}

inline std::string header_text(const release_image& image, std::string_view array_name,
                               std::string_view ver_str) {
  text_buffer buffer;
  std::string_view text;
  std::string reason;
  const bool formatted = format_header_file(image, array_name, ver_str, buffer, text, reason);
  return checked_text(formatted, text, reason);
}

inline std::string hex_text(const release_image& image) {
  text_buffer buffer;
  std::string_view text;
  std::string reason;
  return checked_text(format_expansion_file(image, buffer, text, reason), text, reason);
}

inline std::string byte_list_text(const release_image& image) {
  text_buffer buffer;
  std::string_view text;
  std::string reason;
  return checked_text(format_byte_list_file(image, buffer, text, reason), text, reason);
}

}  // namespace vellumtide::testing

#endif  // VELLUMTIDE_TESTS_FORMATTED_FILES_H_
