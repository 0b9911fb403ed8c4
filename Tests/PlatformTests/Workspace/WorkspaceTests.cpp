#include "Platform/Workspace/Workspace.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace ostrel {
namespace {

using Perms = std::filesystem::perms;

std::string executable(const testing::TemporaryFolder& folder, const std::string& relative,
                       const std::string& script = "#!/bin/sh\n") {
  const auto path = folder.write(relative, script);
  std::filesystem::permissions(path, Perms::owner_all);
  return path;
}

TEST(Workspace, AnApplicationIsTheProgramDirectlyInItsFoldersMacOS) {
  const struct {
    const char* executable;
    const char* bundle;
  } cases[] = {
      {"/Applications/Editor.app/Contents/MacOS/Editor", "/Applications/Editor.app"},
      {"/opt/Chat.app/Contents/MacOS/helper", "/opt/Chat.app"},
      // A helper application inside another is an application of its own folder.
      {"/A/Browser.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper",
       "/A/Browser.app/Contents/Frameworks/Helper.app"},
      {"/A/Browser.app/Contents/Helpers/crashpad", ""},
      {"/A/Browser.app/Contents/MacOS/bin/tool", ""},
      {"/A/Tools/Contents/MacOS/tool", ""},
      {"/usr/bin/python3", ""},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(Workspace::bundleOf(row.executable), std::filesystem::path(row.bundle)) << row.executable;
  }
}

TEST(Workspace, TheExecutableIsTheOneInfoPlistNamesElseTheOneNamedAfterTheFolder) {
  testing::TemporaryFolder folder;
  const auto root = folder.path();
  executable(folder, "Named.app/Contents/MacOS/real");
  executable(folder, "Named.app/Contents/MacOS/Named");
  folder.write(
      "Named.app/Contents/Info.plist",
      "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>real</string></dict></plist>");
  EXPECT_EQ(Workspace::executableOf(root / "Named.app"), root / "Named.app/Contents/MacOS/real");

  executable(folder, "Plain.app/Contents/MacOS/Plain");
  EXPECT_EQ(Workspace::executableOf(root / "Plain.app"), root / "Plain.app/Contents/MacOS/Plain");

  // A name that leads out of the folder, a missing or a non-executable file: nothing to start.
  executable(folder, "Escape.app/Contents/MacOS/Escape");
  executable(folder, "Escape.app/Contents/outside");
  folder.write("Escape.app/Contents/Info.plist",
               "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
               "<string>../outside</string></dict></plist>");
  EXPECT_EQ(Workspace::executableOf(root / "Escape.app"), "");
  folder.write(
      "Gone.app/Contents/Info.plist",
      "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>gone</string></dict></plist>");
  EXPECT_EQ(Workspace::executableOf(root / "Gone.app"), "");
  folder.write("Data.app/Contents/MacOS/Data", "not a program");
  EXPECT_EQ(Workspace::executableOf(root / "Data.app"), "");
}

TEST(Workspace, OpeningStartsTheExecutableDetachedOrSaysItCouldNot) {
  testing::TemporaryFolder folder;
  const auto marker = folder.path() / "started";
  executable(folder, "Writer.app/Contents/MacOS/Writer",
             "#!/bin/sh\necho $(cut -d' ' -f6 /proc/$$/stat) $$ > '" + marker.string() + ".new'\nmv '" +
                 marker.string() + ".new' '" + marker.string() + "'\n");
  auto open = [](const std::filesystem::path& bundle) {
    std::promise<bool> opened;
    Workspace::shared().openApplication(bundle, [&opened](bool ok) { opened.set_value(ok); });
    auto answer = opened.get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return answer.get();
  };
  ASSERT_TRUE(open(folder.path() / "Writer.app"));
  for (int attempt = 0; attempt < 1000 && !std::filesystem::exists(marker); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(marker);
  long session = 0, pid = 0;
  ASSERT_TRUE(in >> session >> pid) << "the program ran";
  EXPECT_NE(session, ::getsid(0)) << "in a session of its own";
  EXPECT_NE(session, 0);

  EXPECT_FALSE(open(folder.path() / "Empty.app"));
  folder.write("Data.app/Contents/MacOS/Data", "not a program");
  EXPECT_FALSE(open(folder.path() / "Data.app"));
}

}  // namespace
}  // namespace ostrel
