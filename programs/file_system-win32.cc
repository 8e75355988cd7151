// The file system on Windows: a folder is a handle opened without FILE_SHARE_DELETE, so that it
// cannot be moved, removed or replaced while a run holds it, and its files are opened relative
// to that handle (NtCreateFile's root directory), listed through it and renamed into it, so that
// no path is looked up again. An entry is opened as itself (a reparse point included), without
// letting others write or remove it meanwhile, and is removed through that handle.
// rand_s, the system's random numbers, is declared only with this set before the C library's
// first header.
#define _CRT_RAND_S
#include <stdlib.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <thread>
#include <vector>

#include "programs/file_names.h"
#include "programs/file_system.h"

#include <cerrno>

namespace vellumtide {

const char folder_separators[] = "/\\:";

namespace {

// The lock of a release folder: a file of its holder's own making, created new, that only its
// holder can open and that goes when its holder's handle closes, however the holder ends. It
// holds lock_text, so that one the system left behind is known for what it is.
constexpr const char* lock_name = ".vellumtide-release.lock";
constexpr std::string_view lock_text = "vellumtide-release lock\r\n";
constexpr std::chrono::milliseconds lock_retry{5};

HANDLE native(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t held(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? no_file : reinterpret_cast<intptr_t>(handle);
}

constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens name in folder: relative to the held handle, or, with no folder held, by its path.
// disposition and options are NtCreateFile's; the error is left for GetLastError.
HANDLE open_in(const open_folder& folder, const std::string& name, ACCESS_MASK access, ULONG share,
               ULONG disposition, ULONG options) {
  if (folder.handle == no_file) {
    const DWORD creation = disposition == FILE_CREATE    ? CREATE_NEW
                           : disposition == FILE_OPEN_IF ? OPEN_ALWAYS
                                                         : OPEN_EXISTING;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if ((options & FILE_OPEN_REPARSE_POINT) != 0) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    if ((options & FILE_DELETE_ON_CLOSE) != 0) flags |= FILE_FLAG_DELETE_ON_CLOSE;
    return CreateFileW(wide_name(name).c_str(), access, share, nullptr, creation, flags, nullptr);
  }
  std::wstring wide = wide_name(name);
  UNICODE_STRING unicode;
  unicode.Buffer = wide.data();
  unicode.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  unicode.MaximumLength = unicode.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, native(folder.handle),
                             nullptr);
  IO_STATUS_BLOCK status;
  HANDLE file = INVALID_HANDLE_VALUE;
  const NTSTATUS result = NtCreateFile(&file, access | SYNCHRONIZE, &attributes, &status, nullptr,
                                       FILE_ATTRIBUTE_NORMAL, share, disposition,
                                       options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (result < 0) {
    SetLastError(RtlNtStatusToDosError(result));
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

std::string error_text() {
  wchar_t* text = nullptr;
  const DWORD error = GetLastError();
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string said = "system error " + std::to_string(error);
  if (length > 0 && text != nullptr) {
    std::wstring wide(text, length);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.')) {
      wide.pop_back();
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                          nullptr, nullptr);
      said = utf8;
    }
  }
  if (text != nullptr) LocalFree(text);
  return said;
}

bool not_found(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool describe(HANDLE file, entry_kind& kind, file_identity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(file, &information) == 0) return false;
  identity.device = information.dwVolumeSerialNumber;
  identity.index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  identity.known = true;
  const DWORD attributes = information.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    kind = entry_kind::link;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = entry_kind::folder;
  } else {
    kind = GetFileType(file) == FILE_TYPE_DISK ? entry_kind::regular : entry_kind::other;
  }
  return true;
}

// What the system will not treat as a file at all (under Wine, a FIFO): no file to remove.
bool is_no_file(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION;
}

// The path the system gives for what handle opened, in full.
std::wstring final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.assign(length + 1, L'\0');
  }
  return std::wstring();
}

// Whether what handle opened is the entry name of folder itself, and not a file elsewhere that
// the name led to. A reparse point opened as itself is; under Wine, which shows a Unix symbolic
// link as the file it points to, a link is not: Wine opens the link's target, whose path is its
// own. Names are compared as the file system compares them, without case.
bool is_where_named(const open_folder& folder, HANDLE handle, const std::string& name) {
  if (folder.handle == no_file) return true;
  const std::wstring held = final_path(native(folder.handle));
  const std::wstring opened = final_path(handle);
  if (held.empty() || opened.empty()) return false;
  std::wstring expected = held;
  if (expected.back() != L'\\') expected += L'\\';
  expected += wide_name(name);
  return CompareStringOrdinal(expected.data(), static_cast<int>(expected.size()), opened.data(),
                              static_cast<int>(opened.size()), TRUE) == CSTR_EQUAL;
}

// Opens name in folder as itself, a reparse point included.
HANDLE open_as_itself(const open_folder& folder, const std::string& name, DWORD access,
                      DWORD share) {
  return open_in(folder, name, access, share, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
}

}  // namespace

bool open_folder_at(const std::string& path, open_folder& folder, std::string& reason) {
  folder = open_folder();
  const HANDLE handle = CreateFileW(wide_name(path.empty() ? "." : path).c_str(),
                                    FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    reason = error_text();
    return false;
  }
  folder.handle = held(handle);
  folder.path = path;
  if (!path.empty() && path.back() != '/' && path.back() != '\\' && path.back() != ':') {
    folder.path += '/';
  }
  return true;
}

open_folder names_as_given() { return open_folder(); }

void close_folder(open_folder& folder) {
  if (folder.lock != no_file) CloseHandle(native(folder.lock));
  if (folder.handle != no_file) CloseHandle(native(folder.handle));
  folder.lock = no_file;
  folder.handle = no_file;
}

namespace {

enum class lock_try { taken, busy, gone, refused, failed };

bool sets_delete_on_close(HANDLE file) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// Held by another run, or going as that run lets it go.
bool is_busy(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// A new lock file, of this run's own making.
lock_try create_lock(open_folder& folder, std::string& reason) {
  const HANDLE lock =
      open_in(folder, lock_name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, FILE_CREATE,
              FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_DELETE_ON_CLOSE);
  if (lock == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return lock_try::gone;
    if (is_busy(error)) return lock_try::busy;
    reason = error_text();
    return lock_try::failed;
  }
  folder.lock = held(lock);
  DWORD written = 0;
  WriteFile(lock, lock_text.data(), static_cast<DWORD>(lock_text.size()), &written, nullptr);
  return lock_try::taken;
}

// The name taken already: by a run that holds it (busy), or by a lock file the system left
// behind, which this run then holds and removes as its own; anything else, a user's file, a
// link, a folder, is no lock of a run and is refused, untouched.
lock_try own_left_lock(open_folder& folder, std::string& reason) {
  const HANDLE lock =
      open_in(folder, lock_name, GENERIC_READ | DELETE, 0, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
  if (lock == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (not_found(error)) return lock_try::gone;
    if (is_busy(error)) return lock_try::busy;
    reason = error_text();
    return lock_try::failed;
  }
  BY_HANDLE_FILE_INFORMATION information;
  entry_kind kind = entry_kind::absent;
  file_identity identity;
  char bytes[64];
  DWORD got = 0;
  bool ours = describe(lock, kind, identity) && GetFileInformationByHandle(lock, &information) != 0;
  if (!ours) {
    reason = "it cannot be looked at";
  } else if (kind == entry_kind::regular && !is_where_named(folder, lock, lock_name)) {
    reason = "it is a link";
    ours = false;
  } else if (kind != entry_kind::regular) {
    reason = kind == entry_kind::link     ? "it is a link"
             : kind == entry_kind::folder ? "it is a folder"
                                          : "it is not a regular file";
    ours = false;
  } else if (information.nNumberOfLinks != 1 ||
             ReadFile(lock, bytes, sizeof bytes, &got, nullptr) == 0 ||
             std::string_view(bytes, got) != lock_text) {
    reason = "it is not a lock file of vellumtide-release";
    ours = false;
  }
  if (!ours || !sets_delete_on_close(lock)) {
    if (ours) reason = error_text();
    CloseHandle(lock);
    reason = std::string(lock_name) + " in it is left as it is: " + reason;
    return lock_try::refused;
  }
  folder.lock = held(lock);
  return lock_try::taken;
}

}  // namespace

folder_lock lock_folder(open_folder& folder, std::chrono::milliseconds wait, std::string& reason) {
  const auto give_up = std::chrono::steady_clock::now() + wait;
  // A name that is there but cannot be opened (under Wine, a link to nothing) is given up on
  // after this many looks.
  int vanished = 0;
  while (true) {
    lock_try tried = create_lock(folder, reason);
    if (tried == lock_try::gone) {
      tried = own_left_lock(folder, reason);
      if (tried == lock_try::gone && ++vanished == 100) {
        reason = std::string(lock_name) + " in it is there and cannot be opened; it is left";
        return folder_lock::failed;
      }
    }
    if (tried == lock_try::taken) return folder_lock::taken;
    if (tried == lock_try::refused || tried == lock_try::failed) return folder_lock::failed;
    if (tried == lock_try::busy && std::chrono::steady_clock::now() >= give_up) {
      return folder_lock::timed_out;
    }
    if (tried == lock_try::busy) std::this_thread::sleep_for(lock_retry);
  }
}

// Listed through the held handle, from its first entry on.
bool list_folder(const open_folder& folder, std::vector<std::string>& names, std::string& reason) {
  names.clear();
  std::vector<unsigned char> buffer(64 * 1024);
  auto kind = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(native(folder.handle), kind, buffer.data(),
                                      static_cast<DWORD>(buffer.size())) != 0) {
    kind = FileIdBothDirectoryInfo;
    for (size_t at = 0;;) {
      const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::wstring wide(found->FileName, found->FileNameLength / sizeof(wchar_t));
      const std::string name = file_name_text(std::filesystem::path(wide));
      if (name != "." && name != ".." && name != lock_name) names.push_back(name);
      if (found->NextEntryOffset == 0) break;
      at += found->NextEntryOffset;
    }
  }
  const DWORD error = GetLastError();
  if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND) return true;
  reason = error_text();
  return false;
}

bool entry_identity(const open_folder& folder, const std::string& name, entry_kind& kind,
                    file_identity& identity) {
  identity = file_identity();
  kind = entry_kind::absent;
  const HANDLE file = open_as_itself(folder, name, FILE_READ_ATTRIBUTES, share_all);
  if (file == INVALID_HANDLE_VALUE) return not_found(GetLastError());
  const bool ok = describe(file, kind, identity);
  CloseHandle(file);
  return ok;
}

bool look_at_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                   std::string& reason) {
  entry = folder_entry();
  if (entry_identity(folder, name, entry.kind, entry.identity)) return true;
  if (is_no_file(GetLastError())) {
    entry.kind = entry_kind::other;
    return true;
  }
  reason = error_text();
  return false;
}

// Others may read the file while it is open, but not write, rename or remove it: what is read is
// what the handle removes.
bool open_looked_at(const open_folder& folder, const std::string& name, folder_entry& entry,
                    std::string& reason) {
  if (entry.kind != entry_kind::regular) return true;
  const file_identity looked = entry.identity;
  const HANDLE file = open_as_itself(folder, name, GENERIC_READ | DELETE, FILE_SHARE_READ);
  if (file == INVALID_HANDLE_VALUE) {
    if (not_found(GetLastError()) || is_no_file(GetLastError())) {
      entry.kind = entry_kind::other;
      return true;
    }
    reason = error_text();
    return false;
  }
  if (!describe(file, entry.kind, entry.identity)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (is_no_file(error)) {
      entry.kind = entry_kind::other;
      return true;
    }
    SetLastError(error);
    reason = error_text();
    return false;
  }
  if (entry.kind == entry_kind::regular && !is_where_named(folder, file, name)) {
    entry.kind = entry_kind::link;
  }
  if (entry.kind != entry_kind::regular || !same_file(looked, entry.identity)) {
    if (entry.kind == entry_kind::regular) entry.kind = entry_kind::other;
    CloseHandle(file);
    return true;
  }
  entry.handle = held(file);
  return true;
}

bool open_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                std::string& reason) {
  return look_at_entry(folder, name, entry, reason) && open_looked_at(folder, name, entry, reason);
}

void close_entry(folder_entry& entry) {
  if (entry.handle != no_file) CloseHandle(native(entry.handle));
  entry.handle = no_file;
}

bool read_entry_part(const folder_entry& entry, char* buffer, size_t capacity, size_t& got) {
  const DWORD want = capacity < (DWORD{1} << 30) ? static_cast<DWORD>(capacity) : DWORD{1} << 30;
  DWORD read_now = 0;
  const bool ok = ReadFile(native(entry.handle), buffer, want, &read_now, nullptr) != 0;
  got = ok ? read_now : 0;
  return ok;
}

// Through the handle that was read, which no one else could rename or remove meanwhile.
removal remove_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                     std::string& reason) {
  if (!sets_delete_on_close(native(entry.handle))) {
    reason = error_text();
    return removal::failed;
  }
  const file_identity removed = entry.identity;
  close_entry(entry);
  entry_kind kind = entry_kind::absent;
  file_identity now;
  if (!entry_identity(folder, name, kind, now) || same_file(now, removed)) {
    reason = "it is still there";
    return removal::failed;
  }
  return removal::removed;
}

// Removal goes through the handle that was read, and leaves nothing under another name.
bool is_removal_leftover(std::string_view) { return false; }

// CREATE_NEW fails on any existing entry, a link included. DELETE lets the handle itself rename
// the file into place, or remove it.
intptr_t create_new_file(const open_folder& folder, const std::string& name, bool& name_taken) {
  const HANDLE file = open_in(folder, name, GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                              FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
  const DWORD error = GetLastError();
  name_taken =
      file == INVALID_HANDLE_VALUE && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
  return held(file);
}

bool write_all(intptr_t file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() < (1u << 30) ? static_cast<DWORD>(bytes.size()) : (1u << 30);
    DWORD written = 0;
    if (WriteFile(native(file), bytes.data(), chunk, &written, nullptr) == 0) return false;
    // A write that takes nothing and says no error has found no room.
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

void allocate_blocks(intptr_t, size_t) {}

namespace {

// Renames the open file to to, in the held folder, through its own handle: no name is looked up
// again, so what moves is the file written, whatever took its temporary name meanwhile.
bool rename_by_handle(const open_folder& folder, HANDLE file, const std::string& to) {
  // NtSetInformationFile's form, whose name is relative to the root directory given.
  struct rename_information {
    BOOLEAN replace_if_exists;
    HANDLE root_directory;
    ULONG file_name_length;
    WCHAR file_name[1];
  };
  const std::wstring wide = wide_name(to);
  std::vector<unsigned char> buffer(sizeof(rename_information) + wide.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<rename_information*>(buffer.data());
  rename->replace_if_exists = TRUE;
  rename->root_directory = native(folder.handle);
  rename->file_name_length = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
  std::memcpy(rename->file_name, wide.data(), rename->file_name_length);
  IO_STATUS_BLOCK status;
  const NTSTATUS result = NtSetInformationFile(
      file, &status, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
  if (result < 0) SetLastError(RtlNtStatusToDosError(result));
  return result >= 0;
}

}  // namespace

namespace {

// A read-only file is neither replaced nor removed on Windows (Wine would replace one).
bool entry_read_only(const open_folder& folder, const std::string& name) {
  const HANDLE file = open_as_itself(folder, name, FILE_READ_ATTRIBUTES, share_all);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool read_only = GetFileInformationByHandle(file, &information) != 0 &&
                         (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  CloseHandle(file);
  return read_only;
}

// Whether to holds the file written, after its rename.
file_placing held_to_written(const open_folder& folder, const std::string& to,
                             const file_identity& written, std::string& reason) {
  entry_kind kind = entry_kind::absent;
  file_identity now;
  if (entry_identity(folder, to, kind, now) && kind == entry_kind::regular &&
      same_file(now, written)) {
    return file_placing::placed;
  }
  reason = "what its name holds after the rename is not the file written";
  return file_placing::not_the_file_written;
}

}  // namespace

file_placing place_written_file(const open_folder& folder, intptr_t file, const std::string& from,
                                const std::string& to, std::string& reason, bool& stranded) {
  stranded = false;
  entry_kind kind = entry_kind::absent;
  file_identity written;
  describe(native(file), kind, written);
  if (folder.handle != no_file) {
    // What the handle holds must still be the temporary file in the folder: Wine renames and
    // deletes by the path it took the handle's file to have, which a link put under the
    // temporary name as the file was created can make a file elsewhere. Nothing is renamed or
    // deleted then; the file written stays where it went.
    if (!is_where_named(folder, native(file), from)) {
      CloseHandle(native(file));
      reason = "its temporary file was replaced before it was renamed into place";
      return file_placing::not_the_file_written;
    }
    // Windows replaces no read-only file, and Wine would: the same on both.
    if (entry_read_only(folder, to)) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else if (rename_by_handle(folder, native(file), to)) {
      if (CloseHandle(native(file)) == 0) {
        reason = error_text();
        return file_placing::close_failed;
      }
      return held_to_written(folder, to, written, reason);
    }
    reason = error_text();
    stranded = !sets_delete_on_close(native(file));
    CloseHandle(native(file));
    return file_placing::rename_failed;
  }
  // The tool's own files, by their paths as given.
  if (CloseHandle(native(file)) == 0) {
    reason = error_text();
    stranded = DeleteFileW(wide_name(from).c_str()) == 0;
    return file_placing::close_failed;
  }
  if (MoveFileExW(wide_name(from).c_str(), wide_name(to).c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    reason = error_text();
    stranded = DeleteFileW(wide_name(from).c_str()) == 0;
    return file_placing::rename_failed;
  }
  return held_to_written(folder, to, written, reason);
}

bool discard_written_file(const open_folder& folder, intptr_t file, const std::string& from) {
  if (folder.handle == no_file) {
    CloseHandle(native(file));
    return DeleteFileW(wide_name(from).c_str()) != 0;
  }
  // Deleted only where it was created: see place_written_file.
  const bool removed =
      is_where_named(folder, native(file), from) && sets_delete_on_close(native(file));
  CloseHandle(native(file));
  return removed;
}

bool can_create_entry(const open_folder& folder, const std::string& name, std::string& why) {
  entry_kind kind = entry_kind::absent;
  file_identity identity;
  entry_identity(folder, name, kind, identity);
  if (kind == entry_kind::folder) {
    why = "a folder is in its place";
    return false;
  }
  if (entry_read_only(folder, name)) {
    why = "the file in its place is read-only";
    return false;
  }
  return true;
}

bool can_remove_entry(const open_folder& folder, const std::string& name, std::string& why) {
  if (entry_read_only(folder, name)) {
    why = "it is read-only";
    return false;
  }
  return true;
}

bool can_make_in(const std::string&, std::string&) { return true; }

std::string last_system_error() { return error_text(); }

uint64_t random_bits() {
  unsigned int low = 0;
  unsigned int high = 0;
  if (rand_s(&low) == 0 && rand_s(&high) == 0) return (uint64_t{high} << 32) | low;
  static uint64_t counter = 0;
  const auto bits =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return bits * 0x9E3779B97F4A7C15u + ++counter;
}

bool path_identity(const std::string& path, file_identity& identity) {
  identity = file_identity();
  const HANDLE file = CreateFileW(wide_name(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  entry_kind kind = entry_kind::absent;
  const bool ok = describe(file, kind, identity);
  CloseHandle(file);
  return ok;
}

bool read_regular_file(const std::string& path, size_t limit, const char* too_large,
                       std::string& contents, std::string& reason, read_failure& failure) {
  failure = read_failure::none;
  contents.clear();
  const HANDLE file =
      CreateFileW(wide_name(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The caller words the reason from errno, as the C library sets it elsewhere.
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND     ? ENOENT
            : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                                                                               : EIO;
    reason = "cannot be opened";
    failure = read_failure::not_opened;
    return false;
  }
  entry_kind kind = entry_kind::absent;
  file_identity identity;
  LARGE_INTEGER size;
  bool ok = describe(file, kind, identity);
  if (!ok && is_no_file(GetLastError())) {
    ok = true;
    kind = entry_kind::other;
  }
  if (!ok || kind != entry_kind::regular) {
    reason = ok ? "not a regular file" : "cannot be read to its end";
    failure = ok ? read_failure::not_regular : read_failure::unreadable;
    CloseHandle(file);
    return false;
  }
  if (GetFileSizeEx(file, &size) != 0 && static_cast<uint64_t>(size.QuadPart) > limit) {
    reason = too_large;
    failure = read_failure::too_large;
    CloseHandle(file);
    return false;
  }
  folder_entry entry;
  entry.handle = held(file);
  ok = read_whole_entry(entry, limit, too_large, contents, reason);
  if (!ok) failure = contents.size() > limit ? read_failure::too_large : read_failure::unreadable;
  CloseHandle(file);
  return ok;
}

}  // namespace vellumtide
