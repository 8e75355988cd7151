/*
 * Takes a file name apart from its end: first the extension, then the release tag, and what is
 * left in front becomes the stem. has_ap_marker looks only at that stem, so it needs a parse that
 * returned true; a failed one can leave the extension already set.
 */
#include "check/release_name.h"

namespace vellumtide {
namespace {

// The two forms of the tag are 19 to 23 characters long.
constexpr size_t shortest_ver_str = 19;
constexpr size_t longest_ver_str = 23;
constexpr std::string_view ap_marker = "_AP";

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool parse_release_name(std::string_view file_name, release_name& name, std::string& reason) {
  std::string_view stem;
  if (ends_with(file_name, ".hex")) {
    name.extension = name_extension::hex;
    stem = file_name.substr(0, file_name.size() - 4);
  } else if (ends_with(file_name, ".bin")) {
    name.extension = name_extension::binary;
    stem = file_name.substr(0, file_name.size() - 4);
  } else if (ends_with(file_name, ".h")) {
    name.extension = name_extension::header;
    stem = file_name.substr(0, file_name.size() - 2);
  } else {
    reason = "name does not end in .h, .hex or .bin";
    return false;
  }
  // A tag has one "_V", so at most one of these lengths can parse.
  for (size_t length = longest_ver_str; length >= shortest_ver_str; --length) {
    // Without this test the subtraction below would wrap around and substr would throw.
    if (stem.size() < length) continue;
    const std::string_view candidate = stem.substr(stem.size() - length);
    if (parse_ver_str(candidate, name.tag)) {
      name.ver_str = std::string(candidate);
      // For "fw/app_AP_01_02_V3.4_CRC96EE.hex" the tag takes 19 of the 28 characters before the
      // extension, leaving "fw/app_AP".
      name.stem = std::string(stem.substr(0, stem.size() - length));
      return true;
    }
  }
  reason = "name has no release tag before its extension";
  return false;
}

bool has_ap_marker(const release_name& name) { return ends_with(name.stem, ap_marker); }

}  // namespace vellumtide
