// The names of a release's factory files: the base name, the release tag and ".factory.hex" or
// ".factory.bin", for example "app_01_02_V3.4_CRC9553.factory.hex". Built for the release folder,
// parsed back for the checker and the folder step.
#ifndef VELLUMTIDE_CORE_FACTORY_NAMES_H_
#define VELLUMTIDE_CORE_FACTORY_NAMES_H_

#include <string>
#include <string_view>

#include "core/release_tag.h"

namespace vellumtide {

enum class factory_file { hex, binary };

// base, the tag ver_str and the file's extension.
std::string factory_file_name(const std::string& base, const std::string& ver_str,
                              factory_file file);

struct factory_name {
  factory_file file = factory_file::hex;
  std::string stem;     // the base name, folder part included
  std::string ver_str;  // the tag as it stands in the name
  release_tag tag;
};

// False when the name does not end in a release tag and ".factory.hex" or ".factory.bin".
bool parse_factory_name(std::string_view file_name, factory_name& name);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_FACTORY_NAMES_H_
