// Reading the three text release formats back into their bytes. Each takes exactly the text the
// tool writes and names the first line that differs, so an edited or mangled file shows where.
#ifndef VELLUMTIDE_CHECK_TEXT_READERS_H_
#define VELLUMTIDE_CHECK_TEXT_READERS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumtide {

// The Intel HEX expansion: the copied type-04 line (or an empty line), 16-byte data records at
// consecutive addresses from 0 with their checksums, the copied type-05 line (or an empty line)
// and ":00000001FF". The copied lines may be in either case, as the input had them.
bool read_hex_expansion(std::string_view text, std::vector<uint8_t>& bytes, std::string& reason);

// The byte list: one line per byte, two upper-case hexadecimal digits.
bool read_byte_list(std::string_view text, std::vector<uint8_t>& bytes, std::string& reason);

// True when text starts like a byte list rather than like an Intel HEX expansion, whose first
// line is empty or a type-04 record of at least 9 characters.
bool looks_like_byte_list(std::string_view text);

struct header_contents {
  std::string array_name;  // from line 1
  std::string comment;     // line 2 after "\t// ": the array name and the tag
  std::vector<uint8_t> bytes;
};

// The C array header: "\t<name>[0x<length>] = {", "\t// <name><tag>", rows of one to eight
// "0xHH," entries, "};". The length on line 1 must equal the number of entries.
bool read_header_text(std::string_view text, header_contents& header, std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CHECK_TEXT_READERS_H_
