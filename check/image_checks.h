// Checking release files before they are flashed or shipped: each file's bytes against its name's
// tag and the bootloader's stamp and app CRC, and the files of one release against each other.
// What a sound release holds is described in docs/release-format.md.
#ifndef VELLUMTIDE_CHECK_IMAGE_CHECKS_H_
#define VELLUMTIDE_CHECK_IMAGE_CHECKS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/release_files.h"
#include "core/release_names.h"
#include "core/release_tag.h"
#include "device/vellumtide_app.h"

namespace vellumtide {

// The largest release file is a header of 64 KiB: about 400 KB. A file far larger is not one,
// and is not read into memory whole to be checked.
constexpr size_t largest_release_file = size_t{8} << 20;
constexpr const char* too_large_for_release_file = "more than 8 MiB, too large for a release file";

// What the released bytes say about themselves, once they have passed.
struct image_check {
  int32_t app_size = 0;
  uint16_t app_crc = 0;
  uint16_t crc = 0;  // of all the bytes; the tag's out_crc
  // What the bootloader's check returns for the bytes ("VELLUMTIDE_APP_OK", ...); empty when it
  // did not get to look at them.
  std::string bootloader_status;
};

// The checks every format shares, on the released bytes: at most 65536 of them; the verdict of
// the bootloader's vellumtide_app_check on them as its slot (the file, or its first slot_size
// bytes when slot_size is not 0), which must be OK: a length stamp at 0xC8 of at least
// min_app_size that fits the slot, and an app CRC at app_size - 4 that is the CRC of the bytes
// before it; then the tag bytes at 0xC2..0xC5 and the CRC of all the bytes as the tag says. A
// reason from the bootloader's check ends in "; the bootloader's check says VELLUMTIDE_APP_X",
// X the status vellumtide_app_check returns for the same bytes.
bool check_release_bytes(const std::vector<uint8_t>& bytes, const release_tag& tag,
                         image_check& result, std::string& reason, uint64_t slot_size = 0);

struct checked_release {
  std::string release_key;  // base name and tag: files with one key are one release
  std::vector<uint8_t> bytes;
  image_check image;
  release_file file = release_file::binary;  // which of the release's files, by name and content
};

// The release a file of this name belongs to: the base name the tool was given, folder part
// included, and the tag. A file's name is its base's with the file's marker ("_AP" for the byte
// list) before the tag.
std::string release_key_of(const release_name& name, release_file file);

// One release file, held in memory, under its name; the name may hold a folder part. A ".hex"
// file's first line tells a byte list from an expansion; its name gives only the base.
bool check_release_text(std::string_view file_name, std::string_view contents,
                        checked_release& release, std::string& reason, uint64_t slot_size = 0);

// One file given to the checker, and what it was found to be.
struct file_verdict {
  std::string file;
  bool ok = false;
  std::string reason;  // why not, when not ok
  std::string note;    // of an ok file that is no release file (a manifest): what it holds
  checked_release release;
};

// The ok files of one release must hold the same bytes, each held against the release's first.
// A file that differs from it is BAD; since every ok file carries a stamp, there is then no
// telling which is sound, and every file it differs from is BAD too.
void hold_to_release_references(std::vector<file_verdict>& verdicts);

// The files of one release, as they are checked one at a time: the bytes of the first ok one,
// which every later one is held to, and, once one differs from them, the reason every file that
// holds the first's bytes is BAD for.
struct release_group {
  std::vector<size_t> members;  // places in the verdicts, in order
  std::vector<uint8_t> reference_bytes;
  bool disputed = false;
  std::string disputed_reason;
};
using release_groups = std::map<std::string, release_group>;  // by release key

// hold_to_release_references one file at a time, for a checker that keeps one image per release
// in memory: the ok file at verdicts[index], just checked, is held to the files of its release
// before it, and those to it, with the same verdicts and reasons. Its bytes are moved into its
// group when it is the release's first and dropped otherwise; a group may be dropped once no
// later file can belong to it.
void hold_to_release_group(release_groups& groups, std::vector<file_verdict>& verdicts,
                           size_t index);

// The name of a verdict of the bootloader's check, as its BAD lines give it: "BAD_CRC" for
// VELLUMTIDE_APP_BAD_CRC.
const char* bootloader_status_name(vellumtide_app_status status);

// The part of an ok line in parentheses: "20 bytes, app size 0x0014, app CRC 513D, ...".
std::string describe_release(const checked_release& release);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CHECK_IMAGE_CHECKS_H_
