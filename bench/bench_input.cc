/*
 * Builds a repeatable pseudo-random image and renders it as Intel HEX records appended to one
 * string, with the end-of-file record separate so that callers can add more records before it.
 */
#include "bench/bench_input.h"

#include "core/intel_hex.h"

namespace vellumtide::bench {
namespace {

// One record line, with its checksum and CR LF.
void put_record(std::string& text, int type, unsigned address, const uint8_t* data,
                unsigned count) {
  const size_t at = text.size();
  // Growing the string may move its storage, so the place is kept as an offset and data() is taken
  // afterwards.
  text.resize(at + record_length(count));
  vellumtide::put_record(text.data() + at, type, address, data, count);
  text += "\r\n";
}

}  // namespace

std::vector<uint8_t> bench_image_bytes() {
  std::vector<uint8_t> bytes(bench_data_size);
  // The seed must not be zero, or xorshift would yield only zeros.
  uint32_t state = 0x2545F491u;
  for (auto& byte : bytes) {
    // xorshift32: varied bytes, so no branch or table entry is favoured.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  const uint8_t tag[] = {0x01, 0x02, 0x03, 0x04};
  for (size_t i = 0; i < 4; ++i) bytes[0xC2 + i] = tag[i];
  for (size_t i = 0; i < 4; ++i) bytes[0xC8 + i] = 0;
  return bytes;
}

std::string window_hex_text(uint16_t upper_address) {
  static const std::vector<uint8_t> bytes = bench_image_bytes();
  std::string text;
  // 65532 / 16 + 3 is 4098 lines: 4096 data records, the last of 12 bytes, and the type-04 and
  // type-05 records.
  text.reserve(46 * (bytes.size() / 16 + 3));
  const uint8_t upper[] = {static_cast<uint8_t>(upper_address >> 8),
                           static_cast<uint8_t>(upper_address & 0xFF)};
  put_record(text, 4, 0, upper, 2);
  for (unsigned p = 0; p < bytes.size(); p += 16) {
    const auto left = static_cast<unsigned>(bytes.size()) - p;
    put_record(text, 0, p, bytes.data() + p, left < 16 ? left : 16);
  }
  const uint8_t start[] = {0x00, 0x00, 0x01, 0x00};
  put_record(text, 5, 0, start, 4);
  return text;
}

std::string end_of_file_hex_text() { return ":00000001FF\r\n"; }

}  // namespace vellumtide::bench
