// SHA-256, the identity release.json gives every file of a release and its input: a digest that
// two builds share only when their bytes are the same. The platform's own library computes it
// (OpenSSL's libcrypto on POSIX, BCrypt on Windows), a file per platform.
#ifndef VELLUMTIDE_PROGRAMS_SHA256_H_
#define VELLUMTIDE_PROGRAMS_SHA256_H_

#include <string>
#include <string_view>

namespace vellumtide {

// A digest being taken, bytes added in any number of pieces. It lets go of the library's state
// when it goes, finished or not.
struct sha256_digest {
  void* state = nullptr;
  bool failed = false;  // the library refused a step; the digest is then no digest
  sha256_digest();
  sha256_digest(const sha256_digest&) = delete;
  sha256_digest& operator=(const sha256_digest&) = delete;
  ~sha256_digest();
};

void add_to_digest(sha256_digest& digest, std::string_view bytes);

// The 64 lower-case hexadecimal digits of the digest of everything added; false when the library
// failed at any step.
bool finish_digest(sha256_digest& digest, std::string& hex);

// The digest of bytes held whole.
inline bool sha256_of(std::string_view bytes, std::string& hex) {
  sha256_digest digest;
  add_to_digest(digest, bytes);
  return finish_digest(digest, hex);
}

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_SHA256_H_
