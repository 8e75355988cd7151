// Reading an Intel HEX file into the image. Every non-blank line must be a whole record with a
// correct checksum; data records (type 00) go to their 16-bit address within the one 64 KiB
// window they must all share, and the last type-04 and type-05 lines are kept as text for the
// expansion. Anything that would release lost, misplaced or damaged data is refused with one
// console line naming the file and the line: a damaged or foreign line, data in a second window
// or placed by a segment address, an input cut short before its end-of-file record, an input with
// no data at all, a read error.
#ifndef VELLUMTIDE_IMAGE_HEX_READER_H_
#define VELLUMTIDE_IMAGE_HEX_READER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "image/console.h"
#include "image/release_image.h"

namespace vellumtide {

// No valid record is longer: 11 + 2 x 255 characters.
constexpr size_t max_line_length = 521;

enum class read_status { ok, not_opened, refused };

// The reader's state between blocks of input, so that a file of any size streams through a
// fixed buffer. Only the part of a line that straddles two blocks is held.
struct hex_text_reader {
  release_image* image = nullptr;
  console* out = nullptr;
  std::string input_name;  // as the refusal lines name it
  int64_t line_number = 0;
  std::string pending;  // an unfinished line at the end of the last block
  bool ended = false;   // a 0x1A byte ended the input
  bool refused = false;
  // Where the records place their data: the last type-04 and type-02 values, and the window of
  // the first data record, which every other one must share.
  uint32_t upper_address = 0;
  int64_t upper_address_line = 0;
  uint32_t segment = 0;
  bool has_data = false;
  uint32_t data_window = 0;
  bool end_record_after_data = false;  // an end-of-file record follows the last data record
};

// Decodes the complete lines in block; false once the input has been refused.
bool feed_hex_text(hex_text_reader& reader, std::string_view block);
// Decodes the last line, which needs no line end; false when the input has been refused.
bool finish_hex_text(hex_text_reader& reader);

// The whole text at once, for input held in memory.
bool read_hex_text(std::string_view text, std::string_view input_name, release_image& image,
                   console& out);

// Opens path in binary mode (the line rules are applied here, the same on every platform) and
// reads it to its end. On not_opened nothing was printed and the image is untouched.
read_status read_hex_file(const std::string& path, release_image& image, console& out);

// 0..15 for a hexadecimal digit of either case, -1 for every other character.
int8_t hex_digit_value(char c);

}  // namespace vellumtide

#endif  // VELLUMTIDE_IMAGE_HEX_READER_H_
