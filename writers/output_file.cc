/*
 * Writes a file in binary mode, which keeps CR LF as given on every platform, and reports success
 * or failure in one console line.
 */
#include "writers/output_file.h"

#include <cstdio>

namespace vellumtide {

bool write_output_file(console& out, const std::string& name, std::string_view bytes,
                       std::string_view create_fail_suffix) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) {
    std::string text = "create file: " + name;
    text += create_fail_suffix;
    write_console_line(out, text);
    return false;
  }
  // Buffered bytes may fail to reach a full disk only at fflush or fclose, so both results count.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                       std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(name.c_str());
    write_console_line(out, "write file: " + name + "  fail!\r\n");
    return false;
  }
  write_console_line(out, "create file: " + name + "  success!\r\n");
  return true;
}

}  // namespace vellumtide
