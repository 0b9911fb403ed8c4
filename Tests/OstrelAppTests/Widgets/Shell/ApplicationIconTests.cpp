#include "OstrelApp/Widgets/Shell/ApplicationIcon.h"

#include "Support/BuildPaths.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ostrel {
namespace {

// The icon the windows show is the installed icon's picture, the SVG of the install, at the
// sizes title bars and task lists ask for.
TEST(ApplicationIcon, IsTheInstalledPictureAtEverySize) {
  const QIcon icon = ApplicationIcon::icon();
  ASSERT_FALSE(icon.isNull());
  QSvgRenderer source(QString::fromStdString(std::string(OSTREL_SOURCE_DIR) +
                                             "/Sources/OstrelApp/Install/dev.ostrel.app.svg"));
  ASSERT_TRUE(source.isValid());
  for (int size : {16, 32, 64, 256}) {
    SCOPED_TRACE(size);
    QImage expected(size, size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
      QPainter painter(&expected);
      painter.setRenderHint(QPainter::Antialiasing);
      source.render(&painter);
    }
    const QImage drawn = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(expected.format());
    ASSERT_EQ(drawn.size(), expected.size());
    // Rendered by the same library, up to the smoothing of edges.
    int differing = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const QColor a = drawn.pixelColor(x, y);
        const QColor b = expected.pixelColor(x, y);
        const int most = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                   std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
        if (most > 24) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(drawn.pixelColor(size / 2, size / 2).alpha(), 255) << "the picture fills its middle";
  }
}

}  // namespace
}  // namespace ostrel
