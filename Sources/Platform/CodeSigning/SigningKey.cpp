#include "Platform/CodeSigning/SigningKey.h"

#include "Platform/CodeSigning/CodeSigning.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace ostrel {
namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

SigningKey::PublicKey publicHalf(EVP_PKEY* key) {
  SigningKey::PublicKey result{};
  size_t length = result.size();
  if (EVP_PKEY_get_raw_public_key(key, result.data(), &length) != 1 || length != result.size()) {
    throw CodeSigningError("cannot read the public half of the signing key");
  }
  return result;
}

}  // namespace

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
    EVP_PKEY_free(key);
    throw CodeSigningError(path.string() + " is not an Ed25519 key");
  }
  return SigningKey(key);
}

void SigningKey::save(const std::filesystem::path& path) const {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw CodeSigningError("cannot write signing key " + path.string());
  std::unique_ptr<FILE, FileCloser> file(::fdopen(fd, "wb"));
  if (!file) {
    ::close(fd);
    throw CodeSigningError("cannot write signing key " + path.string());
  }
  bool written = PEM_write_PrivateKey(file.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  written = std::fflush(file.get()) == 0 && written;
  file.reset();
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw CodeSigningError("cannot write signing key " + path.string());
  }
}

std::string SigningKey::teamIdentifier() const {
  return ostrel::teamIdentifier(publicKey_);
}

std::array<unsigned char, 64> SigningKey::sign(std::string_view message) const {
  std::array<unsigned char, 64> signature{};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t length = signature.size();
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
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    result += hex[digest[i] >> 4];
    result += hex[digest[i] & 0xF];
  }
  return result;
}

}  // namespace ostrel
