/*
 * Checks the lookup of application bundles by identifier at three levels: parsing the query text,
 * searching a folder tree, and running the command-line tool. The fixture builds one temporary
 * tree in which each bundle has its own identifier, so a result shows exactly which location was
 * searched. The in-process test points the search at that tree with a scope, while the tool test
 * passes the same two folders through the child's environment.
 */
#include "Platform/Spotlight/SpotlightIndex.h"

#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"
#include "Support/BuildPaths.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ostrel {
namespace {

// A bundle with an information list that names `id`; returns its path.
std::string bundle(const testing::TemporaryFolder& folder, const std::string& relative,
                   const std::string& id) {
  // The written file is two levels inside the bundle, so two parent steps lead back:
  // X.app/Contents/Info.plist, then X.app/Contents, then X.app.
  return std::filesystem::path(
             folder.write(relative + "/Contents/Info.plist",
                          "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + id +
                              "</string></dict></plist>"))
      .parent_path()
      .parent_path()
      .string();
}

TEST(SpotlightIndex, UnderstandsOnlyTheBundleIdentifierQuery) {
  // nullopt means the query is not understood. The compound row starts and ends with a quote, so
  // merely stripping the outer quotes would wrongly yield a' && kMDItemKind == 'b as an
  // identifier.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"kMDItemCFBundleIdentifier == 'com.example.app'", "com.example.app"},
      {"kMDItemCFBundleIdentifier==\"com.example.app\"", "com.example.app"},
      {"  kMDItemCFBundleIdentifier ==  'com.example.app' ", "com.example.app"},
      {"kMDItemCFBundleIdentifier == com.example.app", std::nullopt},
      {"kMDItemCFBundleIdentifier == 'a' && kMDItemKind == 'b'", std::nullopt},
      {"kMDItemCFBundleIdentifier == 'com.example.app\"", std::nullopt},
      {"kMDItemDisplayName == 'Foo'", std::nullopt},
      {"kMDItemCFBundleIdentifier != 'com.example.app'", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [query, id] : rows) EXPECT_EQ(SpotlightIndex::identifierQueried(query), id) << query;
}

class SpotlightWorld : public ::testing::Test {
 protected:
  SpotlightWorld() {
    bundle(folder, "root/Applications/Editor.app", "com.example.editor");
    bundle(folder, "root/Applications/Suite/Inner.app", "com.example.inner");
    // This sits four levels below Applications, as Deeper.app does, yet only this one is expected
    // to be found: the path inside a bundle is not held to the limit for plain folders.
    bundle(folder, "root/Applications/Editor.app/Contents/Helpers/Helper.app", "com.example.helper");
    bundle(folder, "root/Applications/A/B/Deep.app", "com.example.deep");
    bundle(folder, "root/Applications/A/B/C/Deeper.app", "com.example.deeper");
    bundle(folder, "home/Applications/Mine.app", "com.example.mine");
    bundle(folder, "home/Downloads/Portable.app", "com.example.portable");
    bundle(folder, "home/Downloads/tools/Buried.app", "com.example.buried");
    bundle(folder, "home/.hidden/Secret.app", "com.example.secret");
    bundle(folder, "home/Library/Kept.app", "com.example.kept");
    bundle(folder, "elsewhere/Linked.app", "com.example.linked");
    // The link is the only way from the searched folders to Linked.app, so finding that bundle
    // would prove that links are followed.
    std::filesystem::create_directory_symlink(folder.path() / "elsewhere",
                                              folder.path() / "root/Applications/Links");
  }

  // Must stay declared before root and home, whose initializers read its path; members are
  // initialized in declaration order.
  testing::TemporaryFolder folder;
  std::string root = (folder.path() / "root").string();
  std::string home = (folder.path() / "home").string();
};

TEST_F(SpotlightWorld, FindsBundlesInTheApplicationFoldersAndTheHomeFoldersTop) {
  const SystemPaths::Scope scope({.root = root, .home = home});
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"com.example.editor", {root + "/Applications/Editor.app"}},
      {"com.example.inner", {root + "/Applications/Suite/Inner.app"}},
      {"com.example.helper", {root + "/Applications/Editor.app/Contents/Helpers/Helper.app"}},
      {"com.example.deep", {root + "/Applications/A/B/Deep.app"}},
      {"com.example.mine", {home + "/Applications/Mine.app"}},
      {"com.example.portable", {home + "/Downloads/Portable.app"}},
      // What this stand-in cannot know: too deep, hidden, in Library, behind a link, other case.
      {"com.example.deeper", {}},
      {"com.example.buried", {}},
      {"com.example.secret", {}},
      {"com.example.kept", {}},
      {"com.example.linked", {}},
      {"COM.EXAMPLE.EDITOR", {}},
  };
  // Whole vectors are compared, so a duplicate or an extra path fails as surely as a missing one.
  for (const auto& [id, paths] : rows) EXPECT_EQ(SpotlightIndex::bundlesWithIdentifier(id), paths) << id;
}

TEST_F(SpotlightWorld, TheToolPrintsWhatItFindsAndRefusesOtherQueries) {
  // A scope set in this process would not reach the child, so the folders travel as variables.
  const std::vector<std::string> environment = {"OSTREL_SYSTEM_ROOT=" + root, "OSTREL_HOME=" + home,
                                                "PATH=/usr/bin:/bin"};
  const auto run = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), OSTREL_MDFIND);
    return ChildProcess::run(arguments, {.environment = environment});
  };
  const auto found = run({"kMDItemCFBundleIdentifier == 'com.example.portable'"});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.output, home + "/Downloads/Portable.app\n");
  // A valid query without matches is a success with empty output, unlike a refused query, which
  // ends with 64 and a message on the error stream.
  const auto none = run({"kMDItemCFBundleIdentifier == 'com.example.gone'"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.output, "");
  const auto other = run({"kMDItemDisplayName == 'Editor'"});
  EXPECT_EQ(other.status, 64);
  EXPECT_EQ(other.output, "");
  EXPECT_NE(other.errorOutput, "");
  // Running without a query is refused with the same status.
  EXPECT_EQ(run({}).status, 64);
}

}  // namespace
}  // namespace ostrel
