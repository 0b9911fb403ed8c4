#include "OstrelApp/Widgets/Shell/ApplicationIcon.h"

namespace ostrel::ApplicationIcon {

QIcon icon() {
  // Built into the program (Sources/OstrelApp/CMakeLists.txt).
  return QIcon(QStringLiteral(":/ostrel/dev.ostrel.app.svg"));
}

}  // namespace ostrel::ApplicationIcon
