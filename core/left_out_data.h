// What a release of one window leaves out of the input: the reader reports it as data, and the
// app says it on the console, so that nothing is dropped without a word.
#ifndef VELLUMTIDE_CORE_LEFT_OUT_DATA_H_
#define VELLUMTIDE_CORE_LEFT_OUT_DATA_H_

#include <cstdint>
#include <vector>

namespace vellumtide {

// A run of input data left out of the release because it lay outside the selected window:
// consecutive data records whose addresses continue each other within one window.
struct left_out_data {
  uint32_t first_address = 0;  // full 32-bit address of its first byte
  uint32_t last_address = 0;   // of its last byte
  uint32_t byte_count = 0;
  uint32_t window = 0;     // the upper 16 bits of its addresses
  int64_t first_line = 0;  // the input lines it came from
  int64_t last_line = 0;
};

// One data record's bytes at their full 32-bit address, and the input line that gave them.
struct placed_record {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  int64_t line = 0;
};

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_LEFT_OUT_DATA_H_
