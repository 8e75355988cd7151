// Console lines: everything the tool says goes through here, to standard output, one line at a
// time and flushed, so that a build log shows how far a run got even when it is cut short.
// Tests capture the lines in memory instead.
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
};

// Writes text and a line feed. Texts that end in "\r\n" of their own thus leave an empty line.
void write_console_line(console& out, std::string_view text);

// Writes several lines at once, each already ending in its line feed.
void write_console_lines(console& out, std::string_view lines);

// The console of a command-line run: standard output, switched to binary on Windows so that the
// lines are the same bytes there as everywhere else.
console standard_output_console();

// Runs a program's whole body so that no exception leaves the program: one that gets this far
// (the system out of memory) is a console line and the failure status, not an abort.
template <typename Body>
int run_to_a_status(console& out, std::string_view program, int failure_status, Body body) {
  try {
    return body();
  } catch (const std::exception& error) {
    std::string line(program);
    line += ": ";
    line += error.what();
    write_console_line(out, line);
  } catch (...) {
    std::string line(program);
    line += ": failed";
    write_console_line(out, line);
  }
  return failure_status;
}

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_CONSOLE_H_
