#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "programs/sha256.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

EVP_MD_CTX* context_of(sha256_digest& digest) { return static_cast<EVP_MD_CTX*>(digest.state); }

// The algorithm, fetched from OpenSSL's default provider once for the run: each fetch of its own
// would look it up again.
const EVP_MD* sha256_algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return algorithm;
}

}  // namespace

sha256_digest::sha256_digest() {
  // The programs read no settings file: OpenSSL would otherwise load openssl.cnf (or the file
  // OPENSSL_CONF names) on its first use.
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
    failed = true;
    return;
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  state = context;
  failed = context == nullptr || sha256_algorithm() == nullptr ||
           EVP_DigestInit_ex(context, sha256_algorithm(), nullptr) != 1;
}

sha256_digest::~sha256_digest() { EVP_MD_CTX_free(context_of(*this)); }

void add_to_digest(sha256_digest& digest, std::string_view bytes) {
  if (digest.failed || bytes.empty()) return;
  digest.failed = EVP_DigestUpdate(context_of(digest), bytes.data(), bytes.size()) != 1;
}

bool finish_digest(sha256_digest& digest, std::string& hex) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (digest.failed || EVP_DigestFinal_ex(context_of(digest), value, &size) != 1 || size != 32) {
    digest.failed = true;
    return false;
  }
  hex.clear();
  for (unsigned int i = 0; i < size; ++i) hex += hex_number(value[i], 2, true);
  digest.failed = true;  // finished: nothing more may be added
  return true;
}

}  // namespace vellumtide
