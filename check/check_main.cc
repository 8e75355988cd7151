// vellumtide-check: tells whether release files still hold the bytes their names claim, before
// they are flashed or shipped.
#include <cstdio>
#include <string>
#include <vector>

#include "check/release_check.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#ifdef _WIN32
  // The same console bytes on every platform: no LF to CR LF translation.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  vellumtide::console out;
  out.stream = stdout;
  return vellumtide::run_check(args, out);
}
