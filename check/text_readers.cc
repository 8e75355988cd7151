#include "check/text_readers.h"

#include "core/intel_hex.h"
#include "core/layout.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

enum class line_status { line, end, bad_end };

// Walks a text one CR LF line at a time, counting lines from 1.
struct line_cursor {
  std::string_view rest;
  int64_t number = 0;
};

line_status next_line(line_cursor& cursor, std::string_view& line, std::string& reason) {
  if (cursor.rest.empty()) return line_status::end;
  ++cursor.number;
  const size_t feed = cursor.rest.find('\n');
  if (feed == std::string_view::npos || feed == 0 || cursor.rest[feed - 1] != '\r') {
    reason = "line " + std::to_string(cursor.number) + ": does not end with CR LF";
    return line_status::bad_end;
  }
  line = cursor.rest.substr(0, feed - 1);
  cursor.rest.remove_prefix(feed + 1);
  return line_status::line;
}

std::string at_line(const line_cursor& cursor, std::string_view what) {
  return "line " + std::to_string(cursor.number) + ": " + std::string(what);
}

// Two upper-case digits at text[at], as the tool writes every digit it formats; -1 when they
// are not.
int upper_hex_byte(std::string_view text, size_t at) {
  if (at + 2 > text.size()) return -1;
  return decode_upper_hex_pair(text.data() + at);
}

// The first line of a file that must have one.
bool first_line(line_cursor& cursor, std::string_view& line, std::string& reason) {
  const line_status status = next_line(cursor, line, reason);
  if (status == line_status::end) reason = "empty file";
  return status == line_status::line;
}

// A line the reader would have kept as the last record of this type, and the tool copied.
bool is_copied_record(std::string_view line, int type) {
  if (line.size() < record_data_position || line.size() > max_record_length) return false;
  return hex_digit_value(line[7]) == 0 && hex_digit_value(line[8]) == type;
}

bool is_data_record_line(std::string_view line) {
  return line.size() >= record_data_position && line[0] == start_code && line[7] == '0' &&
         line[8] == '0';
}

// The data of a record whose head parsed, each digit pair decoded by decode (-1 for a pair it
// does not take), and in expected the checksum the tool's codec writes for them, in text's room.
// False when a pair does not decode.
bool decode_record_data(std::string_view line, const record_head& head, int (*decode)(const char*),
                        uint8_t* data, char (&text)[max_record_length],
                        std::string_view& expected) {
  for (int i = 0; i < head.count; ++i) {
    const int value = decode(line.data() + record_data_position + 2 * static_cast<size_t>(i));
    if (value < 0) return false;
    data[i] = static_cast<uint8_t>(value);
  }
  const char* end =
      put_record(text, head.type, head.address, data, static_cast<size_t>(head.count));
  expected = std::string_view(end - 2, 2);
  return true;
}

std::string checksum_reason(const line_cursor& cursor, std::string_view line,
                            std::string_view expected) {
  return at_line(cursor, "record checksum " + std::string(line.substr(line.size() - 2)) + ", " +
                             std::string(expected) + " expected");
}

// The copied type-04 and type-05 lines keep the input's own case, but a programmer reads the
// upper address and the start address from them: they must be whole records with a good checksum
// and the address field 0000 that every reader of them demands.
bool read_copied_record(const line_cursor& cursor, std::string_view line, int type,
                        std::string& reason) {
  const std::string what = "not a well-formed type-0" + std::to_string(type) + " record";
  record_head head;
  std::string codec_reason;
  uint8_t data[4];
  char text[max_record_length];
  std::string_view expected;
  if (!parse_record_head(line, head, codec_reason) || head.count != address_record_bytes(type) ||
      !decode_record_data(line, head, decode_hex_pair, data, text, expected)) {
    reason = at_line(cursor, what);
    return false;
  }
  if (decode_hex_pair(line.data() + line.size() - 2) != decode_hex_pair(expected.data())) {
    reason = checksum_reason(cursor, line, expected);
    return false;
  }
  if (head.address != 0) {
    reason = at_line(cursor, "type-0" + std::to_string(type) + " record's address field is " +
                                 std::string(line.substr(3, 4)) + ", 0000 expected");
    return false;
  }
  return true;
}

// The line where the tool writes a copied type-04 or type-05 record: empty when the input had
// none. not_it names what else the line could have been.
bool read_optional_copied_record(const line_cursor& cursor, std::string_view line, int type,
                                 const char* not_it, std::string& reason) {
  if (line.empty()) return true;
  if (!is_copied_record(line, type)) {
    reason = at_line(cursor, not_it);
    return false;
  }
  return read_copied_record(cursor, line, type, reason);
}

// One data record of the expansion, which must sit at address and may hold 1 to 16 bytes: the
// record the tool's codec writes for its bytes, character for character.
bool read_data_record(const line_cursor& cursor, std::string_view line, size_t address,
                      std::vector<uint8_t>& bytes, int& count, std::string& reason) {
  const char* const not_record = "not a data record of 1 to 16 bytes in upper-case digits";
  record_head head;
  std::string codec_reason;
  if (!parse_record_head(line, head, codec_reason) || upper_hex_byte(line, 1) < 0 ||
      upper_hex_byte(line, 3) < 0 || upper_hex_byte(line, 5) < 0 || head.count < 1 ||
      head.count > expansion_bytes_per_record) {
    reason = at_line(cursor, not_record);
    return false;
  }
  count = head.count;
  if (address >= static_cast<size_t>(image_size)) {
    reason = at_line(cursor, "data beyond 0xFFFF");
    return false;
  }
  if (head.address != address) {
    reason = at_line(cursor, "record at " + prefixed_hex_number(head.address, 4) + ", " +
                                 prefixed_hex_number(address, 4) + " expected");
    return false;
  }
  uint8_t data[expansion_bytes_per_record];
  char text[max_record_length];
  std::string_view expected;
  if (!decode_record_data(line, head, decode_upper_hex_pair, data, text, expected)) {
    reason = at_line(cursor, not_record);
    return false;
  }
  if (line.substr(line.size() - 2) != expected) {
    reason = checksum_reason(cursor, line, expected);
    return false;
  }
  bytes.insert(bytes.end(), data, data + count);
  return true;
}

// One row of the header: a tab and one to eight entries "0xHH," with a blank between them.
bool read_row(std::string_view line, std::vector<uint8_t>& bytes, int& entries) {
  entries = 0;
  if (line.empty() || line[0] != '\t') return false;
  size_t at = 1;
  while (true) {
    if (line.substr(at, 2) != "0x") return false;
    const int value = upper_hex_byte(line, at + 2);
    if (value < 0 || line.substr(at + 4, 1) != ",") return false;
    bytes.push_back(static_cast<uint8_t>(value));
    ++entries;
    at += 5;
    if (at == line.size()) return entries <= header_bytes_per_row;
    if (line[at] != ' ') return false;
    ++at;
  }
}

// The array length as "%x" writes it: lower-case digits, no leading zero.
bool read_array_length(std::string_view digits, size_t& length) {
  if (digits.empty() || digits.size() > 8 || digits[0] == '0') return false;
  length = 0;
  for (char c : digits) {
    const int digit = lower_hex_digit_value(c);
    if (digit < 0) return false;
    length = length * 16 + static_cast<size_t>(digit);
  }
  return true;
}

}  // namespace

bool read_hex_expansion(std::string_view text, std::vector<uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  line_cursor cursor{text};
  std::string_view line;
  if (!first_line(cursor, line, reason)) return false;
  if (!read_optional_copied_record(cursor, line, 4, "neither a type-04 record nor empty", reason))
    return false;

  line_status status;
  int previous_count = expansion_bytes_per_record;
  while ((status = next_line(cursor, line, reason)) == line_status::line &&
         is_data_record_line(line)) {
    if (previous_count != expansion_bytes_per_record) {
      reason = at_line(cursor, "data record after a short one");
      return false;
    }
    if (!read_data_record(cursor, line, bytes.size(), bytes, previous_count, reason)) return false;
  }
  if (status == line_status::bad_end) return false;
  if (status == line_status::end) {
    reason = "ends before :00000001FF";
    return false;
  }
  if (bytes.empty()) {
    reason = at_line(cursor, "no data records before it");
    return false;
  }
  if (!read_optional_copied_record(cursor, line, 5,
                                   "neither a data record, a type-05 record nor empty", reason))
    return false;

  status = next_line(cursor, line, reason);
  if (status == line_status::bad_end) return false;
  if (status == line_status::end) {
    reason = "ends before :00000001FF";
    return false;
  }
  if (line != end_of_file_line) {
    reason = at_line(cursor, "not :00000001FF");
    return false;
  }
  if (!cursor.rest.empty()) {
    reason = "line " + std::to_string(cursor.number + 1) + ": text after :00000001FF";
    return false;
  }
  return true;
}

bool looks_like_byte_list(std::string_view text) {
  const size_t feed = text.find('\n');
  const std::string_view first = text.substr(0, feed);
  return !first.empty() && first[0] != '\r' && first[0] != start_code &&
         first.size() < record_data_position;
}

bool read_byte_list(std::string_view text, std::vector<uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  line_cursor cursor{text};
  std::string_view line;
  line_status status;
  while ((status = next_line(cursor, line, reason)) == line_status::line) {
    const int value = line.size() == 2 ? upper_hex_byte(line, 0) : -1;
    if (value < 0) {
      reason = at_line(cursor, "not two upper-case hexadecimal digits");
      return false;
    }
    bytes.push_back(static_cast<uint8_t>(value));
  }
  if (status == line_status::bad_end) return false;
  if (bytes.empty()) {
    reason = "empty file";
    return false;
  }
  return true;
}

bool read_header_text(std::string_view text, header_contents& header, std::string& reason) {
  header = header_contents{};
  line_cursor cursor{text};
  std::string_view line;
  if (!first_line(cursor, line, reason)) return false;
  const size_t open = line.rfind("[0x");
  if (line.empty() || line[0] != '\t' || line.size() < header_line_1_end.size() ||
      line.substr(line.size() - header_line_1_end.size()) != header_line_1_end ||
      open == std::string_view::npos) {
    reason = at_line(cursor, "not \"\\t<name>[0x<length>] = {\"");
    return false;
  }
  header.array_name = std::string(line.substr(1, open - 1));
  const std::string_view digits =
      line.substr(open + 3, line.size() - header_line_1_end.size() - open - 3);
  size_t length = 0;
  if (!read_array_length(digits, length)) {
    reason = at_line(cursor, "array length \"" + std::string(digits) +
                                 "\" is not lower-case hexadecimal without leading zeros");
    return false;
  }

  line_status status = next_line(cursor, line, reason);
  if (status == line_status::bad_end) return false;
  if (status == line_status::end ||
      line.substr(0, header_comment_start.size()) != header_comment_start) {
    reason = "line 2: not \"\\t// <name><tag>\"";
    return false;
  }
  header.comment = std::string(line.substr(header_comment_start.size()));

  int previous_entries = header_bytes_per_row;
  while ((status = next_line(cursor, line, reason)) == line_status::line &&
         line != header_last_line) {
    if (previous_entries != header_bytes_per_row) {
      reason = at_line(cursor, "row after a short one");
      return false;
    }
    if (!read_row(line, header.bytes, previous_entries)) {
      reason = at_line(cursor, "not a row of one to eight \"0xHH,\" entries");
      return false;
    }
  }
  if (status == line_status::bad_end) return false;
  if (status == line_status::end) {
    reason = "ends before \"};\"";
    return false;
  }
  if (!cursor.rest.empty()) {
    reason = "line " + std::to_string(cursor.number + 1) + ": text after \"};\"";
    return false;
  }
  if (length != header.bytes.size()) {
    reason = "line 1: array length 0x" + hex_number(length, 1, true) + ", the rows hold " +
             group_thousands(header.bytes.size()) + " bytes";
    return false;
  }
  return true;
}

}  // namespace vellumtide
