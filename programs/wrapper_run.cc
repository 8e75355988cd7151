#include "programs/wrapper_run.h"

#include "programs/release_steps.h"
#include "programs/path_parts.h"
#include "programs/slot.h"
#include "programs/window_report.h"
#include "core/layout.h"
#include "core/release_files.h"
#include "core/text_checks.h"

namespace vellumtide {
namespace {

constexpr const char* usage_lines[] = {
    "usage: vellumtide-release [--output-directory DIR] [--slot-size SIZE] [--window W]",
    "                          [--expect-version MAJOR.MINOR] [--require-newer] [--dry-run]",
    "                          [--] INPUT.hex OUT_SIZE TYPES [NAME]",
    "       vellumtide-release --help | --version",
    "  Releases INPUT.hex into DIR (default: NAME-release), as vellumtide would, and lists the",
    "  release files in DIR/release.txt, and records them with their SHA-256 in DIR/release.json.",
    "  NAME defaults to INPUT's name without .hex. Of what DIR holds, only earlier release files",
    "  of NAME (by name and content), release.txt and release.json are removed.",
    "  --slot-size SIZE refuses a release of more than SIZE bytes (decimal, 0x hex, or K for",
    "  KiB), as the bootloader would refuse it in its slot.",
    "  --window W releases the data of the 64 KiB window W alone (0x0000 to 0xFFFF, as a type-04",
    "  record names it) and lists the data of other windows it leaves out.",
    "  --expect-version MAJOR.MINOR refuses a release whose tag (0xC4, 0xC5) says another version.",
    "  --require-newer refuses a release older than the one of NAME in DIR, or of its version",
    "  with other bytes.",
    "  --dry-run says what the release would write, keep and remove, and changes nothing.",
    "  Exit status 0: a complete release, every file of TYPES written; 1: anything else.",
};

void write_usage(console& out) {
  for (const char* line : usage_lines) write_console_line(out, line);
}

// A whole number in decimal, with a minus sign or without.
bool is_decimal(std::string_view text) {
  return all_decimal_digits(!text.empty() && text[0] == '-' ? text.substr(1) : text);
}

// Whether the input's file name ends in ".hex"; in any case on Windows, where names ignore case.
bool ends_with_hex(std::string_view name) {
#ifdef _WIN32
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ends_with(lower, hex_extension);
#else
  return ends_with(name, hex_extension);
#endif
}

size_t selected_types(const std::string& types) {
  size_t selected = 0;
  for (const release_file_row& row : release_file_rows) selected += selects(types, row);
  return selected;
}

// NAME ends up in file names in DIR, never as a path of its own.
bool valid_name(const std::string& name, std::string& reason) {
  if (name.empty()) {
    reason =
        "NAME is empty: the files would be named by their tag alone and the C header's array "
        "would have no name; give a NAME";
    return false;
  }
  if (!usable_release_name(name, reason)) return false;
  if (holds_folder_separator(name)) {
    reason =
        "NAME '" + name + "' holds a folder separator; give the folder with --output-directory";
    return false;
  }
  return true;
}

bool take_window(const std::string& text, folder_release_request& request, std::string& reason) {
  if (!parse_window(text, request.window)) {
    reason =
        "--window takes a window as a type-04 record names it, 0x0000 to 0xFFFF (0x0030 for "
        "data at 0x00300000), not '" +
        text + "'";
    return false;
  }
  request.select_window = true;
  return true;
}

}  // namespace

bool parse_folder_release_arguments(const std::vector<std::string>& args,
                                    folder_release_arguments& parsed, std::string& reason) {
  folder_release_request& request = parsed.request;
  std::vector<std::string> positional;
  bool options = true;
  bool have_directory = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      parsed.help = true;
      return true;
    } else if (options && arg == "--version") {
      parsed.version = true;
      return true;
    } else if (options && (arg == "--slot-size" || arg.rfind("--slot-size=", 0) == 0)) {
      if (arg == "--slot-size" && ++i == args.size()) {
        reason = "--slot-size needs a size";
        return false;
      }
      const std::string size = arg == "--slot-size" ? args[i] : arg.substr(12);
      if (!parse_slot_size(size, parsed.slot_size, reason)) return false;
    } else if (options && arg == "--output-directory") {
      if (++i == args.size()) {
        reason = "--output-directory needs a folder";
        return false;
      }
      request.folder = args[i];
      have_directory = true;
    } else if (options && arg == "--dry-run") {
      request.dry_run = true;
    } else if (options && arg == "--require-newer") {
      request.require_newer = true;
    } else if (options && (arg == "--expect-version" || arg.rfind("--expect-version=", 0) == 0)) {
      if (arg == "--expect-version" && ++i == args.size()) {
        reason = "--expect-version needs a version, such as 3.4";
        return false;
      }
      const std::string version = arg == "--expect-version" ? args[i] : arg.substr(17);
      if (!parse_expected_version(version, parsed.expected, reason)) return false;
      parsed.expect_version = true;
    } else if (options && arg.rfind("--output-directory=", 0) == 0) {
      request.folder = arg.substr(19);
      have_directory = true;
    } else if (options && arg == "--window") {
      if (++i == args.size()) {
        reason = "--window needs a window, such as 0x0000";
        return false;
      }
      if (!take_window(args[i], request, reason)) return false;
    } else if (options && arg.rfind("--window=", 0) == 0) {
      if (!take_window(arg.substr(9), request, reason)) return false;
    } else if (options && arg.size() > 1 && arg[0] == '-' && !is_decimal(arg)) {
      reason = "unknown option " + arg;
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 3 || positional.size() > 4) {
    reason = "INPUT.hex, OUT_SIZE and TYPES are needed, and NAME may follow";
    return false;
  }
  request.input = positional[0];
  const std::string input_file = file_part(request.input);
  if (positional.size() == 4) {
    request.name = positional[3];
  } else if (ends_with_hex(input_file)) {
    request.name = input_file.substr(0, input_file.size() - hex_extension.size());
  } else {
    reason = "the input " + request.input + " does not end in .hex, so NAME must be given";
    return false;
  }
  if (!is_decimal(positional[1])) {
    reason = "OUT_SIZE must be a decimal number, not '" + positional[1] + "'";
    return false;
  }
  request.out_size = parse_out_size(positional[1]);
  request.types = positional[2];
  // The tool would end with its success status without writing anything.
  if (selected_types(request.types) == 0) {
    reason = "TYPES '" + request.types + "' selects no release file; use the letters a, b, c and d";
    return false;
  }
  if (!valid_name(request.name, reason)) return false;
  if (!have_directory) request.folder = request.name + "-release";
  if (request.folder.empty()) {
    reason = "the output directory must not be empty";
    return false;
  }
  return true;
}

int run_folder_release(const std::vector<std::string>& args, console& out) {
  folder_release_arguments parsed;
  std::string reason;
  if (!parse_folder_release_arguments(args, parsed, reason)) {
    write_console_line(out, "vellumtide-release: " + reason);
    write_usage(out);
    return folder_release_failed;
  }
  if (parsed.help) {
    write_usage(out);
    return folder_release_complete;
  }
  if (parsed.version) {
    write_console_line(out, std::string("vellumtide-release ") + VELLUMTIDE_VERSION);
    return folder_release_complete;
  }
  // The bootloader's rules and the expected version, before anything in DIR changes; the usage
  // line after the tool's size lines.
  const uint64_t slot_size = parsed.slot_size;
  parsed.request.slot_size = slot_size;
  const bool expect_version = parsed.expect_version;
  const release_version expected = parsed.expected;
  parsed.request.accept = [=](const release& made, console& lines, std::string& failure) {
    if (!bootloader_takes(made.image, slot_size, failure)) return false;
    write_console_line(lines, slot_usage_line(made.image, slot_size));
    return !expect_version || tag_has_version(made.image, expected, failure);
  };
  folder_release_outcome outcome;
  if (!release_into_folder(parsed.request, out, outcome)) {
    write_console_line(out, "vellumtide-release: " + outcome.failure);
    std::string advice = outcome.advice;
    if (advice.empty() && !parsed.request.select_window) {
      second_window_advice(parsed.request.input, advice);
    }
    if (!advice.empty()) write_console_line(out, "vellumtide-release: " + advice);
    return folder_release_failed;
  }
  for (const std::string& path : outcome.written) write_console_line(out, path);
  return folder_release_complete;
}

}  // namespace vellumtide
