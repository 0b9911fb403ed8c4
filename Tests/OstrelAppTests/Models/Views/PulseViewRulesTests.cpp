/*
 * Tests the rules behind the pulse views: wording and colours for heat, memory and processor use,
 * the buttons and confirmation sheets for stopping or restarting a program, and the history plot.
 * Programs are built by one helper, and whether they carry an application path decides much of
 * what follows: the wording, the process count and the command shown. Actions under way are passed
 * in as plain arguments, so button states are worked out afresh on each call.
 */
#include "OstrelApp/Models/Views/ProgramActionRules.h"
#include "OstrelApp/Models/Views/PulseCardRules.h"
#include "OstrelApp/Models/Views/PulseHistoryRules.h"

#include <gtest/gtest.h>

#include "Support/LanguageScope.h"

namespace ostrel {
namespace {

using Hog = MachinePulse::Hog;
using Windows = BrowserSession::Windows;

// With an application path the program counts as an app and the path is its id; without one the id
// is made from the name, so "tool" becomes "cmd:tool|".
Hog pulseProgram(std::string name, std::vector<std::int32_t> pids,
                 std::optional<std::string> app = std::nullopt) {
  Hog hog;
  // Has to come before the moves below, which leave name and app without their contents.
  hog.id = app.value_or("cmd:" + name + "|");
  hog.name = std::move(name);
  hog.pids = std::move(pids);
  hog.app = std::move(app);
  hog.quittable = true;
  return hog;
}

TEST(PulseCardRules, PressureWordsColoursAndCounts) {
  testing::LanguageScope english(Language::english);
  EXPECT_EQ(PulseCardRules::thermalText(std::nullopt), "normal");
  EXPECT_EQ(PulseCardRules::thermalColor(std::nullopt), Palette::secondary);
  EXPECT_EQ(PulseCardRules::memoryColor(std::nullopt), Palette::secondary);
  MachinePulse reading;
  // A nominal state has the same quiet colour as no reading at all, so colour alone doesn't tell
  // the two apart.
  const std::pair<MachinePulse::Thermal, Rgba> heat[] = {{MachinePulse::Thermal::nominal, Palette::secondary},
                                                         {MachinePulse::Thermal::fair, Palette::yellow},
                                                         {MachinePulse::Thermal::serious, Palette::orange},
                                                         {MachinePulse::Thermal::critical, Palette::red}};
  for (const auto& [state, color] : heat) {
    reading.thermal = state;
    EXPECT_EQ(PulseCardRules::thermalColor(reading), color);
  }
  reading.memory = MachinePulse::Memory::warning;
  EXPECT_EQ(PulseCardRules::memoryText(reading), "tight");
  EXPECT_EQ(PulseCardRules::memoryColor(reading), Palette::orange);

  // The count appears only for something that isn't an application and has more than one process.
  // The adjacent literals join into "×3".
  EXPECT_EQ(PulseCardRules::processCount(pulseProgram("node", {1, 2, 3})),
            "\u00D7"
            "3");
  EXPECT_FALSE(PulseCardRules::processCount(pulseProgram("Editor", {1, 2, 3}, "/A/Editor.app")))
      << "an application";
  EXPECT_FALSE(PulseCardRules::processCount(pulseProgram("node", {1})));
  EXPECT_EQ(PulseCardRules::cpuText(49.6), "50%");
  EXPECT_EQ(PulseCardRules::cpuColor(49.6), Palette::white) << "the colour uses the unformatted value";
  EXPECT_EQ(PulseCardRules::cpuColor(50.0), Palette::orange);
  EXPECT_EQ(PulseCardRules::cpuColor(100.0), Palette::red);
  // Once the flag is true the symbol follows the colour passed in, so the two cannot disagree:
  // green gives the tick, orange the triangle.
  EXPECT_EQ(PulseCardRules::headerSymbol(false, Palette::secondary), "hourglass");
  EXPECT_EQ(PulseCardRules::headerSymbol(true, Palette::green), "checkmark.circle.fill");
  EXPECT_EQ(PulseCardRules::headerSymbol(true, Palette::orange), "exclamationmark.triangle.fill");
}

TEST(PulseCardRules, OriginOfAProgram) {
  testing::LanguageScope english(Language::english);
  struct Row {
    std::optional<std::string> project;
    std::optional<std::string> owner;
    std::optional<std::string> origin;
  };
  // Only the last part of the project path is shown, and the home folder by itself counts as no
  // project. The separator appears when both halves exist; with neither there is no text at all.
  const Row rows[] = {
      {"~/code/api", "Claude Code", "api \u00B7 started by Claude Code"},
      {"~", std::nullopt, std::nullopt},
      {"~/code/api", std::nullopt, "api"},
      {std::nullopt, "Codex", "started by Codex"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    Hog hog = pulseProgram("node", {1});
    hog.project = row.project;
    hog.owner = row.owner;
    EXPECT_EQ(PulseCardRules::origin(hog), row.origin);
  }
  Hog browser = pulseProgram("Browser", {1}, "/A/Browser.app");
  // Part sizes are in KB, so 1024 reads as 1.0 MiB. The "renderer" part is worded as "page".
  browser.parts = std::vector<MachinePulse::Part>{{1, "renderer", 1024, std::nullopt, 0, std::nullopt},
                                                  {2, "GPU", 2048, std::nullopt, 0, std::nullopt}};
  EXPECT_EQ(PulseCardRules::partsLine(browser), "page 1.0 MiB \u00B7 GPU 2.0 MiB");
  EXPECT_EQ(ProgramActionRules::gpuKB(browser), 2048);
  browser.parts->pop_back();
  EXPECT_FALSE(ProgramActionRules::gpuKB(browser)) << "no GPU part, no GPU figure";
}

TEST(ProgramActionRules, ButtonsFollowThePendingActions) {
  testing::LanguageScope english(Language::english);
  const Hog app = pulseProgram("Editor", {1}, "/A/Editor.app");
  const Hog tool = pulseProgram("tool", {2});
  EXPECT_EQ(ProgramActionRules::quitButton(app, {}, std::nullopt),
            (ProgramActionRules::Button{"Quit", true}));
  EXPECT_EQ(ProgramActionRules::quitButton(tool, {}, std::nullopt),
            (ProgramActionRules::Button{"End", true}));
  // Pending quits are matched by id, whereas the restart under way is matched by name, as "Editor"
  // below shows. Mixing the two up would leave the buttons enabled during an action.
  EXPECT_EQ(ProgramActionRules::quitButton(tool, {tool.id}, std::nullopt),
            (ProgramActionRules::Button{"Stopping…", false}));
  // A restart under way disables Quit but leaves its label alone.
  EXPECT_EQ(ProgramActionRules::quitButton(app, {}, std::string("Editor")),
            (ProgramActionRules::Button{"Quit", false}));
  // A program that may not be quit gets no button, rather than a disabled one.
  Hog locked = tool;
  locked.quittable = false;
  EXPECT_FALSE(ProgramActionRules::quitButton(locked, {}, std::nullopt));

  // The program being restarted says so; others keep "Restart". Both are disabled.
  EXPECT_EQ(ProgramActionRules::restartButton(app, {}, std::string("Editor"), false),
            (ProgramActionRules::Button{"Restarting…", false}));
  EXPECT_EQ(ProgramActionRules::restartButton(app, {}, std::string("Other"), false),
            (ProgramActionRules::Button{"Restart", false}))
      << "one restart at a time";
  EXPECT_EQ(ProgramActionRules::restartButton(app, {app.id}, std::nullopt, false).enabled, true);
  EXPECT_EQ(ProgramActionRules::restartButton(app, {app.id}, std::nullopt, true).enabled, false)
      << "the Memory page also waits for a pending quit";
}

TEST(ProgramActionRules, SheetsSayExactlyWhatWillRun) {
  testing::LanguageScope english(Language::english);
  // One line per process, in the order of the pids, so the sheet lists each signal separately. An
  // application gets a single quit line with its path and isn't marked destructive.
  const auto end = ProgramActionRules::quitRequest(pulseProgram("server", {812, 815}));
  EXPECT_EQ(end.title, "End server?");
  EXPECT_TRUE(end.destructive);
  EXPECT_EQ(end.lines, (std::vector<std::string>{"kill -TERM 812", "kill -TERM 815"}));
  EXPECT_EQ(end.confirmTitle, "End");
  EXPECT_EQ(end.summary, "The process is asked to stop (SIGTERM). Unsaved work in it may be lost.");
  const auto quit = ProgramActionRules::quitRequest(pulseProgram("Editor", {1}, "/A/Editor.app"));
  EXPECT_FALSE(quit.destructive);
  EXPECT_EQ(quit.lines, std::vector<std::string>{"quit /A/Editor.app"});
  EXPECT_EQ(quit.footnote, "Ostrel never stops system processes, AI agent sessions or itself.");

  const Hog browser = pulseProgram("Google Chrome", {1}, "/A/Google Chrome.app");
  struct Row {
    Windows windows;
    bool destructive;
    std::size_t lines;
  };
  // The sheet is destructive only when it is unknown what happens to the windows. A third line
  // appears only when the tabs are saved and reopened by Ostrel.
  for (const Row& row : {Row{Windows::restoresItself, false, 2}, Row{Windows::ostrelReopensTabs, false, 3},
                         Row{Windows::unknown, true, 2}}) {
    const auto sheet = ProgramActionRules::restartRequest(browser, row.windows);
    EXPECT_EQ(sheet.destructive, row.destructive);
    // Must stop the test on failure, because the next check indexes the second line.
    ASSERT_EQ(sheet.lines.size(), row.lines);
    EXPECT_EQ(sheet.lines[1], "open /A/Google Chrome.app");
    EXPECT_TRUE(sheet.summary.ends_with(MachinePulse::restartNote(row.windows)));
  }
  EXPECT_EQ(ProgramActionRules::restartRequest(browser, Windows::ostrelReopensTabs).lines[2],
            "save its tabs, then open them again");
}

TEST(PulseHistoryRules, SpanPickAndCaption) {
  testing::LanguageScope english(Language::english);
  const double now = 1'765'000'000;
  auto record = [](double t, double load, std::int64_t cores, std::vector<PulseRecord::Program> top = {}) {
    return PulseRecord(dateFromSeconds(t), load, cores, MachinePulse::Memory::normal, 0, 0,
                       MachinePulse::Thermal::nominal, std::move(top));
  };
  // Two hours and one and a half hours old: both fall outside a span of one hour and inside one of
  // six. Whether the history is shown depends on having two records, not on the chosen span.
  const std::vector<PulseRecord> old = {record(now - 7200, 1, 8), record(now - 5400, 2, 8)};
  EXPECT_FALSE(PulseHistoryRules::shows({old[0]}));
  EXPECT_TRUE(PulseHistoryRules::shows(old));
  EXPECT_TRUE(PulseHistoryRules::records(old, 1, dateFromSeconds(now)).empty())
      << "shown, with an empty plot";
  EXPECT_EQ(PulseHistoryRules::records(old, 6, dateFromSeconds(now)).size(), 2u);
  EXPECT_EQ(PulseHistoryRules::load(record(now, 3, 0)), 3) << "no cores divide by one";

  // One minute apart, so 30 seconds back is a tie. At 29 seconds back the distances are 31 and 29,
  // and the later record wins.
  const std::vector<PulseRecord> two = {record(now - 60, 1, 8), record(now, 2, 8)};
  EXPECT_EQ(PulseHistoryRules::nearest(two, dateFromSeconds(now - 30))->load1, 1)
      << "of two as near, the earlier";
  EXPECT_EQ(PulseHistoryRules::nearest(two, dateFromSeconds(now - 29))->load1, 2);
  EXPECT_FALSE(PulseHistoryRules::nearest({}, dateFromSeconds(now)));

  // Load is rounded, with halves going up: 2.5 gives 3 and 2.49 gives 2. Processor use is cut, so
  // 99.9 reads 99%. A program below 50% shows its memory instead, 2048 KB as 2.0 MiB; exactly 50
  // still shows the percentage.
  const auto busy = record(now, 2.5, 8, {{"node", 99.9, 1024}, {"idle", 49.9, 2048}, {"make", 50.0, 1}});
  EXPECT_EQ(PulseHistoryRules::caption(busy, "14:30"), "14:30 · load 3 · node 99% · idle 2.0 MiB · make 50%");
  EXPECT_EQ(PulseHistoryRules::caption(record(now, 2.49, 8), "14:30"), "14:30 · load 2 · ")
      << "no programs: the separator and nothing after it";
}

}  // namespace
}  // namespace ostrel
