// Linked with -Wl,--wrap=fallocate: the tool's calls of fallocate come here and fail, as on a file
// system that has no fallocate, so that bench/run.sh can time a release without it.
#include <sys/types.h>

#include <cerrno>

extern "C" int __wrap_fallocate(int, int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}
