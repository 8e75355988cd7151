// The lines the tool writes by the thousand, read without the line cursor: the byte list's
// "HH" lines, the header's full rows of eight entries and the expansion's full records, as many as
// stand in a row from the text's start. What stops them, and everything after it, is read line by
// line with every rule and reason; on the vector path (core/code_paths.h) 16 lines or a row at a
// time.
#ifndef VELLUMTIDE_CHECK_PLAIN_LINES_H_
#define VELLUMTIDE_CHECK_PLAIN_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vellumtide {

// Lines of exactly two upper-case digits and CR LF from the start of text: their bytes are
// added to bytes; returns the characters they take.
size_t read_plain_byte_lines(std::string_view text, std::vector<uint8_t>& bytes);

// Rows of exactly a tab, eight entries "0xHH," with upper-case digits and a blank between them,
// and CR LF, from the start of text: their bytes are added to bytes; returns the characters they
// take (full_header_row_length a row).
constexpr size_t full_header_row_length = 50;
size_t read_full_header_rows(std::string_view text, std::vector<uint8_t>& bytes);

// Records of 16 data bytes as the tool writes them (":10", the address in upper-case digits,
// "00", the data, the checksum, CR LF), each at the address where the bytes before it end, from
// the start of text: their bytes are added to bytes; returns the characters they take
// (full_record_line_length a record).
constexpr size_t full_record_line_length = 45;
size_t read_full_expansion_records(std::string_view text, std::vector<uint8_t>& bytes);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CHECK_PLAIN_LINES_H_
