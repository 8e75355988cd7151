// The programs' whole contact with the file system, one platform to a file (file_system-posix.cc,
// file_system-win32.cc). A release folder is opened once and held: every file in it is looked
// up, opened, written, renamed and removed relative to that handle, so that a folder moved or
// replaced under a run cannot send one of its steps elsewhere. An entry is opened without
// following a link and without blocking, and is removed only through what was opened, so that
// what was looked at is what goes.
#ifndef VELLUMTIDE_PROGRAMS_FILE_SYSTEM_H_
#define VELLUMTIDE_PROGRAMS_FILE_SYSTEM_H_

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/path_parts.h"

namespace vellumtide {

// A file's identity on its system: two names with one identity are one file.
struct file_identity {
  uint64_t device = 0;
  uint64_t index = 0;
  bool known = false;
};
inline bool same_file(const file_identity& a, const file_identity& b) {
  return a.known && b.known && a.device == b.device && a.index == b.index;
}

// A folder held open. path is the folder as it was given, with a separator added where the file
// names need one ("" for the current folder); it is for the console, and on Windows for the
// names of the files in the folder, which the held handle keeps from being moved or replaced.
struct open_folder {
  intptr_t handle = -1;
  std::string path;
  intptr_t lock = -1;  // where the lock is held by a handle of its own
  // When set, called before the first file in the folder is replaced: false stops the write.
  const std::function<bool()>* before_change = nullptr;
};

// Opens the folder at path (a link given as the folder is followed, once). An empty path is the
// current folder.
bool open_folder_at(const std::string& path, open_folder& folder, std::string& reason);
void close_folder(open_folder& folder);

// No folder held: the names given to the functions below are whole paths, looked up as they
// stand (the tool's own files, named on its command line).
open_folder names_as_given();

// Takes the folder's exclusive lock, waiting up to wait for a run that holds it. The lock goes
// with close_folder, or with the process.
enum class folder_lock { taken, timed_out, failed };
folder_lock lock_folder(open_folder& folder, std::chrono::milliseconds wait, std::string& reason);

// The names directly in the folder, "." and ".." left out.
bool list_folder(const open_folder& folder, std::vector<std::string>& names, std::string& reason);

enum class entry_kind { absent, regular, link, folder, other };

// An entry of an open folder, opened for reading (a regular file only) without following a link
// and without blocking.
struct folder_entry {
  intptr_t handle = -1;
  entry_kind kind = entry_kind::absent;
  file_identity identity;
};

// Looks at name in folder and opens it when it is a regular file; false, with reason, when it
// cannot be looked at or opened. An absent name is kind absent, and true.
bool open_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                std::string& reason);
// open_entry's two halves: the look (the kind and identity, nothing opened) and the open of what
// was looked at, which never follows a link and keeps the entry only when the file opened is the
// one looked at (anything else, a link put in its place included, is kind link or other).
bool look_at_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                   std::string& reason);
bool open_looked_at(const open_folder& folder, const std::string& name, folder_entry& entry,
                    std::string& reason);
void close_entry(folder_entry& entry);

// What name in folder is, without opening or following it.
bool entry_identity(const open_folder& folder, const std::string& name, entry_kind& kind,
                    file_identity& identity);

// The next bytes of an opened entry, up to capacity of them: got is 0 at its end.
bool read_entry_part(const folder_entry& entry, char* buffer, size_t capacity, size_t& got);

// The bytes of a regular file just opened, from its start, up to limit + 1 of them (so that a file
// over the limit shows itself). They are read straight into bytes, which grows as it fills, from
// size_hint + 1 bytes (the size the file had when it was opened, when known): no block is copied.
inline bool read_entry(const folder_entry& entry, size_t limit, std::string& bytes,
                       size_t size_hint = 0) {
  const size_t most = limit + 1;
  size_t used = 0;
  bytes.resize(std::min(most, std::max(size_hint + 1, size_t{1} << 16)));
  while (used < most) {
    if (used == bytes.size()) bytes.resize(std::min(most, bytes.size() * 2));
    size_t got = 0;
    if (!read_entry_part(entry, &bytes[used], bytes.size() - used, got)) {
      bytes.resize(used);
      return false;
    }
    if (got == 0) break;
    used += got;
  }
  bytes.resize(used);
  return true;
}

// read_entry for a file to be read whole: false, with the reason, when it cannot be read to its
// end ("cannot be read to its end") or holds more than limit bytes (too_large).
inline bool read_whole_entry(const folder_entry& entry, size_t limit, const char* too_large,
                             std::string& contents, std::string& reason, size_t size_hint = 0) {
  if (!read_entry(entry, limit, contents, size_hint)) {
    reason = "cannot be read to its end";
    return false;
  }
  if (contents.size() > limit) {
    reason = too_large;
    return false;
  }
  return true;
}

// Removes the opened entry name from folder, the file that was opened and nothing else.
// removed: it is gone. changed: name no longer is that file, and whatever is under it stays
// there. failed, with reason: the removal failed, or what name held could not be put back (the
// reason names where it is).
enum class removal { removed, changed, failed };
removal remove_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                     std::string& reason);
// Whether file_name is where remove_entry holds a checked file just before it goes: one left by
// a run that was killed there is a checked file, removed by its name and form.
bool is_removal_leftover(std::string_view file_name);

// The pieces of a write through a temporary file, in folder. The file is created exclusively and
// never through a link; it is placed under its final name, or discarded, through its handle.
intptr_t create_new_file(const open_folder& folder, const std::string& name, bool& name_taken);
bool write_all(intptr_t file, std::string_view bytes);
void allocate_blocks(intptr_t file, size_t length);
// Closes file, written under the name from, and renames it over to. placed only when to then
// holds the very file written; otherwise reason says why, and from is removed when it still is
// that file, or left (stranded, with last_system_error saying why) when it cannot be.
enum class file_placing { placed, close_failed, rename_failed, not_the_file_written };
file_placing place_written_file(const open_folder& folder, intptr_t file, const std::string& from,
                                const std::string& to, std::string& reason, bool& stranded);
// Closes file, written under the name from, and removes it when from still is that file: false
// when it stays.
bool discard_written_file(const open_folder& folder, intptr_t file, const std::string& from);
constexpr intptr_t no_file = -1;

// What a dry run asks before it says a change would be made: whether name in folder could be
// created or replaced (no folder in its place, nothing immutable or read-only), removed (the
// same), and whether a folder could be made in the existing folder path. false, with why, when
// the change would fail.
bool can_create_entry(const open_folder& folder, const std::string& name, std::string& why);
bool can_remove_entry(const open_folder& folder, const std::string& name, std::string& why);
bool can_make_in(const std::string& path, std::string& why);

// The system's own words for why the last of the calls above that failed did: read at once after
// the failure, before any other call.
std::string last_system_error();

// Random bits from the system; where it has none to give, the clock stands in.
uint64_t random_bits();

// The identity of the file at path, following links (the input as it was given).
bool path_identity(const std::string& path, file_identity& identity);

// Why read_regular_file read no file: the value a caller words its own reason from.
enum class read_failure { none, not_opened, not_regular, unreadable, too_large };

// Reads the regular file at path whole, opened without blocking: a FIFO, a device or a folder is
// refused at once as "not a regular file", a file over limit bytes as too_large. reason is
// "cannot be opened" (errno says why), "not a regular file", too_large or "cannot be read to
// its end", and failure the same as a value.
bool read_regular_file(const std::string& path, size_t limit, const char* too_large,
                       std::string& contents, std::string& reason, read_failure& failure);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_FILE_SYSTEM_H_
