#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/format.h"
#include "core/intel_hex.h"
#include "core/text_writers.h"
#include "core/vector_digits.h"

namespace vellumtide {
namespace {

// The low byte of the sum of sixteen bytes, a word at a time: the bytes added in pairs into four
// 16-bit lanes, which then fold into one. Whatever the byte order, every byte is counted once.
// (bench/run.sh builds the tool adding them one by one, to print what this saves.)
inline unsigned sum_of_sixteen(const uint8_t* bytes) {
#ifdef VELLUMTIDE_PLAIN_CHECKSUM
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i) sum += bytes[i];
  return sum & 0xFF;
#else
  uint64_t first;
  uint64_t second;
  std::memcpy(&first, bytes, sizeof first);
  std::memcpy(&second, bytes + sizeof first, sizeof second);
  constexpr uint64_t low_bytes = 0x00FF00FF00FF00FFu;
  uint64_t lanes = (first & low_bytes) + ((first >> 8) & low_bytes) + (second & low_bytes) +
                   ((second >> 8) & low_bytes);
  lanes += lanes >> 32;
  lanes += lanes >> 16;
  return static_cast<unsigned>(lanes & 0xFF);
#endif
}

// The head of a full record: its start code, count 0x10, address (high, low) and type 00.
inline void put_full_record_head(char* out, uint8_t high, uint8_t low) {
  out[0] = start_code;
  out[1] = '1';
  out[2] = '0';
  put_hex_byte(out + 3, high);
  put_hex_byte(out + 5, low);
  out[7] = '0';
  out[8] = '0';
}

// A record of expansion_bytes_per_record bytes, the expansion's every record but perhaps the
// last, in straight-line code: what put_record writes for it.
char* put_full_record(char* out, uint32_t address, const uint8_t* data) {
  static_assert(expansion_bytes_per_record == 16, "a full record is written for 16 bytes");
  const auto high = static_cast<uint8_t>(address >> 8);
  const auto low = static_cast<uint8_t>(address);
  put_full_record_head(out, high, low);
  char* const digits = out + record_data_position;
  put_hex_byte(digits + 0, data[0]);
  put_hex_byte(digits + 2, data[1]);
  put_hex_byte(digits + 4, data[2]);
  put_hex_byte(digits + 6, data[3]);
  put_hex_byte(digits + 8, data[4]);
  put_hex_byte(digits + 10, data[5]);
  put_hex_byte(digits + 12, data[6]);
  put_hex_byte(digits + 14, data[7]);
  put_hex_byte(digits + 16, data[8]);
  put_hex_byte(digits + 18, data[9]);
  put_hex_byte(digits + 20, data[10]);
  put_hex_byte(digits + 22, data[11]);
  put_hex_byte(digits + 24, data[12]);
  put_hex_byte(digits + 26, data[13]);
  put_hex_byte(digits + 28, data[14]);
  put_hex_byte(digits + 30, data[15]);
  const unsigned sum =
      static_cast<unsigned>(expansion_bytes_per_record) + high + low + sum_of_sixteen(data);
  return put_hex_byte(digits + 32, static_cast<uint8_t>(0x100 - (sum & 0xFF)));
}

constexpr size_t full_line =
    record_length(static_cast<size_t>(expansion_bytes_per_record)) + text_line_end.size();

#if VELLUMTIDE_VECTOR_CODE
// The sum of the 16 bytes at data.
VELLUMTIDE_VECTOR_TARGET inline unsigned sum_of_16_vector(const uint8_t* data) {
#if VELLUMTIDE_X86_VECTOR
  const __m128i sums =
      _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), _mm_setzero_si128());
  return static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
  return vaddlvq_u8(vld1q_u8(data));
#endif
}

// put_full_record's record with its line end, the data's digits and their sum 16 at a time.
VELLUMTIDE_VECTOR_TARGET char* put_full_line_vector(char* out, uint32_t address,
                                                    const uint8_t* data) {
  const auto high = static_cast<uint8_t>(address >> 8);
  const auto low = static_cast<uint8_t>(address);
  put_full_record_head(out, high, low);
  digit_register first;
  digit_register second;
  digits_of_16(data, first, second);
  char* const digits = out + record_data_position;
  store_16(digits, first);
  store_16(digits + 16, second);
  const unsigned sum =
      static_cast<unsigned>(expansion_bytes_per_record) + high + low + sum_of_16_vector(data);
  return put_crlf(put_hex_byte(digits + 32, static_cast<uint8_t>(0x100 - (sum & 0xFF))));
}

// The full records from p up to full_end, as the portable loop writes them; p is left where it
// stopped, and out where the next text goes.
VELLUMTIDE_VECTOR_TARGET char* put_full_records_vector(text_pieces& pieces, char* out,
                                                       const uint8_t* data, int32_t& p,
                                                       int32_t full_end) {
  while (p < full_end) {
    out = make_room(pieces, out);
    if (pieces.stopped) return out;
    const int32_t run = run_end(pieces, out, full_line, p, expansion_bytes_per_record, full_end);
    for (; p < run; p += expansion_bytes_per_record) {
      out = put_full_line_vector(out, static_cast<uint32_t>(p), data + p);
    }
  }
  return out;
}
#endif

}  // namespace

bool format_expansion_pieces(const release_image& image, text_pieces& pieces, std::string& reason) {
  const int32_t size = image.out_code_size;
  const auto full_records = static_cast<size_t>(size / expansion_bytes_per_record);
  const auto rest = static_cast<size_t>(size % expansion_bytes_per_record);
  const size_t line_end = text_line_end.size();
  // The first line: the input's type-04 line, the window's own record, or nothing.
  const bool own_window_record =
      image.hex_04.empty() && (image.data_window != 0 || image.window_selected);
  const size_t first_line = !image.hex_04.empty() ? image.hex_04.size()
                            : own_window_record   ? record_length(2)
                                                  : 0;
  const size_t length =
      first_line + line_end +
      full_records * (record_length(static_cast<size_t>(expansion_bytes_per_record)) + line_end) +
      (rest > 0 ? record_length(rest) + line_end : 0) + image.hex_05.size() + line_end +
      end_of_file_line.size() + line_end;
  static_assert(
      record_length(static_cast<size_t>(expansion_bytes_per_record)) + 2 <= text_step_room,
      "a record and its line end are one step");
  char* out = begin_pieces(pieces, length);
  if (pieces.stopped) return true;
  if (!image.hex_04.empty()) {
    out = put_pieces_text(pieces, out, image.hex_04);
    out = make_room(pieces, out);
  } else if (own_window_record) {
    // Data that segment records alone placed above 64 KiB, or one window kept of several:
    // without a type-04 record every programmer would place the expansion's records in the
    // first window, or read them as the input's.
    const uint8_t window[2] = {static_cast<uint8_t>(image.data_window >> 8),
                               static_cast<uint8_t>(image.data_window)};
    out = put_record(out, record_extended_linear_address, 0, window, sizeof window);
  }
  out = put_crlf(out);
  const uint8_t* const data = image.hex_data.data();
#ifdef VELLUMTIDE_PLAIN_FORMATTERS
  const int32_t full_end = 0;  // every record through the loop below
#else
  const auto full_end = static_cast<int32_t>(full_records) * expansion_bytes_per_record;
#endif
  int32_t vector_end = 0;  // where the vector path stopped
#if VELLUMTIDE_VECTOR_CODE
  if (active_code_path == code_path::vector) {
    out = put_full_records_vector(pieces, out, data, vector_end, full_end);
    if (pieces.stopped) return true;
  }
#endif
  for (int32_t p = vector_end; p < full_end;) {
    out = make_room(pieces, out);
    if (pieces.stopped) return true;
    const int32_t run = run_end(pieces, out, full_line, p, expansion_bytes_per_record, full_end);
    for (; p < run; p += expansion_bytes_per_record) {
      out = put_crlf(put_full_record(out, static_cast<uint32_t>(p), data + p));
    }
  }
  for (int32_t p = full_end; p < size; p += expansion_bytes_per_record) {
    const int32_t n = size - p > expansion_bytes_per_record ? expansion_bytes_per_record : size - p;
    out = make_room(pieces, out);
    if (pieces.stopped) return true;
    out = put_crlf(
        put_record(out, record_data, static_cast<uint32_t>(p), data + p, static_cast<size_t>(n)));
  }
  out = put_pieces_text(pieces, out, image.hex_05);
  out = put_pieces_text(pieces, out, text_line_end);
  out = put_pieces_text(pieces, out, end_of_file_line);
  out = put_pieces_text(pieces, out, text_line_end);
  return finish_pieces(pieces, out, reason);
}

bool format_expansion_file(const release_image& image, text_buffer& buffer, std::string_view& text,
                           std::string& reason) {
  return format_whole_text(
      buffer,
      [&](text_pieces& pieces, std::string& why) {
        return format_expansion_pieces(image, pieces, why);
      },
      text, reason);
}

}  // namespace vellumtide
