// Writes the Intel HEX inputs that bench/run.sh times, so that nothing large is kept in the
// repository. Every file is valid Intel HEX, checksums included, so objcopy takes it too.
//
//   make_bench_input release PATH        one window of 65,532 data bytes
//   make_bench_input windows PATH BYTES  consecutive 64 KiB windows, each behind its own type-04
//                                        record, until the file holds at least BYTES
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_input.h"

namespace {

bool write_text(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

bool write_windows(const char* path, unsigned long long wanted) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  bool ok = true;
  unsigned long long written = 0;
  unsigned upper = 0;
  do {
    const std::string window = vellumtide::bench::window_hex_text(static_cast<uint16_t>(upper++));
    ok = write_text(file, window);
    written += window.size();
  } while (ok && written < wanted && upper <= 0xFFFF);
  ok = ok && write_text(file, vellumtide::bench::end_of_file_hex_text());
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "release") == 0) return write_windows(argv[2], 0) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "windows") == 0) {
    return write_windows(argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
  }
  std::fputs("usage: make_bench_input release PATH | windows PATH BYTES\n", stdout);
  return 2;
}
