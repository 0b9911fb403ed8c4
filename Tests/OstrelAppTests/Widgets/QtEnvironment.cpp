#include <QApplication>

#include <gtest/gtest.h>

#include "OstrelApp/Widgets/Support/Paint.h"
#include "Support/BuildPaths.h"

#include <cstdlib>
#include <string>

namespace {

// One QApplication for the whole test program, offscreen, drawing with the fonts the project
// installs and no others (Tests/Support/fonts.conf), so that pictures and what the tests measure
// in them do not change with the fonts a machine happens to have. Set here rather than by CTest so
// that the program run by hand draws the same; the programs the tests start inherit it.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string fonts = std::string(OSTREL_SOURCE_DIR) + "/Tests/Support/fonts.conf";
    setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
    static int argc = 1;
    static char name[] = "OstrelAppWidgetsTests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    // The symbols' icon files are read before any widget is made, as the application does: a
    // symbol drawn before would be a placeholder, and the reading's end would repaint every
    // window in the middle of a test.
    ostrel::Paint::loadSymbols();
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] auto* environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
