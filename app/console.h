// Console lines: everything the tool says goes through here, to standard output, one line at a
// time and flushed, so that a build log shows how far a run got even when it is cut short.
// Tests capture the lines in memory instead.
#ifndef VELLUMTIDE_APP_CONSOLE_H_
#define VELLUMTIDE_APP_CONSOLE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace vellumtide {

struct console {
  std::FILE* stream = nullptr;     // written and flushed line by line when set
  std::string* captured = nullptr;  // appended to when set
};

// Writes text and a line feed. Texts that end in "\r\n" of their own thus leave an empty line.
void write_console_line(console& out, std::string_view text);

// Writes several lines at once, each already ending in its line feed.
void write_console_lines(console& out, std::string_view lines);

// The console of a command-line run: standard output, switched to binary on Windows so that the
// lines are the same bytes there as everywhere else.
console standard_output_console();

}  // namespace vellumtide

#endif  // VELLUMTIDE_APP_CONSOLE_H_
