// Console lines: everything the programs say goes through here, one line at a time and flushed,
// so that a build log shows how far a run got even when it is cut short. The lines of a run go
// to standard output; a program's diagnostics (why a run failed, what to do) go to standard
// error where it has one, so that a log of standard output alone still shows the run, and
// standard error alone why it failed. The tool itself has none: its console is all on standard
// output. Tests capture the lines in memory instead. The lines about the release files are made
// in one place, programs/console_lines.h.
#ifndef VELLUMTIDE_PROGRAMS_CONSOLE_H_
#define VELLUMTIDE_PROGRAMS_CONSOLE_H_

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace vellumtide {

struct console {
  std::FILE* stream = nullptr;      // written and flushed line by line when set
  std::string* captured = nullptr;  // appended to when set
  // Where the diagnostics go, in the same way; with neither set they go with the other lines.
  std::FILE* error_stream = nullptr;
  std::string* captured_errors = nullptr;
};

// Writes text and a line feed. Texts that end in "\r\n" of their own thus leave an empty line.
void write_console_line(console& out, std::string_view text);

// Writes several lines at once, each already ending in its line feed.
void write_console_lines(console& out, std::string_view lines);

// Writes a diagnostic and a line feed: to the console's error side, else with the other lines.
void write_diagnostic_line(console& out, std::string_view text);

// The console of a command-line run: standard output, switched to binary on Windows so that the
// lines are the same bytes there as everywhere else.
console standard_output_console();

// The console of a program with diagnostics of its own: standard output and standard error.
console standard_streams_console();

// Runs a program's whole body so that no exception leaves the program: one that gets this far
// (the system out of memory) is a diagnostic and the failure status, not an abort.
template <typename Body>
int run_to_a_status(console& out, std::string_view program, int failure_status, Body body) {
  try {
    return body();
  } catch (const std::exception& error) {
    std::string line(program);
    line += ": ";
    line += error.what();
    write_diagnostic_line(out, line);
  } catch (...) {
    std::string line(program);
    line += ": failed";
    write_diagnostic_line(out, line);
  }
  return failure_status;
}

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_CONSOLE_H_
