/*
 * Checks the rules behind the memory page: how a breakdown of memory becomes slices of a bar, how
 * pressure and swap get their text and colour, how stored records become a chart, and how the list
 * of programs is cut and described. The rules work on plain values, so the tests build breakdowns,
 * records and programs by hand. Three units meet here: bytes in a breakdown, KiB for a program and
 * MiB in a record, while the chart counts in GiB. Texts depend on the language in force, which the
 * tests set before they compare them.
 */
#include "OstrelApp/Models/Views/MemoryPageRules.h"

#include <gtest/gtest.h>

#include <tuple>

#include "Support/LanguageScope.h"

namespace ostrel {
namespace {

using Hog = MachinePulse::Hog;
// Has to be 64 bits wide: 16 * GiB is 2 to the power of 34, which does not fit into 32.
constexpr std::uint64_t GiB = 1ull << 30;

// The id is built before the name is moved away; the other way round it would be made from a
// moved-from string. With a single pid the program has no process count to show, and a test adds
// the other details it needs.
Hog program(std::string name, std::int64_t kB) {
  Hog hog;
  hog.id = "cmd:" + name + "|";
  hog.name = std::move(name);
  hog.memoryKB = kB;
  hog.pids = {1};
  return hog;
}

// Gives the ids in the order of the bar, so one comparison checks both which slices there are and
// how they are ordered. Titles are compared separately because they follow the language.
std::vector<std::string> idsOf(const std::vector<MemoryPageRules::Slice>& slices) {
  std::vector<std::string> ids;
  for (const auto& slice : slices) ids.push_back(slice.id);
  return ids;
}

// The bar and its legend speak of Linux's own parts of memory; compressed memory is a part only
// where zswap or zram is in use.
TEST(MemoryPageRules, SlicesAreLinuxsOwnPartsOfMemory) {
  testing::LanguageScope english(Language::english);
  MemoryBreakdown b;
  b.app = 5 * GiB;
  b.shared = GiB;
  b.wired = GiB;
  b.kernelCaches = GiB / 2;
  b.cached = 2 * GiB;
  b.free = GiB / 2;
  auto slices = MemoryPageRules::slices(b);
  EXPECT_EQ(idsOf(slices), (std::vector<std::string>{"programs", "shared", "kernel", "cache", "free"}));
  std::vector<std::string> titles;
  for (const auto& slice : slices) titles.push_back(slice.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Programs", "Shared memory", "Kernel", "Page cache", "Free"}));
  // The figure for programs includes shared memory: 5 GiB less the shared 1 GiB leaves 4, so the
  // bar does not count that part twice.
  EXPECT_EQ(slices[0].bytes, 4 * GiB) << "the programs' own memory, the shared part apart";
  EXPECT_EQ(slices[1].bytes, GiB);
  EXPECT_EQ(slices[2].bytes, GiB + GiB / 2) << "the kernel's caches with its fixed memory";
  EXPECT_NE(slices[2].help.find("512 MiB of it is the kernel's caches"), std::string::npos) << slices[2].help;
  // The slices are 4, 1, 1.5, 2 and 0.5 GiB, 9 in all. Of the 908 points the gaps take 8, and the
  // programs get 4/9 of the remaining 900, which is 400.
  const auto widths = MemoryPageRules::segmentWidths(slices, 9 * 100 + 8);
  EXPECT_DOUBLE_EQ(widths[0], 400) << "four 2-point gaps between five slices";
  for (const double width : MemoryPageRules::segmentWidths(MemoryPageRules::slices(MemoryBreakdown{}), 100))
    EXPECT_EQ(width, 0) << "all slices 0: widths 0, no division by zero";

  // The flag brings in the slice. Its size is the 1 GiB that the compressed data takes up, while
  // the 3 GiB it stands for appear in the help text alone.
  b.compression = true;
  b.compressed = GiB;
  b.compressedHolds = 3 * GiB;
  slices = MemoryPageRules::slices(b);
  EXPECT_EQ(idsOf(slices), MemoryPageRules::sliceIds()) << "zswap or zram in use: every part";
  EXPECT_EQ(slices[3].help,
            "3.0 GiB of memory kept compressed in this space (zswap or zram) instead of being written to the "
            "disk.");
  // The sixth slice raises the sum to 10 GiB and adds a gap: 1010 less 10 leaves 1000, of which
  // 4/10 is 400 again.
  EXPECT_DOUBLE_EQ(MemoryPageRules::segmentWidths(slices, 10 * 100 + 10)[0], 400) << "five gaps";
  // The sizes are unsigned, so 5 GiB less 9 GiB would wrap round to an enormous slice if it were
  // not held at 0.
  b.shared = 9 * GiB;
  EXPECT_EQ(MemoryPageRules::slices(b)[0].bytes, 0u) << "never below zero";

  // Opened inside the English scope, and the newer one counts. Compression is still switched on in
  // the breakdown, so six titles are expected.
  testing::LanguageScope chinese(Language::simplifiedChinese);
  titles.clear();
  for (const auto& slice : MemoryPageRules::slices(b)) titles.push_back(slice.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"程序", "共享内存", "内核", "压缩内存", "页面缓存", "空闲"}));
}

TEST(MemoryPageRules, PillAndSwapValue) {
  testing::LanguageScope english(Language::english);
  MemoryBreakdown b;
  const std::pair<MachinePulse::Memory, Rgba> pills[] = {{MachinePulse::Memory::normal, Palette::green},
                                                         {MachinePulse::Memory::warning, Palette::orange},
                                                         {MachinePulse::Memory::critical, Palette::red}};
  for (const auto& [level, color] : pills) {
    b.pressure = level;
    EXPECT_EQ(MemoryPageRules::pressurePill(b).color, color);
  }
  // The loop ends on critical, and this is the text for that level.
  EXPECT_EQ(MemoryPageRules::pressurePill(b).text, "Pressure: running out");

  EXPECT_FALSE(MemoryPageRules::swapValue(b)) << "no swap: no swap figure";
  b.swapFiles = 8 * GiB;
  // One byte under half of the swap stays white; exactly half, 4 of 8 GiB, turns orange.
  b.swapUsed = 4 * GiB - 1;
  EXPECT_EQ(MemoryPageRules::swapValue(b)->color, Palette::white);
  b.swapUsed = 4 * GiB;
  EXPECT_EQ(MemoryPageRules::swapValue(b), (MemoryPageRules::Styled{"4.0 GiB of 8.0 GiB", Palette::orange}));
  EXPECT_EQ(MemoryPageRules::verdict(std::nullopt), "Reading memory…");
  // The counters are in pages, and the page size is passed in: 256 × 4096 bytes are 1 MiB written,
  // and 512 × 4096 are 2 MiB read back.
  b.swapOuts = 256;
  b.swapIns = 512;
  EXPECT_EQ(MemoryPageRules::swapSinceStartup(b, 4096),
            "Since startup 1.0 MiB was written to swap and 2.0 MiB read back.");
}

// With swap the card tells what swap is; without, what Linux does instead: it takes back the page
// cache, then ends a program. Neither claims that swap grows or has a fixed size.
TEST(MemoryPageRules, TheExplainerSpeaksOfSwapOnlyWhereThereIsSwap) {
  // Left at its defaults, which means no swap; the other breakdown differs in its swap size alone,
  // so that is what chooses between the two explainers.
  MemoryBreakdown none;
  MemoryBreakdown some;
  some.swapFiles = 2 * GiB;
  struct Row {
    Language language;
    const char* noSwapTitle;
    const char* noSwapStart;
    const char* swapTitle;
    const char* swapWord;
  };
  const Row rows[] = {
      {Language::english, "When memory runs short", "This computer has no swap.", "What swap is", "swap"},
      {Language::simplifiedChinese, "内存不足时", "这台电脑没有交换空间。", "什么是交换空间", "交换空间"},
  };
  for (const Row& row : rows) {
    testing::LanguageScope language(row.language);
    SCOPED_TRACE(row.noSwapTitle);
    const auto without = MemoryPageRules::explainer(none);
    EXPECT_EQ(without.title, row.noSwapTitle);
    ASSERT_EQ(without.lines.size(), 2u);
    EXPECT_TRUE(without.lines[0].starts_with(row.noSwapStart)) << without.lines[0];
    // The first line may name swap, since it says there is none; the second tells what happens
    // instead and must do without the word.
    EXPECT_EQ(without.lines[1].find(row.swapWord), std::string::npos) << without.lines[1];
    // The languages may name the killer differently, so either wording passes.
    EXPECT_TRUE(without.lines[1].find("OOM killer") != std::string::npos ||
                without.lines[1].find("out-of-memory killer") != std::string::npos)
        << without.lines[1];
    EXPECT_FALSE(without.swapCounters);
    const auto with = MemoryPageRules::explainer(some);
    EXPECT_EQ(with.title, row.swapTitle);
    EXPECT_EQ(with.lines.size(), 3u);
    EXPECT_TRUE(with.swapCounters);
    for (const auto& line : with.lines) {
      // The claims of both languages are looked for in every line, so the list needs no choice by
      // language.
      for (const char* claim : {"fixed size", "grow", "free disk space", "大小固定", "增长", "可用磁盘空间"})
        EXPECT_EQ(line.find(claim), std::string::npos) << line;
    }
  }
}

TEST(MemoryPageRules, TrendOfTheChosenSpan) {
  const double now = 1'765'000'000;
  // The used memory is set after construction because a record may lack it, as the middle one
  // below does.
  auto record = [](double t, std::optional<std::int64_t> usedMB, MachinePulse::Memory memory) {
    PulseRecord r(dateFromSeconds(t), 1, 8, memory, 2048, 4096, MachinePulse::Thermal::nominal, {});
    r.usedMB = usedMB;
    return r;
  };
  const std::vector<PulseRecord> day = {record(now - 7200, 8192, MachinePulse::Memory::normal),
                                        record(now - 3600, std::nullopt, MachinePulse::Memory::critical),
                                        record(now - 60, 10240, MachinePulse::Memory::warning)};
  // The span reaches one hour back from now: the record 7200 s old is out, the one 3600 s old lies
  // on the edge and counts, and the one 60 s old is in.
  EXPECT_EQ(MemoryPageRules::trendRecords(day, 1, dateFromSeconds(now)).size(), 2u)
      << "exactly an hour old is in";
  EXPECT_FALSE(MemoryPageRules::trend({day[0]}, std::nullopt)) << "one record: the placeholder";
  MemoryBreakdown installed;
  installed.total = 16 * GiB;
  // The record without a used figure still has its swap and its pressure, so the used line has two
  // points where the swap line has three. The second point is the last record: 10240 MiB / 1024 =
  // 10 GiB.
  const auto trend = MemoryPageRules::trend(day, installed);
  ASSERT_TRUE(trend);
  EXPECT_EQ(trend->used.size(), 2u) << "an older record without the figure has no point";
  EXPECT_EQ(trend->swap.size(), 3u);
  EXPECT_DOUBLE_EQ(trend->used[1].gigabytes, 10);
  // Normal pressure is not shaded, so three records give two bands. They keep the order of the
  // records, critical before warning, and critical is the stronger colour.
  ASSERT_EQ(trend->pressure.size(), 2u);
  EXPECT_EQ(trend->pressure[0].color, Palette::red.withAlpha(0.25));
  EXPECT_EQ(trend->pressure[1].color, Palette::orange.withAlpha(0.18));
  EXPECT_EQ(trend->installedGigabytes, 16);
  // The label is cut and not rounded: 15.7 reads 15.
  EXPECT_EQ(MemoryPageRules::gigabyteLabel(15.7), "15 GiB") << "the page counts memory in GiB";
}

// The chart has a swap line, and its title names swap, only while there is swap now or was in the
// span; a machine without swap charts memory alone.
TEST(MemoryPageRules, TheChartNamesSwapOnlyWhereThereIsSwap) {
  const double now = 1'765'000'000;
  auto record = [&](double ago, std::int64_t swapMB) {
    PulseRecord r(dateFromSeconds(now - ago), 1, 8, MachinePulse::Memory::normal, swapMB, 4096,
                  MachinePulse::Thermal::nominal, {});
    r.usedMB = 8192;
    return r;
  };
  MemoryBreakdown none;
  MemoryBreakdown some;
  some.swapFiles = 2 * GiB;
  struct Row {
    const char* name;
    std::int64_t swapMB;
    // Null stands for no reading yet and becomes an empty optional at the call. Otherwise it
    // points at one of the two breakdowns above.
    const MemoryBreakdown* now;
    bool swapLine;
  };
  // Either reason is enough for the swap line: swap that is set up now, though unused, or swap
  // used at some point in the span, though gone now.
  const Row rows[] = {{"no swap", 0, &none, false},
                      {"swap set up, none in use", 0, &some, true},
                      {"swap used earlier, gone now", 512, &none, true},
                      {"no reading yet", 0, nullptr, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row's swap goes into the older record and the newer one has 0, so the rule has to look
    // through the whole span and not just at its end.
    const auto trend = MemoryPageRules::trend({record(120, row.swapMB), record(60, 0)},
                                              row.now ? std::optional(*row.now) : std::nullopt);
    ASSERT_TRUE(trend);
    EXPECT_EQ(trend->swap.empty(), !row.swapLine);
    EXPECT_EQ(trend->used.size(), 2u);
    testing::LanguageScope english(Language::english);
    EXPECT_EQ(MemoryPageRules::trendTitle(trend), row.swapLine ? "Memory and swap" : "Memory");
    testing::LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(MemoryPageRules::trendTitle(trend), row.swapLine ? "内存与交换空间" : "内存");
  }
  testing::LanguageScope english(Language::english);
  EXPECT_EQ(MemoryPageRules::trendTitle(std::nullopt), "Memory");
}

// An empty programs card says why, in both languages: measuring, unreadable, or nothing that large.
TEST(MemoryPageRules, AnEmptyProgramsCardSaysWhy) {
  struct Case {
    bool sampled, read;
    std::size_t count;
    std::optional<std::string> english, chinese;
  };
  // A list with programs in it gets no note, even where both flags are false, so the count
  // outranks them. For an empty list it matters first whether a sample was taken, then whether it
  // could be read, and what remains is that no program was large enough.
  const Case cases[] = {
      {false, false, 0, "Measuring…", "正在测量…"},
      {true, false, 0, "The memory of your programs could not be read.", "无法读取你的程序的内存用量。"},
      {true, true, 0, "No program of yours uses 50.0 MiB or more.", "你的程序中没有哪个使用 50.0 MiB 或更多内存。"},
      {true, true, 3, std::nullopt, std::nullopt},
      {false, false, 3, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The leading colons are needed: inside ostrel, testing alone means ostrel::testing, where
    // LanguageScope lives, and not GoogleTest's namespace.
    SCOPED_TRACE(::testing::PrintToString(std::tuple(c.sampled, c.read, c.count)));
    {
      testing::LanguageScope english(Language::english);
      EXPECT_EQ(MemoryPageRules::programsNote(c.sampled, c.read, c.count), c.english);
    }
    testing::LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(MemoryPageRules::programsNote(c.sampled, c.read, c.count), c.chinese);
  }
}

TEST(MemoryPageRules, ProgramsListRowsAndDetail) {
  testing::LanguageScope english(Language::english);
  std::vector<Hog> programs;
  // 16 programs are one more than the short list holds. The sizes fall by 1 KiB from one to the
  // next, so the first is the largest.
  for (int i = 0; i < 16; ++i) programs.push_back(program("p" + std::to_string(i), 1'000'000 - i));
  // Exactly 15 fit, so there is nothing more to show and no button title.
  EXPECT_EQ(MemoryPageRules::shown({programs.begin(), programs.begin() + 15}, false).size(), 15u);
  EXPECT_FALSE(MemoryPageRules::showAllTitle(15, false));
  EXPECT_EQ(MemoryPageRules::shown(programs, false).size(), 15u);
  EXPECT_EQ(MemoryPageRules::showAllTitle(16, false), "Show all 16");
  EXPECT_EQ(MemoryPageRules::shown(programs, true).size(), 16u);
  EXPECT_EQ(MemoryPageRules::showAllTitle(16, true), "Show fewer");

  // The largest program sets the scale and gets the full bar of 80 points.
  const double top = MemoryPageRules::top(programs);
  EXPECT_DOUBLE_EQ(MemoryPageRules::barWidth(programs[0], top), 80);
  // 10,000 of 1,000,000 KiB would be 0.8 points, so the bar is raised to the smallest width of 2.
  EXPECT_DOUBLE_EQ(MemoryPageRules::barWidth(program("tiny", 10'000), top), 2) << "at least 2 points";
  // With no programs the scale is 1 and not 0, so a width divided by it stays defined.
  EXPECT_EQ(MemoryPageRules::top({}), 1);

  Hog hog = program("node", 300 * 1024);
  EXPECT_FALSE(MemoryPageRules::processCount(hog));
  // Twelve equal pids still count as 12: the length of the list is what is shown.
  hog.pids = std::vector<std::int32_t>(12, 7);
  EXPECT_EQ(MemoryPageRules::processCount(hog),
            "\u00D7"
            "12");
  hog.owner = "Claude Code";
  hog.uptime = 7200;
  EXPECT_EQ(MemoryPageRules::detail(hog), "started by Claude Code \u00B7 up 2 h");
  // Cleared so that the next detail holds nothing but the remark on resident memory.
  hog.owner.reset();
  hog.uptime.reset();
  // 100 of the 300 MiB are resident, so two thirds lie elsewhere, and the program is above the
  // size from which this is worth a remark.
  hog.residentKB = 100 * 1024;
  EXPECT_EQ(MemoryPageRules::detail(hog), "mostly compressed or swapped out");
  // An even larger share is not resident here, 140 of 150 MiB, but the program is under 200 MiB,
  // so nothing is said.
  Hog small = program("small", 150 * 1024);
  small.residentKB = 10 * 1024;
  EXPECT_EQ(MemoryPageRules::detail(small), "") << "under 204,800 KiB";
  Hog browser = program("Browser", 900'000);
  // The project is shown by the last part of its path, so ~/code/site reads as site.
  browser.project = "~/code/site";
  browser.pagesOpened = 42;
  // An empty list that is set differs from none: it is enough to bring the hint that a click shows
  // the processes.
  browser.parts = std::vector<MachinePulse::Part>{};
  EXPECT_EQ(MemoryPageRules::detail(browser),
            "site \u00B7 42 pages opened since launch \u00B7 click for its processes");
  // A renderer is called a page in the list, and parts without further figures show just that and
  // the pid.
  EXPECT_EQ(MemoryPageRules::partLine({812, "renderer", 1, std::nullopt, 0, std::nullopt}),
            "page \u00B7 pid 812");
}

}  // namespace
}  // namespace ostrel
