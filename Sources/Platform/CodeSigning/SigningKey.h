#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace ostrel {

// An Ed25519 key pair that signs executables. The developer team identifier of everything it
// signs is derived from its public key (teamIdentifier), so "signed by team T" means "signed by
// the key whose public half hashes to T".
//
// Stored as a PEM private key file with permissions 0600. Keys are never part of the sources: the
// build creates a development key under its own folder when none is configured.
class SigningKey {
 public:
  using PublicKey = std::array<unsigned char, 32>;

  // A fresh random key. Throws CodeSigningError when the crypto library fails.
  static SigningKey generate();
  // Throws CodeSigningError when the file is missing, unreadable or not an Ed25519 private key.
  static SigningKey load(const std::filesystem::path& path);

  // Writes the private key (PEM) with permissions 0600; an existing regular file is replaced.
  // Throws CodeSigningError when it cannot be written or the path holds anything but a regular
  // file (a device, a FIFO, a folder), which is then left as it is.
  void save(const std::filesystem::path& path) const;

  const PublicKey& publicKey() const { return publicKey_; }
  std::string teamIdentifier() const;
  // The Ed25519 signature of message.
  std::array<unsigned char, 64> sign(std::string_view message) const;

 private:
  explicit SigningKey(EVP_PKEY* key);

  std::shared_ptr<EVP_PKEY> key_;
  PublicKey publicKey_{};
};

// The team identifier of a public key: the first 16 bytes of its SHA-256 in upper-case hex
// (32 characters), long enough that nobody can make a second key with the same identifier.
std::string teamIdentifier(const SigningKey::PublicKey& publicKey);

}  // namespace ostrel
