/*
 * Lets callers hold file names as plain strings and turns them into the platform's own form only
 * where a file is opened or a path is built. On Windows the strings are UTF-8 and are converted to
 * UTF-16 for the wide calls, and back for arguments and paths; elsewhere the bytes pass through
 * unchanged.
 */
#include "app/file_names.h"

#include <sys/stat.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vellumtide {

#ifdef _WIN32
std::wstring wide_name(const std::string& name) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                        length);
  }
  return wide;
}

namespace {

std::string utf8_text(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // Given -1, the call counts the terminating zero: "ab" measures 3 and an empty string 1. A
  // failure measures 0, and it too gives empty text.
  if (length <= 1) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();  // the terminating zero
  return text;
}

}  // namespace
#endif

std::FILE* open_file(const std::string& name, const char* mode) {
#ifdef _WIN32
  const std::string narrow_mode(mode);
  // A mode such as "rb" is plain ASCII, so widening it character by character is enough.
  return _wfopen(wide_name(name).c_str(), std::wstring(narrow_mode.begin(), narrow_mode.end()).c_str());
#else
  return std::fopen(name.c_str(), mode);
#endif
}

// False for anything but a regular file, and size is then left as it was.
bool open_file_size(std::FILE* file, uint64_t& size) {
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

std::filesystem::path file_path(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::path(wide_name(name));
#else
  return std::filesystem::path(name);
#endif
}

std::string file_name_text(const std::filesystem::path& path) {
#ifdef _WIN32
  return utf8_text(path.c_str());
#else
  return path.string();
#endif
}

#ifdef _WIN32
std::vector<std::string> program_arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8_text(argv[i]));
  return args;
}
#else
std::vector<std::string> program_arguments(int argc, char** argv) {
  // argc can be 0, with no program name to skip; the range is then empty instead of starting past
  // its end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
#endif

}  // namespace vellumtide
