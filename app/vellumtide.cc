// vellumtide: turns the Intel HEX file of a firmware build into its release files.
#include <string>
#include <vector>

#include "app/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  vellumtide::console out = vellumtide::standard_output_console();
  return vellumtide::run(args, out);
}
