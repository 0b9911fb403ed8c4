/*
 * Checks the exact texts, tags and button states that the apps page draws from plain data: search
 * results, card totals, file lists, confirmation sheets and subtitles. The tests of rules build
 * InstalledApp and UninstallPlan values by hand and compare whole strings, so the wording, the
 * separators and the order of lines are all part of what is held. Texts depend on the language in
 * force, which a LanguageScope sets until its block ends. The last two tests drive an AppsModel
 * instead, running its queued tasks step by step to read the texts in the middle of a load.
 */
#include "OstrelApp/Models/Apps/AppsPageRules.h"

#include "CleanKit/Model/IsoDate.h"
#include "OstrelApp/Models/Apps/AppsOrder.h"
#include "OstrelApp/Models/Apps/HomeRelative.h"
#include "Support/AppsFakes.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace ostrel::testing {
namespace {

using namespace AppsPageRules;

// Makes a measured app out of a listed one. The leftovers are appended, not replaced, and their
// paths count from x0 again in each call, so giving leftovers twice to the same app would repeat
// paths. They carry no evidence of their own, and the tests below count such leftovers among what
// goes with the app.
InstalledApp sized(InstalledApp app, std::int64_t bytes, std::vector<std::int64_t> leftovers = {}) {
  app.bytes = bytes;
  int n = 0;
  for (auto size : leftovers) app.leftovers.push_back({"/Users/me/Library/x" + std::to_string(n++), size});
  return app;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which apps
// were found.
std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
  std::vector<std::string> out;
  for (const auto& app : apps) out.push_back(app.name);
  return out;
}

// The home is shortened only where a slash follows it: /Users/meX shares the letters but is
// another folder, and /Users/me without a slash stays in full. A card's folder is treated
// differently, since CardTexts expects a plain "~" for an app that lies directly in the home.
TEST(AppsPageRules, HomeRelativeForm) {
  struct Case {
    std::string path, shown;
  } cases[] = {{"/Users/me/Library/X", "~/Library/X"},
               {"/Applications/X.app", "/Applications/X.app"},
               {"/Users/me", "/Users/me"},
               {"/Users/meX/file", "/Users/meX/file"},
               {"/Users/me/", "~/"}};
  for (const auto& c : cases) EXPECT_EQ(homeRelative(c.path, "/Users/me"), c.shown) << c.path;
}

// The name and the bundle ID are searched as one text with a space between them, which is why "arc
// company" finds "Arc company.thebrowser.Browser". Both ways of asking, the filtered apps and the
// positions in the list, must give the same result for every case.
TEST(AppsPageRules, SearchKeepsNameAndBundleIDMatchesAndOrdersByTotal) {
  LanguageScope english(Language::english);
  // Arc's own 100 bytes are fewer than Xcode's 800, but with its 900 of leftovers it totals 1000
  // and comes first. Ordering by the app's size alone would fail here.
  auto arc = sized(listedApp("Arc", "company.thebrowser.Browser"), 100, {900});
  auto bigBundle = sized(listedApp("Xcode", "com.apple.dt.Xcode"), 800);
  auto alpha = sized(listedApp("Alpha", "org.alpha.app"), 5);
  auto beta = sized(listedApp("beta", "org.beta.app"), 5);
  // Gives the two cases that must find nothing something they could wrongly find: this path
  // contains "Users" and this version is "0.150". Having no size, the app also shows that
  // unmeasured ones come last.
  auto unmeasured = listedApp("Zed", "dev.zed.Zed", "/Users/me/Applications");
  unmeasured.version = "0.150";
  // The list is deliberately not in the expected order, except that Alpha stands before beta: both
  // total 5, and equal totals must keep the order of the list.
  std::vector<InstalledApp> apps{alpha, arc, beta, bigBundle, unmeasured};
  struct Case {
    const char* name;
    std::string search;
    std::vector<std::string> shown;
  } cases[] = {
      {"empty: every app, largest total first, equal totals in list order, unmeasured last",
       "",
       {"Arc", "Xcode", "Alpha", "beta", "Zed"}},
      {"only spaces and line breaks", " \n\t ", {"Arc", "Xcode", "Alpha", "beta", "Zed"}},
      {"part of a bundle id", "thebrowser", {"Arc"}},
      {"letter case differs", "XCODE", {"Xcode"}},
      {"spanning the name and the id", "arc company", {"Arc"}},
      {"the path is not searched", "Users", {}},
      {"the version is not searched", "0.150", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(filtered(apps, c.search)), c.shown);
    std::vector<std::string> byPosition;
    // shownOrder gives positions in apps rather than copies, so each one is turned back into a
    // name before it is compared.
    for (std::size_t i : shownOrder(apps, c.search)) byPosition.push_back(apps[i].name);
    EXPECT_EQ(byPosition, c.shown);
  }
}

// Each control character becomes one space and runs are not joined, so "\r\t" leaves two spaces. A
// control or separator of several bytes in UTF-8, such as U+2028, still becomes a single space.
// The limit counts characters, not bytes: five Chinese characters cut at 3 keep three and gain an
// ellipsis. The literals are split after a hex escape because a following B or b would otherwise
// be read as another hex digit.
TEST(AppsPageRules, NamesAreDrawnOnOneLineAndCutAfterTheLimit) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string shown;
  } cases[] = {
      {"plain", "Text Editor", 200, "Text Editor"},
      {"line breaks, tabs and other controls become spaces", "Zeta\nEnv\r\tBeta\x7f\x01!", 200,
       "Zeta Env  Beta  !"},
      {"C1 controls and line separators too", "A\xc2\x85" "B\u2028C\u2029D", 200, "A B C D"},
      {"other characters stay", "文本编辑器 é ✓", 200, "文本编辑器 é ✓"},
      {"cut after the limit, counted in characters", "文本编辑器", 3, "文本编…"},
      {"exactly the limit is not cut", "abc", 3, "abc"},
      {"invalid bytes stay as they are", "a\xff\xfe" "b", 200, "a\xff\xfe" "b"},
      {"empty", "", 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(oneLine(c.text, c.limit), c.shown) << c.name;

  // A name of a million letters must come out at the limit plus the bytes of the ellipsis. The
  // letters are ASCII, so bytes and characters agree here, and the line break turned into a space
  // does not change the length.
  std::string huge(1 << 20, 'x');
  huge[10] = '\n';
  std::string shown = oneLine(huge, drawnNameLength);
  EXPECT_EQ(shown.size(), drawnNameLength + std::string("…").size());
  EXPECT_EQ(shown.find('\n'), std::string::npos);
}

// The texts of one card, followed from an app not yet measured to one that is measured, then one
// with files that stay, then one that is protected.
TEST(AppsPageRules, CardTexts) {
  LanguageScope english(Language::english);
  const std::string home = "/Users/me";
  auto app = listedApp("Arc", "company.thebrowser.Browser");
  EXPECT_EQ(AppsPageRules::detail(app, home), "company.thebrowser.Browser · /Applications");
  // Without a bundle ID the separator goes too, and the folder stands alone.
  EXPECT_EQ(AppsPageRules::detail(listedApp("Tool", std::nullopt, "/Users/me/Applications"), home),
            "~/Applications");
  EXPECT_EQ(AppsPageRules::detail(listedApp("Tool", std::nullopt, "/Users/me"), home), "~")
      << "a program directly in the home";

  EXPECT_EQ(totalText(app), "…") << "not measured yet";
  EXPECT_FALSE(filesText(app));
  // The total is the app with its files, 1.5 + 2.0 + 0.5 = 4.0 MB, while the text about files
  // leaves the app out and says 2.5 MB. Sizes are counted in thousands, not in 1024s.
  auto measured = sized(app, 1'500'000, {2'000'000, 500'000});
  EXPECT_EQ(totalText(measured), "4.0 MB");
  EXPECT_EQ(filesText(measured), "2.5 MB of files");
  // What its uninstall leaves in place unless ticked (the mail, a folder only named like it) is
  // not counted: the card says what goes.
  auto keeping = measured;
  // These two land at indexes 2 and 3, after the two leftovers that sized added; onlyKept below
  // picks them by those indexes.
  keeping.leftovers.push_back({"/Users/me/Mail", 30'000'000, std::nullopt, Evidence::Personal{}});
  keeping.leftovers.push_back({"/Users/me/.config/arc", 7'000'000, std::nullopt, Evidence::Named{}});
  EXPECT_EQ(totalText(keeping), "4.0 MB");
  EXPECT_EQ(filesText(keeping), "2.5 MB of files");
  auto onlyKept = sized(app, 1'500'000);
  // An app whose leftovers all stay has no text about files at all, rather than one that says 0 B.
  onlyKept.leftovers = {keeping.leftovers[2], keeping.leftovers[3]};
  EXPECT_EQ(totalText(onlyKept), "1.5 MB");
  EXPECT_FALSE(filesText(onlyKept));

  auto guarded = app;
  guarded.protection = "protected: password manager, VPN, input method or security software";
  guarded.cask = "arc";
  // The order of the tags is fixed: protection, then running, then the package manager. Whether
  // the app runs is passed in, as it is not part of the app's record.
  EXPECT_EQ(tags(guarded, true),
            (std::vector<Tag>{
                {"Protected", Palette::gray}, {"Running", Palette::orange}, {"Homebrew", Palette::yellow}}));
  EXPECT_TRUE(tags(app, false).empty());
  {
    LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(tags(guarded, false).back().text, "Homebrew") << "never translated";
  }
}

// An expanded card lists each place once: what goes adds up to the card's total, and what stays
// unless ticked follows with its own size, personal data before what is only named; the app's
// folder that stays whole is listed among the latter alone, and a part of it that stays is taken out
// of the folder's line.
TEST(AppsPageRules, TheFileListOfACardNamesEachPlaceOnceAndWhatGoesAddsUpToItsTotal) {
  const std::string home = "/home/me";
  const std::string folder = home + "/opt/mc-server";
  const AppLeftover entry{home + "/.local/share/applications/mc-server.desktop", 4'096};
  const AppLeftover saves{home + "/.minecraft/saves", 1'000, std::nullopt, Evidence::Personal{}};
  const AppLeftover config{home + "/.config/mc-server", 8'000, std::nullopt, Evidence::Named{}};
  // One app with different leftovers, and the three lists its card should show. The evidence of a
  // leftover picks its list: without any it is taken, Personal and Named ones stay unless ticked.
  struct Row {
    const char* name;
    std::vector<AppLeftover> leftovers;
    std::vector<FileLine> taken;
    std::vector<FileLine> personal;
    std::vector<FileLine> named;
  };
  // The folder measures 73,728 bytes in each row. When it is itself among the leftovers that stay,
  // it disappears from the taken list and appears under the named ones. When only its world part
  // of 60,000 stays, the folder's taken line shrinks to 73,728 - 60,000 = 13,728, so no byte is
  // listed twice.
  const std::vector<Row> rows = {
      {"nothing else found", {}, {{folder, 73'728}}, {}, {}},
      {"its folder goes whole", {entry, saves, config}, {{folder, 73'728}, {entry.path, 4'096}}, {{saves.path, 1'000}},
       {{config.path, 8'000}}},
      {"its folder stays whole",
       {entry, {folder, 73'728, std::nullopt, Evidence::Named{NamedBecause::appFolder}}},
       {{entry.path, 4'096}},
       {},
       {{folder, 73'728}}},
      {"a part of its folder stays",
       {entry, {folder + "/world", 60'000, std::nullopt, Evidence::Named{NamedBecause::unlisted}}},
       {{folder, 13'728}, {entry.path, 4'096}},
       {},
       {{folder + "/world", 60'000}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InstalledApp app(folder, "MC Server");
    app.source = AppSource::home;
    app.bytes = 73'728;
    app.leftovers = row.leftovers;
    const FileList files = fileList(app);
    EXPECT_EQ(files.taken, row.taken);
    EXPECT_EQ(files.personal, row.personal);
    EXPECT_EQ(files.named, row.named);
    // Adds up the taken lines and compares them with the total used for ordering the cards. In the
    // last row that is 13,728 + 4,096 = 17,824. A change to how either side leaves out what stays
    // has to be made to both.
    std::int64_t taken = 0;
    for (const FileLine& line : files.taken) taken += line.bytes;
    EXPECT_EQ(taken, AppsOrder::total(app));
  }
}

// An empty installed list says what was looked for, in either language.
TEST(AppsPageRules, AnEmptyListSaysWhatWasLookedFor) {
  // While the list is loading the search is not mentioned, even if there is one. Afterwards the
  // search is quoted without its outer spaces and line breaks, a blank one counts as none, and a
  // long one is cut to 60 characters and an ellipsis.
  LanguageScope english(Language::english);
  EXPECT_EQ(emptyInstalled(true, "notes"), "Looking…");
  EXPECT_EQ(emptyInstalled(false, "  Notes 9\n"), "No app matches “Notes 9”.");
  EXPECT_EQ(emptyInstalled(false, " "), "No installed apps found.");
  EXPECT_EQ(emptyInstalled(false, std::string(100, 'n')), "No app matches “" + std::string(60, 'n') + "…”.");
  LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(emptyInstalled(false, "笔记九"), "没有与“笔记九”匹配的应用。");
  EXPECT_EQ(emptyInstalled(false, ""), "未找到已安装的应用。");
}

// Protection is tested before running, so an app with both reasons shows the lasting one. A plan
// being built or a removal under way disables the button without changing its tooltip.
TEST(AppsPageRules, UninstallButtonOfACard) {
  LanguageScope english(Language::english);
  auto app = listedApp("Slack", "com.tinyspeck.slackmacgap");
  auto guarded = app;
  guarded.protection = "part of macOS";
  struct Case {
    const char* name;
    InstalledApp app;
    bool running, working;
    // The path of the app whose plan is being built, if there is one. Any value disables the
    // button on every card tested here, but the label becomes "Looking…" only where the path is
    // the card's own.
    std::optional<std::string> planning;
    UninstallButton expected;
  } cases[] = {
      {"free to go", app, false, false, std::nullopt, {"Uninstall…", true, "Lists every file first"}},
      {"running", app, true, false, std::nullopt, {"Uninstall…", false, "Slack is running; quit it first"}},
      {"protected and running: the refusal wins",
       guarded,
       true,
       false,
       std::nullopt,
       {"Uninstall…", false, "part of macOS"}},
      {"its own plan is being built",
       app,
       false,
       false,
       app.path,
       {"Looking…", false, "Lists every file first"}},
      {"another app's plan is being built",
       app,
       false,
       false,
       "/Applications/Other.app",
       {"Uninstall…", false, "Lists every file first"}},
      {"a removal runs", app, false, true, std::nullopt, {"Uninstall…", false, "Lists every file first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto button = uninstallButton(c.app, c.running, c.working, c.planning);
    EXPECT_EQ(button.label, c.expected.label);
    EXPECT_EQ(button.enabled, c.expected.enabled);
    EXPECT_EQ(button.tooltip, c.expected.tooltip);
  }
}

// The time is passed in, so the ages do not depend on the clock. One dated place among three is
// enough for the line to give an age; with no date at all that part is dropped instead of guessed.
// A single place takes the singular.
TEST(AppsPageRules, PlacesLineOfALeftoverGroup) {
  LanguageScope english(Language::english);
  Date now = dateFromSeconds(1'700'000'000);
  Date old = now - std::chrono::hours(24 * 40);
  EXPECT_EQ(placesLine({"com.a.app", {{"/h/a", 1, old}}}, now), "1 place · last changed 40d ago");
  EXPECT_EQ(placesLine({"com.a.app", {{"/h/a", 1}, {"/h/b", 1, old}, {"/h/c", 1}}}, now),
            "3 places · last changed 40d ago");
  EXPECT_EQ(placesLine({"com.a.app", {{"/h/a", 1}, {"/h/b", 1}}}, now), "2 places");
}

// Every line of a confirmation starts with this column and its paths begin at the eleventh
// character, so both padding and cutting matter: "999 B" gains five spaces, and the largest 64-bit
// size is cut to fit.
TEST(AppsPageRules, SizeColumnIsTenCharactersWide) {
  EXPECT_EQ(sizeColumn(999), "999 B     ");
  EXPECT_EQ(sizeColumn(1'500'000), "1.5 MB    ");
  EXPECT_EQ(sizeColumn(std::numeric_limits<std::int64_t>::max()).size(), 10u) << "a longer text is cut";
}

// First the smallest plan, an app with nothing else, then the same plan with files, personal data,
// a Homebrew cask and package receipts, to show the order in which the extra lines follow.
TEST(AppsPageRules, ConfirmationLinesOfAPlan) {
  LanguageScope english(Language::english);
  const std::string home = "/Users/me";
  UninstallPlan plan;
  plan.app = listedApp("Chrome", "com.google.Chrome");
  plan.app.bytes = 2'000'000'000;
  plan.paths = {plan.app.path};
  plan.bytes = plan.app.bytes;
  EXPECT_EQ(lines(plan, home), std::vector<std::string>{"2.0 GB    /Applications/Chrome.app"});
  auto request = uninstallRequest(plan, home);
  EXPECT_EQ(request.title, "Uninstall Chrome?");
  {
    LanguageScope chinese(Language::simplifiedChinese);
    UninstallPlan notes = plan;
    notes.app.name = "笔记九";
    EXPECT_EQ(uninstallRequest(notes, home).title, "卸载 笔记九？") << "a Chinese question ends full-width";
  }
  EXPECT_EQ(request.summary, "Chrome goes to the Trash: 2.0 GB.");
  EXPECT_FALSE(request.destructive);
  EXPECT_TRUE(request.confirmable);
  EXPECT_EQ(request.confirmTitle, "Move to Trash");

  // The leftovers are all that was found, paths is what goes, and kept is what stays. The profile
  // folder is at index 1, so it is left out of paths and copied into kept. A leftover missing from
  // both would contradict the plan.
  plan.app.leftovers = {
      {"/Users/me/Library/Caches/com.google.Chrome", 300'000'000},
      {"/Users/me/Library/Application Support/Google/Chrome", 5'000'000'000, std::nullopt, Evidence::Personal{}},
      {"/Users/me/Library/Preferences/com.google.Chrome.plist", 4'000}};
  plan.paths = {plan.app.path, "/Users/me/Library/Caches/com.google.Chrome",
                "/Users/me/Library/Preferences/com.google.Chrome.plist"};
  plan.kept = std::vector<AppLeftover>{plan.app.leftovers[1]};
  plan.app.cask = "google-chrome";
  plan.receipts = {"com.google.Chrome", "com.google.Keystone"};
  EXPECT_EQ(
      lines(plan, home),
      (std::vector<std::string>{
          "2.0 GB    /Applications/Chrome.app", "300 MB    ~/Library/Caches/com.google.Chrome",
          "4.0 KB    ~/Library/Preferences/com.google.Chrome.plist",
          "Your data (profiles, chat history, mail) stays unless you tick it:",
          "5.0 GB    ~/Library/Application Support/Google/Chrome",
          "Homebrew installed it: run brew uninstall --cask google-chrome afterwards so Homebrew forgets it.",
          "Installed by a package (com.google.Chrome, com.google.Keystone); files it put outside your home "
          "folder stay."}));
  // Two is the number of paths besides the app. Only the opening words are compared, since
  // plan.bytes still holds the size of the app alone.
  EXPECT_EQ(uninstallRequest(plan, home).summary.substr(0, 18), "Chrome and 2 of it");
}

// An app alone, with one file or with several, moved by Ostrel or removed by flatpak: a sentence
// that says so in either language.
TEST(AppsPageRules, TheUninstallSummarySaysWhatGoesWhere) {
  UninstallPlan plan;
  plan.app = InstalledApp("/Users/me/Applications/Tallyho.AppImage", "Tallyho");
  plan.app.source = AppSource::appImage;
  plan.app.bytes = 2'000;
  plan.bytes = 2'000;
  plan.paths = {plan.app.path};
  UninstallPlan flatpak = plan;
  flatpak.app = InstalledApp("/Users/me/.local/share/flatpak/app/org.example.Tallyho", "Tallyho",
                             "org.example.Tallyho");
  flatpak.app.source = AppSource::flatpakUser;
  flatpak.app.bytes = 127'000;
  flatpak.bytes = 127'000;
  flatpak.paths = {flatpak.app.path};
  // Takes the plan by copy, so the base plans stay as they are for the other rows. The files add
  // 45,000 bytes together however many there are, which keeps the expected size the same for one
  // file and for several.
  const auto withFiles = [](UninstallPlan p, int files) {
    for (int i = 0; i < files; ++i) p.paths.push_back("/Users/me/.config/tallyho" + std::to_string(i));
    p.bytes += 45'000;
    return p;
  };
  struct Row {
    const char* name;
    UninstallPlan plan;
    std::string english;
    std::string chinese;
  };
  // For an app that Ostrel moves, the size covers everything: 2,000 + 45,000 = 47.0 KB. For a
  // Flatpak only the files go to the Trash, so the 127,000 of the app are taken off the plan's
  // 172,000 and 45.0 KB remain. Wording changes between one file and several, in the verb as well
  // in English.
  const std::vector<Row> rows = {
      {"alone", plan, "Tallyho goes to the Trash: 2.0 KB.", "Tallyho 将移到回收站：2.0 KB。"},
      {"one file", withFiles(plan, 1), "Tallyho and one of its files go to the Trash: 47.0 KB in all.",
       "Tallyho 及其 1 个文件将移到回收站：共 47.0 KB。"},
      {"two files", withFiles(plan, 2), "Tallyho and 2 of its files go to the Trash: 47.0 KB in all.",
       "Tallyho 及其 2 个文件将移到回收站：共 47.0 KB。"},
      {"a Flatpak alone", flatpak, "flatpak removes Tallyho (127 KB); nothing goes to the Trash.",
       "flatpak 将移除 Tallyho（127 KB）；没有文件移到回收站。"},
      {"a Flatpak's one file", withFiles(flatpak, 1),
       "flatpak removes Tallyho; one of its files goes to the Trash: 45.0 KB.",
       "flatpak 将移除 Tallyho；其 1 个文件将移到回收站：45.0 KB。"},
      {"a Flatpak's files", withFiles(flatpak, 3),
       "flatpak removes Tallyho; 3 of its files go to the Trash: 45.0 KB.",
       "flatpak 将移除 Tallyho；其 3 个文件将移到回收站：45.0 KB。"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      LanguageScope english(Language::english);
      EXPECT_EQ(uninstallRequest(row.plan, "/Users/me").summary, row.english);
      const auto shown = lines(row.plan, "/Users/me");
      if (row.plan.app.fromFlatpak()) {
        EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](const std::string& line) {
          return line.find("flatpak/app/") != std::string::npos;
        })) << "flatpak deletes its deployment: it is not among what goes to the Trash";
      } else {
        // The size column is ten characters wide, so the path starts at index 10; "~/" there shows
        // that the app's path is shortened like the rest.
        EXPECT_EQ(shown.front().substr(10, 2), "~/") << "the app's own path as the others";
      }
    }
    LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(uninstallRequest(row.plan, "/Users/me").summary, row.chinese);
  }
}

// Linux's applications: a package manager's is tagged with it, in every language; a Flatpak's
// plan says which command removes the app itself, and whether it asks for the password.
TEST(AppsPageRules, LinuxAppsShowTheirPackageManagerAndFlatpaksCommand) {
  // A package manager's name takes the same yellow tag as Homebrew on a Mac, and it stands after
  // the protection that such an app carries.
  LanguageScope english(Language::english);
  InstalledApp chromium("/usr/share/applications/chromium.desktop", "Chromium");
  chromium.source = AppSource::package;
  chromium.package = SystemPackage{"apt", "chromium"};
  chromium.protection = "from a system package: remove it with sudo apt remove chromium";
  EXPECT_EQ(tags(chromium, false),
            (std::vector<Tag>{{"Protected", Palette::gray}, {"apt", Palette::yellow}}));
  {
    LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(tags(chromium, false).back().text, "apt") << "never translated";
  }
  // Names of formats such as Flatpak and AppImage are the same in both languages, while the words
  // around them are translated. A bundle, the ordinary case on a Mac, gets no tag.
  struct Source {
    AppSource source;
    std::vector<Tag> english, chinese;
  } sources[] = {
      {AppSource::flatpakUser, {{"Flatpak", Palette::teal}}, {{"Flatpak", Palette::teal}}},
      {AppSource::flatpakSystem, {{"Flatpak (system)", Palette::teal}}, {{"Flatpak（系统）", Palette::teal}}},
      {AppSource::appImage, {{"AppImage", Palette::teal}}, {{"AppImage", Palette::teal}}},
      {AppSource::home, {{"In your home", Palette::teal}}, {{"位于主文件夹", Palette::teal}}},
      {AppSource::bundle, {}, {}},
  };
  for (const auto& c : sources) {
    InstalledApp app("/x", "X");
    app.source = c.source;
    EXPECT_EQ(tags(app, false), c.english) << static_cast<int>(c.source);
    // Set inside the loop body so that it ends with each round; the next round's first check needs
    // English again.
    LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(tags(app, false), c.chinese) << static_cast<int>(c.source);
  }

  UninstallPlan plan;
  plan.app = InstalledApp("/Users/me/.local/share/flatpak/app/org.example.Notes", "Notes", "org.example.Notes");
  plan.app.source = AppSource::flatpakUser;
  plan.app.bytes = 4'000;
  plan.paths = {plan.app.path};
  // flatpak deletes the deployment: it is not among what goes to the Trash.
  EXPECT_EQ(lines(plan, "/Users/me"),
            (std::vector<std::string>{"flatpak removes the app itself: flatpak uninstall --user org.example.Notes"}));
  // Only the source changes, and with it both the option in the command, --user or --system, and
  // the remark about the password.
  plan.app.source = AppSource::flatpakSystem;
  EXPECT_EQ(lines(plan, "/Users/me").back(),
            "flatpak removes the app itself, as the administrator (it asks for the password): flatpak uninstall "
            "--system org.example.Notes");
}

// What an app's plan leaves in place because only its name found it, and the program it shares with
// other applications, listed after what moves, in either language.
TEST(AppsPageRules, TheConfirmationListsWhatIsOnlyNamedLikeTheAppAndASharedProgram) {
  const std::string home = "/home/me";
  // A fixed moment, three days after the date of the first leftover, gives "3d ago" on whatever
  // day the test runs.
  const Date now = IsoDate::parse("2024-06-10T12:00:00Z").value();
  UninstallPlan plan;
  plan.app = InstalledApp(home + "/.local/share/applications/python-conda.desktop", "Python (conda)");
  plan.app.source = AppSource::home;
  plan.app.bytes = 300;
  plan.app.sharedProgram = home + "/miniconda3/bin/python3.11";
  const AppLeftover mail{home + "/.local/share/python", 20'500, IsoDate::parse("2024-06-07T12:00:00Z"),
                         Evidence::Named{}};
  const AppLeftover undated{home + "/python", 4'000, std::nullopt, Evidence::Named{}};
  // Personal data that was found only by its name: it is listed under the heading for the user's
  // data, but still carries the remark that it is named like the app.
  const AppLeftover profile{home + "/.config/python", 1'000, std::nullopt, Evidence::Personal{NamedBecause::nameAlike}};
  // The personal one comes last here and first on the sheet, because the lines are grouped by
  // evidence. Within a group the order given is kept.
  plan.app.leftovers = {mail, undated, profile};
  plan.paths = {plan.app.path};
  plan.kept = plan.app.leftovers;
  {
    LanguageScope english(Language::english);
    EXPECT_EQ(lines(plan, home, now),
              (std::vector<std::string>{
                  "300 B     ~/.local/share/applications/python-conda.desktop",
                  "Your data (profiles, chat history, mail) stays unless you tick it:",
                  "1.0 KB    ~/.config/python · named like the app",
                  "Left in place unless you tick it, as it may be yours or another program's:",
                  "20.5 KB   ~/.local/share/python · last changed 3d ago · named like the app",
                  "4.0 KB    ~/python · named like the app",
                  "Its program, ~/miniconda3/bin/python3.11, is not this app's alone and stays."}));
    EXPECT_EQ(uninstallRequest(plan, home, now).lines, lines(plan, home, now));
    // Index 4 is the first entry under the second heading: the app's line, a heading, the profile
    // and another heading come before it. Without a moment to count from, the age is left out but
    // the reason stays.
    EXPECT_EQ(lines(plan, home)[4], "20.5 KB   ~/.local/share/python · named like the app") << "no age without a time";
  }
  LanguageScope chinese(Language::simplifiedChinese);
  const auto shown = lines(plan, home, now);
  EXPECT_EQ(shown.back(), "它的程序 ~/miniconda3/bin/python3.11 不只属于这个应用，会保留。");
  EXPECT_EQ(shown[3], "以下内容可能属于你或其他程序，除非你勾选，否则保留不动：");
  EXPECT_TRUE(shown[4].ends_with("与应用同名")) << shown[4];

  // A program on a share that did not answer: the sheet says so after the line that keeps it.
  plan.app.sharedProgram = home + "/nas/tool/run";
  // The same path is both the shared program and the one without an answer, so it gets two lines,
  // and the one about the network share comes last.
  plan.app.unanswered = {home + "/nas/tool/run"};
  EXPECT_EQ(lines(plan, home, now).back(), "~/nas/tool/run · 位于无响应的网络共享上");
  LanguageScope english(Language::english);
  const auto away = lines(plan, home, now);
  // Stops the test if there are fewer than two lines, as size() - 2 is unsigned and would wrap
  // round to a huge index.
  ASSERT_GE(away.size(), 2U);
  EXPECT_EQ(away[away.size() - 2], "Its program, ~/nas/tool/run, is not this app's alone and stays.");
  EXPECT_EQ(away.back(), "~/nas/tool/run · on a network share that is not answered");
}

// An app's folder that no record of its install proves is one of what stays unless ticked: listed
// with its largest parts below it, in either language; the card counts what goes; ticked, the folder
// goes whole and keeps its line where it was, and the sheet offers no move until the plan takes
// exactly the ticked ones.
TEST(AppsPageRules, AnAppsFolderNoRecordProvesIsListedWithItsLargestPartsAndGoesWholeOnceTicked) {
  const std::string home = "/home/me";
  UninstallPlan plan;
  plan.app = InstalledApp(home + "/opt/mc-server", "MC Server");
  plan.app.source = AppSource::home;
  plan.app.bytes = 12'069'596;  // its parts, and the folder's own block
  const AppLeftover entry{home + "/.local/share/applications/mc-server.desktop", 200};
  // Its three parts add up to 12,000,000 + 40,000 + 25,500 = 12,065,500. The app's own size is
  // 4,096 more, for the block of the folder itself. The path equals the app's path, which is what
  // makes this leftover the app's whole folder.
  const AppLeftover folder{plan.app.path, 12'065'500, std::nullopt, Evidence::Named{NamedBecause::appFolder},
                           {{plan.app.path + "/world", 12'000'000},
                            {plan.app.path + "/server.jar", 40'000},
                            {plan.app.path + "/start.sh", 25'500}}};
  plan.app.leftovers = {entry, folder,
                        {home + "/.config/minecraft", 12'000'000, std::nullopt, Evidence::Named{}},
                        {home + "/.local/share/umu-minecraft", 3'000, std::nullopt, Evidence::Named{NamedBecause::mayWrite}},
                        {home + "/.minecraft/saves", 1'000, std::nullopt, Evidence::Personal{}}};
  // The menu entry is all that goes at first, so the summary names one file and does not say that
  // the app goes.
  plan.paths = {entry.path};
  plan.bytes = 200;
  plan.kept = std::vector<AppLeftover>(plan.app.leftovers.begin() + 1, plan.app.leftovers.end());
  struct Shown {
    Language language;
    std::vector<std::string> lines;
    std::string summary;
  } languages[] = {
      {Language::english,
       {"200 B     ~/.local/share/applications/mc-server.desktop",
        "Your data (profiles, chat history, mail) stays unless you tick it:",
        "1.0 KB    ~/.minecraft/saves",
        "Left in place unless you tick it, as it may be yours or another program's:",
        "12.1 MB   ~/opt/mc-server · the app's folder; what you keep in it goes with it",
        "    12.0 MB   world",
        "    40.0 KB   server.jar",
        "    25.5 KB   start.sh",
        "12.0 MB   ~/.config/minecraft · named like the app",
        "3.0 KB    ~/.local/share/umu-minecraft · the app may write here"},
       "One of MC Server's files goes to the Trash: 200 B."},
      {Language::simplifiedChinese,
       {"200 B     ~/.local/share/applications/mc-server.desktop",
        "你的数据（配置文件、聊天记录、邮件）会保留，除非你勾选它：",
        "1.0 KB    ~/.minecraft/saves",
        "以下内容可能属于你或其他程序，除非你勾选，否则保留不动：",
        "12.1 MB   ~/opt/mc-server · 应用的文件夹；你放在里面的内容会随它一起移走",
        "    12.0 MB   world",
        "    40.0 KB   server.jar",
        "    25.5 KB   start.sh",
        "12.0 MB   ~/.config/minecraft · 与应用同名",
        "3.0 KB    ~/.local/share/umu-minecraft · 该应用可以写入此处"},
       "MC Server 的 1 个文件将移到回收站：200 B。"}};
  const std::map<std::size_t, std::string> tickable = {
      {2, home + "/.minecraft/saves"}, {4, plan.app.path}, {8, home + "/.config/minecraft"},
      {9, home + "/.local/share/umu-minecraft"}};
  for (const auto& [language, expected, summary] : languages) {
    LanguageScope scope(language);
    const ConfirmationLines shown = confirmationLines(plan, home);
    EXPECT_EQ(shown.texts, expected);
    EXPECT_EQ(shown.tickable, tickable);
    EXPECT_EQ(uninstallRequest(plan, home).summary, summary);
  }
  LanguageScope english(Language::english);
  ConfirmRequest request = uninstallRequest(plan, home);
  EXPECT_EQ(request.ticks, (std::map<std::size_t, bool>{{2, false}, {4, false}, {8, false}, {9, false}}));
  EXPECT_TRUE(request.confirmable);
  // The app's 12,069,596 bytes drop out entirely, the folder's own block included, because the
  // whole folder stays. Taking off only the leftover's 12,065,500 would give 4,296 instead of 200.
  EXPECT_EQ(AppsOrder::total(plan.app), 200) << "the card counts what goes: not the folder, not what else stays";

  // The folder ticked: until the plan takes it the sheet shows the tick and offers no move; the
  // plan that takes it keeps every line where it was.
  const std::set<std::string> ticked = {plan.app.path};
  // The user's ticks are passed apart from the plan. The tick shows at once, but the move is held
  // back while the ticks and the plan's paths disagree, so nobody confirms a plan that does
  // something other than what the sheet shows.
  request = uninstallRequest(plan, home, std::nullopt, ticked);
  EXPECT_TRUE(request.ticks.at(4));
  EXPECT_FALSE(request.confirmable) << "the plan shown does not take the folder yet";
  // The plan as it should be once the folder is ticked: the folder joins paths, its 12,069,596
  // bytes join the 200, and it leaves kept, where it was first. It stays among the app's
  // leftovers, and its line remains under the same heading, so the indexes of the ticks still fit.
  UninstallPlan taking = plan;
  taking.paths = {plan.app.path, entry.path};
  taking.bytes = 12'069'796;
  taking.kept->erase(taking.kept->begin());
  request = uninstallRequest(taking, home, std::nullopt, ticked);
  EXPECT_TRUE(request.confirmable);
  EXPECT_EQ(request.lines, languages[0].lines);
  EXPECT_EQ(request.summary, "MC Server and one of its files go to the Trash: 12.1 MB in all.");
  // When no ticks are given, they are read from the plan: a leftover whose path is taken counts as
  // ticked.
  EXPECT_EQ(uninstallRequest(taking, home).ticks.at(4), true) << "without the user's ticks, what the plan takes";
}

// An install folder a record proves in part: what the record does not list stays in it unless
// ticked, the first line counts what of the folder goes, and the summary counts every path that
// goes, the folder's parts among them.
TEST(AppsPageRules, WhatTheRecordOfAnInstallDoesNotListStaysAndTheSummaryCountsEveryPath) {
  const std::string home = "/home/me";
  UninstallPlan plan;
  plan.app = InstalledApp(home + "/opt/firefox", "Firefox");
  plan.app.source = AppSource::home;
  plan.app.bytes = 120'000'000;
  const AppLeftover entry{home + "/.local/share/applications/firefox.desktop", 200};
  plan.app.leftovers = {entry,
                        {plan.app.path + "/distribution", 700, std::nullopt, Evidence::Named{NamedBecause::unlisted}},
                        {plan.app.path + "/updates", 3'000'000, std::nullopt, Evidence::Named{NamedBecause::unlisted}}};
  // The folder does not go whole, so its own path is not in paths; the four parts that go stand
  // there instead. The sheet joins them into one line for the folder, but the summary counts them
  // one by one, which with the menu entry makes five.
  for (const char* part : {"/browser", "/firefox", "/libxul.so", "/precomplete"}) plan.paths.push_back(plan.app.path + part);
  plan.paths.push_back(entry.path);
  // 120,000,000 less the 700 and 3,000,000 that stay, plus 200 for the menu entry. The card's
  // total must come to the same number.
  plan.bytes = 116'999'500;
  plan.kept = std::vector<AppLeftover>(plan.app.leftovers.begin() + 1, plan.app.leftovers.end());
  {
    LanguageScope english(Language::english);
    // The 700 bytes are listed before the 3.0 MB: what stays follows the order of the plan, not
    // the sizes.
    EXPECT_EQ(lines(plan, home),
              (std::vector<std::string>{
                  "117 MB    ~/opt/firefox",
                  "What the record of its install does not list (below) stays in ~/opt/firefox unless you tick it.",
                  "200 B     ~/.local/share/applications/firefox.desktop",
                  "Left in place unless you tick it, as it may be yours or another program's:",
                  "700 B     ~/opt/firefox/distribution · not among the files its install lists",
                  "3.0 MB    ~/opt/firefox/updates · not among the files its install lists"}));
    EXPECT_EQ(uninstallRequest(plan, home).summary, "5 of Firefox's files go to the Trash: 117 MB in all.");
    EXPECT_EQ(AppsOrder::total(plan.app), 116'999'500);
  }
  LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(lines(plan, home)[1], "安装记录未列出的内容（见下）会留在 ~/opt/firefox 中，除非你勾选它。");
  EXPECT_EQ(lines(plan, home)[4], "700 B     ~/opt/firefox/distribution · 不在其安装记录所列的文件中");
  EXPECT_EQ(uninstallRequest(plan, home).summary, "Firefox 的 5 个文件将移到回收站：共 117 MB。");
}

// The reason for the refusal takes the place of the summary, and the sheet cannot be confirmed
// although the plan has paths to move.
TEST(AppsPageRules, ARefusedPlanSaysWhyAndOffersNoMove) {
  LanguageScope english(Language::english);
  UninstallPlan plan;
  plan.app = listedApp("Slack", "com.tinyspeck.slackmacgap");
  plan.paths = {plan.app.path};
  plan.blocked = "Slack is running; quit it first";
  auto request = uninstallRequest(plan, "/Users/me");
  EXPECT_EQ(request.summary, "Slack is running; quit it first");
  EXPECT_FALSE(request.confirmable);
  EXPECT_EQ(request.lines, lines(plan, "/Users/me")) << "what would move is still listed";
}

// The title counts groups, two, while the lines list all three items one after another without
// naming their group. The size adds up every item: 1,000,000 + 5 + 2,000,000 shows as 3.0 MB.
TEST(AppsPageRules, LeftoverConfirmationListsEveryItemOfThePickedGroups) {
  LanguageScope english(Language::english);
  std::vector<OrphanData> picked{
      {"com.a.app", {{"/Users/me/Library/a1", 1'000'000}, {"/Users/me/Library/a2", 5}}},
      {"com.b.app", {{"/Users/me/Library/b", 2'000'000}}}};
  auto request = orphansRequest(picked, "/Users/me");
  EXPECT_EQ(request.title, "Remove data of 2 deleted apps?");
  EXPECT_EQ(request.summary,
            "3.0 MB goes to the Trash. Each one is checked again first: still not installed, not running, "
            "untouched for 30 days.");
  EXPECT_EQ(request.lines, (std::vector<std::string>{"1.0 MB    ~/Library/a1", "5 B       ~/Library/a2",
                                                     "2.0 MB    ~/Library/b"}));
}

// GoogleTest makes a new fixture for each test, so no loaded list carries over. The language is
// set after the world is built and put back before the world is destroyed, following the order of
// the members.
class AppsSubtitle : public ::testing::Test {
 protected:
  AppsModelWorld world;
  LanguageScope english{Language::english};
  AppsModel& model() { return *world.model; }
};

// Walks one model through its states, so each step depends on those before it. Background work and
// the tasks it posts to the main queue are run separately, which makes the moment between them
// visible.
TEST_F(AppsSubtitle, FollowsTheModelOnBothTabs) {
  EXPECT_EQ(subtitle(model(), AppsTab::leftovers), "Looking for data of apps that are gone…");
  model().load(false);
  EXPECT_EQ(subtitle(model(), AppsTab::installed), "Looking…");
  world.tasks->run();
  EXPECT_EQ(subtitle(model(), AppsTab::installed), "0 apps · 0 B with their files")
      << "a load that found no app does not look for ever";

  auto a = listedApp("A"), b = listedApp("B"), c = listedApp("C");
  world.uninstaller.listed = {a, b, c};
  // Only A has a measurement: 1000 and 500 of leftovers give the 1.5 KB, and the two others add
  // nothing to the sum.
  world.uninstaller.measurements = {{a.path, sized(a, 1000, {500})}};
  model().load(false);
  world.tasks->runDetached();
  world.tasks->runMain();
  EXPECT_EQ(subtitle(model(), AppsTab::installed), "3 apps · 1.5 KB with their files")
      << "the load ended: the measuring part goes although two apps were not measured";
  model().load(false);
  world.tasks->runDetached();
  // The second load has done its background work, but nothing has reached the model yet. The
  // subtitle therefore still shows the apps and the size from the first load, together with a
  // count that starts again from 0.
  EXPECT_EQ(world.tasks->pendingMain(), 3u);
  EXPECT_EQ(subtitle(model(), AppsTab::installed), "3 apps · 1.5 KB with their files · measuring 0 of 3");

  world.uninstaller.search.groups = {};
  model().scanOrphans();
  world.tasks->run();
  EXPECT_EQ(subtitle(model(), AppsTab::leftovers), "0 B in 0 apps that are gone");
}

// The count is written without a thousands separator, and it goes away when the load ends, even
// though 1134 of the apps were not measured.
TEST_F(AppsSubtitle, FooterProgressCountsInPlainNumbers) {
  EXPECT_FALSE(installedProgress(model()));
  std::vector<InstalledApp> many;
  for (int i = 0; i < 1234; ++i) many.push_back(listedApp("App" + std::to_string(i)));
  world.uninstaller.listed = many;
  for (int i = 0; i < 100; ++i) world.uninstaller.measurements[many[i].path] = sized(many[i], 10);
  model().load(false);
  world.tasks->runDetached();
  world.tasks->runMain(2);  // the list, then the 100 measurements merged at once; the load's end waits
  EXPECT_EQ(installedProgress(model()), "measuring 100 of 1234");
  world.tasks->runMain();
  EXPECT_FALSE(installedProgress(model())) << "the load ended";

  UninstallPlan plan;
  plan.app = many[0];
  // No task is run after this call: the text must change as soon as the removal is asked for, not
  // when it is done.
  model().uninstall(plan);
  EXPECT_EQ(installedProgress(model()), "Moving to the Trash…");
}

}  // namespace
}  // namespace ostrel::testing
