/*
 * Carries a formatter's text through one reused buffer to its target and checks the length at the
 * end. begin_pieces must run first, as it resets the count and the stop flag. Once stopped is set,
 * no further piece reaches the target.
 */
#include "core/text_pieces.h"

#include <cstring>

namespace vellumtide {

char* begin_pieces(text_pieces& pieces, size_t length) {
  pieces.length = length;
  pieces.handed = 0;
  pieces.stopped = false;
  // The target may set start and room in this call, so start is read only afterwards.
  if (!pieces.target.begin(pieces.target.context, pieces, length)) pieces.stopped = true;
  return pieces.start;
}

char* hand_piece(text_pieces& pieces, char* end) {
  const auto size = static_cast<size_t>(end - pieces.start);
  if (size == 0 || pieces.stopped) return pieces.start;
  pieces.handed += size;
  if (!pieces.target.take(pieces.target.context, std::string_view(pieces.start, size))) {
    pieces.stopped = true;
  }
  return pieces.start;
}

char* put_pieces_text(text_pieces& pieces, char* out, std::string_view text) {
  while (!text.empty() && !pieces.stopped) {
    // out must not be past room, or this wraps. With room 100 and out at 90, a 25-byte text puts
    // 10 bytes here, then 15 at the start.
    size_t free = pieces.room - static_cast<size_t>(out - pieces.start);
    if (free == 0) {
      out = hand_piece(pieces, out);
      free = pieces.room;
    }
    const size_t part = text.size() < free ? text.size() : free;
    std::memcpy(out, text.data(), part);
    out += part;
    text.remove_prefix(part);
  }
  return out;
}

char* hand_bytes(text_pieces& pieces, char* out, std::string_view bytes) {
  // Held bytes go first, to keep the text in order.
  out = hand_piece(pieces, out);
  if (bytes.empty() || pieces.stopped) return out;
  pieces.handed += bytes.size();
  if (!pieces.target.take(pieces.target.context, bytes)) pieces.stopped = true;
  return out;
}

bool finish_pieces(text_pieces& pieces, char* end, std::string& reason) {
  // What a formatter wrote past its room is not handed on: it already came out too long.
  const auto held = static_cast<size_t>(end - pieces.start);
  // Summed before hand_piece adds held to handed: 100 handed and 20 held make 120, not 140.
  const size_t total = pieces.handed + held;
  if (held <= pieces.room) hand_piece(pieces, end);
  if (pieces.stopped) return true;
  if (total != pieces.length) {
    reason = "came out " + std::to_string(total) + " bytes long, " + std::to_string(pieces.length) +
             " expected";
    return false;
  }
  return true;
}

}  // namespace vellumtide
