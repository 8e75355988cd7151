#include "app/output_file.h"

#include <cstdio>

namespace vellumtide {
namespace {

// A release is usually made again under the same name, with the same length. Such a file is
// rewritten in place instead of being cut to zero first: on file systems that flush a file
// truncated to zero when it is closed (ext4 does, to protect replace-by-truncate), the next run's
// truncation waits for that flush, which costs more than the whole release. The bytes on disk
// at the end are the same either way.
std::FILE* open_same_length_file(const std::string& name, size_t length) {
  std::FILE* file = std::fopen(name.c_str(), "r+b");
  if (file == nullptr) return nullptr;
  const bool same_length = std::fseek(file, 0, SEEK_END) == 0 &&
                           std::ftell(file) == static_cast<long>(length) &&
                           std::fseek(file, 0, SEEK_SET) == 0;
  if (same_length) return file;
  std::fclose(file);
  return nullptr;
}

}  // namespace

bool write_output_file(console& out, const std::string& name, std::string_view bytes,
                       std::string_view create_fail_suffix) {
  std::FILE* file = open_same_length_file(name, bytes.size());
  if (file == nullptr) file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) {
    std::string text = "create file: " + name;
    text += create_fail_suffix;
    write_console_line(out, text);
    return false;
  }
  // Unbuffered, so the bytes go to the system in one write instead of through a stdio buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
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
