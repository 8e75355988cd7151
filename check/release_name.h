// What a release file's name says: the format its extension and "_AP" point at, the base name the
// tool was given, and the release tag, for example "fw/app_AP_01_02_V3.4_CRC96EE.hex".
#ifndef VELLUMTIDE_CHECK_RELEASE_NAME_H_
#define VELLUMTIDE_CHECK_RELEASE_NAME_H_

#include <string>
#include <string_view>

#include "image/release_tag.h"

namespace vellumtide {

enum class name_extension { header, hex, binary };  // ".h", ".hex", ".bin"

struct release_name {
  name_extension extension = name_extension::binary;
  std::string stem;     // the name before the tag, folder part included; may end in "_AP"
  std::string ver_str;  // the tag as it stands in the name
  release_tag tag;
};

// False, with the reason, when the name does not end in a release tag and ".h", ".hex" or ".bin".
bool parse_release_name(std::string_view file_name, release_name& name, std::string& reason);

// True when the stem ends in "_AP", as a byte list's name does.
bool has_ap_marker(const release_name& name);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CHECK_RELEASE_NAME_H_
