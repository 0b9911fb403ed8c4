#pragma once

#include "OstrelApp/Widgets/Components/PageModels.h"

namespace ostrel {

// The main window as its pages ask of it: shown with the models it is built from.
class MainWindowAccess : public PageWindow {
 public:
  explicit MainWindowAccess(PageModels& models) : models_(models) {}

  void show(const MainPage& page) override;
  void select(const MainPage& page) override;
  bool sheetOpen() const override;

 private:
  PageModels& models_;
};

}  // namespace ostrel
