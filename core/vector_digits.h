// The upper-case hexadecimal digits of 16 bytes at a time, for the vector paths of the text
// formatters (core/code_paths.h): each byte's two nibbles looked up in a 16-entry table held in
// a register, high digit first. x86-64 only; the callers compile it into functions of the same
// target.
#ifndef VELLUMTIDE_CORE_VECTOR_DIGITS_H_
#define VELLUMTIDE_CORE_VECTOR_DIGITS_H_

#include "core/code_paths.h"

#if VELLUMTIDE_X86_VECTOR
#include <immintrin.h>

#include <cstdint>

namespace vellumtide {

#define VELLUMTIDE_VECTOR_TARGET __attribute__((target("avx2,pclmul")))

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

#endif
#endif  // VELLUMTIDE_CORE_VECTOR_DIGITS_H_
