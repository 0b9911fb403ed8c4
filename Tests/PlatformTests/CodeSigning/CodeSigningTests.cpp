/*
 * Checks program signing from the signature block up to the command-line tool. Signing adds a
 * block behind a program's bytes; verifying reads it back and yields the signer's identifier and
 * team, or nothing when a byte has changed or the block is damaged. A requirement then turns that
 * signer into an admission or a reason for refusal. The fixture tests work on a fresh copy of a
 * real executable with a new key, so they can damage the file freely.
 */
#include "Platform/CodeSigning/CodeRequirement.h"
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/TemporaryFolder.h"
#include "Support/BuildPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace ostrel {
namespace {

// Binary mode keeps the bytes exact; a file that cannot be opened gives an empty string.
std::string contents(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller verifies it.
void overwrite(const std::filesystem::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Members are initialised in the order written: `program` needs `folder` to exist already. The
// folder is also destroyed last.
class CodeSigningTest : public ::testing::Test {
 protected:
  TemporaryFolder folder{"codesign"};
  SigningKey key = SigningKey::generate();
  std::filesystem::path program = folder / "program";

  void SetUp() override { std::filesystem::copy_file("/bin/true", program); }
};

TEST_F(CodeSigningTest, SignedProgramNamesItsSignerAndStillRuns) {
  EXPECT_FALSE(CodeSigning::verify(program));
  CodeSigning::sign(program, key, "dev.ostrel.app");

  auto signer = CodeSigning::verify(program);
  ASSERT_TRUE(signer);
  EXPECT_EQ(signer->identifier, "dev.ostrel.app");
  EXPECT_EQ(signer->teamIdentifier, key.teamIdentifier());
  EXPECT_EQ(signer->teamIdentifier.size(), 32u);
  // The added block must not keep the system from loading the program.
  EXPECT_EQ(ChildProcess::run({program.string()}).status, 0);
}

TEST_F(CodeSigningTest, AnyChangedByteBreaksTheSignature) {
  CodeSigning::sign(program, key, "dev.ostrel.app");
  std::string signedBytes = contents(program);

  std::string changedProgram = signedBytes;
  // Flipping one bit makes sure the byte differs, whatever it was. Offset 100 lies in the
  // program's own bytes, well before the block.
  changedProgram[100] ^= 1;
  overwrite(program, changedProgram);
  EXPECT_FALSE(CodeSigning::verify(program));

  // Claiming another identifier inside the block is a change of the signed message.
  std::string claimed = signedBytes;
  // The last occurrence is the one in the block, which stands at the end of the file. Both
  // identifiers are 14 characters long, so the recorded length still fits and only the signed
  // content is wrong.
  auto at = claimed.rfind("dev.ostrel.app");
  claimed.replace(at, 14, "dev.ostrel.cli");
  overwrite(program, claimed);
  EXPECT_FALSE(CodeSigning::verify(program));

  // The original bytes verify again, so the refusals above came from the changes and not from
  // rewriting the file.
  overwrite(program, signedBytes);
  EXPECT_TRUE(CodeSigning::verify(program));
}

// A signature block as anyone can write it: the program's bytes, the payload text, its length
// (u32 little-endian) and the magic.
std::string withBlock(const std::string& program, const std::string& payload) {
  std::string block = payload;
  auto length = static_cast<uint32_t>(payload.size());
  // Lowest byte first: a length of 300, 0x12C, is written as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) block += static_cast<char>((length >> shift) & 0xFF);
  return program + block + "OSTRSIG1";
}

// The daemon checks every caller's program with verify: a damaged block is "not signed", never
// an exception (which would end the daemon with the fans under manual control).
TEST_F(CodeSigningTest, DamagedBlockIsUnsignedAndNeverThrows) {
  std::string bytes = contents(program);
  std::string publicKey(64, '0');
  std::string signature(128, '0');
  // The first payload has all fields as texts; the others have a null or an array as format,
  // fields of wrong kinds, a root that is no object, and JSON cut short.
  std::vector<std::string> payloads{R"({"format":"1","identifier":"dev.ostrel.app","publicKey":")" +
                                        publicKey + R"(","signature":")" + signature + R"("})",
                                    R"({"format":null,"identifier":"dev.ostrel.app"})",
                                    R"({"format":[1]})",
                                    R"({"format":1,"identifier":7,"publicKey":[],"signature":{}})",
                                    "[1,2]",
                                    "{"};
  for (const auto& payload : payloads) {
    overwrite(program, withBlock(bytes, payload));
    // Declared outside the macro so that the result can still be checked after the call.
    std::optional<SigningInfo> signer;
    EXPECT_NO_THROW(signer = CodeSigning::verify(program)) << payload;
    EXPECT_FALSE(signer) << payload;
  }
}

TEST_F(CodeSigningTest, SigningAgainReplacesTheEarlierSignature) {
  CodeSigning::sign(program, key, "dev.ostrel.app");
  auto size = std::filesystem::file_size(program);
  auto other = SigningKey::generate();
  CodeSigning::sign(program, other, "dev.ostrel.helper");

  EXPECT_EQ(CodeSigning::verify(program), (SigningInfo{"dev.ostrel.helper", other.teamIdentifier()}));
  // The new identifier is three characters longer, which fits within 10 bytes. A second block
  // behind the first would not: its length and magic alone take 12.
  EXPECT_LT(std::filesystem::file_size(program), size + 10);
  EXPECT_NE(other.teamIdentifier(), key.teamIdentifier());
}

TEST_F(CodeSigningTest, SigningKeepsThePermissions) {
  std::filesystem::permissions(program, std::filesystem::perms(0750));
  CodeSigning::sign(program, key, "dev.ostrel.app");
  struct stat status {};
  ASSERT_EQ(::stat(program.c_str(), &status), 0);
  // The mask 07777 also covers the set-user-ID, set-group-ID and sticky bits, so signing may not
  // add any of these either.
  EXPECT_EQ(status.st_mode & 07777, 0750u);
}

TEST_F(CodeSigningTest, SavedKeyIsPrivateAndSignsAsTheSameTeam) {
  auto path = folder / "key.pem";
  key.save(path);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // Owner read and write only: whoever can read the key can sign as this team.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(SigningKey::load(path).teamIdentifier(), key.teamIdentifier());
  // A file that holds no key, and an empty identifier, are refused with the same error type as
  // other signing failures.
  EXPECT_THROW(SigningKey::load(program), CodeSigningError);
  EXPECT_THROW(CodeSigning::sign(program, key, ""), CodeSigningError);
}

// `ostrel-codesign generate-key /dev/null` run as root once left a key file in place of the device.
TEST_F(CodeSigningTest, AKeyIsNeverSavedOverAnythingButARegularFile) {
  const auto fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder");
  for (const auto& path : {fifo, folder / "folder"}) {
    SCOPED_TRACE(path);
    // Caught by hand rather than with EXPECT_THROW because the message must name the path;
    // ADD_FAILURE is reached only if the save went through.
    try {
      key.save(path);
      ADD_FAILURE() << "saved";
    } catch (const CodeSigningError& error) {
      EXPECT_TRUE(
          std::string(error.what()).starts_with("cannot write signing key: not replacing " + path.string()))
          << error.what();
    }
  }
  struct stat status {};
  // `lstat` looks at the path itself without opening it, so it shows whether the FIFO was replaced
  // and cannot block on it.
  ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "folder"));
}

TEST(CodeRequirement, AdmitsOnlyTheTeamsOwnAllowedIdentifiers) {
  // `refusal` returns nothing for an admitted signer and the reason otherwise. Team and identifier
  // must both match: the right identifier from another team is refused, and so is an unlisted
  // identifier from the right team.
  CodeRequirement requirement{"TEAM", {"dev.ostrel.app", "dev.ostrel.cli"}};
  EXPECT_EQ(requirement.refusal(SigningInfo{"dev.ostrel.app", "TEAM"}), std::nullopt);
  EXPECT_EQ(requirement.refusal(SigningInfo{"dev.ostrel.cli", "TEAM"}), std::nullopt);
  EXPECT_EQ(requirement.refusal(SigningInfo{"dev.ostrel.app", "OTHER"}), "signed by team OTHER, not TEAM");
  EXPECT_EQ(requirement.refusal(SigningInfo{"dev.ostrel.x", "TEAM"}),
            "identifier dev.ostrel.x is not allowed");
  EXPECT_EQ(requirement.refusal(std::nullopt), "not validly signed");
}

TEST(CodeRequirement, WithoutATeamNobodyIsAdmitted) {
  CodeRequirement requirement{std::nullopt, {"dev.ostrel.app"}};
  // A missing team is no wildcard: even a listed identifier is refused.
  EXPECT_TRUE(requirement.refusal(SigningInfo{"dev.ostrel.app", "TEAM"}));
}

TEST(CodeSigningTool, SignsAndVerifiesFiles) {
  TemporaryFolder folder("codesign-tool");
  auto key = folder / "key.pem";
  auto program = folder / "program";
  std::filesystem::copy_file("/bin/true", program);
  auto generated = ChildProcess::run({OSTREL_CODESIGN, "generate-key", key.string()});
  ASSERT_EQ(generated.status, 0);
  auto bare = ChildProcess::run({OSTREL_CODESIGN, "verify", program.string()});
  // Unsigned, missing and not a file share status 1; only the error text tells them apart.
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.errorOutput, program.string() + ": not validly signed\n");
  auto missing = ChildProcess::run({OSTREL_CODESIGN, "verify", (folder / "missing").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.errorOutput, (folder / "missing").string() + ": No such file or directory\n");
  auto notAFile = ChildProcess::run({OSTREL_CODESIGN, "verify", folder.path().string()});
  EXPECT_EQ(notAFile.status, 1);
  EXPECT_EQ(notAFile.errorOutput, folder.path().string() + ": not a file\n");
  ASSERT_EQ(ChildProcess::run({OSTREL_CODESIGN, "sign", key.string(), "dev.ostrel.helper", program.string()})
                .status,
            0);
  auto verified = ChildProcess::run({OSTREL_CODESIGN, "verify", program.string()});
  EXPECT_EQ(verified.status, 0);
  // What `generate-key` printed, line end included, is what `verify` prints after the identifier,
  // so the two outputs can be compared directly.
  EXPECT_EQ(verified.output, "dev.ostrel.helper " + generated.output);
}

}  // namespace
}  // namespace ostrel
