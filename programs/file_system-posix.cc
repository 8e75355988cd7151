// The file system on POSIX: a folder is a descriptor opened with O_DIRECTORY, and everything in
// it goes through the *at calls relative to that descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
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

// Looked at first, opened only when it is a regular file, so that a device is never opened at
// all; the open then may not follow a link nor wait for a writer, and must find the same file.
bool open_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                std::string& reason) {
  entry = folder_entry();
  if (!entry_identity(folder, name, entry.kind, entry.identity)) {
    reason = error_text();
    return false;
  }
  if (entry.kind != entry_kind::regular) return true;
  const int file = open_retrying(descriptor(folder.handle), name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
  entry.handle = file;
  entry.kind = kind_of(status);
  entry.identity = identity_of(status);
  return true;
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

bool remove_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                  std::string& reason) {
  entry_kind kind = entry_kind::absent;
  file_identity now;
  if (!entry_identity(folder, name, kind, now) || !same_file(now, entry.identity)) {
    reason = "it changed since it was read";
    return false;
  }
  if (unlinkat(descriptor(folder.handle), name.c_str(), 0) != 0) {
    reason = error_text();
    return false;
  }
  if (!entry_identity(folder, name, kind, now) || same_file(now, entry.identity)) {
    reason = "it is still there";
    return false;
  }
  return true;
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

bool close_file(intptr_t file) { return close(descriptor(file)) == 0; }

bool replace_file(const open_folder& folder, const std::string& from, const std::string& to) {
  return renameat(descriptor(folder.handle), from.c_str(), descriptor(folder.handle), to.c_str()) ==
         0;
}

bool remove_file(const open_folder& folder, const std::string& name) {
  return unlinkat(descriptor(folder.handle), name.c_str(), 0) == 0;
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
                       std::string& contents, std::string& reason) {
  contents.clear();
  const int file = open_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    reason = "cannot be opened";
    return false;
  }
  struct stat status;
  bool ok = fstat(file, &status) == 0;
  if (!ok || !S_ISREG(status.st_mode)) {
    reason = ok ? "not a regular file" : "cannot be read to its end";
    close(file);
    return false;
  }
  // A file whose size is known is refused from it, before anything is read into memory.
  if (static_cast<uint64_t>(status.st_size) > limit) {
    reason = too_large;
    close(file);
    return false;
  }
  folder_entry entry;
  entry.handle = file;
  ok = read_whole_entry(entry, limit, too_large, contents, reason);
  close(file);
  return ok;
}

}  // namespace vellumtide
