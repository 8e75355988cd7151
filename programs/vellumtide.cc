// vellumtide: turns the Intel HEX file of a firmware build into its release files.
#include "programs/program_arguments.h"
#include "programs/tool_run.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  vellumtide::console out = vellumtide::standard_output_console();
  return vellumtide::run_to_a_status(out, "vellumtide", vellumtide::file_release_failed, [&] {
    return vellumtide::run_file_release(vellumtide::program_arguments(argc, argv), out);
  });
}
