#include "Platform/CodeSigning/CodeSigning.h"

#include "Platform/FileDescriptor.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Text/JsonText.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

namespace ostrel::CodeSigning {
namespace {

// A program may end while one of its threads still verifies a signature: the daemon ends at once
// when told to, and a caller's check runs to its end on its own thread even when the caller hung
// up. OpenSSL's handler at exit would free its tables under such a thread; the end of the process
// frees them all the same, so OpenSSL is started, before anything else uses it, without one.
[[maybe_unused]] const bool openSSLKeptUntilTheEnd = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

constexpr std::string_view magic = "OSTRSIG1";
constexpr size_t trailerSize = 4 + magic.size();
// A signature block is a few hundred bytes; anything bigger is not ours.
constexpr uint32_t largestPayload = 4096;
constexpr std::string_view messagePrefix = "ostrel-codesign-v1\n";

std::string hex(const unsigned char* data, size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string result;
  result.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    result += digits[data[i] >> 4];
    result += digits[data[i] & 0xF];
  }
  return result;
}

template <size_t N>
std::optional<std::array<unsigned char, N>> fromHex(const std::string& text) {
  if (text.size() != N * 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::array<unsigned char, N> result{};
  for (size_t i = 0; i < N; ++i) {
    int high = nibble(text[2 * i]);
    int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    result[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return result;
}

bool readAt(int fd, void* buffer, size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t got = ::pread(fd, bytes, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

std::string signedMessage(const std::string& identifier, const unsigned char* digest) {
  std::string message(messagePrefix);
  message += identifier;
  message += '\n';
  message.append(reinterpret_cast<const char*>(digest), 32);
  return message;
}

struct Block {
  off_t contentLength = 0;
  nlohmann::json payload;
};

// The signature block at the end of the first `size` bytes of the file, parsed but not yet
// verified.
std::optional<Block> findBlock(int fd, off_t size) {
  if (size < static_cast<off_t>(trailerSize)) return std::nullopt;
  unsigned char trailer[trailerSize];
  if (!readAt(fd, trailer, trailerSize, size - static_cast<off_t>(trailerSize))) return std::nullopt;
  if (std::memcmp(trailer + 4, magic.data(), magic.size()) != 0) return std::nullopt;
  uint32_t length = uint32_t(trailer[0]) | uint32_t(trailer[1]) << 8 | uint32_t(trailer[2]) << 16 |
                    uint32_t(trailer[3]) << 24;
  if (length == 0 || length > largestPayload) return std::nullopt;
  off_t contentLength = size - static_cast<off_t>(trailerSize) - static_cast<off_t>(length);
  if (contentLength < 0) return std::nullopt;
  std::string text(length, '\0');
  if (!readAt(fd, text.data(), length, contentLength)) return std::nullopt;
  auto payload = JsonText::parse(text);
  if (!payload.is_object()) return std::nullopt;
  return Block{contentLength, std::move(payload)};
}

bool validIdentifier(const std::string& identifier) {
  if (identifier.empty() || identifier.size() > 255) return false;
  return std::none_of(identifier.begin(), identifier.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string stringField(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// What a well-formed block says: who signed, with which key, and the signature over what.
struct Claim {
  off_t contentLength = 0;
  std::string identifier;
  std::array<unsigned char, 32> publicKey{};
  std::array<unsigned char, 64> signature{};
};

std::optional<Claim> claimOf(int fd, off_t size) {
  auto block = findBlock(fd, size);
  if (!block) return std::nullopt;
  const auto& payload = block->payload;
  // Read by type first: the block is anybody's text, and this check must not throw.
  auto format = payload.find("format");
  if (format == payload.end() || !format->is_number_integer() || *format != 1) return std::nullopt;
  std::string identifier = stringField(payload, "identifier");
  auto publicKey = fromHex<32>(stringField(payload, "publicKey"));
  auto signature = fromHex<64>(stringField(payload, "signature"));
  if (!validIdentifier(identifier) || !publicKey || !signature) return std::nullopt;
  return Claim{block->contentLength, std::move(identifier), *publicKey, *signature};
}

}  // namespace

struct Verification::State {
  int fd = -1;
  std::optional<Claim> claim;
  off_t offset = 0;  // of the next byte to read
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest{nullptr, EVP_MD_CTX_free};
  bool over = false;
  std::optional<SigningInfo> signer;

  // The signature over the digest of what was read, once all of it is.
  void conclude() {
    over = true;
    std::array<unsigned char, 32> sum{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(digest.get(), sum.data(), &size) != 1 || size != sum.size()) return;
    std::string message = signedMessage(claim->identifier, sum.data());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, claim->publicKey.data(), claim->publicKey.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return;
    if (EVP_DigestVerify(context.get(), claim->signature.data(), claim->signature.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
      return;
    signer = SigningInfo{claim->identifier, teamIdentifier(claim->publicKey)};
  }
};

Verification::Verification(int fd, std::uint64_t size) : state_(std::make_unique<State>()) {
  state_->fd = fd;
  if (size <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    state_->claim = claimOf(fd, static_cast<off_t>(size));
  state_->digest.reset(EVP_MD_CTX_new());
  if (!state_->claim || !state_->digest || EVP_DigestInit_ex(state_->digest.get(), EVP_sha256(), nullptr) != 1)
    state_->over = true;
}

Verification::~Verification() = default;
Verification::Verification(Verification&&) noexcept = default;
Verification& Verification::operator=(Verification&&) noexcept = default;

std::optional<SigningInfo> Verification::claimed() const {
  if (!state_->claim) return std::nullopt;
  return SigningInfo{state_->claim->identifier, teamIdentifier(state_->claim->publicKey)};
}

bool Verification::advance(std::size_t bytes) {
  State& state = *state_;
  if (state.over) return false;
  std::vector<char> buffer(std::min<std::size_t>(bytes, 1 << 16));
  while (bytes > 0 && state.offset < state.claim->contentLength) {
    const auto chunk = static_cast<std::size_t>(
        std::min<off_t>({state.claim->contentLength - state.offset, static_cast<off_t>(buffer.size()),
                         static_cast<off_t>(bytes)}));
    // A file cut shorter than its measured size ends the check unverified.
    if (!readAt(state.fd, buffer.data(), chunk, state.offset) ||
        EVP_DigestUpdate(state.digest.get(), buffer.data(), chunk) != 1) {
      state.over = true;
      return false;
    }
    state.offset += static_cast<off_t>(chunk);
    bytes -= chunk;
  }
  if (state.offset < state.claim->contentLength) return true;
  state.conclude();
  return false;
}

std::optional<SigningInfo> Verification::signer() const {
  return state_->signer;
}

std::optional<SigningInfo> verify(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  Verification verification(fd, static_cast<std::uint64_t>(status.st_size));
  while (verification.advance(std::size_t{1} << 20)) {
  }
  return verification.signer();
}

std::optional<SigningInfo> verify(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return verify(fd.get());
}

void sign(const std::filesystem::path& path, const SigningKey& key, const std::string& identifier) {
  if (!validIdentifier(identifier)) throw CodeSigningError("invalid signing identifier '" + identifier + "'");
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw CodeSigningError("cannot read " + path.string());
  }
  // An earlier signature, valid or not, is replaced rather than signed over.
  off_t contentLength = status.st_size;
  if (auto block = findBlock(fd.get(), status.st_size)) contentLength = block->contentLength;
  std::string content(static_cast<size_t>(contentLength), '\0');
  if (contentLength > 0 && !readAt(fd.get(), content.data(), content.size(), 0)) {
    throw CodeSigningError("cannot read " + path.string());
  }
  fd.reset();

  unsigned char digest[32];
  unsigned int digestLength = 0;
  if (EVP_Digest(content.data(), content.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1) {
    throw CodeSigningError("cannot hash " + path.string());
  }
  auto signature = key.sign(signedMessage(identifier, digest));
  nlohmann::ordered_json payload{{"format", 1},
                                 {"identifier", identifier},
                                 {"publicKey", hex(key.publicKey().data(), key.publicKey().size())},
                                 {"signature", hex(signature.data(), signature.size())}};
  std::string block = payload.dump();
  auto length = static_cast<uint32_t>(block.size());
  for (int shift = 0; shift < 32; shift += 8) block += static_cast<char>((length >> shift) & 0xFF);
  block += magic;

  // Written beside the file and renamed over it (AtomicFile), so a running copy of the program is
  // not touched and a reader never sees half a signature.
  content += block;
  try {
    AtomicFile::write(path, content, status.st_mode & 07777);
  } catch (const std::system_error& error) {
    throw CodeSigningError("cannot write " + path.string() + ": " + error.code().message());
  }
}

}  // namespace ostrel::CodeSigning
