// Signs and checks executables (see Platform/CodeSigning/CodeSigning.h):
//
//   ostrel-codesign generate-key <key.pem>          a new Ed25519 key (0600); prints its team
//   ostrel-codesign team <key.pem>                  prints the team identifier of a key
//   ostrel-codesign sign <key.pem> <identifier> <file>...
//   ostrel-codesign verify <file>                   prints "<identifier> <team>"; 1 when unsigned,
//                                                   missing or unreadable (saying which)
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  using namespace ostrel;
  std::string_view command = argc > 1 ? argv[1] : "";
  try {
    if (command == "generate-key" && argc == 3) {
      auto key = SigningKey::generate();
      key.save(argv[2]);
      std::cout << key.teamIdentifier() << "\n";
      return 0;
    }
    if (command == "team" && argc == 3) {
      std::cout << SigningKey::load(argv[2]).teamIdentifier() << "\n";
      return 0;
    }
    if (command == "sign" && argc >= 5) {
      auto key = SigningKey::load(argv[2]);
      for (int i = 4; i < argc; ++i) CodeSigning::sign(argv[i], key, argv[3]);
      return 0;
    }
    if (command == "verify" && argc == 3) {
      // A file that is missing or cannot be read is said to be so, not taken for an unsigned one.
      FileDescriptor file(::open(argv[2], O_RDONLY | O_CLOEXEC));
      struct stat status {};
      if (!file || ::fstat(file.get(), &status) != 0) {
        std::cerr << argv[2] << ": " << std::strerror(errno) << "\n";
        return 1;
      }
      if (!S_ISREG(status.st_mode)) {
        std::cerr << argv[2] << ": not a file\n";
        return 1;
      }
      auto signer = CodeSigning::verify(file.get());
      if (!signer) {
        std::cerr << argv[2] << ": not validly signed\n";
        return 1;
      }
      std::cout << signer->identifier << " " << signer->teamIdentifier << "\n";
      return 0;
    }
  } catch (const CodeSigningError& error) {
    std::cerr << "ostrel-codesign: " << error.what() << "\n";
    return 1;
  }
  std::cerr << "usage: ostrel-codesign generate-key <key> | team <key> | sign <key> <identifier> <file>... | "
               "verify <file>\n";
  return 64;
}
