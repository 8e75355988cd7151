#include "app/check_run.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/file_names.h"
#include "app/file_system.h"
#include "check/release_check.h"
#include "core/release_names.h"

namespace vellumtide {
namespace {

// The largest release file is a header of 64 KiB: about 400 KB. Anything far larger is not one,
// and is not read into memory whole. Each file is opened without blocking and read only when it
// is a regular file: a FIFO, a device or a folder under a release name is BAD at once.
constexpr size_t largest_file = size_t{8} << 20;
constexpr const char* too_large = "more than 8 MiB, too large for a release file";

constexpr const char* usage_lines[] = {
    "usage: vellumtide-check [--] FILE...",
    "       vellumtide-check --help",
    "Checks Vellumtide release files before they are flashed or shipped: the C header (.h), the",
    "Intel HEX expansion (.hex), the byte list (_AP....hex) and the raw binary (.bin). The bytes",
    "of each file must give the CRC in its name, hold the tag bytes at 0xC2..0xC5, and carry a",
    "length stamp at 0xC8 and an app CRC that agree; files of one release must hold the same",
    "bytes. One line per file:",
    "  FILE: ok (N bytes, app size 0xXXXX, app CRC XXXX, CRC XXXX)",
    "  FILE: BAD: reason",
    "Exit status: 0 every file ok, 1 any file BAD, 2 usage error.",
};

// Files of one release are grouped by the folder they really are in, however their paths were
// spelt: "X.bin" and "./X.h" are files of one release, to be held to each other.
std::string real_release_key(const std::string& file, const std::string& typed_key) {
  namespace fs = std::filesystem;
  const fs::path path = file_path(file);
  std::error_code error;
  const fs::path folder =
      fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
  release_name name;
  std::string reason;
  if (error || !parse_release_name(file_name_text(folder / path.filename()), name, reason)) {
    return typed_key;
  }
  return release_key_of(name);
}

void write_usage(console& out) {
  for (const char* line : usage_lines) write_console_line(out, line);
}

}  // namespace

int run_check(const std::vector<std::string>& args, console& out) {
  std::vector<std::string> files;
  bool help = false;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      if (arg != "--help" && arg != "-h") {
        write_console_line(out, "vellumtide-check: unknown option " + arg);
        write_usage(out);
        return check_exit_usage;
      }
      help = true;
    } else {
      files.push_back(arg);
    }
  }
  if (help) {
    write_usage(out);
    return check_exit_ok;
  }
  if (files.empty()) {
    write_console_line(out, "vellumtide-check: no file given");
    write_usage(out);
    return check_exit_usage;
  }

  std::vector<file_verdict> verdicts(files.size());
  std::string contents;
  for (size_t i = 0; i < files.size(); ++i) {
    file_verdict& verdict = verdicts[i];
    verdict.file = files[i];
    // A name that is no release name is reported as such, whether or not the file exists.
    release_name name;
    verdict.ok = parse_release_name(files[i], name, verdict.reason) &&
                 read_regular_file(files[i], largest_file, too_large, contents, verdict.reason) &&
                 check_release_text(files[i], contents, verdict.release, verdict.reason);
    if (verdict.ok) {
      verdict.release.release_key = real_release_key(files[i], verdict.release.release_key);
    }
  }
  hold_to_release_references(verdicts);

  int status = check_exit_ok;
  for (const file_verdict& verdict : verdicts) {
    if (verdict.ok) {
      write_console_line(out, verdict.file + ": ok (" + describe_release(verdict.release) + ")");
    } else {
      write_console_line(out, verdict.file + ": BAD: " + verdict.reason);
      status = check_exit_bad;
    }
  }
  return status;
}

}  // namespace vellumtide
