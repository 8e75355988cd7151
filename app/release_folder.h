// A release made into a folder, as a build step makes it: the folder ends up holding this
// release's files and a release.txt that names them, beside whatever else it held. The only
// files it removes are earlier releases of the same base name (and their leftover temporary
// files, and release.txt), directly in the folder, never a folder and never through a link: a
// folder a user hands over stays theirs.
#ifndef VELLUMTIDE_APP_RELEASE_FOLDER_H_
#define VELLUMTIDE_APP_RELEASE_FOLDER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "core/release.h"

namespace vellumtide {

struct folder_release_request {
  std::string input;   // the Intel HEX file, by its whole name
  int32_t out_size = 0;
  std::string types;   // the letters c, b, a, d
  std::string name;    // the release names' base: a file name, no folder
  std::string folder;  // made with its parents when missing
  // When set, a release made in memory goes on only when this takes it; false, with the reason,
  // ends the run before anything on disk changes.
  std::function<bool(const release& made, console& out, std::string& reason)> accept;
};

struct folder_release_outcome {
  std::vector<std::string> written;  // the release files, folder included, in the order c, b, a, d
  std::vector<std::string> removed;  // the files of earlier releases removed
  std::string failure;               // why the release is not complete
  std::string advice;  // for an input that gave no release: what was found and what to do
};

// The manifest beside a complete release: its files' names, one to a line.
constexpr std::string_view manifest_name = "release.txt";

// Whether file_name (no folder) is a file that a release of base name may remove: a release
// file of that base name, a temporary file the tool leaves of one, or the manifest. The
// contents of a candidate Intel HEX file are looked at by the caller (see below).
bool is_release_file_of(std::string_view file_name, std::string_view name);

// Makes the release in memory, then: removes the folder's release.txt, writes the release
// files, removes the stale files of earlier releases of the name, and writes release.txt. The
// lines of the tool go to out, with a line for each file removed. A missing, unreadable or
// refused input changes nothing on disk. True for a complete release: every file written and
// listed in release.txt.
bool release_into_folder(const folder_release_request& request, console& out,
                         folder_release_outcome& outcome);

}  // namespace vellumtide

#endif  // VELLUMTIDE_APP_RELEASE_FOLDER_H_
