/*
 * Checks how the desktop's animation and contrast settings, and environment variables laid over
 * them, become a DisplayOptions value. A fake query answers settings lookups from a map, and the
 * tests hand it to fromDesktop and current, so those results depend only on the pairs and
 * variables given. The last test starts real processes through runTool and needs echo and false on
 * the machine.
 */
#include "Platform/Accessibility/DisplayOptions.h"

#include "Support/EnvironmentOf.h"

#include <gtest/gtest.h>

#include <map>

namespace ostrel {
namespace {

using testing::environmentOf;

// A settings tool that knows some "schema key" pairs; everything else fails like a missing key.
DisplayOptions::Query desktopWith(std::map<std::string, std::string> values, std::vector<std::string>* asked = nullptr) {
  return [values = std::move(values), asked](const std::vector<std::string>& argv) -> std::optional<std::string> {
    // Words of successive calls are joined end to end, before the shape check, so refused calls
    // are recorded too. Only the pointer is held: the caller's vector must outlive the query.
    if (asked) asked->insert(asked->end(), argv.begin(), argv.end());
    if (argv.size() != 4 || argv[0] != "gsettings" || argv[1] != "get") return std::nullopt;
    auto found = values.find(argv[2] + " " + argv[3]);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(DisplayOptions, ReadsTheDesktopsAnimationAndContrastSettings) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> desktop;
    DisplayOptions expected;
  };
  // The animation key is inverted: "false" sets reduceMotion. Answers count with or without their
  // trailing newline.
  const Case cases[] = {
      {"no settings tool answers", {}, {}},
      {"animations on, no high contrast",
       {{"org.gnome.desktop.interface enable-animations", "true\n"},
        {"org.gnome.desktop.a11y.interface high-contrast", "false\n"}},
       {}},
      {"animations off means reduce motion",
       {{"org.gnome.desktop.interface enable-animations", "false\n"}},
       {.reduceMotion = true}},
      {"high contrast of the accessibility schema",
       {{"org.gnome.desktop.a11y.interface high-contrast", "true\n"}},
       {.increasedContrast = true}},
      {"older desktops keep high contrast in the interface schema",
       {{"org.gnome.desktop.interface high-contrast", "true"}},
       {.increasedContrast = true}},
      {"the accessibility schema wins over the older key",
       {{"org.gnome.desktop.a11y.interface high-contrast", "false"},
        {"org.gnome.desktop.interface high-contrast", "true"}},
       {}},
      {"an unreadable answer changes nothing",
       {{"org.gnome.desktop.interface enable-animations", "'maybe'\n"}},
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayOptions::fromDesktop(desktopWith(c.desktop)), c.expected) << c.name;
  }
}

TEST(DisplayOptions, AsksThroughAnArgumentVector) {
  std::vector<std::string> asked;
  DisplayOptions::fromDesktop(desktopWith({}, &asked));
  // The record is one flat list, so the first call is its first four words; with fewer, begin() +
  // 4 would pass the end.
  ASSERT_GE(asked.size(), 4u);
  EXPECT_EQ((std::vector<std::string>(asked.begin(), asked.begin() + 4)),
            (std::vector<std::string>{"gsettings", "get", "org.gnome.desktop.interface", "enable-animations"}));
}

TEST(DisplayOptions, EnvironmentOverridesTheDesktop) {
  auto desktop = desktopWith({{"org.gnome.desktop.interface enable-animations", "false"},
                              {"org.gnome.desktop.a11y.interface high-contrast", "true"}});
  EXPECT_EQ(DisplayOptions::current(desktop, environmentOf({})),
            (DisplayOptions{.reduceMotion = true, .increasedContrast = true}));
  // An override works both ways: "0" and "false" switch off what the desktop turned on, and "1"
  // turns on what it left alone.
  EXPECT_EQ(DisplayOptions::current(desktop, environmentOf({{"OSTREL_REDUCE_MOTION", "0"},
                                                            {"OSTREL_REDUCE_TRANSPARENCY", "1"},
                                                            {"OSTREL_INCREASE_CONTRAST", "false"}})),
            (DisplayOptions{.reduceTransparency = true}));
  // A word that is neither on nor off, here "sometimes", leaves the desktop's answer in place.
  EXPECT_EQ(DisplayOptions::current(desktopWith({}), environmentOf({{"OSTREL_INCREASE_CONTRAST", "yes"},
                                                                    {"OSTREL_REDUCE_MOTION", "sometimes"}})),
            (DisplayOptions{.increasedContrast = true}));
}

TEST(DisplayOptions, AMissingToolReadsAsNothing) {
  EXPECT_FALSE(DisplayOptions::runTool({"ostrel-no-such-settings-tool"}).has_value());
  // The program starts but exits with a failure, which gives no value, just as a missing program
  // does.
  EXPECT_FALSE(DisplayOptions::runTool({"false"}).has_value());
  EXPECT_EQ(DisplayOptions::runTool({"echo", "true"}), "true\n");
}

}  // namespace
}  // namespace ostrel
