#include "OstrelApp/Models/Apps/AppsPageRules.h"

#include "CleanKit/Model/IsoDate.h"
#include "OstrelApp/Models/Apps/AppsOrder.h"
#include "OstrelApp/Models/Apps/HomeRelative.h"
#include "Support/AppsFakes.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace ostrel::testing {
namespace {

using namespace AppsPageRules;

InstalledApp sized(InstalledApp app, std::int64_t bytes, std::vector<std::int64_t> leftovers = {}) {
  app.bytes = bytes;
  int n = 0;
  for (auto size : leftovers) app.leftovers.push_back({"/Users/me/Library/x" + std::to_string(n++), size});
  return app;
}

std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
  std::vector<std::string> out;
  for (const auto& app : apps) out.push_back(app.name);
  return out;
}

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

TEST(AppsPageRules, SearchKeepsNameAndBundleIDMatchesAndOrdersByTotal) {
  LanguageScope english(Language::english);
  auto arc = sized(listedApp("Arc", "company.thebrowser.Browser"), 100, {900});
  auto bigBundle = sized(listedApp("Xcode", "com.apple.dt.Xcode"), 800);
  auto alpha = sized(listedApp("Alpha", "org.alpha.app"), 5);
  auto beta = sized(listedApp("beta", "org.beta.app"), 5);
  auto unmeasured = listedApp("Zed", "dev.zed.Zed", "/Users/me/Applications");
  unmeasured.version = "0.150";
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
    for (std::size_t i : shownOrder(apps, c.search)) byPosition.push_back(apps[i].name);
    EXPECT_EQ(byPosition, c.shown);
  }
}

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

  std::string huge(1 << 20, 'x');
  huge[10] = '\n';
  std::string shown = oneLine(huge, drawnNameLength);
  EXPECT_EQ(shown.size(), drawnNameLength + std::string("…").size());
  EXPECT_EQ(shown.find('\n'), std::string::npos);
}

TEST(AppsPageRules, CardTexts) {
  LanguageScope english(Language::english);
  const std::string home = "/Users/me";
  auto app = listedApp("Arc", "company.thebrowser.Browser");
  EXPECT_EQ(AppsPageRules::detail(app, home), "company.thebrowser.Browser · /Applications");
  EXPECT_EQ(AppsPageRules::detail(listedApp("Tool", std::nullopt, "/Users/me/Applications"), home),
            "~/Applications");
  EXPECT_EQ(AppsPageRules::detail(listedApp("Tool", std::nullopt, "/Users/me"), home), "~")
      << "a program directly in the home";

  EXPECT_EQ(totalText(app), "…") << "not measured yet";
  EXPECT_FALSE(filesText(app));
  auto measured = sized(app, 1'500'000, {2'000'000, 500'000});
  EXPECT_EQ(totalText(measured), "4.0 MB");
  EXPECT_EQ(filesText(measured), "2.5 MB of files");
  // What its uninstall leaves in place unless ticked (the mail, a folder only named like it) is
  // not counted: the card says what goes.
  auto keeping = measured;
  keeping.leftovers.push_back({"/Users/me/Mail", 30'000'000, std::nullopt, true});
  keeping.leftovers.push_back({"/Users/me/.config/arc", 7'000'000, std::nullopt, std::nullopt, true});
  EXPECT_EQ(totalText(keeping), "4.0 MB");
  EXPECT_EQ(filesText(keeping), "2.5 MB of files");
  auto onlyKept = sized(app, 1'500'000);
  onlyKept.leftovers = {keeping.leftovers[2], keeping.leftovers[3]};
  EXPECT_EQ(totalText(onlyKept), "1.5 MB");
  EXPECT_FALSE(filesText(onlyKept));

  auto guarded = app;
  guarded.protection = "protected: password manager, VPN, input method or security software";
  guarded.cask = "arc";
  EXPECT_EQ(tags(guarded, true),
            (std::vector<Tag>{
                {"Protected", Palette::gray}, {"Running", Palette::orange}, {"Homebrew", Palette::yellow}}));
  EXPECT_TRUE(tags(app, false).empty());
  {
    LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(tags(guarded, false).back().text, "Homebrew") << "never translated";
  }
}

TEST(AppsPageRules, UninstallButtonOfACard) {
  LanguageScope english(Language::english);
  auto app = listedApp("Slack", "com.tinyspeck.slackmacgap");
  auto guarded = app;
  guarded.protection = "part of macOS";
  struct Case {
    const char* name;
    InstalledApp app;
    bool running, working;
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

TEST(AppsPageRules, PlacesLineOfALeftoverGroup) {
  LanguageScope english(Language::english);
  Date now = dateFromSeconds(1'700'000'000);
  Date old = now - std::chrono::hours(24 * 40);
  EXPECT_EQ(placesLine({"com.a.app", {{"/h/a", 1, old}}}, now), "1 place · last changed 40d ago");
  EXPECT_EQ(placesLine({"com.a.app", {{"/h/a", 1}, {"/h/b", 1, old}, {"/h/c", 1}}}, now),
            "3 places · last changed 40d ago");
  EXPECT_EQ(placesLine({"com.a.app", {{"/h/a", 1}, {"/h/b", 1}}}, now), "2 places");
}

TEST(AppsPageRules, SizeColumnIsTenCharactersWide) {
  EXPECT_EQ(sizeColumn(999), "999 B     ");
  EXPECT_EQ(sizeColumn(1'500'000), "1.5 MB    ");
  EXPECT_EQ(sizeColumn(std::numeric_limits<std::int64_t>::max()).size(), 10u) << "a longer text is cut";
}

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
  EXPECT_EQ(request.summary, "Chrome goes to the Trash: 2.0 GB.");
  EXPECT_FALSE(request.destructive);
  EXPECT_TRUE(request.confirmable);
  EXPECT_EQ(request.confirmTitle, "Move to Trash");

  plan.app.leftovers = {
      {"/Users/me/Library/Caches/com.google.Chrome", 300'000'000},
      {"/Users/me/Library/Application Support/Google/Chrome", 5'000'000'000, std::nullopt, true},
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
      EXPECT_EQ(lines(row.plan, "/Users/me").front().substr(10, 2), "~/")
          << "the app's own path as the others";
    }
    LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(uninstallRequest(row.plan, "/Users/me").summary, row.chinese);
  }
}

// Linux's applications: a package manager's is tagged with it, in every language; a Flatpak's
// plan says which command removes the app itself, and whether it asks for the password.
TEST(AppsPageRules, LinuxAppsShowTheirPackageManagerAndFlatpaksCommand) {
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
    LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(tags(app, false), c.chinese) << static_cast<int>(c.source);
  }

  UninstallPlan plan;
  plan.app = InstalledApp("/Users/me/.local/share/flatpak/app/org.example.Notes", "Notes", "org.example.Notes");
  plan.app.source = AppSource::flatpakUser;
  plan.app.bytes = 4'000;
  plan.paths = {plan.app.path};
  EXPECT_EQ(lines(plan, "/Users/me"),
            (std::vector<std::string>{
                "4.0 KB    ~/.local/share/flatpak/app/org.example.Notes",
                "flatpak removes the app itself: flatpak uninstall --user org.example.Notes"}));
  plan.app.source = AppSource::flatpakSystem;
  EXPECT_EQ(lines(plan, "/Users/me").back(),
            "flatpak removes the app itself, as the administrator (it asks for the password): flatpak uninstall "
            "--system org.example.Notes");
}

// What an app's plan leaves in place because only its name found it, and the program it shares with
// other applications, listed after what moves, in either language.
TEST(AppsPageRules, TheConfirmationListsWhatIsOnlyNamedLikeTheAppAndASharedProgram) {
  const std::string home = "/home/me";
  const Date now = IsoDate::parse("2024-06-10T12:00:00Z").value();
  UninstallPlan plan;
  plan.app = InstalledApp(home + "/.local/share/applications/python-conda.desktop", "Python (conda)");
  plan.app.source = AppSource::home;
  plan.app.bytes = 300;
  plan.app.sharedProgram = home + "/miniconda3/bin/python3.11";
  const AppLeftover mail{home + "/.local/share/python", 20'500, IsoDate::parse("2024-06-07T12:00:00Z"), std::nullopt,
                         true};
  const AppLeftover undated{home + "/python", 4'000, std::nullopt, std::nullopt, true};
  const AppLeftover profile{home + "/.config/python", 1'000, std::nullopt, true, true};
  plan.app.leftovers = {mail, undated, profile};
  plan.paths = {plan.app.path};
  plan.kept = plan.app.leftovers;
  {
    LanguageScope english(Language::english);
    EXPECT_EQ(lines(plan, home, now),
              (std::vector<std::string>{
                  "300 B     ~/.local/share/applications/python-conda.desktop",
                  "Your data (profiles, chat history, mail) stays unless you tick it:",
                  "1.0 KB    ~/.config/python",
                  "Left in place unless you tick it, as it may be yours or another program's:",
                  "20.5 KB   ~/.local/share/python · last changed 3d ago · named like the app",
                  "4.0 KB    ~/python · named like the app",
                  "Its program, ~/miniconda3/bin/python3.11, is shared with other applications and stays."}));
    EXPECT_EQ(uninstallRequest(plan, home, now).lines, lines(plan, home, now));
    EXPECT_EQ(lines(plan, home)[4], "20.5 KB   ~/.local/share/python · named like the app") << "no age without a time";
  }
  LanguageScope chinese(Language::simplifiedChinese);
  const auto shown = lines(plan, home, now);
  EXPECT_EQ(shown.back(), "它的程序 ~/miniconda3/bin/python3.11 也供其他应用使用，会保留。");
  EXPECT_EQ(shown[3], "以下内容可能属于你或其他程序，除非你勾选，否则保留不动：");
  EXPECT_TRUE(shown[4].ends_with("与应用同名")) << shown[4];
}

// Each leftover a plan leaves in place carries a tick box and says why it is only named, in either
// language; what was written into the app's own folder after the install is said to stay there;
// ticked ones keep their lines, and the sheet offers no move while the plan does not yet take
// exactly the ticked ones.
TEST(AppsPageRules, LeftoversLeftInPlaceSayWhyAndCanBeTicked) {
  const std::string home = "/home/me";
  UninstallPlan plan;
  plan.app = InstalledApp(home + "/opt/minecraft-server", "Minecraft Server");
  plan.app.source = AppSource::home;
  // Its folder holds the 12 MB world written into it after the install; the plan takes the
  // installed parts around it, as the uninstaller plans it.
  plan.app.bytes = 12'065'500;
  const auto named = [&](const std::string& relative, std::optional<NamedBecause> because) {
    AppLeftover leftover{home + relative, 12'000'000, std::nullopt, std::nullopt, true};
    leftover.namedBecause = because;
    return leftover;
  };
  const AppLeftover entry{home + "/.local/share/applications/minecraft.desktop", 200};
  plan.app.leftovers = {entry,
                        named("/opt/minecraft-server/world", NamedBecause::writtenLater),
                        named("/.config/minecraft", NamedBecause::nameAlike),
                        named("/.local/share/umu-minecraft", NamedBecause::mayWrite),
                        named("/minecraft", std::nullopt),
                        {home + "/.minecraft/saves", 1'000, std::nullopt, true}};
  plan.paths = {home + "/opt/minecraft-server/server.jar", home + "/opt/minecraft-server/start.sh", entry.path};
  plan.bytes = 65'700;
  plan.kept = std::vector<AppLeftover>(plan.app.leftovers.begin() + 1, plan.app.leftovers.end());
  struct Shown {
    Language language;
    std::vector<std::string> lines;
  } languages[] = {
      {Language::english,
       {"65.5 KB   ~/opt/minecraft-server",
        "What was written into ~/opt/minecraft-server after it was installed (below) stays there unless you tick it.",
        "200 B     ~/.local/share/applications/minecraft.desktop",
        "Your data (profiles, chat history, mail) stays unless you tick it:",
        "1.0 KB    ~/.minecraft/saves",
        "Left in place unless you tick it, as it may be yours or another program's:",
        "12.0 MB   ~/opt/minecraft-server/world · written after it was installed",
        "12.0 MB   ~/.config/minecraft · named like the app",
        "12.0 MB   ~/.local/share/umu-minecraft · the app may write here",
        "12.0 MB   ~/minecraft · named like the app"}},
      {Language::simplifiedChinese,
       {"65.5 KB   ~/opt/minecraft-server",
        "安装之后写入 ~/opt/minecraft-server 的内容（见下）会留在原处，除非你勾选它。",
        "200 B     ~/.local/share/applications/minecraft.desktop",
        "你的数据（配置文件、聊天记录、邮件）会保留，除非你勾选它：",
        "1.0 KB    ~/.minecraft/saves",
        "以下内容可能属于你或其他程序，除非你勾选，否则保留不动：",
        "12.0 MB   ~/opt/minecraft-server/world · 在安装之后写入",
        "12.0 MB   ~/.config/minecraft · 与应用同名",
        "12.0 MB   ~/.local/share/umu-minecraft · 该应用可以写入此处",
        "12.0 MB   ~/minecraft · 与应用同名"}}};
  const std::map<std::size_t, std::string> tickable = {{4, home + "/.minecraft/saves"},
                                                        {6, home + "/opt/minecraft-server/world"},
                                                        {7, home + "/.config/minecraft"},
                                                        {8, home + "/.local/share/umu-minecraft"},
                                                        {9, home + "/minecraft"}};
  for (const auto& [language, expected] : languages) {
    LanguageScope scope(language);
    const ConfirmationLines shown = confirmationLines(plan, home);
    EXPECT_EQ(shown.texts, expected);
    EXPECT_EQ(shown.tickable, tickable);
  }
  LanguageScope english(Language::english);
  ConfirmRequest request = uninstallRequest(plan, home);
  EXPECT_EQ(request.ticks, (std::map<std::size_t, bool>{{4, false}, {6, false}, {7, false}, {8, false}, {9, false}}));
  EXPECT_TRUE(request.confirmable);
  EXPECT_EQ(request.summary, "Minecraft Server and one of its files go to the Trash: 65.7 KB in all.")
      << "the installed parts are the app, not files of its own";
  EXPECT_EQ(AppsOrder::total(plan.app), 65'700) << "the card counts neither the world nor what else stays";

  // The world ticked: until the plan takes it the sheet shows the tick and offers no move; the
  // plan that takes it keeps every line where it was.
  const std::set<std::string> world = {home + "/opt/minecraft-server/world"};
  request = uninstallRequest(plan, home, std::nullopt, world);
  EXPECT_TRUE(request.ticks.at(6));
  EXPECT_FALSE(request.confirmable) << "the plan shown does not take the world yet";
  UninstallPlan taking = plan;
  taking.paths = {plan.app.path, entry.path};
  taking.bytes = 12'065'700;
  taking.kept->erase(taking.kept->begin());
  request = uninstallRequest(taking, home, std::nullopt, world);
  EXPECT_TRUE(request.confirmable);
  std::vector<std::string> wholeFolder = languages[0].lines;
  wholeFolder[0] = "12.1 MB   ~/opt/minecraft-server";
  EXPECT_EQ(request.lines, wholeFolder);
  EXPECT_EQ(request.summary, "Minecraft Server and one of its files go to the Trash: 12.1 MB in all.");
  EXPECT_EQ(uninstallRequest(taking, home).ticks.at(6), true) << "without the user's ticks, what the plan takes";
  EXPECT_FALSE(uninstallRequest(taking, home, std::nullopt, std::set<std::string>{}).confirmable)
      << "unticked, but the plan still takes it";

  // Nothing left in place inside the app's folder: no word about it.
  plan.app.leftovers.erase(plan.app.leftovers.begin() + 1);
  EXPECT_EQ(lines(plan, home)[1], "200 B     ~/.local/share/applications/minecraft.desktop");
}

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

class AppsSubtitle : public ::testing::Test {
 protected:
  AppsModelWorld world;
  LanguageScope english{Language::english};
  AppsModel& model() { return *world.model; }
};

TEST_F(AppsSubtitle, FollowsTheModelOnBothTabs) {
  EXPECT_EQ(subtitle(model(), AppsTab::leftovers), "Looking for data of apps that are gone…");
  model().load(false);
  EXPECT_EQ(subtitle(model(), AppsTab::installed), "Looking…");
  world.tasks->run();
  EXPECT_EQ(subtitle(model(), AppsTab::installed), "0 apps · 0 B with their files")
      << "a load that found no app does not look for ever";

  auto a = listedApp("A"), b = listedApp("B"), c = listedApp("C");
  world.uninstaller.listed = {a, b, c};
  world.uninstaller.measurements = {{a.path, sized(a, 1000, {500})}};
  model().load(false);
  world.tasks->runDetached();
  world.tasks->runMain();
  EXPECT_EQ(subtitle(model(), AppsTab::installed), "3 apps · 1.5 KB with their files")
      << "the load ended: the measuring part goes although two apps were not measured";
  model().load(false);
  world.tasks->runDetached();
  EXPECT_EQ(world.tasks->pendingMain(), 3u);
  EXPECT_EQ(subtitle(model(), AppsTab::installed), "3 apps · 1.5 KB with their files · measuring 0 of 3");

  world.uninstaller.search.groups = {};
  model().scanOrphans();
  world.tasks->run();
  EXPECT_EQ(subtitle(model(), AppsTab::leftovers), "0 B in 0 apps that are gone");
}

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
  model().uninstall(plan);
  EXPECT_EQ(installedProgress(model()), "Moving to the Trash…");
}

}  // namespace
}  // namespace ostrel::testing
