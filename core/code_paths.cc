#include "core/code_paths.h"

namespace vellumtide {
namespace {

// A build that keeps to the portable path asks the CPU nothing, so that its start is that of the
// portable code alone.
bool cpu_has_vector_path() {
#if VELLUMTIDE_X86_VECTOR
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
#elif VELLUMTIDE_ARM_VECTOR
  return true;
#else
  return false;
#endif
}

#if VELLUMTIDE_VECTOR_CODE
// VELLUMTIDE_VECTOR_PATHS=vector takes the vector code without asking the CPU, for a build made
// for machines known to have it.
code_path first_path() {
#ifdef VELLUMTIDE_FORCE_VECTOR_PATH
  return code_path::vector;
#else
  return cpu_has_vector_path() ? code_path::vector : code_path::portable;
#endif
}
#endif

}  // namespace

#if VELLUMTIDE_VECTOR_CODE
code_path active_code_path = first_path();
#else
code_path active_code_path = code_path::portable;
#endif

bool code_path_available(code_path path) {
  return path == code_path::portable || cpu_has_vector_path();
}

bool use_code_path(code_path path) {
  if (!code_path_available(path)) return false;
  active_code_path = path;
  return true;
}

}  // namespace vellumtide
