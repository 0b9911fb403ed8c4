#pragma once

#include <QImage>
#include <QPixmap>

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// What the desktop and its clipboard offer the pages: an application bundle's icon and copying a
// text.
namespace AppWorkspace {

// The icon file the bundle names in its information list ("CFBundleIconFile", looked for in
// "Contents/Resources", ".icns" added when it has no extension), when it exists. Reads files only:
// callable on any thread.
std::optional<std::filesystem::path> bundleIconFile(const std::string& bundlePath);
// The icon of bundleIconFile() when this system can read that image; else a generic application
// symbol. `size` points square at the ratio given.
QPixmap appIcon(const std::string& bundlePath, int size, qreal devicePixelRatio);

// The image in `file` read, decoded (an SVG drawn) and scaled smoothly into `pixels` square,
// keeping its shape; a null image when there is no file or this system cannot read it. An image
// of one bit or a colour table is made a 32-bit one before it is scaled, so that its edges blend
// instead of falling into a pattern of dots. Touches no widget: callable on any thread.
QImage iconImage(const std::optional<std::filesystem::path>& file, int pixels);
// iconImage() of `size` points square at the ratio given, as a pixmap; a generic application
// symbol when there is none. Kept in Qt's pixmap cache by the file and the size.
QPixmap iconFromFile(const std::optional<std::filesystem::path>& file, int size, qreal devicePixelRatio);

// Replaces the clipboard's content with the text.
void copy(const std::string& text);

}  // namespace AppWorkspace
}  // namespace ostrel
