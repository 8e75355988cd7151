#include <cstring>

#include "core/format.h"
#include "core/text_writers.h"
#include "core/vector_digits.h"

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
    const char text[8] = {'0', 'x', hex_pairs.pair[value][0], hex_pairs.pair[value][1], ',', ' ',
                          ' ', ' '};
    for (int i = 0; i < 8; ++i) table.entry[value][i] = text[i];
  }
  return table;
}

constexpr header_entry_table header_entries = make_header_entry_table();
constexpr size_t entry_length = 6;                // "0xHH, "
constexpr std::string_view length_start = "[0x";  // before the array's length
// A tab, eight entries, the last without its blank, and the line end.
constexpr size_t full_row_length =
    1 + entry_length * header_bytes_per_row - 1 + text_line_end.size();

inline void put_entry(char* out, uint8_t value) {
  std::memcpy(out, header_entries.entry[value], sizeof header_entries.entry[0]);
}

#if VELLUMTIDE_VECTOR_CODE
// A whole row in four 16-byte stores: each store's characters are the row's fixed text, with the
// row's sixteen digits moved into their places by one shuffle. The last store reaches past the
// row's end, into the room of what follows.
constexpr size_t vector_row_reach = 64;
static_assert(vector_row_reach - full_row_length <= text_copy_slack,
              "a row's last store stays in the piece buffer's slack");

struct row_layout {
  char text[vector_row_reach];          // the fixed characters, 0 where a digit goes
  signed char digit[vector_row_reach];  // which of the row's digits goes there, or -1
};

constexpr row_layout make_row_layout() {
  row_layout layout{};
  for (size_t i = 0; i < vector_row_reach; ++i) layout.digit[i] = -1;
  layout.text[0] = '\t';
  for (size_t entry = 0; entry < static_cast<size_t>(header_bytes_per_row); ++entry) {
    const size_t at = 1 + entry * entry_length;
    layout.text[at] = '0';
    layout.text[at + 1] = 'x';
    layout.digit[at + 2] = static_cast<signed char>(2 * entry);
    layout.digit[at + 3] = static_cast<signed char>(2 * entry + 1);
    layout.text[at + 4] = ',';
    layout.text[at + 5] = ' ';
  }
  layout.text[full_row_length - 2] = '\r';
  layout.text[full_row_length - 1] = '\n';
  return layout;
}

constexpr row_layout full_row = make_row_layout();
#endif

#if VELLUMTIDE_X86_VECTOR
// The fixed characters and the digits' places of each 16-byte store of a row, in both halves of a
// 32-byte register: two rows are made at once, the first in the low half.
struct row_parts {
  __m256i text[4];
  __m256i moves[4];
};

VELLUMTIDE_VECTOR_TARGET inline row_parts make_row_parts() {
  row_parts parts;
  for (size_t part = 0; part < 4; ++part) {
    parts.text[part] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(full_row.text + 16 * part)));
    parts.moves[part] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(full_row.digit + 16 * part)));
  }
  return parts;
}

// Rows of the 16 bytes at bytes, the first at out and the second after it. The first row's
// last store reaches into the second row, which is stored after it.
VELLUMTIDE_VECTOR_TARGET inline void put_two_rows(const row_parts& parts, char* out,
                                                  const uint8_t* bytes) {
  __m128i first;
  __m128i second;
  digits_of_16(bytes, first, second);
  const __m256i digits = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
  __m256i stores[4];
  for (size_t part = 0; part < 4; ++part) {
    stores[part] =
        _mm256_or_si256(parts.text[part], _mm256_shuffle_epi8(digits, parts.moves[part]));
  }
  for (size_t part = 0; part < 4; ++part) {
    store_16(out + 16 * part, _mm256_castsi256_si128(stores[part]));
  }
  for (size_t part = 0; part < 4; ++part) {
    store_16(out + full_row_length + 16 * part, _mm256_extracti128_si256(stores[part], 1));
  }
}

// The row of the 8 bytes at bytes.
VELLUMTIDE_VECTOR_TARGET inline void put_one_row(const row_parts& parts, char* out,
                                                 const uint8_t* bytes) {
  const __m128i digits = digits_of_8(bytes);
  for (size_t part = 0; part < 4; ++part) {
    store_16(out + 16 * part,
             _mm_or_si128(_mm256_castsi256_si128(parts.text[part]),
                          _mm_shuffle_epi8(digits, _mm256_castsi256_si128(parts.moves[part]))));
  }
}
#elif VELLUMTIDE_ARM_VECTOR
// The fixed characters and the digits' places of each 16-byte store of a row.
struct row_parts {
  uint8x16_t text[4];
  uint8x16_t moves[4];
};

inline row_parts make_row_parts() {
  row_parts parts;
  for (size_t part = 0; part < 4; ++part) {
    parts.text[part] = vld1q_u8(reinterpret_cast<const uint8_t*>(full_row.text + 16 * part));
    parts.moves[part] = vld1q_u8(reinterpret_cast<const uint8_t*>(full_row.digit + 16 * part));
  }
  return parts;
}

// The row of the 16 digits in digits; a place of no digit (-1) looks up 0 in the table.
inline void put_row_of_digits(const row_parts& parts, char* out, uint8x16_t digits) {
  for (size_t part = 0; part < 4; ++part) {
    store_16(out + 16 * part, vorrq_u8(parts.text[part], vqtbl1q_u8(digits, parts.moves[part])));
  }
}

// Rows of the 16 bytes at bytes, the first at out and the second after it, stored in that
// order: the first row's last store reaches into the second row.
inline void put_two_rows(const row_parts& parts, char* out, const uint8_t* bytes) {
  uint8x16_t first;
  uint8x16_t second;
  digits_of_16(bytes, first, second);
  put_row_of_digits(parts, out, first);
  put_row_of_digits(parts, out + full_row_length, second);
}

// The row of the 8 bytes at bytes.
inline void put_one_row(const row_parts& parts, char* out, const uint8_t* bytes) {
  put_row_of_digits(parts, out, digits_of_8(bytes));
}
#endif

#if VELLUMTIDE_VECTOR_CODE
// The full rows from p up to full_rows_end; p is left where it stopped.
VELLUMTIDE_VECTOR_TARGET char* put_rows_vector(text_pieces& pieces, char* out, const uint8_t* data,
                                               int32_t& p, int32_t full_rows_end) {
  const row_parts parts = make_row_parts();
  while (p < full_rows_end) {
    out = make_room(pieces, out);
    if (pieces.stopped) return out;
    const int32_t run =
        run_end(pieces, out, full_row_length, p, header_bytes_per_row, full_rows_end);
    for (; run - p >= 2 * header_bytes_per_row; p += 2 * header_bytes_per_row) {
      put_two_rows(parts, out, data + p);
      out += 2 * full_row_length;
    }
    if (p < run) {
      put_one_row(parts, out, data + p);
      out += full_row_length;
      p += header_bytes_per_row;
    }
  }
  return out;
}
#endif

}  // namespace

bool format_header_pieces(const release_image& image, std::string_view array_name,
                          std::string_view ver_str, text_pieces& pieces, std::string& reason) {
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
  static_assert(sizeof header_entries.entry[0] - entry_length <= text_copy_slack,
                "an entry's copy stays in the piece buffer's slack");
  static_assert(full_row_length + sizeof header_entries.entry[0] <= text_step_room,
                "a row is one step");
  char* out = begin_pieces(pieces, length);
  if (pieces.stopped) return true;
  out = put_pieces_text(pieces, out, "\t");
  out = put_pieces_text(pieces, out, array_name);
  out = put_pieces_text(pieces, out, length_start);
  out = put_pieces_text(pieces, out, length_digits);
  out = put_pieces_text(pieces, out, header_line_1_end);
  out = put_pieces_text(pieces, out, text_line_end);
  out = put_pieces_text(pieces, out, header_comment_start);
  out = put_pieces_text(pieces, out, array_name);
  out = put_pieces_text(pieces, out, ver_str);
  out = put_pieces_text(pieces, out, text_line_end);
  const uint8_t* const data = image.hex_data.data();
#ifdef VELLUMTIDE_PLAIN_FORMATTERS
  const int32_t full_rows_end = 0;  // every row through the loop below
#else
  const int32_t full_rows_end = size - size % header_bytes_per_row;
#endif
  // A whole row in straight-line code: eight overlapping entry copies; the line end lands on the
  // last entry's blank, and what its copy wrote past that the next row's tab overwrites.
  int32_t vector_end = 0;  // where the vector path stopped
#if VELLUMTIDE_VECTOR_CODE
  if (active_code_path == code_path::vector) {
    out = put_rows_vector(pieces, out, data, vector_end, full_rows_end);
    if (pieces.stopped) return true;
  }
#endif
  for (int32_t p = vector_end; p < full_rows_end;) {
    out = make_room(pieces, out);
    if (pieces.stopped) return true;
    const int32_t run =
        run_end(pieces, out, full_row_length, p, header_bytes_per_row, full_rows_end);
    for (; p < run; p += header_bytes_per_row) {
      const uint8_t* const row = data + p;
      out[0] = '\t';
      put_entry(out + 1 + 0 * entry_length, row[0]);
      put_entry(out + 1 + 1 * entry_length, row[1]);
      put_entry(out + 1 + 2 * entry_length, row[2]);
      put_entry(out + 1 + 3 * entry_length, row[3]);
      put_entry(out + 1 + 4 * entry_length, row[4]);
      put_entry(out + 1 + 5 * entry_length, row[5]);
      put_entry(out + 1 + 6 * entry_length, row[6]);
      put_entry(out + 1 + 7 * entry_length, row[7]);
      out = put_crlf(out + full_row_length - text_line_end.size());
    }
  }
  for (int32_t p = full_rows_end; p < size; p += header_bytes_per_row) {
    const int32_t m = size - p > header_bytes_per_row ? header_bytes_per_row : size - p;
    out = make_room(pieces, out);
    if (pieces.stopped) return true;
    *out++ = '\t';
    for (int32_t i = 0; i < m; ++i) {
      put_entry(out, data[p + i]);
      out += entry_length;
    }
    // The row's last entry keeps its comma but not its blank.
    out = put_crlf(out - 1);
  }
  out = put_pieces_text(pieces, out, header_last_line);
  out = put_pieces_text(pieces, out, text_line_end);
  return finish_pieces(pieces, out, reason);
}

bool format_header_file(const release_image& image, std::string_view array_name,
                        std::string_view ver_str, text_buffer& buffer, std::string_view& text,
                        std::string& reason) {
  return format_whole_text(
      buffer,
      [&](text_pieces& pieces, std::string& why) {
        return format_header_pieces(image, array_name, ver_str, pieces, why);
      },
      text, reason);
}

}  // namespace vellumtide
