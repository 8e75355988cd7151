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

int v(std::string_view line, size_t position) { return hex_digit_value(line[position]); }

bool refuse(hex_text_reader& reader, std::string_view what) {
  std::string text = "ERROR:  input file ";
  text += reader.input_name;
  text += " line ";
  text += std::to_string(reader.line_number);
  text += ": ";
  text += what;
  text += "  !\r\n";
  write_console_line(*reader.out, text);
  reader.refused = true;
  return false;
}

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

bool all_hex(std::string_view line, size_t first, size_t count) {
  for (size_t i = first; i < first + count; ++i) {
    if (hex_digit_value(line[i]) < 0) return false;
  }
  return true;
}

bool decode_data_record(hex_text_reader& reader, std::string_view line) {
  if (!all_hex(line, 1, 2)) return refuse(reader, "byte count is not hexadecimal");
  if (!all_hex(line, 3, 4)) return refuse(reader, "load address is not hexadecimal");
  const int32_t count = 16 * v(line, 1) + v(line, 2);
  const int32_t address = 4096 * v(line, 3) + 256 * v(line, 4) + 16 * v(line, 5) + v(line, 6);
  if (line.size() < 9 + 2 * static_cast<size_t>(count)) {
    return refuse(reader, "data record is shorter than its byte count");
  }
  if (address + count > image_size) return refuse(reader, "data record runs past 0xFFFF");

  release_image& image = *reader.image;
  // Data characters are not checked: a non-digit decodes as -1, as it always has.
  const char* digits = line.data() + 9;
  uint8_t* target = image.hex_data.data() + address;
  for (int32_t i = 0; i < count; ++i) {
    const int high = digit_table[static_cast<uint8_t>(digits[2 * i])];
    const int low = digit_table[static_cast<uint8_t>(digits[2 * i + 1])];
    target[i] = static_cast<uint8_t>((16 * high + low) & 0xFF);
  }
  image.data_end = address + count;
  image.input_code_size += count;
  return true;
}

bool decode_line(hex_text_reader& reader, std::string_view line) {
  ++reader.line_number;
  if (line.size() > max_line_length) return refuse(reader, "line is longer than 521 characters");
  if (is_blank(line)) return true;
  if (line.size() < 9) return refuse(reader, "line is shorter than 9 characters");
  const int type = 16 * v(line, 7) + v(line, 8);
  switch (type) {
    case 0:
      return decode_data_record(reader, line);
    case 4:
      reader.image->hex_04.assign(line);
      return true;
    case 5:
      reader.image->hex_05.assign(line);
      return true;
    default:
      return true;
  }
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
  if (reader.pending.empty()) return true;
  const bool decoded = decode_line(reader, reader.pending);
  reader.pending.clear();
  return decoded;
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
