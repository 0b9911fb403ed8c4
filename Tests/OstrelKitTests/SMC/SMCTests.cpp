/*
 * Checks the SMC layer from key packing up to opening the device: four-character codes, status
 * codes turned into errors, value encoding and display, then reads, writes and key listing. The
 * pure parts are called directly. The rest goes through an SMC object on a fake driver installed
 * with DriverOverride: a test puts keys into the driver, acts on the SMC and looks at what it
 * returned, threw or wrote. The override has to be in place before the SMC is constructed, because
 * the constructor is what opens the service.
 */
#include "OstrelKit/SMC/SMC.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "OstrelKit/SMC/SMCCodec.h"
#include "Support/FakeSMCDriver.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

using testing::code;
using testing::FakeSMCDriver;
using Bytes = std::vector<std::uint8_t>;

// Members are initialised in this order: the driver has to exist before `installed` takes it, and
// the override ends before the driver is released.
struct SMCOnFake : ::testing::Test {
  std::shared_ptr<FakeSMCDriver> driver = std::make_shared<FakeSMCDriver>();
  DriverOverride<SMCDriver> installed{driver};
};

TEST(FourCC, DescribesAndPacksText) {
  EXPECT_EQ(FourCC("TC0P").description(), "TC0P");
  // Bytes that are no printable text show as '?': 0x54 is 'T', while 0x00, 0x01 and 0xFF become
  // one each.
  EXPECT_EQ(FourCC(0x540001FFu).description(), "T???");
  // A fifth character is dropped, and short text is filled up with spaces, so "T" is 'T' and three
  // times 0x20.
  EXPECT_EQ(FourCC("TC0P1"), FourCC("TC0P"));
  EXPECT_EQ(FourCC("T").description(), "T   ");
  EXPECT_EQ(FourCC("").rawValue, 0x20202020u);
  // The first character takes the highest byte: '#' is 0x23, 'K' 0x4B, 'E' 0x45 and 'Y' 0x59.
  EXPECT_EQ(FourCC("#KEY").rawValue, 0x234B4559u);
  EXPECT_EQ(nlohmann::json(FourCC("flt ")), "flt ");
  EXPECT_EQ(nlohmann::json("ab").get<FourCC>(), FourCC("ab  "));
}

TEST(SMCKeyInfo, JsonUsesCodesAsText) {
  SMCKeyInfo info{"TC0P", "sp78", 2, 0x80};
  nlohmann::json json = info;
  EXPECT_EQ(json, nlohmann::json::parse(R"({"key":"TC0P","type":"sp78","size":2,"attributes":128})"));
  EXPECT_EQ(json.get<SMCKeyInfo>(), info);
}

TEST(SMCError, MapsStatusCodesToCasesAndTexts) {
  struct Row {
    std::int32_t status;
    SMCError expected;
    const char* text;
  };
  // Each row is built below with the same key and type, and the case decides which of them count:
  // openFailed needs neither, keyNotFound the key, unsupportedType both. A status without a case
  // of its own, such as -9, becomes a kernel error whose text prints the 32 bits as unsigned
  // hexadecimal, 0xfffffff7.
  const Row rows[] = {
      {-1, SMCError::noService(), "AppleSMC service not found"},
      {-2, SMCError::openFailed(), "cannot open AppleSMC"},
      {-3, SMCError::keyNotFound("TC0P"), "SMC key 'TC0P' not found"},
      {-4, SMCError::sizeMismatch("TC0P"), "SMC key 'TC0P': size mismatch"},
      {-5, SMCError::unsupportedType("TC0P", "ch8*"), "SMC key 'TC0P': unsupported type 'ch8*'"},
      {-6, SMCError::notPrivileged(),
       "SMC write requires root (install the fan helper on Ostrel's Fans page)"},
      {-7, SMCError::firmware("TC0P"), "SMC rejected request for 'TC0P'"},
      {-8, SMCError::outOfMemory(), "out of memory"},
      {static_cast<std::int32_t>(0xE00002C2u), SMCError::kernel(static_cast<std::int32_t>(0xE00002C2u)),
       "IOKit error 0xe00002c2"},
      {-9, SMCError::kernel(-9), "IOKit error 0xfffffff7"},
  };
  for (const Row& row : rows) {
    SMCError error(row.status, "TC0P", "ch8*");
    EXPECT_EQ(error, row.expected) << row.text;
    EXPECT_STREQ(error.what(), row.text);
  }
  EXPECT_NE(SMCError::keyNotFound("TC0P"), SMCError::keyNotFound("TC0D"));
  EXPECT_NE(SMCError::keyNotFound("TC0P"), SMCError::sizeMismatch("TC0P"));
  EXPECT_EQ(SMCError::notPrivileged(), SMCError(-6, "F0Md"));
}

TEST(SMCCodec, EncodeThrowsUnsupportedTypeWithUnknownKey) {
  // 1500 is 0x05DC, stored high byte first.
  EXPECT_EQ(SMCCodec::encode(1500, "ui16", 2), (Bytes{0x05, 0xDC}));
  try {
    SMCCodec::encode(1500, "flt ", 2);
    FAIL() << "no error";
  } catch (const SMCError& error) {
    EXPECT_EQ(error, SMCError::unsupportedType("????", "flt "));
  }
  EXPECT_THROW(SMCCodec::encode(1, "ui8 ", 33), SMCError);
  // fp88 has 8 fraction bits: 0x1980 is 6528, and 6528 / 256 is 25.5. A single byte is too short
  // and gives no value instead of an error.
  EXPECT_EQ(SMCCodec::decode({0x19, 0x80}, "fp88"), 25.5);
  EXPECT_EQ(SMCCodec::decode({0x19}, "fp88"), std::nullopt);
}

TEST(SMCValue, DisplayShowsNumbersTextsOrBytes) {
  struct Row {
    SMCValue value;
    const char* display;
  };
  // flt is read low byte first, so 00 00 C0 3F is 0x3FC00000, or 1.5, whereas ui16 is high byte
  // first: 0x12AB is 4779. Text ends at the first zero byte after it, and a {fds value may have
  // other bytes before it. Bytes that give neither number nor text are listed in hexadecimal. The
  // ui64 row is 2^50, which shows decimals although its type is an integer.
  const Row rows[] = {
      {{"X", "ui8 ", {0x2A}}, "42"},
      {{"X", "si8 ", {0xFD}}, "-3"},
      {{"X", "flt ", {0x00, 0x00, 0xC0, 0x3F}}, "1.500"},
      {{"X", "ch8*", {0x4D, 0x31, 0x00, 0x41}}, "\"M1\""},
      {{"X", "{fds", {0x00, 0x00, 0x00, 0x00}}, "[00 00 00 00]"},
      {{"X", "{fds", {0x01, 'L', 'e', 'f', 't'}}, "\"Left\""},
      {{"X", "ch8*", {0x01, 0x02}}, "[01 02]"},
      {{"X", "ui16", {0x12, 0xAB}}, "4779"},
      {{"X", "fp88", {0x12}}, "[12]"},
      {{"X", "abcd", {0x12, 0xAB}}, "[12 ab]"},
      {{"X", "ui64", {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, "1125899906842624.000"},
      {{"X", "abcd", {}}, "[]"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.value.display(), row.display) << row.value.hex();
  EXPECT_EQ((SMCValue{"X", "ui16", {0x05, 0xDC}}).hex(), "05 dc");
}

TEST_F(SMCOnFake, MissingKeyThrowsKeyNotFoundAndHasIsFalse) {
  SMC smc;
  EXPECT_FALSE(smc.has("TZZZ"));
  // The plus sign turns each lambda into a plain function pointer. Without it the three would have
  // different types and the list could not be deduced.
  for (auto call : {+[](const SMC& s) { s.read("TZZZ"); }, +[](const SMC& s) { s.info("TZZZ"); },
                    +[](const SMC& s) { s.readDouble("TZZZ"); }}) {
    try {
      call(smc);
      ADD_FAILURE() << "no error";
    } catch (const SMCError& error) {
      EXPECT_EQ(error, SMCError::keyNotFound("TZZZ"));
      EXPECT_STREQ(error.what(), "SMC key 'TZZZ' not found");
    }
  }
}

TEST_F(SMCOnFake, ReadDoubleOfTextKeyNamesItsType) {
  driver->add(code("RPlt"), code("ch8*"), {'j', '3', '1', '4'});
  SMC smc;
  try {
    smc.readDouble("RPlt");
    FAIL() << "no error";
  } catch (const SMCError& error) {
    EXPECT_EQ(error, SMCError::unsupportedType("RPlt", "ch8*"));
  }
  // A plain read converts nothing, so the key that has no number still gives its bytes and type.
  SMCValue value = smc.read("RPlt");
  EXPECT_EQ(value.bytes, (Bytes{'j', '3', '1', '4'}));
  EXPECT_EQ(value.type, FourCC("ch8*"));
}

TEST_F(SMCOnFake, WriteOfValueEncodesForTheKeyOrFailsBeforeTheDriver) {
  driver->add(code("F0Tg"), code("fpe2"), {0x00, 0x00});
  SMC smc;
  // fpe2 has two fraction bits: 1500 * 4 is 6000, or 0x1770, sent high byte first.
  smc.write("F0Tg", 1500.0);
  ASSERT_EQ(driver->writes.size(), 1u);
  EXPECT_EQ(driver->writes[0].bytes[0], 0x17);
  EXPECT_EQ(driver->writes[0].bytes[1], 0x70);

  // 80000 scaled is beyond 16 bits, and a number that is none fits no type: the error names the key.
  for (double unwritable : {20000.0, std::nan("")}) {
    try {
      smc.write("F0Tg", unwritable);
      ADD_FAILURE() << unwritable << " was written";
    } catch (const SMCError& error) {
      EXPECT_EQ(error, SMCError::unsupportedType("F0Tg", "fpe2"));
      EXPECT_STREQ(error.what(), "SMC key 'F0Tg': unsupported type 'fpe2'");
    }
  }
  // The encoding depends on the type the key reports, so a key the SMC does not list fails before
  // anything is sent. The count below stays at the one write made above.
  EXPECT_THROW(smc.write("F1Tg", 1500.0), SMCError);
  EXPECT_EQ(driver->writes.size(), 1u);
  try {
    smc.write("F0Tg", Bytes{1, 2, 3});
  } catch (const SMCError& error) {
    EXPECT_EQ(error, SMCError::sizeMismatch("F0Tg"));
  }
  driver->kernelReturn = SMCDriver::notPrivileged;
  try {
    smc.write("F0Tg", 1200.0);
  } catch (const SMCError& error) {
    EXPECT_EQ(error, SMCError::notPrivileged());
  }
}

TEST_F(SMCOnFake, AllKeysSkipsIndexesThatFail) {
  // The SMC claims four keys while the driver lists two, so indexes 2 and 3 fail. allKeys() passes
  // over them, but asking for one bad index through key() still throws.
  driver->add(code("#KEY"), code("ui32"), {0, 0, 0, 4});
  driver->add(code("TC0P"), code("sp78"), {0x30, 0});
  SMC smc;
  EXPECT_EQ(smc.keyCount(), 4u);
  EXPECT_EQ(smc.allKeys(), (std::vector<FourCC>{"#KEY", "TC0P"}));
  EXPECT_EQ(smc.key(1), FourCC("TC0P"));
  EXPECT_THROW(smc.key(9), SMCError);
}

TEST(SMCOpen, MissingServiceThrowsNoService) {
  auto driver = std::make_shared<FakeSMCDriver>();
  driver->service = false;
  DriverOverride<SMCDriver> installed(driver);
  try {
    SMC smc;
    FAIL() << "opened";
  } catch (const SMCError& error) {
    EXPECT_EQ(error, SMCError::noService());
  }
}

// The machine's own reason reaches whoever opens the SMC: the app shows it, the daemon logs it.
TEST(SMCOpen, AMachineThatCannotBeOpenedSaysWhy) {
  testing::TemporaryFolder root;
  // A path below a regular file cannot be opened by anyone, root included, so the failure does not
  // depend on the rights the tests run with. No driver is overridden here: the SMC takes its
  // device from the variable.
  std::string blocked = root.write("file", "not a folder");
  testing::ScopedVariable device("OSTREL_SMC_DEVICE", blocked + "/AppleSMC.device");
  try {
    SMC smc;
    ADD_FAILURE() << "opened";
  } catch (const SMCError& error) {
    // The reason is added to the text only. The error still equals a plain noService(), so callers
    // that compare cases are not affected by it.
    EXPECT_EQ(error, SMCError::noService());
    EXPECT_EQ(std::string(error.what()), "AppleSMC service not found: cannot open simulated SMC " + blocked +
                                             "/AppleSMC.device: Not a directory");
  }
}

}  // namespace
}  // namespace ostrel
