// The image the benchmarks work on, and its Intel HEX text: one full window of data as a
// typical release has it, with the tag bytes set and the reserved length field zero.
#ifndef VELLUMTIDE_BENCH_BENCH_INPUT_H_
#define VELLUMTIDE_BENCH_BENCH_INPUT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vellumtide::bench {

// data_end of the benchmark image: the largest one whose CRC word still fits the window.
constexpr int32_t bench_data_size = 65532;

// bench_data_size pseudo-random bytes, the same on every run, with the tag bytes 01 02 03 04 at
// 0xC2 and zeros in the reserved field at 0xC8.
std::vector<uint8_t> bench_image_bytes();

// One window as Intel HEX lines ending in CR LF: a type-04 record for the upper address, the
// data records of 16 bytes in ascending order, a type-05 record. Checksums are correct.
std::string window_hex_text(uint16_t upper_address);

// The end-of-file record line.
std::string end_of_file_hex_text();

}  // namespace vellumtide::bench

#endif  // VELLUMTIDE_BENCH_BENCH_INPUT_H_
