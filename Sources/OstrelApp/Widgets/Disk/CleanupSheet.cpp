/*
 * Opens the confirmation for the disk model's selection and cleans only from its callback, which
 * holds the model by reference, so the model must outlive the sheet.
 */
#include "OstrelApp/Widgets/Disk/CleanupSheet.h"

#include "OstrelApp/Models/Disk/DiskHomeRules.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/PageModels.h"

namespace ostrel::CleanupSheet {

ConfirmSheet* confirm(PageModels& models, QWidget* parent) {
  DiskModel& disk = models.disk();
  if (disk.selectedItems().empty()) return nullptr;
  return ConfirmSheet::present(
      DiskHomeRules::cleanupConfirmation(disk), [&disk] { disk.clean(); }, parent);
}

}  // namespace ostrel::CleanupSheet
