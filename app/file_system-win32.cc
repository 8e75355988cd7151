// The file system on Windows: a folder is a handle opened without FILE_SHARE_DELETE, so that it
// cannot be moved, removed or replaced while a run holds it, and its files are named under its
// path. An entry is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT), without letting others
// write or remove it meanwhile, and is removed through that handle.
// rand_s, the system's random numbers, is declared only with this set before the C library's
// first header.
#define _CRT_RAND_S
#include <stdlib.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <thread>

#include "app/file_names.h"
#include "app/file_system.h"

namespace vellumtide {

// The colon counts as a separator because "C:x.hex" names a file in the current folder of drive C.
const char folder_separators[] = "/\\:";

namespace {

// The lock of a release folder: a file that only its holder can open, and that goes when its
// holder's handle closes, however the holder ends. No one else's file has this name.
constexpr const char* lock_name = ".vellumtide-release.lock";
// The pause between two tries for the lock. With a wait of 12 ms the tries come at 0, 5, 10 and 15
// ms at the earliest, and the last of them ends the wait.
constexpr std::chrono::milliseconds lock_retry{5};

HANDLE native(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
// CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null. Mapping it to no_file here
// lets the rest of the code test for a single value.
intptr_t held(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? no_file : reinterpret_cast<intptr_t>(handle);
}

// Plain joining is enough because open_folder_at leaves the path empty or ending in a separator or
// a drive's colon.
std::wstring wide_in(const open_folder& folder, const std::string& name) {
  return wide_name(folder.path + name);
}

// Must be called before any other system call can replace the last error. Trailing line ends and
// full stops are cut, so that "Access is denied.\r\n" can stand inside a longer line. Without a
// system text, the number is given.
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
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                          size, nullptr, nullptr);
      said = utf8;
    }
  }
  if (text != nullptr) LocalFree(text);
  return said;
}

// A missing folder on the way to the entry counts as well: the entry is just as absent.
bool not_found(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// On false the last error is still that of the failed query, and callers go on to read it.
bool describe(HANDLE file, entry_kind& kind, file_identity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(file, &information) == 0) return false;
  identity.device = information.dwVolumeSerialNumber;
  // The file index comes in two 32-bit halves: high 1 and low 2 make 0x100000002. It identifies a
  // file only together with the volume's serial number.
  identity.index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  identity.known = true;
  const DWORD attributes = information.dwFileAttributes;
  // Tested before the folder attribute, since a junction or a link to a folder carries both and
  // must count as a link.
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

// Opens name as itself, a reparse point included, and what it is.
HANDLE open_as_itself(const std::wstring& name, DWORD access, DWORD share) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; without it a folder under
  // the name would look like an access error.
  return CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool open_folder_at(const std::string& path, open_folder& folder, std::string& reason) {
  folder = open_folder();
  // An empty path opens the current folder, but folder.path stays empty, so names in it are used
  // bare. "out" becomes "out/", while "C:" is left alone, as "C:/" would be the root of the drive.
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
  // The lock goes first, so that its file is deleted while the folder itself is still held.
  // Resetting both fields makes a second call do nothing.
  if (folder.lock != no_file) CloseHandle(native(folder.lock));
  if (folder.handle != no_file) CloseHandle(native(folder.handle));
  folder.lock = no_file;
  folder.handle = no_file;
}

// The lock is the open handle, not the mere presence of the file: share mode 0 keeps others from
// opening it. On success the handle is kept in folder until close_folder. A timeout leaves reason
// untouched.
folder_lock lock_folder(open_folder& folder, std::chrono::milliseconds wait, std::string& reason) {
  const auto give_up = std::chrono::steady_clock::now() + wait;
  const std::wstring name = wide_in(folder, lock_name);
  while (true) {
    const HANDLE lock =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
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
    // Checked after the try, so even a wait of zero makes one attempt.
    if (std::chrono::steady_clock::now() >= give_up) return folder_lock::timed_out;
    std::this_thread::sleep_for(lock_retry);
  }
}

bool list_folder(const open_folder& folder, std::vector<std::string>& names, std::string& reason) {
  names.clear();
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wide_in(folder, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // The root of an empty drive has not even "." to find. That is an empty list, not a failure.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    reason = error_text();
    return false;
  }
  do {
    const std::string name = file_name_text(std::filesystem::path(found.cFileName));
    if (name != "." && name != ".." && name != lock_name) names.push_back(name);
  } while (FindNextFileW(search, &found) != 0);
  // FindNextFileW returns 0 both at the end and on an error; only the last error tells them apart,
  // and it has to be read before FindClose. After an error, names holds just the part that was
  // listed.
  const bool ok = GetLastError() == ERROR_NO_MORE_FILES;
  if (!ok) reason = error_text();
  FindClose(search);
  return ok;
}

// An absent entry is an answer, so it returns true with kind absent; false means that nothing
// could be learned. The open asks for attributes only and shares everything, to stay out of the
// way of other users of the file.
bool entry_identity(const open_folder& folder, const std::string& name, entry_kind& kind,
                    file_identity& identity) {
  identity = file_identity();
  kind = entry_kind::absent;
  const HANDLE file = open_as_itself(wide_in(folder, name), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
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
  // DELETE is asked for now because remove_entry later deletes through this same handle, and so
  // removes the file that was read, whatever the name refers to by then.
  const HANDLE file = open_as_itself(wide_in(folder, name), GENERIC_READ | DELETE, FILE_SHARE_READ);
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
    // CloseHandle may replace the last error, so it is saved first and put back for error_text.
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
  // Only a regular file keeps its handle open. For a link or a folder the caller gets kind and
  // identity, with nothing to close.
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

// Stops soon after passing limit, so true does not mean the whole file was read: the caller must
// compare the size with limit. With a limit of 100000, a larger file is read to 65536 bytes, then
// up to 131072, and no further.
bool read_entry(const folder_entry& entry, size_t limit, std::string& bytes) {
  bytes.clear();
  char buffer[1 << 16];
  while (bytes.size() <= limit) {
    DWORD got = 0;
    if (ReadFile(native(entry.handle), buffer, sizeof buffer, &got, nullptr) == 0) return false;
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return true;
}

bool remove_entry(const open_folder& folder, const std::string& name, folder_entry& entry,
                  std::string& reason) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  // This only marks the file; it goes when its handles are closed. Hence close_entry comes before
  // the check below. If marking fails, the entry stays open for the caller to close.
  if (SetFileInformationByHandle(native(entry.handle), FileDispositionInfo, &disposition,
                                 sizeof disposition) == 0) {
    reason = error_text();
    return false;
  }
  const file_identity removed = entry.identity;
  close_entry(entry);
  entry_kind kind = entry_kind::absent;
  file_identity now;
  // Success is judged by identity, not by name: a different file that has meanwhile appeared under
  // the name does not count as the old one. A name that cannot be examined counts as still there.
  if (!entry_identity(folder, name, kind, now) || same_file(now, removed)) {
    reason = "it is still there";
    return false;
  }
  return true;
}

// CREATE_NEW fails on any existing entry, a link included.
intptr_t create_new_file(const open_folder& folder, const std::string& name, bool& name_taken) {
  const HANDLE file = CreateFileW(wide_in(folder, name).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Read at once, before another call can change it. name_taken separates a name already in use
  // from failures that another name would not cure, such as a missing folder.
  const DWORD error = GetLastError();
  name_taken = file == INVALID_HANDLE_VALUE &&
               (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
  return held(file);
}

bool write_all(intptr_t file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit length, so larger data goes in pieces of 1 GiB: 2.5 GiB takes at
    // least three calls.
    const DWORD chunk = bytes.size() < (1u << 30) ? static_cast<DWORD>(bytes.size()) : (1u << 30);
    DWORD written = 0;
    // A call that succeeds but writes nothing counts as a failure; otherwise the loop would never
    // end.
    if (WriteFile(native(file), bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// Does nothing on Windows; a lack of space shows up in write_all.
void allocate_blocks(intptr_t, size_t) {}

bool close_file(intptr_t file) { return CloseHandle(native(file)) != 0; }

bool replace_file(const open_folder& folder, const std::string& from, const std::string& to) {
  // Without this flag the move fails when the target exists. Copying is not allowed either, so a
  // move to another volume fails instead of turning into a copy.
  return MoveFileExW(wide_in(folder, from).c_str(), wide_in(folder, to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const open_folder& folder, const std::string& name) {
  return DeleteFileW(wide_in(folder, name).c_str()) != 0;
}

uint64_t random_bits() {
  unsigned int low = 0;
  unsigned int high = 0;
  // rand_s returns 0 on success. Both halves must succeed, or the clock is used for the whole
  // value.
  if (rand_s(&low) == 0 && rand_s(&high) == 0) return (uint64_t{high} << 32) | low;
  static uint64_t counter = 0;
  const auto bits =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The counter keeps two calls within one clock tick apart: their results then differ by 1.
  return bits * 0x9E3779B97F4A7C15u + ++counter;
}

// Unlike entry_identity, this follows a link to what it points to, and a missing path gives false.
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
  // The flag lets a folder be opened too, so that it is refused as "not a regular file" and not as
  // one that cannot be opened.
  const HANDLE file = CreateFileW(wide_name(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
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
  // Refuses an oversized file before any of it is read. The size is checked again after reading,
  // because others may write to the file meanwhile and this query itself may fail.
  if (GetFileSizeEx(file, &size) != 0 && static_cast<uint64_t>(size.QuadPart) > limit) {
    reason = too_large;
    CloseHandle(file);
    return false;
  }
  // A borrowed wrapper, only to reuse read_entry. The handle still belongs to file and is closed
  // once, through it.
  folder_entry entry;
  entry.handle = held(file);
  ok = read_entry(entry, limit, contents);
  CloseHandle(file);
  if (!ok) {
    reason = "cannot be read to its end";
  } else if (contents.size() > limit) {
    reason = too_large;
    ok = false;
  }
  return ok;
}

}  // namespace vellumtide
