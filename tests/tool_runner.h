// Running the real vellumtide binary in a temporary folder, as a build script would, and
// reading back what it printed and wrote.
#ifndef VELLUMTIDE_TESTS_TOOL_RUNNER_H_
#define VELLUMTIDE_TESTS_TOOL_RUNNER_H_

#include <filesystem>
#include <string>
#include <vector>

namespace vellumtide::testing {

// A new empty folder, removed with everything in it when the test ends.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct command_result {
  int status = 0;  // as a shell sees it: -1 is 255
  std::string console;
  std::string errors;  // standard error
};

// Runs program (a shell command: a path, or an emulator and a path) with args quoted, in the
// working folder dir, with no standard input.
command_result run_in_folder(const std::filesystem::path& dir, const std::string& program,
                             const std::vector<std::string>& args);

struct tool_result {
  int status = 0;  // as a shell sees it: -1 is 255
  std::string console;
};

// Runs the tool with args, its working folder dir; its standard error must stay empty.
tool_result run_tool(const std::filesystem::path& dir, const std::vector<std::string>& args);

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);
// The names of the files in dir, sorted.
std::vector<std::string> list_files(const std::filesystem::path& dir);

// Every release file an end-to-end test makes also goes through vellumtide-check, which must
// call it intact. The files are names relative to dir. A release the bootloader refuses (the
// tool still writes one whose data ends before 0xCC) is BAD for the reason bad_reason, when it
// is given.
void check_release_files(const std::filesystem::path& dir, const std::vector<std::string>& files,
                         const std::string& bad_reason = "");

// The console text every run of the tool starts with.
std::string banner_text();

// What a run of the tool printed after the banner. A console that does not start with the
// banner fails the test, and is then returned whole, so that the caller's comparison shows it.
std::string after_banner(const std::string& console);

// The lines vellumtide-release adds to a release's console, worked out here from what the tool
// said about the same release (reports: its lines after the banner, up to its first "create
// file:") and the name of one of the release's files: the tool's size line in words, after the
// slot's usage, and the line that ends the release, after the files' list, folder the folder as
// the console names its files ("out/").
std::string app_size_words(const std::string& reports, const std::string& file_name);
std::string released_words(const std::string& reports, const std::string& file_name,
                           const std::string& folder);

}  // namespace vellumtide::testing

#endif  // VELLUMTIDE_TESTS_TOOL_RUNNER_H_
