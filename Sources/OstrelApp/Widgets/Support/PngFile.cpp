/*
 * Encodes the image as PNG in memory first and hands the finished bytes to PictureFile::write only
 * if that succeeds, so a picture that cannot be encoded never reaches the path.
 */
#include "OstrelApp/Widgets/Support/PngFile.h"

#include "OstrelApp/Models/Launch/PictureFile.h"
#include "OstrelL10n/L10n.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <string_view>

namespace ostrel {

std::optional<std::string> writePng(const QImage& image, const std::string& path) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG"))
    return tr("could not write %1$@: %2$@", path, tr("the picture could not be encoded as PNG"));
  return PictureFile::write(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace ostrel
