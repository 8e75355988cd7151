// The checker's reader of each release file, keyed by the rows of core/release_files.h: a row
// here for every row there, in its order (held by a static_assert).
#ifndef VELLUMTIDE_CHECK_FORMAT_READERS_H_
#define VELLUMTIDE_CHECK_FORMAT_READERS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/release_files.h"
#include "core/release_names.h"

namespace vellumtide {

// The bytes a file of this name holds; false, with the reason, when its text is not the format's.
using release_file_reader = bool (*)(std::string_view contents, const release_name& name,
                                     std::vector<uint8_t>& bytes, std::string& reason);

bool read_header_file(std::string_view contents, const release_name& name,
                      std::vector<uint8_t>& bytes, std::string& reason);
bool read_expansion_file(std::string_view contents, const release_name& name,
                         std::vector<uint8_t>& bytes, std::string& reason);
bool read_byte_list_file(std::string_view contents, const release_name& name,
                         std::vector<uint8_t>& bytes, std::string& reason);
bool read_binary_file(std::string_view contents, const release_name& name,
                      std::vector<uint8_t>& bytes, std::string& reason);

bool is_byte_list_text(std::string_view contents);
bool is_not_byte_list_text(std::string_view contents);
inline bool any_text(std::string_view) { return true; }

struct release_file_reader_row {
  release_file file;
  // Of the files with one extension, the content tells which this is: the expansion and the byte
  // list share ".hex", and a name of base "x_AP" may be either.
  bool (*claims)(std::string_view contents);
  release_file_reader read;
};

inline constexpr release_file_reader_row release_file_readers[] = {
    {release_file::header, any_text, read_header_file},
    {release_file::expansion, is_not_byte_list_text, read_expansion_file},
    {release_file::byte_list, is_byte_list_text, read_byte_list_file},
    {release_file::binary, any_text, read_binary_file},
};

constexpr bool readers_follow_the_files() {
  if (sizeof release_file_readers / sizeof release_file_readers[0] != release_file_count) {
    return false;
  }
  for (size_t i = 0; i < release_file_count; ++i) {
    if (release_file_readers[i].file != release_file_rows[i].file) return false;
  }
  return true;
}
static_assert(readers_follow_the_files(),
              "release_file_readers has a reader for every row of release_file_rows, in its order");

// The row of the file that contents under name are: the first of its extension that claims them.
const release_file_row& release_file_of(const release_name& name, std::string_view contents);

inline const release_file_reader_row& reader_of(release_file file) {
  return release_file_readers[static_cast<size_t>(file)];
}

}  // namespace vellumtide

#endif  // VELLUMTIDE_CHECK_FORMAT_READERS_H_
