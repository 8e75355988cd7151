#include <cstring>

#include "core/format.h"
#include "core/hex_digits.h"
#include "core/vector_digits.h"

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

constexpr size_t line_length = sizeof byte_lines.line[0];

#if VELLUMTIDE_VECTOR_CODE
// Sixteen lines a step: each pair of digits joined to a CR LF.
constexpr size_t vector_group = 16;
static_assert(vector_group * line_length <= text_step_room, "sixteen lines are one step");
#endif

#if VELLUMTIDE_X86_VECTOR
// Two steps of lines at once, in 32-byte registers: their 128-bit halves hold the lines of bytes
// 0..7 and 16..23, then 8..15 and 24..31, which the stores put back in order.
VELLUMTIDE_VECTOR_TARGET inline void put_32_lines(char* out, const uint8_t* bytes) {
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                                          'B', 'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5',
                                          '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i line_ends = _mm256_set1_epi16(0x0A0D);
  const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high =
      _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(value, 4), nibble));
  const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(value, nibble));
  const __m256i first = _mm256_unpacklo_epi8(high, low);
  const __m256i second = _mm256_unpackhi_epi8(high, low);
  const __m256i lines_0 = _mm256_unpacklo_epi16(first, line_ends);
  const __m256i lines_1 = _mm256_unpackhi_epi16(first, line_ends);
  const __m256i lines_2 = _mm256_unpacklo_epi16(second, line_ends);
  const __m256i lines_3 = _mm256_unpackhi_epi16(second, line_ends);
  auto* const at = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(at + 0, _mm256_permute2x128_si256(lines_0, lines_1, 0x20));
  _mm256_storeu_si256(at + 1, _mm256_permute2x128_si256(lines_2, lines_3, 0x20));
  _mm256_storeu_si256(at + 2, _mm256_permute2x128_si256(lines_0, lines_1, 0x31));
  _mm256_storeu_si256(at + 3, _mm256_permute2x128_si256(lines_2, lines_3, 0x31));
}

// The lines of the bytes from p up to end (a multiple of vector_group from p); p is left where
// it stopped.
VELLUMTIDE_VECTOR_TARGET char* put_lines_vector(text_pieces& pieces, char* out, const uint8_t* data,
                                                size_t& p, size_t end) {
  const __m128i line_ends = _mm_set1_epi16(0x0A0D);
  while (p < end) {
    out = make_room(pieces, out);
    if (pieces.stopped) return out;
    const size_t run = run_end(pieces, out, vector_group * line_length, p, vector_group, end);
    for (; run - p >= 2 * vector_group; p += 2 * vector_group) {
      put_32_lines(out, data + p);
      out += 2 * vector_group * line_length;
    }
    if (p < run) {
      __m128i first;
      __m128i second;
      digits_of_16(data + p, first, second);
      store_16(out + 0, _mm_unpacklo_epi16(first, line_ends));
      store_16(out + 16, _mm_unpackhi_epi16(first, line_ends));
      store_16(out + 32, _mm_unpacklo_epi16(second, line_ends));
      store_16(out + 48, _mm_unpackhi_epi16(second, line_ends));
      out += vector_group * line_length;
      p += vector_group;
    }
  }
  return out;
}
#elif VELLUMTIDE_ARM_VECTOR
// The lines of the bytes from p up to end (a multiple of vector_group from p), the high digits,
// the low digits, the CRs and the LFs stored interleaved; p is left where it stopped.
char* put_lines_vector(text_pieces& pieces, char* out, const uint8_t* data, size_t& p, size_t end) {
  uint8x16x4_t lines;
  lines.val[2] = vdupq_n_u8('\r');
  lines.val[3] = vdupq_n_u8('\n');
  while (p < end) {
    out = make_room(pieces, out);
    if (pieces.stopped) return out;
    const size_t run = run_end(pieces, out, vector_group * line_length, p, vector_group, end);
    for (; p < run; p += vector_group) {
      nibble_digits_of_16(data + p, lines.val[0], lines.val[1]);
      vst4q_u8(reinterpret_cast<uint8_t*>(out), lines);
      out += vector_group * line_length;
    }
  }
  return out;
}
#endif

}  // namespace

bool format_byte_list_pieces(const release_image& image, text_pieces& pieces, std::string& reason) {
  const auto size = static_cast<size_t>(image.out_code_size);
  const size_t length = sizeof byte_lines.line[0] * size;
  char* out = begin_pieces(pieces, length);
  if (pieces.stopped) return true;
  const uint8_t* const data = image.hex_data.data();
  size_t vector_end = 0;  // where the vector path stopped
#if VELLUMTIDE_VECTOR_CODE
  if (active_code_path == code_path::vector) {
    out = put_lines_vector(pieces, out, data, vector_end, size - size % vector_group);
    if (pieces.stopped) return true;
  }
#endif
  // Eight lines a step, in straight-line code.
#ifdef VELLUMTIDE_PLAIN_FORMATTERS
  const size_t groups_end = 0;  // every line through the loop below
#else
  const size_t groups_end = size - size % 8;
#endif
  static_assert(8 * sizeof byte_lines.line[0] <= text_step_room, "eight lines are one step");
  size_t p = vector_end;
  while (p < groups_end) {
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
  for (; p < size; ++p) {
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
