// vellumtide-release: a release as a build step, with the statuses every build tool expects.
#include "programs/program_arguments.h"
#include "programs/wrapper_run.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  vellumtide::console out = vellumtide::standard_streams_console();
  return vellumtide::run_to_a_status(
      out, "vellumtide-release", vellumtide::folder_release_failed, [&] {
        return vellumtide::run_folder_release(vellumtide::program_arguments(argc, argv), out);
      });
}
