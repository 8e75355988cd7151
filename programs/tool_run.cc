#include "programs/tool_run.h"

#include <memory>

#include "programs/release_steps.h"

namespace vellumtide {
namespace {

// The banner and usage text, printed on every run whatever the arguments.
constexpr std::string_view banner =
    "------------------ Vellumtide  Version:1.8    ------------------------\n"
    " Func:   1) fill file size at [0xC8]; 2) append CRC16 at last Word\n"
    "\n"
    "command line: Vellumtide  input_file_name_without_postfix out_size out_type "
    "[out_file_name_without_postfix] \n"
    "input_file_name_without_postfix : input hex file name without .hex\n"
    "out_size   : expected out file size (K)\n"
    "               0 - actual size\n"
    "           other - expend to out_size\n"
    "out_type   : expected out file type\n"
    "    'a' output a line of 1 byte file(.hex)\n"
    "    'b' output hex data expansion file(.hex)\n"
    "    'c' output a line of 8 bytes file(.h)\n"
    "    'd' output binary file(.bin)\n"
    "[out_file_name_without_postfix] : Option: out file name without postfix.\n"
    "\n"
    "----------------------------------------------------------------------\n"
    "\n";

}  // namespace

file_release_arguments parse_file_release_arguments(const std::vector<std::string>& args) {
  file_release_arguments options;
  if (args.size() > 0) options.input_hex_file_name = args[0];
  if (args.size() > 1) options.out_size = parse_out_size(args[1]);
  if (args.size() > 2) options.outfile_type = args[2];
  options.output_name_without_postfix = args.size() > 3 ? args[3] : options.input_hex_file_name;
  return options;
}

int run_file_release(const std::vector<std::string>& args, console& out) {
  write_console_lines(out, banner);
  const file_release_arguments options = parse_file_release_arguments(args);

  // The input name is file-system text: ".hex" is added, and nothing else is made of it.
  release_request request;
  request.out_size = options.out_size;
  request.output_base_name = options.output_name_without_postfix;
  const auto made = std::make_unique<release>();
  // A rejected input must not end with the success status: scripts have to tell them apart.
  if (!make_release_from_file(options.input_hex_file_name + ".hex", request, *made, out)) {
    return file_release_failed;
  }
  std::vector<std::string> written;
  return write_release_files(options.outfile_type, *made, out, written) ? file_release_complete
                                                                        : file_release_failed;
}

}  // namespace vellumtide
