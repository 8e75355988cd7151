// vellumtide-release's driver: a release of an input file into a folder, as a build step of any
// build tool makes it (see release_folder.h). A complete release ends with status 0, which make,
// ninja, shells and CI runners take for success, and the folder's release.txt names its files,
// one to a line.
#ifndef VELLUMTIDE_PROGRAMS_WRAPPER_RUN_H_
#define VELLUMTIDE_PROGRAMS_WRAPPER_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "programs/console.h"
#include "programs/factory_step.h"
#include "programs/folder_step.h"
#include "programs/version_guard.h"

namespace vellumtide {

constexpr int folder_release_complete = 0;
constexpr int folder_release_failed = 1;

struct folder_release_arguments {
  folder_release_request request;
  uint64_t slot_size = 0;       // --slot-size; 0 without one
  bool expect_version = false;  // --expect-version MAJOR.MINOR
  release_version expected;
  factory_options factory;  // --factory, --factory-bin, --fill
  bool fill_given = false;
  bool help = false;
  bool version = false;
};

// Reads the command line after the program's name. False, with reason, on a usage error.
bool parse_folder_release_arguments(const std::vector<std::string>& args,
                                    folder_release_arguments& parsed, std::string& reason);

// The whole run: folder_release_complete or folder_release_failed; every line goes to out.
int run_folder_release(const std::vector<std::string>& args, console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_WRAPPER_RUN_H_
