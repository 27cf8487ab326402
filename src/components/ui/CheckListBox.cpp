/*
 * Shows a TCheckListModel as a QListView with a check column beside each text. TCheckListItemModel
 * hands the items' CP1251 texts to Qt through FromCp1251. TCheckListDelegate reads check states,
 * enabled flags and box settings straight from the box while painting. Changes come back through
 * callbacks set in the constructor: list changes reset the Qt model, repaints refresh single rows,
 * and state changes and check clicks become signals. Clicks and the space, plus and minus keys go
 * to the items' ClickAt and KeyPress. SetIniStorage ties saving and restoring the items to a
 * TIniLink.
 */
#include "components/ui/CheckListBox.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextOption>

#include "components/FormPlacementModel.h"
#include "components/ui/FormPlacement.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

using platform::FromCp1251;
using platform::ToCp1251;

} // namespace

// The items as Qt's list sees them: texts only; states are drawn by the delegate.
class TCheckListItemModel : public QAbstractListModel {
public:
    explicit TCheckListItemModel(TCheckListModel &items, QObject *parent) : QAbstractListModel(parent), items_(items) {}
    // A flat list: a valid parent has no children.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : items_.Count(); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= items_.Count())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return FromCp1251(items_.Text(index.row()));
        return {};
    }
    void Reset()
    {
        // Nothing happens between begin and end because the data already lives in items_; the pair
        // makes the view drop and re-read every row.
        beginResetModel();
        endResetModel();
    }
    void RowChanged(int row)
    {
        const QModelIndex i = index(row);
        // Only this row is repainted, and the delegate then reads its state afresh.
        emit dataChanged(i, i);
    }

private:
    TCheckListModel &items_;
};

class TCheckListDelegate : public QStyledItemDelegate {
public:
    explicit TCheckListDelegate(TExCheckListBox *box) : QStyledItemDelegate(box), box_(box) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        Q_UNUSED(option);
        // The width is the text width plus the check column (CheckWidth + 2). The height follows
        // ItemHeightOf, so variable owner-draw rows can differ.
        return QSize(box_->ItemWidth(index.row()) + box_->CheckWidth() + 2, box_->ItemHeightOf(index.row()));
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        const TCheckListModel &items = box_->Items();
        const bool rtl = option.direction == Qt::RightToLeft;
        // Example, left to right: a 200-pixel row at x 0 with CheckWidth 13 gives a 15-pixel
        // column, so the text starts at x 15 and the check spans 0 to 14. Right to left, the text
        // ends at 184 and the check starts at 185.
        const int column = box_->CheckWidth() + 2;
        QRect text = option.rect;
        QRect check = option.rect;
        if (rtl) {
            text.setRight(text.right() - column);
            check.setLeft(text.right() + 1);
        } else {
            text.setLeft(text.left() + column);
            check.setRight(text.left() - 1);
        }
        const QPalette &pal = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        // Focus is taken from the box rather than from the option, so a selected row uses the
        // active highlight only while the box has focus.
        const bool focused = box_->hasFocus();
        const bool enabled = items.ItemEnabled(row) && box_->isEnabled();
        QColor back = pal.color(QPalette::Base);
        QColor ink = pal.color(QPalette::Text);
        if (selected) {
            // With GraySelection, an unfocused selection is drawn in button colours instead of the
            // inactive highlight.
            if (box_->GraySelection() && !focused) {
                back = pal.color(QPalette::Button);
                ink = pal.color(QPalette::ButtonText);
            } else {
                back = pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
                ink = pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
            }
        }
        if (!enabled)
            ink = pal.color(QPalette::Disabled, QPalette::Text);
        p->fillRect(text, back);

        // The check, centred in its column.
        QStyleOptionButton indicator;
        indicator.initFrom(box_);
        const int iw = box_->style()->pixelMetric(QStyle::PM_IndicatorWidth);
        const int ih = box_->style()->pixelMetric(QStyle::PM_IndicatorHeight);
        // Example: a 15-pixel column and a 13-pixel indicator leave a one-pixel offset.
        indicator.rect = QRect(check.left() + (check.width() - iw) / 2, check.top() + (check.height() - ih) / 2, iw, ih);
        indicator.state = QStyle::State_None;
        if (enabled)
            indicator.state |= QStyle::State_Enabled;
        switch (items.ItemState(row)) {
        case cbChecked: indicator.state |= QStyle::State_On; break;
        case cbGrayed: indicator.state |= QStyle::State_NoChange; break;
        default: indicator.state |= QStyle::State_Off; break;
        }
        switch (items.CheckKind()) {
        case ckRadioButtons:
            box_->style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &indicator, p, box_);
            break;
        case ckCheckMarks:
            if (items.ItemState(row) != cbUnchecked) {
                // A tick alone, without a box.
                p->save();
                QPen pen(items.ItemState(row) == cbGrayed || !enabled ? pal.color(QPalette::Disabled, QPalette::Text)
                                                                       : pal.color(QPalette::Text));
                // Example: an indicator 13 pixels high gives a pen of about 1.86 and a tick inset
                // about 2.2 pixels across and 3.25 down. Grayed and disabled items draw the tick
                // in the disabled text colour.
                pen.setWidthF(qMax(1.5, ih / 7.0));
                p->setPen(pen);
                p->setRenderHint(QPainter::Antialiasing);
                const QRectF r = QRectF(indicator.rect).adjusted(ih / 6.0, ih / 4.0, -ih / 6.0, -ih / 4.0);
                p->drawPolyline(QPolygonF({QPointF(r.left(), r.center().y()), QPointF(r.left() + r.width() / 3, r.bottom()),
                                           QPointF(r.right(), r.top())}));
                p->restore();
            }
            break;
        default:
            box_->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicator, p, box_);
            break;
        }

        // Owner-draw styles with OnDrawItem get the text rectangle with pen and font already set.
        // The painter is restored afterwards, and the delegate still draws the focus frame.
        if (box_->Style() != lbStandard && box_->OnDrawItem) {
            p->save();
            p->setPen(ink);
            p->setFont(option.font);
            box_->OnDrawItem(*p, row, text, option.state);
            p->restore();
            DrawFocus(p, option, text, back);
            return;
        }
        // The text two pixels in, centred in its height.
        const QRect inner = text.adjusted(2, 0, -2, 0);
        p->setPen(ink);
        p->setFont(option.font);
        const QString s = index.data().toString();
        if (box_->TabWidth() >= 1) {
            QTextOption to(Qt::Alignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
            // Tab stops are TabWidth quarters of the width of '0'. For example, TabWidth 8 with a
            // 7-pixel '0' puts them 14 pixels apart.
            to.setTabStopDistance(box_->TabWidth() * QFontMetricsF(option.font).horizontalAdvance(QLatin1Char('0')) / 4.0);
            to.setWrapMode(QTextOption::NoWrap);
            p->drawText(QRectF(inner), s, to);
        } else {
            p->drawText(inner, int(rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, s);
        }
        DrawFocus(p, option, text, back);
    }

private:
    void DrawFocus(QPainter *p, const QStyleOptionViewItem &option, const QRect &text, const QColor &back) const
    {
        // The frame needs both the current-item flag and focus in the box itself.
        if ((option.state & QStyle::State_HasFocus) && box_->hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(box_);
            focus.rect = text;
            focus.backgroundColor = back;
            box_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, box_);
        }
    }

    TExCheckListBox *box_;
};

TExCheckListBox::TExCheckListBox(QWidget *parent) : QListView(parent)
{
    model_ = new TCheckListItemModel(items_, this);
    setModel(model_);
    setItemDelegate(new TCheckListDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // List changes reset the whole Qt model, while check and item repaints each refresh one row.
    items_.OnItemsChanged = [this] { model_->Reset(); };
    items_.OnRepaintCheck = [this](int i) { model_->RowChanged(i); };
    items_.OnRepaintItem = [this](int i) { model_->RowChanged(i); };
    items_.OnStateChange = [this](int i) { emit stateChange(i); };
    items_.OnClickCheck = [this] { emit clickCheck(); };
    // clicked() is emitted whenever the current row changes, by mouse or keyboard, not only on a
    // click.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { emit clicked(); });
}

TExCheckListBox::~TExCheckListBox()
{
    // Cleared in the destructor body, before items_ and the other members are destroyed, so no
    // callback can reach model_ or emit on this box afterwards.
    items_.OnItemsChanged = nullptr;
    items_.OnRepaintCheck = nullptr;
    items_.OnRepaintItem = nullptr;
    items_.OnStateChange = nullptr;
    items_.OnClickCheck = nullptr;
}

// Texts are stored as CP1251 and converted back with FromCp1251 when read.
int TExCheckListBox::AddItem(const QString &text) { return items_.Add(ToCp1251(text)); }

QString TExCheckListBox::ItemText(int index) const { return FromCp1251(items_.Text(index)); }

void TExCheckListBox::SetItemHeight(int height)
{
    itemHeight_ = qMax(0, height);
    UpdateRows();
}

void TExCheckListBox::SetStyle(int style)
{
    style_ = qBound(int(lbStandard), style, int(lbOwnerDrawVariable));
    // Items of their own heights are measured one by one.
    setUniformItemSizes(style_ != lbOwnerDrawVariable);
    UpdateRows();
}

void TExCheckListBox::SetGraySelection(bool on)
{
    graySelection_ = on;
    viewport()->update();
}

void TExCheckListBox::SetTabWidth(int width)
{
    tabWidth_ = qMax(0, width);
    viewport()->update();
}

void TExCheckListBox::SetColumns(int columns)
{
    columns_ = qMax(0, columns);
    if (columns_ > 0) {
        setFlow(QListView::TopToBottom);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
    } else {
        setFlow(QListView::TopToBottom);
        setWrapping(false);
    }
    UpdateRows();
}

void TExCheckListBox::UpdateRows()
{
    if (columns_ > 0)
        setGridSize(QSize((width() + columns_ - 3) / columns_, RowHeight()));
    else
        setGridSize(QSize());
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void TExCheckListBox::SetMultiSelect(bool on)
{
    multiSelect_ = on;
    // With MultiSelect on, ExtendedSelect picks shift and control ranges over plain toggling of
    // rows. Without MultiSelect, only one row can be selected at a time.
    setSelectionMode(!on ? QAbstractItemView::SingleSelection
                     : extendedSelect_ ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::MultiSelection);
}

void TExCheckListBox::SetExtendedSelect(bool on)
{
    extendedSelect_ = on;
    // Re-applying SetMultiSelect lets the two settings be set in either order.
    SetMultiSelect(multiSelect_);
}

int TExCheckListBox::CheckWidth() const { return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this); }

int TExCheckListBox::RowHeight() const
{
    const int text = fontMetrics().height();
    // Rows are at least as tall as the font, the check indicator and ItemHeight.
    return qMax(qMax(text, style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)), itemHeight_);
}

QSize TExCheckListBox::sizeHint() const
{
    // An empty list still asks for one row's height.
    int widest = 0, height = Count() > 0 ? 0 : RowHeight();
    for (int i = 0; i < Count(); ++i) {
        widest = qMax(widest, ItemWidth(i));
        height += ItemHeightOf(i);
    }
    const int frame = 2 * frameWidth();
    return QSize(widest + CheckWidth() + 2 + frame, height + frame);
}

int TExCheckListBox::ItemWidth(int index) const
{
    // The extra 'x' and 4 pixels leave a margin past the text. Owner-draw styles may change the
    // width through OnGetItemWidth.
    int width = fontMetrics().horizontalAdvance(ItemText(index) + QLatin1Char('x')) + 4;
    if (style_ != lbStandard && OnGetItemWidth)
        OnGetItemWidth(index, width);
    return width;
}

int TExCheckListBox::ItemHeightOf(int index) const
{
    if (style_ != lbOwnerDrawVariable || !OnMeasureItem)
        return RowHeight();
    // OnMeasureItem starts from ItemHeight and may set any height for variable rows.
    int height = itemHeight_;
    OnMeasureItem(index, height);
    return height;
}

QRect TExCheckListBox::ItemRect(int index) const { return visualRect(model_->index(index)); }

int TExCheckListBox::ItemAtPos(const QPoint &pos) const
{
    const QModelIndex i = indexAt(pos);
    return i.isValid() ? i.row() : -1;
}

int TExCheckListBox::ItemIndex() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void TExCheckListBox::SetItemIndex(int index)
{
    if (index < 0 || index >= Count())
        setCurrentIndex(QModelIndex());
    else
        setCurrentIndex(model_->index(index));
}

void TExCheckListBox::Clicked(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint at = e->position().toPoint();
    const int index = ItemAtPos(at);
    if (index < 0)
        return;
    const QRect r = ItemRect(index);
    // ClickAt gets the row's horizontal span, with right + 1 as its exclusive end, the check width
    // and the direction. Other buttons and clicks on no row never reach it.
    items_.ClickAt(index, at.x(), r.left(), r.right() + 1, CheckWidth(), layoutDirection() == Qt::RightToLeft);
}

void TExCheckListBox::mousePressEvent(QMouseEvent *e)
{
    // The list's own selection handling comes before the check click, and a double click is passed
    // on the same way.
    QListView::mousePressEvent(e);
    Clicked(e);
}

void TExCheckListBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    QListView::mouseDoubleClickEvent(e);
    Clicked(e);
}

void TExCheckListBox::keyPressEvent(QKeyEvent *e)
{
    const QString typed = e->text();
    if (typed.size() == 1 && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const char c = typed[0].toLatin1();
        // Only space, plus and minus without Ctrl or Alt go to KeyPress with the current row. When
        // it returns false, the key falls through to the list's normal handling.
        if ((c == ' ' || c == '+' || c == '-') && items_.KeyPress(c, ItemIndex())) {
            e->accept();
            return;
        }
    }
    QListView::keyPressEvent(e);
}

void TExCheckListBox::focusInEvent(QFocusEvent *e)
{
    QListView::focusInEvent(e);
    // Selection colours and the focus frame depend on the box's focus, so all rows are repainted.
    viewport()->update();
}

void TExCheckListBox::focusOutEvent(QFocusEvent *e)
{
    QListView::focusOutEvent(e);
    viewport()->update();
}

void TExCheckListBox::changeEvent(QEvent *e)
{
    QListView::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        UpdateRows();
}

void TExCheckListBox::SetIniStorage(TIniLink *link)
{
    // Only the old link's connections to this box are dropped.
    if (iniStorage_)
        disconnect(iniStorage_, nullptr, this, nullptr);
    iniStorage_ = link;
    if (!link)
        return;
    // The section is worked out at save or restore time, so it uses the window class and
    // objectName of that moment.
    auto section = [this, link] {
        QWidget *form = window();
        const std::string formClass = form ? form->metaObject()->className() : "";
        return link->RootSection() + DefaultControlSection(formClass, objectName().toStdString());
    };
    connect(link, &TIniLink::OnSavePlacement, this, [this, link, section] {
        // A box without an objectName, or a link without an ini object, is skipped.
        if (!objectName().isEmpty() && link->IniObject())
            items_.SaveToIni(*link->IniObject(), section());
    });
    connect(link, &TIniLink::OnRestorePlacement, this, [this, link, section] {
        if (!objectName().isEmpty() && link->IniObject())
            items_.LoadFromIni(*link->IniObject(), section());
    });
}
