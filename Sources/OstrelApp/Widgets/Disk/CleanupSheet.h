#pragma once

class QWidget;

namespace ostrel {

class PageModels;
class ConfirmSheet;

// The main window's confirmation of a cleanup: with something selected it opens the sheet over
// `parent` (its plan, its summary, "Clean"), whose confirmation starts the disk model's cleanup;
// with nothing selected it does nothing and gives nothing.
namespace CleanupSheet {

ConfirmSheet* confirm(PageModels& models, QWidget* parent);

}  // namespace CleanupSheet
}  // namespace ostrel
