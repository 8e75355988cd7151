// vellumtide-release: one release as a build step for any build tool. It empties the release
// folder, runs vellumtide there, and turns the tool's status 1 for a complete release into the
// status 0 that make, ninja, shells and CI runners take for success, once every file asked for
// is in the folder; the folder's release.txt then names the files, one to a line.
#ifndef VELLUMTIDE_APP_RELEASE_WRAPPER_H_
#define VELLUMTIDE_APP_RELEASE_WRAPPER_H_

#include <filesystem>
#include <string>
#include <vector>

#include "app/console.h"

namespace vellumtide {

constexpr int release_complete = 0;
constexpr int release_failed = 1;

struct release_request {
  std::filesystem::path input;             // INPUT.hex
  std::string out_size;                    // decimal, as the tool takes it
  std::string types;                       // the letters c, b, a, d
  std::string name;                        // the base of the release names
  std::filesystem::path output_directory;  // emptied, then filled with the release
  bool help = false;
};

// Reads the command line after the program's name. False, with reason, on a usage error.
bool parse_release_arguments(const std::vector<std::string>& args, release_request& request,
                             std::string& reason);

// The release file names that the tool's console reports as written, in the order written.
std::vector<std::string> reported_release_files(const std::string& console_text);

// The console after the banner and usage text that the tool prints on every run, without CRs.
std::string release_report(const std::string& console_text);

// The whole run: release_complete or release_failed; every line goes to out.
int run_release(const std::vector<std::string>& args, const std::filesystem::path& tool,
                console& out);

}  // namespace vellumtide

#endif  // VELLUMTIDE_APP_RELEASE_WRAPPER_H_
