// A text made a piece at a time into one fixed buffer and handed, piece by piece, to a target:
// the comparison with a file already on disk, the file being written, or a whole-text buffer.
// A formatter works out its text's exact length first and tells the target before the first
// byte; it writes at most text_step_room bytes between two calls of make_room, and the pieces
// go to the target in order. At its end it checks, as every formatter does, that its text came
// out at exactly that length: a target that was handed a text of another length must not keep
// it. A target may stop the text at any piece (a difference found, a write that failed); the
// formatter then ends at once.
#ifndef VELLUMTIDE_CORE_TEXT_PIECES_H_
#define VELLUMTIDE_CORE_TEXT_PIECES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vellumtide {

// The most a formatter writes between two make_room calls, and the bytes a copy may write past
// the text's end (the header's 8-byte entry copies) that the buffer must hold beyond its room.
constexpr size_t text_step_room = 64;
constexpr size_t text_copy_slack = 16;
// The programs' piece buffer: large enough that a piece costs little, small enough that the
// three text files share a few pages instead of touching a fresh one every 4 KiB of text.
constexpr size_t text_piece_size = size_t{1} << 16;

struct text_pieces;

struct piece_target {
  // Told the text's length before its first byte; may set the buffer (pieces.start, .room).
  // False stops the text.
  bool (*begin)(void* context, text_pieces& pieces, size_t length) = nullptr;
  // The next piece; false stops the text.
  bool (*take)(void* context, std::string_view piece) = nullptr;
  void* context = nullptr;
};

struct text_pieces {
  char* start = nullptr;  // room + text_copy_slack bytes
  size_t room = 0;
  piece_target target;
  size_t length = 0;  // the length the formatter worked out
  size_t handed = 0;  // bytes handed to the target so far
  bool stopped = false;
};

// The buffer's start, after telling the target the length. When the target stopped the text,
// the formatter returns finish_pieces at once.
char* begin_pieces(text_pieces& pieces, size_t length);

// Where the next step may write text_step_room bytes: out, or the buffer's start after handing
// what it holds to the target. When the target stops the text the formatter must end.
char* hand_piece(text_pieces& pieces, char* end);
inline char* make_room(text_pieces& pieces, char* out) {
  if (static_cast<size_t>(out - pieces.start) + text_step_room <= pieces.room) return out;
  return hand_piece(pieces, out);
}

// How many steps of step bytes fit from out before the buffer must be handed on: at least one
// after make_room, for a step of at most text_step_room bytes. A formatter runs that many
// without a check between them.
inline size_t steps_that_fit(const text_pieces& pieces, const char* out, size_t step) {
  return (pieces.room - static_cast<size_t>(out - pieces.start)) / step;
}

// The end of the next run of steps: from at, steps of by, as many as fit from out, but not past
// end.
template <typename T>
T run_end(const text_pieces& pieces, const char* out, size_t step, T at, T by, T end) {
  const auto fit = static_cast<T>(steps_that_fit(pieces, out, step));
  return end - at > fit * by ? at + fit * by : end;
}

// text, of any length, through the buffer.
char* put_pieces_text(text_pieces& pieces, char* out, std::string_view text);

// Bytes from elsewhere (the image itself) handed as pieces of their own, after what the buffer
// holds.
char* hand_bytes(text_pieces& pieces, char* out, std::string_view bytes);

// The formatter's end: hands the rest to the target and checks the length. True when the
// text came out at its length, or when the target stopped it (it never saw all of it); false,
// with the reason the run's error line gives, otherwise.
bool finish_pieces(text_pieces& pieces, char* end, std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_TEXT_PIECES_H_
