/*
 * Builds the date pickers on TExCalendar, a 7 x 7 grid (a heading row and six weeks) drawn from a
 * calendar model. TPopupCalendar is the drop-down of a combo edit, and TSelectDateDlg is the modal
 * dialog run by RunDateDialog. Both put four navigation buttons (previous year, previous month,
 * next month, next year) and a title label above a grid. The buttons call the grid's navigation
 * methods, and the grid's changed signal refreshes the title from the model. The drop-down closes
 * through FinishPopup when a day is released and exchanges its value as a date number. The dialog
 * accepts on Enter, OK or a double click.
 */
#include "components/ui/PopupCalendar.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/ui/DrawUtilsQt.h"
#include "components/ui/SpeedButton.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

using platform::FromCp1251;

// The buttons' hints ("text before | is the short hint").
QString DefaultHint(int i)
{
    // The order matches the button indices 0..3 used by NavButton and SetHints, so i must be in
    // that range.
    static const char *const hints[] = {"Previous Year", "Previous Month", "Next Month", "Next Year"};
    return QCoreApplication::translate("PopupCalendar", hints[i]);
}

// A title bar button: repeats while held, old look, an arrow glyph.
TExTimerSpeedButton *NavButton(QWidget *parent, int which, int side)
{
    // The button is square with the given side. Its glyph is 6 pixels shorter and painted in the
    // button's text colour at the screen's pixel ratio.
    auto *b = new TExTimerSpeedButton(parent);
    // A frame only under the mouse, like the buttons of Qt's own calendar.
    b->SetFlat(true);
    b->SetGrayedInactive(false);
    b->setFixedSize(side, side);
    b->SetGlyph(NavigationGlyph(which, side - 6, b->palette().color(QPalette::ButtonText), b->devicePixelRatioF()));
    b->setToolTip(DefaultHint(which));
    return b;
}

// Double clicks on a label.
class TDblClickFilter : public QObject {
public:
    TDblClickFilter(QObject *parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // The action runs on a double click, and false is returned so the label still gets the
        // event.
        if (e->type() == QEvent::MouseButtonDblClick)
            action_();
        return false;
    }

private:
    std::function<void()> action_;
};

} // namespace

QPixmap NavigationGlyph(int which, int height, const QColor &color, qreal ratio)
{
    // One arrow for a month, two for a year; left for back, right for on.
    height = qMax(6, height);
    // A height below 6 is raised to 6, and each arrow is two thirds of the height wide. At height
    // 12, an arrow is 8 wide, so a year glyph is 16 x 12.
    const int arrow = height * 2 / 3;
    // Indices 0 and 3 (the year buttons) get two arrows, and indices 0 and 1 point left.
    const bool twice = which == 0 || which == 3;
    const bool left = which < 2;
    const int width = twice ? 2 * arrow : arrow;
    // The pixmap is allocated in device pixels and tagged with the ratio, so it keeps its logical
    // size on high-density screens.
    QPixmap pixmap(qRound(width * ratio), qRound(height * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
        const qreal x0 = i * arrow;
        QPolygonF tri;
        if (left)
            tri << QPointF(x0 + arrow, 0) << QPointF(x0, height / 2.0) << QPointF(x0 + arrow, height);
        else
            tri << QPointF(x0, 0) << QPointF(x0 + arrow, height / 2.0) << QPointF(x0, height);
        p.drawPolygon(tri);
    }
    return pixmap;
}

// ---- the day grid

TExCalendar::TExCalendar(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Cells sit on the Base colour of the palette, as in text views.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    model_.OnChange = [this] {
        update();
        emit changed();
    };
    // Every repaint request from the model repaints the whole grid, whatever its flag.
    model_.OnRepaint = [this](bool) { update(); };
}

void TExCalendar::SetWeekendColor(const QColor &color)
{
    weekendColor_ = color;
    update();
}

QString TExCalendar::CellText(int col, int row) const { return FromCp1251(model_.CellText(col, row)); }

QRect TExCalendar::CellRect(int col, int row) const
{
    // Each cell is followed by a 1-pixel gap that takes the lines. With ColWidth 20 and RowHeight
    // 14, cell (2, 1) starts at x = 42, y = 15.
    return QRect(col * (model_.ColWidth() + 1), row * (model_.RowHeight() + 1), model_.ColWidth(),
                 model_.RowHeight());
}

QSize TExCalendar::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Columns fit "00" and the widest heading text plus 8. Rows are the font height plus 4, and 6
    // pixels are added around the grid.
    int cell = fm.horizontalAdvance(QStringLiteral("00"));
    for (int c = 0; c < 7; ++c)
        cell = qMax(cell, fm.horizontalAdvance(CellText(c, 0)));
    return QSize(7 * (cell + 8) + 6, 7 * (fm.height() + 4) + 6);
}

// Equal to the size hint, so layouts never squeeze the grid below what its texts need.
QSize TExCalendar::minimumSizeHint() const { return sizeHint(); }

void TExCalendar::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The base handler runs first, then the model re-lays out its cells for the new size.
    model_.SetClientSize(width(), height(), 1, true);
}

void TExCalendar::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // A new font changes the size hint, so layouts are told to ask again.
    if (e->type() == QEvent::FontChange)
        updateGeometry();
}

void TExCalendar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    const QColor lines = pal.color(QPalette::Midlight);
    for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 7; ++col) {
            const QRect r = CellRect(col, row);
            const QString text = CellText(col, row);
            QColor ink = pal.color(QPalette::Text);
            if (row == 0) {
                p.fillRect(r, pal.color(QPalette::Button));
                ink = pal.color(QPalette::ButtonText);
            } else if (col == model_.SelectedCol() && row == model_.SelectedRow() && !text.isEmpty()) {
                p.fillRect(r, pal.color(hasFocus() || !focusPolicy() ? QPalette::Active : QPalette::Inactive,
                                        QPalette::Highlight));
                ink = pal.color(QPalette::HighlightedText);
            } else if (model_.IsWeekendColumn(col)) {
                // The weekend colour applies only to day cells that are neither the heading nor
                // the selection.
                ink = weekendColor_;
            }
            // When disabled, every text, including heading and selection, takes the disabled text
            // colour.
            if (!isEnabled())
                ink = pal.color(QPalette::Disabled, QPalette::Text);
            // Today's cell gets a sunken frame on its cell edges before its text is drawn.
            if (FramesToday() && model_.IsToday(col, row)) {
                // Sunken: shadow above and left, light below and right.
                p.setPen(pal.color(QPalette::Dark));
                p.drawLine(r.topLeft(), r.topRight());
                p.drawLine(r.topLeft(), r.bottomLeft());
                p.setPen(pal.color(QPalette::Light));
                p.drawLine(r.bottomLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomRight());
            }
            p.setPen(ink);
            p.drawText(r, Qt::AlignCenter, text);
        }
    }
    // The heading's line, and the grid's lines in the dialog's calendar.
    p.setPen(lines);
    const int w = 7 * (model_.ColWidth() + 1) - 1;
    const int h = 7 * (model_.RowHeight() + 1) - 1;
    // The heading line lies in the gap under row 0.
    p.drawLine(0, model_.RowHeight(), w, model_.RowHeight());
    // The full grid lines are drawn only when today is not framed. Row lines start at row 2
    // because the line above row 1 is the heading line.
    if (!FramesToday()) {
        for (int row = 2; row < 7; ++row)
            p.drawLine(0, row * (model_.RowHeight() + 1) - 1, w, row * (model_.RowHeight() + 1) - 1);
        for (int col = 1; col < 7; ++col)
            p.drawLine(col * (model_.ColWidth() + 1) - 1, 0, col * (model_.ColWidth() + 1) - 1, h);
    }
}

void TExCalendar::mousePressEvent(QMouseEvent *e)
{
    int col, row;
    const QPoint at = e->position().toPoint();
    // Only a left press on a cell selects it; other presses are still taken.
    if (e->button() == Qt::LeftButton && model_.CellAt(at.x(), at.y(), col, row))
        model_.ClickCell(col, row);
    // Taken here: the window around the grid does not see it.
    e->accept();
}

void TExCalendar::mouseReleaseEvent(QMouseEvent *e)
{
    int col, row;
    const QPoint at = e->position().toPoint();
    const bool plain = !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    // dayReleased fires only for a plain left release on a non-empty day cell below the heading. A
    // release with Shift, Ctrl or Alt, or on the heading, does not close the popup.
    if (e->button() == Qt::LeftButton && plain && model_.CellAt(at.x(), at.y(), col, row) && row >= 1 &&
        !model_.CellText(col, row).empty())
        emit dayReleased();
    e->accept();
}

void TExCalendar::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The double click is first handled as a press, so the cell under the mouse is selected before
    // dblClicked.
    mousePressEvent(e);
    emit dblClicked();
}

void TExCalendar::CalendarKeyDown(QKeyEvent *e)
{
    const bool anyModifier = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // The key is offered to the model first as a virtual key, then as its typed text when that is
    // one CP1251 byte. Keys neither step uses are ignored, so they reach the parent.
    if (model_.KeyDown(VirtualKeyOf(e), anyModifier)) {
        e->accept();
        return;
    }
    const std::string typed = platform::ToCp1251(e->text());
    if (typed.size() == 1 && model_.KeyPress(typed[0])) {
        e->accept();
        return;
    }
    e->ignore();
}

void TExCalendar::CalendarKeyPress(char c) { model_.KeyPress(c); }

void TExCalendar::keyPressEvent(QKeyEvent *e)
{
    CalendarKeyDown(e);
    // Keys the grid does not use get the default handling, which passes them to the parent.
    if (!e->isAccepted())
        QWidget::keyPressEvent(e);
}

TLocCalendar::TLocCalendar(QWidget *parent) : TExCalendar(parent)
{
    // Never takes the focus from the edit, but gets the mouse.
    setFocusPolicy(Qt::NoFocus);
    // The popup grid does not use the current date (the model's setting), as the dialog's grid
    // does not either.
    model_.SetUseCurrentDate(false);
}

// ---- the drop-down

TPopupCalendar::TPopupCalendar(TCustomComboEdit *owner) : TPopupWindow(owner)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    top_ = new QWidget(this);
    // The buttons are square, 2 pixels taller than the font, and at least 14.
    const int side = qMax(14, fontMetrics().height() + 2);
    auto *bar = new QHBoxLayout(top_);
    bar->setContentsMargins(1, 1, 1, 1);
    bar->setSpacing(0);
    for (int i = 0; i < 4; ++i)
        buttons_[static_cast<size_t>(i)] = NavButton(top_, i, side);
    title_ = new QLabel(top_);
    title_->setAlignment(Qt::AlignCenter);
    // A double click on the title jumps to today. The filter is a child of the label, so it is
    // deleted with it.
    title_->installEventFilter(new TDblClickFilter(title_, [this] { calendar_->SetCalendarDate(CurrentDate()); }));
    bar->addWidget(buttons_[0]);
    bar->addWidget(buttons_[1]);
    bar->addWidget(title_, 1);
    bar->addWidget(buttons_[2]);
    bar->addWidget(buttons_[3]);
    calendar_ = new TLocCalendar(this);
    layout->addWidget(top_);
    layout->addWidget(calendar_, 1);

    connect(buttons_[0], &TExSpeedButton::clicked, calendar_, &TExCalendar::PrevYear);
    connect(buttons_[1], &TExSpeedButton::clicked, calendar_, &TExCalendar::PrevMonth);
    connect(buttons_[2], &TExSpeedButton::clicked, calendar_, &TExCalendar::NextMonth);
    connect(buttons_[3], &TExSpeedButton::clicked, calendar_, &TExCalendar::NextYear);
    connect(calendar_, &TExCalendar::changed, this, &TPopupCalendar::UpdateTitle);
    // Releasing a day closes the popup with true as its argument, which passes the chosen date on
    // through FinishPopup.
    connect(calendar_, &TExCalendar::dayReleased, this, [this] { FinishPopup(true); });
    UpdateTitle();
    FitToContents();
}

void TPopupCalendar::FitToContents()
{
    // At least 187 x 124, and as large as the font needs; fixed, so the
    // window system never changes it on the way to the screen.
    ensurePolished();
    // Polishing and activating the layout first make the size hints reflect the style and font.
    // For example, a need of 170 x 130 is fixed at 187 x 130.
    layout()->activate();
    const QSize need = sizeHint().expandedTo(minimumSizeHint());
    setFixedSize(std::max(187, need.width()), std::max(124, need.height()));
}

void TPopupCalendar::changeEvent(QEvent *e)
{
    TPopupWindow::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        FitToContents();
}

// Mouse releases inside the popup are taken here and are not passed on.
void TPopupCalendar::mouseReleaseEvent(QMouseEvent *e) { e->accept(); }

void TPopupCalendar::UpdateTitle() { title_->setText(FromCp1251(calendar_->Model().Title())); }

// The value is the grid's date number.
QVariant TPopupCalendar::ReadValue() { return QVariant(calendar_->CalendarDate()); }

void TPopupCalendar::WriteValue(const QVariant &value)
{
    TDateTime date = 0;
    if (value.isValid() && !value.isNull()) {
        // A double is taken as a date number. Any other value is read as text in the
        // four-digit-year default format.
        if (value.typeId() == QMetaType::Double) {
            date = value.toDouble();
        } else {
            const std::string text = platform::ToCp1251(value.toString());
            std::string bare;
            for (char c : text)
                if (c != DateLocale().DateSeparator && c != ' ')
                    bare += c;
            // A text made only of separators and spaces, such as an empty date mask, is not
            // parsed. It stays 0 and so becomes today.
            if (!bare.empty())
                date = StrToDateFmtDef(DefDateFormat(FourDigitYear), text, 0);
        }
    }
    // Zero and invalid dates both show today, so the grid always has a valid date.
    calendar_->SetCalendarDate(date == 0 || !IsValidDate(date) ? CurrentDate() : date);
    UpdateTitle();
}

void TPopupCalendar::PopupKeyDown(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    // Page Up and Page Down move by a month, or by a year with Ctrl. Every other key goes to the
    // grid's own handling.
    case Qt::Key_PageUp:
        ctrl ? calendar_->PrevYear() : calendar_->PrevMonth();
        break;
    case Qt::Key_PageDown:
        ctrl ? calendar_->NextYear() : calendar_->NextMonth();
        break;
    default:
        calendar_->CalendarKeyDown(e);
        break;
    }
}

void TPopupCalendar::PopupKeyPress(char c) { calendar_->CalendarKeyPress(c); }

void TPopupCalendar::SetHints(const QStringList &hints)
{
    for (int i = 0; i < 4; ++i) {
        QString hint = i < hints.size() ? hints[i] : QString();
        // Only the text before the first '|' is shown. A missing or empty hint falls back to the
        // built-in translated one.
        buttons_[static_cast<size_t>(i)]->setToolTip(hint.isEmpty() ? DefaultHint(i) : hint.section(QLatin1Char('|'), 0, 0));
    }
}

TPopupCalendar *NewPopupCalendar(TCustomComboEdit *owner)
{
    auto *popup = new TPopupCalendar(owner);
    // The popup follows the edit's layout direction, so a right-to-left edit gets a mirrored
    // calendar.
    popup->setLayoutDirection(owner->layoutDirection());
    return popup;
}

void ApplyCalendarSettings(TPopupWindow *popup, TDayOfWeek startOfWeek, TDaysOfWeek weekends,
                           const QColor &weekendColor, const QStringList &hints)
{
    auto *calendar = qobject_cast<TPopupCalendar *>(popup);
    // Popups that are not calendars are left untouched.
    if (!calendar)
        return;
    calendar->Calendar()->Model().SetStartOfWeek(startOfWeek);
    calendar->Calendar()->SetWeekendColor(weekendColor);
    calendar->Calendar()->Model().SetWeekends(weekends);
    calendar->SetHints(hints);
    // The locale, and with it the month names, may have changed.
    calendar->UpdateTitle();
}

// ---- the dialog

TSelectDateDlg::TSelectDateDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectDateDlg"));
    setWindowTitle(QCoreApplication::translate("PopupCalendar", "Select a Date"));
    // The dialog shows no context-help button in its title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top = new QFrame(this);
    top->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    const int side = qMax(16, fontMetrics().height() + 4);
    auto *bar = new QHBoxLayout(top);
    bar->setContentsMargins(3, 3, 3, 3);
    bar->setSpacing(0);
    for (int i = 0; i < 4; ++i)
        Buttons[static_cast<size_t>(i)] = NavButton(top, i, side);
    TitleLabel = new QLabel(top);
    TitleLabel->setAlignment(Qt::AlignCenter);
    QFont bold = TitleLabel->font();
    bold.setBold(true);
    TitleLabel->setFont(bold);
    QPalette pal = TitleLabel->palette();
    // The title is bold blue, whatever the palette.
    pal.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
    TitleLabel->setPalette(pal);
    TitleLabel->installEventFilter(new TDblClickFilter(TitleLabel, [this] { TopPanelDblClick(); }));
    bar->addWidget(Buttons[0]);
    bar->addWidget(Buttons[1]);
    bar->addWidget(TitleLabel, 1);
    bar->addWidget(Buttons[2]);
    bar->addWidget(Buttons[3]);

    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    Calendar = new TExCalendar(panel);
    // The dialog's grid does not use the current date, the same model setting as in the popup.
    Calendar->SetUseCurrentDate(false);
    panelLayout->addWidget(Calendar);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(top);
    layout->addWidget(panel, 1);
    layout->addWidget(box);

    connect(Buttons[0], &TExSpeedButton::clicked, this, &TSelectDateDlg::PrevYearBtnClick);
    connect(Buttons[1], &TExSpeedButton::clicked, this, &TSelectDateDlg::PrevMonthBtnClick);
    connect(Buttons[2], &TExSpeedButton::clicked, this, &TSelectDateDlg::NextMonthBtnClick);
    connect(Buttons[3], &TExSpeedButton::clicked, this, &TSelectDateDlg::NextYearBtnClick);
    connect(Calendar, &TExCalendar::changed, this, &TSelectDateDlg::CalendarChange);
    connect(Calendar, &TExCalendar::dblClicked, this, &TSelectDateDlg::CalendarDblClick);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Keys reach the form first, whichever control has the focus.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);

    // The grid gets the focus before the title is filled. The minimum size of 222 x 154 applies
    // before adjustSize and centring.
    Calendar->setFocus();
    CalendarChange();
    setMinimumSize(222, 154);
    adjustSize();
    CenterWindowOnScreen(this);
}

void TSelectDateDlg::SetDate(TDateTime date)
{
    // Zero is taken as no date, and the dialog opens on today.
    Calendar->SetCalendarDate(date == 0 ? CurrentDate() : date);
    CalendarChange();
}

void TSelectDateDlg::PrevYearBtnClick() { Calendar->PrevYear(); }
void TSelectDateDlg::NextYearBtnClick() { Calendar->NextYear(); }
void TSelectDateDlg::PrevMonthBtnClick() { Calendar->PrevMonth(); }
void TSelectDateDlg::NextMonthBtnClick() { Calendar->NextMonth(); }
void TSelectDateDlg::TopPanelDblClick() { Calendar->SetCalendarDate(CurrentDate()); }
void TSelectDateDlg::CalendarChange() { TitleLabel->setText(FromCp1251(Calendar->Model().Title())); }
void TSelectDateDlg::CalendarDblClick() { accept(); }

bool TSelectDateDlg::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        // Key presses of any child go to the dialog's handler first. A key it ignores returns
        // false and reaches the child as usual.
        keyPressEvent(static_cast<QKeyEvent *>(e));
        return e->isAccepted();
    }
    return QDialog::eventFilter(watched, e);
}

void TSelectDateDlg::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Escape:
        reject();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        break;
    case Qt::Key_Tab:
        // Tab moves one month forward, and Shift+Tab one month back. Backtab, the form Shift+Tab
        // usually arrives in, also goes back.
        e->modifiers() == Qt::ShiftModifier ? Calendar->PrevMonth() : Calendar->NextMonth();
        break;
    case Qt::Key_Backtab:
        Calendar->PrevMonth();
        break;
    case Qt::Key_PageUp:
        ctrl ? Calendar->PrevYear() : Calendar->PrevMonth();
        break;
    case Qt::Key_PageDown:
        ctrl ? Calendar->NextYear() : Calendar->NextMonth();
        break;
    default:
        e->ignore();
        return;
    }
    // The title is repainted at once, so it shows the new month before the key's event returns.
    TitleLabel->repaint();
    e->accept();
}

bool RunDateDialog(TDateTime &date, const QString &title, TDayOfWeek startOfWeek, TDaysOfWeek weekends,
                   const QColor &weekendColor, const QStringList &hints)
{
    // The dialog lives on the stack for this call only and is parented to the active window for
    // placement.
    TSelectDateDlg dialog(QApplication::activeWindow());
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    dialog.SetDate(date);
    dialog.Calendar->Model().SetStartOfWeek(startOfWeek);
    dialog.Calendar->Model().SetWeekends(weekends);
    dialog.Calendar->SetWeekendColor(weekendColor);
    // Only hints that are given and not empty replace the built-in ones; the others keep their
    // defaults.
    for (int i = 0; i < 4 && i < hints.size(); ++i)
        if (!hints[i].isEmpty())
            dialog.Buttons[static_cast<size_t>(i)]->setToolTip(hints[i].section(QLatin1Char('|'), 0, 0));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The date is written only when the dialog is accepted. On cancel it is left unchanged and the
    // function returns false.
    date = dialog.Date();
    return true;
}
