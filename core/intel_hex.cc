#include "core/intel_hex.h"

#include "core/text_writers.h"

namespace vellumtide {
namespace {

std::string two_digits(unsigned value) { return hex_number(value & 0xFF, 2); }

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

// What was wrong with the frame of a record: out of line, as the refusal of the data below.
[[gnu::noinline, gnu::cold]] bool refuse_head(std::string_view line, std::string& reason) {
  if (line.empty() || line[0] != start_code) {
    reason = "record does not start with a colon";
  } else if (line.size() < record_frame_length) {
    reason = "line is shorter than " + std::to_string(record_frame_length) + " characters";
  } else if (line.substr(1, record_data_position - 1).find_first_not_of("0123456789ABCDEFabcdef") !=
             std::string_view::npos) {
    reason = non_digit_reason(line, 1);
  } else {
    const int count = decode_hex_pair(line.data() + 1);
    const size_t expected = record_length(static_cast<size_t>(count));
    reason = "record is " + std::to_string(line.size()) + " characters long, " +
             std::to_string(expected) + " expected for byte count " +
             two_digits(static_cast<unsigned>(count));
  }
  return false;
}

// What was wrong with a record whose data or checksum did not verify (checksum -1: a character
// that is not a digit); kept out of line, so that the loop over the data carries none of it.
[[gnu::noinline, gnu::cold]] bool refuse_data(std::string_view line, int checksum,
                                              unsigned expected, std::string& reason) {
  if (checksum < 0) {
    reason = non_digit_reason(line, record_data_position);
  } else {
    reason = "record checksum " + two_digits(static_cast<unsigned>(checksum)) + ", " +
             two_digits(expected) + " expected";
  }
  return false;
}

}  // namespace

char* put_record(char* out, int type, uint32_t address, const uint8_t* data, size_t count) {
  const auto low = static_cast<uint8_t>(address & 0xFF);
  const auto high = static_cast<uint8_t>((address >> 8) & 0xFF);
  unsigned sum = static_cast<unsigned>(count) + low + high + static_cast<unsigned>(type);
  out[0] = start_code;
  put_hex_byte(out + 1, static_cast<uint8_t>(count));
  put_hex_byte(out + 3, high);
  put_hex_byte(out + 5, low);
  put_hex_byte(out + 7, static_cast<uint8_t>(type));
  char* const digits = out + record_data_position;
  for (size_t i = 0; i < count; ++i) {
    sum += data[i];
    put_hex_byte(digits + 2 * i, data[i]);
  }
  return put_hex_byte(digits + 2 * count, static_cast<uint8_t>(0x100 - (sum & 0xFF)));
}

std::string record_text(int type, uint32_t address, const std::vector<uint8_t>& data) {
  std::string text(record_length(data.size()), '\0');
  put_record(text.data(), type, address, data.data(), data.size());
  return text;
}

bool parse_record_head(std::string_view line, record_head& head, std::string& reason) {
  if (line.empty() || line[0] != start_code || line.size() < record_frame_length) {
    return refuse_head(line, reason);
  }
  const char* text = line.data();
  const int count = decode_hex_pair(text + 1);
  const int address_high = decode_hex_pair(text + 3);
  const int address_low = decode_hex_pair(text + 5);
  const int type = decode_hex_pair(text + 7);
  if ((count | address_high | address_low | type) < 0 ||
      line.size() != record_length(static_cast<size_t>(count))) {
    return refuse_head(line, reason);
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
  const int count = head.count;
  for (int i = 0; i < count; ++i) {
    const int value = decode_hex_pair(digits + 2 * i);
    invalid |= value;
    data[i] = static_cast<uint8_t>(value);
    sum += static_cast<unsigned>(value);  // a bad pair makes the sum wrong, but it is refused
  }
  const int checksum = decode_hex_pair(digits + 2 * count);
  const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
  if ((invalid | checksum) < 0 || static_cast<unsigned>(checksum) != expected) {
    return refuse_data(line, (invalid | checksum) < 0 ? -1 : checksum, expected, reason);
  }
  return true;
}

}  // namespace vellumtide
