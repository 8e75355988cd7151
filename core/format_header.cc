#include <cstring>

#include "core/format.h"
#include "core/hex_digits.h"

namespace vellumtide {
namespace {

// "0xHH, " for every byte value, each in eight bytes so that one entry is one 8-byte copy; the
// two bytes past an entry are overwritten by the next one or by the row's end.
struct header_entry_table {
  char entry[256][8];
};

constexpr header_entry_table make_header_entry_table() {
  header_entry_table table{};
  for (unsigned value = 0; value < 256; ++value) {
    const char text[8] = {'0', 'x', hex_pairs.pair[value][0], hex_pairs.pair[value][1],
                          ',', ' ', ' ', ' '};
    for (int i = 0; i < 8; ++i) table.entry[value][i] = text[i];
  }
  return table;
}

constexpr header_entry_table header_entries = make_header_entry_table();
constexpr size_t entry_length = 6;  // "0xHH, "
constexpr std::string_view length_start = "[0x";  // before the array's length

}  // namespace

bool format_header_file(const release_image& image, std::string_view array_name,
                        std::string_view ver_str, text_buffer& buffer, std::string_view& text,
                        std::string& reason) {
  const int32_t size = image.out_code_size;
  const std::string length_digits = hex_number(static_cast<uint32_t>(size), 1, true);
  const auto rows = static_cast<size_t>((size + header_bytes_per_row - 1) / header_bytes_per_row);
  const size_t line_end = text_line_end.size();
  // A row is a tab, its entries, the last one without its blank, and the line end: the tab
  // takes the room of that blank.
  const size_t length = 1 + array_name.size() + length_start.size() + length_digits.size() +
                        header_line_1_end.size() + line_end + header_comment_start.size() +
                        array_name.size() + ver_str.size() + line_end +
                        entry_length * static_cast<size_t>(size) + rows * line_end +
                        header_last_line.size() + line_end;
  // The last entry's copy reaches past its row, into the room of what follows.
  char* const start = reserve_text(buffer, length + sizeof header_entries.entry[0] - entry_length);

  char* out = start;
  *out++ = '\t';
  out = put_text(out, array_name);
  out = put_text(out, length_start);
  out = put_text(out, length_digits);
  out = put_crlf(put_text(out, header_line_1_end));
  out = put_text(out, header_comment_start);
  out = put_text(out, array_name);
  out = put_crlf(put_text(out, ver_str));
  for (int32_t p = 0; p < size; p += header_bytes_per_row) {
    const int32_t m = size - p > header_bytes_per_row ? header_bytes_per_row : size - p;
    const uint8_t* row = image.hex_data.data() + p;
    *out++ = '\t';
    for (int32_t i = 0; i < m; ++i) {
      std::memcpy(out, header_entries.entry[row[i]], sizeof header_entries.entry[0]);
      out += entry_length;
    }
    // The row's last entry keeps its comma but not its blank.
    out = put_crlf(out - 1);
  }
  out = put_crlf(put_text(out, header_last_line));
  return finish_text(start, out, length, text, reason);
}

}  // namespace vellumtide
