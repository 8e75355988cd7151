// On Windows: the UTF-16 arguments of wmain, in UTF-8.
#include "programs/program_arguments.h"

#include "programs/file_names.h"

namespace vellumtide {

std::vector<std::string> program_arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8_name(argv[i]));
  return args;
}

}  // namespace vellumtide
