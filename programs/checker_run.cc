#include "programs/checker_run.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "programs/file_names.h"
#include "programs/file_system.h"
#include "programs/path_parts.h"
#include "programs/program_options.h"
#include "programs/refusal_advice.h"
#include "programs/slot.h"
#include "check/factory_checks.h"
#include "check/image_checks.h"
#include "core/factory_names.h"
#include "core/layout.h"
#include "core/release_names.h"

namespace vellumtide {
namespace {

constexpr const char* usage_lines[] = {
    "usage: vellumtide-check [--slot-size SIZE] [--] FILE...",
    "       vellumtide-check --help | --version",
    "Checks Vellumtide release files before they are flashed or shipped: the C header (.h), the",
    "Intel HEX expansion (.hex), the byte list (_AP....hex) and the raw binary (.bin). The bytes",
    "of each file must give the CRC in its name, hold the tag bytes at 0xC2..0xC5, and carry a",
    "length stamp at 0xC8 and an app CRC that agree; files of one release must hold the same",
    "bytes. A FILE named release.txt stands for the files it lists, named from its folder. With",
    "--slot-size, an app size above SIZE bytes (decimal, 0x hex, or K for KiB) is BAD, as the",
    "bootloader has it. A factory file (.factory.hex, .factory.bin) must hold, from one window's",
    "base, the release its name gives, as the bootloader takes it. One line per file:",
    "  FILE: ok (N bytes, app size 0xXXXX, app CRC XXXX, CRC XXXX)",
    "  FILE: BAD: reason",
    "Exit status: 0 every file ok, 1 any file BAD, 2 usage error.",
};

// The file at path whole, opened without blocking and only when it is a regular file (a FIFO, a
// device or a folder under a release name is BAD at once); an open that fails says the
// system's reason.
bool read_whole_file(const std::string& path, std::string& contents, std::string& reason,
                     size_t limit = largest_release_file,
                     const char* over_limit = too_large_for_release_file) {
  errno = 0;
  if (read_regular_file(path, limit, over_limit, contents, reason)) return true;
  if (reason == "cannot be opened") reason += ": " + open_failure_reason(path, errno);
  return false;
}

// Files of one release are grouped by the folder they really are in, however their paths were
// spelt: "X.bin" and "./X.h" are files of one release, to be held to each other.
std::string real_release_key(const std::string& file, const checked_release& release) {
  namespace fs = std::filesystem;
  const fs::path path = file_path(file);
  std::error_code error;
  const fs::path folder =
      fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
  release_name name;
  std::string reason;
  if (error || !parse_release_name(file_name_text(folder / path.filename()), name, reason)) {
    return release.release_key;
  }
  return release_key_of(name, release.file);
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
  if (!read_whole_file(path, text, reason)) return false;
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
  bool help = false;
  bool version = false;
};

// The options, in the order of checker_options.
enum class checker_option { slot_size, version, help };
constexpr program_option checker_options[] = {
    slot_size_option,
    {"--version", "", ""},
    {"--help", "-h", ""},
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
    }
    return false;
  };
  bool ended = false;
  return read_program_options(args, checker_options, nullptr, take, parsed.files, ended, error);
}

// A factory file, held to the release's .bin beside it when there is one. Its verdict stands
// alone: the application in it is found by the bootloader's rule, not read from a format of
// the release.
void check_factory_verdict(const factory_name& name, file_verdict& verdict, std::string& line) {
  std::string contents;
  if (!read_whole_file(verdict.file, contents, verdict.reason, largest_factory_file,
                       too_large_for_factory_file)) {
    return;
  }
  const std::string binary_path =
      folder_part(verdict.file) + name.stem + name.ver_str + std::string(binary_extension);
  std::string binary;
  std::string reason;
  const bool have_binary = read_whole_file(binary_path, binary, reason);
  if (!have_binary && reason.find("no such file") == std::string::npos) {
    verdict.reason = "the release's .bin " + binary_path + " beside it " + reason;
    return;
  }
  factory_check result;
  verdict.ok =
      check_factory_file(name, contents, have_binary ? &binary : nullptr, result, verdict.reason);
  if (!verdict.ok) return;
  // A factory binary is held to the factory file beside it, which gives every byte its address.
  if (name.file == factory_file::binary) {
    const std::string hex_path =
        folder_part(verdict.file) + factory_file_name(name.stem, name.ver_str, factory_file::hex);
    std::string hex;
    if (read_whole_file(hex_path, hex, reason, largest_factory_file, too_large_for_factory_file)) {
      verdict.ok = binary_holds_factory_hex(contents, hex, verdict.reason);
      if (!verdict.ok) return;
    } else if (reason.find("no such file") == std::string::npos) {
      verdict.ok = false;
      verdict.reason = "the .factory.hex " + hex_path + " beside it " + reason;
      return;
    }
  }
  line = describe_factory(result, name.file) +
         (have_binary ? ", as " + file_part(binary_path) + " holds it" : std::string());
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
  std::vector<file_verdict> verdicts;
  for (const std::string& file : parsed.files) {
    std::vector<std::string> listed;
    file_verdict listing;
    if (is_listing(file) && !read_listing(file, listed, listing.reason)) {
      listing.file = file;
      verdicts.push_back(listing);
      continue;
    }
    if (listed.empty()) listed.push_back(file);
    for (const std::string& name : listed) {
      verdicts.emplace_back();
      verdicts.back().file = name;
    }
  }
  std::string contents;
  std::vector<std::string> factory_lines(verdicts.size());
  for (file_verdict& verdict : verdicts) {
    if (!verdict.reason.empty()) continue;
    factory_name factory;
    if (parse_factory_name(file_part(verdict.file), factory)) {
      check_factory_verdict(factory, verdict,
                            factory_lines[static_cast<size_t>(&verdict - verdicts.data())]);
      continue;
    }
    // A name that is no release name is reported as such, whether or not the file exists.
    release_name name;
    verdict.ok = parse_release_name(verdict.file, name, verdict.reason) &&
                 read_whole_file(verdict.file, contents, verdict.reason) &&
                 check_release_text(verdict.file, contents, verdict.release, verdict.reason,
                                    parsed.slot_size);
    if (verdict.ok) {
      verdict.release.release_key = real_release_key(verdict.file, verdict.release);
    } else if (!contents.empty() && verdict.reason.rfind("line ", 0) == 0) {
      name_foreign_content(verdict.file, contents, verdict.reason);
    }
  }
  hold_to_release_references(verdicts);

  int status = check_exit_ok;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    const file_verdict& verdict = verdicts[i];
    if (verdict.ok) {
      const std::string& described =
          factory_lines[i].empty() ? describe_release(verdict.release) : factory_lines[i];
      write_console_line(out, verdict.file + ": ok (" + described + ")");
    } else {
      write_console_line(out, verdict.file + ": BAD: " + verdict.reason);
      status = check_exit_bad;
    }
  }
  return status;
}

}  // namespace vellumtide
