// Intel HEX input for the tests, written with the tool's own record codec so that no test keeps
// an encoder of its own.
#ifndef VELLUMTIDE_TESTS_HEX_INPUT_H_
#define VELLUMTIDE_TESTS_HEX_INPUT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/intel_hex.h"

namespace vellumtide::testing {

// One record with a correct checksum, without a line end.
inline std::string record(unsigned type, unsigned address, const std::vector<uint8_t>& data) {
  return record_text(static_cast<int>(type), address, data);
}

inline std::string data_record(unsigned address, const std::vector<uint8_t>& data) {
  return record(record_data, address, data);
}

inline std::string upper_address(unsigned upper) {
  return record(record_extended_linear_address, 0,
                {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}

inline std::string segment_address(unsigned segment) {
  return record(record_extended_segment_address, 0,
                {static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)});
}

inline const std::string end_record = ":00000001FF";

// The lines, each followed by CR LF.
inline std::string lines(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += text + "\r\n";
  return joined;
}

// The lines, then the end-of-file record: a whole input.
inline std::string hex_file(const std::vector<std::string>& texts) {
  return lines(texts) + end_record + "\r\n";
}

// first, first + 1, ... as bytes.
inline std::vector<uint8_t> counting_bytes(size_t count, unsigned first = 0) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// count bytes first, first + 1, ... with the reserved field 0xC8..0xCB zero: from 0xCC bytes on,
// data the bootloader takes once released.
inline std::vector<uint8_t> application_bytes(size_t count, unsigned first = 0) {
  std::vector<uint8_t> bytes = counting_bytes(count, first);
  for (size_t i = 0xC8; i < 0xCC && i < count; ++i) bytes[i] = 0;
  return bytes;
}

}  // namespace vellumtide::testing

#endif  // VELLUMTIDE_TESTS_HEX_INPUT_H_
