/*
 * Runs vellumtide-release from its arguments to its exit status. Parsing fills a
 * folder_release_arguments, checking each option as it is taken and the combinations once the
 * whole command line is known. The run then attaches callbacks to the request: accept judges the
 * finished release, and with a bootloader given, further callbacks make and check the factory
 * files. release_into_folder does the work with that request, and the paths and closing line are
 * printed after it succeeds. Failures end as diagnostic lines and the failed status.
 */
#include "programs/wrapper_run.h"

#include "programs/file_system.h"
#include "programs/path_parts.h"
#include "programs/program_options.h"
#include "programs/release_steps.h"
#include "programs/release_summary.h"
#include "programs/slot.h"
#include "programs/window_report.h"
#include "core/layout.h"
#include "core/release_files.h"
#include "core/text_checks.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

// Each entry is printed as one line. --hints is accepted but not listed here, as it serves the
// CMake function rather than a person typing.
constexpr const char* usage_lines[] = {
    "usage: vellumtide-release [--output-directory DIR] [--slot-size SIZE] [--window W]",
    "                          [--expect-version MAJOR.MINOR] [--require-newer]",
    "                          [--factory BOOT.hex [--factory-bin [--fill BYTE]]]",
    "                          [--dry-run] [--] INPUT.hex OUT_SIZE TYPES [NAME]",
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
    "  --factory BOOT.hex adds NAME+tag+.factory.hex: the bootloader BOOT.hex, the release and the",
    "  data --window leaves out, in one Intel HEX file for production programming; --factory-bin",
    "  adds NAME+tag+.factory.bin, lowest to highest address, gaps filled with --fill BYTE (0xFF).",
    "  --dry-run says what the release would write, keep and remove, and changes nothing.",
    "  Exit status 0: a complete release, every file of TYPES written; 1: anything else.",
};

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

// The options, in the order of wrapper_options.
enum class wrapper_option {
  help,
  version,
  slot_size,
  output_directory,
  dry_run,
  window,
  expect_version,
  require_newer,
  factory,
  factory_bin,
  fill,
  hints
};
// Shared by the option table and the option's own value check, so a missing value and a wrong one
// give the same message.
constexpr std::string_view hints_reason =
    "--hints takes cmake, for vellumtide_add_release's keywords";
// An entry's position is its identity: the callback in parse_folder_release_arguments casts the
// index to wrapper_option. An entry added, removed or moved here needs the same change in the
// enum, or options act as their neighbours.
constexpr program_option wrapper_options[] = {
    {"--help", "-h", "", true},
    {"--version", "", "", true},
    slot_size_option,
    {"--output-directory", "", "--output-directory needs a folder"},
    {"--dry-run", "", ""},
    {"--window", "", "--window needs a window, such as 0x0000"},
    {"--expect-version", "", "--expect-version needs a version, such as 3.4"},
    {"--require-newer", "", ""},
    {"--factory", "", "--factory needs the bootloader's Intel HEX file"},
    {"--factory-bin", "", ""},
    {"--fill", "", "--fill needs a byte, such as 0xFF"},
    // vellumtide_add_release's: the advice names its keywords.
    {"--hints", "", hints_reason},
};

// A whole number in decimal, with a minus sign or without: an operand ("-5" is an OUT_SIZE).
bool is_decimal(std::string_view text) {
  return all_decimal_digits(!text.empty() && text[0] == '-' ? text.substr(1) : text);
}

// Whether a file name ends in ".hex", in any case: "UP.HEX" is an Intel HEX file by its name.
bool ends_with_hex(std::string_view name) {
  // Lower-cases a copy, and only the letters A to Z, so the result does not depend on the locale
  // and the caller's spelling survives for messages.
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ends_with(lower, hex_extension);
}

// vellumtide adds ".hex" to its input's name; this program takes the name whole. An input that
// is not there, with the same name and ".hex" beside it, is the tool's habit.
bool missing_beside_hex(const std::string& input, std::string& reason) {
  // True means a usage error with its reason set. With "app" given, that takes three things: the
  // name lacks .hex, "app" does not exist, and "app.hex" does. An input missing altogether returns
  // false here and is left to the later steps.
  file_identity identity;
  if (ends_with_hex(input) || path_identity(input, identity) ||
      !path_identity(input + std::string(hex_extension), identity)) {
    return false;
  }
  reason = "there is no " + input + ", but " + input + std::string(hex_extension) +
           " is beside it: give the input's whole name, " + input + std::string(hex_extension) +
           " (vellumtide adds .hex to its input's name, vellumtide-release does not)";
  return true;
}

size_t selected_types(const std::string& types) {
  // The sum runs over the table of release files, not over the letters, so an unknown letter
  // beside a valid one adds nothing and is not refused here.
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
  if (ends_with_hex(name)) {
    // Cuts by length, so the ending is quoted as typed: "app.HEX" gives the stem "app" and the
    // ending ".HEX". A NAME derived from the input is tested too, so "app.hex.hex" yields
    // "app.hex" and is refused.
    const std::string stem = name.substr(0, name.size() - hex_extension.size());
    reason = "NAME '" + name + "' ends in " + name.substr(stem.size()) +
             ", which would stand inside every release file's name (" + name +
             "_TAG.bin); give NAME without it: '" + stem + "'";
    return false;
  }
  return true;
}

// The C header is an array definition: with TYPES c, the array's name must be one.
bool valid_array_name(const folder_release_request& request, std::string& reason) {
  // A name that is no C identifier stays usable as long as no header is asked for.
  if (request.types.find('c') == std::string::npos) return true;
  const std::string array = header_array_name(request.name);
  std::string why;
  if (usable_array_name(array, why)) return true;
  reason = "NAME '" + request.name + "' gives the C header the array name '" + array + "', which " +
           why + "; give a NAME that is a C identifier, or leave c out of TYPES";
  return false;
}

bool take_window(const std::string& text, folder_release_request& request, std::string& reason) {
  if (!parse_window(text, request.window)) {
    reason = window_term(request.terms) +
             " takes a window as a type-04 record names it, 0x0000 to 0xFFFF (0x0030 for "
             "data at 0x00300000), not '" +
             text + "'";
    return false;
  }
  // Window 0x0000 is a valid choice, so a flag of its own, not the value, says that one window was
  // selected.
  request.select_window = true;
  return true;
}

// A byte as --fill takes it: decimal, or hexadecimal after 0x.
bool take_fill(const std::string& text, folder_release_arguments& parsed, std::string& reason) {
  // The prefix counts only with something after it. A bare "0x" is therefore read as decimal and
  // fails at the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  unsigned value = 0;
  // Three digits at most keep value at or below 0xFFF, so the sum cannot overflow before the range
  // test. "0x0FF" still passes as 255.
  bool valid = !digits.empty() && digits.size() <= 3;
  for (char c : digits) {
    const int digit = c >= '0' && c <= '9'          ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
    // Clears valid before the next line uses digit, so -1 is never converted to unsigned. For
    // "0x1F" value goes 1, then 1 * 16 + 15 = 31.
    if (digit < 0) valid = false;
    if (valid) value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
  }
  if (!valid || value > 0xFF) {
    reason = "--fill takes a byte, 0 to 255 or 0x00 to 0xFF, not '" + text + "'";
    return false;
  }
  parsed.factory.fill = static_cast<uint8_t>(value);
  // Records that the option was used at all: a fill equal to the default could not be told from
  // none, and the checks on option combinations need to know.
  parsed.fill_given = true;
  return true;
}

// Other readers refuse a file that gives an address two values, or keep the one the tool does
// not: a release of it is not what every tool makes of the file.
bool one_value_each(const value_conflicts& conflicts, std::string& reason) {
  if (conflicts.byte_count == 0) return true;
  // The message names the first conflict alone, while the count covers all the bytes given two
  // values.
  reason = "input lines " + std::to_string(conflicts.first_line) + " and " +
           std::to_string(conflicts.second_line) + " give " +
           prefixed_hex_number(conflicts.first_address, 8) + " two different values (" +
           group_thousands(conflicts.byte_count) +
           (conflicts.byte_count == 1 ? " byte is" : " bytes are") +
           " given two in all): readers differ on which value such a file holds; have the build "
           "give each address one value";
  return false;
}

}  // namespace

bool parse_folder_release_arguments(const std::vector<std::string>& args,
                                    folder_release_arguments& parsed, std::string& reason) {
  folder_release_request& request = parsed.request;
  std::vector<std::string> positional;
  bool have_directory = false;
  // Takes one option at a time and checks its value alone. Rules that join several options wait
  // until the end of the parse, so they do not depend on the order on the command line.
  const option_taker take = [&](size_t option, const std::string& value, std::string& why) {
    switch (static_cast<wrapper_option>(option)) {
      case wrapper_option::help:
        parsed.help = true;
        return true;
      case wrapper_option::version:
        parsed.version = true;
        return true;
      case wrapper_option::slot_size:
        // The wording comes from request.terms as it stands at this moment, so --hints cmake
        // affects this message if it was taken before.
        return parse_slot_size(value, parsed.slot_size, why, slot_size_term(request.terms));
      case wrapper_option::output_directory:
        request.folder = value;
        // Tells an empty folder given by the user, which is refused below, from no folder given,
        // which gets the default.
        have_directory = true;
        return true;
      case wrapper_option::dry_run:
        request.dry_run = true;
        return true;
      case wrapper_option::window:
        return take_window(value, request, why);
      case wrapper_option::expect_version:
        parsed.expect_version = true;
        return parse_expected_version(value, parsed.expected, why);
      case wrapper_option::require_newer:
        request.require_newer = true;
        return true;
      case wrapper_option::factory:
        // An empty boot means "no factory file" in the tests below and in the run, so an empty
        // value must be refused here rather than silently switch the option off.
        if (value.empty()) {
          why = "--factory needs the bootloader's Intel HEX file";
          return false;
        }
        parsed.factory.boot = value;
        return true;
      case wrapper_option::factory_bin:
        parsed.factory.binary = true;
        return true;
      case wrapper_option::fill:
        return take_fill(value, parsed, why);
      case wrapper_option::hints:
        if (value != "cmake") {
          why = hints_reason;
          return false;
        }
        request.terms.cmake_keywords = true;
        return true;
    }
    return false;
  };
  bool ended = false;
  if (!read_program_options(args, wrapper_options, is_decimal, take, positional, ended, reason)) {
    return false;
  }
  // Leaves before the operands are checked, so asking for help needs no input file. The request is
  // then incomplete, and run_folder_release must answer help and version before using it.
  if (ended) return true;
  if (positional.size() < 3 || positional.size() > 4) {
    reason = "INPUT.hex, OUT_SIZE and TYPES are needed, and NAME may follow";
    return false;
  }
  request.input = positional[0];
  if (missing_beside_hex(request.input, reason)) return false;
  // The default name is taken from the file part, so the input's folders do not enter it.
  const std::string input_file = file_part(request.input);
  // A given NAME is looked at first, which lets an input without .hex through when it comes with
  // one.
  if (positional.size() == 4) {
    request.name = positional[3];
  } else if (ends_with_hex(input_file)) {
    request.name = input_file.substr(0, input_file.size() - hex_extension.size());
  } else {
    reason = "the input " + request.input + " does not end in .hex, so NAME must be given";
    return false;
  }
  // parse_out_size returns a plain number with no failure to test, so the text is checked before
  // it is called.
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
  // The order matters: the array name is derived from NAME after NAME itself has been found
  // usable.
  if (!valid_name(request.name, reason) || !valid_array_name(request, reason)) return false;
  // --factory-bin is named first when both options lack their bootloader, as --fill depends on it
  // in turn.
  if (parsed.factory.boot.empty() && (parsed.factory.binary || parsed.fill_given)) {
    reason = std::string(parsed.factory.binary ? "--factory-bin" : "--fill") +
             " needs --factory BOOT.hex, the bootloader the factory file holds";
    return false;
  }
  if (parsed.fill_given && !parsed.factory.binary) {
    reason = "--fill fills the gaps of the factory binary; give --factory-bin with it";
    return false;
  }
  // The factory file carries the data a release of one window leaves out.
  if (!parsed.factory.boot.empty()) request.keep_left_out_bytes = true;
  if (!have_directory) request.folder = request.name + "-release";
  // Reached with an empty folder only when --output-directory was given one, since the default
  // ends in "-release".
  if (request.folder.empty()) {
    reason = "the output directory must not be empty";
    return false;
  }
  return true;
}

int run_folder_release(const std::vector<std::string>& args, console& out) {
  folder_release_arguments parsed;
  std::string reason;
  // Usage errors print the reason first, then the usage, both as diagnostics, so standard output
  // stays free for results.
  if (!parse_folder_release_arguments(args, parsed, reason)) {
    write_diagnostic_line(out, "vellumtide-release: " + reason);
    write_usage(out, false);
    return folder_release_failed;
  }
  if (parsed.help) {
    write_usage(out, true);
    return folder_release_complete;
  }
  if (parsed.version) {
    write_console_line(out, std::string("vellumtide-release ") + VELLUMTIDE_VERSION);
    return folder_release_complete;
  }
  // The bootloader's rules and the expected version, before anything in DIR changes; after the
  // tool's size lines, the slot's usage, the size lines in words and what OUT_SIZE asked for.
  const uint64_t slot_size = parsed.slot_size;
  parsed.request.slot_size = slot_size;
  const bool expect_version = parsed.expect_version;
  const release_version expected = parsed.expected;
  // Replaces the terms used while parsing, carrying over the CMake choice. It has to come before
  // page and the callbacks, which take their wording from it.
  parsed.request.terms = installed_advice_terms(parsed.request.terms.cmake_keywords);
  const std::string page = layout_page(parsed.request.terms);
  // A reference, not a copy: the accept callback reads the request through it, so parsed must live
  // until release_into_folder returns.
  const folder_release_request& request = parsed.request;
  // Filled by accept but printed at the very end, so the closing line does not appear when a later
  // step fails.
  std::string last_line;
  // The three refusals come before the first line is written, so a release refused here adds none
  // of these report lines. The first failing check decides the reason: conflicting values, then
  // the bootloader's rules and slot, then the expected version.
  parsed.request.accept = [slot_size, expect_version, expected, page, &request, &last_line](
                              const release& made, console& lines, std::string& failure) {
    if (!one_value_each(made.conflicts, failure)) return false;
    if (!bootloader_takes(made.image, slot_size, page, failure)) return false;
    if (expect_version && !tag_has_version(made.image, expected, failure)) return false;
    write_console_line(lines, slot_usage_line(made.image, slot_size));
    write_console_line(lines, app_size_line(made));
    // OUT_SIZE 0 asks for the actual size, so there is no requested size to explain.
    if (request.out_size != 0) write_console_line(lines, out_size_line(request.out_size));
    // Adds a slash only where one is needed to join file names: "out" becomes "out/", while "out/"
    // stays as it is.
    const std::string folder = request.folder.empty() || ends_in_folder_separator(request.folder)
                                   ? request.folder
                                   : request.folder + "/";
    last_line = released_line(request.name, made, folder, request.dry_run);
    return true;
  };
  if (!parsed.factory.boot.empty()) {
    const factory_options factory = parsed.factory;
    const std::string input = parsed.request.input;
    // Captures copies of the factory options and the input path, so this callback does not depend
    // on parsed, unlike accept. Without a bootloader neither factory callback is set.
    parsed.request.extra_files = [factory, input, slot_size](const release& made, console& lines,
                                                             std::vector<extra_file>& files,
                                                             std::string& failure) {
      return make_factory_files(factory, input, slot_size, made, lines, files, failure);
    };
    parsed.request.check_extra = check_factory_bytes;
    parsed.request.extra_inputs = {factory.boot};
  }
  folder_release_outcome outcome;
  if (!release_into_folder(parsed.request, out, outcome)) {
    write_diagnostic_line(out, "vellumtide-release: " + outcome.failure);
    // Advice is a second diagnostic line after the failure, left out when the outcome has none.
    if (!outcome.advice.empty()) {
      write_diagnostic_line(out, "vellumtide-release: " + outcome.advice);
    }
    return folder_release_failed;
  }
  // Printed after success, one path to a line, with the summary last.
  for (const std::string& path : outcome.written) write_console_line(out, path);
  write_console_line(out, last_line);
  return folder_release_complete;
}

}  // namespace vellumtide
