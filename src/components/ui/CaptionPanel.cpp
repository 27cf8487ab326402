/*
 * Draws a panel with bevels, a border and a caption bar, and passes layout and mouse input to
 * TCaptionPanelModel, which holds the button's rectangle and state. Each setter that changes
 * geometry calls Relayout. Relayout recomputes the bar height, gives the model the inner rectangle
 * and moves the contents margins so children sit below the bar. The model calls back through
 * OnDrawButton to repaint the button and through OnBtnClick to emit btnClick. paintEvent reads the
 * model's button rectangle, state and text rectangle, so Relayout must have run for the current
 * size and font.
 */
#include "components/ui/CaptionPanel.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "components/ui/DrawUtilsQt.h"

TCustomCaptionPanel::TCustomCaptionPanel(QWidget *parent) : TCustomCaptionPanel(QString(), parent) {}

TCustomCaptionPanel::TCustomCaptionPanel(const QString &caption, QWidget *parent)
    : QFrame(parent), caption_(caption)
{
    // Mouse tracking delivers moves without a pressed button, which the model needs to follow the
    // pointer over the button.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(false);
    // The repaint area is one pixel larger than the button on each side.
    model_.OnDrawButton = [this](TCaptionButtonState) { update(ButtonRect().adjusted(-1, -1, 1, 1)); };
    model_.OnBtnClick = [this] { emit btnClick(); };
    Relayout();
}

void TCustomCaptionPanel::SetCaption(const QString &caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    update();
}

void TCustomCaptionPanel::SetCaptionHeight(int height)
{
    // Clamped to 0..0xFFFF because Relayout hands the height to the model as std::uint16_t.
    height = qBound(0, height, 0xFFFF);
    if (height == captionHeight_)
        return;
    captionHeight_ = height;
    Relayout();
    update();
}

void TCustomCaptionPanel::SetButtonFlat(bool flat)
{
    if (flat == model_.ButtonFlat())
        return;
    model_.SetButtonFlat(flat);
    update();
}

void TCustomCaptionPanel::SetButtonVisible(bool visible)
{
    if (visible == model_.ButtonVisible())
        return;
    model_.SetButtonVisible(visible);
    Relayout();
    // Showing or hiding the button changes the text rectangle, hence the relayout; repaint draws
    // at once instead of queuing.
    repaint();
}

void TCustomCaptionPanel::SetAlignment(int alignment)
{
    alignment_ = alignment;
    update();
}

void TCustomCaptionPanel::SetBevelOuter(int bevel)
{
    bevelOuter_ = bevel;
    Relayout();
    update();
}

void TCustomCaptionPanel::SetBevelInner(int bevel)
{
    bevelInner_ = bevel;
    Relayout();
    update();
}

void TCustomCaptionPanel::SetBevelWidth(int width)
{
    bevelWidth_ = qMax(1, width);
    Relayout();
    update();
}

void TCustomCaptionPanel::SetBorderWidth(int width)
{
    borderWidth_ = qMax(0, width);
    Relayout();
    update();
}

int TCustomCaptionPanel::BarHeight() const
{
    // Room for the caption and the button's frame at any font size.
    return qMax(captionHeight_, fontMetrics().height() + 8);
}

QRect TCustomCaptionPanel::ButtonRect() const
{
    const TRect &r = model_.ButtonRect();
    // The model marks a hidden button with a negative Left, which becomes an empty QRect here.
    return r.Left < 0 ? QRect() : ToQRect(r);
}

QRect TCustomCaptionPanel::InnerRect() const
{
    // Example: BorderWidth 2, BevelOuter lowered, BevelInner none and BevelWidth 1 give an edge of
    // 3 on every side.
    int edge = borderWidth_;
    if (bevelOuter_ != bvNone)
        edge += bevelWidth_;
    if (bevelInner_ != bvNone)
        edge += bevelWidth_;
    return rect().adjusted(edge, edge, -edge, -edge);
}

void TCustomCaptionPanel::Relayout()
{
    model_.SetCaptionHeight(static_cast<std::uint16_t>(BarHeight()));
    const QRect inner = InnerRect();
    model_.Layout(FromQRect(inner), fontMetrics().height());
    // Children start below the bar.
    const int edge = inner.left();
    // rect() starts at 0, so inner.left() equals the bevel and border edge. The top margin adds
    // the bar so that laid-out children begin below it.
    setContentsMargins(edge, edge + BarHeight(), edge, edge);
}

QSize TCustomCaptionPanel::minimumSizeHint() const
{
    const QSize inner = QFrame::minimumSizeHint();
    const int button = model_.ButtonVisible() ? BarHeight() : 0;
    // Wide enough for the button plus about two average characters and 8 pixels, and tall enough
    // for the bar and the bottom margin.
    return QSize(qMax(inner.width(), button + 2 * fontMetrics().averageCharWidth() + 8),
                 qMax(inner.height(), BarHeight() + contentsMargins().bottom()));
}

void TCustomCaptionPanel::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    Relayout();
}

void TCustomCaptionPanel::changeEvent(QEvent *e)
{
    QFrame::changeEvent(e);
    // A new font or style changes BarHeight and the text metrics, so layout, size hint and
    // painting are all redone.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        Relayout();
        updateGeometry();
        update();
    }
}

void TCustomCaptionPanel::DrawBevel(QPainter &p, QRect &r, int bevel) const
{
    if (bevel == bvNone)
        return;
    const QPalette &pal = palette();
    // Draws bevelWidth_ nested one-pixel rectangles, shrinking r by one each pass; bvSpace only
    // shrinks, which leaves a gap. Because r is a reference, the caller goes on drawing inside the
    // bevel.
    for (int i = 0; i < bevelWidth_; ++i) {
        if (bevel != bvSpace) {
            const QColor topLeft = pal.color(bevel == bvLowered ? QPalette::Dark : QPalette::Light);
            const QColor bottomRight = pal.color(bevel == bvLowered ? QPalette::Light : QPalette::Dark);
            p.setPen(topLeft);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
        r.adjust(1, 1, -1, -1);
    }
}

void TCustomCaptionPanel::DrawButton(QPainter &p, TCaptionButtonState state) const
{
    const QRect r = ButtonRect();
    if (r.isEmpty())
        return;
    p.fillRect(r, palette().button());
    // An idle button gets only the bar colour. Hovering draws a raised tool-button panel, and
    // pressing draws a sunken one.
    if (state != cbsIdle) {
        QStyleOptionToolButton opt;
        opt.initFrom(this);
        opt.rect = r;
        opt.state = QStyle::State_Enabled | QStyle::State_AutoRaise;
        opt.state |= state == cbsPressed ? (QStyle::State_Sunken | QStyle::State_On)
                                         : (QStyle::State_Raised | QStyle::State_MouseOver);
        style()->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &p, this);
    }
    // The close glyph: a cross inside the button, in the text colour.
    const int inset = qMax(4, r.width() * 3 / 10);
    const QRectF glyph = QRectF(r.adjusted(inset, inset, -inset + 1, -inset + 1))
                             .translated(state == cbsPressed ? QPointF(1, 1) : QPointF());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    pen.setWidthF(qMax(1.0, r.width() / 14.0));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(glyph.topLeft(), glyph.bottomRight());
    p.drawLine(glyph.topRight(), glyph.bottomLeft());
    p.restore();
}

void TCustomCaptionPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    QRect r = rect();
    DrawBevel(p, r, bevelOuter_);
    // The window colour fills everything inside the outer bevel, border band included, before r
    // steps over the border.
    p.fillRect(r, pal.window());
    r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    DrawBevel(p, r, bevelInner_);

    // The bar with its raised frame.
    QRect bar(r.left(), r.top(), r.width(), BarHeight());
    p.fillRect(bar, pal.button());
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(bar.topLeft(), bar.topRight());
    p.drawLine(bar.topLeft(), bar.bottomLeft());
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(bar.bottomLeft(), bar.bottomRight());
    p.drawLine(bar.topRight(), bar.bottomRight());

    if (model_.ButtonVisible())
        DrawButton(p, model_.State());

    const QRect text = ToQRect(model_.TextRect());
    if (text.width() > 0 && !caption_.isEmpty()) {
        int flags = Qt::TextSingleLine | Qt::TextExpandTabs | Qt::AlignVCenter;
        // visualAlignment below mirrors left and right for right-to-left layouts.
        flags |= alignment_ == taLeftJustify ? Qt::AlignLeft
               : alignment_ == taRightJustify ? Qt::AlignRight : Qt::AlignHCenter;
        // A caption too long for the text rectangle is cut with an ellipsis at the right.
        const QString shown = fontMetrics().elidedText(caption_, Qt::ElideRight, text.width());
        p.setPen(pal.color(QPalette::ButtonText));
        style()->drawItemText(&p, text, int(QStyle::visualAlignment(layoutDirection(), Qt::Alignment(flags))),
                              pal, isEnabled(), shown, QPalette::ButtonText);
    }
}

void TCustomCaptionPanel::mousePressEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    // The model sees each event before QFrame's default handling.
    model_.MouseDown(at.x(), at.y());
    QFrame::mousePressEvent(e);
}

void TCustomCaptionPanel::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    model_.MouseMove(at.x(), at.y());
    QFrame::mouseMoveEvent(e);
}

void TCustomCaptionPanel::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    model_.MouseUp(at.x(), at.y());
    QFrame::mouseReleaseEvent(e);
}

void TCustomCaptionPanel::enterEvent(QEnterEvent *e)
{
    model_.MouseEnter();
    QFrame::enterEvent(e);
}

void TCustomCaptionPanel::leaveEvent(QEvent *e)
{
    model_.MouseLeave();
    QFrame::leaveEvent(e);
}
