#pragma once

#include "OstrelApp/Models/Components/ConfirmRequest.h"

#include <QDialog>

#include <functional>

class QPushButton;

namespace ostrel {

// The confirmation shown before a page changes or removes something: headline and summary, the
// exact list of what it will touch, a note, and Cancel and the confirming button. It calls one of
// the callbacks per press and never closes itself; the callbacks end the presentation.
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

 protected:
  void reject() override;  // Escape: cancel, without closing
  void accept() override;  // Return: confirm, without closing

 private:
  Request request_;
  std::function<void()> onConfirm_;
  std::function<void()> onCancel_;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace ostrel
