// vellumtide-check: tells whether release files still hold the bytes their names claim, before
// they are flashed or shipped.
#include "programs/checker_run.h"
#include "programs/program_arguments.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  vellumtide::console out = vellumtide::standard_streams_console();
  return vellumtide::run_to_a_status(out, "vellumtide-check", vellumtide::check_exit_bad, [&] {
    return vellumtide::run_release_check(vellumtide::program_arguments(argc, argv), out);
  });
}
