#pragma once

#include "OstrelApp/Models/Pages/MainPage.h"

#include <QAbstractAnimation>
#include <QPointer>
#include <QWidget>

#include <string>

class QLabel;
class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class AppModels;
class GlassPanel;
class MainSidebar;
class MainWindowState;

// Everything inside the main window: the tinted backdrop, the sidebar, a hairline divider and
// the content column with the monitor's error banner above the chosen page.
class MainView : public QWidget {
  Q_OBJECT
 public:
  MainView(MainWindowState& state, AppModels& models, QWidget* parent = nullptr);
  ~MainView() override;

  QWidget* pageWidget() const { return page_; }
  const MainSidebar& sidebar() const { return *sidebar_; }
  bool errorBannerShown() const;
  bool retryShown() const;
  // The disk model's error banner, and the notice that the disk results are out of date.
  bool diskBannerShown() const;
  QLabel& cleanupNotice() const { return *noticeText_; }
  bool cleanupNoticeShown() const;
  QAbstractButton& noticeScan() const { return *noticeScan_; }
  // Whether the shown page is still fading or sliding in.
  bool pageAnimating() const;
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showPage();
  void animatePageIn();

  MainWindowState& state_;
  AppModels& models_;
  MainSidebar* sidebar_;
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
  QPointer<QAbstractAnimation> pageAnimation_;
  MainPage shownPage_;
  std::string shownKey_;
  int subscription_ = 0;
  int diskSubscription_ = 0;
};

}  // namespace ostrel
