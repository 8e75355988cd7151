// vellumtide-check: tells whether release files still hold the bytes their names claim, before
// they are flashed or shipped.
#include <string>
#include <vector>

#include "app/check_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  vellumtide::console out = vellumtide::standard_output_console();
  return vellumtide::run_check(args, out);
}
