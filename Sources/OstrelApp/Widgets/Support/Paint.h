#pragma once

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Models/Components/Palette.h"

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <string>

class QPainter;
class QWidget;

namespace ostrel::Paint {

QColor color(const Rgba& rgba);
QString text(const std::string& utf8);

// A theme icon for a symbol name, tinted in one colour, `size` pixels square at the given ratio.
QPixmap symbol(const std::string& name, int size, const QColor& tint, qreal devicePixelRatio = 1.0);

// The glass panel: shadow, face, then the inner border.
void glass(QPainter& painter, const QRectF& rect, qreal radius, const ComponentStyle::Glass& style,
           bool shadow = true);
// A filled circle whose edge looks blurred by `blur` (a glow or a soft shadow): the full colour
// up to `blur` inside the edge, half of it at the edge, clear `blur` outside it.
void softCircle(QPainter& painter, QPointF centre, qreal radius, qreal blur, const QColor& fill);
// The window backdrop: the three-stop gradient and, with glow, the radial tint.
void backdrop(QPainter& painter, const QRectF& rect, bool glow, const Rgba& tint);
// The icon tile: gradient face, gloss, border, white symbol.
void iconTile(QPainter& painter, const QRectF& rect, const std::string& symbolName, const Rgba& tint);

// The dark colour scheme, forced on the main window and the popover whatever the desktop's is.
void darkScheme(QWidget& widget);

}  // namespace ostrel::Paint
