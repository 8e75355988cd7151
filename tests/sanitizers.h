// Whether this test program is built with AddressSanitizer (GCC says so with a macro, clang with
// a feature test): its shadow memory is no measure of what the programs use.
#ifndef VELLUMTIDE_TESTS_SANITIZERS_H_
#define VELLUMTIDE_TESTS_SANITIZERS_H_

#if defined(__SANITIZE_ADDRESS__)
#define VELLUMTIDE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUMTIDE_UNDER_ASAN 1
#endif
#endif

#endif  // VELLUMTIDE_TESTS_SANITIZERS_H_
