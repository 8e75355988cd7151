// The names of release files, built for the tool and parsed back for the checker: the base name
// the tool was given, the release tag, and the extension (".h", ".hex", ".bin"; the byte list has
// "_AP" before its tag), for example "fw/app_AP_01_02_V3.4_CRC96EE.hex".
#ifndef VELLUMTIDE_CORE_RELEASE_NAMES_H_
#define VELLUMTIDE_CORE_RELEASE_NAMES_H_

#include <string>
#include <string_view>

#include "core/release_tag.h"

namespace vellumtide {

// The release's file names, one per row of core/release_files.h, in the release format's words.
struct output_names {
  std::string out_header_file_name;       // type c: the C header, ".h"
  std::string out_hex_file_name;          // type b: the Intel HEX expansion, ".hex"
  std::string out_ap_load_hex_file_name;  // type a: the byte list, "_AP" before the tag, ".hex"
  std::string out_binary_file_name;       // type d: the raw binary, ".bin"
};

// base, each row's marker, the tag ver_str and the row's extension.
output_names build_output_names(const std::string& base, const std::string& ver_str);

// The characters after which the C header's array name starts: a rule of the header's format,
// the same on every platform (it is not how a platform splits a path), so that a base name with a
// folder part of either kind still gives a C identifier.
inline constexpr const char* array_name_separators = "/\\";

// The C array's name: the part of the base name after its last array_name_separators character.
std::string header_array_name(const std::string& base);

// Whether the header of array name compiles: name is a C identifier (a letter or "_", then
// letters, digits and "_", ASCII only) and no C keyword. False, with the reason, otherwise; the
// reason names the first character that is none of an identifier's, whole when it is a UTF-8
// sequence, and its position.
bool usable_array_name(std::string_view name, std::string& reason);

enum class name_extension { header, hex, binary };

// ".h", ".hex" or ".bin".
std::string_view extension_text(name_extension extension);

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
