/*
 * Decodes the regular start of a byte list, a header table or a hex expansion in bulk, adding to
 * the caller's vector and returning how many characters that took. Byte lines have a portable loop
 * that also finishes what the vector loop leaves; rows and records have a vector loop only, and
 * without it their functions return 0. A loop checks a whole block, separators and digits both,
 * before it appends, so bytes and the returned offset stay in step and a block that does not fit
 * is left unread. The x86 and Arm versions share the row layout and the record loop and differ in
 * how they gather and decode digits.
 */
#include "check/plain_lines.h"

#include <cstring>

#include "core/code_paths.h"
#include "core/hex_digits.h"
#include "core/intel_hex.h"
#include "core/layout.h"
#include "core/text_writers.h"

#if VELLUMTIDE_X86_VECTOR
#include <immintrin.h>
#elif VELLUMTIDE_ARM_VECTOR
#include <arm_neon.h>
#endif

namespace vellumtide {
namespace {

constexpr size_t plain_line = 4;  // "HH\r\n"

// Takes up at the offset the vector loop reached, or at 0. The offset at must not be past the end
// of text, or the unsigned subtraction wraps. The first line that does not fit stops it with
// nothing of that line consumed.
size_t read_plain_byte_lines_portable(std::string_view text, size_t at,
                                      std::vector<uint8_t>& bytes) {
  while (text.size() - at >= plain_line && text[at + 2] == '\r' && text[at + 3] == '\n') {
    const int value = decode_upper_hex_pair(text.data() + at);
    if (value < 0) break;
    bytes.push_back(static_cast<uint8_t>(value));
    at += plain_line;
  }
  return at;
}

// A full row as the tool writes it: 0 where a digit goes.
struct row_text {
  char text[64];
};

// An entry takes six characters, "0xHH, ", and its two digit places, at + 2 and at + 3, keep the 0
// that row{} gave them.
constexpr row_text make_row_text() {
  row_text row{};
  row.text[0] = '\t';
  for (size_t entry = 0; entry < static_cast<size_t>(header_bytes_per_row); ++entry) {
    const size_t at = 1 + 6 * entry;
    row.text[at] = '0';
    row.text[at + 1] = 'x';
    row.text[at + 4] = ',';
    row.text[at + 5] = ' ';
  }
  // This has to follow the loop: the eighth entry starts at 1 + 6 * 7 = 43 and put its blank at
  // 48, where the CR goes; the LF is at 49.
  row.text[full_header_row_length - 2] = '\r';
  row.text[full_header_row_length - 1] = '\n';
  return row;
}

constexpr row_text full_row = make_row_text();
static_assert(record_length(16) + 2 == full_record_line_length, "a full record and CR LF");
static_assert(1 + 6 * header_bytes_per_row - 1 + 2 == full_header_row_length,
              "a full row is a tab, eight entries without the last blank, and CR LF");

// Entry k has its digits at 3 + 6k and 4 + 6k, so the last two are at 45 and 46. The lower bound
// keeps at - 3 from wrapping, and at 3 the first test already holds, so at - 4 is not evaluated.
constexpr bool is_digit_place(size_t at) {
  return at >= 3 && at < full_header_row_length && ((at - 3) % 6 == 0 || (at - 4) % 6 == 0);
}

#if VELLUMTIDE_X86_VECTOR
// Lets these functions use AVX2 when the rest of the file is built without it. They may run only
// on a processor that has it, so the public functions test active_code_path before they call them.
#define VELLUMTIDE_VECTOR_TARGET __attribute__((target("avx2,pclmul")))

// The 16 bytes of the 32 upper-case digits in text, each pair's high digit first, into out;
// false when one of them is no upper-case hexadecimal digit.
VELLUMTIDE_VECTOR_TARGET inline bool decode_32_upper_digits(__m256i text, uint8_t* out) {
  // The subtractions wrap, so a character below '0' or 'A' becomes a large unsigned value, and one
  // minimum tests both ends of a range. '7' gives decimal 7 and passes; 'a' gives letter 32, above
  // 5, and fails, which is how lower case is refused.
  const __m256i decimal = _mm256_sub_epi8(text, _mm256_set1_epi8('0'));
  const __m256i letter = _mm256_sub_epi8(text, _mm256_set1_epi8('A'));
  const __m256i is_decimal =
      _mm256_cmpeq_epi8(_mm256_min_epu8(decimal, _mm256_set1_epi8(9)), decimal);
  const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
  const __m256i nibbles =
      _mm256_blendv_epi8(_mm256_add_epi8(letter, _mm256_set1_epi8(10)), decimal, is_decimal);
  // The constant's low byte is 0x10 and its high byte 0x01, so the first digit of a pair is
  // multiplied by 16 and the second by 1: "3C" gives 3 * 16 + 12 = 0x3C.
  const __m256i words = _mm256_maddubs_epi16(nibbles, _mm256_set1_epi16(0x0110));
  // Packing works within each 128-bit half and leaves that half's eight bytes there twice; 0x08
  // brings quadwords 0 and 2 together as the 16 bytes in text order.
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
  // Stored before the verdict is known, so out holds meaningless bytes when the result is false,
  // and callers must not use them then.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  return _mm256_movemask_epi8(_mm256_or_si256(is_decimal, is_letter)) == -1;
}

VELLUMTIDE_VECTOR_TARGET inline __m128i load_16(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Sixteen lines a step: their line ends checked in four registers, their digits gathered into
// one and decoded together.
VELLUMTIDE_VECTOR_TARGET size_t read_plain_byte_lines_vector(std::string_view text,
                                                             std::vector<uint8_t>& bytes) {
  // Little-endian, this is 00 00 0D 0A in memory: the mask clears a line's two digits, which then
  // equal the zeros, and only CR and LF decide the comparison.
  const __m128i ends = _mm_set1_epi32(0x0A0D0000);
  const __m128i end_places = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
  // Moves the digits of four lines into the low eight bytes; -1 writes zero to the rest, which the
  // unpacking below drops.
  const __m128i digits_of_lines =
      _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  const char* const start = text.data();
  size_t at = 0;
  uint8_t out[16];
  while (text.size() - at >= 16 * plain_line) {
    const __m128i lines[4] = {load_16(start + at), load_16(start + at + 16),
                              load_16(start + at + 32), load_16(start + at + 48)};
    int ends_hold = 0xFFFF;
    for (const __m128i& four : lines) {
      ends_hold &= _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(four, end_places), ends));
    }
    const __m128i first = _mm_unpacklo_epi64(_mm_shuffle_epi8(lines[0], digits_of_lines),
                                             _mm_shuffle_epi8(lines[1], digits_of_lines));
    const __m128i second = _mm_unpacklo_epi64(_mm_shuffle_epi8(lines[2], digits_of_lines),
                                              _mm_shuffle_epi8(lines[3], digits_of_lines));
    const bool digits_hold = decode_32_upper_digits(_mm256_set_m128i(second, first), out);
    // One bad line gives up the whole block of 16, with nothing appended; the portable loop then
    // takes the good lines ahead of it.
    if (ends_hold != 0xFFFF || !digits_hold) break;
    bytes.insert(bytes.end(), out, out + sizeof out);
    at += 16 * plain_line;
  }
  return at;
}
#endif

#if VELLUMTIDE_VECTOR_CODE
struct row_masks {
  char fixed[4][16];     // the row's characters, 0 where a digit goes
  char anything[4][16];  // -1 where a digit goes: what the comparison lets pass
  char gather[3][16];    // which character of each of the first three parts is digit j, or -1
};

// The four parts a row is read in: 0..15, 16..31, 32..47 and 34..49.
constexpr size_t part_start[4] = {0, 16, 32, full_header_row_length - 16};

// The fourth part starts at 34 rather than 48 so that its load ends with the row instead of
// running past it. Characters 34 to 47 are compared twice, which changes nothing.
constexpr row_masks make_row_masks() {
  row_masks masks{};
  for (size_t part = 0; part < 4; ++part) {
    for (size_t i = 0; i < 16; ++i) {
      const size_t at = part_start[part] + i;
      masks.fixed[part][i] = full_row.text[at];
      masks.anything[part][i] = is_digit_place(at) ? static_cast<char>(-1) : 0;
    }
  }
  for (size_t part = 0; part < 3; ++part) {
    size_t digit = 0;
    for (size_t at = 0; at < full_header_row_length; ++at) {
      if (!is_digit_place(at)) continue;
      const bool here = at >= part_start[part] && at < part_start[part] + 16;
      // Digits 4 and 5, at 15 and 16, belong to one entry but to different parts: digit 4 is
      // character 15 of part 0, digit 5 character 0 of part 1. The -1 in the other parts makes the
      // shuffle give zero there, so the three results can be joined with OR.
      masks.gather[part][digit] =
          here ? static_cast<char>(at - part_start[part]) : static_cast<char>(-1);
      ++digit;
    }
  }
  return masks;
}

constexpr row_masks row_mask = make_row_masks();
#endif

#if VELLUMTIDE_X86_VECTOR
VELLUMTIDE_VECTOR_TARGET size_t read_full_header_rows_vector(std::string_view text,
                                                             std::vector<uint8_t>& bytes) {
  __m128i fixed[4];
  __m128i anything[4];
  __m128i gather[3];
  for (size_t part = 0; part < 4; ++part) {
    fixed[part] = load_16(row_mask.fixed[part]);
    anything[part] = load_16(row_mask.anything[part]);
  }
  for (size_t part = 0; part < 3; ++part) gather[part] = load_16(row_mask.gather[part]);
  const char* const start = text.data();
  size_t at = 0;
  uint8_t out[16];
  // Two rows a step, their digits decoded together.
  while (text.size() - at >= 2 * full_header_row_length) {
    __m128i digits[2];
    int fixed_hold = 0xFFFF;
    for (size_t row = 0; row < 2; ++row) {
      const char* const line = start + at + row * full_header_row_length;
      __m128i parts[4];
      for (size_t part = 0; part < 4; ++part) {
        parts[part] = load_16(line + part_start[part]);
        // Digit places pass here whatever they hold; decode_32_upper_digits is what checks them.
        fixed_hold &= _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(parts[part], fixed[part]), anything[part]));
      }
      digits[row] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(parts[0], gather[0]),
                                              _mm_shuffle_epi8(parts[1], gather[1])),
                                 _mm_shuffle_epi8(parts[2], gather[2]));
    }
    // The earlier row goes in the low half, so its eight bytes come first in out.
    const bool digits_hold = decode_32_upper_digits(_mm256_set_m128i(digits[1], digits[0]), out);
    // Rows are taken in pairs: a good row ahead of a bad one, or an odd last row, is left unread.
    if (fixed_hold != 0xFFFF || !digits_hold) break;
    bytes.insert(bytes.end(), out, out + sizeof out);
    at += 2 * full_header_row_length;
  }
  return at;
}

// The 16 bytes of a record's 32 data digits at digits into out, and their sum; false when one of
// them is no upper-case hexadecimal digit.
VELLUMTIDE_VECTOR_TARGET inline bool decode_record_data(const char* digits, uint8_t* out,
                                                        unsigned& sum) {
  if (!decode_32_upper_digits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits)), out)) {
    return false;
  }
  // The sum of differences from zero adds up each half's eight bytes separately, at most 8 * 255 =
  // 2040; the second total is in 16-bit lane 4.
  const __m128i sums =
      _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)), _mm_setzero_si128());
  sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
        static_cast<unsigned>(_mm_extract_epi16(sums, 4));
  return true;
}
#elif VELLUMTIDE_ARM_VECTOR
#define VELLUMTIDE_VECTOR_TARGET

// The 16 bytes of the upper-case digits in high and low, a byte's high digit in high, into out;
// false when one of them is no upper-case hexadecimal digit.
inline bool decode_16_upper_pairs(uint8x16_t high, uint8x16_t low, uint8_t* out) {
  // Gathers the verdict of both calls of the lambda, so it may be read only after high and low
  // have both been through it.
  uint8x16_t valid = vdupq_n_u8(0xFF);
  const auto nibbles = [&valid](uint8x16_t text) {
    const uint8x16_t decimal = vsubq_u8(text, vdupq_n_u8('0'));
    const uint8x16_t letter = vsubq_u8(text, vdupq_n_u8('A'));
    const uint8x16_t is_decimal = vcleq_u8(decimal, vdupq_n_u8(9));
    valid = vandq_u8(valid, vorrq_u8(is_decimal, vcleq_u8(letter, vdupq_n_u8(5))));
    return vbslq_u8(is_decimal, decimal, vaddq_u8(letter, vdupq_n_u8(10)));
  };
  const uint8x16_t high_nibbles = nibbles(high);
  // Shifts the high nibbles up by four and inserts them above the low ones, which keep their four
  // bits: 3 and 12 give 0x3C.
  vst1q_u8(out, vsliq_n_u8(nibbles(low), high_nibbles, 4));
  return vminvq_u8(valid) == 0xFF;
}

// Sixteen lines a step, parted by one load into their high digits, low digits, CRs and LFs.
size_t read_plain_byte_lines_vector(std::string_view text, std::vector<uint8_t>& bytes) {
  const auto* const start = reinterpret_cast<const uint8_t*>(text.data());
  size_t at = 0;
  uint8_t out[16];
  while (text.size() - at >= 16 * plain_line) {
    const uint8x16x4_t lines = vld4q_u8(start + at);
    const uint8x16_t ends = vandq_u8(vceqq_u8(lines.val[2], vdupq_n_u8('\r')),
                                     vceqq_u8(lines.val[3], vdupq_n_u8('\n')));
    const bool digits_hold = decode_16_upper_pairs(lines.val[0], lines.val[1], out);
    if (vminvq_u8(ends) != 0xFF || !digits_hold) break;
    bytes.insert(bytes.end(), out, out + sizeof out);
    at += 16 * plain_line;
  }
  return at;
}

// Where a row's digits are, in order: all in its first 48 characters.
struct row_digit_places {
  uint8_t at[16];
};

constexpr row_digit_places make_row_digit_places() {
  row_digit_places places{};
  size_t digit = 0;
  for (size_t at = 0; at < full_header_row_length; ++at) {
    if (is_digit_place(at)) places.at[digit++] = static_cast<uint8_t>(at);
  }
  return places;
}

// The table lookup below reaches 48 bytes and gives zero for an index beyond them, so a digit
// place past 47 would be lost; the assertion guards against that.
constexpr row_digit_places digit_places = make_row_digit_places();
static_assert(digit_places.at[15] < 48, "a row's digits are in its first three parts");

// Two rows a step: their fixed characters compared in four parts each, their digits gathered
// from the first three by one table lookup and decoded together.
size_t read_full_header_rows_vector(std::string_view text, std::vector<uint8_t>& bytes) {
  uint8x16_t fixed[4];
  uint8x16_t anything[4];
  for (size_t part = 0; part < 4; ++part) {
    fixed[part] = vld1q_u8(reinterpret_cast<const uint8_t*>(row_mask.fixed[part]));
    anything[part] = vld1q_u8(reinterpret_cast<const uint8_t*>(row_mask.anything[part]));
  }
  const uint8x16_t places = vld1q_u8(digit_places.at);
  const auto* const start = reinterpret_cast<const uint8_t*>(text.data());
  size_t at = 0;
  uint8_t out[16];
  while (text.size() - at >= 2 * full_header_row_length) {
    uint8x16_t digits[2];
    uint8x16_t fixed_hold = vdupq_n_u8(0xFF);
    for (size_t row = 0; row < 2; ++row) {
      const uint8_t* const line = start + at + row * full_header_row_length;
      uint8x16_t parts[4];
      for (size_t part = 0; part < 4; ++part) {
        parts[part] = vld1q_u8(line + part_start[part]);
        fixed_hold =
            vandq_u8(fixed_hold, vorrq_u8(vceqq_u8(parts[part], fixed[part]), anything[part]));
      }
      digits[row] = vqtbl3q_u8(uint8x16x3_t{{parts[0], parts[1], parts[2]}}, places);
    }
    // Even places hold the high digits and odd places the low ones; the first row fills the first
    // eight of each.
    const bool digits_hold = decode_16_upper_pairs(vuzp1q_u8(digits[0], digits[1]),
                                                   vuzp2q_u8(digits[0], digits[1]), out);
    if (vminvq_u8(fixed_hold) != 0xFF || !digits_hold) break;
    bytes.insert(bytes.end(), out, out + sizeof out);
    at += 2 * full_header_row_length;
  }
  return at;
}

inline bool decode_record_data(const char* digits, uint8_t* out, unsigned& sum) {
  const uint8x16x2_t pairs = vld2q_u8(reinterpret_cast<const uint8_t*>(digits));
  if (!decode_16_upper_pairs(pairs.val[0], pairs.val[1], out)) return false;
  // The widening sum is needed: sixteen bytes can add up to 4080, more than a byte holds.
  sum = vaddlvq_u8(vld1q_u8(out));
  return true;
}
#endif

#if VELLUMTIDE_VECTOR_CODE
// The record's first nine characters are those the tool writes for its address; its data is
// decoded in one register, and its checksum is what the tool writes for that data.
VELLUMTIDE_VECTOR_TARGET size_t read_full_expansion_records_vector(std::string_view text,
                                                                   std::vector<uint8_t>& bytes) {
  const char* const start = text.data();
  size_t at = 0;
  uint8_t out[16];
  // The second condition ends the loop before a record would take bytes past image_size.
  while (text.size() - at >= full_record_line_length &&
         bytes.size() + 16 <= static_cast<size_t>(image_size)) {
    const char* const line = start + at;
    // The address is taken from what bytes already holds, so a record that skips, repeats or goes
    // back does not match head and stops the loop.
    const auto address = static_cast<unsigned>(bytes.size());
    char head[record_data_position];
    head[0] = start_code;
    head[1] = '1';
    head[2] = '0';
    put_hex_byte(head + 3, static_cast<uint8_t>(address >> 8));
    put_hex_byte(head + 5, static_cast<uint8_t>(address));
    head[7] = '0';
    head[8] = '0';
    if (std::memcmp(line, head, sizeof head) != 0) break;
    unsigned data_sum;
    if (!decode_record_data(line + record_data_position, out, data_sum)) break;
    // The checksum covers the count, both address bytes, the type, which is 0, and the data. At
    // address 0x0010 with sixteen FF bytes the sum is 16 + 0 + 16 + 4080 = 0x1010, and the
    // checksum 0x100 - 0x10 = F0. A low byte of 0 gives 0x100, which the cast turns into 00.
    const unsigned sum = 16 + (address >> 8) + (address & 0xFF) + data_sum;
    char tail[4];
    put_hex_byte(tail, static_cast<uint8_t>(0x100 - (sum & 0xFF)));
    tail[2] = '\r';
    tail[3] = '\n';
    if (std::memcmp(line + record_data_position + 32, tail, sizeof tail) != 0) break;
    bytes.insert(bytes.end(), out, out + sizeof out);
    at += full_record_line_length;
  }
  return at;
}
#endif

}  // namespace

// A result of 0 means no record was taken, not that the text is wrong; bytes is then unchanged.
// The vector must hold just the data before text, since its size serves as the first address.
size_t read_full_expansion_records(std::string_view text, std::vector<uint8_t>& bytes) {
#if VELLUMTIDE_VECTOR_CODE
  if (active_code_path == code_path::vector) {
    return read_full_expansion_records_vector(text, bytes);
  }
#endif
  (void)text;
  (void)bytes;
  return 0;
}

size_t read_plain_byte_lines(std::string_view text, std::vector<uint8_t>& bytes) {
  size_t at = 0;
#if VELLUMTIDE_VECTOR_CODE
  if (active_code_path == code_path::vector) at = read_plain_byte_lines_vector(text, bytes);
#endif
  // Runs on both paths: after the vector loop it finishes the fewer than 16 lines at the end, or
  // the good lines of a block that was given up. The result counts from the start of text, not
  // from at.
  return read_plain_byte_lines_portable(text, at, bytes);
}

// There is no portable loop to finish here, so even on the vector path full rows may remain after
// the returned offset, and the caller has to read on from there.
size_t read_full_header_rows(std::string_view text, std::vector<uint8_t>& bytes) {
#if VELLUMTIDE_VECTOR_CODE
  if (active_code_path == code_path::vector) return read_full_header_rows_vector(text, bytes);
#endif
  (void)text;
  (void)bytes;
  return 0;
}

}  // namespace vellumtide
