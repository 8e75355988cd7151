/*
 * Turns a command line into a folder release request, runs it and reduces the outcome to an exit
 * status. parse_release_arguments first sorts the words into options and positionals, and checks
 * the positionals once all are known, because NAME and the folder may both derive from INPUT.
 * run_release answers usage errors, help and version before any release starts, then passes
 * release_into_folder an accept callback that applies the slot rules to the image made. Messages
 * and the written paths all go to the one console passed in.
 */
#include "app/release_wrapper.h"

#include <algorithm>

#include "app/run.h"
#include "app/window_report.h"
#include "app/slot.h"

namespace vellumtide {
namespace {

constexpr const char* usage_lines[] = {
    "usage: vellumtide-release [--output-directory DIR] [--slot-size SIZE] [--window W]",
    "                          [--dry-run] [--] INPUT.hex OUT_SIZE TYPES [NAME]",
    "       vellumtide-release --help | --version",
    "  Releases INPUT.hex into DIR (default: NAME-release), as vellumtide would, and lists the",
    "  release files in DIR/release.txt. NAME defaults to INPUT's name without .hex. Of what DIR",
    "  holds, only earlier release files of NAME (by name and content) and release.txt are",
    "  removed.",
    "  --slot-size SIZE refuses a release of more than SIZE bytes (decimal, 0x hex, or K for",
    "  KiB), as the bootloader would refuse it in its slot.",
    "  --window W releases the data of the 64 KiB window W alone (0x0000 to 0xFFFF, as a type-04",
    "  record names it) and lists the data of other windows it leaves out.",
    "  --dry-run says what the release would write, keep and remove, and changes nothing.",
    "  Exit status 0: a complete release, every file of TYPES written; 1: anything else.",
};

constexpr std::string_view hex_suffix = ".hex";

void say(console& out, const std::string& text) { write_console_line(out, text); }

void print_usage(console& out) {
  for (const char* line : usage_lines) say(out, line);
}

// Accepts an optional minus sign followed by digits only. An empty text and a lone "-" fail
// because no digit is left after the sign, and a leading "+" fails too.
bool is_decimal(const std::string& text) {
  size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  if (digits == text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool ends_with_hex(const std::string& name) {
  // Without this check a name shorter than the suffix would make the subtraction below wrap
  // around. A name of just ".hex" passes and leaves an empty NAME, which valid_name refuses.
  if (name.size() < hex_suffix.size()) return false;
  const std::string end = name.substr(name.size() - hex_suffix.size());
#ifdef _WIN32
  // Names ignore case there.
  return std::equal(end.begin(), end.end(), hex_suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
#else
  return end == hex_suffix;
#endif
}

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::string file_part(const std::string& path) {
  // Searching backwards finds the last separator, and base() then points just past it:
  // "out/fw.hex" gives "fw.hex". Without a separator base() is the beginning, so the whole path
  // comes back.
  const auto separator = std::find_if(path.rbegin(), path.rend(), is_separator);
  return std::string(separator.base(), path.end());
}

size_t selected_types(const std::string& types) {
  size_t selected = 0;
  // Counts distinct letters, not characters: "aab" gives 2 and "xa" gives 1, as repeats and other
  // letters add nothing. Upper case does not match.
  for (char letter : std::string("cbad")) selected += types.find(letter) != std::string::npos;
  return selected;
}

// NAME ends up in file names in DIR, never as a path of its own.
bool valid_name(const std::string& name, std::string& reason) {
  if (name.empty()) {
    reason = "NAME is empty: the files would be named by their tag alone and the C header's array "
             "would have no name; give a NAME";
    return false;
  }
  if (!usable_release_name(name, reason)) return false;
  if (std::any_of(name.begin(), name.end(), is_separator)) {
    reason = "NAME '" + name + "' holds a folder separator; give the folder with --output-directory";
    return false;
  }
  return true;
}

bool take_window(const std::string& text, folder_release_request& request, std::string& reason) {
  if (!parse_window(text, request.window)) {
    reason = "--window takes a window as a type-04 record names it, 0x0000 to 0xFFFF (0x0030 for "
             "data at 0x00300000), not '" + text + "'";
    return false;
  }
  // The flag carries the choice, since window 0x0000 is a valid one and could not be told from an
  // unset value. It is set only after the text has parsed; a repeated --window replaces the
  // earlier one.
  request.select_window = true;
  return true;
}

int fail(console& out, const std::string& reason) {
  say(out, "vellumtide-release: " + reason);
  return release_failed;
}

}  // namespace

bool parse_release_arguments(const std::vector<std::string>& args, release_arguments& parsed,
                             std::string& reason) {
  folder_release_request& request = parsed.request;
  std::vector<std::string> positional;
  // Cleared by "--", after which even a word such as "-fw.hex" or a second "--" is positional.
  bool options = true;
  bool have_directory = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      // Returns with the request unfinished and the later words unread, so a caller must test help
      // and version before using the request.
      parsed.help = true;
      return true;
    } else if (options && arg == "--version") {
      parsed.version = true;
      return true;
    } else if (options && (arg == "--slot-size" || arg.rfind("--slot-size=", 0) == 0)) {
      // Only the two-word form moves i on to its value; arg still refers to the option word
      // afterwards, so the test below can tell the forms apart.
      if (arg == "--slot-size" && ++i == args.size()) {
        reason = "--slot-size needs a size";
        return false;
      }
      // 12 is the length of "--slot-size=", so "--slot-size=32K" leaves "32K".
      const std::string size = arg == "--slot-size" ? args[i] : arg.substr(12);
      if (!parse_slot_size(size, parsed.slot_size, reason)) return false;
    } else if (options && arg == "--output-directory") {
      if (++i == args.size()) {
        reason = "--output-directory needs a folder";
        return false;
      }
      request.folder = args[i];
      // Remembers that a folder was given even if it is empty: "--output-directory=" is then
      // refused below instead of falling back to the default.
      have_directory = true;
    } else if (options && arg == "--dry-run") {
      request.dry_run = true;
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
  // The default NAME is taken from the file part alone: "build/app.hex" gives "app" and the folder
  // "app-release", not one inside build.
  const std::string input_file = file_part(request.input);
  if (positional.size() == 4) {
    request.name = positional[3];
  } else if (ends_with_hex(input_file)) {
    request.name = input_file.substr(0, input_file.size() - hex_suffix.size());
  } else {
    reason = "the input " + request.input + " does not end in .hex, so NAME must be given";
    return false;
  }
  // parse_out_size stops at the first character that is no digit and would read "64K" as 64, so
  // the whole text is checked first.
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
  // Comes after valid_name, so the default folder is built from a NAME that is not empty and holds
  // no separator.
  if (!have_directory) request.folder = request.name + "-release";
  if (request.folder.empty()) {
    reason = "the output directory must not be empty";
    return false;
  }
  return true;
}

int run_release(const std::vector<std::string>& args, console& out) {
  release_arguments parsed;
  std::string reason;
  if (!parse_release_arguments(args, parsed, reason)) {
    say(out, "vellumtide-release: " + reason);
    print_usage(out);
    return release_failed;
  }
  if (parsed.help) {
    print_usage(out);
    return release_complete;
  }
  if (parsed.version) {
    say(out, std::string("vellumtide-release ") + VELLUMTIDE_VERSION);
    return release_complete;
  }
  // The bootloader's rules, before anything in DIR changes; the usage line after the tool's
  // size lines.
  const uint64_t slot_size = parsed.slot_size;
  // The refusal comes before the usage line because format_slot_usage needs used to be no more
  // than total. On false, failure holds the reason; slot_size is captured by value, so the
  // callback does not depend on parsed.
  parsed.request.accept = [slot_size](const release& made, console& lines, std::string& failure) {
    if (!bootloader_takes(made.image, slot_size, failure)) return false;
    say(lines, slot_usage_line(made.image, slot_size));
    return true;
  };
  folder_release_outcome outcome;
  if (!release_into_folder(parsed.request, out, outcome)) {
    fail(out, outcome.failure);
    std::string advice = outcome.advice;
    // The release's own advice goes first. Otherwise the input is read again to see whether it
    // holds a second window, but only if no window was chosen, since that advice is to choose one.
    // advice stays empty when there is nothing to say, and no line is printed.
    if (advice.empty() && !parsed.request.select_window) {
      second_window_advice(parsed.request.input, advice);
    }
    if (!advice.empty()) say(out, "vellumtide-release: " + advice);
    return release_failed;
  }
  for (const std::string& path : outcome.written) say(out, path);
  return release_complete;
}

}  // namespace vellumtide
