// Checking release files before they are flashed or shipped: each file's bytes against its name's
// tag and the bootloader's stamp and app CRC, and the files of one release against each other.
// What a sound release holds is described in docs/release-format.md.
#ifndef VELLUMTIDE_CHECK_RELEASE_CHECK_H_
#define VELLUMTIDE_CHECK_RELEASE_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/release_names.h"
#include "core/release_tag.h"

namespace vellumtide {

// What the released bytes say about themselves, once they have passed.
struct image_check {
  int32_t app_size = 0;
  uint16_t app_crc = 0;
  uint16_t crc = 0;                // of all the bytes; the tag's out_crc
  bool stamp_overwritten = false;  // data ended at 0xC7..0xCB: the app CRC lies on the stamp
  bool no_stamp = false;           // the bytes end before 0xCC; app_size is their number
  bool tag_overwritten = false;    // data ended at 0xC1..0xC5: the app CRC lies on tag bytes
  bool tag_past_end = false;       // some tag bytes lie at or beyond the end
};

// The checks every format shares, on the released bytes: 4 to 65536 of them; a length stamp at
// 0xC8 whose app_size fits and whose app CRC at app_size - 4 is the CRC of the bytes before it;
// the tag bytes at 0xC2..0xC5 and the CRC of all the bytes as the tag says. A stamp or tag byte
// that the app CRC legitimately covers is recognised, not taken for damage.
bool check_release_bytes(const std::vector<uint8_t>& bytes, const release_tag& tag,
                         image_check& result, std::string& reason);

struct checked_release {
  std::string release_key;  // base name and tag: files with one key are one release
  std::vector<uint8_t> bytes;
  image_check image;
  // A length stamp, or a header or Intel HEX expansion: what a raw binary or byte list without a
  // stamp lacks to show zero bytes gained or lost at the front.
  bool strong_evidence = false;
};

// The release a file of this name belongs to: the base name the tool was given, folder part
// included, and the tag.
std::string release_key_of(const release_name& name);

// One release file, held in memory, under its name; the name may hold a folder part.
bool check_release_text(std::string_view file_name, std::string_view contents,
                        checked_release& release, std::string& reason);

// One file given to the checker, and what it was found to be.
struct file_verdict {
  std::string file;
  bool ok = false;
  std::string reason;  // why not, when not ok
  checked_release release;
};

// The ok files of one release must hold the same bytes, and each is held against the release's
// reference: its first file with strong evidence, else its first file. A file that differs from
// the reference is BAD. When a file of the reference's own strength differs from it, there is no
// telling which is sound, and every file of the release is BAD.
void hold_to_release_references(std::vector<file_verdict>& verdicts);

// The part of an ok line in parentheses: "20 bytes, app size 0x0014, app CRC 513D, ...".
std::string describe_release(const checked_release& release);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CHECK_RELEASE_CHECK_H_
