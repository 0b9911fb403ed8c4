/*
 * Checks how an application's Info.plist is read, by writing small bundles into a temporary folder
 * and asking for their texts, their identifier and their lists of texts. Failure shows in two
 * ways: the texts and the identifier come back as no value, the lists as an empty map. Missing,
 * malformed, oversized and never-ending inputs must all end there, without an abort or a wait,
 * since a bundle may belong to another program.
 */
#include "Platform/Bundle/BundleInfo.h"

#include "Support/BinaryPropertyList.h"
#include "Support/BuildPaths.h"
#include "Support/FifoInPlace.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ostrel {
namespace {

TEST(BundleInfo, ReadsTheTextValuesOfTheInformationList) {
  testing::TemporaryFolder folder;
  folder.write("Editor.app/Contents/Info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>com.example.Editor</string>"
               "<key>CFBundleVersion</key><string>45</string>"
               "<key>LSUIElement</key><true/></dict></plist>");
  const auto values = BundleInfo::strings(folder.path() / "Editor.app");
  ASSERT_TRUE(values);
  // Two of the three keys: LSUIElement is a boolean, so it is left out without spoiling the rest.
  EXPECT_EQ(values->size(), 2u);
  EXPECT_EQ(BundleInfo::identifier(folder.path() / "Editor.app"), "com.example.Editor");

  // A list whose root is an array has no keys and reads as none, while an empty dictionary only
  // lacks the identifier.
  folder.write("Plain.app/Contents/Info.plist", "<plist version=\"1.0\"><array/></plist>");
  EXPECT_FALSE(BundleInfo::strings(folder.path() / "Plain.app"));
  folder.write("Bare.app/Contents/Info.plist", "<plist version=\"1.0\"><dict/></plist>");
  EXPECT_FALSE(BundleInfo::identifier(folder.path() / "Bare.app"));
  EXPECT_FALSE(BundleInfo::identifier(folder.path() / "Missing.app"));
}

TEST(BundleInfo, ReadsTheArraysOfTextsOfTheInformationList) {
  testing::TemporaryFolder folder;
  folder.write(
      "Ostrel.app/Contents/Info.plist",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>OstrelBrowserFixtureSamples</key><array><string>a.json</string><string>b.json</string></array>"
      "<key>Empty</key><array/>"
      "<key>Mixed</key><array><string>a</string><integer>1</integer></array>"
      "<key>Name</key><string>Ostrel</string></dict></plist>");
  const auto lists = BundleInfo::stringLists(folder.path() / "Ostrel.app");
  // An empty array is kept as an empty list. Mixed is dropped whole because one of its items is an
  // integer, and Name because it is a single text.
  EXPECT_EQ(lists, (std::map<std::string, std::vector<std::string>>{
                       {"Empty", {}}, {"OstrelBrowserFixtureSamples", {"a.json", "b.json"}}}));
  EXPECT_TRUE(BundleInfo::stringLists(folder.path() / "Missing.app").empty());
}

// Another program's bundle may hold what libplist keeps but aborts on when asked for it.
TEST(BundleInfo, AKeyOrTextHoldingANulByteIsMalformed) {
  testing::TemporaryFolder folder;
  // Both fixtures go to the same path in turn, which is why the copy overwrites.
  for (const char* fixture : {"settings-nul-in-text.plist", "settings-nul-in-key.bplist"}) {
    SCOPED_TRACE(fixture);
    std::filesystem::create_directories(folder.path() / "Odd.app/Contents");
    std::filesystem::copy_file(std::filesystem::path(OSTREL_FIXTURES) / "plist" / fixture,
                               folder.path() / "Odd.app/Contents/Info.plist",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_FALSE(BundleInfo::strings(folder.path() / "Odd.app"));
    EXPECT_TRUE(BundleInfo::stringLists(folder.path() / "Odd.app").empty());
  }
  // A text inside a list of texts.
  std::filesystem::copy_file(
      std::filesystem::path(OSTREL_FIXTURES) / "plist/settings-nul-in-nested-text.plist",
      folder.path() / "Odd.app/Contents/Info.plist", std::filesystem::copy_options::overwrite_existing);
  // The NUL byte sits one level down here, so checking only the top-level keys and texts would
  // miss it.
  EXPECT_TRUE(BundleInfo::stringLists(folder.path() / "Odd.app").empty());
}

// An Info.plist whose shared values would be built into half a billion is as unreadable as a
// damaged one.
TEST(BundleInfo, AListThatWouldGrowBeyondItsLimitsIsMalformed) {
  testing::TemporaryFolder folder;
  // Doubling 28 times gives 2^28, about 268 million, at the last step, and about 537 million over
  // all steps together. The identifier beside the arrays is well formed, yet it must not be
  // returned: the list is refused as a whole.
  folder.write("Huge.app/Contents/Info.plist",
               testing::BinaryPropertyList::doublingArrays(28, {{"CFBundleIdentifier", "com.example.huge"}}));
  EXPECT_FALSE(BundleInfo::strings(folder.path() / "Huge.app"));
  EXPECT_FALSE(BundleInfo::identifier(folder.path() / "Huge.app"));
  EXPECT_TRUE(BundleInfo::stringLists(folder.path() / "Huge.app").empty());
}

// An Info.plist that is a FIFO (another program's, never written) reads as no list, at once.
TEST(BundleInfo, AFifoAsTheInformationListReadsAsNoneWithoutWaiting) {
  testing::TemporaryFolder folder;
  const auto bundle = folder.path() / "Stuck.app";
  // Opening a FIFO for reading normally blocks until a writer opens it, so a plain open would hang
  // here. The inner checks cover the values, the outer one that the calls came back.
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(bundle / "Contents/Info.plist", [&] {
    EXPECT_FALSE(BundleInfo::strings(bundle));
    EXPECT_FALSE(BundleInfo::identifier(bundle));
  }));
}

}  // namespace
}  // namespace ostrel
