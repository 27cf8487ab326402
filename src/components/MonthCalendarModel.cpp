/*
 * Date logic and grid geometry for a month calendar, with no drawing of its own. One stored date
 * drives everything: each change to the date, view, options or start of week re-runs Layout.
 * Layout places the 1st of the month in the grid and puts the selection on the current day (month
 * view) or month (year view). Cell queries such as CellType, CellText and CellDate, and input
 * handlers such as clicks and keys, all read that layout. The handlers change the date through
 * SetCalendarDate or SetDateElement, which re-layout before OnChange fires. SetClientSize only
 * splits the pixel area into columns and rows.
 */
#include "components/MonthCalendarModel.h"

#include <algorithm>
#include <cmath>

// The initial Layout places the selection on today's date. Cell sizes stay zero until
// SetClientSize is called.
TMonthCalendarModel::TMonthCalendarModel()
    : date_(CurrentDate()),
      options_{coAllowViewChange, coPerformTrailingDay, coShowTrailingDays, coShowHorzLines,
               coAcceptHoliday,   coShowFocusRect,      coShowCellFrames,   coShowWeekNumbers}
{
    Layout();
}

// --- date -----------------------------------------------------------------------

int TMonthCalendarModel::Year() const
{
    // Year, Month and Day each decode the whole stored date and keep one part.
    int y, m, d;
    DecodeDate(date_, y, m, d);
    return y;
}

int TMonthCalendarModel::Month() const
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    return m;
}

int TMonthCalendarModel::Day() const
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    return d;
}

void TMonthCalendarModel::SetCalendarDate(TDateTime value)
{
    // An equal value returns at once, so OnChange never fires for a date that did not change.
    if (value == date_)
        return;
    date_ = value;
    // Layout runs before Changed, so an OnChange handler already sees the new selection and
    // first-day offset.
    Layout();
    Changed();
}

void TMonthCalendarModel::SetDateElement(int part, int value)
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    // Bounds are checked before anything changes. The year has only a lower bound. The day is
    // checked against the current month's length, so 31 is refused while the date is in April.
    if (value < 1 || (part == 2 && value > 12) || (part == 3 && value > DaysPerMonth(y, m)))
        return;
    // A part other than 1, 2 or 3 gives no target and the call does nothing.
    int *target = part == 1 ? &y : part == 2 ? &m : part == 3 ? &d : nullptr;
    if (!target || *target == value)
        return;
    *target = value;
    date_ = EncodeDate(y, m, d); // raises for 29 February of a common year and the like
    Layout();
    Changed();
}

void TMonthCalendarModel::ChangeMonth(int delta)
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    // From the month's last day forward or its first day back lands in the
    // neighbouring month, whatever its length.
    TDateTime edge;
    // Only the sign of delta counts, so +3 moves one month like +1. For example, forward from 31
    // Jan 2023: the edge is 31 Jan, one day on is 1 Feb, and the day is cut to min(31, 28) = 28
    // Feb.
    if (!TryEncodeDate(y, m, delta > 0 ? DaysPerMonth(y, m) : 1, edge))
        return;
    int ny, nm, nd;
    DecodeDate(edge + (delta > 0 ? 1 : -1), ny, nm, nd);
    TDateTime target;
    if (!TryEncodeDate(ny, nm, std::min(d, DaysPerMonth(ny, nm)), target))
        return; // before year 1 or after 9999
    SetCalendarDate(target);
}

// --- settings -------------------------------------------------------------------

void TMonthCalendarModel::SetCalendarView(TCalendarView view)
{
    if (view == view_)
        return;
    // view_ must be set before Layout, which reads it to choose between month and day selection.
    view_ = view;
    SetClientSize(width_, height_);
    Layout();
    ViewChanged();
}

void TMonthCalendarModel::SetOptions(TCalendarOptions options)
{
    if (options == options_)
        return;
    // A change to coShowWeekNumbers adds or removes the fixed column, which moves selCol_, so
    // Layout must run again.
    options_ = options;
    SetClientSize(width_, height_);
    Layout();
}

void TMonthCalendarModel::SetStartOfWeek(TDayOfWeek day)
{
    if (day == startOfWeek_)
        return;
    startOfWeek_ = day;
    Layout();
}

// --- title bar ------------------------------------------------------------------

std::string TMonthCalendarModel::Title() const
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    // The m < 1 test keeps a bad decode from indexing before the start of LongMonthNames.
    if (view_ == cvYearView || m < 1)
        return std::to_string(y);
    return DateLocale().LongMonthNames[m - 1] + " " + std::to_string(y);
}

void TMonthCalendarModel::PrevClick()
{
    if (view_ == cvMonthView) {
        ChangeMonth(-1);
        return;
    }
    int y, m, d;
    DecodeDate(date_, y, m, d);
    TDateTime target;
    // Year view moves by one year and cuts the day to that month's length. For example, 29 Feb
    // 2024 back gives 28 Feb 2023. Out-of-range years leave the date as it is.
    if (TryEncodeDate(y - 1, m, std::min(d, DaysPerMonth(y - 1, m)), target))
        SetCalendarDate(target);
}

void TMonthCalendarModel::NextClick()
{
    if (view_ == cvMonthView) {
        ChangeMonth(+1);
        return;
    }
    int y, m, d;
    DecodeDate(date_, y, m, d);
    TDateTime target;
    if (TryEncodeDate(y + 1, m, std::min(d, DaysPerMonth(y + 1, m)), target))
        SetCalendarDate(target);
}

void TMonthCalendarModel::TitleClick()
{
    // Without coAllowViewChange, a title click does nothing.
    if (options_.Contains(coAllowViewChange))
        SetCalendarView(view_ == cvMonthView ? cvYearView : cvMonthView);
}

// --- layout ---------------------------------------------------------------------

int TMonthCalendarModel::ColCount() const
{
    // Year view is 4 columns by RowCount 4, a heading row plus 3 rows of months. Month view has 7
    // day columns, plus one for week numbers.
    if (view_ == cvYearView)
        return 4;
    return HasWeekColumn() ? 8 : 7;
}

void TMonthCalendarModel::Layout()
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    if (view_ == cvYearView) {
        // Months fill rows 1 to 3 left to right, for example June (m = 6) goes to column 1, row 2.
        selCol_ = (m - 1) % 4;
        selRow_ = (m - 1) / 4 + 1;
        return;
    }
    TDateTime first;
    if (!TryEncodeDate(y, m, 1, first))
        return;
    const int weekday = DayOfWeek(first); // 1 = Sunday
    // With diff = (weekday - start + 7) % 7, the offset is 2 - diff, which lies between -4 and 2.
    // The value 2 (diff 0) is rewritten to -5, which puts day 1 in the last column of row 1. Diff
    // 2 gives 0, putting day 1 in column 1. Diff 1 gives 1, and EffectiveOffset turns that into
    // -6, putting day 1 at row 2, column 0.
    firstDayOffset_ = 2 - ((weekday - static_cast<int>(startOfWeek_) + 7) % 7);
    if (firstDayOffset_ == 2)
        firstDayOffset_ = -5;
    // The effective offset is between -6 and 0, so k is at least 1 and the % and / below stay
    // non-negative. For example, d = 1 and offset -6 give k = 7, column 0, row 2.
    const int k = d - EffectiveOffset();
    selCol_ = k % 7 + FixedCols();
    selRow_ = k / 7 + 1;
}

int TMonthCalendarModel::DayNumber(int col, int row) const
{
    // This is the inverse of Layout's k. With offset 0, column 1 of row 1 is day 1. Values below 1
    // or above the month length fall in the neighbouring months.
    return (col - FixedCols()) + EffectiveOffset() + (row - 1) * 7;
}

TTypeOfCell TMonthCalendarModel::CellType(int col, int row) const
{
    // Row 0 is the heading row in both views.
    if (row == 0)
        return dtHeading;
    if (view_ == cvYearView)
        return dtMonth;
    if (col < FixedCols())
        return dtWeekNo;
    const int n = DayNumber(col, row);
    // Day numbers outside 1 to the month's length are days of the previous or next month.
    return n < 1 || n > DaysPerMonth(Year(), Month()) ? dtTrailingday : dtDay;
}

TDateTime TMonthCalendarModel::CellDate(int col, int row) const
{
    TDateTime first;
    // The heading row, or a month that cannot be encoded, gives date 0.
    if (row < 1 || !TryEncodeDate(Year(), Month(), 1, first))
        return 0;
    if (view_ == cvYearView) {
        // Same row/column-to-month mapping as Layout's year branch, e.g. row 2, column 1 gives
        // June.
        const int month = (row - 1) * 4 + col + 1;
        TDateTime r;
        return TryEncodeDate(Year(), month, 1, r) ? r : 0;
    }
    // The week-number column is clamped to the first day column, so it stands for the date of its
    // row's first day.
    const int dayCol = std::max(col - FixedCols(), 0);
    // This is DayNumber minus one day counted from the 1st, so trailing cells get real dates in
    // the neighbouring months.
    return first + (dayCol + EffectiveOffset() + (row - 1) * 7 - 1);
}

std::string TMonthCalendarModel::CellText(int col, int row) const
{
    const TDateLocale &loc = DateLocale();
    // Cells outside the grid have empty text.
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
        return std::string();
    switch (CellType(col, row)) {
    case dtHeading:
        if (view_ == cvYearView || col < FixedCols())
            return std::string();
        // The day-name index is rotated by the start of week: (int(startOfWeek_) + day column) %
        // 7.
        return loc.ShortDayNames[(static_cast<int>(startOfWeek_) + col - FixedCols()) % 7];
    case dtWeekNo:
        return std::to_string(WeekNumberOf(CellDate(col, row)));
    case dtDay:
        return std::to_string(DayNumber(col, row));
    case dtTrailingday: {
        if (!options_.Contains(coShowTrailingDays))
            return std::string();
        int y, m, d;
        DecodeDate(CellDate(col, row), y, m, d);
        // d > 0 keeps the date-0 result of CellDate from printing.
        return d > 0 ? std::to_string(d) : std::string();
    }
    case dtMonth: {
        const int month = (row - 1) * 4 + col + 1;
        const std::string &name = loc.LongMonthNames[month - 1];
        // size() counts bytes. A long name of 5 or more bytes is replaced by its short name plus a
        // period; shorter names stay whole.
        return name.size() >= 5 ? loc.ShortMonthNames[month - 1] + "." : name;
    }
    }
    return std::string();
}

bool TMonthCalendarModel::CanSelectCell(int col, int row) const
{
    // The week column, heading row and cells outside the grid are never selectable. Trailing days
    // and cells with empty text are not selectable either.
    if (col < FixedCols() || row < 1 || col >= ColCount() || row >= RowCount())
        return false;
    return CellType(col, row) != dtTrailingday && !CellText(col, row).empty();
}

bool TMonthCalendarModel::IsToday(int col, int row) const
{
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
        return false;
    // Only a dtDay cell qualifies, so today shown as a trailing day of a neighbouring month is not
    // marked.
    return CellType(col, row) == dtDay && CellDate(col, row) == CurrentDate();
}

void TMonthCalendarModel::SetClientSize(int width, int height)
{
    // Negative sizes count as 0. Each width and height below is an integer share, so any remainder
    // is left over. For example, height 140 gives monthRowH_ 20 and yearRowH_ (140 - 20) / 3 = 40.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    monthColW_ = width_ / 7;
    monthRowH_ = height_ / 7;
    weekColW_ = width_ / 8;
    yearColW_ = width_ / 4;
    yearRowH_ = std::max(height_ - monthRowH_, 0) / 3;
}

int TMonthCalendarModel::ColWidth(int col) const
{
    if (view_ == cvYearView)
        return yearColW_;
    if (!HasWeekColumn())
        return monthColW_;
    // With week numbers, the first column takes what the 7 day columns leave. For example, width
    // 100 gives day columns of 12 and a first column of 16.
    return col == 0 ? width_ - 7 * weekColW_ : weekColW_;
}

int TMonthCalendarModel::RowHeight(int row) const
{
    if (view_ == cvYearView)
        return row == 0 ? monthRowH_ : yearRowH_;
    return monthRowH_;
}

int TMonthCalendarModel::ColLeft(int col) const
{
    int x = 0;
    // ColLeft adds widths one by one from column 0, so the result always matches ColWidth even
    // when the first column is wider.
    for (int c = 0; c < col; ++c)
        x += ColWidth(c);
    return x;
}

int TMonthCalendarModel::RowTop(int row) const
{
    int y = 0;
    for (int r = 0; r < row; ++r)
        y += RowHeight(r);
    return y;
}

bool TMonthCalendarModel::CellAt(int x, int y, int &col, int &row) const
{
    if (x < 0 || y < 0)
        return false;
    int left = 0;
    // If the loop runs to the end, col equals ColCount, and the final test reports the point as
    // outside the cells.
    for (col = 0; col < ColCount(); ++col) {
        left += ColWidth(col);
        if (x < left)
            break;
    }
    int top = 0;
    for (row = 0; row < RowCount(); ++row) {
        top += RowHeight(row);
        if (y < top)
            break;
    }
    return col < ColCount() && row < RowCount();
}

// --- input ----------------------------------------------------------------------

void TMonthCalendarModel::Click()
{
    if (view_ == cvYearView) {
        // Year view takes the month of the selected cell and keeps the day, cut to that month's
        // length. Choosing the current month changes nothing.
        const int month = (selRow_ - 1) * 4 + selCol_ + 1;
        int y, m, d;
        DecodeDate(date_, y, m, d);
        TDateTime target;
        if (month != m && TryEncodeDate(y, month, std::min(d, DaysPerMonth(y, month)), target))
            SetCalendarDate(target);
        return;
    }
    // Month view sets only the day; trailing days are left to MouseUp.
    const std::string text = CellText(selCol_, selRow_);
    if (!text.empty() && CellType(selCol_, selRow_) == dtDay)
        SetDay(DayNumber(selCol_, selRow_));
}

void TMonthCalendarModel::MouseDown(int col, int row)
{
    // Click runs even when the pressed cell may not be selected, and then takes the selection that
    // was already there.
    if (CanSelectCell(col, row)) {
        selCol_ = col;
        selRow_ = row;
    }
    Click();
}

void TMonthCalendarModel::DblClick(int col, int row)
{
    // Only a month cell in year view, with coAllowViewChange, opens a month.
    if (view_ != cvYearView || !options_.Contains(coAllowViewChange) || CellType(col, row) != dtMonth)
        return;
    const int month = (row - 1) * 4 + col + 1;
    int y, m, d;
    DecodeDate(date_, y, m, d);
    TDateTime target;
    if (TryEncodeDate(y, month, std::min(d, DaysPerMonth(y, month)), target))
        SetCalendarDate(target);
    // The release that ends this double-click lands on a day cell of the
    // new month view; it must not jump into a neighbouring month.
    suppressTrailingJump_ = true;
    // The date is set before the view changes, so OnChange fires before OnViewChange.
    SetCalendarView(cvMonthView);
}

void TMonthCalendarModel::MouseUp(int col, int row)
{
    // The flag lets exactly one release through without action and is then cleared.
    if (suppressTrailingJump_) {
        suppressTrailingJump_ = false;
        return;
    }
    // The cell must be a trailing day in month view with both trailing-day options set, and within
    // the grid.
    if (view_ != cvMonthView || !options_.Contains(coShowTrailingDays) ||
        !options_.Contains(coPerformTrailingDay) || row < 1 || row >= RowCount() ||
        col >= ColCount() || CellType(col, row) != dtTrailingday)
        return;
    const TDateTime target = CellDate(col, row);
    // CellDate can give 0 or a date beyond the supported range. The date is changed only when
    // IsValidDate accepts it.
    if (IsValidDate(target))
        SetCalendarDate(target);
}

bool TMonthCalendarModel::KeyDown(TCalendarKey key)
{
    // Left/Minus and Right/Plus step the date: by one month in year view and by one day in month
    // view. Either way the key counts as handled.
    const bool back = key == TCalendarKey::Left || key == TCalendarKey::Minus;
    const bool forward = key == TCalendarKey::Right || key == TCalendarKey::Plus;
    if (back || forward) {
        if (view_ == cvYearView) {
            ChangeMonth(back ? -1 : +1);
        } else {
            const TDateTime target = IncDay(date_, back ? -1 : 1);
            if (IsValidDate(target))
                SetCalendarDate(target);
        }
        return true;
    }
    // Up and Down move the selection as a grid does: one row, when the cell
    // there may be selected, and that cell is taken.
    const int row = selRow_ + (key == TCalendarKey::Up ? -1 : 1);
    // A move onto the heading row, a trailing day or off the grid is refused, and the selection
    // stays put.
    if (CanSelectCell(selCol_, row)) {
        selRow_ = row;
        Click();
    }
    return true;
}

int TMonthCalendarModel::WeekNumberOf(TDateTime date)
{
    int y, m, d;
    DecodeDate(date, y, m, d);
    TDateTime jan1, dec31, prevJan1, prevDec31;
    // The year and the year before must both encode; otherwise the week number is 0.
    if (!TryEncodeDate(y, 1, 1, jan1) || !TryEncodeDate(y, 12, 31, dec31) ||
        !TryEncodeDate(y - 1, 1, 1, prevJan1) || !TryEncodeDate(y - 1, 12, 31, prevDec31))
        return 0;
    // std::trunc drops the time of day so that day differences are whole.
    const TDateTime day = std::trunc(date);
    const int j = DayOfWeek(jan1);
    const int p = DayOfWeek(day - 1);
    // n counts from the weekday of the previous day through the days since 1 Jan. When 1 Jan falls
    // on Monday to Thursday (j 2 to 5), a week is added. For example, with 1 Jan on a Thursday (j
    // = 5), p = 4, n = 3 + 0 + 7 = 10, and w = 1.
    int n = (7 - p) + static_cast<int>(day - jan1);
    if (j >= 2 && j <= 5)
        n += 7;
    int w = n / 7;
    // A week of 0 belongs to the previous year: 53 when that year began on day 5 or earlier and
    // ended on day 5 or later, otherwise 52. A week of 53 becomes 1 unless this year meets the
    // same test.
    if (w == 0)
        w = DayOfWeek(prevJan1) <= 5 && DayOfWeek(prevDec31) >= 5 ? 53 : 52;
    else if (w == 53 && !(j <= 5 && DayOfWeek(dec31) >= 5))
        w = 1;
    return w;
}

void TMonthCalendarModel::Changed()
{
    // Empty callbacks are skipped, so no handler needs to be set.
    if (OnChange)
        OnChange();
}

void TMonthCalendarModel::ViewChanged()
{
    if (OnViewChange)
        OnViewChange();
}
