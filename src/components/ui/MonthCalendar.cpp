/*
 * Builds the Qt widgets of the month calendar and converts a QLocale into the CP1251 TDateLocale
 * that the date functions read. TCalendarButton is a label that clicks on release and repeats
 * while held. TCalendarGrid paints the rows, columns and texts of its TMonthCalendarModel and
 * forwards mouse and key input to it. TMonthCalendar ties three title buttons to that grid. The
 * model holds all date state and reports through OnChange and OnViewChange, which refresh the
 * title button, repaint the grid and emit changed or viewChanged. Colours are 0xBBGGRR values in
 * TMonthCalendarColors; three are pushed into widgets when set, and the rest are read while
 * painting.
 */
#include "components/ui/MonthCalendar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

using platform::FromCp1251;
using platform::ToCp1251;

// Only the first character is upper-cased, so "janvier" becomes "Janvier". An empty string comes
// back unchanged.
QString Capitalized(QString s)
{
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

// Texts shown in the grid and the title take the calendar's colours; this
// sets a widget's text colour.
void SetTextColorOf(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    w->setPalette(pal);
}

} // namespace

// The low byte is red, the next is green and the third is blue; the top byte is ignored. So
// 0x0000FF gives pure red and 0xFF0000 gives pure blue.
QColor ColorFromBGR(std::uint32_t bgr)
{
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

TDateLocale DateLocaleFromQLocale(const QLocale &locale)
{
    TDateLocale loc;
    // The date format with "/" for its separator, the way the date
    // functions read formats; literal text in quotes stays as it is.
    const QString qtFormat = locale.dateFormat(QLocale::ShortFormat);
    // The separator is the first character outside single quotes that is neither a letter nor a
    // space. For "dd.MM.yyyy" it is '.'. A format without such a character leaves sep null, and
    // the format is then copied unchanged.
    QChar sep;
    bool quoted = false;
    for (QChar c : qtFormat) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace()) {
            sep = c;
            break;
        }
    }
    QString format;
    quoted = false;
    // The second pass replaces every unquoted occurrence of the separator with '/', so
    // "dd.MM.yyyy" becomes "dd/MM/yyyy". Quote characters are kept in the result.
    for (QChar c : qtFormat) {
        if (c == u'\'')
            quoted = !quoted;
        format += (!quoted && !sep.isNull() && c == sep) ? QChar(u'/') : c;
    }
    // An empty Qt format leaves the default ShortDateFormat of TDateLocale in place.
    if (!format.isEmpty())
        loc.ShortDateFormat = ToCp1251(format);
    if (!sep.isNull()) {
        const std::string s = ToCp1251(QString(sep));
        // A separator that does not fit in one CP1251 byte is dropped, and the default
        // DateSeparator stays.
        if (s.size() == 1)
            loc.DateSeparator = s[0];
    }
    for (int m = 1; m <= 12; ++m) {
        // Standalone names are the forms used without a day number. They are capitalised before
        // conversion to CP1251.
        loc.LongMonthNames[m - 1] = ToCp1251(Capitalized(locale.standaloneMonthName(m, QLocale::LongFormat)));
        QString shortName = Capitalized(locale.standaloneMonthName(m, QLocale::ShortFormat));
        // For example, "janv." is stored as "janv".
        while (shortName.endsWith(u'.'))
            shortName.chop(1); // the calendar adds its own abbreviation dot
        loc.ShortMonthNames[m - 1] = ToCp1251(shortName);
    }
    for (int d = 0; d < 7; ++d) {
        // Index 0 is Sunday, so d = 0 asks Qt for day 7 and d = 1..6 ask for Monday..Saturday.
        const int qtDay = d == 0 ? 7 : d; // Qt counts Monday 1 .. Sunday 7
        loc.LongDayNames[d] = ToCp1251(Capitalized(locale.standaloneDayName(qtDay, QLocale::LongFormat)));
        loc.ShortDayNames[d] = ToCp1251(Capitalized(locale.standaloneDayName(qtDay, QLocale::ShortFormat)));
    }
    loc.TimeAMString = ToCp1251(locale.amText());
    loc.TimePMString = ToCp1251(locale.pmText());
    const QLocale::Language lang = locale.language();
    // FarEast is set only for Chinese, Japanese and Korean, whatever the country of the locale.
    loc.FarEast = lang == QLocale::Chinese || lang == QLocale::Japanese || lang == QLocale::Korean;
    return loc;
}

void ApplySystemDateLocale() { SetDateLocale(DateLocaleFromQLocale(QLocale::system())); }

// --- TCalendarButton ------------------------------------------------------------

TCalendarButton::TCalendarButton(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(false); // transparent
    setAttribute(Qt::WA_Hover);
}

void TCalendarButton::SetFlyByColor(uint color)
{
    // Colours are masked to 24 bits. The new hover colour is shown at once only if the mouse is
    // over the button and hover colouring is on.
    flyByColor_ = color & 0xFFFFFF;
    if (hovered_ && flyBy_)
        ShowColor(flyByColor_);
}

void TCalendarButton::SetFlyBy(bool on)
{
    flyBy_ = on;
    // The shown colour is recomputed here, so turning FlyBy off while hovered drops the hover
    // colour straight away.
    ShowColor(hovered_ && flyBy_ ? flyByColor_ : textColor_);
}

void TCalendarButton::SetTextColor(uint color)
{
    textColor_ = color & 0xFFFFFF;
    // While the hover colour is showing, the new text colour waits until the mouse leaves.
    if (!(hovered_ && flyBy_))
        ShowColor(textColor_);
}

void TCalendarButton::ShowColor(uint color) { SetTextColorOf(this, ColorFromBGR(color)); }

void TCalendarButton::mousePressEvent(QMouseEvent *e)
{
    // Only the left button acts as a click; other buttons get the plain label behaviour.
    if (e->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(e);
        return;
    }
    pressed_ = true;
    // Moving the focus to the focus control (the grid, in TMonthCalendar) keeps the keyboard on
    // the calendar after a click on the title.
    if (focusControl_)
        focusControl_->setFocus(Qt::MouseFocusReason);
    if (allowTimer_) {
        if (!timer_) {
            // The timer is created on the first press and is a child of the button, so it is
            // deleted with the button.
            timer_ = new QTimer(this);
            connect(timer_, &QTimer::timeout, this, &TCalendarButton::TimerTick);
        }
        // The first repeat comes after 400 ms. TimerTick then shortens the interval to 100 ms.
        timer_->start(400);
    }
}

void TCalendarButton::TimerTick()
{
    // Each tick while the button is still held emits one more clicked. After a release it stops
    // the timer instead.
    timer_->setInterval(100);
    if (pressed_)
        emit clicked();
    else
        StopTimer();
}

void TCalendarButton::StopTimer()
{
    if (timer_)
        timer_->stop();
}

void TCalendarButton::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(e);
        return;
    }
    StopTimer();
    const bool wasPressed = pressed_;
    pressed_ = false;
    // A click needs both the press and the release on this button, so pressing and dragging off
    // cancels it. After repeats, the release still adds one final click.
    if (wasPressed && rect().contains(e->position().toPoint()))
        emit clicked();
}

void TCalendarButton::enterEvent(QEnterEvent *e)
{
    hovered_ = true;
    if (flyBy_)
        ShowColor(flyByColor_);
    QLabel::enterEvent(e);
}

void TCalendarButton::leaveEvent(QEvent *e)
{
    hovered_ = false;
    // Leaving the button stops repeating but keeps pressed_. A release inside the button after
    // coming back still clicks.
    StopTimer();
    ShowColor(textColor_);
    QLabel::leaveEvent(e);
}

// --- TCalendarGrid --------------------------------------------------------------

TCalendarGrid::TCalendarGrid(TMonthCalendar &owner)
    : QWidget(&owner), Caption4Year(QStringLiteral("Monat auswählen")), owner_(owner)
{
    // Strong focus lets the grid take the keyboard by click or by Tab; keyPressEvent needs that.
    setFocusPolicy(Qt::StrongFocus);
}

QRect TCalendarGrid::CellRect(int col, int row) const
{
    // Each rectangle comes from the model's own column and row geometry, which can differ per
    // column and row.
    return QRect(model_.ColLeft(col), model_.RowTop(row), model_.ColWidth(col), model_.RowHeight(row));
}

QString TCalendarGrid::CellText(int col, int row) const { return FromCp1251(model_.CellText(col, row)); }

void TCalendarGrid::resizeEvent(QResizeEvent *e)
{
    // The model lays out its columns and rows from the client size, so it must see every resize
    // before the next paint.
    model_.SetClientSize(width(), height());
    QWidget::resizeEvent(e);
}

void TCalendarGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const TMonthCalendarColors &colors = owner_.Colors();
    // The title background colour also serves for the year-view heading band and for the
    // horizontal lines.
    const QColor fixed = ColorFromBGR(colors.Color(TMonthCalendarColors::TitleBackColor));
    const TCalendarOptions opts = model_.Options();
    p.fillRect(rect(), ColorFromBGR(colors.Color(TMonthCalendarColors::BackColor)));
    for (int row = 0; row < model_.RowCount(); ++row) {
        // In year view, row 0 is painted as one band across all columns with Caption4Year in the
        // calendar's font. Per-cell drawing is skipped for that row.
        if (row == 0 && model_.CalendarView() == cvYearView) {
            // One heading band across the months.
            const QRect band(0, 0, model_.ColLeft(model_.ColCount()), model_.RowHeight(0));
            p.fillRect(band, fixed);
            p.setPen(ColorFromBGR(colors.Color(TMonthCalendarColors::TitleTextColor)));
            p.setFont(owner_.font());
            p.drawText(band, Qt::AlignCenter, Caption4Year);
            continue;
        }
        for (int col = 0; col < model_.ColCount(); ++col) {
            int state = csNormal;
            // Fixed cells (heading rows and columns) never count as selected. A selected cell gets
            // csFocused only while the grid has focus.
            if (row < model_.FixedRows() || col < model_.FixedCols())
                state |= csFixed;
            else if (col == model_.SelectedCol() && row == model_.SelectedRow())
                state |= csSelected | (hasFocus() ? csFocused : 0);
            const QRect r = CellRect(col, row);
            const QString text = CellText(col, row);
            // TMonthCalendar installs DrawCell here. Without a handler only centred text in the
            // palette colour is drawn.
            if (OnDrawCalendarCell) {
                OnDrawCalendarCell(p, text, col, row, r, state, model_.CellType(col, row));
            } else {
                p.setPen(palette().color(QPalette::WindowText));
                p.drawText(r, Qt::AlignCenter, text);
            }
        }
    }
    // Lines are drawn after all cells so that no cell fill covers them. Each line sits on the top
    // edge of rows 1 onward.
    if (opts.Contains(coShowHorzLines)) {
        p.setPen(fixed);
        for (int row = 1; row < model_.RowCount(); ++row) {
            const int y = model_.RowTop(row);
            p.drawLine(0, y, model_.ColLeft(model_.ColCount()) - 1, y);
        }
    }
}

void TCalendarGrid::mousePressEvent(QMouseEvent *e)
{
    // The grid takes the focus on any button press, even outside the cells.
    setFocus(Qt::MouseFocusReason);
    int col, row;
    if (e->button() == Qt::LeftButton &&
        model_.CellAt(e->position().toPoint().x(), e->position().toPoint().y(), col, row)) {
        model_.MouseDown(col, row);
        update();
    }
}

void TCalendarGrid::mouseReleaseEvent(QMouseEvent *e)
{
    int col, row;
    // Releases of buttons other than the left one are ignored.
    if (e->button() != Qt::LeftButton)
        return;
    if (!model_.CellAt(e->position().toPoint().x(), e->position().toPoint().y(), col, row))
        col = row = -1; // still ends a suppressed double-click release
    model_.MouseUp(col, row);
    update();
}

void TCalendarGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    int col, row;
    if (e->button() == Qt::LeftButton &&
        model_.CellAt(e->position().toPoint().x(), e->position().toPoint().y(), col, row)) {
        model_.DblClick(col, row);
        update();
    }
}

void TCalendarGrid::keyPressEvent(QKeyEvent *e)
{
    // The keypad modifier is masked out, so the keypad arrows, plus and minus count as unmodified.
    // Keys with Shift, Ctrl or Alt go to QWidget.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        bool known = true;
        TCalendarKey key = TCalendarKey::Left;
        switch (e->key()) {
        case Qt::Key_Left: key = TCalendarKey::Left; break;
        case Qt::Key_Right: key = TCalendarKey::Right; break;
        case Qt::Key_Up: key = TCalendarKey::Up; break;
        case Qt::Key_Down: key = TCalendarKey::Down; break;
        case Qt::Key_Minus: key = TCalendarKey::Minus; break;
        case Qt::Key_Plus: key = TCalendarKey::Plus; break;
        default: known = false; break;
        }
        if (known) {
            model_.KeyDown(key);
            update();
            e->accept();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

// --- TMonthCalendar -----------------------------------------------------------

TMonthCalendar::TMonthCalendar(QWidget *parent) : QFrame(parent)
{
    // No Qt frame is drawn; paintEvent draws the border itself when coShowFrame is set.
    setFrameShape(QFrame::NoFrame);
    // Background filling paints the palette's Window colour, which ApplyColor sets from BackColor.
    setAutoFillBackground(true);
    resize(158, 170);

    auto *outer = new QVBoxLayout(this);
    // The 8-pixel margins leave room for the frame rectangle that paintEvent draws 3 pixels inside
    // the edge.
    outer->setContentsMargins(8, 8, 8, 8); // border width
    outer->setSpacing(0);

    titlePanel_ = new QWidget(this);
    auto *titleLayout = new QHBoxLayout(titlePanel_);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);

    // The grid is created before the buttons because each button gets the grid as its focus
    // control.
    grid_ = new TCalendarGrid(*this);
    grid_->setFont(font());

    // The arrows: the fonts of this system have no arrow-symbol face, so
    // the characters are taken from Unicode.
    QFont arrowFont = font();
    arrowFont.setPointSize(9);
    prevBtn_ = new TCalendarButton(titlePanel_);
    prevBtn_->setObjectName(QStringLiteral("PrevButton"));
    prevBtn_->setFont(arrowFont);
    prevBtn_->setText(QString(QChar(0x25C4)));
    titleBtn_ = new TCalendarButton(titlePanel_);
    titleBtn_->setObjectName(QStringLiteral("TitleButton"));
    titleBtn_->setText(QStringLiteral(" "));
    // The title button clicks once per release and does not repeat.
    titleBtn_->SetAllowTimer(false);
    nextBtn_ = new TCalendarButton(titlePanel_);
    nextBtn_->setObjectName(QStringLiteral("NextButton"));
    nextBtn_->setFont(arrowFont);
    nextBtn_->setText(QString(QChar(0x25BA)));
    titleLayout->addWidget(prevBtn_);
    // A stretch of 1 gives the title all the width between the two arrows.
    titleLayout->addWidget(titleBtn_, 1);
    titleLayout->addWidget(nextBtn_);
    for (TCalendarButton *b : {prevBtn_, titleBtn_, nextBtn_}) {
        b->SetFocusControl(grid_);
        // All three buttons share ButtonClick; the lambda passes the sender so it can tell them
        // apart.
        connect(b, &TCalendarButton::clicked, this, [this, b] { ButtonClick(b); });
    }

    outer->addWidget(titlePanel_);
    outer->addWidget(grid_, 1);
    // Focusing the calendar focuses the grid.
    setFocusProxy(grid_);

    grid_->OnDrawCalendarCell = [this](QPainter &p, const QString &text, int col, int row,
                                       const QRect &rect, int state, TTypeOfCell type) {
        DrawCell(p, text, col, row, rect, state, type);
    };
    TMonthCalendarModel &model = grid_->Model();
    // The model calls these after its own changes. The title is refreshed before the signal so
    // that handlers see the new title text.
    model.OnChange = [this] {
        UpdateTitle();
        grid_->update();
        emit changed();
    };
    model.OnViewChange = [this] {
        UpdateTitle();
        grid_->update();
        emit viewChanged();
    };

    // The cells of a 158 x 170 calendar hold 8-point text.
    QFont small = font();
    small.setPointSize(8);
    // This setFont sends a FontChange to changeEvent, which gives the grid and the title button
    // the 8-point font. The arrows keep their 9 points.
    setFont(small);

    // The title height is fitted after the font is set. Options and colours come after that, since
    // SetOptions hides or shows parts of the title bar.
    FitTitleHeight();
    SetOptions(TCalendarOptions::All());
    // Each colour index is applied once, so the buttons and the background start with the defaults
    // of colors_.
    for (int i = 0; i < TMonthCalendarColors::Count; ++i)
        ApplyColor(i);
    UpdateTitle();
}

void TMonthCalendar::FitTitleHeight()
{
    // The title bar is 2 pixels taller than the taller of the text and arrow fonts, and at least
    // 15. For font heights 13 and 15 it becomes 17.
    const int text = std::max(QFontMetrics(font()).height(), QFontMetrics(prevBtn_->font()).height());
    titlePanel_->setFixedHeight(std::max(15, text + 2));
}

QSize TMonthCalendar::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const TDateLocale &locale = DateLocale();
    // Month view: a week-number column and seven days, under their names.
    int day = metrics.horizontalAdvance(QStringLiteral("00"));
    for (const std::string &name : locale.ShortDayNames)
        day = std::max(day, metrics.horizontalAdvance(FromCp1251(name)));
    day += 6;
    // Year view: four months across, under Caption4Year; the title holds
    // the longest month with its year between the arrows.
    int month = 0, title = 0;
    for (int m = 0; m < 12; ++m) {
        const std::string &name = locale.LongMonthNames[std::size_t(m)];
        // Month names of 5 or more CP1251 bytes are measured in their short form with a dot;
        // shorter ones are measured whole.
        const std::string cell = name.size() >= 5 ? locale.ShortMonthNames[std::size_t(m)] + "." : name;
        month = std::max(month, metrics.horizontalAdvance(FromCp1251(cell)));
        title = std::max(title, metrics.horizontalAdvance(FromCp1251(name) + QStringLiteral(" 0000")));
    }
    // For example, day 20, month 40, title 150 and caption 100 give a width of max(160, 160, 150,
    // 100) = 160, plus 16 for the margins.
    month += 8;
    const QFontMetrics arrows(prevBtn_->font());
    title += 2 * (arrows.horizontalAdvance(prevBtn_->text()) + 8);
    const int caption = metrics.horizontalAdvance(grid_->Caption4Year) + 8;
    const int row = metrics.height() + 4;
    const QMargins margins = layout()->contentsMargins();
    const int width = std::max({8 * day, 4 * month, title, caption});
    // The title bar's height counts only while coShowTitle is on. Seven rows of text height plus 4
    // make up the rest.
    const int height = grid_->Model().Options().Contains(coShowTitle) ? titlePanel_->minimumHeight() : 0;
    return QSize(width + margins.left() + margins.right(), 7 * row + height + margins.top() + margins.bottom());
}

// The hint grows to the needed size but never goes below the 158 x 170 default.
QSize TMonthCalendar::sizeHint() const { return minimumSizeHint().expandedTo(QSize(158, 170)); }

void TMonthCalendar::SetCaption4Year(const QString &text)
{
    grid_->Caption4Year = text;
    grid_->update();
}

void TMonthCalendar::SetStartOfWeek(int day)
{
    // Days outside 0..6 are ignored, and the model is left untouched.
    if (day < 0 || day > 6)
        return;
    grid_->Model().SetStartOfWeek(static_cast<TDayOfWeek>(day));
    grid_->update();
}

void TMonthCalendar::SetViewStyle(int view)
{
    // Only the month and year views are accepted; any other value is ignored.
    if (view != cvMonthView && view != cvYearView)
        return;
    grid_->Model().SetCalendarView(static_cast<TCalendarView>(view));
    grid_->update();
}

void TMonthCalendar::SetOptions(TCalendarOptions options)
{
    // The old options are kept only to see whether the frame bit changed. Only then does the outer
    // widget need a repaint.
    const TCalendarOptions old = grid_->Model().Options();
    prevBtn_->setVisible(options.Contains(coShowNavButtons));
    nextBtn_->setVisible(options.Contains(coShowNavButtons));
    titlePanel_->setVisible(options.Contains(coShowTitle));
    // The title button shows the hover colour only when a click on it can change the view.
    titleBtn_->SetFlyBy(options.Contains(coAllowViewChange));
    grid_->Model().SetOptions(options);
    if (old.Contains(coShowFrame) != options.Contains(coShowFrame))
        update();
    grid_->update();
}

void TMonthCalendar::SetColors(const TMonthCalendarColors &colors)
{
    colors_ = colors;
    for (int i = 0; i < TMonthCalendarColors::Count; ++i)
        ApplyColor(i);
    update();
    grid_->update();
}

void TMonthCalendar::SetColor(int index, std::uint32_t value)
{
    // Indices outside the colour table are ignored.
    if (index < 0 || index >= TMonthCalendarColors::Count)
        return;
    colors_.SetColor(index, value);
    ApplyColor(index);
    update();
    grid_->update();
}

void TMonthCalendar::ApplyColor(int index)
{
    // Only background, title text and hover colour are pushed into widgets here; every other index
    // is read by DrawCell and paintEvent.
    const std::uint32_t v = colors_.Color(index);
    switch (index) {
    case TMonthCalendarColors::BackColor: {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, ColorFromBGR(v));
        setPalette(pal);
        break;
    }
    case TMonthCalendarColors::TitleTextColor:
        for (TCalendarButton *b : {prevBtn_, titleBtn_, nextBtn_})
            b->SetTextColor(v);
        break;
    case TMonthCalendarColors::FlyByColor:
        for (TCalendarButton *b : {prevBtn_, titleBtn_, nextBtn_})
            b->SetFlyByColor(v);
        break;
    default:
        break; // the others are read when painting
    }
}

void TMonthCalendar::UpdateTitle()
{
    const QString title = FromCp1251(grid_->Model().Title());
    // The text is set only when it differs, so a date change within the same month does not
    // relayout the title bar.
    if (titleBtn_->text() != title)
        titleBtn_->setText(title);
}

void TMonthCalendar::ButtonClick(TCalendarButton *sender)
{
    TMonthCalendarModel &model = grid_->Model();
    if (sender == prevBtn_)
        model.PrevClick();
    else if (sender == nextBtn_)
        model.NextClick();
    else if (sender == titleBtn_)
        model.TitleClick();
    // The grid repaint also follows clicks that did not change the model.
    grid_->update();
}

void TMonthCalendar::DrawCell(QPainter &p, const QString &text, int col, int row, const QRect &rect,
                              int state, TTypeOfCell type)
{
    using C = TMonthCalendarColors;
    const TCalendarOptions opts = grid_->Model().Options();
    // Colours are chosen in order, and later rules win: base, trailing day, fixed cell, today,
    // selected. A selected today cell therefore gets the selected colours.
    std::uint32_t back = colors_.Color(C::BackColor);
    std::uint32_t fore = colors_.Color(C::TextColor);
    std::uint32_t frame = back;
    if (type == dtTrailingday)
        fore = colors_.Color(C::TrailingTextColor);
    if (state & TCalendarGrid::csFixed) {
        back = colors_.Color(C::TitleBackColor);
        fore = colors_.Color(C::TitleTextColor);
        frame = back;
    }
    if (grid_->Model().IsToday(col, row)) {
        back = colors_.Color(C::TodaysColor);
        fore = colors_.Color(C::TodaysTextColor);
        frame = colors_.Color(C::TodaysBorderColor);
    }
    if (state & TCalendarGrid::csSelected) {
        back = colors_.Color(C::SelectedColor);
        fore = colors_.Color(C::SelectedTextColor);
        frame = colors_.Color(C::SelectedBorderColor);
    }
    QRect r = rect;
    // With horizontal lines on, the cell's top pixel is left for the line drawn by the grid.
    if (opts.Contains(coShowHorzLines))
        r.setTop(r.top() + 1);
    p.fillRect(r, ColorFromBGR(back));
    p.setFont(font());
    p.setPen(ColorFromBGR(fore));
    p.drawText(r, Qt::AlignCenter, text);
    // The focus rectangle is dotted in the cell's text colour and drawn on the cell's inner edge.
    if ((state & TCalendarGrid::csFocused) && opts.Contains(coShowFocusRect)) {
        QPen pen(ColorFromBGR(fore), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (opts.Contains(coShowCellFrames)) {
        p.setPen(ColorFromBGR(frame));
        p.setBrush(Qt::NoBrush);
        // The cell frame sits one pixel inside the focus rectangle, so both can show together.
        p.drawRect(r.adjusted(1, 1, -2, -2));
    }
}

void TMonthCalendar::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    // The border is a rectangle in the title background colour, 3 pixels inside the control,
    // inside the 8-pixel layout margin.
    if (grid_->Model().Options().Contains(coShowFrame)) {
        QPainter p(this);
        p.setPen(ColorFromBGR(colors_.Color(TMonthCalendarColors::TitleBackColor)));
        p.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

void TMonthCalendar::changeEvent(QEvent *e)
{
    // grid_ is null until the constructor has created the children, so earlier font changes only
    // reach QFrame.
    if (e->type() == QEvent::FontChange && grid_) {
        // The grid and the title follow the calendar's font; the arrows keep theirs.
        grid_->setFont(font());
        titleBtn_->setFont(font());
        // The title text colour is applied again after the font change. Then the bar height is
        // refitted, and updateGeometry makes layouts ask for the new size hints.
        ApplyColor(TMonthCalendarColors::TitleTextColor);
        FitTitleHeight();
        updateGeometry();
    }
    QFrame::changeEvent(e);
}
