#include "writers/header_writer.h"

#include <cstdio>

#include "writers/hex_text.h"
#include "writers/output_file.h"

namespace vellumtide {
namespace {

constexpr int32_t bytes_per_row = 8;
// "0xHH, " per byte, a tab and CR LF per row.
constexpr size_t row_capacity = 1 + 6 * bytes_per_row + 2;

}  // namespace

std::string last_path_component(const std::string& path, const std::string& separators) {
  const size_t last = path.find_last_of(separators);
  if (last == std::string::npos) return path;
  return path.substr(last + 1);
}

std::string format_header_file(const release_image& image, const std::string& array_name,
                               const std::string& ver_str) {
  const int32_t size = image.out_code_size;
  char length[16];
  std::snprintf(length, sizeof length, "%x", static_cast<unsigned>(size));

  std::string text = "\t" + array_name + "[0x" + length + "] = {\r\n";
  text += "\t// " + array_name + ver_str + "\r\n";
  const size_t head = text.size();
  const size_t rows = static_cast<size_t>((size + bytes_per_row - 1) / bytes_per_row);
  text.resize(head + rows * row_capacity + 4);

  char* out = text.data() + head;
  for (int32_t p = 0; p < size; p += bytes_per_row) {
    const int32_t m = size - p > bytes_per_row ? bytes_per_row : size - p;
    const uint8_t* row = image.hex_data.data() + p;
    *out++ = '\t';
    for (int32_t i = 0; i < m; ++i) {
      out = put_two(out, '0', 'x');
      out = put_hex_byte(out, row[i]);
      out = put_two(out, ',', ' ');
    }
    // The row's last entry keeps its comma but not its blank.
    out = put_crlf(out - 1);
  }
  *out++ = '}';
  *out++ = ';';
  out = put_crlf(out);
  text.resize(static_cast<size_t>(out - text.data()));
  return text;
}

bool write_header_file(const run_options& options, const release_image& image,
                       const std::string& ver_str, const output_names& names, console& out) {
  // A C array cannot be named "out/app": the folder part goes, whichever separator the
  // platform of the build that includes the header uses.
  const std::string name = last_path_component(options.output_name_without_postfix, "/\\");
  return write_output_file(out, names.out_header_file_name,
                           format_header_file(image, name, ver_str), "  fail!\r\n");
}

}  // namespace vellumtide
