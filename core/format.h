// Formatting the release files from the release image, every line of the text files ending in
// CR LF: the C array header (type c), the Intel HEX expansion (type b), the byte list (type a)
// and the raw binary (type d). Each text is formatted into one buffer that the run reuses for
// every file, and that is never cleared: a formatter writes every byte it hands back.
#ifndef VELLUMTIDE_CORE_FORMAT_H_
#define VELLUMTIDE_CORE_FORMAT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/release_image.h"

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

// "\t<array_name>[0x<length>] = {", "\t// <array_name><ver_str>", rows of eight "0xHH," entries,
// "};". The length is in lower-case digits.
bool format_header_file(const release_image& image, std::string_view array_name,
                        std::string_view ver_str, text_buffer& buffer, std::string_view& text,
                        std::string& reason);

// The input's last type-04 line (or, when it has none, the type-04 record of the data's window,
// or an empty line for window 0 unless the window was selected), every released byte in 16-byte
// records from offset 0, its last type-05 line (or an empty line), the end-of-file record.
bool format_hex_file(const release_image& image, text_buffer& buffer, std::string_view& text,
                     std::string& reason);

// One byte to a line, two upper-case digits: not Intel HEX, despite its ".hex".
bool format_ap_load_hex_file(const release_image& image, text_buffer& buffer,
                             std::string_view& text, std::string& reason);

// The first out_code_size bytes of the image as they stand: nothing is formatted, so there is no
// length to disagree with (the file's writer checks that all of them reached the file).
std::string_view binary_file_bytes(const release_image& image);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_FORMAT_H_
