#include "app/output_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vellumtide {
namespace {

unsigned long current_process_id() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// The size of the regular file open as file; false for a device, a folder or a failed stat.
bool regular_file_size(std::FILE* file, uint64_t& size) {
#ifdef _WIN32
  struct _stat64 status;
  if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
    return false;
  }
#else
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
#endif
  size = static_cast<uint64_t>(status.st_size);
  return true;
}

// A release is usually made again from an unchanged input. Reading the earlier file back costs
// less than writing a new one, and leaves the file, its time stamp and the disk untouched.
bool file_holds(const std::string& name, std::string_view bytes) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  uint64_t size = 0;
  bool same = regular_file_size(file, size) && size == bytes.size();
  if (same) std::setvbuf(file, nullptr, _IONBF, 0);
  char buffer[1 << 16];
  for (size_t at = 0; same && at < bytes.size();) {
    const size_t want = bytes.size() - at < sizeof buffer ? bytes.size() - at : sizeof buffer;
    same = std::fread(buffer, 1, want, file) == want &&
           std::memcmp(buffer, bytes.data() + at, want) == 0;
    at += want;
  }
  std::fclose(file);
  return same;
}

// Renames from over to, replacing a file under to.
bool replace_file(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // std::rename fails there when to exists. The narrow names are read in the code page that
  // fopen reads them in.
  const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const auto wide = [code_page](const std::string& text) {
    const int length = MultiByteToWideChar(code_page, 0, text.c_str(), -1, nullptr, 0);
    std::wstring result(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    if (length > 0) MultiByteToWideChar(code_page, 0, text.c_str(), -1, result.data(), length);
    return result;
  };
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// ext4 writes a file back at once when it is renamed over another while its blocks are still
// to be allocated (it guards replace-by-rename that way), which made a changed release cost twice
// an unchanged one. Blocks allocated before the write leave the rename as cheap as any other.
// Only a hint: where it fails, the write says whether the bytes fit.
void allocate_blocks(std::FILE* file, size_t length) {
#ifdef __linux__
  if (length > 0) (void)fallocate(fileno(file), 0, 0, static_cast<off_t>(length));
#else
  (void)file;
  (void)length;
#endif
}

void remove_temporary_file(console& out, const std::string& temporary) {
  if (std::remove(temporary.c_str()) != 0) {
    write_console_line(out, "remove file: " + temporary + "  fail!\r\n");
  }
}

void report_create_failure(console& out, const std::string& name,
                           std::string_view create_fail_suffix) {
  std::string text = "create file: " + name;
  text += create_fail_suffix;
  write_console_line(out, text);
}

}  // namespace

std::string temporary_file_name(const std::string& name, unsigned long process_id) {
#ifdef _WIN32
  const size_t separator = name.find_last_of("/\\:");
#else
  const size_t separator = name.rfind('/');
#endif
  const size_t file_part = separator == std::string::npos ? 0 : separator + 1;
  return name.substr(0, file_part) + "." + name.substr(file_part) + ".tmp-" +
         std::to_string(process_id);
}

bool write_output_file(console& out, const std::string& name, std::string_view bytes,
                       std::string_view create_fail_suffix) {
  if (!file_holds(name, bytes)) {
    const std::string temporary = temporary_file_name(name, current_process_id());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
      report_create_failure(out, name, create_fail_suffix);
      return false;
    }
    // Unbuffered, so the bytes go to the system in one write instead of through a stdio buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    allocate_blocks(file, bytes.size());
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                         std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
      write_console_line(out, "write file: " + name + "  fail!\r\n");
      remove_temporary_file(out, temporary);
      return false;
    }
    // No fsync: a build step's outputs are not forced to the disk (compilers and linkers do not
    // either); what a power loss can leave is said in the README.
    if (!replace_file(temporary, name)) {
      report_create_failure(out, name, create_fail_suffix);
      remove_temporary_file(out, temporary);
      return false;
    }
  }
  write_console_line(out, "create file: " + name + "  success!\r\n");
  return true;
}

}  // namespace vellumtide
