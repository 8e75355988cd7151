/*
 * Checks crc16_xmodem against fixed answers and against bitwise_crc, a shift-and-xor computation
 * kept here, on pseudo-random data.
 */
#include "core/crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vellumtide {
namespace {

// The CRC one bit at a time, as the bootloader computes it.
uint16_t bitwise_crc(const std::vector<uint8_t>& data) {
  unsigned reg = 0;
  for (uint8_t byte : data) {
    reg ^= unsigned{byte} << 8;
    // The top bit of the 16-bit register decides the xor. Bits shifted past it stay in the wider
    // reg, unseen by the 0x8000 test, until the mask below. Byte 0x01 reaches 0x8000 after seven
    // shifts and ends as 0x1021.
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x8000u) ? ((reg << 1) ^ 0x1021u) : (reg << 1);
    reg &= 0xFFFFu;
  }
  return static_cast<uint16_t>(reg);
}

uint16_t crc_of(const std::string& text) {
  return crc16_xmodem(reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<int32_t>(text.size()));
}

TEST(Crc16Xmodem, KnownValues) {
  EXPECT_EQ(crc_of("123456789"), 0x31C3);
  EXPECT_EQ(crc_of(std::string(1, '\x01')), 0x1021);
  EXPECT_EQ(crc_of(std::string(1000, '\0')), 0x0000);
  // Zero bytes leave a zero register at zero, so leading ones don't change the result.
  EXPECT_EQ(crc_of(std::string(7, '\0') + "123456789"), 0x31C3);
}

TEST(Crc16Xmodem, EmptyOrNegativeLengthReadsNothing) {
  EXPECT_EQ(crc16_xmodem(nullptr, 0), 0x0000);
  EXPECT_EQ(crc16_xmodem(nullptr, -5), 0x0000);
}

TEST(Crc16Xmodem, AgreesWithBitwiseCrcOnEveryLength) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  std::vector<uint8_t> data;
  for (int length = 0; length < 300; ++length) {
    // Compared before the vector grows, so length 0 is covered too.
    EXPECT_EQ(crc16_xmodem(data.data(), static_cast<int32_t>(data.size())), bitwise_crc(data))
        << "length " << length;
    data.push_back(static_cast<uint8_t>(random()));
  }
  data.resize(65536);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  EXPECT_EQ(crc16_xmodem(data.data(), 65536), bitwise_crc(data));
}

}  // namespace
}  // namespace vellumtide
