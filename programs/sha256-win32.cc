/*
 * Computes SHA-256 through Windows' BCrypt. The constructor opens a provider and a hash object
 * behind the digest's state pointer, add_to_digest feeds them, and finish_digest writes out the
 * hexadecimal digits. The failed flag links the steps: once set, later calls do no hashing.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "programs/sha256.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

constexpr ULONG sha256_size = 32;

// The algorithm provider and the hash object, which BCrypt keeps itself.
struct bcrypt_state {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

BCRYPT_HASH_HANDLE handle_of(sha256_digest& digest) {
  return static_cast<bcrypt_state*>(digest.state)->hash;
}

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

sha256_digest::sha256_digest() {
  auto* opened = new bcrypt_state;
  state = opened;
  // The || stops at the first failure, so a provider that did not open leaves hash null, which the
  // destructor checks for.
  failed =
      !succeeded(
          BCryptOpenAlgorithmProvider(&opened->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !succeeded(BCryptCreateHash(opened->algorithm, &opened->hash, nullptr, 0, nullptr, 0, 0));
}

sha256_digest::~sha256_digest() {
  auto* opened = static_cast<bcrypt_state*>(state);
  // The hash object goes before the provider it was created from.
  if (opened->hash != nullptr) BCryptDestroyHash(opened->hash);
  if (opened->algorithm != nullptr) BCryptCloseAlgorithmProvider(opened->algorithm, 0);
  delete opened;
}

void add_to_digest(sha256_digest& digest, std::string_view bytes) {
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  constexpr size_t most = 0x7FFFFFFF;
  while (!digest.failed && !bytes.empty()) {
    // Keeps the length within ULONG: 5 GiB goes in as two pieces of 0x7FFFFFFF bytes and one of
    // 1,073,741,826.
    const size_t part = bytes.size() < most ? bytes.size() : most;
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    digest.failed =
        !succeeded(BCryptHashData(handle_of(digest), data, static_cast<ULONG>(part), 0));
    bytes.remove_prefix(part);
  }
}

bool finish_digest(sha256_digest& digest, std::string& hex) {
  unsigned char value[sha256_size];
  if (digest.failed || !succeeded(BCryptFinishHash(handle_of(digest), value, sha256_size, 0))) {
    digest.failed = true;
    return false;
  }
  hex.clear();
  for (unsigned char byte : value) hex += hex_number(byte, 2, true);
  digest.failed = true;  // finished: nothing more may be added
  return true;
}

}  // namespace vellumtide
