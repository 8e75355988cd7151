#include "core/crc16.h"

#include <array>
#include <cstddef>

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

}  // namespace

uint16_t crc16_xmodem(const uint8_t* data, int32_t length) {
  return crc16_xmodem_continue(0, data, length);
}

uint16_t crc16_xmodem_continue(uint16_t crc, const uint8_t* data, int32_t length) {
  unsigned reg = crc;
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

}  // namespace vellumtide
