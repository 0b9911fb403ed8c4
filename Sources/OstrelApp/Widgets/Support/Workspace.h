#pragma once

#include <QPixmap>

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// What the desktop and its clipboard offer the pages: an application bundle's icon and copying a
// text.
namespace AppWorkspace {

// The icon the bundle names in its information list ("CFBundleIconFile", looked for in
// "Contents/Resources", ".icns" added when it has no extension) when this system can read that
// image; else a generic application symbol. `size` points square at the ratio given.
QPixmap appIcon(const std::string& bundlePath, int size, qreal devicePixelRatio);

// The image in `file` scaled into `size` points square at the ratio given, keeping its shape;
// a generic application symbol when there is no file or this system cannot read it. Kept in
// Qt's pixmap cache by the file and the size.
QPixmap iconFromFile(const std::optional<std::filesystem::path>& file, int size, qreal devicePixelRatio);

// Replaces the clipboard's content with the text.
void copy(const std::string& text);

}  // namespace AppWorkspace
}  // namespace ostrel
