#include <cstring>

#include "core/format.h"
#include "core/hex_digits.h"

namespace vellumtide {
namespace {

// "HH\r\n" for every byte value: one line of the list is one 4-byte copy.
struct byte_line_table {
  char line[256][4];
};

constexpr byte_line_table make_byte_line_table() {
  byte_line_table table{};
  for (unsigned value = 0; value < 256; ++value) {
    table.line[value][0] = hex_pairs.pair[value][0];
    table.line[value][1] = hex_pairs.pair[value][1];
    table.line[value][2] = '\r';
    table.line[value][3] = '\n';
  }
  return table;
}

constexpr byte_line_table byte_lines = make_byte_line_table();

inline void put_line(char* out, uint8_t value) {
  std::memcpy(out, byte_lines.line[value], sizeof byte_lines.line[0]);
}

}  // namespace

bool format_byte_list_pieces(const release_image& image, text_pieces& pieces, std::string& reason) {
  const auto size = static_cast<size_t>(image.out_code_size);
  const size_t length = sizeof byte_lines.line[0] * size;
  char* out = begin_pieces(pieces, length);
  if (pieces.stopped) return true;
  const uint8_t* const data = image.hex_data.data();
  constexpr size_t line_length = sizeof byte_lines.line[0];
  // Eight lines a step, in straight-line code.
#ifdef VELLUMTIDE_PLAIN_FORMATTERS
  const size_t groups_end = 0;  // every line through the loop below
#else
  const size_t groups_end = size - size % 8;
#endif
  static_assert(8 * sizeof byte_lines.line[0] <= text_step_room, "eight lines are one step");
  for (size_t p = 0; p < groups_end;) {
    out = make_room(pieces, out);
    if (pieces.stopped) return true;
    const size_t run = run_end(pieces, out, 8 * line_length, p, size_t{8}, groups_end);
    for (; p < run; p += 8) {
      put_line(out + 0 * line_length, data[p + 0]);
      put_line(out + 1 * line_length, data[p + 1]);
      put_line(out + 2 * line_length, data[p + 2]);
      put_line(out + 3 * line_length, data[p + 3]);
      put_line(out + 4 * line_length, data[p + 4]);
      put_line(out + 5 * line_length, data[p + 5]);
      put_line(out + 6 * line_length, data[p + 6]);
      put_line(out + 7 * line_length, data[p + 7]);
      out += 8 * line_length;
    }
  }
  for (size_t p = groups_end; p < size; ++p) {
    out = make_room(pieces, out);
    if (pieces.stopped) return true;
    put_line(out, data[p]);
    out += line_length;
  }
  return finish_pieces(pieces, out, reason);
}

bool format_byte_list_file(const release_image& image, text_buffer& buffer, std::string_view& text,
                           std::string& reason) {
  return format_whole_text(
      buffer,
      [&](text_pieces& pieces, std::string& why) {
        return format_byte_list_pieces(image, pieces, why);
      },
      text, reason);
}

}  // namespace vellumtide
