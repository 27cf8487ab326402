/*
 * Qt versions of the controls' drawing and window helpers: image transparency and cutting out
 * cells, the embossed disabled look, painting what lies under a control, placing windows on the
 * screen, shortening text, a replaceable error display, and file dialogs that show dates in the
 * program's locale. Rectangles pass through TRect by way of ToQRect and FromQRect, so the shared
 * routines (BitmapCellRect, FitRectToScreen, CenterRectOnScreen, ShortenedLength) do the
 * arithmetic and this code only adapts it to Qt. The error hook is one function-local static, read
 * by ShowControlError and replaced by SetControlErrorHook.
 */
#include "components/ui/DrawUtilsQt.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QThread>
#include <QTreeView>
#include <QWidget>

QColor TransparentColorOf(const QImage &image)
{
    // A null image has no pixel to read, so a fixed colour stands in for it.
    if (image.isNull())
        return QColor(0xFF, 0x00, 0xFF);
    // This is the bottom-left pixel; pixelColor needs a valid position, so the image must not be
    // null here.
    return image.pixelColor(0, image.height() - 1);
}

QImage WithTransparency(const QImage &image, const QColor &transparent)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // The image's own alpha always wins. An invalid colour leaves the ARGB copy untouched.
    if (image.hasAlphaChannel() || !transparent.isValid())
        return out;
    // Only the RGB bits are compared, so an opaque key pixel matches whatever alpha it has after
    // conversion. A match becomes 0, which is fully transparent.
    const QRgb key = transparent.rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key)
                line[x] = 0;
    }
    return out;
}

QPixmap CopyBitmapCell(const QPixmap &source, int cols, int index, int rows)
{
    const qreal dpr = source.devicePixelRatio();
    // The cell is worked out from the pixmap's size in device pixels, the same units copy() takes.
    const TRect cell = BitmapCellRect(TSize{source.width(), source.height()}, cols, rows, index);
    QPixmap out = source.copy(ToQRect(cell));
    // The copy is given the source's ratio so that it draws at the same logical size.
    out.setDevicePixelRatio(dpr);
    return out;
}

QImage MakeEmbossedBitmap(const QImage &image, const QColor &outline, const QColor &back, bool drawHighlight,
                          const QColor &shadow, const QColor &highlight)
{
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(src.size(), QImage::Format_ARGB32);
    out.setDevicePixelRatio(image.devicePixelRatio());
    // An invalid back colour fills with 0, which gives the transparent back.
    out.fill(back.isValid() ? back.rgba() : 0);
    const QRgb outlineRgb = outline.rgb() & 0xFFFFFF;
    // A pixel belongs to the shape when it lies inside the image, is at least half opaque (alpha
    // 128 or more), and is either the outline colour or darker than gray 192.
    auto shape = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= src.width() || y >= src.height())
            return false;
        const QRgb p = src.pixel(x, y);
        if (qAlpha(p) < 128)
            return false;
        return (p & 0xFFFFFF) == outlineRgb || qGray(p) < 192;
    };
    // The highlight offset is one logical pixel: 1 at ratio 1, 2 at ratio 2. A pixel that is not
    // shape but has shape up-left of it gets the highlight, so the highlight shows below and to
    // the right of the shadow.
    const int step = qMax(1, qRound(image.devicePixelRatio()));
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            if (shape(x, y))
                out.setPixel(x, y, shadow.rgba());
            else if (drawHighlight && shape(x - step, y - step))
                out.setPixel(x, y, highlight.rgba());
        }
    return out;
}

QImage MakeDisabledBitmap(const QImage &image, const QColor &outline)
{
    // The shadow is the disabled palette's Dark colour and the highlight is the Light colour;
    // QColor() gives the transparent back.
    const QPalette pal = QApplication::palette();
    return MakeEmbossedBitmap(image, outline, QColor(), true, pal.color(QPalette::Disabled, QPalette::Dark),
                              pal.color(QPalette::Light));
}

void PaintParentImage(QWidget *control, QPainter &painter)
{
    QWidget *parent = control ? control->parentWidget() : nullptr;
    if (!parent)
        return;
    const QRect area = control->geometry();
    // Only the control's area of the parent is rendered. That area's top-left lands at the
    // painter's origin, so the control's own coordinates line up.
    parent->render(&painter, QPoint(0, 0), QRegion(area), QWidget::DrawWindowBackground);
    // children() runs from the bottom of the stacking order to the top. Stopping at the control
    // keeps only the siblings beneath it.
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w)
            continue;
        if (w == control)
            break;
        if (!w->isVisible() || w->isWindow() || !w->geometry().intersects(area))
            continue;
        const QRect overlap = w->geometry().intersected(area);
        // Each overlapping sibling is drawn at its offset from the control's top-left, and only
        // over the part that overlaps; the source region is in the sibling's own coordinates.
        w->render(&painter, overlap.topLeft() - area.topLeft(), QRegion(overlap.translated(-w->pos())),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
}

void DropPendingMessage(QObject *receiver, QEvent::Type type)
{
    // A pending quit is never removed.
    if (type == QEvent::Quit)
        return;
    QCoreApplication::removePostedEvents(receiver, type);
}

void FitRectToScreen(QRect &rect, const QRect &screen)
{
    TRect r = FromQRect(rect);
    ::FitRectToScreen(r, FromQRect(screen));
    rect = ToQRect(r);
}

QRect AvailableScreenArea(const QWidget *widget)
{
    QScreen *screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, a fixed 1024x768 area stands in so the callers can still place
    // windows.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void CenterWindowOnScreen(QWidget *window)
{
    if (!window)
        return;
    const QRect frame = window->frameGeometry();
    // Only the frame's size is used; the window is moved and not resized.
    const TRect r = CenterRectOnScreen(TSize{frame.width(), frame.height()}, FromQRect(AvailableScreenArea(window)));
    window->move(r.Left, r.Top);
}

QString ShortenTextToWidth(const QString &text, const QFontMetrics &metrics, int maxWidth)
{
    const QString dots = QStringLiteral("...");
    // The measure gets k < 0 for the whole text and k >= 0 for the first k characters plus "...".
    // A negative result means the whole text fits.
    const int keep = ShortenedLength(int(text.size()), maxWidth, [&](int k) {
        return k < 0 ? metrics.horizontalAdvance(text) : metrics.horizontalAdvance(text.left(k) + dots);
    });
    return keep < 0 ? text : text.left(keep) + dots;
}

bool IsActiveWindowOfThisThread()
{
    QWidget *active = QApplication::activeWindow();
    return active && active->thread() == QThread::currentThread();
}

namespace {

TControlErrorHook &ErrorHook()
{
    // The hook is created on first use. An empty function means no hook is set.
    static TControlErrorHook hook;
    return hook;
}

} // namespace

void SetControlErrorHook(TControlErrorHook hook) { ErrorHook() = std::move(hook); }

void ShowControlError(QWidget *parent, const QString &text)
{
    // A set hook replaces the message box completely.
    if (ErrorHook()) {
        ErrorHook()(parent, text);
        return;
    }
    QMessageBox::warning(parent ? parent->window() : nullptr, QApplication::applicationName(), text);
}

namespace {

// The file dialog's model as it stands, but the dates of its "Date
// Modified" column written by the program's locale.
class TLocaleDatesModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Column 3 of QFileSystemModel is its date-modified column. Every other column and role
        // passes through unchanged.
        constexpr int DateColumn = 3;
        if (role == Qt::DisplayRole && index.column() == DateColumn)
            if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel()))
                return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

void ShowDatesInProgramLocale(QFileDialog &dialog)
{
    // Only Qt's own dialog has a model to show through.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The dialog owns the proxy and deletes it.
    dialog.setProxyModel(new TLocaleDatesModel(&dialog));
    // Qt sizes the date column for a two-digit year and the places list for
    // English names: both are widened to what the language in use writes.
    const QFontMetrics metrics(dialog.font());
    // The margin is two widths of "W", added to each measured width.
    const int margin = metrics.horizontalAdvance(QLatin1Char('W')) * 2;
    auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (details) {
        constexpr int DateColumn = 3;
        // A sample date is formatted in the program's locale to measure how wide the date column
        // must be; the column is only ever widened, never made narrower.
        const QString widest = QLocale().toString(QDateTime(QDate(2088, 12, 28), QTime(20, 58)), QLocale::ShortFormat);
        QHeaderView *header = details->header();
        header->resizeSection(DateColumn,
                              std::max(header->sectionSize(DateColumn), metrics.horizontalAdvance(widest) + margin));
    }
    // These are Qt's own child widgets, found by object name. If any is missing, or the splitter
    // does not have exactly two panes, the splitter and the dialog keep their sizes.
    auto *places = dialog.findChild<QAbstractItemView *>(QStringLiteral("sidebar"));
    auto *splitter = dialog.findChild<QSplitter *>(QStringLiteral("splitter"));
    if (!details || !places || !splitter || splitter->count() != 2)
        return;
    const int placesWidth = places->sizeHintForColumn(0) + margin;
    const int detailsWidth = details->header()->length() + margin;
    splitter->setSizes({placesWidth, detailsWidth});
    // The dialog grows to show both whole, within the screen.
    const int wanted = placesWidth + detailsWidth + 2 * margin;
    const int room = AvailableScreenArea(&dialog).width();
    // The width is clamped to the screen. For example, a size hint of 600, a wanted width of 800
    // and room of 1920 give 800; room of 700 gives 700, even below the hint.
    dialog.resize(std::min(std::max(dialog.sizeHint().width(), wanted), room), dialog.sizeHint().height());
}
