// The device library's CRC, for the checker's build of it: the host's own CRC-16/XMODEM (the
// vector path where the CPU has one), so that the bootloader's check of a slot costs what the
// tool's CRC of it costs. The library's checks around it are its own.
#include <cstddef>
#include <cstdint>

#include "core/crc16.h"
#include "device/vellumtide_app.h"

extern "C" uint16_t vellumtide_crc16_xmodem(uint16_t crc, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  constexpr size_t most = size_t{1} << 30;
  while (length > 0) {
    const size_t part = length < most ? length : most;
    crc = vellumtide::crc16_xmodem_continue(crc, bytes, static_cast<int32_t>(part));
    bytes += part;
    length -= part;
  }
  return crc;
}
