// The upper-case hexadecimal digits of 16 bytes at a time, for the vector paths of the text
// formatters (core/code_paths.h): each byte's two nibbles looked up in a 16-entry table held in
// a register, high digit first. On x86-64 the callers compile it into functions of the same
// target (VELLUMTIDE_VECTOR_TARGET); on AArch64 NEON is the baseline and the target is empty.
#ifndef VELLUMTIDE_CORE_VECTOR_DIGITS_H_
#define VELLUMTIDE_CORE_VECTOR_DIGITS_H_

#include "core/code_paths.h"

#if VELLUMTIDE_X86_VECTOR
#include <immintrin.h>

#include <cstdint>

namespace vellumtide {

#define VELLUMTIDE_VECTOR_TARGET __attribute__((target("avx2,pclmul")))

// Sixteen characters of text.
using digit_register = __m128i;

// The digits of the 16 bytes at bytes: those of bytes 0..7 in first, of 8..15 in second.
VELLUMTIDE_VECTOR_TARGET inline void digits_of_16(const uint8_t* bytes, __m128i& first,
                                                  __m128i& second) {
  const __m128i digits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(value, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(value, nibble));
  first = _mm_unpacklo_epi8(high, low);
  second = _mm_unpackhi_epi8(high, low);
}

// The digits of the 8 bytes at bytes.
VELLUMTIDE_VECTOR_TARGET inline __m128i digits_of_8(const uint8_t* bytes) {
  const __m128i digits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i value = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(value, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(value, nibble));
  return _mm_unpacklo_epi8(high, low);
}

VELLUMTIDE_VECTOR_TARGET inline void store_16(char* out, __m128i text) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
}

}  // namespace vellumtide

#elif VELLUMTIDE_ARM_VECTOR
#include <arm_neon.h>

#include <cstdint>

namespace vellumtide {

#define VELLUMTIDE_VECTOR_TARGET

using digit_register = uint8x16_t;

inline uint8x16_t digit_table() {
  static constexpr uint8_t digits[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  return vld1q_u8(digits);
}

// The high and the low digit of each of the 16 bytes at bytes, apart.
inline void nibble_digits_of_16(const uint8_t* bytes, uint8x16_t& high, uint8x16_t& low) {
  const uint8x16_t digits = digit_table();
  const uint8x16_t value = vld1q_u8(bytes);
  high = vqtbl1q_u8(digits, vshrq_n_u8(value, 4));
  low = vqtbl1q_u8(digits, vandq_u8(value, vdupq_n_u8(0x0F)));
}

// The digits of the 16 bytes at bytes: those of bytes 0..7 in first, of 8..15 in second.
inline void digits_of_16(const uint8_t* bytes, uint8x16_t& first, uint8x16_t& second) {
  uint8x16_t high;
  uint8x16_t low;
  nibble_digits_of_16(bytes, high, low);
  first = vzip1q_u8(high, low);
  second = vzip2q_u8(high, low);
}

// The digits of the 8 bytes at bytes.
inline uint8x16_t digits_of_8(const uint8_t* bytes) {
  const uint8x16_t digits = digit_table();
  const uint8x8_t value = vld1_u8(bytes);
  const uint8x8_t high = vqtbl1_u8(digits, vshr_n_u8(value, 4));
  const uint8x8_t low = vqtbl1_u8(digits, vand_u8(value, vdup_n_u8(0x0F)));
  return vcombine_u8(vzip1_u8(high, low), vzip2_u8(high, low));
}

inline void store_16(char* out, uint8x16_t text) {
  vst1q_u8(reinterpret_cast<uint8_t*>(out), text);
}

}  // namespace vellumtide

#endif
#endif  // VELLUMTIDE_CORE_VECTOR_DIGITS_H_
