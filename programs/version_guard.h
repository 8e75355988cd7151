// vellumtide-release's guard against the wrong version: a release whose tag is not the version
// the build expects (--expect-version, fed from the build's own version such as git describe),
// and a release that replaces a newer one, or the same version with other bytes, in its folder
// (--require-newer). Both are decided before anything in the folder changes.
#ifndef VELLUMTIDE_PROGRAMS_VERSION_GUARD_H_
#define VELLUMTIDE_PROGRAMS_VERSION_GUARD_H_

#include <cstdint>
#include <string>

#include "programs/console.h"
#include "core/release_image.h"

namespace vellumtide {

// The version bytes of a tag, at 0xC4 and 0xC5; ordered as the pair (major, minor).
struct release_version {
  uint8_t major = 0;
  uint8_t minor = 0;
};

inline bool operator<(const release_version& a, const release_version& b) {
  return a.major != b.major ? a.major < b.major : a.minor < b.minor;
}
inline bool operator==(const release_version& a, const release_version& b) {
  return a.major == b.major && a.minor == b.minor;
}

inline release_version version_of(const release_image& image) {
  return release_version{image.tag_byte2, image.tag_byte3};
}

// "V3.4", or "VDB7" for a "DB" build: as the release names show it.
std::string shown_version(const release_version& version);

// MAJOR.MINOR, each a decimal number from 0 to 255 ("3.4"; a "DB" build's DB7 is 219.7). False,
// with the reason, for anything else.
bool parse_expected_version(const std::string& text, release_version& version, std::string& reason);

// Whether the image's tag holds the expected version; false, with the reason naming both and
// the bytes at 0xC4 and 0xC5, otherwise.
bool tag_has_version(const release_image& image, const release_version& expected,
                     std::string& reason);

// What the folder holds of an earlier release of the name: its highest version, and whether a
// release of the new version there holds other bytes than the new one.
struct earlier_release {
  bool found = false;
  release_version highest;
  bool same_version_other_bytes = false;
};

// The new release against the earlier one: a line when it replaces a newer version; with
// require_newer, false and the reason for that and for the same version with other bytes. An
// identical release again always passes.
bool guard_earlier_release(const earlier_release& earlier, const release_version& now,
                           bool require_newer, console& out, std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_VERSION_GUARD_H_
