// One release run: the banner, the arguments, then each stage in its fixed order until the
// first one fails. Runs in-process, so tests drive it with arguments and read its console.
#ifndef VELLUMTIDE_APP_RUN_H_
#define VELLUMTIDE_APP_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "image/console.h"
#include "image/release_image.h"

namespace vellumtide {

// The run's exit statuses. Success is 1, as build scripts of this tool have always expected.
constexpr int exit_complete = 1;
constexpr int exit_failed = -1;

// A signed decimal number as strtol reads one: leading white space, one sign, digits up to the
// first non-digit; 0 without digits; saturated at the 32-bit limits. Base 10 only.
int32_t parse_out_size(const std::string& text);

// args are the command-line arguments after the program's name; from the fifth on they are
// ignored.
run_options take_arguments(const std::vector<std::string>& args);

int run(const std::vector<std::string>& args, console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_APP_RUN_H_
