// The file system on POSIX: a folder is a descriptor opened with O_DIRECTORY, and everything in
// it goes through the *at calls relative to that descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "programs/file_system.h"

namespace vellumtide {

const char folder_separators[] = "/";

namespace {

// How often a run that waits for the folder's lock tries it again.
constexpr std::chrono::milliseconds lock_retry{5};

int descriptor(intptr_t handle) { return static_cast<int>(handle); }

file_identity identity_of(const struct stat& status) {
  file_identity identity;
  identity.device = static_cast<uint64_t>(status.st_dev);
  identity.index = static_cast<uint64_t>(status.st_ino);
  identity.known = true;
  return identity;
}

entry_kind kind_of(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return entry_kind::regular;
  if (S_ISLNK(status.st_mode)) return entry_kind::link;
  if (S_ISDIR(status.st_mode)) return entry_kind::folder;
  return entry_kind::other;
}

int open_retrying(int folder, const char* name, int flags, mode_t mode = 0) {
  int file;
  do {
    file = openat(folder, name, flags, mode);
  } while (file < 0 && errno == EINTR);
  return file;
}

std::string error_text() { return std::strerror(errno); }

}  // namespace

bool open_folder_at(const std::string& path, open_folder& folder, std::string& reason) {
  folder = open_folder();
  const int handle = open_retrying(AT_FDCWD, path.empty() ? "." : path.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) {
    reason = error_text();
    return false;
  }
  folder.handle = handle;
  folder.path = path;
  if (!path.empty() && path.back() != '/') folder.path += '/';
  return true;
}

open_folder names_as_given() {
  open_folder folder;
  folder.handle = AT_FDCWD;
  return folder;
}

void close_folder(open_folder& folder) {
  if (folder.handle >= 0) close(descriptor(folder.handle));
  folder.handle = -1;
}

// flock on the folder's own descriptor: no file is made for it, and it goes with the process.
folder_lock lock_folder(open_folder& folder, std::chrono::milliseconds wait, std::string& reason) {
  const auto give_up = std::chrono::steady_clock::now() + wait;
  while (flock(descriptor(folder.handle), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      reason = error_text();
      return folder_lock::failed;
    }
    if (std::chrono::steady_clock::now() >= give_up) return folder_lock::timed_out;
    std::this_thread::sleep_for(lock_retry);
  }
  return folder_lock::taken;
}

bool list_folder(const open_folder& folder, std::vector<std::string>& names, std::string& reason) {
  names.clear();
  // A descriptor of its own, so that reading the entries leaves the held one as it is.
  const int listed =
      open_retrying(descriptor(folder.handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listed < 0 ? nullptr : fdopendir(listed);
  if (entries == nullptr) {
    reason = error_text();
    if (listed >= 0) close(listed);
    return false;
  }
  errno = 0;
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const bool ok = errno == 0;
  if (!ok) reason = error_text();
  closedir(entries);
  return ok;
}

bool entry_identity(const open_folder& folder, const std::string& name, entry_kind& kind,
                    file_identity& identity) {
  struct stat status;
  identity = file_identity();
  if (fstatat(descriptor(folder.handle), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    kind = entry_kind::absent;
    return errno == ENOENT || errno == ENOTDIR;
  }
  kind = kind_of(status);
  identity = identity_of(status);
  return true;
}

bool look_at_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                   std::string& reason) {
  entry = folder_entry();
  if (!entry_identity(folder, name, entry.kind, entry.identity)) {
    reason = error_text();
    return false;
  }
  return true;
}

// The open may not follow a link nor wait for a writer, and must find the file looked at.
bool open_looked_at(const open_folder& folder, const std::string& name, folder_entry& entry,
                    std::string& reason) {
  if (entry.kind != entry_kind::regular) return true;
  const int file = open_retrying(descriptor(folder.handle), name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (file < 0) {
    // Swapped for a link or something else since it was looked at.
    if (errno == ELOOP || errno == ENXIO) {
      entry.kind = errno == ELOOP ? entry_kind::link : entry_kind::other;
      return true;
    }
    reason = error_text();
    return false;
  }
  if (fstat(file, &status) != 0) {
    reason = error_text();
    close(file);
    return false;
  }
  const file_identity looked = entry.identity;
  entry.kind = kind_of(status);
  entry.identity = identity_of(status);
  if (entry.kind != entry_kind::regular || !same_file(looked, entry.identity)) {
    if (entry.kind == entry_kind::regular) entry.kind = entry_kind::other;
    close(file);
    return true;
  }
  entry.handle = file;
  return true;
}

// Looked at first, opened only when it is a regular file, so that a device is never opened at
// all.
bool open_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                std::string& reason) {
  return look_at_entry(folder, name, entry, reason) && open_looked_at(folder, name, entry, reason);
}

void close_entry(folder_entry& entry) {
  if (entry.handle >= 0) close(descriptor(entry.handle));
  entry.handle = -1;
}

bool read_entry_part(const folder_entry& entry, char* buffer, size_t capacity, size_t& got) {
  ssize_t read_now;
  do {
    read_now = read(descriptor(entry.handle), buffer, capacity);
  } while (read_now < 0 && errno == EINTR);
  got = read_now > 0 ? static_cast<size_t>(read_now) : 0;
  return read_now >= 0;
}

namespace {

constexpr std::string_view removal_prefix = ".vellumtide-removing~";
constexpr std::string_view kept_prefix = ".vellumtide-kept~";
constexpr size_t private_letters = 12;
constexpr std::string_view private_alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

// A name of the folder that nothing else uses, under prefix: where a file is held while it is
// made sure of, before it is removed (removal_prefix), or where an entry that could not be put
// back stays (kept_prefix), which no run removes.
std::string private_name(std::string_view prefix) {
  uint64_t bits = random_bits();
  std::string name(prefix);
  for (size_t i = 0; i < private_letters; ++i, bits /= private_alphabet.size()) {
    name += private_alphabet[bits % private_alphabet.size()];
  }
  return name;
}

// Renames from to a new private name under prefix: false, errno set, when none could be had.
bool rename_no_replace(int folder, const std::string& from, const std::string& to);
bool rename_to_private(int folder, const std::string& from, std::string_view prefix,
                       std::string& to) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    to = private_name(prefix);
    if (rename_no_replace(folder, from, to)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Renames from to to in folder, never over an entry that is there.
bool rename_no_replace(int folder, const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // A file system without the flag: the look below stands in for it.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  struct stat status;
  if (fstatat(folder, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    errno = EEXIST;
    return false;
  }
  return renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

}  // namespace

// No removal by handle: the entry is renamed to a private name first, and only what then sits
// under that name is looked at and removed, so that an entry renamed onto name meanwhile is never
// the one removed; it is put back under name, or left under the private name when something took
// name since.
removal remove_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                     std::string& reason) {
  const int at = descriptor(folder.handle);
  std::string held;
  if (!rename_to_private(at, name, removal_prefix, held)) {
    if (errno == ENOENT) return removal::changed;
    reason = error_text();
    return removal::failed;
  }
  entry_kind kind = entry_kind::absent;
  file_identity now;
  const bool same = entry_identity(folder, held, kind, now) && kind == entry_kind::regular &&
                    same_file(now, entry.identity);
  if (same && unlinkat(at, held.c_str(), 0) == 0) return removal::removed;
  const std::string failure = same ? error_text() : std::string();
  if (rename_no_replace(at, held, name)) {
    if (!same) return removal::changed;
    reason = failure;
    return removal::failed;
  }
  // Something took name meanwhile: what was moved stays, under a name no run removes.
  std::string kept;
  const bool moved = rename_to_private(at, held, kept_prefix, kept);
  reason = "it was moved to be removed, and " +
           (same ? "cannot be removed (" + failure + ")" : std::string("is not the file checked")) +
           "; something took its name since, so it is left as " + folder.path +
           (moved ? kept : held);
  return removal::failed;
}

bool is_removal_leftover(std::string_view file_name) {
  if (file_name.size() != removal_prefix.size() + private_letters ||
      file_name.substr(0, removal_prefix.size()) != removal_prefix) {
    return false;
  }
  return file_name.find_first_not_of(private_alphabet, removal_prefix.size()) ==
         std::string_view::npos;
}

// O_EXCL with O_CREAT fails on any existing entry; O_NOFOLLOW says so for a link as well.
intptr_t create_new_file(const open_folder& folder, const std::string& name, bool& name_taken) {
  const int file = open_retrying(descriptor(folder.handle), name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  name_taken = file < 0 && errno == EEXIST;
  return file;
}

bool write_all(intptr_t file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor(file), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write that takes nothing and says no error has found no room.
    if (written == 0) errno = ENOSPC;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// ext4 writes a file back at once when it is renamed over another while its blocks are still
// to be allocated (it guards replace-by-rename that way), which made a changed release cost twice
// an unchanged one. Blocks allocated before the write leave the rename as cheap as any other.
// Only a hint: where it fails, the write says whether the bytes fit.
void allocate_blocks(intptr_t file, size_t length) {
#ifdef __linux__
  if (length > 0) (void)fallocate(descriptor(file), 0, 0, static_cast<off_t>(length));
#else
  (void)file;
  (void)length;
#endif
}

namespace {

// Removes from when it still is the file written: a name someone else's entry took is left.
bool remove_if_written(const open_folder& folder, const std::string& from,
                       const file_identity& written) {
  entry_kind kind = entry_kind::absent;
  file_identity now;
  if (!entry_identity(folder, from, kind, now)) return false;
  if (kind == entry_kind::absent) return true;
  return same_file(now, written) && unlinkat(descriptor(folder.handle), from.c_str(), 0) == 0;
}

// What a temporary file swapped during its rename is, in the failure's words.
constexpr const char* not_the_file_written_reason =
    "what its name holds after the rename is not the file written";

file_identity identity_of_file(int file) {
  struct stat status;
  return fstat(file, &status) == 0 ? identity_of(status) : file_identity();
}

}  // namespace

// POSIX renames by name only: what the rename put under to is then held to the file written.
file_placing place_written_file(const open_folder& folder, intptr_t file, const std::string& from,
                                const std::string& to, std::string& reason, bool& stranded) {
  const file_identity written = identity_of_file(descriptor(file));
  stranded = false;
  file_placing placing = file_placing::placed;
  if (close(descriptor(file)) != 0) {
    placing = file_placing::close_failed;
  } else if (renameat(descriptor(folder.handle), from.c_str(), descriptor(folder.handle),
                      to.c_str()) != 0) {
    placing = file_placing::rename_failed;
  } else {
    entry_kind kind = entry_kind::absent;
    file_identity now;
    if (entry_identity(folder, to, kind, now) && kind == entry_kind::regular &&
        same_file(now, written)) {
      return file_placing::placed;
    }
    // What was renamed is someone else's; it stays where the rename put it.
    reason = not_the_file_written_reason;
    return file_placing::not_the_file_written;
  }
  reason = error_text();
  stranded = !remove_if_written(folder, from, written);
  return placing;
}

bool discard_written_file(const open_folder& folder, intptr_t file, const std::string& from) {
  const file_identity written = identity_of_file(descriptor(file));
  close(descriptor(file));
  return remove_if_written(folder, from, written);
}

namespace {

// The flags that stop a change even for root: immutable, and append only.
bool is_unchangeable(int file) {
#ifdef FS_IOC_GETFLAGS
  int flags = 0;
  if (ioctl(file, FS_IOC_GETFLAGS, &flags) == 0) {
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  }
#else
  (void)file;
#endif
  return false;
}

bool folder_changeable(int folder, std::string& why) {
  if (faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    why = error_text();
    return false;
  }
  if (is_unchangeable(folder)) {
    why = "the folder is immutable";
    return false;
  }
  return true;
}

// Whether the entry name, a regular file, is immutable or append only: a folder's entries are
// looked at, and only a regular file opened, never a device.
bool entry_unchangeable(const open_folder& folder, const std::string& name) {
  folder_entry entry;
  std::string ignored;
  if (!open_entry(folder, name, entry, ignored) || entry.kind != entry_kind::regular) return false;
  const bool unchangeable = is_unchangeable(descriptor(entry.handle));
  close_entry(entry);
  return unchangeable;
}

}  // namespace

bool can_create_entry(const open_folder& folder, const std::string& name, std::string& why) {
  if (!folder_changeable(descriptor(folder.handle), why)) return false;
  entry_kind kind = entry_kind::absent;
  file_identity identity;
  entry_identity(folder, name, kind, identity);
  if (kind == entry_kind::folder) {
    why = "a folder is in its place";
    return false;
  }
  if (entry_unchangeable(folder, name)) {
    why = "the file in its place is immutable";
    return false;
  }
  return true;
}

bool can_remove_entry(const open_folder& folder, const std::string& name, std::string& why) {
  if (!folder_changeable(descriptor(folder.handle), why)) return false;
  if (entry_unchangeable(folder, name)) {
    why = "it is immutable";
    return false;
  }
  return true;
}

bool can_make_in(const std::string& path, std::string& why) {
  const int folder = open_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    why = error_text();
    return false;
  }
  const bool can = folder_changeable(folder, why);
  close(folder);
  return can;
}

std::string last_system_error() { return error_text(); }

uint64_t random_bits() {
  uint64_t bits = 0;
#ifdef __linux__
  if (getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) return bits;
#endif
  static uint64_t counter = 0;
  bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return bits * 0x9E3779B97F4A7C15u + ++counter;
}

bool path_identity(const std::string& path, file_identity& identity) {
  struct stat status;
  identity = file_identity();
  if (stat(path.c_str(), &status) != 0) return false;
  identity = identity_of(status);
  return true;
}

bool read_regular_file(const std::string& path, size_t limit, const char* too_large,
                       std::string& contents, std::string& reason, read_failure& failure) {
  failure = read_failure::none;
  // contents keeps its size until the file is read: a string used for one file after another
  // is filled with zeros only where it grows, before the bytes are read over them.
  const int file = open_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    contents.clear();
    reason = "cannot be opened";
    failure = read_failure::not_opened;
    return false;
  }
  struct stat status;
  bool ok = fstat(file, &status) == 0;
  if (!ok || !S_ISREG(status.st_mode)) {
    contents.clear();
    reason = ok ? "not a regular file" : "cannot be read to its end";
    failure = ok ? read_failure::not_regular : read_failure::unreadable;
    close(file);
    return false;
  }
  // A file whose size is known is refused from it, before anything is read into memory.
  if (static_cast<uint64_t>(status.st_size) > limit) {
    contents.clear();
    reason = too_large;
    failure = read_failure::too_large;
    close(file);
    return false;
  }
  folder_entry entry;
  entry.handle = file;
  ok = read_whole_entry(entry, limit, too_large, contents, reason,
                        static_cast<size_t>(status.st_size));
  if (!ok) failure = contents.size() > limit ? read_failure::too_large : read_failure::unreadable;
  close(file);
  return ok;
}

}  // namespace vellumtide
