// How the fuzz targets state what must hold: a violation is printed and aborts, so libFuzzer
// reports the input.
#ifndef VELLUMTIDE_FUZZ_REQUIRE_H_
#define VELLUMTIDE_FUZZ_REQUIRE_H_

#include <cstdio>
#include <cstdlib>

inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

#endif  // VELLUMTIDE_FUZZ_REQUIRE_H_
