#include "OstrelApp/Models/Launch/PictureFile.h"

#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/Files/AtomicFile.h"

#include <system_error>

namespace ostrel::PictureFile {

std::optional<std::string> write(const std::string& path, std::string_view bytes) {
  try {
    AtomicFile::write(path, bytes);
  } catch (const std::system_error& error) {
    return tr("could not write %1$@: %2$@", path, systemErrorText(error.code()));
  }
  return std::nullopt;
}

}  // namespace ostrel::PictureFile
