/*
 * Drives a month calendar with hand-made mouse, key, enter, leave and timer events and checks its
 * date, view, title text, colours and layout. The fixture fixes today's date through SetDateClock
 * and an empty TDateLocale and makes Monday the first day of the week. It also counts the changed
 * and viewChanged signals; TearDown destroys the calendar before clearing the clock. Grid cells
 * are addressed by column and row through CellRect. Events are sent synchronously, so each effect
 * can be checked as soon as the send returns.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QTimerEvent>

#include "components/ui/MonthCalendar.h"
#include "platform/CodePage.h"

namespace {

void Mouse(QWidget *w, QEvent::Type type, QPoint at)
{
    // A release reports no buttons held; every other event type reports the left button held, as a
    // real press, move or double-click would.
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The default point 2,2 lies inside even the small arrow buttons.
void Click(QWidget *w, QPoint at = QPoint(2, 2))
{
    Mouse(w, QEvent::MouseButtonPress, at);
    Mouse(w, QEvent::MouseButtonRelease, at);
}

void Key(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

// 10 March 2004 is "today"; English default locale.
class MonthCalendarWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDateLocale(TDateLocale{});
        // The clock returns midday on 10 March 2004; only the date part is compared below.
        SetDateClock([] { return EncodeDate(2004, 3, 10) + 0.5; });
        cal = std::make_unique<TMonthCalendar>();
        cal->SetStartOfWeek(static_cast<int>(TDayOfWeek::Mon));
        cal->show();
        QObject::connect(cal.get(), &TMonthCalendar::changed, [this] { ++changes; });
        QObject::connect(cal.get(), &TMonthCalendar::viewChanged, [this] { ++viewChanges; });
    }
    void TearDown() override
    {
        // The calendar goes first so nothing reads the clock after it is cleared.
        cal.reset();
        SetDateClock(nullptr);
    }
    QPoint CellCentre(int col, int row) const { return cal->Grid()->CellRect(col, row).center(); }

    std::unique_ptr<TMonthCalendar> cal;
    int changes = 0;
    int viewChanges = 0;
};

TEST_F(MonthCalendarWidgetTest, StartsInYearViewWithEverythingOn)
{
    // The test expects the default size 158x170 and the year view, where the title shows the year
    // alone.
    EXPECT_EQ(cal->size(), QSize(158, 170));
    EXPECT_EQ(cal->ViewStyle(), cvYearView);
    EXPECT_EQ(cal->Options(), TCalendarOptions::All());
    EXPECT_EQ(cal->GetDate(), EncodeDate(2004, 3, 10));
    EXPECT_EQ(cal->TitleButton()->text(), "2004");
    // The default year-view caption is also readable through the Qt property system under the same
    // name.
    EXPECT_EQ(cal->Caption4Year(), QStringLiteral("Monat auswählen"));
    EXPECT_EQ(cal->property("Caption4Year").toString(), cal->Caption4Year());
    EXPECT_EQ(cal->Colors(), TMonthCalendarColors());
    EXPECT_FALSE(cal->PrevButton()->isHidden());
}

TEST_F(MonthCalendarWidgetTest, TitleButtonsMoveTheDateAndSwitchTheView)
{
    // Going back one year from 29 February 2004 lands on 28 February 2003, because 2003 has no 29
    // February; this counts as one change.
    cal->SetDate(EncodeDate(2004, 2, 29));
    changes = 0;
    Click(cal->PrevButton());
    EXPECT_EQ(cal->GetDate(), EncodeDate(2003, 2, 28));
    EXPECT_EQ(cal->TitleButton()->text(), "2003");
    EXPECT_EQ(changes, 1);

    // In year view the title click switches to month view, and the title then shows month and
    // year.
    Click(cal->TitleButton());
    EXPECT_EQ(cal->ViewStyle(), cvMonthView);
    EXPECT_EQ(cal->TitleButton()->text(), "February 2003");
    EXPECT_EQ(viewChanges, 1);
    Click(cal->NextButton());
    EXPECT_EQ(cal->TitleButton()->text(), "March 2003");

    // Fly-by: the arrow takes FlyByColor (red) under the mouse and its own colour after.
    const auto textColor = [](QWidget *w) { return w->palette().color(QPalette::WindowText); };
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(cal->PrevButton(), &enter);
    EXPECT_EQ(textColor(cal->PrevButton()), QColor(255, 0, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(cal->PrevButton(), &leave);
    EXPECT_EQ(textColor(cal->PrevButton()), QColor(255, 255, 255));
    // Colours are given as 0xBBGGRR, so 0xFF0000 shows as blue on the arrow text.
    cal->SetColor(TMonthCalendarColors::TitleTextColor, 0xFF0000);
    EXPECT_EQ(textColor(cal->NextButton()), QColor(0, 0, 255));

    // With view change off, a title click leaves the view as it is. With the arrows off they are
    // hidden and the title loses its fly-by.
    cal->SetOptions(cal->Options().Without(coAllowViewChange).Without(coShowNavButtons));
    Click(cal->TitleButton());
    EXPECT_EQ(cal->ViewStyle(), cvMonthView);
    EXPECT_TRUE(cal->PrevButton()->isHidden());
    EXPECT_TRUE(cal->NextButton()->isHidden());
    EXPECT_FALSE(cal->TitleButton()->FlyBy());
    cal->SetOptions(cal->Options().Without(coShowTitle));
    EXPECT_TRUE(cal->TitlePanel()->isHidden());
}

// One tick of a button's repeat timer, as the event loop would deliver it.
void Tick(QTimer *timer)
{
    // A QTimer emits timeout when it receives a QTimerEvent carrying its own id.
    QTimerEvent e(timer->timerId());
    QApplication::sendEvent(timer, &e);
}

TEST_F(MonthCalendarWidgetTest, HeldArrowRepeats)
{
    // The timer's ticks are sent by hand: no waiting on the clock.
    cal->SetViewStyle(cvMonthView);
    TCalendarButton *next = cal->NextButton();
    // The press itself changes nothing; it only starts the timer.
    Mouse(next, QEvent::MouseButtonPress, QPoint(2, 2));
    QTimer *timer = next->findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 400); // first repeat after 400 ms...
    EXPECT_EQ(changes, 0);
    Tick(timer);
    EXPECT_EQ(timer->interval(), 100); // ...then every 100 ms
    EXPECT_EQ(changes, 1);
    Tick(timer);
    Tick(timer);
    EXPECT_EQ(changes, 3);
    // Three ticks from March give April, May and June.
    EXPECT_EQ(cal->TitleButton()->text(), "June 2004");

    // The release clicks once more and stops the timer.
    Mouse(next, QEvent::MouseButtonRelease, QPoint(2, 2));
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(timer->isActive());

    // The release adds a fourth step: March + 4 = July.
    EXPECT_EQ(cal->TitleButton()->text(), "July 2004");

    // Leaving the button while held stops the repeat too, and a release
    // away from it does not click.
    Mouse(next, QEvent::MouseButtonPress, QPoint(2, 2));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 400);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(next, &leave);
    EXPECT_FALSE(timer->isActive());
    // 200,200 lies outside the small arrow, so the release is not a click.
    Mouse(next, QEvent::MouseButtonRelease, QPoint(200, 200));
    EXPECT_EQ(changes, 4);

    // The title button never repeats.
    Mouse(cal->TitleButton(), QEvent::MouseButtonPress, QPoint(2, 2));
    EXPECT_EQ(cal->TitleButton()->findChild<QTimer *>(), nullptr);
    Mouse(cal->TitleButton(), QEvent::MouseButtonRelease, QPoint(200, 200));
}

TEST_F(MonthCalendarWidgetTest, MouseAndKeysOnTheGrid)
{
    TCalendarGrid *grid = cal->Grid();
    // Double-click on June in year view opens it; the release does not jump.
    Mouse(grid, QEvent::MouseButtonPress, CellCentre(1, 2));
    Mouse(grid, QEvent::MouseButtonRelease, CellCentre(1, 2));
    Mouse(grid, QEvent::MouseButtonDblClick, CellCentre(1, 2));
    EXPECT_EQ(cal->ViewStyle(), cvMonthView);
    Mouse(grid, QEvent::MouseButtonRelease, CellCentre(1, 2));
    EXPECT_EQ(cal->GetDate(), EncodeDate(2004, 6, 10));

    // June 2004 starts on a Tuesday: column 2 of row 1 (after week numbers).
    Click(grid, CellCentre(2, 1));
    EXPECT_EQ(cal->GetDate(), EncodeDate(2004, 6, 1));
    // Left crosses back into May; keypad plus moves one day forward again.
    Key(grid, Qt::Key_Left);
    EXPECT_EQ(cal->GetDate(), EncodeDate(2004, 5, 31));
    Key(grid, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(cal->GetDate(), EncodeDate(2004, 6, 1));
    Key(grid, Qt::Key_Right, Qt::ShiftModifier); // shifted keys are the grid's own
    EXPECT_EQ(cal->GetDate(), EncodeDate(2004, 6, 1));

    // A month of 13 and a day of 0 are ignored, leaving the date unchanged.
    cal->SetMonth(13);
    cal->SetDay(0);
    EXPECT_EQ(cal->GetDate(), EncodeDate(2004, 6, 1));
    // Day is also a writable Qt property.
    cal->setProperty("Day", 15);
    EXPECT_EQ(cal->Day(), 15);
}

TEST_F(MonthCalendarWidgetTest, PaintsInTheCalendarColours)
{
    cal->SetViewStyle(cvMonthView);
    cal->SetDate(EncodeDate(2004, 3, 20));
    cal->SetColor(TMonthCalendarColors::SelectedColor, 0x00FF00);
    // 0x102030 in BBGGRR order is red 0x30, green 0x20 and blue 0x10.
    cal->SetColor(TMonthCalendarColors::TodaysColor, 0x102030); // 0xBBGGRR
    const QImage image = cal->Grid()->grab().toImage();
    const auto pixelNearCorner = [&](int col, int row) {
        return image.pixelColor(cal->Grid()->CellRect(col, row).topLeft() + QPoint(3, 3));
    };
    EXPECT_EQ(pixelNearCorner(cal->Grid()->Model().SelectedCol(), cal->Grid()->Model().SelectedRow()),
              QColor(0, 255, 0));
    // 10 March 2004 is a Wednesday, the third day column with Monday in column 1.
    EXPECT_EQ(pixelNearCorner(3, 3), QColor(0x30, 0x20, 0x10)); // today, 10 March
    // Row 0 holds the day-name headings.
    EXPECT_EQ(pixelNearCorner(3, 0), QColor(0x4F, 0x4F, 0x4F)); // heading

    // The frame 3 pixels inside the calendar, in the fixed colour.
    const QImage whole = cal->grab().toImage();
    // The pixel 3 in from the left edge is on the frame, while 1 in is still the black background;
    // without coShowFrame the frame pixel turns black too.
    EXPECT_EQ(whole.pixelColor(3, 80), QColor(0x4F, 0x4F, 0x4F));
    EXPECT_EQ(whole.pixelColor(1, 80), QColor(0, 0, 0));
    cal->SetOptions(cal->Options().Without(coShowFrame));
    EXPECT_EQ(cal->grab().toImage().pixelColor(3, 80), QColor(0, 0, 0));
}

TEST(DateLocaleFromQt, FormatSeparatorAndNames)
{
    // A Qt locale is converted into the calendar's date settings: the separator, a short format in
    // which "/" stands for the separator, and the day and month names.
    const TDateLocale ru = DateLocaleFromQLocale(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(ru.DateSeparator, '.');
    // The test expects 1 for the day-first Russian format and 0 for the month-first US one.
    EXPECT_EQ(GetDateOrder(ru.ShortDateFormat), 1);
    EXPECT_EQ(ru.ShortDateFormat.find('.'), std::string::npos); // "/" stands for the separator
    // Names are held as Cp1251 bytes, so they are converted to UTF-8 before the comparison.
    EXPECT_EQ(platform::ToUtf8(ru.LongMonthNames[0]), "Январь");
    // The short month names must not end in a dot.
    EXPECT_NE(ru.ShortMonthNames[0].back(), '.');

    const TDateLocale us = DateLocaleFromQLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.DateSeparator, '/');
    EXPECT_EQ(GetDateOrder(us.ShortDateFormat), 0);
    EXPECT_EQ(us.ShortDayNames[0], "Sun");
    EXPECT_EQ(us.LongMonthNames[11], "December");
}

} // namespace

namespace {

// At its size hint every text of both views fits: the day and month names,
// the week numbers and the title between its arrows.
TEST_F(MonthCalendarWidgetTest, EveryTextFitsAtTheSizeHint)
{
    // The caption is set to a known text so its width can be checked against the grid below.
    cal->SetCaption4Year(QStringLiteral("Select month"));
    cal->resize(cal->sizeHint());
    QApplication::processEvents();
    const QFontMetrics metrics(cal->font());
    for (int view : {int(cvMonthView), int(cvYearView)}) {
        cal->SetViewStyle(view);
        const TMonthCalendarModel &model = cal->Grid()->Model();
        // Row 0 is skipped in year view; month view checks its heading row too.
        for (int row = view == cvYearView ? 1 : 0; row < model.RowCount(); ++row)
            for (int col = 0; col < model.ColCount(); ++col) {
                const QString text = cal->Grid()->CellText(col, row);
                EXPECT_LE(metrics.horizontalAdvance(text), cal->Grid()->CellRect(col, row).width())
                    << text.toStdString() << " in view " << view;
                EXPECT_LE(metrics.height(), cal->Grid()->CellRect(col, row).height());
            }
        EXPECT_LE(QFontMetrics(cal->TitleButton()->font()).horizontalAdvance(cal->TitleButton()->text()),
                  cal->TitleButton()->width());
        EXPECT_LE(metrics.height(), cal->TitlePanel()->height());
    }
    // The year-view caption must fit within the grid's width.
    EXPECT_LE(metrics.horizontalAdvance(cal->Caption4Year()), cal->Grid()->width());
}

} // namespace
