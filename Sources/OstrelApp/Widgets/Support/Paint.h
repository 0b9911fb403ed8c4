#pragma once

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Models/Components/Palette.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QMarginsF>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QObject;
class QPainter;
class QRegion;
class QWidget;

namespace ostrel::Paint {

QColor color(const Rgba& rgba);
QString text(const std::string& utf8);
// The text for a label that wraps, with a break opportunity (a zero-width space) wherever more
// than `longest` characters in a row offer none, so that a word as long as a command line wraps
// instead of widening the label. Text that already breaks (words, Chinese) is left as it is.
QString breakable(const std::string& utf8, int longest = 24);
// The text for a label that wraps, with each path in it kept on one line: a line may break after a
// slash, which split "(/usr)" into "(/" and "usr)"; a word joiner after every slash that a
// character follows takes that break away (the joiner draws nothing).
QString wholePaths(const std::string& utf8);

// A theme icon for a symbol name, tinted in one colour, `size` pixels square at the given ratio.
// Drawn from the theme files loadSymbols() or loadSymbolsInBackground() read: drawing reads no
// file and waits for none. A symbol asked for before the files are read is drawn as nothing of
// the same size, and the reading starts if none runs; when it ends, a label showing such a
// placeholder is given its symbol, and every window is repainted.
QPixmap symbol(const std::string& name, int size, const QColor& tint, qreal devicePixelRatio = 1.0);
// symbol() as an icon that draws the symbol as it stands whenever it is drawn (a placeholder
// until the files are read, the symbol after), turned clockwise by `rotation` degrees.
QIcon symbolIcon(const std::string& name, int size, const QColor& tint, qreal devicePixelRatio = 1.0,
                 int rotation = 0);
// Reads the file of every theme icon the symbols are drawn from (SymbolTable::iconNames) into
// memory (again), on the calling thread (tests). Looked for in the desktop's icon theme, then
// Adwaita, then hicolor, in the icon folders of this system, or in `iconFolders` when given (each
// holding theme folders, as /usr/share/icons does). A name no theme has is drawn as the fallback
// icon, a fallback none has as nothing.
void loadSymbols(std::optional<QStringList> iconFolders = std::nullopt);
// Reads them as loadSymbols() does, on a thread of its own: the caller lists no icon folder and
// reads no icon file (listing a theme's folders costs the window's thread a long turn, and they
// may lie on a slow disk or a share). The application does it at start-up, before anything is
// shown. The files are taken in on the window's thread when the reading ends (its event loop
// running).
void loadSymbolsInBackground(std::optional<QStringList> iconFolders = std::nullopt);
// Whether symbols are drawn from files read (else as placeholders).
bool symbolsRead();
// A number that changes whenever files read are taken in: a picture drawn with symbols and kept
// is drawn again when it changes.
int symbolsGeneration();
// Calls `then` on the window's thread once the symbols' files are read: at once when they are,
// else when the reading ends (started if none runs), unless `context` is gone by then.
void whenSymbolsRead(QObject* context, std::function<void()> then);
// Called with each theme folder the readings list, on the thread that lists it (for tests; set
// before a reading starts).
void watchSymbolFolders(std::function<void(const QString& folder)> listed);

// The glass panel: face, then the inner border. Its drop shadow lies outside the panel and is
// drawn under it by glassShadow() (a GlassPanel casts it as a halo).
void glass(QPainter& painter, const QRectF& rect, qreal radius, const ComponentStyle::Glass& style);
// The glass panel's drop shadow: black 0.25, blur 14, 8 down; `kept` as shadow() takes it.
void glassShadow(QPainter& painter, const QRectF& rect, qreal radius, bool kept = true);
// How far glassShadow() reaches past the panel's rectangle, per edge.
QMarginsF glassShadowReach();

// The shadow of a rounded rectangle: its shape blurred by `blur` (a Gaussian of deviation blur/2,
// as the platform's shadow radius), filled with `color` and moved by `offset`. The blurred corners
// are made once per radius, blur and colour and stretched along the edges. `kept`: the shadow of
// each size is put together once and copied from then on (a shadow of few sizes drawn again and
// again); else the slices are drawn straight into the painter, and no picture of the size is made
// (the shadow of a panel whose size follows its content, which would make one at every change).
void shadow(QPainter& painter, const QRectF& rect, qreal radius, qreal blur, const QColor& color,
            QPointF offset = {}, bool kept = true);
// Blurs an image's pixels in place by `blur` (as shadow() does); premultiplied ARGB images.
void blur(QImage& image, qreal blur);

// The keyboard focus ring: a 2-point accent outline just inside `rect`, its corners of `radius`.
void focusRing(QPainter& painter, const QRectF& rect, qreal radius);
// A filled circle whose edge looks blurred by `blur` (a glow or a soft shadow): the full colour
// up to `blur` inside the edge, half of it at the edge, clear `blur` outside it.
void softCircle(QPainter& painter, QPointF centre, qreal radius, qreal blur, const QColor& fill);
// The window backdrop: the three-stop gradient and, with glow, the radial tint.
void backdrop(QPainter& painter, const QRectF& rect, bool glow, const Rgba& tint);
// Copies `picture` (its device pixel ratio set), its top-left at `at`, into each rectangle of
// `region` it reaches, under a clip of that rectangle alone: a copy clipped to one rectangle is a
// plain blend of rows, where a clip of many rectangles goes through Qt's span filler, which hands
// larger areas to other threads and waits for them.
void copyPicture(QPainter& painter, const QRegion& region, const QPixmap& picture, QPointF at = {});

// A widget's backdrop (see backdrop()), drawn once per size, pixel ratio, glow and tint and copied
// from then on: every change inside a window repaints the backdrop under it. The picture is as
// large as the window, and a window's first drawing, a new size or a new look would pay for a
// picture's worth of fresh memory and gradient on the window's thread, in one turn, on top of
// drawing the window itself. The window's thread never makes it: until the picture of the present
// size and look is there, the backdrop is drawn straight into the region being painted (the same
// pixels), and the picture is made on another thread and taken when it comes.
class BackdropPicture {
 public:
  BackdropPicture();
  ~BackdropPicture();
  BackdropPicture(const BackdropPicture&) = delete;
  BackdropPicture& operator=(const BackdropPicture&) = delete;

  // Paints the parts of `widget` in `region`, from a widget's paint event.
  void paint(QWidget& widget, const QRegion& region, bool glow, const Rgba& tint);
  // Whether the paints copy a picture of this size in device pixels, ratio, glow and tint.
  bool copies(QSize pixels, qreal ratio, bool glow, const Rgba& tint) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};
// The icon tile: gradient face, gloss, border, white symbol with its small shadow.
void iconTile(QPainter& painter, const QRectF& rect, const std::string& symbolName, const Rgba& tint);
// The tile's own shadow under it: its colour at 0.45, blur 0.18 and 0.08 down of its size.
void iconTileShadow(QPainter& painter, const QRectF& rect, const Rgba& tint);
// How far iconTileShadow() reaches past a tile of `size`, per edge.
QMarginsF iconTileShadowReach(qreal size);

// The dark colour scheme, forced on the main window and the popover whatever the desktop's is.
void darkScheme(QWidget& widget);

}  // namespace ostrel::Paint
