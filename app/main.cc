// vellumtide: turns the Intel HEX file of a firmware build into its release files.
#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#ifdef _WIN32
  // The console lines are byte-exact on every platform: no LF to CR LF translation.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  vellumtide::console out;
  out.stream = stdout;
  return vellumtide::run(args, out);
}
