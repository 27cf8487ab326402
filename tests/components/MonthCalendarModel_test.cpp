/*
 * Tests a calendar model that lays a date out as a grid of cells and turns clicks, keys and
 * navigation buttons into date changes. The month view has a heading row and an optional
 * week-number column; the year view shows the months. The fixture fixes the locale and the clock,
 * so today is 10 March 2004. Most tests rebuild the model through Open, which sets every option,
 * Monday-first weeks, a date and a view, and only then attaches counters to OnChange and
 * OnViewChange. The counts therefore cover only what the test body does.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/MonthCalendarModel.h"

namespace {

// Formats a date as year-month-day without zero padding, e.g. "2004-3-1". The expected strings in
// the tables are written the same way, and the result also labels failures.
std::string Ymd(TDateTime date)
{
    int y, m, d;
    DecodeDate(date, y, m, d);
    return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
}

// "Today" is 10 March 2004 for every test; English default locale.
class MonthCalendarModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default model is built after the locale and clock are set, so
        // StartsOnTodayInYearView sees 10 March 2004. The clock returns noon, and that test
        // expects the bare date back.
        SetDateLocale(TDateLocale{});
        SetDateClock([] { return EncodeDate(2004, 3, 10) + 0.5; });
        cal = TMonthCalendarModel();
    }
    void TearDown() override { SetDateClock(nullptr); }

    // A calendar on the given date, in month view, weeks from Monday, with
    // every option; it counts its events.
    void Open(int y, int m, int d, TCalendarView view = cvMonthView)
    {
        // A fresh model on every call, so Open can run several times in one test without earlier
        // options, date or handlers carrying over.
        cal = TMonthCalendarModel();
        changes = viewChanges = 0;
        cal.SetOptions(TCalendarOptions::All());
        cal.SetStartOfWeek(TDayOfWeek::Mon);
        cal.SetCalendarDate(EncodeDate(y, m, d));
        cal.SetCalendarView(view);
        // Attached after the date and view are set, so the setup calls are never counted.
        cal.OnChange = [this] { ++changes; };
        cal.OnViewChange = [this] { ++viewChanges; };
    }
    std::vector<std::string> RowTexts(int row) const
    {
        // Collects the text of every column in one row, ColCount wide, so a whole row compares in
        // one assertion.
        std::vector<std::string> texts;
        for (int c = 0; c < cal.ColCount(); ++c)
            texts.push_back(cal.CellText(c, row));
        return texts;
    }

    TMonthCalendarModel cal;
    int changes = 0;
    int viewChanges = 0;
};

using Texts = std::vector<std::string>;

TEST_F(MonthCalendarModelTest, StartsOnTodayInYearView)
{
    EXPECT_EQ(cal.GetDate(), EncodeDate(2004, 3, 10));
    EXPECT_EQ(cal.CalendarView(), cvYearView);
    EXPECT_TRUE(cal.Options().Contains(coShowWeekNumbers));
    EXPECT_FALSE(cal.Options().Contains(coShowTitle));
    EXPECT_EQ(cal.Title(), "2004");
    // March is the third month, so column 2; row 1 because row 0 of the year view is blank.
    EXPECT_EQ(cal.SelectedCol(), 2); // March
    EXPECT_EQ(cal.SelectedRow(), 1);
}

TEST_F(MonthCalendarModelTest, WeekNumbersAreIsoWeeks)
{
    EXPECT_EQ(TMonthCalendarModel::WeekNumberOf(EncodeDate(2004, 1, 1)), 1);  // a Thursday
    EXPECT_EQ(TMonthCalendarModel::WeekNumberOf(EncodeDate(2005, 1, 1)), 53); // a Saturday
    // Every day from 1901 to 2100 is compared with ISOWeekNumber. The added 0.3 checks that the
    // time of day makes no difference.
    for (TDateTime d = EncodeDate(1901, 1, 1); d <= EncodeDate(2100, 12, 31); d += 1)
        ASSERT_EQ(TMonthCalendarModel::WeekNumberOf(d + 0.3), ISOWeekNumber(d)) << Ymd(d);
    EXPECT_EQ(TMonthCalendarModel::WeekNumberOf(EncodeDate(1, 6, 1)), 0); // no year before it
}

TEST_F(MonthCalendarModelTest, MarchStartingOnMondayLeavesRowOneToFebruary)
{
    Open(2004, 3, 10);
    // Column 0 holds week numbers and row 0 the day names, giving 8 columns and 7 rows.
    EXPECT_EQ(cal.ColCount(), 8);
    EXPECT_EQ(cal.RowCount(), 7);
    // 1 March 2004 is a Monday. Offset 1 pushes it to row 2, and row 1 is filled with February's
    // trailing days 23 to 29, in week 9.
    EXPECT_EQ(cal.FirstDayOffset(), 1);
    EXPECT_EQ(RowTexts(0), (Texts{"", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    EXPECT_EQ(RowTexts(1), (Texts{"9", "23", "24", "25", "26", "27", "28", "29"}));
    EXPECT_EQ(RowTexts(2), (Texts{"10", "1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(RowTexts(6), (Texts{"14", "29", "30", "31", "1", "2", "3", "4"}));
    EXPECT_EQ(cal.CellType(1, 1), dtTrailingday);
    EXPECT_EQ(cal.CellType(1, 2), dtDay);
    EXPECT_EQ(cal.CellType(0, 3), dtWeekNo);
    EXPECT_EQ(cal.CellType(4, 6), dtTrailingday);
    // A trailing day in the last row has a date in the next month.
    EXPECT_EQ(Ymd(cal.CellDate(4, 6)), "2004-4-1");
    // 10 March, a Wednesday, in the second full week.
    EXPECT_EQ(cal.SelectedCol(), 3);
    EXPECT_EQ(cal.SelectedRow(), 3);
    EXPECT_TRUE(cal.IsToday(3, 3));
    EXPECT_EQ(cal.Title(), "March 2004");

    // With trailing days hidden, their cells are empty. With the week-number column gone, each day
    // moves one column left, so Wednesday is column 2.
    cal.SetOptions(cal.Options().Without(coShowTrailingDays).Without(coShowWeekNumbers));
    EXPECT_EQ(RowTexts(1), Texts(7, ""));
    EXPECT_EQ(RowTexts(2), (Texts{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(cal.SelectedCol(), 2);
}

TEST_F(MonthCalendarModelTest, FebruaryStartingOnSundayPutsTheFirstInTheLastColumn)
{
    Open(2004, 2, 29);
    // 1 February 2004 is a Sunday, so with Monday-first weeks it sits in the last column of row 1,
    // after five January days.
    EXPECT_EQ(cal.FirstDayOffset(), -5);
    EXPECT_EQ(RowTexts(1), (Texts{"5", "26", "27", "28", "29", "30", "31", "1"}));
    EXPECT_EQ(RowTexts(5), (Texts{"9", "23", "24", "25", "26", "27", "28", "29"}));
    EXPECT_EQ(RowTexts(6), (Texts{"10", "1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(cal.SelectedCol(), 7);
    EXPECT_EQ(cal.SelectedRow(), 5);

    // Weeks from Sunday: the 1st opens row 2, the heading starts with Sunday.
    cal.SetStartOfWeek(TDayOfWeek::Sun);
    // With weeks from Sunday, the 1st falls in the first column and is again pushed to row 2,
    // leaving row 1 to January.
    EXPECT_EQ(cal.FirstDayOffset(), 1);
    EXPECT_EQ(RowTexts(0)[1], "Sun");
    EXPECT_EQ(cal.CellText(1, 2), "1");
}

TEST_F(MonthCalendarModelTest, NavigationKeepsTheDayWithinTheMonth)
{
    // ChangeMonth keeps the day but cuts it to the target month's length: 31 January gives 29
    // February in 2004 and 28 in 2003. It also crosses year ends, and each call fires OnChange
    // once.
    struct Case { int y, m, d; int delta; const char *want; } months[] = {
        {2004, 1, 31, +1, "2004-2-29"}, {2003, 1, 31, +1, "2003-2-28"}, {2004, 3, 31, -1, "2004-2-29"},
        {2004, 12, 15, +1, "2005-1-15"}, {2004, 1, 15, -1, "2003-12-15"},
    };
    for (const Case &c : months) {
        Open(c.y, c.m, c.d);
        cal.ChangeMonth(c.delta);
        EXPECT_EQ(Ymd(cal.GetDate()), c.want) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(changes, 1);
    }

    // In the year view the buttons move a year and Left and Right move a month, with the day cut
    // to fit. Down moves four months, one row of the 4-column grid. In the month view the buttons
    // move a month, Left, Right, Plus and Minus move a day, and Up moves a week. Up stays put when
    // the row above belongs to the previous month. At 1-1-1 and 9999-12-31 the buttons change
    // nothing, and no step changes the view.
    struct Step { int y, m, d; TCalendarView view; int button; TCalendarKey key; const char *want; } steps[] = {
        // button: -1 previous, +1 next, 0 none (key instead)
        {2004, 2, 29, cvYearView, -1, {}, "2003-2-28"},
        {2004, 2, 29, cvYearView, +1, {}, "2005-2-28"},
        {2004, 1, 31, cvMonthView, +1, {}, "2004-2-29"},
        {2004, 3, 31, cvMonthView, -1, {}, "2004-2-29"},
        {2004, 1, 31, cvMonthView, 0, TCalendarKey::Right, "2004-2-1"},
        {2004, 3, 1, cvMonthView, 0, TCalendarKey::Minus, "2004-2-29"},
        {2004, 12, 31, cvMonthView, 0, TCalendarKey::Plus, "2005-1-1"},
        {2004, 1, 31, cvYearView, 0, TCalendarKey::Right, "2004-2-29"},
        {2004, 1, 31, cvYearView, 0, TCalendarKey::Left, "2003-12-31"},
        {2004, 3, 10, cvMonthView, 0, TCalendarKey::Up, "2004-3-3"},
        {2004, 3, 3, cvMonthView, 0, TCalendarKey::Up, "2004-3-3"},    // row above is February
        {2004, 3, 10, cvYearView, 0, TCalendarKey::Down, "2004-7-10"},
        {9999, 12, 31, cvMonthView, +1, {}, "9999-12-31"},             // the calendar's end
        {1, 1, 1, cvYearView, -1, {}, "1-1-1"},
    };
    for (const Step &s : steps) {
        Open(s.y, s.m, s.d, s.view);
        if (s.button < 0)
            cal.PrevClick();
        else if (s.button > 0)
            cal.NextClick();
        else
            EXPECT_TRUE(cal.KeyDown(s.key));
        EXPECT_EQ(Ymd(cal.GetDate()), s.want) << s.y << "-" << s.m << "-" << s.d << " view " << s.view;
        EXPECT_EQ(cal.CalendarView(), s.view);
    }
}

TEST_F(MonthCalendarModelTest, DatePartsIgnoreImpossibleValues)
{
    Open(2004, 1, 31);
    const TDateTime start = cal.GetDate();
    // Out-of-range months and days are ignored. Setting the year it already has is no change, so
    // nothing fires.
    cal.SetMonth(13);
    cal.SetMonth(0);
    cal.SetDay(0);
    cal.SetDay(32);
    cal.SetYear(2004);
    EXPECT_EQ(cal.GetDate(), start);
    EXPECT_EQ(changes, 0);

    cal.SetDay(5);
    cal.SetMonth(3);
    cal.SetYear(2003);
    EXPECT_EQ(Ymd(cal.GetDate()), "2003-3-5");
    // Each valid part set fires OnChange once, giving three.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(cal.Title(), "March 2003");

    // A combination that is no date raises and leaves the date alone.
    Open(2004, 2, 29);
    // 29 February does not exist in 2003, and 31 February never does. The setter raises, and the
    // date and counter stay as they were.
    EXPECT_THROW(cal.SetYear(2003), EConvertError);
    Open(2004, 1, 31);
    EXPECT_THROW(cal.SetMonth(2), EConvertError);
    EXPECT_EQ(Ymd(cal.GetDate()), "2004-1-31");
    EXPECT_EQ(changes, 0);
}

TEST_F(MonthCalendarModelTest, YearViewShowsMonthsAndOpensOneOnDoubleClick)
{
    Open(2004, 3, 31, cvYearView);
    // Twelve months in rows 1 to 3 of a 4-by-4 grid; the names come from the default English
    // locale.
    EXPECT_EQ(cal.ColCount(), 4);
    EXPECT_EQ(cal.RowCount(), 4);
    EXPECT_EQ(RowTexts(0), Texts(4, ""));
    EXPECT_EQ(RowTexts(1), (Texts{"Jan.", "Feb.", "Mar.", "Apr."}));
    EXPECT_EQ(RowTexts(2), (Texts{"May", "June", "July", "Aug."}));
    EXPECT_EQ(cal.CellType(0, 3), dtMonth);

    // A click takes the month, the day cut to its length.
    cal.MouseDown(1, 1);
    // A click on February keeps the view and cuts the 31st to the 29th.
    EXPECT_EQ(Ymd(cal.GetDate()), "2004-2-29");
    EXPECT_EQ(cal.CalendarView(), cvYearView);

    // Double-click on June opens it; the release that follows lands on a
    // trailing day of the month view and must not jump.
    cal.MouseDown(1, 2);
    cal.DblClick(1, 2);
    EXPECT_EQ(cal.CalendarView(), cvMonthView);
    // The day 29 carries over from the click on February before.
    EXPECT_EQ(Ymd(cal.GetDate()), "2004-6-29");
    EXPECT_EQ(viewChanges, 1);
    EXPECT_EQ(cal.CellType(1, 1), dtTrailingday);
    // The first release after the double-click is swallowed. The next one on that trailing cell,
    // Monday 31 May, moves the date.
    cal.MouseUp(1, 1);
    EXPECT_EQ(Ymd(cal.GetDate()), "2004-6-29");
    cal.MouseUp(1, 1); // a later release does jump
    EXPECT_EQ(Ymd(cal.GetDate()), "2004-5-31");

    // Without view changes neither the double-click nor the title button switch.
    Open(2004, 3, 31, cvYearView);
    cal.SetOptions(cal.Options().Without(coAllowViewChange));
    cal.DblClick(1, 2);
    cal.TitleClick();
    EXPECT_EQ(cal.CalendarView(), cvYearView);
    cal.SetOptions(cal.Options().With(coAllowViewChange));
    cal.TitleClick();
    EXPECT_EQ(cal.CalendarView(), cvMonthView);
    // Only the title click with the option back on switched the view, so viewChanges is 1.
    EXPECT_EQ(viewChanges, 1);
}

TEST_F(MonthCalendarModelTest, MouseOnDaysAndTrailingDays)
{
    Open(2004, 3, 10);
    cal.MouseDown(5, 4); // Friday of the third week: 19 March
    EXPECT_EQ(Ymd(cal.GetDate()), "2004-3-19");
    // MouseDown selects ordinary days only. Trailing days, week numbers and the heading cannot be
    // selected.
    cal.MouseDown(1, 1); // trailing day: not selectable, the date stays
    EXPECT_EQ(Ymd(cal.GetDate()), "2004-3-19");
    EXPECT_FALSE(cal.CanSelectCell(1, 1));
    EXPECT_FALSE(cal.CanSelectCell(0, 3)); // week numbers
    EXPECT_FALSE(cal.CanSelectCell(3, 0)); // heading

    // A release on a trailing day moves the date only while coPerformTrailingDay is set.
    cal.SetOptions(cal.Options().Without(coPerformTrailingDay));
    cal.MouseUp(1, 1);
    EXPECT_EQ(Ymd(cal.GetDate()), "2004-3-19");
    cal.SetOptions(cal.Options().With(coPerformTrailingDay));
    cal.MouseUp(3, 0); // heading row
    cal.MouseUp(3, 3); // an ordinary day
    EXPECT_EQ(Ymd(cal.GetDate()), "2004-3-19");
    cal.MouseUp(4, 6); // 1 April
    EXPECT_EQ(Ymd(cal.GetDate()), "2004-4-1");
    // Two changes: the press on 19 March and the release on 1 April.
    EXPECT_EQ(changes, 2);
}

TEST_F(MonthCalendarModelTest, CellSizesFollowTheClientArea)
{
    Open(2004, 3, 10);
    cal.SetClientSize(142, 139);
    // The numbers match 142 / 8 rounded down to 17 for each day column, with week numbers taking
    // the remaining 23. Rows are 139 / 7 rounded down to 19.
    EXPECT_EQ(cal.ColWidth(0), 142 - 7 * 17); // week numbers take the rest
    EXPECT_EQ(cal.ColWidth(1), 17);
    EXPECT_EQ(cal.RowHeight(3), 19);
    int col = -1, row = -1;
    // x = 58 and y = 58 fall in the fourth column and fourth row, (3, 3).
    EXPECT_TRUE(cal.CellAt(23 + 17 * 2 + 1, 19 * 3 + 1, col, row));
    EXPECT_EQ(col, 3);
    EXPECT_EQ(row, 3);
    // Seven rows of 19 end at 133, so y = 135 lies outside the grid.
    EXPECT_FALSE(cal.CellAt(141, 19 * 7 + 2, col, row)); // below the last row

    cal.SetOptions(cal.Options().Without(coShowWeekNumbers));
    // Seven columns share 142, which matches 20 each.
    EXPECT_EQ(cal.ColWidth(0), 20);
    cal.SetCalendarView(cvYearView);
    // In the year view, 142 / 4 rounds to 35. The heading row keeps 19 and the three month rows
    // share the remaining 120, 40 each, so row 2 starts at 19 + 40 = 59.
    EXPECT_EQ(cal.ColWidth(2), 35);
    EXPECT_EQ(cal.RowHeight(0), 19);
    EXPECT_EQ(cal.RowHeight(1), 40);
    EXPECT_EQ(cal.RowTop(2), 59);
}

} // namespace
