#include "core/intel_hex.h"

#include "core/hex_digits.h"

namespace vellumtide {
namespace {

std::string two_digits(unsigned value) { return std::string(hex_pairs.text + 2 * (value & 0xFF), 2); }

// Names the field that holds the first character at or after first that is not a digit.
std::string non_digit_reason(std::string_view line, size_t first) {
  size_t at = first;
  while (at < line.size() && hex_digit_value(line[at]) >= 0) ++at;
  if (at < 3) return "byte count is not hexadecimal";
  if (at < 7) return "load address is not hexadecimal";
  if (at < record_data_position) return "record type is not hexadecimal";
  if (at + 2 < line.size()) return "data is not hexadecimal";
  return "checksum is not hexadecimal";
}

}  // namespace

char* put_record(char* out, int type, uint32_t address, const uint8_t* data, size_t count) {
  const auto low = static_cast<uint8_t>(address & 0xFF);
  const auto high = static_cast<uint8_t>((address >> 8) & 0xFF);
  unsigned sum = static_cast<unsigned>(count) + low + high + static_cast<unsigned>(type);
  *out++ = start_code;
  out = put_hex_byte(out, static_cast<uint8_t>(count));
  out = put_hex_byte(out, high);
  out = put_hex_byte(out, low);
  out = put_hex_byte(out, static_cast<uint8_t>(type));
  for (size_t i = 0; i < count; ++i) {
    sum += data[i];
    out = put_hex_byte(out, data[i]);
  }
  return put_hex_byte(out, static_cast<uint8_t>(0x100 - (sum & 0xFF)));
}

std::string record_text(int type, uint32_t address, const std::vector<uint8_t>& data) {
  std::string text(record_length(data.size()), '\0');
  put_record(text.data(), type, address, data.data(), data.size());
  return text;
}

bool parse_record_head(std::string_view line, record_head& head, std::string& reason) {
  if (line.empty() || line[0] != start_code) {
    reason = "record does not start with a colon";
    return false;
  }
  if (line.size() < record_frame_length) {
    reason = "line is shorter than 11 characters";
    return false;
  }
  const char* text = line.data();
  const int count = hex_pair_value(text + 1);
  const int address_high = hex_pair_value(text + 3);
  const int address_low = hex_pair_value(text + 5);
  const int type = hex_pair_value(text + 7);
  if ((count | address_high | address_low | type) < 0) {
    reason = non_digit_reason(line, 1);
    return false;
  }
  const size_t expected = record_length(static_cast<size_t>(count));
  if (line.size() != expected) {
    reason = "record is " + std::to_string(line.size()) + " characters long, " +
             std::to_string(expected) + " expected for byte count " +
             two_digits(static_cast<unsigned>(count));
    return false;
  }
  head.count = count;
  head.address = static_cast<uint32_t>(256 * address_high + address_low);
  head.type = type;
  return true;
}

bool parse_record_data(std::string_view line, const record_head& head, uint8_t* data,
                       std::string& reason) {
  const char* digits = line.data() + record_data_position;
  unsigned sum = static_cast<unsigned>(head.count) + (head.address >> 8) + (head.address & 0xFF) +
                 static_cast<unsigned>(head.type);
  // Decoded without a branch per byte; a non-digit anywhere turns invalid negative.
  int invalid = 0;
  for (int i = 0; i < head.count; ++i) {
    const int high = digit_values[static_cast<uint8_t>(digits[2 * i])];
    const int low = digit_values[static_cast<uint8_t>(digits[2 * i + 1])];
    invalid |= high | low;
    const auto byte = static_cast<uint8_t>((16 * high + low) & 0xFF);
    data[i] = byte;
    sum += byte;
  }
  const int checksum = hex_pair_value(digits + 2 * head.count);
  if ((invalid | checksum) < 0) {
    reason = non_digit_reason(line, record_data_position);
    return false;
  }
  const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
  if (static_cast<unsigned>(checksum) != expected) {
    reason = "record checksum " + two_digits(static_cast<unsigned>(checksum)) + ", " +
             two_digits(expected) + " expected";
    return false;
  }
  return true;
}

}  // namespace vellumtide
