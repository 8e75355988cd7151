// The names of release files, built for the tool and parsed back for the checker: the base name
// the tool was given, the release tag, and the extension (".h", ".hex", ".bin"; the byte list has
// "_AP" before its tag), for example "fw/app_AP_01_02_V3.4_CRC96EE.hex".
#ifndef VELLUMTIDE_CORE_RELEASE_NAMES_H_
#define VELLUMTIDE_CORE_RELEASE_NAMES_H_

#include <string>
#include <string_view>

#include "core/release_tag.h"

namespace vellumtide {

struct output_names {
  std::string out_header_file_name;       // type c
  std::string out_hex_file_name;          // type b
  std::string out_ap_load_hex_file_name;  // type a
  std::string out_binary_file_name;       // type d
};

output_names build_output_names(const std::string& base, const std::string& ver_str);

// The C array's name: the part of the base name after its last '/' or '\', whichever comes
// later, on every platform, so that a base name with a folder still gives a C identifier.
std::string header_array_name(const std::string& base);

enum class name_extension { header, hex, binary };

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

#endif  // VELLUMTIDE_CORE_RELEASE_NAMES_H_
