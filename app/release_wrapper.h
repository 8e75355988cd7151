// vellumtide-release: one release as a build step for any build tool. It makes the release into
// a folder (see release_folder.h) and turns the tool's status 1 for a complete release into the
// status 0 that make, ninja, shells and CI runners take for success; the folder's release.txt
// then names the files, one to a line.
#ifndef VELLUMTIDE_APP_RELEASE_WRAPPER_H_
#define VELLUMTIDE_APP_RELEASE_WRAPPER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/release_folder.h"

namespace vellumtide {

constexpr int release_complete = 0;
constexpr int release_failed = 1;

struct release_arguments {
  folder_release_request request;
  uint64_t slot_size = 0;  // --slot-size; 0 without one
  bool help = false;
  bool version = false;
};

// Reads the command line after the program's name. False, with reason, on a usage error.
bool parse_release_arguments(const std::vector<std::string>& args, release_arguments& parsed,
                             std::string& reason);

// The whole run: release_complete or release_failed; every line goes to out.
int run_release(const std::vector<std::string>& args, console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_APP_RELEASE_WRAPPER_H_
