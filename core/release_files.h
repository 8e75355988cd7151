// The release files, one row each, in the order they are written (c, b, a, d): the letter of the
// types argument that selects the file, how it is named and how it is formatted. Everything that
// goes over the files reads this table: the release, the checker (whose readers,
// check/format_readers.h, are keyed by the same rows), the three programs and the folder step. A
// new format is a row here, a formatter (core/format.h) and a reader. The CMake function checks the
// letters against "[abcd]" of its own, which says where it comes from; the make function holds no
// letter and leaves them to vellumtide-release.
#ifndef VELLUMTIDE_CORE_RELEASE_FILES_H_
#define VELLUMTIDE_CORE_RELEASE_FILES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "core/layout.h"
#include "core/release.h"
#include "core/release_names.h"
#include "core/text_buffer.h"

namespace vellumtide {

enum class release_file { header, expansion, byte_list, binary };

// The file's bytes for a release, a piece at a time (core/text_pieces.h): a formatted text, or
// the image itself. False, with the reason, when a text did not come out at the length the
// formatter worked out for it.
using release_formatter = bool (*)(const release& made, text_pieces& pieces, std::string& reason);

bool format_release_header(const release& made, text_pieces& pieces, std::string& reason);
bool format_release_expansion(const release& made, text_pieces& pieces, std::string& reason);
bool format_release_byte_list(const release& made, text_pieces& pieces, std::string& reason);
bool format_release_binary(const release& made, text_pieces& pieces, std::string& reason);

struct release_file_row {
  release_file file;
  char letter;                      // selects the file in the types argument
  std::string_view marker;          // between the base name and the tag
  name_extension extension;         // after the tag
  std::string output_names::*name;  // the file's name in a release's names
  release_formatter format;
  std::string_view what;  // what the file holds, as the checker's and the folder step's lines say
};

inline constexpr release_file_row release_file_rows[] = {
    {release_file::header, 'c', "", name_extension::header, &output_names::out_header_file_name,
     format_release_header, "a C header"},
    {release_file::expansion, 'b', "", name_extension::hex, &output_names::out_hex_file_name,
     format_release_expansion, "an Intel HEX expansion"},
    {release_file::byte_list, 'a', byte_list_marker, name_extension::hex,
     &output_names::out_ap_load_hex_file_name, format_release_byte_list, "a byte list"},
    {release_file::binary, 'd', "", name_extension::binary, &output_names::out_binary_file_name,
     format_release_binary, "a raw binary"},
};
inline constexpr size_t release_file_count = sizeof release_file_rows / sizeof release_file_rows[0];

constexpr bool rows_follow_the_enum() {
  for (size_t i = 0; i < release_file_count; ++i) {
    if (static_cast<size_t>(release_file_rows[i].file) != i) return false;
  }
  return true;
}
static_assert(rows_follow_the_enum(),
              "release_file_rows has one row per release_file, in its order");

inline const release_file_row& release_file_row_of(release_file file) {
  return release_file_rows[static_cast<size_t>(file)];
}

// Whether the types argument selects the file: it holds the file's letter.
inline bool selects(std::string_view types, const release_file_row& row) {
  return types.find(row.letter) != std::string_view::npos;
}

// The file's bytes whole, in buffer: for the fuzzers and the tests.
inline bool format_release_file(const release& made, release_file file, text_buffer& buffer,
                                std::string_view& bytes, std::string& reason) {
  const release_formatter format = release_file_row_of(file).format;
  return format_whole_text(
      buffer, [&](text_pieces& pieces, std::string& why) { return format(made, pieces, why); },
      bytes, reason);
}

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_RELEASE_FILES_H_
