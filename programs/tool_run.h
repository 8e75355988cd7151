// vellumtide's driver: a release of an input file into files beside it, as the command line
// names them. The banner, the arguments, the release made from the input file, its reports and
// its files, each on the console in the order and the bytes docs/vellumtide.1 fixes. Runs
// in-process, so tests drive it with arguments and read its console.
#ifndef VELLUMTIDE_PROGRAMS_TOOL_RUN_H_
#define VELLUMTIDE_PROGRAMS_TOOL_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "programs/console.h"

namespace vellumtide {

// The run's exit statuses: a complete release ends with 1, as docs/vellumtide.1 fixes it.
constexpr int file_release_complete = 1;
constexpr int file_release_failed = -1;

// The four positional arguments, as given.
struct file_release_arguments {
  std::string input_hex_file_name;          // argument 1, without ".hex"
  int32_t out_size = 0;                     // argument 2, KiB: 0 actual, 1..100 minimum, >100 block
  std::string outfile_type;                 // argument 3: letters a, b, c, d select the files
  std::string output_name_without_postfix;  // argument 4; the input name when absent
};

// args are the command-line arguments after the program's name; from the fifth on they are
// ignored.
file_release_arguments parse_file_release_arguments(const std::vector<std::string>& args);

int run_file_release(const std::vector<std::string>& args, console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_TOOL_RUN_H_
