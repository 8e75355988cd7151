/*
 * Wraps an open file as a block-by-block source whose callback also records, for later advice, the
 * file's first bytes and a read error.
 */
#include "programs/input_source.h"

#include <algorithm>
#include <cerrno>

namespace vellumtide {

hex_source file_source(std::FILE* file, input_trouble* trouble) {
  return [file, trouble](char* buffer, size_t capacity, size_t& got) {
    errno = 0;
    got = std::fread(buffer, 1, capacity, file);
    const bool ok = got == capacity || std::ferror(file) == 0;
    if (trouble == nullptr) return ok;
    if (!ok) trouble->system_error = errno != 0 ? errno : EIO;
    if (trouble->start.size() < advice_start_size) {
      trouble->start.append(buffer, std::min(got, advice_start_size - trouble->start.size()));
      trouble->whole_file = ok && got < capacity;
    }
    return ok;
  };
}

}  // namespace vellumtide
