#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The widget tests draw with the fonts scripts/install-deps installs and with no other, so that a
// font a developer or another package added (Noto Sans Mono, say) changes no picture.
TEST(TestFonts, OnlyTheProjectsOwnFontsAreSeen) {
  const QStringList families = QFontDatabase::families();
  ASSERT_FALSE(families.isEmpty());
  // fonts-dejavu-core's three families, and the generic names Qt lists beside them
  const QStringList latin = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Sans Serif", "Serif", "Monospace"};
  for (const QString& family : families) {
    const bool ours = latin.contains(family) || family.startsWith("Noto Sans CJK ") ||
                      family.startsWith("Noto Serif CJK ") || family.startsWith("Noto Sans Mono CJK ");
    EXPECT_TRUE(ours) << family.toStdString();
  }
  EXPECT_EQ(QFontInfo(QFont("monospace")).family(), "DejaVu Sans Mono");
  EXPECT_EQ(QFontInfo(QFont("sans-serif")).family(), "DejaVu Sans");
  EXPECT_TRUE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains("Noto Sans CJK SC"));
  EXPECT_TRUE(QFontMetrics(QFont("sans-serif")).inFont(QChar(0x78C1))) << "Chinese text has its glyphs";
}

}  // namespace
