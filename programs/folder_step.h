// A release made into a folder, as a build step makes it: the folder ends up holding this
// release's files and a release.txt that names them, beside whatever else it held. The folder is
// opened once and held for the run, and locked, so that one release at a time is made in it. The
// only files it removes are earlier releases of the same base name, by name and by content (the
// checker's verdict on the file), their leftover temporary files, and release.txt when it is a
// list of release files: regular files directly in the folder, never a folder and never through
// a link, never the input. A folder a user hands over stays theirs.
#ifndef VELLUMTIDE_PROGRAMS_FOLDER_STEP_H_
#define VELLUMTIDE_PROGRAMS_FOLDER_STEP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/advice_terms.h"
#include "programs/console.h"
#include "programs/factory_step.h"
#include "core/release.h"

namespace vellumtide {

struct folder_release_request {
  std::string input;  // the Intel HEX file, by its whole name
  int32_t out_size = 0;
  std::string types;           // the letters c, b, a, d
  std::string name;            // the release names' base: a file name, no folder
  std::string folder;          // made with its parents when missing
  bool select_window = false;  // release only the data of window, leaving out the others'
  uint32_t window = 0;
  bool keep_left_out_bytes = false;  // with select_window: for the extra files, below
  bool dry_run = false;    // say what the run would write, keep and remove; change nothing
  uint64_t slot_size = 0;  // the bootloader's slot, for release.json; 0 without one
  // Refuse a release older than the one of the name in the folder, or of its version with other
  // bytes (programs/version_guard.h).
  bool require_newer = false;
  advice_terms terms;  // how the advice after a refusal names options and pages
  // How long a run waits for another run's lock on the folder.
  std::chrono::milliseconds lock_wait = std::chrono::seconds(60);
  // When set, a release made in memory goes on only when this takes it; false, with the reason,
  // ends the run before anything on disk changes.
  std::function<bool(const release& made, console& out, std::string& reason)> accept;
  // When set, called with the name of each earlier release file that was checked and is to be
  // removed, just before its removal: the way in for a test of what happens between the two.
  std::function<void(const std::string& file_name)> checked;
  // When set, files made from the release in memory (the factory files) go beside the release
  // files: made after accept and before anything on disk changes (false, with the reason, ends
  // the run), written after the release files and listed in release.txt and release.json with
  // them. Each is then read back and held to check_extra (written false in a dry run, for the
  // bytes it would write).
  std::function<bool(const release& made, console& out, std::vector<extra_file>& files,
                     std::string& reason)>
      extra_files;
  std::function<bool(const std::string& path, std::string_view bytes, const release& made,
                     bool written, console& out, std::string& reason)>
      check_extra;
  // The files extra_files reads (the bootloader): refused as the input is when the run would
  // replace or remove one of them.
  std::vector<std::string> extra_inputs;
};

struct folder_release_outcome {
  std::vector<std::string> written;  // the release files, folder included, in the order c, b, a, d
  std::vector<std::string> removed;  // the files of earlier releases removed
  std::vector<std::string> kept;     // files under release names of the name that stay
  std::string failure;               // why the release is not complete
  std::string advice;  // for an input that gave no release: what was found and what to do
};

// Whether file_name (no folder) is a file that a release of base name may remove: a release
// file or a factory file of that base name, a temporary file the tool leaves of one, or one of
// the two manifests. This is the name alone; what the file holds decides (see below).
bool is_release_file_of(std::string_view file_name, std::string_view name);

// Whether bytes, under the release name file_name, are a release file of base name: the
// checker's verdict on them is ok (the tag and CRC of the name agree with what they hold), and a
// ".hex" file is the format its name gives for name. False, with the reason, otherwise.
bool holds_release_of(std::string_view file_name, std::string_view name, std::string_view bytes,
                      std::string& reason);

// A NAME that can be a release's base name: false, with the reason, for a control character
// (0x00 to 0x1F, 0x7F), which would break release.txt's lines and the console's.
bool usable_release_name(std::string_view name, std::string& reason);

// Makes the release in memory, then, holding the folder and its lock: refuses an input that the
// release would replace or remove, and a release.json that is not a release manifest (it stays);
// holds the release to the earlier one of the name (the version guard); removes the folder's
// release.txt and release.json before the first file that changes (one that already holds what
// this release would write there stays while none of the release's files changes), writes the
// release files, removes the stale files of earlier releases of the name one at a time (saying
// for each other file under one of their names that it is kept, and why), and writes
// release.json and then release.txt. The lines of the tool go to out. A missing, unreadable,
// refused or non-regular input changes nothing on disk. True for a complete release: every file
// written and listed in release.txt. A dry run waits for the lock as the run does, says what it
// would do, changes nothing, and ends as the run would: what would stop a change (a folder in a
// file's place, an immutable file, a folder that cannot be made) is looked for.
bool release_into_folder(const folder_release_request& request, console& out,
                         folder_release_outcome& outcome);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_FOLDER_STEP_H_
