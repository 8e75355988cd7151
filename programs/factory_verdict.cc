/*
 * Judges a factory file together with its neighbours in the same folder. The release's raw binary,
 * when present, is handed to check_factory_file for comparison, and a factory binary is then also
 * held to the factory HEX file of the same stem and version. A neighbour that does not exist is
 * passed over, but one that cannot be read fails the verdict.
 */
#include "programs/factory_verdict.h"

#include "programs/manifest_check.h"
#include "programs/path_parts.h"
#include "core/layout.h"

namespace vellumtide {

bool check_factory_contents(const factory_name& name, const std::string& path,
                            std::string_view contents, factory_check& result,
                            std::string& described, std::string& reason) {
  const std::string binary_path =
      folder_part(path) + name.stem + name.ver_str + std::string(binary_extension);
  std::string binary;
  std::string why;
  const bool have_binary = read_file_to_check(binary_path, binary, why);
  // Absence is told from other trouble by the words "no such file" in why, so this depends on the
  // wording read_file_to_check uses.
  if (!have_binary && why.find("no such file") == std::string::npos) {
    reason = "the release's .bin " + binary_path + " beside it " + why;
    return false;
  }
  if (!check_factory_file(name, contents, have_binary ? &binary : nullptr, result, reason)) {
    return false;
  }
  // A factory binary is held to the factory file beside it, which gives every byte its address.
  if (name.file == factory_file::binary) {
    const std::string hex_path =
        folder_part(path) + factory_file_name(name.stem, name.ver_str, factory_file::hex);
    std::string hex;
    if (read_file_to_check(hex_path, hex, why, largest_factory_file, too_large_for_factory_file)) {
      if (!binary_holds_factory_hex(contents, hex, reason)) return false;
    } else if (why.find("no such file") == std::string::npos) {
      reason = "the .factory.hex " + hex_path + " beside it " + why;
      return false;
    }
  }
  // Reached only when every check has passed; on failure described keeps what the caller had in
  // it.
  described = describe_factory(result, name.file) +
              (have_binary ? ", as " + file_part(binary_path) + " holds it" : std::string());
  return true;
}

}  // namespace vellumtide
