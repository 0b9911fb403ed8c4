#include "Platform/Process/ChildProcess.h"

#include "Support/TempHome.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

extern char** environ;

namespace ostrel {
namespace {

// The built application over a simulated machine of its own (a temporary system root and home):
// the image modes write their files and exit 0, and say on standard error when they could not.
class ApplicationRun : public ::testing::Test {
 protected:
  ChildProcess::Result run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), std::string(OSTREL_BINARY_DIR) + "/Ostrel.app/Contents/MacOS/Ostrel");
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      if (text.rfind("OSTREL_", 0) == 0 || text.rfind("DISPLAY=", 0) == 0 || text.rfind("WAYLAND_", 0) == 0)
        continue;
      environment.push_back(text);
    }
    environment.push_back("OSTREL_SYSTEM_ROOT=" + (world.path() / "root").string());
    environment.push_back("OSTREL_HOME=" + (world.path() / "home").string());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::filesystem::create_directories(world.path() / "root");
    std::filesystem::create_directories(world.path() / "home");
    return ChildProcess::run(arguments, {.timeout = std::chrono::seconds(120), .environment = environment});
  }
  testing::TempHome world;
};

TEST_F(ApplicationRun, PreviewAndSnapshotOfTheSimulatedMachine) {
  auto preview = run({"--render-preview", world.path().string()});
  EXPECT_EQ(preview.status, 0) << preview.errorOutput;
  QImage panel(QString::fromStdString((world.path() / "panel.png").string()));
  EXPECT_FALSE(panel.isNull());

  auto target = world.path() / "fans.png";
  auto snapshot = run(
      {"--main", "--offscreen", "--page", "fans", "--snapshot-width", "1600", "--snapshot", target.string()});
  EXPECT_EQ(snapshot.status, 0) << snapshot.errorOutput;
  QImage image(QString::fromStdString(target.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 1600);
  EXPECT_EQ(image.height(), 740);
}

TEST_F(ApplicationRun, AnImageThatCannotBeWrittenIsReportedYetExitsZero) {
  auto preview = run({"--render-preview", (world.path() / "missing").string()});
  EXPECT_EQ(preview.status, 0);
  EXPECT_NE(preview.errorOutput.find("could not write"), std::string::npos) << preview.errorOutput;
}

}  // namespace
}  // namespace ostrel
