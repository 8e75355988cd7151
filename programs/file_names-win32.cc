// File names on Windows: UTF-8 in the programs, UTF-16 at every call into the system.
#include <sys/stat.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "programs/file_names.h"

namespace vellumtide {

std::string utf8_name(const wchar_t* wide) {
  // With -1 the count includes the terminating zero: "ab" gives 3, an empty name 1 and a failure
  // 0, so the last two both return an empty text.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();  // the terminating zero
  return text;
}

std::wstring wide_name(const std::string& name) {
  // The size is passed, so no terminating zero is counted. An empty name makes the call return 0,
  // as a failure does, and both give an empty wide name.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                        length);
  }
  return wide;
}

std::FILE* open_file(const std::string& name, const char* mode) {
  const std::string narrow_mode(mode);
  // The mode is widened character by character, which is right for ASCII such as "rb" but not for
  // UTF-8 beyond it.
  return _wfopen(wide_name(name).c_str(),
                 std::wstring(narrow_mode.begin(), narrow_mode.end()).c_str());
}

bool open_file_size(std::FILE* file, uint64_t& size) {
  // The 64-bit form keeps sizes of 4 GiB and more whole.
  struct _stat64 status;
  if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
    return false;
  }
  size = static_cast<uint64_t>(status.st_size);
  return true;
}

std::filesystem::path file_path(const std::string& name) {
  return std::filesystem::path(wide_name(name));
}

std::string file_name_text(const std::filesystem::path& path) { return utf8_name(path.c_str()); }

std::string running_program_path() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path that does not fit is cut and the buffer's size returned, so a length equal to the size
  // is refused like a failure.
  if (length == 0 || length >= path.size()) return "";
  path.resize(length);
  return utf8_name(path.c_str());
}

}  // namespace vellumtide
