#include "app/ui/uniFindDraw.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app/model/EditDraws.h"
#include "app/ui/uniLanguageUi.h"
#include "components/ui/FormList.h"
#include "components/ui/MonthCalendar.h"

namespace {

std::uint32_t Bgr(const QColor &c)
{
    return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
}

// The calendar in the colours of the window it sits in.
TMonthCalendarColors ColorsOf(const QPalette &palette)
{
    using C = TMonthCalendarColors;
    TMonthCalendarColors colors;
    colors.SetColor(C::BackColor, Bgr(palette.color(QPalette::Base)));
    colors.SetColor(C::TextColor, Bgr(palette.color(QPalette::Text)));
    colors.SetColor(C::TitleBackColor, Bgr(palette.color(QPalette::Button)));
    colors.SetColor(C::TitleTextColor, Bgr(palette.color(QPalette::ButtonText)));
    colors.SetColor(C::MonthBackColor, Bgr(palette.color(QPalette::Base)));
    colors.SetColor(C::TrailingTextColor, Bgr(palette.color(QPalette::Disabled, QPalette::Text)));
    colors.SetColor(C::TodaysColor, Bgr(palette.color(QPalette::AlternateBase)));
    colors.SetColor(C::TodaysBorderColor, Bgr(palette.color(QPalette::Highlight)));
    colors.SetColor(C::TodaysTextColor, Bgr(palette.color(QPalette::Text)));
    colors.SetColor(C::SelectedBorderColor, Bgr(palette.color(QPalette::Dark)));
    colors.SetColor(C::SelectedColor, Bgr(palette.color(QPalette::Highlight)));
    colors.SetColor(C::SelectedTextColor, Bgr(palette.color(QPalette::HighlightedText)));
    colors.SetColor(C::FlyByColor, Bgr(palette.color(QPalette::Link)));
    return colors;
}

} // namespace

TfrmFindDraw::TfrmFindDraw(QWidget *owner, TDataSet &table) : QDialog(owner), table_(table)
{
    setObjectName(QStringLiteral("frmFindDraw"));
    setWindowTitle(QStringLiteral("      Find Draw"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    pickDateTime = new TMonthCalendar(this);
    pickDateTime->setObjectName(QStringLiteral("pickDateTime"));
    pickDateTime->SetCaption4Year(TranslateQ("Select month"));
    pickDateTime->SetStartOfWeek(static_cast<int>(TDayOfWeek::Mon));
    pickDateTime->SetOptions(TCalendarOptions::All());
    pickDateTime->SetColors(ColorsOf(palette()));
    // One click on a month shows its days.
    pickDateTime->Grid()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pickDateTime);
    resize(DefaultSize());
    TFormList::Register(this);
}

void TfrmFindDraw::StartAt(std::int32_t year, std::int32_t draw)
{
    std::optional<TDateTime> date;
    try {
        date = DateOfDraw(table_, year, draw);
    } catch (const std::exception &) {
        // A pending edit that cannot be posted: start on the year alone.
    }
    if (!date && year >= 1 && year <= 9999)
        date = EncodeDate(year, 1, 1);
    if (date)
        pickDateTime->SetDate(*date);
    pickDateTime->SetViewStyle(cvMonthView);
}

bool TfrmFindDraw::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pickDateTime->Grid() && event->type() == QEvent::MouseButtonRelease &&
        pickDateTime->ViewStyle() == cvYearView) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint at = mouse->position().toPoint();
            TCalendarGrid *grid = pickDateTime->Grid();
            bool onMonth = false;
            for (int col = 0; col < 4 && !onMonth; ++col)
                for (int row = 0; row < 4 && !onMonth; ++row)
                    onMonth = grid->CellRect(col, row).contains(at) && !grid->CellText(col, row).isEmpty();
            // After the grid has taken the month.
            if (onMonth)
                QTimer::singleShot(0, this, [this] { pickDateTime->SetViewStyle(cvMonthView); });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmFindDraw::FormCloseQuery()
{
    pickedDate_ = DateOf(pickDateTime->GetDate());
    std::optional<TFoundDraw> found;
    try {
        found = FindDrawOnDate(table_, pickedDate_);
    } catch (const std::exception &) {
        // A pending edit of the table that cannot be posted: the search did
        // not run, so nothing was found.
    }
    if (found) {
        // The draw's own YEAR: a draw of one year's series may fall on a
        // date of the next.
        pickedYear_ = found->Year;
        drawFound_ = found->Draw;
    } else {
        int year = 0, month = 0, day = 0;
        DecodeDate(pickedDate_, year, month, day);
        pickedYear_ = year;
        drawFound_ = -1;
    }
}

void TfrmFindDraw::done(int result)
{
    // Closing by the close button, Escape or Enter all come here.
    FormCloseQuery();
    QDialog::done(result);
}

QSize TfrmFindDraw::DefaultSize() const
{
    // The title bar holds the caption and the close button.
    // The title bar's font may be larger or bolder than the window's.
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    const QFontMetrics metrics(titleFont);
    const int title = metrics.horizontalAdvance(windowTitle()) + 5 * (metrics.height() + 8);
    return pickDateTime->sizeHint().expandedTo(QSize(std::max(172, title), 146));
}

void TfrmFindDraw::showEvent(QShowEvent *event)
{
    // The language (month and day names, the caption) may have changed.
    pickDateTime->SetCaption4Year(TranslateQ("Select month"));
    resize(DefaultSize());
    if (QWidget *owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TfrmFindDraw::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
