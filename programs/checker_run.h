// vellumtide-check's driver: a check of release files. The arguments, each named file read
// whole (up to 8 MiB) and checked, the files of one release held to each other, and one console
// line per file.
#ifndef VELLUMTIDE_PROGRAMS_CHECKER_RUN_H_
#define VELLUMTIDE_PROGRAMS_CHECKER_RUN_H_

#include <string>
#include <vector>

#include "programs/console.h"

namespace vellumtide {

constexpr int check_exit_ok = 0;
constexpr int check_exit_bad = 1;
constexpr int check_exit_usage = 2;

// args are the arguments after the program's name; the result is the exit status.
int run_release_check(const std::vector<std::string>& args, console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_CHECKER_RUN_H_
