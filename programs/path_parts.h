// A path's folder part and file name, split by the platform's one rule: a folder part ends at the
// last "/" on POSIX, at the last "/", "\\" or ":" on Windows (folder_separators, defined in
// file_system-posix.cc and file_system-win32.cc). The C header's array name follows a rule of
// its format instead, the same everywhere (core/release_names.h).
#ifndef VELLUMTIDE_PROGRAMS_PATH_PARTS_H_
#define VELLUMTIDE_PROGRAMS_PATH_PARTS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vellumtide {

extern const char folder_separators[];

// Where the file name starts in path: after its last separator, or 0.
inline size_t file_name_start(std::string_view path) {
  const size_t separator = path.find_last_of(folder_separators);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

// The folder part of path, with its separator: "" for a name alone.
inline std::string folder_part(std::string_view path) {
  return std::string(path.substr(0, file_name_start(path)));
}

// The file name of path, after its folder part.
inline std::string file_part(std::string_view path) {
  return std::string(path.substr(file_name_start(path)));
}

inline bool holds_folder_separator(std::string_view text) {
  return text.find_first_of(folder_separators) != std::string_view::npos;
}

// Whether path ends in a separator, so that a file name can follow it as it is.
inline bool ends_in_folder_separator(std::string_view path) {
  return !path.empty() && file_name_start(path) == path.size();
}

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_PATH_PARTS_H_
