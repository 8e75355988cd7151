// On POSIX: the bytes the command line gave, as the system takes them.
#include "programs/program_arguments.h"

namespace vellumtide {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace vellumtide
