#include "programs/checker_run.h"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <system_error>

#include "programs/file_names.h"
#include "programs/file_system.h"
#include "programs/factory_verdict.h"
#include "programs/manifest_check.h"
#include "programs/path_parts.h"
#include "programs/program_options.h"
#include "programs/refusal_advice.h"
#include "programs/slot.h"
#include "check/factory_checks.h"
#include "check/image_checks.h"
#include "core/factory_names.h"
#include "core/layout.h"
#include "core/release_files.h"
#include "core/release_names.h"
#include "core/text_checks.h"

namespace vellumtide {
namespace {

constexpr const char* usage_lines[] = {
    "usage: vellumtide-check [--slot-size SIZE] [--json] [--] FILE...",
    "       vellumtide-check --help | --version",
    "Checks Vellumtide release files before they are flashed or shipped: the C header (.h), the",
    "Intel HEX expansion (.hex), the byte list (_AP....hex) and the raw binary (.bin). The bytes",
    "of each file must give the CRC in its name, hold the tag bytes at 0xC2..0xC5, and carry a",
    "length stamp at 0xC8 and an app CRC that agree; files of one release must hold the same",
    "bytes. A FILE named release.txt stands for the files it lists, named from its folder. A FILE",
    "named release.json stands for the files it names, each held to its size, SHA-256 and the",
    "manifest's fields; a release.txt with a release.json beside it is checked through it. With",
    "--slot-size, an app size above SIZE bytes (decimal, 0x hex, or K for KiB) is BAD, as the",
    "bootloader has it. A factory file (.factory.hex, .factory.bin) must hold, from one window's",
    "base, the release its name gives, as the bootloader takes it. One line per file (per",
    "difference, through release.json):",
    "  FILE: ok (N bytes, app size 0xXXXX, app CRC XXXX, CRC XXXX)",
    "  FILE: BAD: reason",
    "With --json, one JSON document of the verdicts in place of the lines.",
    "Exit status: 0 every file ok, 1 any file BAD, 2 usage error.",
};
// Files of one release are grouped by the folder they really are in, however their paths were
// spelt: "X.bin" and "./X.h" are files of one release, to be held to each other. The name with
// the real folder, or empty when there is none to be had; found once for each file, before any
// is read, so that a file's release is known before its content says which file it is.
std::string real_file_name(const std::string& file) {
  namespace fs = std::filesystem;
  const fs::path path = file_path(file);
  std::error_code error;
  const fs::path folder =
      fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
  return error ? std::string() : file_name_text(folder / path.filename());
}

// The release of the file of this kind, named file and really real_name.
std::string real_release_key(const std::string& file, const std::string& real_name,
                             release_file kind) {
  release_name name;
  std::string reason;
  if ((!real_name.empty() && parse_release_name(real_name, name, reason)) ||
      parse_release_name(file, name, reason)) {
    return release_key_of(name, kind);
  }
  return "";
}

// Every release the file could belong to, whichever of the release files its content shows it
// to be: a ".hex" name with "_AP" before the tag may be a byte list or an expansion.
std::vector<std::string> possible_release_keys(const std::string& file,
                                               const std::string& real_name) {
  release_name name;
  std::string reason;
  if (!parse_release_name(file, name, reason)) return {};
  std::vector<std::string> keys;
  for (const release_file_row& row : release_file_rows) {
    if (row.extension == name.extension && ends_with(name.stem, row.marker)) {
      keys.push_back(real_release_key(file, real_name, row.file));
    }
  }
  return keys;
}

// On standard output when asked for, as a diagnostic after a usage error.
void write_usage(console& out, bool asked_for) {
  for (const char* line : usage_lines) {
    if (asked_for) {
      write_console_line(out, line);
    } else {
      write_diagnostic_line(out, line);
    }
  }
}

bool is_listing(const std::string& path) { return file_part(path) == manifest_name; }

// The files a release.txt lists, one name a line, from its folder; false, with the reason, when
// it cannot be read or lists none.
bool read_listing(const std::string& path, std::vector<std::string>& files, std::string& reason) {
  std::string text;
  if (!read_file_to_check(path, text, reason)) return false;
  const std::string folder = folder_part(path);
  size_t start = 0;
  const size_t before = files.size();
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) files.push_back(folder + line);
    start = end + 1;
  }
  if (files.size() == before) {
    reason = "lists no release file";
    return false;
  }
  return true;
}

// A text release file that holds something else says what it holds.
void name_foreign_content(const std::string& file, const std::string& contents,
                          std::string& reason) {
  release_name name;
  std::string ignored;
  if (contents.empty() || !parse_release_name(file, name, ignored) ||
      name.extension == name_extension::binary) {
    return;
  }
  const input_content content =
      foreign_content(std::string_view(contents).substr(0, advice_start_size), false);
  if (content == input_content::maybe_intel_hex) return;
  const char* expected = name.extension == name_extension::header ? "a C header" : "Intel HEX text";
  reason = (content == input_content::elf ? "is " : "holds ") + content_words(content) + ", not " +
           expected;
}

struct check_arguments {
  std::vector<std::string> files;
  uint64_t slot_size = 0;
  bool json = false;
  bool help = false;
  bool version = false;
};

// The options, in the order of checker_options.
enum class checker_option { slot_size, version, help, json };
constexpr program_option checker_options[] = {
    slot_size_option,
    {"--version", "", ""},
    {"--help", "-h", ""},
    {"--json", "", ""},
};

// False, with the line to say, on a usage error.
bool parse_check_arguments(const std::vector<std::string>& args, check_arguments& parsed,
                           std::string& error) {
  const option_taker take = [&parsed](size_t option, const std::string& value, std::string& why) {
    switch (static_cast<checker_option>(option)) {
      case checker_option::slot_size:
        return parse_slot_size(value, parsed.slot_size, why);
      case checker_option::version:
        parsed.version = true;
        return true;
      case checker_option::help:
        parsed.help = true;
        return true;
      case checker_option::json:
        parsed.json = true;
        return true;
    }
    return false;
  };
  bool ended = false;
  return read_program_options(args, checker_options, nullptr, take, parsed.files, ended, error);
}

// The verdicts as one JSON document, for CI: each file's verdict, its reason (null when ok) and
// what the bootloader's check returns for its bytes (null when it did not get to see them).
std::string verdicts_document(const std::vector<file_verdict>& verdicts, bool all_ok) {
  using json = nlohmann::ordered_json;
  json files = json::array();
  for (const file_verdict& verdict : verdicts) {
    json entry;
    entry["file"] = verdict.file;
    entry["verdict"] = verdict.ok ? "ok" : "BAD";
    entry["reason"] = verdict.ok ? json(nullptr) : json(verdict.reason);
    const std::string& status = verdict.release.image.bootloader_status;
    entry["bootloader"] = status.empty() ? json(nullptr) : json(status);
    files.push_back(entry);
  }
  json document;
  document["verdict"] = all_ok ? "ok" : "BAD";
  document["files"] = files;
  // A name that is no UTF-8 is shown with U+FFFD in its place rather than stop the document.
  return document.dump(2, ' ', false, json::error_handler_t::replace);
}

// A factory file, held to the release's files beside it. Its verdict stands alone: the
// application in it is found by the bootloader's rule, not read from a format of the release.
void check_factory_verdict(const factory_name& name, file_verdict& verdict) {
  std::string contents;
  if (!read_file_to_check(verdict.file, contents, verdict.reason, largest_factory_file,
                          too_large_for_factory_file)) {
    return;
  }
  factory_check result;
  verdict.ok =
      check_factory_contents(name, verdict.file, contents, result, verdict.note, verdict.reason);
  verdict.release.image = result.image;
  verdict.release.release_key = "factory " + verdict.file;
}

}  // namespace

int run_release_check(const std::vector<std::string>& args, console& out) {
  check_arguments parsed;
  std::string error;
  if (!parse_check_arguments(args, parsed, error)) {
    write_diagnostic_line(out, "vellumtide-check: " + error);
    write_usage(out, false);
    return check_exit_usage;
  }
  if (parsed.help) {
    write_usage(out, true);
    return check_exit_ok;
  }
  if (parsed.version) {
    write_console_line(out, std::string("vellumtide-check ") + VELLUMTIDE_VERSION);
    return check_exit_ok;
  }
  if (parsed.files.empty()) {
    write_diagnostic_line(out, "vellumtide-check: no file given");
    write_usage(out, false);
    return check_exit_usage;
  }

  // A release.txt stands for its files, or for itself when it cannot be read or lists none.
  // A release.json stands for its files too, and so does a release.txt beside one.
  std::vector<file_verdict> verdicts;
  for (const std::string& file : parsed.files) {
    if (is_release_json(file)) {
      check_through_manifest(file, parsed.slot_size, verdicts);
      continue;
    }
    std::vector<std::string> listed;
    file_verdict listing;
    if (is_listing(file) && !read_listing(file, listed, listing.reason)) {
      listing.file = file;
      verdicts.push_back(listing);
      continue;
    }
    std::string json_path;
    if (is_listing(file) && release_json_beside(file, json_path)) {
      check_listing_through_manifest(file, listed, parsed.slot_size, verdicts);
      continue;
    }
    if (listed.empty()) listed.push_back(file);
    for (const std::string& name : listed) {
      verdicts.emplace_back();
      verdicts.back().file = name;
    }
  }
  // One file in memory at a time, and one image for each release that a later file may still
  // belong to: a release is dropped after the last file that could be one of its own.
  std::vector<std::string> real_names(verdicts.size());
  std::map<std::string, size_t> last_possible;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    if (!verdicts[i].reason.empty()) continue;
    real_names[i] = real_file_name(verdicts[i].file);
    for (const std::string& key : possible_release_keys(verdicts[i].file, real_names[i])) {
      last_possible[key] = i;
    }
  }
  std::vector<std::string> descriptions(verdicts.size());
  release_groups releases;
  // Each line is said, in the order of the files, once no later file can change it: when its
  // release is done. What was said is dropped.
  int status = check_exit_ok;
  size_t said = 0;
  std::vector<file_verdict> said_verdicts;
  const auto say_through = [&](size_t end) {
    for (; said < end && releases.count(verdicts[said].release.release_key) == 0; ++said) {
      const file_verdict& verdict = verdicts[said];
      if (!verdict.ok) status = check_exit_bad;
      if (parsed.json) {
        // One document at the end: the verdicts are kept, their images dropped.
        said_verdicts.push_back(verdict);
        said_verdicts.back().release.bytes = std::vector<uint8_t>();
      } else if (verdict.ok) {
        write_console_line(out, verdict.file + ": ok (" + descriptions[said] + ")");
      } else {
        write_console_line(out, verdict.file + ": BAD: " + verdict.reason);
      }
      verdicts[said] = file_verdict{};
      descriptions[said] = std::string();
    }
  };
  std::string contents;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    file_verdict& verdict = verdicts[i];
    // Decided already: a release.txt that could not be read, or a file release.json named.
    if (verdict.ok || !verdict.reason.empty()) {
      descriptions[i] = verdict.note.empty() ? describe_release(verdict.release) : verdict.note;
      say_through(i + 1);
      continue;
    }
    factory_name factory;
    if (parse_factory_name(file_part(verdict.file), factory)) {
      check_factory_verdict(factory, verdict);
      descriptions[i] = verdict.note;
      say_through(i + 1);
      continue;
    }
    // A name that is no release name is reported as such, whether or not the file exists.
    release_name name;
    const bool read = parse_release_name(verdict.file, name, verdict.reason) &&
                      read_file_to_check(verdict.file, contents, verdict.reason);
    verdict.ok = read && check_release_text(verdict.file, contents, verdict.release, verdict.reason,
                                            parsed.slot_size);
    if (verdict.ok) {
      verdict.release.release_key =
          real_release_key(verdict.file, real_names[i], verdict.release.file);
      descriptions[i] = describe_release(verdict.release);
      hold_to_release_group(releases, verdicts, i);
    } else if (read) {
      // Foreign content never passes a format's reader: its reason is the reader's first line.
      name_foreign_content(verdict.file, contents, verdict.reason);
    }
    for (auto release = releases.begin(); release != releases.end();) {
      const auto last = last_possible.find(release->first);
      release = last == last_possible.end() || last->second <= i ? releases.erase(release)
                                                                 : std::next(release);
    }
    say_through(i + 1);
  }
  say_through(verdicts.size());
  if (parsed.json)
    write_console_line(out, verdicts_document(said_verdicts, status == check_exit_ok));
  return status;
}

}  // namespace vellumtide
