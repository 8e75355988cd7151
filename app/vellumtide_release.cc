// vellumtide-release: a release as a build step, with the statuses every build tool expects.
#include <string>
#include <vector>

#include "app/child_process.h"
#include "app/release_wrapper.h"

namespace {

// The tool is installed, and built, in the same folder as this program.
std::filesystem::path tool_beside_this_program(const char* argv0) {
#ifdef _WIN32
  const char* tool_name = "vellumtide.exe";
#else
  const char* tool_name = "vellumtide";
#endif
  std::filesystem::path self = vellumtide::own_program_path();
  if (self.empty() && argv0 != nullptr) self = std::filesystem::absolute(argv0);
  return self.parent_path() / tool_name;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  vellumtide::console out = vellumtide::standard_output_console();
  return vellumtide::run_release(args, tool_beside_this_program(argc > 0 ? argv[0] : nullptr), out);
}
