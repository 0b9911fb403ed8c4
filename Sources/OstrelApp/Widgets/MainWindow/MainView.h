#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "OstrelApp/Models/Pages/MainPage.h"
#include "OstrelApp/Models/Pages/MainViewRules.h"
#include "OstrelApp/Models/Support/WorkerRead.h"
#include "OstrelApp/Models/System/SystemStats.h"
#include "OstrelApp/Widgets/MainWindow/PagePlace.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QAbstractAnimation>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
class QLabel;
class QLayoutItem;
class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class GlassPanel;
class MainSidebar;
class MainWindowState;

// Everything inside the main window: the tinted backdrop, the sidebar, a hairline divider and
// the content column with the monitor's error banner above the chosen page. A sample changes only
// what it shows: the backdrop is drawn again when its tint changes, the page is built again when
// the page, the language or the machine's model changes. A new page fades in as the old one fades
// out (a category page also slides in).
//
// Built at once, or, given `built`, over the loop's next turns, so that no turn holds the window's
// thread for long while a window opens: the backdrop and the banners in the caller's turn, then the
// sidebar, its rows fitted to their titles, the page, and `built` called (the window shows itself
// there, with its page), each in a turn of its own. Until its page's turn the view shows no page and
// a refresh waits for that turn.
class MainView : public QWidget {
  Q_OBJECT
 public:
  MainView(MainWindowState& state, PageModels& models, std::function<void()> built = nullptr,
           QWidget* parent = nullptr);
  ~MainView() override;

  // The page shown. Both it and the sidebar end the building at once when it has not ended.
  QWidget* pageWidget();
  // Whether turns of the building are still to come.
  bool building() const { return !steps_.empty(); }
  // Does at once what the building still had to do over the next turns, `built` included.
  void finishBuilding();
  const MainSidebar& sidebar();
  bool errorBannerShown() const;
  bool retryShown() const;
  // The disk model's error banner, and the notice that the disk results are out of date.
  bool diskBannerShown() const;
  QLabel& cleanupNotice() const { return *noticeText_; }
  bool cleanupNoticeShown() const;
  QAbstractButton& noticeScan() const { return *noticeScan_; }
  // Whether the shown page is still fading or sliding in.
  bool pageAnimating() const;
  // The picture of the page that fades out, while it does.
  QWidget* leavingPage() const { return leaving_; }
  void refresh();
  // The summary of a finished repair run, while it is shown.
  QDialog* batchResult() const { return batchResult_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refreshSidebar();
  void presentBatchResult();
  void showPage();
  void placeDiskNotes(bool inPage);
  void animatePageIn(const QPixmap& leaving, const QRect& area);
  void makeSidebar();
  // Runs the next step of the building, and asks the loop for a turn for the one after.
  void buildNext();

  MainWindowState& state_;
  PageModels& models_;
  std::deque<std::function<void()>> steps_;  // the building's steps still to come, the next first
  bool pageWaits_ = false;                   // the page's step has not run yet
  MainSidebar* sidebar_ = nullptr;
  QVBoxLayout* column_;
  GlassPanel* errorBanner_;
  QLabel* errorText_;
  QPushButton* retry_;
  QWidget* diskNotes_;
  GlassPanel* diskBanner_;
  QLabel* diskError_;
  GlassPanel* notice_;
  QLabel* noticeText_;
  QAbstractButton* noticeScan_;
  QWidget* page_ = nullptr;
  QLayoutItem* sliding_ = nullptr;  // the page's item in the column, which slides it in
  QPointer<QAbstractAnimation> pageAnimation_;
  QPointer<QWidget> leaving_;
  std::optional<MainViewRules::Backdrop> backdrop_;  // the glow and tint drawn
  Paint::BackdropPicture backdropPicture_;
  MainPage shownPage_;
  // Where the lists of each page the user left stood, to be found there again on coming back.
  std::vector<std::pair<MainPage, PagePlace>> places_;
  std::string shownKey_;
  int subscription_ = 0;
  int diskSubscription_ = 0;
  int pulseSubscription_ = 0;
  // The sidebar's memory share as last read, and whether the pulse has read since; both it and the
  // browser the sidebar's browser row opens (kept in the window state) are read on a worker (/proc).
  std::optional<SystemStats::Memory> memory_;
  bool memoryDue_ = false;
  bool memoryArrived_ = false;  // the refresh that shows a read's result asks for no other
  WorkerRead<std::optional<SystemStats::Memory>> memoryRead_;
  std::optional<MonitorLoop::TimePoint> browserLooked_;  // when the last lookup was asked for
  WorkerRead<std::string> browserRead_;
  std::optional<MainPage> savedAskedFor_;  // the disk page a saved report was last looked for
  int agentsSubscription_ = 0;
  QPointer<QDialog> batchResult_;
};

}  // namespace ostrel
