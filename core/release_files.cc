#include "core/release_files.h"

#include "core/format.h"

namespace vellumtide {

bool format_release_header(const release& made, text_buffer& buffer, std::string_view& bytes,
                           std::string& reason) {
  return format_header_file(made.image, made.array_name, made.ver_str, buffer, bytes, reason);
}

bool format_release_expansion(const release& made, text_buffer& buffer, std::string_view& bytes,
                              std::string& reason) {
  return format_expansion_file(made.image, buffer, bytes, reason);
}

bool format_release_byte_list(const release& made, text_buffer& buffer, std::string_view& bytes,
                              std::string& reason) {
  return format_byte_list_file(made.image, buffer, bytes, reason);
}

// Nothing is formatted, so there is no length to disagree with.
bool format_release_binary(const release& made, text_buffer&, std::string_view& bytes,
                           std::string&) {
  bytes = binary_file_bytes(made.image);
  return true;
}

}  // namespace vellumtide
