/*
 * Checks what a MachinePulse concludes from fixed figures: the verdict and its headline, the
 * culprit sentence, the next step, the disk and swap sentences and the restart advice for one
 * program. Most tests describe a machine as a Reading that differs from a quiet one in a few
 * fields, turn it into a pulse and compare the exact text. The expected strings are in one
 * language, so a LanguageScope has to be alive while they are produced. Restart advice also looks
 * up browser settings under the home folder, which its test redirects to a temporary one.
 */
#include "CleanKit/Pulse/MachinePulse.h"

#include <gtest/gtest.h>

#include "Platform/SystemPaths.h"
#include "Pulse/PulseTestSupport.h"

namespace ostrel {
namespace {

using Memory = MachinePulse::Memory;
using Thermal = MachinePulse::Thermal;
using Verdict = MachinePulse::Verdict;

// The defaults describe a quiet machine, so a row names just the fields that matter to it.
// Designated initializers must follow the declaration order; moving a field here breaks rows that
// set it together with another.
struct Reading {
  double load1 = 0.5;
  std::int64_t cores = 8;
  Thermal thermal = Thermal::nominal;
  Memory memory = Memory::normal;
  std::int64_t swapUsedMB = 0;
  std::optional<std::int64_t> diskFree = 100'000'000'000;
  // When set, this figure decides the disk verdict in place of diskFree, while diskText still
  // quotes diskFree.
  std::optional<std::int64_t> diskAvailable = std::nullopt;
  std::vector<MachinePulse::Hog> hogs = {};
  // Percent of one core, summed over other users' programs, so 200 means two full cores.
  std::optional<double> othersCPU = std::nullopt;

  MachinePulse pulse() const {
    MachinePulse pulse;
    pulse.load1 = load1;
    pulse.cores = cores;
    pulse.thermal = thermal;
    pulse.memory = memory;
    pulse.swapUsedMB = swapUsedMB;
    pulse.diskFreeBytes = diskFree;
    pulse.diskAvailableBytes = diskAvailable;
    pulse.hogs = hogs;
    pulse.othersCPU = othersCPU;
    return pulse;
  }
};

TEST(MachinePulseVerdict, TheTableWalkedRowByRow) {
  testing::LanguageScope english(Language::english);
  struct Row {
    const char* name;
    Reading reading;
    Verdict verdict;
    // Rounding touches the text only: 1'999'999'999 bytes reads as 2.0 GB and still counts as
    // almost full. Likewise zero cores count as one for the limits but are printed as given, so a
    // load of 2.5 is overloaded and reads "load 3 on 0 cores".
    const char* headline;
  };
  // The number opening each name is the rank of the rule, and the lowest rank that applies wins.
  // Heat therefore hides a disk with 1 GB left. A load of 12 on 8 cores gives way to tight memory,
  // because overload starts at twice the cores, 16, and busy ranks below memory.
  const Row rows[] = {
      {"1 hot before a full disk",
       {.thermal = Thermal::serious, .diskFree = 1'000'000'000},
       Verdict::hot,
       "This computer is too hot and is slowing itself down"},
      {"1 critical heat",
       {.load1 = 40, .thermal = Thermal::critical},
       Verdict::hot,
       "This computer is too hot and is slowing itself down"},
      {"2 disk before overload",
       {.load1 = 40, .diskFree = 1'500'000'000},
       Verdict::disk,
       "The disk is almost full: 1.5 GB left"},
      {"2 the important-use figure decides",
       {.diskFree = 1'500'000'000, .diskAvailable = 3'000'000'000},
       Verdict::ok,
       "No CPU, memory or thermal bottleneck is detected in this reading"},
      {"2 just under the limit",
       {.diskFree = 1'999'999'999},
       Verdict::disk,
       "The disk is almost full: 2.0 GB left"},
      {"3 exactly twice the cores",
       {.load1 = 16, .memory = Memory::critical},
       Verdict::overloaded,
       "This computer is overloaded: load 16 on 8 cores"},
      {"3 no cores count as one",
       {.load1 = 2.5, .cores = 0},
       Verdict::overloaded,
       "This computer is overloaded: load 3 on 0 cores"},
      {"4 memory before busy",
       {.load1 = 12, .memory = Memory::warning},
       Verdict::memory,
       "Memory is running out"},
      {"5 exactly the cores", {.load1 = 8}, Verdict::busy, "This computer is busy: load 8 on 8 cores"},
      {"5 rounds to nearest",
       {.load1 = 3.49, .cores = 2},
       Verdict::busy,
       "This computer is busy: load 3 on 2 cores"},
      {"6 nothing stands out",
       {.load1 = 7.99, .thermal = Thermal::fair, .diskFree = std::nullopt},
       Verdict::ok,
       "No CPU, memory or thermal bottleneck is detected in this reading"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MachinePulse pulse = row.reading.pulse();
    EXPECT_EQ(pulse.verdict(), row.verdict);
    EXPECT_EQ(pulse.verdictText(), row.headline);
  }
}

TEST(MachinePulseVerdict, CulpritAndNextStep) {
  testing::LanguageScope english(Language::english);
  // The numbers are CPU in percent of one core and memory in KiB: 180 reads as 1.8 cores and
  // 800'000 as 781 MiB.
  auto browser = testing::hog("Google Chrome", 20, 800'000);
  auto editor = testing::hog("Editor", 180, 600'000);
  auto locked = testing::hog("Daemon", 5, 8'000'000);
  // The largest program by memory may be named as the culprit, but it cannot be quit, so the next
  // step has to pass it over.
  locked.quittable = false;
  auto small = testing::hog("Small", 1, 500 * 1024);

  struct Row {
    const char* name;
    Reading reading;
    std::optional<std::string> culprit;
    // The step follows the verdict, while the culprit has an order of its own: a hot machine with
    // 1 GB free blames the disk but is told to pause work.
    std::optional<MachinePulse::NextStep> step;
  };
  const std::string pauseWork =
      "Pause work you can postpone, then check CPU load and thermal pressure again.";
  // Editor's 1.8 cores are named at a load of 7.2, a quarter of it, but not at 30. Other users'
  // share is measured against the cores instead: 200% is two of eight and is reported, 199% is
  // not. With 1 GiB of swap in use, tight memory is blamed ahead of the busy Editor; in the row
  // without swap, Editor is. A pauseWork step for heat or overload names the busiest listed
  // program, while one for a merely busy machine names none.
  const Row rows[] = {
      {"hot with a full disk names the disk but pauses work",
       {.thermal = Thermal::serious, .diskFree = 1'000'000'000, .hogs = {editor, browser}},
       "With only 1.0 GB free, programs stall waiting to write to the disk; that is what the load measures.",
       MachinePulse::NextStep{"pauseWork", "Editor", pauseWork}},
      {"a full disk",
       {.diskFree = 1'000'000'000},
       "With only 1.0 GB free, programs stall waiting to write to the disk; that is what the load measures.",
       MachinePulse::NextStep{
           "freeDisk", std::nullopt,
           "Free disk space first (Ostrel → Smart Scan); quitting programs will not help while the disk is "
           "full."}},
      {"one program carries the load",
       {.load1 = 7.2, .hogs = {editor, browser}},
       "Mostly Editor, using 1.8 cores",
       std::nullopt},
      {"busy without a culprit",
       {.load1 = 9, .hogs = {browser}},
       "Load is high, but no single program stands out.",
       MachinePulse::NextStep{"pauseWork", std::nullopt, pauseWork}},
      {"busy with much swap names the largest",
       {.load1 = 9, .swapUsedMB = 5120, .hogs = {browser, editor}},
       "5.0 GiB of memory has been moved to the disk, memory pressure may be contributing to slow responses. "
       "Google Chrome uses the most (781 MiB).",
       MachinePulse::NextStep{"pauseWork", std::nullopt, pauseWork}},
      {"tight memory: the largest quittable browser",
       {.memory = Memory::warning, .swapUsedMB = 1024, .hogs = {small, locked, browser, editor}},
       "Memory is tight: 1.0 GiB of swap in use, so programs wait on the disk; Daemon uses the most memory "
       "(7.6 GiB)",
       MachinePulse::NextStep{
           "inspectBrowser", "Google Chrome",
           "Check Google Chrome's pages first; close unused heavy pages before considering a full "
           "restart."}},
      {"tight memory: any other program",
       {.memory = Memory::critical, .hogs = {editor, small}},
       "Mostly Editor, using 1.8 cores",
       MachinePulse::NextStep{
           "reviewApp", "Editor",
           "If you are not using Editor, save its work and quit it, then check memory pressure "
           "again."}},
      {"tight memory without swap in use, nothing of 512 MiB to quit",
       {.memory = Memory::warning, .hogs = {small}},
       "Memory is tight, so programs wait while the system frees memory for them; Small uses the most memory "
       "(500 MiB)",
       MachinePulse::NextStep{"pauseWork", std::nullopt,
                              "Pause work in the apps you control, then check memory pressure again."}},
      {"tight memory without programs",
       {.memory = Memory::warning},
       std::nullopt,
       MachinePulse::NextStep{"pauseWork", std::nullopt,
                              "Pause work in the apps you control, then check memory pressure again."}},
      {"overloaded names the busiest",
       {.load1 = 30, .hogs = {browser, editor}},
       "Load is high, but no single program stands out.",
       MachinePulse::NextStep{"pauseWork", "Editor", pauseWork}},
      // Other accounts' programs are not listed; when they make the load, that is said.
      {"other users' compilers make the load",
       {.load1 = 45, .hogs = {browser}, .othersCPU = 744.4},
       "Programs of other users use 744% (not shown)",
       MachinePulse::NextStep{"pauseWork", "Google Chrome", pauseWork}},
      {"other users' share a quarter of the cores",
       {.load1 = 9, .hogs = {browser}, .othersCPU = 200},
       "Programs of other users use 200% (not shown)",
       MachinePulse::NextStep{"pauseWork", std::nullopt, pauseWork}},
      {"other users' share too small to stand out",
       {.load1 = 9, .hogs = {browser}, .othersCPU = 199},
       "Load is high, but no single program stands out.",
       MachinePulse::NextStep{"pauseWork", std::nullopt, pauseWork}},
      {"other users busy on a machine that is not",
       {.load1 = 1, .othersCPU = 90},
       std::nullopt,
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MachinePulse pulse = row.reading.pulse();
    EXPECT_EQ(pulse.culpritText(), row.culprit);
    EXPECT_EQ(pulse.nextStep(), row.step);
  }
}

TEST(MachinePulseVerdict, OtherUsersLoadReadsInChinese) {
  testing::LanguageScope chinese(Language::simplifiedChinese);
  // The extra parentheses keep the commas inside the braces from being read as separators between
  // macro arguments.
  EXPECT_EQ((Reading{.load1 = 45, .othersCPU = 744}.pulse().culpritText()),
            "其他用户的程序占用 744%（未列出）");
}

// The disk sentence starts below 5'000'000'000 bytes, judged on the exact count, so 4'999'999'999
// qualifies although it prints as 5.0 GB.
TEST(MachinePulseVerdict, DiskAndSwapSentencesAtTheirEdges) {
  testing::LanguageScope english(Language::english);
  EXPECT_FALSE((Reading{.diskFree = 5'000'000'000}.pulse().diskText()));
  EXPECT_EQ(
      (Reading{.diskFree = 4'999'999'999}.pulse().diskText()),
      "Only 5.0 GB of disk space is left; when it runs out, programs that write to the disk stall and "
      "everything slows down.");
  EXPECT_FALSE((Reading{.diskFree = 1'500'000'000}.pulse().diskText())) << "the verdict says it already";
  // With 3 GB available the verdict is no longer about the disk, so the sentence is due again, and
  // it quotes the 1.5 GB of diskFree.
  EXPECT_EQ(
      (Reading{.diskFree = 1'500'000'000, .diskAvailable = 3'000'000'000}.pulse().diskText()),
      "Only 1.5 GB of disk space is left; when it runs out, programs that write to the disk stall and "
      "everything slows down.");
  EXPECT_FALSE((Reading{.diskFree = std::nullopt}.pulse().diskText()));

  MachinePulse pulse;
  pulse.swapTotalMB = 8191;
  EXPECT_FALSE(pulse.swapDiskText());
  pulse.swapTotalMB = 8192;
  EXPECT_EQ(pulse.swapDiskText(),
            "Swap takes 8.0 GiB of disk space; the system keeps it set aside whether or not memory needs it.");
}

TEST(MachinePulseVerdict, RestartAdviceForLongRunningLargeApplications) {
  testing::LanguageScope english(Language::english);
  testing::TempTree home;
  // The home folder stays redirected for as long as the scope lives, so the settings found are the
  // ones written here, not those of whoever runs the test.
  SystemPaths::Scope scope({.home = home.root()});
  home.file(".config/google-chrome/Default/Preferences",
            R"({"session":{"restore_on_startup":1}})");

  auto app = [](std::string name, double uptime, std::int64_t memoryKB,
                std::optional<std::int64_t> residentKB) {
    // The parameter is moved from here, so the path below has to be built from program.name.
    auto program = testing::hog(std::move(name), 1, memoryKB);
    program.app = "/Applications/" + program.name + ".app";
    program.uptime = uptime;
    program.residentKB = residentKB;
    return program;
  };
  constexpr std::int64_t GiB = 1'048'576;
  // Twelve hours, 43'200 s, is the least uptime: one minute less fails with the same sizes that
  // pass below.
  EXPECT_FALSE(MachinePulse::advice(app("Google Chrome", 43'140, 2 * GiB, GiB))) << "11 h 59 min";
  const auto chrome = MachinePulse::advice(app("Google Chrome", 43'200, 2 * GiB, GiB));
  ASSERT_TRUE(chrome);
  EXPECT_EQ(chrome->kind, "restart");
  EXPECT_EQ(chrome->freesKB, 2 * GiB);
  EXPECT_EQ(chrome->windows, BrowserSession::Windows::restoresItself);
  EXPECT_EQ(
      chrome->text,
      "Google Chrome has run for 12 hours; it currently uses 2.0 GiB. Restarting may release accumulated "
      "memory. It reopens your tabs itself.");

  // Size is weighed together with what is still in RAM. 5 GiB with 3 GiB resident gives no advice,
  // though 2 GiB with half of it resident did above; 6 GiB passes even with 5 GiB resident.
  EXPECT_FALSE(MachinePulse::advice(app("Editor", 90'000, 5 * GiB, 3 * GiB))) << "most of it still resident";
  auto big = app("Editor", 90'000, 6 * GiB, 5 * GiB);
  big.pagesOpened = 100;
  const auto editor = MachinePulse::advice(big);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->windows, BrowserSession::Windows::unknown);
  EXPECT_EQ(
      editor->text,
      "Editor has run for 25 hours and opened about 100 pages; it currently uses 6.0 GiB. Restarting may "
      "release accumulated memory. Save your work first: it may not reopen its windows.");
  // Pages are mentioned from 100 on; at 99 the advice stays and only that part is dropped.
  big.pagesOpened = 99;
  EXPECT_NE(MachinePulse::advice(big)->text.find("has run for 25 hours; it"), std::string::npos);

  // big still earns advice, so taking away one property at a time shows that being quittable,
  // having an app and a known uptime are each required.
  auto unquittable = big;
  unquittable.quittable = false;
  auto plain = big;
  plain.app.reset();
  auto noUptime = big;
  noUptime.uptime.reset();
  for (const auto& program : {unquittable, plain, noUptime}) EXPECT_FALSE(MachinePulse::advice(program));
  // Settings are looked up per browser: those written above for the other one do not count here.
  EXPECT_EQ(MachinePulse::advice(app("Brave Browser", 90'000, 6 * GiB, GiB))->windows,
            BrowserSession::Windows::ostrelReopensTabs)
      << "a browser without settings that restore gets its tabs saved";
}

// The joining space depends on the first sentence: none after an empty one or after the
// ideographic full stop. These checks run before a language is chosen, since their results do not
// depend on it.
TEST(MachinePulseVerdict, SentencesAndLevelWords) {
  EXPECT_EQ(MachinePulse::sentences("", "Second."), "Second.");
  EXPECT_EQ(MachinePulse::sentences("First.", "Second."), "First. Second.");
  EXPECT_EQ(MachinePulse::sentences("第一。", "第二。"), "第一。第二。");
  testing::LanguageScope english(Language::english);
  EXPECT_EQ(MachinePulse::memoryName(Memory::warning), "tight");
  EXPECT_EQ(MachinePulse::memoryName(Memory::critical), "running out");
  EXPECT_EQ(MachinePulse::thermalName(Thermal::fair), "warm");
  EXPECT_EQ(MachinePulse::thermalName(Thermal::critical), "critical, slowing down");
  EXPECT_EQ(
      MachinePulse::restartNote(BrowserSession::Windows::ostrelReopensTabs),
      "It is not set to reopen its tabs, so Ostrel saves them and opens them again; anything typed and not "
      "sent is lost.");
}

}  // namespace
}  // namespace ostrel
