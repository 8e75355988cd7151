// What vellumtide-release adds to the tool's lines about a release, for a reader who never saw
// the tool: what the tool's terse size lines mean, what OUT_SIZE asked for, and one line at the
// end that names the release. The tool's own lines stay as they are.
#ifndef VELLUMTIDE_PROGRAMS_RELEASE_SUMMARY_H_
#define VELLUMTIDE_PROGRAMS_RELEASE_SUMMARY_H_

#include <cstdint>
#include <string>

#include "core/release.h"

namespace vellumtide {

// The tool's "app size" and "CRC" in words: the app size in bytes, and which CRC is which.
std::string app_size_line(const release& made);

// What OUT_SIZE asked for, by the tool's rule: above 100 a block of OUT_SIZE - 100 KiB the
// release grows to a multiple of; 1 to 100 a minimum in KiB; below 1 nothing. Empty for 0.
std::string out_size_line(int32_t out_size);

// The release's last line: its base name (NAME and the tag), the app CRC in the image and the
// release CRC in the names, the release's size and its folder (as the console names its files).
// dry_run: what a run would release.
std::string released_line(const std::string& name, const release& made, const std::string& folder,
                          bool dry_run);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_RELEASE_SUMMARY_H_
