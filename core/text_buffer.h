// The buffer every text formatter writes into, and the length check that ends each formatter.
// The run reuses one buffer for every file and never clears it: a formatter writes every byte it
// hands back.
#ifndef VELLUMTIDE_CORE_TEXT_BUFFER_H_
#define VELLUMTIDE_CORE_TEXT_BUFFER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vellumtide {

struct text_buffer {
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;
};

// Room for size bytes at the buffer's start, holding whatever they held.
char* reserve_text(text_buffer& buffer, size_t size);

// The end of every formatter. Each works out the exact length of its text before it writes a
// byte, and reserves that; a text that came out otherwise (a byte short, or written past its
// room) must not reach a file that gets flashed. True, with text the bytes from start to end,
// when they are exactly length bytes; false, with the reason, otherwise.
bool finish_text(const char* start, const char* end, size_t length, std::string_view& text,
                 std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_TEXT_BUFFER_H_
