#include "core/crc16.h"

#include <array>
#include <cstddef>

#include "core/code_paths.h"

#if VELLUMTIDE_X86_VECTOR
#include <immintrin.h>
#elif VELLUMTIDE_ARM_VECTOR
#include <arm_neon.h>
#include <sys/auxv.h>
#endif

namespace vellumtide {
namespace {

constexpr uint16_t polynomial = 0x1021;

using crc_tables = std::array<std::array<uint16_t, 256>, 8>;

// tables[0][b] is the register after shifting the byte b, as the top byte of a zero register,
// through the eight steps of the bitwise CRC; tables[k][b] is that register after k more zero
// bytes. The CRC is linear, so eight bytes at a time are the XOR of eight lookups
// (slicing-by-8): the release CRCs cover up to 64 KiB twice per run.
constexpr crc_tables make_tables() {
  crc_tables tables{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned reg = b << 8;
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 0x8000u) != 0 ? (reg << 1) ^ polynomial : reg << 1;
    }
    tables[0][b] = static_cast<uint16_t>(reg & 0xFFFFu);
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned previous = tables[k - 1][b];
      tables[k][b] = static_cast<uint16_t>(((previous << 8) & 0xFF00u) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}

constexpr crc_tables tables = make_tables();

uint16_t table_crc(unsigned reg, const uint8_t* data, int32_t length) {
  int32_t i = 0;
  // The register's two bytes meet the first two data bytes; the other six enter from zero.
  for (; length - i >= 8; i += 8) {
    const uint8_t* p = data + i;
    reg = tables[7][(reg >> 8) ^ p[0]] ^ tables[6][(reg & 0xFFu) ^ p[1]] ^ tables[5][p[2]] ^
          tables[4][p[3]] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
  }
  for (; i < length; ++i) {
    reg = ((reg << 8) & 0xFF00u) ^ tables[0][((reg >> 8) ^ data[i]) & 0xFFu];
  }
  return static_cast<uint16_t>(reg);
}

#if VELLUMTIDE_VECTOR_CODE
// x^n modulo the polynomial (with its x^16 term), as a 16-bit remainder.
constexpr uint64_t x_power_remainder(unsigned n) {
  uint32_t remainder = 1;
  for (unsigned i = 0; i < n; ++i) {
    remainder <<= 1;
    if ((remainder & 0x10000u) != 0) remainder ^= 0x10000u | polynomial;
  }
  return remainder;
}

// Below this many bytes the tables alone are as quick.
constexpr int32_t fold_min_length = 32;
#endif

#if VELLUMTIDE_X86_VECTOR
// Folding by carry-less multiplication: the bytes are a polynomial, most significant bit first,
// and only its remainder matters, so 16 bytes held as a 128-bit value x (high and low halves)
// followed by 16 more bytes b can be replaced by high * (x^192 mod P) + low * (x^128 mod P) + b,
// which leaves the remainder as it was and stays within 128 bits. The CRC register enters as the
// first two bytes do in the tables' path. The last 128-bit value, written back as 16 bytes,
// then has the CRC of the bytes it stands for, which the tables finish, with the rest.
__attribute__((target("avx2,pclmul"))) uint16_t folded_crc(unsigned reg, const uint8_t* data,
                                                           int32_t length) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i factors = _mm_set_epi64x(static_cast<long long>(x_power_remainder(192)),
                                         static_cast<long long>(x_power_remainder(128)));
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  __m128i x = _mm_xor_si128(_mm_shuffle_epi8(first, reverse),
                            _mm_set_epi64x(static_cast<long long>(uint64_t{reg} << 48), 0));
  int32_t i = 16;
  for (; length - i >= 16; i += 16) {
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i high = _mm_clmulepi64_si128(x, factors, 0x11);
    const __m128i low = _mm_clmulepi64_si128(x, factors, 0x00);
    x = _mm_xor_si128(_mm_xor_si128(high, low), _mm_shuffle_epi8(next, reverse));
  }
  alignas(16) uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, reverse));
  return table_crc(table_crc(0, folded, 16), data + i, length - i);
}
#elif VELLUMTIDE_ARM_VECTOR
// The same folding with PMULL, of the crypto extension, which some AArch64 cores go without:
// there the vector path's CRC is the tables', whatever the build forces, as the instruction
// would stop the program.
const bool cpu_folds = (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0;

#ifdef __clang__
#define VELLUMTIDE_PMULL_TARGET __attribute__((target("aes")))
#else
#define VELLUMTIDE_PMULL_TARGET __attribute__((target("+crypto")))
#endif

// The 16 bytes in the other order: the first byte at the top of the 128-bit value.
inline uint8x16_t reversed(uint8x16_t bytes) {
  static constexpr uint8_t reverse[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  return vqtbl1q_u8(bytes, vld1q_u8(reverse));
}

inline uint64x2_t load_reversed(const uint8_t* data) {
  return vreinterpretq_u64_u8(reversed(vld1q_u8(data)));
}

VELLUMTIDE_PMULL_TARGET uint16_t folded_crc(unsigned reg, const uint8_t* data, int32_t length) {
  const poly64_t high_factor = x_power_remainder(192);
  const poly64_t low_factor = x_power_remainder(128);
  const uint64x2_t register_bytes = vcombine_u64(vcreate_u64(0), vcreate_u64(uint64_t{reg} << 48));
  uint64x2_t x = veorq_u64(load_reversed(data), register_bytes);
  int32_t i = 16;
  for (; length - i >= 16; i += 16) {
    const poly128_t high = vmull_p64(vgetq_lane_u64(x, 1), high_factor);
    const poly128_t low = vmull_p64(vgetq_lane_u64(x, 0), low_factor);
    x = veorq_u64(veorq_u64(vreinterpretq_u64_p128(high), vreinterpretq_u64_p128(low)),
                  load_reversed(data + i));
  }
  uint8_t folded[16];
  vst1q_u8(folded, reversed(vreinterpretq_u8_u64(x)));
  return table_crc(table_crc(0, folded, 16), data + i, length - i);
}
#endif

}  // namespace

uint16_t crc16_xmodem(const uint8_t* data, int32_t length) {
  return crc16_xmodem_continue(0, data, length);
}

uint16_t crc16_xmodem_continue(uint16_t crc, const uint8_t* data, int32_t length) {
#if VELLUMTIDE_X86_VECTOR
  if (active_code_path == code_path::vector && length >= fold_min_length) {
    return folded_crc(crc, data, length);
  }
#elif VELLUMTIDE_ARM_VECTOR
  if (active_code_path == code_path::vector && cpu_folds && length >= fold_min_length) {
    return folded_crc(crc, data, length);
  }
#endif
  return table_crc(crc, data, length);
}

}  // namespace vellumtide
