// Running another program as a child process: its argument vector goes to it as given, word for
// word, with no shell in between, and everything it prints is collected.
#ifndef VELLUMTIDE_APP_CHILD_PROCESS_H_
#define VELLUMTIDE_APP_CHILD_PROCESS_H_

#include <filesystem>
#include <string>
#include <vector>

namespace vellumtide {

struct child_result {
  int status = 0;          // the exit status as the platform reports it (-1 on Windows, 255 here)
  bool signalled = false;  // ended by a signal (POSIX); status is then the signal's number
  std::string output;      // standard output and standard error, interleaved as written
};

// Runs program with args (argv[1] onwards) in working_directory and waits for it. False, with
// reason, when the program could not be started at all.
bool run_child_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_directory, child_result& result,
                       std::string& reason);

// The full path of the running program, or an empty path where the platform does not say.
std::filesystem::path own_program_path();

}  // namespace vellumtide

#endif  // VELLUMTIDE_APP_CHILD_PROCESS_H_
