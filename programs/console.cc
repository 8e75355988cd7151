#include "programs/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vellumtide {

void write_console_line(console& out, std::string_view text) {
  if (out.captured != nullptr) {
    out.captured->append(text);
    out.captured->push_back('\n');
  }
  if (out.stream != nullptr) {
    // Errors on standard output change neither the run nor its exit status.
    std::fwrite(text.data(), 1, text.size(), out.stream);
    std::fputc('\n', out.stream);
    std::fflush(out.stream);
  }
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
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  console out;
  out.stream = stdout;
  return out;
}

}  // namespace vellumtide
