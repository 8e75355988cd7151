// File names on POSIX: the bytes the command line gave, as the system takes them.
#include <sys/stat.h>
#include <unistd.h>

#include "programs/file_names.h"

namespace vellumtide {

std::FILE* open_file(const std::string& name, const char* mode) {
  return std::fopen(name.c_str(), mode);
}

// Asks the system about the descriptor, so bytes still waiting in the stream's buffer are not
// counted.
bool open_file_size(std::FILE* file, uint64_t& size) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size = static_cast<uint64_t>(status.st_size);
  return true;
}

std::filesystem::path file_path(const std::string& name) { return std::filesystem::path(name); }

std::string file_name_text(const std::filesystem::path& path) { return path.string(); }

std::string running_program_path() {
#ifdef __linux__
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminating zero and cuts a long path without an error. A result of 4096
  // fills the buffer and may be cut, so it is refused; 4095 is the longest accepted.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  path.resize(static_cast<size_t>(length));
  return path;
#else
  return "";
#endif
}

}  // namespace vellumtide
