#include "CleanKit/Browser/ChromeInspector.h"
#include "OstrelApp/Widgets/Browser/ChromePagesView.h"
#include "OstrelApp/Widgets/Disk/DiskHome.h"
#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Space/SpacePage.h"

#include "Disk/DiskViewsFixture.h"
#include "QtEnvironment.h"

#include <QLabel>

namespace ostrel::testing {
namespace {

using ChromeInspector::Diagnosis;
using ChromeInspector::HintReason;

// The language is switched while the application runs, as the settings page does it: applied at
// once, then stored, so that the main window rebuilds its page and the popover follows. What was
// already shown, results included, is said again in the new language without being measured,
// scanned or removed again.
class LanguageSwitch : public DiskViewsFixture {
 protected:
  LanguageSwitch() {
    MachinePulse::Hog browserHog;
    browserHog.id = "/Applications/Google Chrome.app";
    browserHog.name = "Google Chrome";
    browserHog.app = browserHog.id;
    browserHog.cpu = 40;
    browserHog.memoryKB = 3'000'000;
    browserHog.pids = {812};
    pulseWorld.pulse.next.hogs = {browserHog};
    pulseWorld.pulse.next.cores = 8;
    pulseWorld.pulse.clock = [this] { return Date(loop.now()); };
  }
  ~LanguageSwitch() override { L10n::apply(std::nullopt); }

  void choose(const char* language) {
    L10n::apply(std::string(language));
    defaults.set("language", std::string(language));
    for (int i = 0; i < 3; ++i) {
      settle();
      loop.run();
    }
    settle();
  }
  QString label(const char* name) {
    auto* found = MainWindow::window()->view().pageWidget()->findChild<QLabel*>(name);
    return found == nullptr ? QString() : found->text();
  }
};

TEST_F(LanguageSwitch, TextsAndResultsAlreadyShownFollowIt) {
  // The popover with its pulse card, open.
  PopoverView popover(*models, false);
  popover.show();
  publish();
  settle();
  QString pulse = texts(popover);
  for (const char* english : {"Thermal pressure", "Memory", "View pages"})
    EXPECT_TRUE(pulse.contains(english)) << english;

  // A cleanup that deleted 42.0 MB.
  CleanItem npm = cleanItem("npm", CleanCategory::devCaches, 42'000'000, Safety::safe, {"/h/.npm/_cacache"});
  prepare = [&](FakeScan& scan) {
    scan.final.items = {npm};
    scan.final.categories = std::vector<CleanCategory>(allCleanCategories.begin(), allCleanCategories.end());
    scan.final.language = "en";
  };
  models->disk().scan(std::nullopt);
  loop.run();
  models->disk().clean();
  loop.run();
  show(MainPage::disk(DiskPage::home()));
  EXPECT_EQ(label("lastResult"),
            "deleted 42.0 MB (estimated file size)\nDisk free space could not be verified");

  // Space Lens moved one folder to the Trash.
  SpaceLensModel& spaceLens = models->spaceLens();
  spaceLens.toggle(lens.root + "/A", 600);
  // Picked once its check, off the main thread, has answered; the guard only ends a hang.
  ASSERT_TRUE(runUntil(
      [&] {
        loop.run();
        return !spaceLens.basket().empty();
      },
      300000));
  spaceLens.trash();
  loop.run();
  show(MainPage::space(SpaceTab::browse));
  EXPECT_EQ(label("outcome"), "Moved 1 item to the Trash (600 B).");

  // Google Chrome without a DevTools endpoint: its tabs and the hint about the sibling tool.
  browser.diagnosis = Diagnosis("Google Chrome", Diagnosis::Mode::tabs, std::nullopt,
                                std::vector<ChromeInspector::Tab>{browserTab(1, 1, "https://a.test/", "A")});
  browser.diagnosis.hintReason = HintReason{HintReason::Kind::noEndpoint};
  browser.diagnosis.hint = ChromeInspector::hintText(*browser.diagnosis.hintReason, "Google Chrome");
  show(MainPage::browser("Google Chrome"));
  tasks->run();
  settle();
  EXPECT_TRUE(label("hintText").startsWith("To see memory per page (which one leaks), install chrome-aide"));
  const int checks = static_cast<int>(browser.diagnoses.size());

  choose("zh-Hans");
  EXPECT_TRUE(label("hintText").startsWith("要查看每个页面的内存（哪个在泄漏），请安装 chrome-aide"))
      << label("hintText").toStdString();
  EXPECT_EQ(static_cast<int>(browser.diagnoses.size()), checks) << "worded again, not checked again";
  show(MainPage::space(SpaceTab::browse));
  EXPECT_EQ(label("outcome"), "已将 1 个项目 移到回收站（600 B）。");
  show(MainPage::disk(DiskPage::home()));
  EXPECT_EQ(label("lastResult"), "已删除 42.0 MB（按文件大小估算）\n无法核实磁盘可用空间");
  pulse = texts(popover);
  for (const char* chinese : {"热压力", "内存", "查看页面"}) EXPECT_TRUE(pulse.contains(chinese)) << chinese;
  for (const char* english : {"Thermal pressure", "View pages"}) EXPECT_FALSE(pulse.contains(english)) << english;
}

}  // namespace
}  // namespace ostrel::testing
