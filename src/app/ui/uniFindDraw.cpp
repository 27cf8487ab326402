#include "app/ui/uniFindDraw.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app/model/EditDraws.h"
#include "components/ui/FormList.h"
#include "components/ui/MonthCalendar.h"

TfrmFindDraw::TfrmFindDraw(QWidget *owner, TDataSet &table) : QDialog(owner), table_(table)
{
    setObjectName(QStringLiteral("frmFindDraw"));
    setWindowTitle(QStringLiteral("      Find Draw"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    pickDateTime = new TMonthCalendar(this);
    pickDateTime->setObjectName(QStringLiteral("pickDateTime"));
    pickDateTime->SetCaption4Year(QStringLiteral("Select month"));
    pickDateTime->SetStartOfWeek(static_cast<int>(TDayOfWeek::Mon));
    pickDateTime->SetOptions(TCalendarOptions::All());
    TMonthCalendarColors colors;
    colors.SetColor(TMonthCalendarColors::BackColor, 0x000000);
    colors.SetColor(TMonthCalendarColors::TextColor, 0xFFFFFF);
    colors.SetColor(TMonthCalendarColors::TitleBackColor, 0x4F4F4F);
    colors.SetColor(TMonthCalendarColors::MonthBackColor, 0x000000);
    colors.SetColor(TMonthCalendarColors::TrailingTextColor, 0x808080);
    colors.SetColor(TMonthCalendarColors::TodaysBorderColor, 0xFF0000);
    colors.SetColor(TMonthCalendarColors::SelectedBorderColor, 0xC0C0C0);
    pickDateTime->SetColors(colors);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pickDateTime);
    resize(DefaultSize());
    TFormList::Register(this);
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
    const QFontMetrics metrics(font());
    const int title = metrics.horizontalAdvance(windowTitle()) + 4 * (metrics.height() + 8);
    return pickDateTime->sizeHint().expandedTo(QSize(std::max(172, title), 146));
}

void TfrmFindDraw::showEvent(QShowEvent *event)
{
    // The language (month and day names, the caption) may have changed.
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
