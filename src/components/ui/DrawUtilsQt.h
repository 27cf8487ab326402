#pragma once
// The drawing, window and text routines of the controls, on Qt: cutting
// cells out of images, the disabled (embossed) look of an image, painting
// what lies under a control, dropping a pending event, fitting and centring
// windows on the screen, and shortening a text to a width.
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>

#include "components/DrawUtils.h"

class QFileDialog;
class QFontMetrics;
class QObject;
class QPainter;
class QWidget;

inline QRect ToQRect(const TRect &r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
inline TRect FromQRect(const QRect &r) { return Bounds(r.left(), r.top(), r.width(), r.height()); }

// The colour an image without an alpha channel treats as transparent: its
// bottom-left pixel.
QColor TransparentColorOf(const QImage &image);
// The image with that colour (or its own alpha) as transparency, as ARGB.
QImage WithTransparency(const QImage &image, const QColor &transparent);

// Cell `index` of an image of cols x rows equal cells (column index mod cols,
// row index div cols); an image keeps its transparency. A source of another
// kind (a picture to be drawn) lands on silver (0xC0C0C0).
QPixmap CopyBitmapCell(const QPixmap &source, int cols, int index, int rows);

// The disabled look of an image: the shape of its dark opaque pixels in the
// shadow colour, with (when drawHighlight) a copy one pixel right and down
// in the highlight colour underneath, on the back colour (transparent back
// when back is invalid). Pixels of the outline colour count as shape too.
QImage MakeEmbossedBitmap(const QImage &image, const QColor &outline, const QColor &back, bool drawHighlight,
                          const QColor &shadow, const QColor &highlight);
// The embossed look in the application's button colours, on a transparent back.
QImage MakeDisabledBitmap(const QImage &image, const QColor &outline = Qt::black);

// Paints what lies under the control into painter (whose origin is the
// control's top-left): the parent's background and every visible sibling
// before the control that overlaps it.
void PaintParentImage(QWidget *control, QPainter &painter);

// Removes the pending events of this type posted to receiver; a pending
// quit request is never dropped.
void DropPendingMessage(QObject *receiver, QEvent::Type type);

void FitRectToScreen(QRect &rect, const QRect &screen);
// Centres a top-level window on its screen's available area, fitted to it,
// without resizing or activating it.
void CenterWindowOnScreen(QWidget *window);
// The available area of the screen a widget is on (the primary screen when
// it has none).
QRect AvailableScreenArea(const QWidget *widget = nullptr);

// The text itself when it fits maxWidth, else its first characters and "...".
QString ShortenTextToWidth(const QString &text, const QFontMetrics &metrics, int maxWidth);

// True when the active window belongs to this program (and this thread).
bool IsActiveWindowOfThisThread();

// The file dialogs show the modification dates of the files in the
// program's locale (QLocale(): month names and date order of the language in
// use), not in the system's.
void ShowDatesInProgramLocale(QFileDialog &dialog);

// Shows an error a control meets on its own (a failing repeated click, a
// date that is no date) in a message box over parent; tests replace it.
void ShowControlError(QWidget *parent, const QString &text);
using TControlErrorHook = std::function<void(QWidget *parent, const QString &text)>;
// An empty hook restores the message box.
void SetControlErrorHook(TControlErrorHook hook);
