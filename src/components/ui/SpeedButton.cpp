/*
 * Implements speed buttons: glyph strips cut into per-state images kept in shared pixmap lists,
 * and the widget that draws them and feeds Qt events to its model. TGlyphList keeps pixmaps in
 * reusable slots. TGlyphCache is a process-wide instance, created by the first TExButtonGlyph and
 * deleted by the last one if no lists remain; it hands out one list per cell size and pixel ratio.
 * TExButtonGlyph slices its bitmap into up to five columns, builds each state's image on first use
 * and lays out glyph, caption and drop-down mark. TExSpeedButton passes mouse, hover and timer
 * events to its model and acts through callbacks set in Init.
 */
#include "components/ui/SpeedButton.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QWindow>
#include <qdrawutil.h>

#include <exception>

#include "components/ui/DrawUtilsQt.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

// ---- glyph lists and their cache

TGlyphList::TGlyphList(int width, int height, qreal ratio) : width_(width), height_(height), ratio_(ratio) {}

// The first free slot is reused, otherwise one is appended, so indexes stay stable until Delete.
// With slots [used, free, used], Add returns 1.
int TGlyphList::Add(const QPixmap &image)
{
    size_t slot = 0;
    while (slot < used_.size() && used_[slot])
        ++slot;
    if (slot == used_.size()) {
        images_.emplace_back();
        used_.push_back(false);
    }
    images_[slot] = image;
    used_[slot] = true;
    ++count_;
    return static_cast<int>(slot);
}

// Out-of-range or already freed indexes are ignored. The slot stays in place so that other indexes
// remain valid.
void TGlyphList::Delete(int index)
{
    const auto i = static_cast<size_t>(index);
    if (index < 0 || i >= used_.size() || !used_[i])
        return;
    used_[i] = false;
    images_[i] = QPixmap();
    --count_;
}

namespace {

// The shared cache. It exists while at least one glyph does, and may outlive them while it still
// holds lists.
TGlyphCache *cacheInstance = nullptr;
// The number of live TExButtonGlyph objects.
int glyphObjects = 0;

} // namespace

TGlyphCache *TGlyphCache::Instance() { return cacheInstance; }

// Searches newest first and compares ratios fuzzily, so 2.0 and 2.0000001 share a list. A missing
// list is created, and the cache owns it.
TGlyphList *TGlyphCache::GetList(int width, int height, qreal ratio)
{
    for (auto it = lists_.rbegin(); it != lists_.rend(); ++it)
        if ((*it)->Width() == width && (*it)->Height() == height && qFuzzyCompare((*it)->Ratio(), ratio))
            return it->get();
    lists_.push_back(std::make_unique<TGlyphList>(width, height, ratio));
    return lists_.back().get();
}

// Only an empty list is dropped, so a list still holding another glyph's images stays. Unknown
// pointers are ignored.
void TGlyphCache::ReturnList(TGlyphList *list)
{
    if (!list || list->Count() != 0)
        return;
    for (auto it = lists_.begin(); it != lists_.end(); ++it)
        if (it->get() == list) {
            lists_.erase(it);
            return;
        }
}

void DrawImageListDisabled(const TGlyphList &list, QPainter &painter, int x, int y, int index, bool highlight,
                           const QColor &shadow, const QColor &highlightColor)
{
    if (index < 0 || index >= list.Capacity())
        return;
    const QPixmap &image = list.Image(index);
    // The embossed grey image keeps the source's pixel ratio, so it is drawn at the same logical
    // size as the normal glyph.
    QImage look = MakeEmbossedBitmap(image.toImage(), Qt::black, QColor(), highlight, shadow, highlightColor);
    look.setDevicePixelRatio(image.devicePixelRatio());
    painter.drawImage(QPoint(x, y), look);
}

// ---- glyph

TExButtonGlyph::TExButtonGlyph()
{
    // The first glyph creates the cache; later ones only add to the count.
    if (glyphObjects++ == 0 && !cacheInstance)
        cacheInstance = new TGlyphCache;
}

TExButtonGlyph::~TExButtonGlyph()
{
    // Invalidate runs first and hands the list back, so the cache can be empty by the time the
    // last glyph checks it.
    Invalidate();
    if (--glyphObjects == 0 && cacheInstance && cacheInstance->Empty()) {
        delete cacheInstance;
        cacheInstance = nullptr;
    }
}

void TExButtonGlyph::SetGlyph(const QPixmap &glyph)
{
    Invalidate();
    original_ = glyph;
    if (!glyph.isNull()) {
        const QImage image = glyph.toImage();
        // A bitmap with alpha keeps its own transparency. Otherwise TransparentColorOf picks the
        // colour treated as transparent.
        transparent_ = image.hasAlphaChannel() ? QColor(Qt::transparent) : TransparentColorOf(image);
        const int n = GlyphCountOf(glyph.width(), glyph.height(), numGlyphs_);
        // If GlyphCountOf gives 0, the previous column count is kept.
        if (n > 0)
            numGlyphs_ = n;
    }
    if (OnChange)
        OnChange();
}

void TExButtonGlyph::SetNumGlyphs(int count)
{
    // Clamped to 1..5: 0 becomes 1 and 7 becomes 5. An unchanged count keeps the cached images.
    count = qBound(1, count, 5);
    if (count == numGlyphs_)
        return;
    Invalidate();
    numGlyphs_ = count;
    if (OnChange)
        OnChange();
}

QSize TExButtonGlyph::GlyphSize() const
{
    if (GlyphCountOf(original_.width(), original_.height(), numGlyphs_) == 0)
        return QSize();
    const qreal r = original_.devicePixelRatio();
    // The result is in device-independent pixels. A 128 x 32 strip of 4 glyphs at ratio 2 gives
    // 128 / 4 / 2 = 16 by 32 / 2 = 16.
    return QSize(qRound(original_.width() / numGlyphs_ / r), qRound(original_.height() / r));
}

void TExButtonGlyph::Invalidate()
{
    // Frees every cached state image and resets its index to -1, so the next draw rebuilds it.
    // This runs on a new bitmap, a new count, or a palette or style change.
    for (int &i : indexes_) {
        if (i >= 0 && list_)
            list_->Delete(i);
        i = -1;
    }
    if (list_ && cacheInstance)
        cacheInstance->ReturnList(list_);
    list_ = nullptr;
}

int TExButtonGlyph::CreateButtonGlyph(TButtonState state)
{
    // A bitmap without height or width has no images.
    if (GlyphCountOf(original_.width(), original_.height(), numGlyphs_) == 0)
        return -1;
    const int s = static_cast<int>(state);
    // indexes_ caches one list slot per state; a built state is returned at once.
    if (indexes_[static_cast<size_t>(s)] >= 0)
        return indexes_[static_cast<size_t>(s)];
    // With fewer than three columns there is no pressed image, so Down shares Up's image and
    // index.
    if (state == bsDown && numGlyphs_ < 3)
        return CreateButtonGlyph(bsUp);

    const qreal ratio = original_.devicePixelRatio();
    const int w = original_.width() / numGlyphs_;
    const int h = original_.height();
    // The list is chosen by cell size and ratio. The cache exists here because this glyph does.
    if (!list_)
        list_ = cacheInstance->GetList(w, h, ratio);
    const int column = GlyphColumnOf(state, numGlyphs_);
    // GlyphColumnOf picks the strip column for this state and column count.
    const QImage cell = original_.copy(column * w, 0, w, h).toImage();
    const QImage source = WithTransparency(cell, transparent_);
    const QPalette pal = QApplication::palette();
    QImage image;
    switch (state) {
    case bsUp:
    case bsDown:
    case bsExclusive:
        image = source;
        break;
    case bsDisabled:
        // A second column supplies the disabled image; a single-column strip has it derived.
        image = numGlyphs_ >= 2 ? source : MakeDisabledBitmap(source);
        break;
    case bsInactive:
        // Only a five-column strip has its own inactive image.
        if (numGlyphs_ == 5) {
            image = source;
        } else {
            // Every pixel but the transparent and the button-face ones gray.
            image = source;
            // Alpha is masked off so pixels compare on colour alone. Button-face pixels stay
            // untouched because they are background.
            const QRgb face = pal.color(QPalette::Button).rgb() & 0xFFFFFF;
            for (int y = 0; y < image.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = line[x];
                    if (qAlpha(p) == 0 || (p & 0xFFFFFF) == face)
                        continue;
                    const int g = GrayLevelOf(qRed(p), qGreen(p), qBlue(p));
                    line[x] = qRgba(g, g, g, qAlpha(p));
                }
            }
        }
        break;
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // The ratio is set again so the pixmap draws at its logical size.
    pixmap.setDevicePixelRatio(ratio);
    indexes_[static_cast<size_t>(s)] = list_->Add(pixmap);
    return indexes_[static_cast<size_t>(s)];
}

void TExButtonGlyph::DrawGlyph(QPainter &painter, const QPoint &at, TButtonState state)
{
    const int index = CreateButtonGlyph(state);
    // -1 means the bitmap is empty; nothing is drawn.
    if (index < 0 || !list_)
        return;
    painter.drawPixmap(at, list_->Image(index));
}

int TExButtonGlyph::TextFlags() const
{
    int flags = Qt::AlignVCenter | Qt::TextShowMnemonic;
    if (WordWrap)
        flags |= Qt::TextWordWrap;
    // Left and right justification map directly; any other value centres the text.
    flags |= Alignment == taLeftJustify ? Qt::AlignLeft : Alignment == taRightJustify ? Qt::AlignRight
                                                                                      : Qt::AlignHCenter;
    return flags;
}

void TExButtonGlyph::DrawCaption(QPainter &painter, const QString &caption, const QRect &bounds,
                                 TButtonState state, const QWidget *widget)
{
    if (caption.isEmpty())
        return;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QPalette pal = widget ? widget->palette() : QApplication::palette();
    // visualAlignment swaps left and right in a right-to-left layout.
    const int flags = int(QStyle::visualAlignment(widget ? widget->layoutDirection() : Qt::LeftToRight,
                                                  Qt::Alignment(TextFlags())));
    // Only the disabled state passes enabled = false, and the style then draws the text greyed.
    style->drawItemText(&painter, bounds, flags, pal, state != bsDisabled, caption, QPalette::ButtonText);
}

TButtonLayoutResult TExButtonGlyph::LayoutButton(const QFontMetrics &metrics, const QRect &client,
                                                 const QString &caption, TButtonLayout layout, int margin,
                                                 int spacing, bool popupMark, QString *shown) const
{
    TButtonLayoutParams p;
    p.Client = FromQRect(client);
    const QSize g = GlyphSize();
    p.Glyph = TSize{g.width(), g.height()};
    p.Layout = layout;
    p.Margin = margin;
    p.Spacing = spacing;
    p.PopupMark = popupMark;
    // ButtonTextSpace is the room left for text once glyph, margins, spacing and mark are placed.
    const TSize space = ButtonTextSpace(p);
    QString text = caption;
    // Without wrapping, each line is shortened to that width on its own. With wrapping, the full
    // caption is measured.
    if (!WordWrap) {
        QStringList lines = caption.split(QLatin1Char('\n'));
        for (QString &line : lines)
            line = ShortenTextToWidth(line, metrics, space.Width);
        text = lines.join(QLatin1Char('\n'));
    }
    TSize size;
    if (!caption.isEmpty()) {
        // The 0x3FFF height is a large bound, so only the width constrains. Vertical centring is
        // dropped so the rectangle starts at the top. The result is clipped to the available
        // space.
        const QRect r = metrics.boundingRect(QRect(0, 0, space.Width, 0x3FFF), TextFlags() & ~Qt::AlignVCenter,
                                             text);
        size = TSize{qMin(r.width(), space.Width), qMin(r.height(), space.Height)};
    }
    if (shown)
        *shown = text;
    // PlaceButtonContent positions glyph, text and mark from the measured text size.
    return PlaceButtonContent(p, size, !caption.isEmpty());
}

QRect TExButtonGlyph::Draw(QPainter &painter, const QRect &client, const QPoint &offset, const QString &caption,
                           TButtonLayout layout, int margin, int spacing, bool popupMark, TButtonState state,
                           const QWidget *widget)
{
    // The widget's font is preferred; without a widget, the painter's font is used.
    const QFontMetrics metrics = widget ? widget->fontMetrics() : QFontMetrics(painter.font());
    QString shown;
    const TButtonLayoutResult r = LayoutButton(metrics, client, caption, layout, margin, spacing, popupMark, &shown);
    DrawGlyph(painter, QPoint(r.GlyphPos.X, r.GlyphPos.Y) + offset, state);
    const QRect text = ToQRect(r.TextBounds).translated(offset);
    DrawCaption(painter, shown, text, state, widget);
    if (popupMark) {
        // A downward triangle of rows 7, 5, 3 and 1 pixels.
        const QPalette pal = widget ? widget->palette() : QApplication::palette();
        const QPoint at = QPoint(r.MarkPos.X, r.MarkPos.Y) + offset;
        auto triangle = [&](const QPoint &p, const QColor &c) {
            // Row r is 7 - 2r wide and starts r pixels further right, so every row is centred:
            // widths 7, 5, 3 and 1, with the apex three rows below the top.
            for (int row = 0; row < 4; ++row)
                painter.fillRect(p.x() + row, p.y() - 1 + row, 7 - 2 * row, 1, c);
        };
        // When disabled, a light copy one pixel down-right sits under a dim one, giving an etched
        // look.
        if (state == bsDisabled) {
            triangle(at + QPoint(1, 1), pal.color(QPalette::Light));
            triangle(at, pal.color(QPalette::Disabled, QPalette::ButtonText));
        } else {
            triangle(at, pal.color(QPalette::ButtonText));
        }
    }
    return text;
}

// ---- the button

TExSpeedButton::TExSpeedButton(QWidget *parent) : QWidget(parent) { Init(); }

TExSpeedButton::TExSpeedButton(const QString &caption, QWidget *parent) : QWidget(parent)
{
    Init();
    SetCaption(caption);
}

TExSpeedButton::~TExSpeedButton()
{
    // A menu that is our child goes after us: it must not call back.
    if (menu_)
        disconnect(menu_, nullptr, this, nullptr);
    if (action_)
        disconnect(action_, nullptr, this, nullptr);
    // Members are destroyed after this body, so the callbacks that touch the widget are cleared
    // before the model goes.
    model_.OnRepaint = nullptr;
    model_.OnTimerStop = nullptr;
}

void TExSpeedButton::Init()
{
    // The default 25 x 25 size. Under the fixed size policy, layouts use sizeHint instead.
    resize(25, 25);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    // The click that closes our drop-down menu is not passed on to us.
    setAttribute(Qt::WA_NoMouseReplay, true);
    // Clicking the button never takes the focus from another widget.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A new glyph can change the size hint, hence updateGeometry as well as a repaint.
    glyph_.OnChange = [this] {
        updateGeometry();
        update();
    };
    model_.OnRepaint = [this] { update(); };
    model_.OnClick = [this] { Click(); };
    // The model reports a group change here; Broadcast passes it on to the sibling buttons.
    model_.OnBroadcast = [this](int group, bool senderDown, bool allowAllUp) {
        Broadcast(group, senderDown, allowAllUp);
    };
    model_.OnTimerStart = [this](int interval) { StartTimer(interval); };
    model_.OnTimerStop = [this] {
        if (timer_)
            timer_->stop();
    };
    model_.OnMouseEnter = [this] { emit mouseEntered(); };
    model_.OnMouseLeave = [this] { emit mouseLeft(); };
}

void TExSpeedButton::SetCaption(const QString &caption)
{
    // An unchanged caption skips the shortcut regrab and relayout.
    if (caption == caption_)
        return;
    caption_ = caption;
    UpdateMnemonic();
    updateGeometry();
    update();
}

void TExSpeedButton::SetFlat(bool on)
{
    model_.SetFlat(on);
    setAttribute(Qt::WA_Hover, true);
}

void TExSpeedButton::SetLayout(int layout)
{
    model_.SetLayout(static_cast<TButtonLayout>(layout));
    updateGeometry();
}

void TExSpeedButton::SetSpacing(int spacing)
{
    model_.SetSpacing(spacing);
    updateGeometry();
}

void TExSpeedButton::SetAlignment(int alignment)
{
    glyph_.Alignment = static_cast<TAlignment>(alignment);
    update();
}

void TExSpeedButton::SetWordWrap(bool on)
{
    glyph_.WordWrap = on;
    updateGeometry();
    update();
}

void TExSpeedButton::SetDropDownMenu(QMenu *menu)
{
    menu_ = menu;
    model_.SetHasDropDownMenu(menu != nullptr);
    if (menu)
        connect(menu, &QObject::destroyed, this, [this] { model_.SetHasDropDownMenu(false); });
    updateGeometry();
}

void TExSpeedButton::SetAction(QAction *action)
{
    // The previous action is disconnected so its changes no longer reach this button.
    if (action_)
        disconnect(action_, nullptr, this, nullptr);
    action_ = action;
    if (!action)
        return;
    connect(action, &QAction::changed, this, &TExSpeedButton::ActionChanged);
    ActionChanged();
}

void TExSpeedButton::ActionChanged()
{
    if (!action_)
        return;
    SetCaption(action_->text());
    setToolTip(action_->toolTip());
    setEnabled(action_->isEnabled());
    setVisible(action_->isVisible());
    // The checked state is mirrored only for buttons in a group (GroupIndex not 0).
    if (GroupIndex() != 0)
        SetDown(action_->isChecked());
    // The action's icon is used only when the button has no glyph. It is taken at the style's
    // small icon size and the screen ratio, as a single glyph.
    if (glyph_.Glyph().isNull() && !action_->icon().isNull()) {
        const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        SetGlyph(action_->icon().pixmap(QSize(side, side), devicePixelRatioF()));
        SetNumGlyphs(1);
    }
}

void TExSpeedButton::UpdateMnemonic()
{
    // The old mnemonic is released before the new one is grabbed. "&Open" grabs Alt+O; a caption
    // without a mnemonic leaves shortcutId_ at 0.
    if (shortcutId_ != 0)
        releaseShortcut(shortcutId_);
    shortcutId_ = 0;
    const QKeySequence key = QKeySequence::mnemonic(caption_);
    if (!key.isEmpty())
        shortcutId_ = grabShortcut(key);
}

bool TExSpeedButton::event(QEvent *e)
{
    if (e->type() == QEvent::Shortcut) {
        auto *se = static_cast<QShortcutEvent *>(e);
        // An id of 0 means no shortcut. A disabled button still takes the event but does not
        // click.
        if (se->shortcutId() == shortcutId_ && shortcutId_ != 0) {
            if (isEnabled())
                Click();
            return true;
        }
    }
    return QWidget::event(e);
}

void TExSpeedButton::Click()
{
    // A non-zero modal result ends the enclosing dialog with that code before clicked is emitted.
    if (modalResult_ != 0)
        if (auto *dialog = qobject_cast<QDialog *>(window()))
            dialog->done(modalResult_);
    emit clicked();
    if (action_)
        action_->trigger();
}

// Only buttons with the same parent widget are told. Each one's model decides by group whether it
// matters.
void TExSpeedButton::Broadcast(int group, bool senderDown, bool allowAllUp)
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    for (QObject *o : parent->children())
        if (auto *b = qobject_cast<TExSpeedButton *>(o); b && b != this)
            b->model_.ButtonPressed(group, senderDown, allowAllUp);
}

namespace {

// Swallows the next left-button press that lands inside a button: the click
// that closed the button's menu, which Qt hands on once the menu is gone.
// It lives until the events already queued have been delivered.
class TClosingClickEater : public QObject {
public:
    // Parented to the button, so it goes with it. The zero-delay timer deletes it after events
    // already queued have been delivered.
    explicit TClosingClickEater(QWidget *button) : QObject(button), button_(button)
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(0, this, [this] { deleteLater(); });
    }
    ~TClosingClickEater() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *receiver, QEvent *e) override
    {
        if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonDblClick)
            return false;
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() != Qt::LeftButton || !button_)
            return false;
        const QPoint global = me->globalPosition().toPoint();
        const bool inside = QRect(button_->mapToGlobal(QPoint(0, 0)), button_->size()).contains(global);
        // The press may reach either the button or its window's QWindow, so both count as ours.
        const bool ours = receiver == button_.data() ||
                          receiver == static_cast<QObject *>(button_->window()->windowHandle());
        if (!inside || !ours)
            return false;
        // After the first swallowed press the filter removes itself, so only one click is eaten.
        qApp->removeEventFilter(this);
        return true;
    }

private:
    QPointer<QWidget> button_;
};

} // namespace

void TExSpeedButton::ShowDropDownMenu()
{
    // exec runs a nested event loop, during which anything, including this button, may be
    // destroyed.
    QPointer<TExSpeedButton> self(this);
    if (menu_) {
        // DropDownMenuOrigin gives a local point from the model's menu position, the alignment,
        // the button size and the menu width.
        const TPoint p = DropDownMenuOrigin(model_.MenuPosition(), menuAlignment_, width(), height(),
                                            menu_->sizeHint().width());
        menu_->exec(mapToGlobal(QPoint(p.X, p.Y)));
    }
    // A command of the menu may have closed the window with the button.
    if (!self)
        return;
    new TClosingClickEater(this);
    model_.MenuClosed(width(), height());
}

void TExSpeedButton::StartTimer(int interval)
{
    if (!timer_) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, &TExSpeedButton::TimerTick);
    }
    timer_->start(interval);
}

void TExSpeedButton::TimerTick()
{
    try {
        model_.TimerTick();
    } catch (const std::exception &e) {
        // The timer is stopped; the failure is shown like any other.
        ShowControlError(this, platform::FromCp1251(e.what()));
    }
}

TMouseButton TExSpeedButton::ButtonOf(Qt::MouseButton b)
{
    // Any button other than left and right counts as middle.
    return b == Qt::LeftButton ? mbLeft : b == Qt::RightButton ? mbRight : mbMiddle;
}

void TExSpeedButton::mousePressEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    // A true result means the press opens the menu. The return skips tracking, because
    // ShowDropDownMenu already updated the model.
    if (model_.MouseDown(ButtonOf(e->button()), at.x(), at.y(), width(), height())) {
        ShowDropDownMenu();
        return;
    }
    if (e->button() != Qt::LeftButton)
        UpdateTracking();
}

void TExSpeedButton::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    model_.MouseMove(at.x(), at.y(), width(), height());
}

void TExSpeedButton::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    // MouseUp may click, and the click may destroy the button (for example by closing its dialog),
    // hence the guard.
    QPointer<TExSpeedButton> self(this);
    model_.MouseUp(ButtonOf(e->button()), at.x(), at.y(), width(), height());
    if (self)
        UpdateTracking();
}

void TExSpeedButton::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A double click first acts as a press; dblClicked follows only if the model accepts it.
    mousePressEvent(e);
    if (model_.AcceptsDblClick())
        emit dblClicked();
}

void TExSpeedButton::UpdateTracking()
{
    // Hover counts only when the button is visible, enabled, under the mouse and in this thread's
    // active window.
    const bool over = isVisible() && isEnabled() && underMouse() && IsActiveWindowOfThisThread();
    model_.UpdateTracking(over);
}

void TExSpeedButton::enterEvent(QEnterEvent *e)
{
    // Entering registers when our window is active, or when no window is.
    if (IsActiveWindowOfThisThread() || QApplication::activeWindow() == nullptr)
        model_.MouseEntered();
    QWidget::enterEvent(e);
}

void TExSpeedButton::leaveEvent(QEvent *e)
{
    model_.MouseLeft();
    QWidget::leaveEvent(e);
}

void TExSpeedButton::changeEvent(QEvent *e)
{
    switch (e->type()) {
    case QEvent::EnabledChange:
        model_.SetEnabled(isEnabled());
        UpdateTracking();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // The glyph images depend on palette and style (the inactive image keeps the button-face
        // colour), so they are rebuilt.
        glyph_.Invalidate();
        update();
        break;
    case QEvent::FontChange:
        updateGeometry();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(e);
}

void TExSpeedButton::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    UpdateTracking();
}

void TExSpeedButton::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // A hidden button is never tracked as under the mouse.
    model_.UpdateTracking(false);
}

QSize TExSpeedButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const QSize g = glyph_.GlyphSize();
    QSize t;
    if (!caption_.isEmpty())
        t = fm.boundingRect(QRect(0, 0, 0x3FFF, 0x3FFF), glyph_.TextFlags() & ~Qt::TextWordWrap, caption_).size();
    const bool both = !g.isEmpty() && !t.isEmpty();
    // A negative spacing or margin means the default of 4. Spacing applies only when both glyph
    // and text exist.
    const int spacing = both ? (Spacing() >= 0 ? Spacing() : 4) : 0;
    const int margin = Margin() >= 0 ? Margin() : 4;
    const int mark = model_.PopupMark() ? (g.isEmpty() || Layout() == blGlyphLeft ? DropDownArrowWidth : 6) : 0;
    // Frame and content offset: 2 pixels on each side, one more for the
    // pressed look.
    const int frame = 2 * 2 + 1;
    QSize content;
    if (Layout() == blGlyphLeft || Layout() == blGlyphRight)
        content = QSize(g.width() + spacing + t.width() + mark + 2 * margin, qMax(g.height(), t.height()) + 4);
    else
        content = QSize(qMax(g.width() + (g.isEmpty() ? 0 : mark), t.width() + (g.isEmpty() ? mark : 0)) + 2 * margin,
                        g.height() + spacing + t.height() + 4);
    // Never smaller than a square of font height plus 8; for a 13-pixel font that is 21.
    const int side = fm.height() + 8;
    return QSize(qMax(content.width() + frame, side), qMax(content.height() + frame, side));
}

// The minimum equals the hint, so layouts never shrink the button.
QSize TExSpeedButton::minimumSizeHint() const { return sizeHint(); }

void TExSpeedButton::DrawFrame(QPainter &p, QRect &r) const
{
    const TFrameLook look = model_.Frame();
    const bool flat = model_.Flat();
    const bool oldLook = model_.Style() == bsWin31;
    if (look == TFrameLook::None) {
        // Even without a frame the content is inset by 2, so it does not shift when the frame
        // appears.
        r.adjust(2, 2, -2, -2);
        return;
    }
    const bool pressed = look == TFrameLook::Pressed;
    if (oldLook) {
        // The bsWin31 style draws the classic bevel instead of the current style's panel.
        qDrawWinButton(&p, r, palette(), pressed, nullptr);
    } else {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = r;
        if (isEnabled())
            opt.state |= QStyle::State_Enabled;
        if (pressed)
            opt.state |= QStyle::State_Sunken | (State() == bsExclusive ? QStyle::State_On : QStyle::State_None);
        else
            opt.state |= QStyle::State_Raised;
        if (model_.MouseInControl())
            opt.state |= QStyle::State_MouseOver;
        // Flat buttons draw as an auto-raising tool-button panel.
        if (flat) {
            QStyleOptionToolButton tool;
            tool.initFrom(this);
            tool.rect = r;
            tool.state = opt.state | QStyle::State_AutoRaise;
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &tool, &p, this);
        } else {
            style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, this);
        }
    }
    r.adjust(2, 2, -2, -2);
}

void TExSpeedButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    // A transparent button skips the background fill.
    if (!model_.Transparent())
        p.fillRect(r, palette().button());
    DrawFrame(p, r);
    // The checkered fill is used only with the bsWin31 style.
    if (model_.Checkered() && model_.Style() == bsWin31)
        p.fillRect(r, QBrush(palette().color(QPalette::Light), Qt::Dense4Pattern));
    // Pressed content moves one pixel down and right.
    if (model_.ContentPressed())
        r.translate(1, 1);
    PaintContent(p, r, model_.PopupMark(), model_.DrawState());
}

void TExSpeedButton::PaintContent(QPainter &painter, const QRect &rect, bool popupMark, TButtonState state)
{
    glyph_.Draw(painter, rect, QPoint(), caption_, model_.Layout(), model_.Margin(), model_.Spacing(), popupMark,
                state, this);
}

TExTimerSpeedButton::TExTimerSpeedButton(QWidget *parent) : TExSpeedButton(parent)
{
    // Timer buttons use the bsWin31 look and let the model run its timer.
    SetStyle(bsWin31);
    SetAllowTimer(true);
}
