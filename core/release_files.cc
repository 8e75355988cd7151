/*
 * Adapts the formatters to the one signature the release file table calls through: three entries
 * pass the image on, the header's with its array name and tag, while the binary hands over the
 * image bytes itself.
 */
#include "core/release_files.h"

#include "core/format.h"

namespace vellumtide {

bool format_release_header(const release& made, text_pieces& pieces, std::string& reason) {
  return format_header_pieces(made.image, made.array_name, made.ver_str, pieces, reason);
}

bool format_release_expansion(const release& made, text_pieces& pieces, std::string& reason) {
  return format_expansion_pieces(made.image, pieces, reason);
}

bool format_release_byte_list(const release& made, text_pieces& pieces, std::string& reason) {
  return format_byte_list_pieces(made.image, pieces, reason);
}

// Nothing is formatted: the image is handed as it stands.
bool format_release_binary(const release& made, text_pieces& pieces, std::string& reason) {
  const std::string_view bytes = binary_file_bytes(made.image);
  char* out = begin_pieces(pieces, bytes.size());
  // A stop is not a formatting failure: it returns true and leaves reason untouched, before any
  // byte is handed over.
  if (pieces.stopped) return true;
  return finish_pieces(pieces, hand_bytes(pieces, out, bytes), reason);
}

}  // namespace vellumtide
