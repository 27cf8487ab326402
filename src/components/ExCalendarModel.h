#pragma once
// Logic of the 7 x 7 day grid behind the date edit's popup calendar and the
// date dialog, free of any widget: the shown date, the month's layout in the
// grid (day names in row 0, days in rows 1 to 6), which cells can be
// selected, stepping by days, months and years, the keys and the title.
// The Qt calendars (components/ui/PopupCalendar.h) paint this layout.
#include <cstdint>
#include <functional>
#include <string>

#include "components/DateUtils.h"

// A set of weekdays, bit d for TDayOfWeek d (Sunday = bit 0).
using TDaysOfWeek = std::uint8_t;
inline constexpr TDaysOfWeek DayBit(TDayOfWeek d) { return static_cast<TDaysOfWeek>(1u << static_cast<int>(d)); }

class TExCalendarModel {
public:
    // Starts on today, weeks from Monday, Sunday the weekend.
    TExCalendarModel();

    // After every change of the date.
    std::function<void()> OnChange;
    // The cells to repaint: all (dayOnly false) or the day cells only.
    std::function<void(bool dayOnly)> OnRepaint;

    TDateTime CalendarDate() const { return date_; }
    // A different date lays the month out again and fires OnChange.
    void SetCalendarDate(TDateTime value);
    int Year() const;
    int Month() const;
    int Day() const;
    // A value below 1 or equal to the present one is ignored, so are a month
    // above 12 and a day beyond the month's end. A new month or year on a day
    // it lacks (31 January to February, 29 February to 2005) takes the
    // month's last day.
    void SetYear(int value) { SetPart(1, value); }
    void SetMonth(int value) { SetPart(2, value); }
    void SetDay(int value) { SetPart(3, value); }
    void NextMonth() { ChangeMonth(1); }
    void PrevMonth() { ChangeMonth(-1); }
    void NextYear() { ChangeYear(1); }
    void PrevYear() { ChangeYear(-1); }

    TDayOfWeek StartOfWeek() const { return startOfWeek_; }
    void SetStartOfWeek(TDayOfWeek day);
    TDaysOfWeek Weekends() const { return weekends_; }
    void SetWeekends(TDaysOfWeek days);
    bool ReadOnly = false;
    // True until a date is set through a day, month or year: the calendar
    // follows today. Setting it to true goes to today.
    bool UseCurrentDate() const { return useCurrentDate_; }
    void SetUseCurrentDate(bool value);

    // ---- layout
    // The day shown in column 0 of row 1 (0 or below: empty cells first).
    int MonthOffset() const { return offset_; }
    // Day number of a cell of rows 1 to 6 (may be outside the month).
    int DayNumber(int col, int row) const { return offset_ + col + (row - 1) * 7; }
    // Row 0: the short day name of the column; rows 1 to 6: the day, or
    // empty outside the month (CP1251).
    std::string CellText(int col, int row) const;
    TDayOfWeek ColumnDay(int col) const;
    bool IsWeekendColumn(int col) const;
    // A cell can be selected when it shows a day (and the calendar is not
    // read-only, unless it moves the selection itself).
    bool CanSelectCell(int col, int row) const;
    bool IsToday(int col, int row) const;
    int SelectedCol() const { return selCol_; }
    int SelectedRow() const { return selRow_; }
    // "MMMM, YYYY" of the date (CP1251).
    std::string Title() const;

    // Cell sizes for a client area (lineWidth: the grid lines drawn).
    void SetClientSize(int width, int height, int lineWidth, bool verticalLines);
    int ColWidth() const { return colWidth_; }
    int RowHeight() const { return rowHeight_; }
    // The cell under a point; false outside the grid.
    bool CellAt(int x, int y, int &col, int &row) const;

    // ---- input
    // A press on a cell selects its day (when it can be selected).
    void ClickCell(int col, int row);
    // Keys (virtual key codes); true when handled. Left and numeric-pad minus
    // go a day back, Right and numeric-pad plus a day on, Up and Down a week
    // within the grid.
    bool KeyDown(int vk, bool anyModifier);
    // "T" or "t": today. True when handled.
    bool KeyPress(char c);

private:
    void SetPart(int part, int value);
    void ChangeMonth(int delta);
    void ChangeYear(int delta);
    void Layout(bool dayOnly);
    void Changed();

    TDateTime date_ = 0;
    TDayOfWeek startOfWeek_ = TDayOfWeek::Mon;
    TDaysOfWeek weekends_ = DayBit(TDayOfWeek::Sun);
    bool useCurrentDate_ = true;
    bool updating_ = false;
    int offset_ = 1;
    int selCol_ = 0, selRow_ = 1;
    int colWidth_ = 0, rowHeight_ = 0, lineWidth_ = 0;
};
