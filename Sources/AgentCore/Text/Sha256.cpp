/*
 * Feeds bytes into an OpenSSL digest context held behind State and writes the result as
 * hexadecimal. The constructor readies the context, update may run many times, and the member hex
 * ends the hash; the static hex does all three for one text.
 */
#include "AgentCore/Text/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace ostrel {

namespace {

// Fetched once: looking the algorithm up in the provider on every digest costs more than hashing
// a small file.
const EVP_MD* sha256() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return algorithm != nullptr ? algorithm : EVP_sha256();
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, sha256(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null does nothing.
    EVP_MD_CTX_free(state_->context);
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->context);
}

void Sha256::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(state_->context, data, size);
}

std::unique_ptr<Sha256> Sha256::copy() const {
  auto copied = std::make_unique<Sha256>();
  // Overwrites the fresh state the constructor set up, leaving two independent contexts.
  if (EVP_MD_CTX_copy_ex(copied->state_->context, state_->context) != 1)
    throw std::runtime_error("SHA-256 state cannot be copied");
  return copied;
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: byte 0xAF gives 'a' (10), then 'f' (15).
    text.push_back(digits[digest[i] >> 4]);
    text.push_back(digits[digest[i] & 0xF]);
  }
  return text;
}

std::string Sha256::hex(std::string_view data) {
  Sha256 hash;
  hash.update(data);
  return hash.hex();
}

}  // namespace ostrel
