/*
 * Sends each text to an in-memory string, a stream or both, whichever the console has set.
 * Diagnostics take the same path through write_line, with their own pair of targets. The console
 * only points at its targets and closes none of them.
 */
#include "programs/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vellumtide {

namespace {

void write_line(std::FILE* stream, std::string* captured, std::string_view text) {
  if (captured != nullptr) {
    captured->append(text);
    captured->push_back('\n');
  }
  if (stream != nullptr) {
    // Errors on the streams change neither the run nor its exit status.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
  }
}

}  // namespace

void write_console_line(console& out, std::string_view text) {
  write_line(out.stream, out.captured, text);
}

void write_diagnostic_line(console& out, std::string_view text) {
  // One error target is enough to keep diagnostics out of the other lines.
  if (out.error_stream == nullptr && out.captured_errors == nullptr) {
    write_console_line(out, text);
    return;
  }
  write_line(out.error_stream, out.captured_errors, text);
}

void write_console_lines(console& out, std::string_view lines) {
  if (out.captured != nullptr) out.captured->append(lines);
  if (out.stream != nullptr) {
    std::fwrite(lines.data(), 1, lines.size(), out.stream);
    std::fflush(out.stream);
  }
}

console standard_output_console() {
#ifdef _WIN32
  // In text mode Windows would expand each line feed, turning a "\r\n" already in the text into
  // "\r\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  console out;
  out.stream = stdout;
  return out;
}

console standard_streams_console() {
  console out = standard_output_console();
#ifdef _WIN32
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  out.error_stream = stderr;
  return out;
}

}  // namespace vellumtide
