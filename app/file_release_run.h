// vellumtide's driver: a release of an input file into files beside it, as the command line
// names them. The banner, the arguments, the release made from the input file, its reports and
// its files, each on the console in the order and the bytes docs/vellumtide.1 fixes. Runs
// in-process, so tests drive it with arguments and read its console.
#ifndef VELLUMTIDE_APP_FILE_RELEASE_RUN_H_
#define VELLUMTIDE_APP_FILE_RELEASE_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/file_system.h"
#include "core/release.h"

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

// A signed decimal number as strtol reads one: leading white space, one sign, digits up to the
// first non-digit; 0 without digits; saturated at the 32-bit limits. Base 10 only.
int32_t parse_out_size(const std::string& text);

// args are the command-line arguments after the program's name; from the fifth on they are
// ignored.
file_release_arguments parse_file_release_arguments(const std::vector<std::string>& args);

// Reads the input file input_name and makes the release in memory, saying on the console what
// the tool says: the input and stamping reports, or the line of the refusal. made must be new.
// When there is no release and advice is given, it is set to the line of refusal_advice (what
// was found and what to do; empty when the tool's line says it all).
bool make_release_from_file(const std::string& input_name, const release_request& request,
                            release& made, console& out, std::string* advice = nullptr);

// Writes the files that the letters of types select, in their fixed order, each reported on the
// console; the first that fails ends the writing. The names written are added to written.
bool write_release_files(const std::string& types, const release& made, console& out,
                         std::vector<std::string>& written);
// The same into a folder held open, the release's names being file names in it; written gets
// them with the folder's path.
bool write_release_files(const std::string& types, const release& made, const open_folder& folder,
                         console& out, std::vector<std::string>& written);

int run_file_release(const std::vector<std::string>& args, console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_APP_FILE_RELEASE_RUN_H_
