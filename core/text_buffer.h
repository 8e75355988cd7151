// A text made whole, for the fuzzers and the tests that compare whole texts: the pieces of a
// formatter (core/text_pieces.h) land in one buffer sized for the whole text, which a caller
// may reuse for every file; it is never cleared, as a formatter writes every byte it hands back.
#ifndef VELLUMTIDE_CORE_TEXT_BUFFER_H_
#define VELLUMTIDE_CORE_TEXT_BUFFER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/text_pieces.h"

namespace vellumtide {

struct text_buffer {
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;
};

// Room for size bytes at the buffer's start, holding whatever they held.
char* reserve_text(text_buffer& buffer, size_t size);

using piece_formatter = std::function<bool(text_pieces& pieces, std::string& reason)>;

// format's text, whole in buffer: true, with text its bytes, when it came out at the length it
// worked out; false, with the reason and text empty, otherwise.
bool format_whole_text(text_buffer& buffer, const piece_formatter& format, std::string_view& text,
                       std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_TEXT_BUFFER_H_
