#include "image/crc16.h"

#include <array>

namespace vellumtide {
namespace {

constexpr uint16_t polynomial = 0x1021;

// table[b] is the register after shifting the byte b, as the top byte of a zero register,
// through the eight steps of the bitwise CRC.
constexpr std::array<uint16_t, 256> make_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned reg = b << 8;
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 0x8000u) != 0 ? (reg << 1) ^ polynomial : reg << 1;
    }
    table[b] = static_cast<uint16_t>(reg & 0xFFFFu);
  }
  return table;
}

constexpr std::array<uint16_t, 256> crc_table = make_table();

}  // namespace

uint16_t crc16_xmodem(const uint8_t* data, int32_t length) {
  unsigned reg = 0;
  for (int32_t i = 0; i < length; ++i) {
    reg = ((reg << 8) & 0xFF00u) ^ crc_table[((reg >> 8) ^ data[i]) & 0xFFu];
  }
  return static_cast<uint16_t>(reg);
}

}  // namespace vellumtide
