/*
 * Checks the calendar model's month grid, its steps by month and year, its clamping setters, its
 * keys and clicks, and its cell geometry. The fixture fixes the date locale and the clock so the
 * starting date and the today key always give 10 March 2004. It counts OnChange calls so tests can
 * prove that a rejected setter fires nothing. Each test moves the model with Go and then reads its
 * state back. TearDown clears the clock so no later test sees the fixed time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "components/ComboEditModel.h"
#include "components/ExCalendarModel.h"

namespace {

class ExCalendarModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDateLocale(TDateLocale{});
        SetDateClock([] { return EncodeDate(2004, 3, 10) + 0.5; });
        m = std::make_unique<TExCalendarModel>();
        // Counting starts at construction, so tests reset or snapshot the counter before the calls
        // they judge.
        m->OnChange = [this] { ++changes; };
    }
    void TearDown() override { SetDateClock(nullptr); }
    void Go(int y, int mo, int d) { m->SetCalendarDate(EncodeDate(y, mo, d)); }
    TDateTime Date() const { return m->CalendarDate(); }
    std::unique_ptr<TExCalendarModel> m;
    int changes = 0;
};

TEST_F(ExCalendarModelTest, MonthLayout)
{
    // With no date set, the model starts on the clock's day.
    EXPECT_EQ(Date(), EncodeDate(2004, 3, 10));
    EXPECT_EQ(m->Title(), "March, 2004");
    // March 2005 from Monday: the 1st (a Tuesday) in column 1 of row 1.
    Go(2005, 3, 1);
    // Row 0 holds the day names, so the days start in row 1.
    EXPECT_EQ(m->CellText(1, 1), "1");
    EXPECT_EQ(m->CellText(0, 1), "");
    // Day d sits at position d counted from row 1, column 0, because the 1st is in column 1. Day
    // 31 gives row 1 + 31 / 7 = 5 and column 31 % 7 = 3.
    EXPECT_EQ(m->CellText(3, 5), "31");
    EXPECT_EQ(m->CellText(4, 5), "");
    EXPECT_EQ(m->CellText(0, 0), "Mon");
    EXPECT_EQ(m->CellText(6, 0), "Sun");
    EXPECT_EQ(m->SelectedCol(), 1);
    EXPECT_EQ(m->SelectedRow(), 1);
    EXPECT_TRUE(m->IsWeekendColumn(6));
    // A cell outside the month and a heading cell both refuse selection. Only a cell holding a day
    // accepts it.
    EXPECT_FALSE(m->CanSelectCell(0, 1));
    EXPECT_FALSE(m->CanSelectCell(1, 0));
    EXPECT_TRUE(m->CanSelectCell(1, 1));
    // A month whose 1st is a Sunday: the 1st in column 6 of row 1.
    Go(2004, 8, 1);
    EXPECT_EQ(m->MonthOffset(), -5);
    EXPECT_EQ(m->CellText(6, 1), "1");
    // From Sunday the heading starts with Sunday.
    m->SetStartOfWeek(TDayOfWeek::Sun);
    EXPECT_EQ(m->CellText(0, 0), "Sun");
    // Changing the start of the week moves the whole grid, so 1 August 2004 (a Sunday) moves to
    // column 0.
    EXPECT_EQ(m->CellText(0, 1), "1");
    // Read-only: no cell can be selected by the user.
    m->ReadOnly = true;
    // This cell held a day just above, so only ReadOnly makes it unselectable.
    EXPECT_FALSE(m->CanSelectCell(0, 1));
}

TEST_F(ExCalendarModelTest, StepsAtMonthEnds)
{
    // Each case sets a start date, calls one step through a member pointer and expects the day to
    // be clamped to the target month's length. For example, 31 January 2005 plus one month gives
    // 28 February, and 29 February 2004 plus one year gives 28 February 2005.
    struct Case {
        int Y, M, D;
        void (TExCalendarModel::*Step)();
        int Y2, M2, D2;
    } cases[] = {
        {2005, 1, 31, &TExCalendarModel::NextMonth, 2005, 2, 28},
        {2005, 3, 31, &TExCalendarModel::NextMonth, 2005, 4, 30},
        {2005, 3, 31, &TExCalendarModel::PrevMonth, 2005, 2, 28},
        {2004, 12, 15, &TExCalendarModel::NextMonth, 2005, 1, 15},
        {2005, 1, 15, &TExCalendarModel::PrevMonth, 2004, 12, 15},
        {2004, 2, 29, &TExCalendarModel::NextYear, 2005, 2, 28},
        {2004, 2, 29, &TExCalendarModel::PrevYear, 2003, 2, 28},
    };
    for (const Case &c : cases) {
        Go(c.Y, c.M, c.D);
        (m.get()->*c.Step)();
        // The start date goes into the message because one loop covers every case.
        EXPECT_EQ(Date(), EncodeDate(c.Y2, c.M2, c.D2)) << c.Y << "-" << c.M << "-" << c.D;
    }
}

TEST_F(ExCalendarModelTest, PartsClampTheDayInsteadOfFailing)
{
    Go(2005, 1, 31);
    changes = 0;
    // 31 January with month set to 2 clamps the day to 28, February 2005's last day, and does not
    // fail.
    m->SetMonth(2);
    EXPECT_EQ(Date(), EncodeDate(2005, 2, 28));
    Go(2004, 2, 29);
    m->SetYear(2005);
    EXPECT_EQ(Date(), EncodeDate(2005, 2, 28));
    // Dates set explicitly leave the model not using the current date.
    EXPECT_FALSE(m->UseCurrentDate());
    // Ignored: below 1, a month above 12, a day beyond the month, the same value.
    const int before = changes;
    // Each of these is rejected without a change: 13 is no month, day 30 does not exist in
    // February 2005, 0 is below 1, and 2005 is already the year.
    m->SetMonth(13);
    m->SetDay(30);
    m->SetDay(0);
    m->SetYear(2005);
    EXPECT_EQ(Date(), EncodeDate(2005, 2, 28));
    // No rejected call fired OnChange.
    EXPECT_EQ(changes, before);
}

TEST_F(ExCalendarModelTest, KeysAndClicks)
{
    Go(2005, 3, 1);
    // Left from the 1st crosses into the previous month's last day.
    m->KeyDown(VK_LEFT, false);
    EXPECT_EQ(Date(), EncodeDate(2005, 2, 28));
    // VK_ADD steps one month forward, VK_SUBTRACT one month back, and both keep the day where the
    // month allows it.
    m->KeyDown(VK_ADD, false);
    EXPECT_EQ(Date(), EncodeDate(2005, 3, 1));
    Go(2005, 3, 31);
    m->KeyDown(VK_RIGHT, false);
    EXPECT_EQ(Date(), EncodeDate(2005, 4, 1));
    m->KeyDown(VK_SUBTRACT, false);
    EXPECT_EQ(Date(), EncodeDate(2005, 3, 31));
    // Up and Down move a week within the grid, not beyond it.
    m->KeyDown(VK_UP, false);
    // Up moves back 7 days: 31 goes to 24.
    EXPECT_EQ(Date(), EncodeDate(2005, 3, 24));
    Go(2005, 3, 3);
    // From 3 March the row above is the heading, so Up leaves the date unchanged.
    m->KeyDown(VK_UP, false);
    EXPECT_EQ(Date(), EncodeDate(2005, 3, 3));
    Go(2005, 3, 29);
    m->KeyDown(VK_DOWN, false);
    EXPECT_EQ(Date(), EncodeDate(2005, 3, 29)); // the cell below is empty
    // With true as the second argument, Left is not handled and the call reports false.
    EXPECT_FALSE(m->KeyDown(VK_LEFT, true));
    // 'T' returns to the clock's day and reports the key as handled.
    EXPECT_TRUE(m->KeyPress('T'));
    EXPECT_EQ(Date(), EncodeDate(2004, 3, 10));
    // A click on a day selects it; on an empty cell or the heading nothing.
    Go(2005, 3, 1);
    // Cell (3, 5) holds the 31st, as the layout test showed.
    m->ClickCell(3, 5);
    EXPECT_EQ(Date(), EncodeDate(2005, 3, 31));
    m->ClickCell(0, 1);
    // Clicking the empty cell (0, 1) and the heading cell (2, 0) leaves the date unchanged.
    m->ClickCell(2, 0);
    EXPECT_EQ(Date(), EncodeDate(2005, 3, 31));
}

TEST_F(ExCalendarModelTest, CellSizesAndHitTest)
{
    // With false as the last argument, the width is split evenly: 187 / 7 = 26.
    m->SetClientSize(187, 106, 1, false);
    EXPECT_EQ(m->ColWidth(), 26);
    // In both calls the height loses 6 pixels first: (106 - 6) / 7 = 14.
    EXPECT_EQ(m->RowHeight(), (106 - 6) / 7);
    // With true, the width also loses 6 pixels: (187 - 6) / 7 = 25.
    m->SetClientSize(187, 106, 1, true);
    EXPECT_EQ(m->ColWidth(), (187 - 6) / 7);
    int col = -1, row = -1;
    // A point 2 pixels inside the second column and the second row maps to cell (1, 1).
    ASSERT_TRUE(m->CellAt(m->ColWidth() + 2, m->RowHeight() + 2, col, row));
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 1);
    // A negative x lies outside the grid, so no cell is hit.
    EXPECT_FALSE(m->CellAt(-1, 3, col, row));
}

} // namespace
