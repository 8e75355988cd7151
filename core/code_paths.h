// The two ways the hot loops run: the portable code, built everywhere, and this CPU's vector code
// (AVX2 and PCLMUL on x86-64, NEON on AArch64) for the common data record's check and
// decode, the CRC and the hex digits of the text files. The path is chosen once, at start, from
// what the CPU has, unless the build fixes it (VELLUMTIDE_VECTOR_PATHS); both give the same bytes
// for every input.
#ifndef VELLUMTIDE_CORE_CODE_PATHS_H_
#define VELLUMTIDE_CORE_CODE_PATHS_H_

namespace vellumtide {

enum class code_path { portable, vector };

// The vector code is compiled for x86-64 and little-endian AArch64 Linux with GCC or clang only;
// elsewhere, and in a build that keeps to the portable path, only the portable path exists.
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(VELLUMTIDE_FORCE_PORTABLE_PATH)
#define VELLUMTIDE_X86_VECTOR 1
#else
#define VELLUMTIDE_X86_VECTOR 0
#endif

// On AArch64 the vector code is NEON, which every AArch64 CPU has; its CRC folds with PMULL where
// the CPU has the crypto extension too (core/crc16.cc). Its loads and lanes take the bytes in
// little-endian order, the order of every common AArch64 system.
#if defined(__aarch64__) && !defined(__AARCH64EB__) && defined(__linux__) && \
    (defined(__GNUC__) || defined(__clang__)) && !defined(VELLUMTIDE_FORCE_PORTABLE_PATH)
#define VELLUMTIDE_ARM_VECTOR 1
#else
#define VELLUMTIDE_ARM_VECTOR 0
#endif

// Either of them: where the code around a path is the same on both.
#define VELLUMTIDE_VECTOR_CODE (VELLUMTIDE_X86_VECTOR || VELLUMTIDE_ARM_VECTOR)

// The path in use. Read on every call of a hot loop, so a plain variable.
extern code_path active_code_path;

// Whether this build and this CPU can run the path: the portable one always.
bool code_path_available(code_path path);

// For the tests and fuzzers that hold the paths to each other: runs on path from here on; false,
// and nothing changed, when it is not available.
bool use_code_path(code_path path);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_CODE_PATHS_H_
