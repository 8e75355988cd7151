// Formatting the release files from the release image, every line of the text files ending in
// CR LF: the C array header (type c), the Intel HEX expansion (type b), the byte list (type a)
// and the raw binary (type d). Each text is made a piece at a time into the programs' one piece
// buffer (core/text_pieces.h); the _file forms make it whole, for the fuzzers and the tests
// (core/text_buffer.h).
#ifndef VELLUMTIDE_CORE_FORMAT_H_
#define VELLUMTIDE_CORE_FORMAT_H_

#include <string>
#include <string_view>

#include "core/release_image.h"
#include "core/text_buffer.h"
#include "core/text_pieces.h"

namespace vellumtide {

// "\t<array_name>[0x<length>] = {", "\t// <array_name><ver_str>", rows of eight "0xHH," entries,
// "};". The length is in lower-case digits.
bool format_header_pieces(const release_image& image, std::string_view array_name,
                          std::string_view ver_str, text_pieces& pieces, std::string& reason);
bool format_header_file(const release_image& image, std::string_view array_name,
                        std::string_view ver_str, text_buffer& buffer, std::string_view& text,
                        std::string& reason);

// The input's last type-04 line (or, when it has none, the type-04 record of the data's window,
// or an empty line for window 0 unless the window was selected), every released byte in 16-byte
// records from offset 0, its last type-05 line (or an empty line), the end-of-file record.
bool format_expansion_pieces(const release_image& image, text_pieces& pieces, std::string& reason);
bool format_expansion_file(const release_image& image, text_buffer& buffer, std::string_view& text,
                           std::string& reason);

// The byte list: one byte to a line, two upper-case digits; not Intel HEX, despite its ".hex".
bool format_byte_list_pieces(const release_image& image, text_pieces& pieces, std::string& reason);
bool format_byte_list_file(const release_image& image, text_buffer& buffer, std::string_view& text,
                           std::string& reason);

// The first out_code_size bytes of the image as they stand: nothing is formatted, so there is no
// length to disagree with (the file's writer checks that all of them reached the file).
std::string_view binary_file_bytes(const release_image& image);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_FORMAT_H_
