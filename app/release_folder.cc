#include "app/release_folder.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/file_names.h"
#include "app/output_file.h"
#include "app/run.h"
#include "check/release_readers.h"
#include "core/intel_hex.h"
#include "core/layout.h"
#include "core/release_names.h"

namespace vellumtide {
namespace fs = std::filesystem;
namespace {

// Temporary files of the earlier form, ".FILE.tmp-PID" for the release file FILE.
constexpr std::string_view old_temporary_marker = ".tmp-";

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string byte_list_stem(std::string_view name) {
  std::string stem(name);
  stem += byte_list_marker;
  return stem;
}

// A release file of name: name and a tag with any of the extensions, or the byte list's.
bool is_release_name_of(std::string_view file_name, std::string_view name) {
  release_name parsed;
  std::string ignored;
  if (!parse_release_name(file_name, parsed, ignored)) return false;
  return parsed.stem == name ||
         (parsed.stem == byte_list_stem(name) && parsed.extension == name_extension::hex);
}

bool is_old_temporary_file_of(std::string_view file_name, std::string_view name) {
  const size_t marker = file_name.rfind(old_temporary_marker);
  if (file_name.empty() || file_name[0] != '.' || marker == std::string_view::npos) return false;
  return is_digits(file_name.substr(marker + old_temporary_marker.size())) &&
         is_release_name_of(file_name.substr(1, marker - 1), name);
}

// The byte list and the expansion share ".hex", and a byte list's name is the expansion's name
// of the base name with "_AP" added: "x_AP_01_02_V3.4_CRC96EE.hex" is the byte list of x or the
// expansion of x_AP. The file's first line tells them apart, as it tells vellumtide-check. False,
// with readable false, for a file that cannot be read to tell.
bool holds_what_its_name_says(const std::string& path, std::string_view file_name,
                              std::string_view name, bool& readable) {
  readable = true;
  release_name parsed;
  std::string ignored;
  if (!parse_release_name(file_name, parsed, ignored) ||
      parsed.extension != name_extension::hex) {
    return true;
  }
  std::FILE* file = open_file(path, "rb");
  if (file == nullptr) {
    readable = false;
    return false;
  }
  // A byte list's first line is "HH\r\n"; an expansion's is empty or a record.
  char start[record_data_position + 1];
  const size_t got = std::fread(start, 1, sizeof start, file);
  readable = std::ferror(file) == 0;
  std::fclose(file);
  const std::string_view first(start, got);
  const bool byte_list = looks_like_byte_list(first);
  const bool expansion = !first.empty() && (first[0] == start_code || first[0] == '\r');
  return parsed.stem == name ? expansion : byte_list;
}

std::string folder_prefix(const std::string& folder) {
  if (folder.empty()) return folder;
  const char last = folder.back();
#ifdef _WIN32
  if (last == '/' || last == '\\' || last == ':') return folder;
#else
  if (last == '/') return folder;
#endif
  return folder + "/";
}

// The folder as it stands: missing, a folder (a link to one included) or something else.
bool folder_usable(const std::string& folder, bool& exists, std::string& failure) {
  std::error_code error;
  const fs::file_status status = fs::status(file_path(folder), error);
  exists = fs::exists(status);
  if (error && status.type() != fs::file_type::not_found) {
    failure = "cannot look at the output directory " + folder + ": " + error.message();
    return false;
  }
  if (exists && !fs::is_directory(status)) {
    failure = "the output directory " + folder + " exists and is not a folder";
    return false;
  }
  return true;
}

bool make_folder(const std::string& folder, std::string& failure) {
  std::error_code error;
  fs::create_directories(file_path(folder), error);
  if (error) {
    failure = "cannot make the output directory " + folder + ": " + error.message();
    return false;
  }
  return true;
}

// The manifest goes first, so that no release.txt stands beside a release being replaced.
bool remove_manifest(const std::string& manifest, console& out, std::string& failure) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(file_path(manifest), error);
  if (status.type() == fs::file_type::not_found) return true;
  if (status.type() != fs::file_type::regular && status.type() != fs::file_type::symlink) {
    failure = manifest + " is not a file, so it cannot list the release";
    return false;
  }
  // Removing a link removes the link, not what it points to.
  if (!fs::remove(file_path(manifest), error) || error) {
    write_console_line(out, "remove file: " + manifest + "  fail!\r\n");
    failure = "cannot remove " + manifest;
    return false;
  }
  write_console_line(out, "remove file: " + manifest + "  success!\r\n");
  return true;
}

bool is_new_file(const std::string& file_name, const std::vector<std::string>& written,
                 const std::string& prefix) {
  return std::find(written.begin(), written.end(), prefix + file_name) != written.end();
}

// The earlier releases of the name: regular files directly in the folder, by name and, for the
// Intel HEX files, by their first byte. The input is never one of them, whatever its name.
bool remove_stale_files(const folder_release_request& request, const std::string& prefix,
                        console& out, folder_release_outcome& outcome) {
  std::error_code error;
  std::vector<std::string> stale;
  std::string unreadable;
  for (fs::directory_iterator it(file_path(request.folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::string file_name = file_name_text(it->path().filename());
    std::error_code status_error;
    if (file_name == manifest_name || !is_release_file_of(file_name, request.name) ||
        is_new_file(file_name, outcome.written, prefix) ||
        it->symlink_status(status_error).type() != fs::file_type::regular) {
      continue;
    }
    const std::string path = prefix + file_name;
    bool readable = true;
    if (!holds_what_its_name_says(path, file_name, request.name, readable)) {
      if (!readable) unreadable = path;
      continue;
    }
    std::error_code same_error;
    if (fs::equivalent(file_path(path), file_path(request.input), same_error)) continue;
    stale.push_back(file_name);
  }
  if (error) {
    outcome.failure = "cannot list the output directory " + request.folder + ": " + error.message();
    return false;
  }
  if (!unreadable.empty()) {
    outcome.failure = "cannot read " + unreadable + " to tell whether it is an earlier release file";
    return false;
  }
  std::sort(stale.begin(), stale.end());
  bool all_removed = true;
  for (const std::string& file_name : stale) {
    const std::string path = prefix + file_name;
    std::error_code remove_error;
    if (fs::remove(file_path(path), remove_error) && !remove_error) {
      write_console_line(out, "remove file: " + path + "  success!\r\n");
      outcome.removed.push_back(path);
    } else {
      write_console_line(out, "remove file: " + path + "  fail!\r\n");
      all_removed = false;
    }
  }
  if (!all_removed) outcome.failure = "an earlier release's file could not be removed";
  return all_removed;
}

bool write_manifest(const std::string& manifest, const std::vector<std::string>& written,
                    size_t prefix_size, console& out, std::string& failure) {
  std::string text;
  for (const std::string& path : written) text += path.substr(prefix_size) + "\n";
  std::string stranded;
  const file_write result = put_file(manifest, text, stranded);
  if (!stranded.empty()) write_console_line(out, "remove file: " + stranded + "  fail!\r\n");
  if (result != file_write::done) {
    failure = "cannot write " + manifest;
    return false;
  }
  return true;
}

}  // namespace

bool is_release_file_of(std::string_view file_name, std::string_view name) {
  return file_name == manifest_name || is_release_name_of(file_name, name) ||
         is_temporary_file_of(file_name, name) ||
         is_temporary_file_of(file_name, byte_list_stem(name)) ||
         is_temporary_file_of(file_name, manifest_name) ||
         is_old_temporary_file_of(file_name, name);
}

bool release_into_folder(const folder_release_request& request, console& out,
                         folder_release_outcome& outcome) {
  outcome = folder_release_outcome();
  bool exists = false;
  if (!folder_usable(request.folder, exists, outcome.failure)) return false;

  const std::string prefix = folder_prefix(request.folder);
  release_request core_request;
  core_request.out_size = request.out_size;
  core_request.output_base_name = prefix + request.name;
  const auto made = std::make_unique<release>();
  const std::string failed = "the release of " + request.input + " failed";
  if (!make_release_from_file(request.input, core_request, *made, out, &outcome.advice)) {
    outcome.failure = failed;
    return false;
  }
  if (request.accept && !request.accept(*made, out, outcome.failure)) return false;

  const std::string manifest = prefix + std::string(manifest_name);
  if (!exists && !make_folder(request.folder, outcome.failure)) return false;
  if (!remove_manifest(manifest, out, outcome.failure)) return false;
  if (!write_release_files(request.types, *made, out, outcome.written)) {
    outcome.failure = failed;
    return false;
  }
  return remove_stale_files(request, prefix, out, outcome) &&
         write_manifest(manifest, outcome.written, prefix.size(), out, outcome.failure);
}

}  // namespace vellumtide
