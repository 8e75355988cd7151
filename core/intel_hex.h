// Intel HEX records, encoded and parsed in one place for the reader, the expansion's formatter,
// the checker and the tests: ":", then count, address, type, data and checksum as digit pairs.
#ifndef VELLUMTIDE_CORE_INTEL_HEX_H_
#define VELLUMTIDE_CORE_INTEL_HEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumtide {

enum record_type : int {
  record_data = 0x00,
  record_end_of_file = 0x01,
  record_extended_segment_address = 0x02,
  record_start_segment_address = 0x03,
  record_extended_linear_address = 0x04,
  record_start_linear_address = 0x05,
};

// The bytes an address record holds, by the reader's rule: a start address (types 03 and 05)
// four, a segment or an upper address (types 02 and 04) two. Its address field must be 0000.
constexpr int address_record_bytes(int type) {
  return type == record_start_segment_address || type == record_start_linear_address ? 4 : 2;
}

constexpr char start_code = ':';
// ":", count, address (two pairs), type and checksum stand around the data.
constexpr size_t record_frame_length = 11;
constexpr size_t record_data_position = 9;
constexpr size_t max_record_length = record_frame_length + 2 * 255;  // 521

constexpr size_t record_length(size_t count) { return record_frame_length + 2 * count; }

// Writes the record at out, without a line end, and returns the position after it; out has
// room for record_length(count) characters. Upper-case digits, with its checksum.
char* put_record(char* out, int type, uint32_t address, const uint8_t* data, size_t count);

// The same record as a text.
std::string record_text(int type, uint32_t address, const std::vector<uint8_t>& data);

struct record_head {
  int count = 0;
  uint32_t address = 0;
  int type = 0;
};

// The frame of a record line: the start code, digits in the count, address and type, and exactly
// the length its count gives. False, with the reason, otherwise.
bool parse_record_head(std::string_view line, record_head& head, std::string& reason);

// The data of a record whose head parsed, decoded into data (head.count bytes), with every digit
// and the checksum verified. data may hold garbage when the result is false.
bool parse_record_data(std::string_view line, const record_head& head, uint8_t* data,
                       std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_INTEL_HEX_H_
