/*
 * Carries one release from raw arguments to an exit status. A single release_image passes through
 * the stages: the hex reader fills it, the reserved field is checked, stamp_image works on it, and
 * the names and files are made from the result. That order matters, because the version string and
 * the writers need the stamped image. A failing stage ends the run with exit_failed, so later
 * stages never see an image that was refused.
 */
#include "app/run.h"

#include <climits>
#include <memory>

#include "image/code_size.h"
#include "image/hex_reader.h"
#include "image/release_tag.h"
#include "image/stamp.h"
#include "writers/binary_writer.h"
#include "writers/byte_list_writer.h"
#include "writers/header_writer.h"
#include "writers/hex_writer.h"

namespace vellumtide {
namespace {

constexpr const char* banner[] = {
    "------------------ Vellumtide  Version:1.8    ------------------------",
    " Func:   1) fill file size at [0xC8]; 2) append CRC16 at last Word",
    "",
    ("command line: Vellumtide  input_file_name_without_postfix out_size out_type "
     "[out_file_name_without_postfix] "),
    "input_file_name_without_postfix : input hex file name without .hex",
    "out_size   : expected out file size (K)",
    "               0 - actual size",
    "           other - expend to out_size",
    "out_type   : expected out file type",
    "    'a' output a line of 1 byte file(.hex)",
    "    'b' output hex data expansion file(.hex)",
    "    'c' output a line of 8 bytes file(.h)",
    "    'd' output binary file(.bin)",
    "[out_file_name_without_postfix] : Option: out file name without postfix.",
    "",
    "----------------------------------------------------------------------",
    "",
};

// The white space strtol skips in the C locale, spelled out so that the current locale has no say.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool selects(const run_options& options, char letter) {
  return options.outfile_type.find(letter) != std::string::npos;
}

// The writers in their fixed order; the first that fails ends the run.
bool write_release_files(const run_options& options, const release_image& image,
                         const std::string& ver_str, const output_names& names, console& out) {
  // The && keeps a writer from being called unless its letter was selected. The order of letters
  // in the argument has no effect: "dc" still writes the header before the binary.
  if (selects(options, 'c') && !write_header_file(options, image, ver_str, names, out)) return false;
  if (selects(options, 'b') && !write_hex_file(image, names, out)) return false;
  if (selects(options, 'a') && !write_ap_load_hex_file(image, names, out)) return false;
  if (selects(options, 'd') && !write_binary_file(image, names, out)) return false;
  return true;
}

}  // namespace

int32_t parse_out_size(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  // Takes one sign at most: in "--5" the second minus is no digit, so the result is 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // One above INT32_MAX, the magnitude of INT32_MIN, so that the lowest value can be reached too.
  constexpr int64_t limit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Clamping at each digit keeps the next multiplication far inside 64 bits, however long the
    // text. "99999999999" ends as INT32_MAX and "-99999999999" as INT32_MIN.
    if (magnitude > limit) magnitude = limit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

run_options take_arguments(const std::vector<std::string>& args) {
  run_options options;
  if (args.size() > 0) options.input_hex_file_name = args[0];
  if (args.size() > 1) options.out_size = parse_out_size(args[1]);
  if (args.size() > 2) options.outfile_type = args[2];
  // The count decides, not the content: an empty fourth argument stays empty, while a missing one
  // takes the input name with any folder in it.
  options.output_name_without_postfix = args.size() > 3 ? args[3] : options.input_hex_file_name;
  return options;
}

int run(const std::vector<std::string>& args, console& out) {
  auto image = std::make_unique<release_image>();
  for (const char* line : banner) write_console_line(out, line);
  const run_options options = take_arguments(args);

  // The suffix is added here, so "app" opens "app.hex", while "app.hex" would look for
  // "app.hex.hex". A file that does not open is reported below; for a refused one this function
  // adds no line.
  switch (read_hex_file(options.input_hex_file_name + ".hex", *image, out)) {
    case read_status::ok:
      break;
    case read_status::not_opened:
      write_console_line(out, "open file: " + options.input_hex_file_name + ".hex  fail!\r\n");
      return exit_failed;
    case read_status::refused:
      return exit_failed;
  }
  // A rejected input must not end with the success status: scripts have to tell them apart.
  if (!check_reserved_field(*image, options.input_hex_file_name, out)) return exit_failed;
  report_code_size(out, image->input_code_size, "input code size:  ", "");
  if (!stamp_image(*image, options.out_size, out)) return exit_failed;

  // Built once from the stamped image and handed to both the file names and the header writer, so
  // the two agree.
  const std::string ver_str = build_ver_str(*image);
  const output_names names = build_output_names(options, ver_str);
  if (!write_release_files(options, *image, ver_str, names, out)) return exit_failed;
  return exit_complete;
}

}  // namespace vellumtide
