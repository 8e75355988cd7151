#include "core/text_buffer.h"

namespace vellumtide {
namespace {

struct whole_text {
  text_buffer* buffer;
  std::string_view text;
  size_t pieces = 0;
};

// Room for the whole text and a step beyond it, so that no piece is handed before the end.
bool begin_whole(void* context, text_pieces& pieces, size_t length) {
  auto& whole = *static_cast<whole_text*>(context);
  pieces.start = reserve_text(*whole.buffer, length + text_step_room + text_copy_slack);
  pieces.room = length + text_step_room;
  return true;
}

bool take_whole(void* context, std::string_view piece) {
  auto& whole = *static_cast<whole_text*>(context);
  whole.text = piece;
  ++whole.pieces;
  return true;
}

}  // namespace

char* reserve_text(text_buffer& buffer, size_t size) {
  if (buffer.capacity < size) {
    buffer.bytes.reset(new char[size]);
    buffer.capacity = size;
  }
  return buffer.bytes.get();
}

bool format_whole_text(text_buffer& buffer, const piece_formatter& format, std::string_view& text,
                       std::string& reason) {
  whole_text whole{&buffer, std::string_view()};
  text_pieces pieces;
  pieces.target = piece_target{begin_whole, take_whole, &whole};
  // A text too long for its room comes in more than one piece, and fails its length anyway.
  if (!format(pieces, reason) || whole.pieces > 1) {
    text = std::string_view();
    return false;
  }
  text = whole.text;
  return true;
}

}  // namespace vellumtide
