// vellumtide-check through release.json: every file the manifest names is read and held to it
// (present, its size and SHA-256), checked as any release file is, and held to the manifest's
// own fields (name, tag, CRCs, sizes, slot); each difference is a BAD line of its own that names
// the field and both values. A release file of the manifest's name in its folder that it does
// not name is BAD too: the folder step leaves none.
#ifndef VELLUMTIDE_PROGRAMS_MANIFEST_CHECK_H_
#define VELLUMTIDE_PROGRAMS_MANIFEST_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/image_checks.h"

namespace vellumtide {

// The checker's read of one file: whole, up to limit bytes (a release file's 8 MiB unless told),
// opened without blocking and only when it is a regular file; an open that fails says the
// system's reason.
bool read_file_to_check(const std::string& path, std::string& contents, std::string& reason,
                        size_t limit = largest_release_file,
                        const char* over_limit = too_large_for_release_file);

// Whether path names a release.json (by its file name).
bool is_release_json(const std::string& path);

// The verdicts of the manifest at path, appended to verdicts, every one decided: the manifest's
// own, then its files', then those of files it leaves out. slot_size, when not 0, stands in for
// the manifest's slot.
void check_through_manifest(const std::string& path, uint64_t slot_size,
                            std::vector<file_verdict>& verdicts);

// For a release.txt at listing_path beside a release.json: the verdicts of the manifest, and the
// listing's own, which is ok when it lists the manifest's files in its order.
void check_listing_through_manifest(const std::string& listing_path,
                                    const std::vector<std::string>& listed, uint64_t slot_size,
                                    std::vector<file_verdict>& verdicts);

// The release.json beside the file at path, when there is one.
bool release_json_beside(const std::string& path, std::string& json_path);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_MANIFEST_CHECK_H_
