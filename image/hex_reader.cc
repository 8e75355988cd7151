#include "image/hex_reader.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vellumtide {
namespace {

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr char end_of_input = '\x1A';

constexpr std::array<int8_t, 256> make_digit_table() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  return table;
}

constexpr std::array<int8_t, 256> digit_table = make_digit_table();

constexpr char start_code = ':';
// ":", count, address (4 digits), type, then the data, then the checksum: 11 characters around
// the data, two per data byte.
constexpr size_t record_frame_length = 11;
constexpr size_t data_position = 9;

enum record_type : int {
  data_record = 0x00,
  end_of_file_record = 0x01,
  extended_segment_address_record = 0x02,
  start_segment_address_record = 0x03,
  extended_linear_address_record = 0x04,
  start_linear_address_record = 0x05,
};

// The value of the two hexadecimal digits at at, or -1 when either is not one.
int byte_at(const char* at) {
  const int high = digit_table[static_cast<uint8_t>(at[0])];
  const int low = digit_table[static_cast<uint8_t>(at[1])];
  return (high | low) < 0 ? -1 : 16 * high + low;
}

std::string hex_text(unsigned value, int digits) {
  static constexpr char upper_digits[] = "0123456789ABCDEF";
  std::string text;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += upper_digits[(value >> shift) & 0xF];
  return text;
}

std::string window_text(uint32_t upper) { return "0x" + hex_text(upper, 4); }

void write_refusal(hex_text_reader& reader, std::string_view where, std::string_view what) {
  std::string text = "ERROR:  input file ";
  text += reader.input_name;
  text += where;
  text += what;
  text += "  !\r\n";
  write_console_line(*reader.out, text);
  reader.refused = true;
}

bool refuse(hex_text_reader& reader, std::string_view what) {
  write_refusal(reader, " line " + std::to_string(reader.line_number) + ": ", what);
  return false;
}

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// Names the field that holds the first character at or after first that is not a digit.
bool refuse_non_digit(hex_text_reader& reader, std::string_view line, size_t first) {
  size_t at = first;
  while (at < line.size() && hex_digit_value(line[at]) >= 0) ++at;
  if (at < 3) return refuse(reader, "byte count is not hexadecimal");
  if (at < 7) return refuse(reader, "load address is not hexadecimal");
  if (at < data_position) return refuse(reader, "record type is not hexadecimal");
  if (at < line.size() - 2) return refuse(reader, "data is not hexadecimal");
  return refuse(reader, "checksum is not hexadecimal");
}

// The record's fields, once its frame and checksum have been verified.
struct record_fields {
  int count = 0;
  uint32_t address = 0;
  int type = 0;
};

// Data go straight to the image (its place was checked before); the record's other bytes go to
// scratch. Every character is verified, and the checksum makes the sum of all bytes 0 mod 256.
bool decode_record(hex_text_reader& reader, std::string_view line, record_fields& record) {
  if (line.size() < record_frame_length) return refuse(reader, "line is shorter than 11 characters");
  const char* text = line.data();
  const int count = byte_at(text + 1);
  const int address_high = byte_at(text + 3);
  const int address_low = byte_at(text + 5);
  const int type = byte_at(text + 7);
  if ((count | address_high | address_low | type) < 0) return refuse_non_digit(reader, line, 1);
  const size_t expected_length = record_frame_length + 2 * static_cast<size_t>(count);
  if (line.size() != expected_length) {
    return refuse(reader, "record is " + std::to_string(line.size()) + " characters long, " +
                              std::to_string(expected_length) + " expected for byte count " +
                              hex_text(static_cast<unsigned>(count), 2));
  }
  if (type > start_linear_address_record) {
    return refuse(reader, "record type " + hex_text(static_cast<unsigned>(type), 2) +
                              " is not one of 00 to 05");
  }
  record.count = count;
  record.address = static_cast<uint32_t>(256 * address_high + address_low);
  record.type = type;

  std::array<uint8_t, 255> scratch;
  uint8_t* target = scratch.data();
  if (type == data_record) {
    if (record.address + static_cast<uint32_t>(count) > static_cast<uint32_t>(image_size)) {
      return refuse(reader, "data record runs past 0xFFFF");
    }
    target = reader.image->hex_data.data() + record.address;
  }
  const char* digits = text + data_position;
  int invalid = 0;
  unsigned sum = static_cast<unsigned>(count + address_high + address_low + type);
  for (int i = 0; i < count; ++i) {
    const int high = digit_table[static_cast<uint8_t>(digits[2 * i])];
    const int low = digit_table[static_cast<uint8_t>(digits[2 * i + 1])];
    invalid |= high | low;
    const auto byte = static_cast<uint8_t>((16 * high + low) & 0xFF);
    target[i] = byte;
    sum += byte;
  }
  const int checksum = byte_at(digits + 2 * count);
  if ((invalid | checksum) < 0) return refuse_non_digit(reader, line, data_position);
  const auto expected_checksum = static_cast<unsigned>((0x100 - (sum & 0xFF)) & 0xFF);
  if (static_cast<unsigned>(checksum) != expected_checksum) {
    return refuse(reader, "record checksum " + hex_text(static_cast<unsigned>(checksum), 2) + ", " +
                              hex_text(expected_checksum, 2) + " expected");
  }
  if (type == data_record) return true;
  const int address_bytes = type == start_linear_address_record ||
                                    type == start_segment_address_record ? 4 : 2;
  if (type != end_of_file_record && count != address_bytes) {
    return refuse(reader, "type-" + hex_text(static_cast<unsigned>(type), 2) + " record holds " +
                              std::to_string(count) + " bytes, " + std::to_string(address_bytes) +
                              " expected");
  }
  record.address = static_cast<uint32_t>(256 * scratch[0] + scratch[1]);
  return true;
}

// Where a data record's bytes land: the one window every data record must share, and no
// segment, since a release carries neither a segment nor a second window.
bool place_data_record(hex_text_reader& reader, const record_fields& record) {
  if (reader.segment != 0) {
    return refuse(reader, "data placed by an extended segment address (segment " +
                              window_text(reader.segment) + "), which a release cannot carry");
  }
  if (!reader.has_data) {
    reader.has_data = true;
    reader.data_window = reader.upper_address;
  } else if (reader.upper_address != reader.data_window) {
    return refuse(reader, "data in a second 64 KiB window (upper address " +
                              window_text(reader.upper_address) + "; the data before it is in " +
                              window_text(reader.data_window) + ")");
  }
  release_image& image = *reader.image;
  // Records may come in any order: the data ends where the highest of them ends.
  const auto end = static_cast<int32_t>(record.address) + record.count;
  if (end > image.data_end) image.data_end = end;
  image.input_code_size += record.count;
  reader.end_record_after_data = false;
  return true;
}

bool decode_line(hex_text_reader& reader, std::string_view line) {
  ++reader.line_number;
  if (line.size() > max_line_length) return refuse(reader, "line is longer than 521 characters");
  if (is_blank(line)) return true;
  if (line[0] != start_code) return refuse(reader, "record does not start with a colon");
  record_fields record;
  if (!decode_record(reader, line, record)) return false;
  switch (record.type) {
    case data_record:
      return place_data_record(reader, record);
    case end_of_file_record:
      reader.end_record_after_data = true;
      return true;
    case extended_segment_address_record:
      reader.segment = record.address;
      return true;
    case extended_linear_address_record:
      reader.upper_address = record.address;
      reader.upper_address_line = reader.line_number;
      reader.image->hex_04.assign(line);
      return true;
    case start_linear_address_record:
      reader.image->hex_05.assign(line);
      return true;
    default:
      return true;
  }
}

// What only the whole input shows: that there is data, that it was not cut short, and that the
// type-04 line the expansion copies names the data's own window.
bool check_whole_input(hex_text_reader& reader) {
  if (!reader.has_data) {
    write_refusal(reader, " ", "holds no data record: there is nothing to release");
    return false;
  }
  if (!reader.end_record_after_data) {
    write_refusal(reader, " ends after line " + std::to_string(reader.line_number),
                  " without an end-of-file record: the file may be cut short");
    return false;
  }
  if (reader.upper_address != reader.data_window) {
    write_refusal(reader, " line " + std::to_string(reader.upper_address_line) + ": ",
                  "extended linear address " + window_text(reader.upper_address) +
                      " after the data names another window than the data's (" +
                      window_text(reader.data_window) + ")");
    return false;
  }
  return true;
}

// A line that ended at a line feed; a carriage return right before it belongs to the line end.
bool decode_terminated_line(hex_text_reader& reader, std::string_view line) {
  if (!line.empty() && line.back() == carriage_return) line.remove_suffix(1);
  return decode_line(reader, line);
}

// An unfinished line may still lose a carriage return to its line end, hence the one extra.
bool keep_pending(hex_text_reader& reader, std::string_view part) {
  if (reader.pending.size() + part.size() > max_line_length + 1) {
    ++reader.line_number;
    return refuse(reader, "line is longer than 521 characters");
  }
  reader.pending.append(part);
  return true;
}

}  // namespace

int8_t hex_digit_value(char c) { return digit_table[static_cast<uint8_t>(c)]; }

bool feed_hex_text(hex_text_reader& reader, std::string_view block) {
  if (reader.refused) return false;
  // An empty view may have no data at all, and memchr must not be handed a null pointer.
  if (reader.ended || block.empty()) return true;
  if (const void* stop = std::memchr(block.data(), end_of_input, block.size())) {
    block = block.substr(0, static_cast<size_t>(static_cast<const char*>(stop) - block.data()));
    reader.ended = true;
  }
  while (!block.empty()) {
    const void* found = std::memchr(block.data(), line_feed, block.size());
    if (found == nullptr) return keep_pending(reader, block);
    const size_t length = static_cast<size_t>(static_cast<const char*>(found) - block.data());
    bool decoded;
    if (reader.pending.empty()) {
      decoded = decode_terminated_line(reader, block.substr(0, length));
    } else {
      if (!keep_pending(reader, block.substr(0, length))) return false;
      decoded = decode_terminated_line(reader, reader.pending);
      reader.pending.clear();
    }
    if (!decoded) return false;
    block.remove_prefix(length + 1);
  }
  return true;
}

bool finish_hex_text(hex_text_reader& reader) {
  if (reader.refused) return false;
  if (!reader.pending.empty()) {
    const bool decoded = decode_line(reader, reader.pending);
    reader.pending.clear();
    if (!decoded) return false;
  }
  return check_whole_input(reader);
}

bool read_hex_text(std::string_view text, std::string_view input_name, release_image& image,
                   console& out) {
  hex_text_reader reader;
  reader.image = &image;
  reader.out = &out;
  reader.input_name = input_name;
  return feed_hex_text(reader, text) && finish_hex_text(reader);
}

read_status read_hex_file(const std::string& path, release_image& image, console& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return read_status::not_opened;

  hex_text_reader reader;
  reader.image = &image;
  reader.out = &out;
  reader.input_name = path;
  // Left uninitialised: fread fills what it reads, and clearing 256 KiB first is wasted work.
  constexpr size_t block_size = size_t{1} << 18;
  const std::unique_ptr<char[]> buffer(new char[block_size]);
  bool ok = true;
  while (ok && !reader.ended) {
    const size_t got = std::fread(buffer.get(), 1, block_size, file);
    if (got > 0) ok = feed_hex_text(reader, std::string_view(buffer.get(), got));
    if (got < block_size) break;
  }
  // A read that stopped short of the end must not pass for the end of the file: a release
  // built from part of its input would be reported as good.
  const bool read_error = ok && !reader.ended && std::ferror(file) != 0;
  std::fclose(file);
  if (read_error) {
    write_console_line(out, "ERROR:  input file " + path + " could not be read to its end  !\r\n");
    return read_status::refused;
  }
  if (ok) ok = finish_hex_text(reader);
  return ok ? read_status::ok : read_status::refused;
}

}  // namespace vellumtide
