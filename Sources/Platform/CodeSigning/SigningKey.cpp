/*
 * Creates, loads, stores and uses an Ed25519 key pair through OpenSSL. Generating and loading both
 * end in the private constructor, which takes over the raw key and copies out its public half;
 * signing uses the private key, while the team identifier is derived from the public half alone.
 * Failures surface as CodeSigningError.
 */
#include "Platform/CodeSigning/SigningKey.h"

#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Files/AtomicFile.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <system_error>

namespace ostrel {
namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

SigningKey::PublicKey publicHalf(EVP_PKEY* key) {
  SigningKey::PublicKey result{};
  size_t length = result.size();
  // The length goes in as the room available and comes back as the bytes written, so a key of
  // another size is refused.
  if (EVP_PKEY_get_raw_public_key(key, result.data(), &length) != 1 || length != result.size()) {
    throw CodeSigningError("cannot read the public half of the signing key");
  }
  return result;
}

}  // namespace

// Takes ownership of the key, which is released with EVP_PKEY_free; the caller must not free it
// afterwards.
SigningKey::SigningKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free), publicKey_(publicHalf(key)) {}

SigningKey SigningKey::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key == nullptr) throw CodeSigningError("cannot generate an Ed25519 key");
  return SigningKey(key);
}

SigningKey SigningKey::load(const std::filesystem::path& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw CodeSigningError("cannot read signing key " + path.string());
  EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) throw CodeSigningError(path.string() + " is not a private key");
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
    // No owner holds the raw key yet, so it has to be freed by hand before throwing.
    EVP_PKEY_free(key);
    throw CodeSigningError(path.string() + " is not an Ed25519 key");
  }
  return SigningKey(key);
}

void SigningKey::save(const std::filesystem::path& path) const {
  // The PEM text holds the private key unencrypted, so it is built in OpenSSL's secure-memory BIO
  // rather than an ordinary one.
  std::unique_ptr<BIO, decltype(&BIO_free)> memory(BIO_new(BIO_s_secmem()), BIO_free);
  char* bytes = nullptr;
  long length = 0;
  if (!memory ||
      PEM_write_bio_PrivateKey(memory.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      (length = BIO_get_mem_data(memory.get(), &bytes)) <= 0 || bytes == nullptr)
    throw CodeSigningError("cannot write signing key " + path.string());
  // The bytes still belong to the BIO; this copy is a second plain text of the key, which is why
  // it is wiped below on success and on a failed write.
  std::string pem(bytes, static_cast<std::size_t>(length));
  // The key is written aside with permissions 0600 and renamed into place (AtomicFile), which
  // never replaces anything but a regular file: `generate-key /dev/null` leaves the device alone.
  try {
    AtomicFile::write(path, pem, 0600);
  } catch (const std::system_error& error) {
    OPENSSL_cleanse(pem.data(), pem.size());
    throw CodeSigningError(std::string("cannot write signing key: ") + error.what());
  }
  OPENSSL_cleanse(pem.data(), pem.size());
}

std::string SigningKey::teamIdentifier() const {
  return ostrel::teamIdentifier(publicKey_);
}

std::array<unsigned char, 64> SigningKey::sign(std::string_view message) const {
  std::array<unsigned char, 64> signature{};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t length = signature.size();
  // No digest is named because Ed25519 does its own hashing; it also takes the whole message in
  // one call, not in pieces.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != signature.size()) {
    throw CodeSigningError("cannot sign");
  }
  return signature;
}

std::string teamIdentifier(const SigningKey::PublicKey& publicKey) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(publicKey.data(), publicKey.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw CodeSigningError("cannot hash the public key");
  }
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string result;
  // The first 16 bytes of the SHA-256 give 32 uppercase digits; a byte 0xAB becomes "AB".
  // CodeRequirement compares teams as exact text, so another length or case would stop matching
  // teams already configured.
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    result += hex[digest[i] >> 4];
    result += hex[digest[i] & 0xF];
  }
  return result;
}

}  // namespace ostrel
