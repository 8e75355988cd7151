// CRC-16/XMODEM, the checksum a release carries in its names and after its data, and the one
// the device's bootloader recomputes: polynomial 0x1021, initial value 0, no reflection, no
// final XOR.
#ifndef VELLUMTIDE_CORE_CRC16_H_
#define VELLUMTIDE_CORE_CRC16_H_

#include <cstdint>

namespace vellumtide {

// A length of 0 or less gives 0 and reads nothing.
uint16_t crc16_xmodem(const uint8_t* data, int32_t length);

// Goes on from the CRC of the bytes before data (the CRC has no final step, so it is its own
// state): the CRC of a block equals that of its first part continued over the rest.
uint16_t crc16_xmodem_continue(uint16_t crc, const uint8_t* data, int32_t length);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_CRC16_H_
