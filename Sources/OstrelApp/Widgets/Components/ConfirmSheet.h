#pragma once

#include "OstrelApp/Models/Components/ConfirmRequest.h"
#include "OstrelApp/Widgets/Support/SheetPlacement.h"

#include <QDialog>

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace ostrel {

// The confirmation shown before a page changes or removes something: headline and summary, the
// exact list of what it will touch, a note, and Cancel and the confirming button. It calls one of
// the callbacks per press and never closes itself; the callbacks end the presentation. Lines the
// request gives a tick box have one, reached with the keyboard like any box; ticking it, or
// clicking its line, calls `onTick`, and the page answers with the request that follows (`follow`).
class ConfirmSheet : public QDialog {
  Q_OBJECT
 public:
  using Request = ConfirmRequest;

  // With `preview` (the preview renderer) the list is laid out in full instead of scrolling; the
  // widgets are the same either way.
  ConfirmSheet(Request request, std::function<void()> confirm, std::function<void()> cancel, bool preview,
               QWidget* parent = nullptr);
  // Opens a sheet over `parent` that closes itself on either button and runs `confirmed` after
  // closing on the confirming one.
  static ConfirmSheet* present(Request request, std::function<void()> confirmed, QWidget* parent);

  const Request& request() const { return request_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  // The tick box of line `line`, when it has one.
  QCheckBox* tickBox(std::size_t line) const;

  // Called with a line's index and its new state when the user ticks or unticks it.
  std::function<void(std::size_t line, bool ticked)> onTick;
  // Whether `request` can be shown by this sheet in place: the same lines carry tick boxes.
  bool canFollow(const Request& request) const;
  // Shows `request` in place (texts, ticks, the confirming button), keeping where the keyboard is;
  // only for a request the sheet can follow.
  void follow(const Request& request);

  // The sheet's own width, and the height its texts wrapped at that width take.
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void reject() override;  // Escape: cancel, without closing
  void accept() override;  // Return: confirm, without closing

 private:
  SheetPlacement placement_;
  Request request_;
  QLabel* summary_ = nullptr;
  std::vector<QLabel*> lines_;
  std::map<std::size_t, QCheckBox*> ticks_;
  QScrollArea* scroll_ = nullptr;  // holds the lines
  std::function<void()> onConfirm_;
  std::function<void()> onCancel_;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace ostrel
