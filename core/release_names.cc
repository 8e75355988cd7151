/*
 * Builds the names of the release files and takes such a name apart again. Building walks the
 * release file table and joins base, marker, tag and extension; parsing works from the end,
 * extension first, then tag, and leaves the base with any marker as the stem.
 */
#include "core/release_names.h"

#include "core/layout.h"
#include "core/release_files.h"
#include "core/text_checks.h"

namespace vellumtide {
namespace {

// The two forms of the tag are 19 to 23 characters long.
constexpr size_t shortest_ver_str = 19;
constexpr size_t longest_ver_str = 23;

}  // namespace

std::string_view extension_text(name_extension extension) {
  switch (extension) {
    case name_extension::header:
      return header_extension;
    case name_extension::hex:
      return hex_extension;
    case name_extension::binary:
      break;
  }
  // The binary case breaks to here, so every path returns a text.
  return binary_extension;
}

output_names build_output_names(const std::string& base, const std::string& ver_str) {
  output_names names;
  for (const release_file_row& row : release_file_rows) {
    // The row holds a pointer to member, so the table decides which field gets this name.
    std::string& name = names.*row.name;
    name = base;
    name += row.marker;
    name += ver_str;
    name += extension_text(row.extension);
  }
  return names;
}

std::string header_array_name(const std::string& base) {
  // Without a separator the whole base is the name; a base that ends in one gives an empty name.
  const size_t last = base.find_last_of(array_name_separators);
  return last == std::string::npos ? base : base.substr(last + 1);
}

bool parse_release_name(std::string_view file_name, release_name& name, std::string& reason) {
  std::string_view stem;
  if (ends_with(file_name, hex_extension)) {
    // Set before the tag is looked for, so a false result can leave name partly filled.
    name.extension = name_extension::hex;
    stem = file_name.substr(0, file_name.size() - hex_extension.size());
  } else if (ends_with(file_name, binary_extension)) {
    name.extension = name_extension::binary;
    stem = file_name.substr(0, file_name.size() - binary_extension.size());
  } else if (ends_with(file_name, header_extension)) {
    name.extension = name_extension::header;
    stem = file_name.substr(0, file_name.size() - header_extension.size());
  } else {
    reason = "name does not end in .h, .hex or .bin";
    return false;
  }
  // A tag has one "_V", so at most one of these lengths can parse.
  for (size_t length = longest_ver_str; length >= shortest_ver_str; --length) {
    if (stem.size() < length) continue;
    // For "app_AP_01_02_V3.4_CRC96EE.hex" the last 19 characters of the stem are the tag, and
    // "app_AP" remains.
    const std::string_view candidate = stem.substr(stem.size() - length);
    if (parse_ver_str(candidate, name.tag)) {
      name.ver_str = std::string(candidate);
      name.stem = std::string(stem.substr(0, stem.size() - length));
      return true;
    }
  }
  reason = "name has no release tag before its extension";
  return false;
}

// Tells a byte list from an expansion, as both end in ".hex".
bool has_ap_marker(const release_name& name) { return ends_with(name.stem, byte_list_marker); }

}  // namespace vellumtide
