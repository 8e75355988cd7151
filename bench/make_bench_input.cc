// Writes the Intel HEX inputs that bench/run.sh times, so that nothing large is kept in the
// repository. Every file is valid Intel HEX, checksums included, so objcopy takes it too.
//
//   make_bench_input release PATH        one window of 65,532 data bytes
//   make_bench_input repeats PATH BYTES  the same window's records written over and over under
//                                        one type-04 record, until the file holds at least BYTES
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_input.h"

namespace {

bool write_text(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// Identical bytes at the same addresses: valid input of any size, all in one window.
bool write_repeats(const char* path, unsigned long long wanted) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const std::string window = vellumtide::bench::window_hex_text(0);
  const std::string records = window.substr(window.find('\n') + 1);
  bool ok = write_text(file, window);
  unsigned long long written = window.size();
  while (ok && written < wanted) {
    ok = write_text(file, records);
    written += records.size();
  }
  ok = ok && write_text(file, vellumtide::bench::end_of_file_hex_text());
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "release") == 0) return write_repeats(argv[2], 0) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "repeats") == 0) {
    return write_repeats(argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
  }
  std::fputs("usage: make_bench_input release PATH | repeats PATH BYTES\n", stdout);
  return 2;
}
