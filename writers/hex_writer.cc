/*
 * Builds the complete text in memory before write_output_file opens anything. The record area is
 * first sized for full records, put_record fills it through a moving pointer, and the unused end
 * is cut off before the closing lines are appended.
 */
#include "writers/hex_writer.h"

#include "writers/hex_text.h"
#include "writers/output_file.h"

namespace vellumtide {
namespace {

constexpr int32_t bytes_per_record = 16;
// ":", count, address, type, 16 data bytes, checksum, CR LF.
constexpr size_t record_capacity = 1 + 2 + 4 + 2 + 2 * bytes_per_record + 2 + 2;

char* put_record(char* out, const uint8_t* data, int32_t offset, int32_t count) {
  // The address field holds 16 bits, so offset 0x10010 is written as 0010.
  const auto address = static_cast<uint32_t>(offset) & 0xFFFFu;
  unsigned sum = static_cast<unsigned>(count) + (address & 0xFFu) + (address >> 8);
  *out++ = ':';
  out = put_hex_byte(out, static_cast<uint8_t>(count));
  out = put_hex_byte(out, static_cast<uint8_t>(address >> 8));
  out = put_hex_byte(out, static_cast<uint8_t>(address & 0xFFu));
  out = put_hex_byte(out, 0x00);
  for (int32_t i = 0; i < count; ++i) {
    sum += data[i];
    out = put_hex_byte(out, data[i]);
  }
  // The two's complement makes all the record's bytes add up to 0 modulo 256: count 2, address
  // 0x0010 and data 01 02 sum to 0x15, giving EB. The outer mask turns 0x100 into 00 when the
  // sum's low byte is zero.
  out = put_hex_byte(out, static_cast<uint8_t>((0x100u - (sum & 0xFFu)) & 0xFFu));
  return put_crlf(out);
}

}  // namespace

std::string format_hex_file(const release_image& image) {
  const int32_t size = image.out_code_size;
  const size_t records = static_cast<size_t>((size + bytes_per_record - 1) / bytes_per_record);
  static constexpr char tail[] = "\r\n:00000001FF\r\n";
  std::string text;
  // Room for the tail too, so that appending it does not move the whole text once more.
  text.reserve(image.hex_04.size() + 2 + records * record_capacity + image.hex_05.size() +
               sizeof tail);
  text += image.hex_04;
  text += "\r\n";
  const size_t head = text.size();
  text.resize(head + records * record_capacity);

  char* out = text.data() + head;
  for (int32_t p = 0; p < size; p += bytes_per_record) {
    const int32_t n = size - p > bytes_per_record ? bytes_per_record : size - p;
    out = put_record(out, image.hex_data.data() + p, p, n);
  }
  // A short last record leaves room over: 20 bytes reserve 90 characters but use 45 + 21, so 24
  // go.
  text.resize(static_cast<size_t>(out - text.data()));
  text += image.hex_05;
  text += tail;
  return text;
}

bool write_hex_file(const release_image& image, const output_names& names, console& out) {
  return write_output_file(out, names.out_hex_file_name, format_hex_file(image), " fail!\r\n");
}

}  // namespace vellumtide
