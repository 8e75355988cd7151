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

// The lock of a release folder: a file that only its holder can open, and that goes when its
// holder's handle closes, however the holder ends. No one else's file has this name.
constexpr const char* lock_name = ".vellumtide-release.lock";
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

folder_lock lock_folder(open_folder& folder, std::chrono::milliseconds wait, std::string& reason) {
  const auto give_up = std::chrono::steady_clock::now() + wait;
  while (true) {
    const HANDLE lock = open_in(folder, lock_name, GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE);
    if (lock != INVALID_HANDLE_VALUE) {
      folder.lock = held(lock);
      return folder_lock::taken;
    }
    // Held by another run, or going as that run lets it go.
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
      reason = error_text();
      return folder_lock::failed;
    }
    if (std::chrono::steady_clock::now() >= give_up) return folder_lock::timed_out;
    std::this_thread::sleep_for(lock_retry);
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

// Others may read the file while it is open, but not write, rename or remove it: what is read is
// what the handle removes.
bool open_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                std::string& reason) {
  entry = folder_entry();
  const HANDLE file = open_as_itself(folder, name, GENERIC_READ | DELETE, FILE_SHARE_READ);
  if (file == INVALID_HANDLE_VALUE) {
    if (not_found(GetLastError())) return true;
    if (is_no_file(GetLastError())) {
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
  if (entry.kind != entry_kind::regular) {
    CloseHandle(file);
    return true;
  }
  entry.handle = held(file);
  return true;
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

bool remove_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                  std::string& reason) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  if (SetFileInformationByHandle(native(entry.handle), FileDispositionInfo, &disposition,
                                 sizeof disposition) == 0) {
    reason = error_text();
    return false;
  }
  const file_identity removed = entry.identity;
  close_entry(entry);
  entry_kind kind = entry_kind::absent;
  file_identity now;
  if (!entry_identity(folder, name, kind, now) || same_file(now, removed)) {
    reason = "it is still there";
    return false;
  }
  return true;
}

// CREATE_NEW fails on any existing entry, a link included.
intptr_t create_new_file(const open_folder& folder, const std::string& name, bool& name_taken) {
  const HANDLE file = open_in(folder, name, GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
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

bool close_file(intptr_t file) { return CloseHandle(native(file)) != 0; }

// The temporary file is renamed through a handle of its own, into the held folder.
bool replace_file(const open_folder& folder, const std::string& from, const std::string& to) {
  if (folder.handle == no_file) {
    return MoveFileExW(wide_name(from).c_str(), wide_name(to).c_str(), MOVEFILE_REPLACE_EXISTING) !=
           0;
  }
  const HANDLE file = open_in(folder, from, DELETE, share_all, FILE_OPEN,
                              FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE);
  if (file == INVALID_HANDLE_VALUE) return false;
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
  const bool renamed = result >= 0;
  if (!renamed) SetLastError(RtlNtStatusToDosError(result));
  CloseHandle(file);
  return renamed;
}

bool remove_file(const open_folder& folder, const std::string& name) {
  const HANDLE file = open_in(folder, name, DELETE, share_all, FILE_OPEN,
                              FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  const bool removed =
      SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  CloseHandle(file);
  return removed;
}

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
                       std::string& contents, std::string& reason) {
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
    CloseHandle(file);
    return false;
  }
  if (GetFileSizeEx(file, &size) != 0 && static_cast<uint64_t>(size.QuadPart) > limit) {
    reason = too_large;
    CloseHandle(file);
    return false;
  }
  folder_entry entry;
  entry.handle = held(file);
  ok = read_whole_entry(entry, limit, too_large, contents, reason);
  CloseHandle(file);
  return ok;
}

}  // namespace vellumtide
