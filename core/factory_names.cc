#include "core/factory_names.h"

#include "core/layout.h"
#include "core/release_names.h"
#include "core/text_checks.h"

namespace vellumtide {
namespace {

std::string_view extension_of(factory_file file) {
  return file == factory_file::hex ? factory_hex_extension : factory_bin_extension;
}

}  // namespace

std::string factory_file_name(const std::string& base, const std::string& ver_str,
                              factory_file file) {
  return base + ver_str + std::string(extension_of(file));
}

bool parse_factory_name(std::string_view file_name, factory_name& name) {
  for (const factory_file file : {factory_file::hex, factory_file::binary}) {
    const std::string_view extension = extension_of(file);
    if (!ends_with(file_name, extension)) continue;
    // The name with ".bin" in place of the factory extension is the release's binary of the
    // same base and tag, and parses as one when the tag is there.
    std::string release_file(file_name.substr(0, file_name.size() - extension.size()));
    release_file += binary_extension;
    release_name parsed;
    std::string ignored;
    if (!parse_release_name(release_file, parsed, ignored)) return false;
    name.file = file;
    name.stem = parsed.stem;
    name.ver_str = parsed.ver_str;
    name.tag = parsed.tag;
    return true;
  }
  return false;
}

}  // namespace vellumtide
