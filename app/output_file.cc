// rand_s, the system's random numbers, is declared only with this set before the C library's
// first header.
#ifdef _WIN32
#define _CRT_RAND_S
#include <stdlib.h>
#endif

#include "app/output_file.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "app/file_names.h"
#include "core/release_names.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/random.h>
#endif
#endif

namespace vellumtide {
namespace {

constexpr std::string_view temporary_marker = "~";
constexpr std::string_view temporary_extension = ".tmp";
constexpr std::string_view random_alphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// A temporary name taken by someone else is passed over; this many in a row end the write.
constexpr int temporary_name_tries = 64;

bool is_random_letter(char c) { return random_alphabet.find(c) != std::string_view::npos; }

// Random bits from the system. Where it has none to give, the clock stands in: the exclusive
// create keeps the write safe either way, only a name taken in advance would make it fail.
uint64_t random_bits() {
  uint64_t bits = 0;
#ifdef _WIN32
  unsigned int low = 0;
  unsigned int high = 0;
  if (rand_s(&low) == 0 && rand_s(&high) == 0) return (uint64_t{high} << 32) | low;
#elif defined(__linux__)
  if (getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) return bits;
#endif
  static uint64_t counter = 0;
  bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return bits * 0x9E3779B97F4A7C15u + ++counter;
}

std::string random_letters() {
  uint64_t bits = random_bits();
  std::string letters(temporary_random_length, '0');
  for (char& letter : letters) {
    letter = random_alphabet[bits % random_alphabet.size()];
    bits /= random_alphabet.size();
  }
  return letters;
}

#ifdef _WIN32
using native_file = HANDLE;
const native_file no_file = INVALID_HANDLE_VALUE;

// CREATE_NEW fails on any existing entry, a link included.
native_file create_new_file(const std::string& name) {
  return CreateFileW(wide_name(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
bool name_taken() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

bool write_all(native_file file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() < (1u << 30) ? static_cast<DWORD>(bytes.size()) : (1u << 30);
    DWORD written = 0;
    if (WriteFile(file, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}
bool close_file(native_file file) { return CloseHandle(file) != 0; }

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExW(wide_name(from).c_str(), wide_name(to).c_str(), MOVEFILE_REPLACE_EXISTING) !=
         0;
}
void allocate_blocks(native_file, size_t) {}
#else
using native_file = int;
constexpr native_file no_file = -1;

// O_EXCL with O_CREAT fails on any existing entry; O_NOFOLLOW says so for a link as well.
native_file create_new_file(const std::string& name) {
  int file;
  do {
    file = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (file < 0 && errno == EINTR);
  return file;
}
bool name_taken() { return errno == EEXIST; }

bool write_all(native_file file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(file, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}
bool close_file(native_file file) { return close(file) == 0; }

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// ext4 writes a file back at once when it is renamed over another while its blocks are still
// to be allocated (it guards replace-by-rename that way), which made a changed release cost twice
// an unchanged one. Blocks allocated before the write leave the rename as cheap as any other.
// Only a hint: where it fails, the write says whether the bytes fit.
void allocate_blocks(native_file file, size_t length) {
#ifdef __linux__
  if (length > 0) (void)fallocate(file, 0, 0, static_cast<off_t>(length));
#else
  (void)file;
  (void)length;
#endif
}
#endif

bool is_plain_file(const std::string& name) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(wide_name(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
#else
  struct stat status;
  return lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

// A release is usually made again from an unchanged input. Reading the earlier file back costs
// less than writing a new one, and leaves the file, its time stamp and the disk untouched.
bool file_holds(const std::string& name, std::string_view bytes) {
  // A link is never taken for the release file, whatever it points to: it is replaced.
  if (!is_plain_file(name)) return false;
  std::FILE* file = open_file(name, "rb");
  if (file == nullptr) return false;
  uint64_t size = 0;
  bool same = open_file_size(file, size) && size == bytes.size();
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

bool remove_file(const std::string& name) {
#ifdef _WIN32
  return DeleteFileW(wide_name(name).c_str()) != 0;
#else
  return unlink(name.c_str()) == 0;
#endif
}

size_t file_part_start(const std::string& name) {
#ifdef _WIN32
  const size_t separator = name.find_last_of("/\\:");
#else
  const size_t separator = name.rfind('/');
#endif
  return separator == std::string::npos ? 0 : separator + 1;
}

void report_create_failure(console& out, const std::string& name,
                           std::string_view create_fail_suffix) {
  std::string text = "create file: " + name;
  text += create_fail_suffix;
  write_console_line(out, text);
}

}  // namespace

std::string temporary_file_name(const std::string& name, std::string_view random) {
  const size_t file_part = file_part_start(name);
  std::string stem = name.substr(file_part);
  release_name parsed;
  std::string ignored;
  if (parse_release_name(stem, parsed, ignored)) stem = parsed.stem;
  std::string temporary = name.substr(0, file_part) + "." + stem;
  temporary += temporary_marker;
  temporary += random;
  temporary += temporary_extension;
  return temporary;
}

bool is_temporary_file_of(std::string_view file_name, std::string_view stem) {
  const size_t tail = temporary_marker.size() + temporary_random_length + temporary_extension.size();
  if (file_name.size() != 1 + stem.size() + tail || file_name[0] != '.' ||
      file_name.substr(1, stem.size()) != stem) {
    return false;
  }
  std::string_view rest = file_name.substr(1 + stem.size());
  if (rest.substr(0, temporary_marker.size()) != temporary_marker) return false;
  rest.remove_prefix(temporary_marker.size());
  for (size_t i = 0; i < temporary_random_length; ++i) {
    if (!is_random_letter(rest[i])) return false;
  }
  return rest.substr(temporary_random_length) == temporary_extension;
}

file_write put_file(const std::string& name, std::string_view bytes, std::string& stranded) {
  stranded.clear();
  if (file_holds(name, bytes)) return file_write::done;
  std::string temporary;
  native_file file = no_file;
  for (int attempt = 0; attempt < temporary_name_tries && file == no_file; ++attempt) {
    temporary = temporary_file_name(name, random_letters());
    file = create_new_file(temporary);
    if (file == no_file && !name_taken()) break;
  }
  if (file == no_file) return file_write::create_failed;
  allocate_blocks(file, bytes.size());
  const bool written = write_all(file, bytes);
  const bool closed = close_file(file);
  file_write result = file_write::done;
  // No fsync: a build step's outputs are not forced to the disk (compilers and linkers do not
  // either); what a power loss can leave is said in the documentation.
  if (!written || !closed) {
    result = file_write::write_failed;
  } else if (!replace_file(temporary, name)) {
    result = file_write::rename_failed;
  }
  if (result != file_write::done && !remove_file(temporary)) stranded = temporary;
  return result;
}

bool write_output_file(console& out, const std::string& name, std::string_view bytes,
                       std::string_view create_fail_suffix) {
  std::string stranded;
  const file_write result = put_file(name, bytes, stranded);
  if (result == file_write::write_failed) {
    write_console_line(out, "write file: " + name + "  fail!\r\n");
  } else if (result != file_write::done) {
    report_create_failure(out, name, create_fail_suffix);
  }
  if (!stranded.empty()) write_console_line(out, "remove file: " + stranded + "  fail!\r\n");
  if (result != file_write::done) return false;
  write_console_line(out, "create file: " + name + "  success!\r\n");
  return true;
}

}  // namespace vellumtide
