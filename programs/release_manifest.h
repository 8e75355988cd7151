// release.json: the record of one release that a CI job, an update server or a fleet tool reads
// in place of file names. It names the release (its name, input, tag, sizes and CRCs) and gives
// every file's size and SHA-256, so that two builds of one version, whose file names agree one
// time in 256, are told apart, and the same input released twice gives the same bytes (no time,
// user or path is in it). docs/release-format.md gives its keys and value forms.
#ifndef VELLUMTIDE_PROGRAMS_RELEASE_MANIFEST_H_
#define VELLUMTIDE_PROGRAMS_RELEASE_MANIFEST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/left_out_data.h"
#include "core/release.h"

namespace vellumtide {

constexpr std::string_view release_json_name = "release.json";
// "vellumtide-release/MAJOR", or "/MAJOR.MINOR" for a later minor version, which only adds
// keys: a reader of major 1 reads every 1.x and passes over keys it does not know.
constexpr std::string_view manifest_format_prefix = "vellumtide-release/";
constexpr int manifest_major = 1;
// No manifest of four files comes near this size; a larger file is not read as one.
constexpr size_t largest_release_json = size_t{64} << 10;

// A factory file's "letter": it is no row of TYPES, and the name says which of the two it is.
constexpr std::string_view factory_hex_letter = "factory-hex";
constexpr std::string_view factory_bin_letter = "factory-bin";

struct manifest_file {
  std::string letter = "d";  // the row's letter, as TYPES selects the file, or a factory letter
  std::string name;          // a file name in the manifest's folder
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

struct release_manifest {
  std::string format;
  std::string tool_version;
  std::string name;        // NAME, the release names' base
  std::string input_file;  // the input's file name, without its folder
  std::string input_sha256;
  uint8_t id0 = 0;  // the identification bytes at 0xC2 and 0xC3
  uint8_t id1 = 0;
  uint8_t version_major = 0;  // the version bytes at 0xC4 and 0xC5 (0xDB: a "DB" build)
  uint8_t version_minor = 0;
  uint32_t window = 0;
  int32_t data_end = 0;
  int32_t app_size = 0;
  uint16_t app_crc = 0;
  int32_t out_size = 0;
  int32_t out_code_size = 0;
  uint16_t release_crc = 0;  // the tag's CRC: of the released bytes
  bool has_slot = false;     // --slot-size was given
  uint64_t slot_size = 0;
  uint64_t slot_used = 0;  // the app size
  uint64_t slot_left = 0;
  bool has_left_out = false;  // --window left data out
  std::vector<left_out_data> left_out;
  std::vector<manifest_file> files;  // in the order c, b, a, d, then the factory files
};

// Whether the file is a release file (a row of TYPES), not a factory file.
bool is_release_row(const manifest_file& file);

// What release.json says of a release made in memory; its files' sizes and digests are made by
// formatting each file that types selects. False when a file did not come out at its length
// or the digest failed, with the reason.
struct manifest_request {
  std::string name;
  std::string input_file;
  std::string input_sha256;
  std::string types;
  int32_t out_size = 0;
  bool has_slot = false;
  uint64_t slot_size = 0;
  bool has_left_out = false;
};
bool manifest_of_release(const release& made, const manifest_request& request,
                         release_manifest& manifest, std::string& reason);

// Adds the factory file name (no folder) that holds bytes after the files of the manifest.
// False, with the reason, for a name that is not a factory file's or a digest that failed.
bool add_factory_file(release_manifest& manifest, const std::string& name, std::string_view bytes,
                      std::string& reason);

// The tag's version as the names show it: "3.4", or "DB7" for a "DB" build.
std::string version_text(uint8_t major, uint8_t minor);
// The identification bytes as the names show them: "01_02".
std::string identification_text(uint8_t id0, uint8_t id1);

// The file's text: JSON, two blanks of indent, keys in a fixed order, LF line ends, a line end
// at the end.
std::string manifest_text(const release_manifest& manifest);

// Reads release.json's text back. False, with the reason, for text that is not JSON, not a
// manifest, of another major format version, or a key missing or of the wrong form; the reason
// names the key ("files[1].sha256 ...").
bool parse_manifest(std::string_view text, release_manifest& manifest, std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_RELEASE_MANIFEST_H_
