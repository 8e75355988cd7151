#include "core/code_paths.h"

namespace vellumtide {
namespace {

bool cpu_has_vector_path() {
#if VELLUMTIDE_X86_VECTOR
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
#else
  return false;
#endif
}

// VELLUMTIDE_VECTOR_PATHS=portable never takes the vector code; =vector takes it without
// asking the CPU, for a build made for machines known to have it.
code_path first_path() {
#if defined(VELLUMTIDE_FORCE_PORTABLE_PATH) || !VELLUMTIDE_X86_VECTOR
  return code_path::portable;
#elif defined(VELLUMTIDE_FORCE_VECTOR_PATH)
  return code_path::vector;
#else
  return cpu_has_vector_path() ? code_path::vector : code_path::portable;
#endif
}

}  // namespace

code_path active_code_path = first_path();

bool code_path_available(code_path path) {
  return path == code_path::portable || cpu_has_vector_path();
}

bool use_code_path(code_path path) {
  if (!code_path_available(path)) return false;
  active_code_path = path;
  return true;
}

}  // namespace vellumtide
