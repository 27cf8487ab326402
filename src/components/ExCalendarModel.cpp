/*
 * Keeps one date and derives the day grid from it. Layout turns the date and the start of the week
 * into offset_ and the selected cell, then fires OnRepaint; date changes also fire OnChange
 * through Changed. Year, month and day setters all go through SetPart, and whole-date moves go
 * through SetCalendarDate. The cell queries and input handlers read offset_ and the selection, so
 * Layout must follow every change.
 */
#include "components/ExCalendarModel.h"

namespace {

constexpr int kVkUp = 0x26, kVkDown = 0x28, kVkLeft = 0x25, kVkRight = 0x27, kVkAdd = 0x6B, kVkSubtract = 0x6D;

} // namespace

// Layout runs at once so offset_ and the selection match today before any cell query.
TExCalendarModel::TExCalendarModel() : date_(CurrentDate()) { Layout(false); }

int TExCalendarModel::Year() const
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    return y;
}

int TExCalendarModel::Month() const
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    return m;
}

int TExCalendarModel::Day() const
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    return d;
}

void TExCalendarModel::Changed()
{
    if (OnChange)
        OnChange();
}

void TExCalendarModel::Layout(bool dayOnly)
{
    // While OnRepaint runs, updating_ lets CanSelectCell ignore ReadOnly, so the painter can still
    // mark the selected day.
    updating_ = true;
    int y, m, d;
    DecodeDate(date_, y, m, d);
    const int w = DayOfWeek(EncodeDate(y, m, 1)); // 1 = Sunday
    // Worked case: when (w - start + 7) % 7 is 3, offset_ is -1, so row 1 reads empty, empty, then
    // 1, 2 and on.
    offset_ = 2 - ((w - static_cast<int>(startOfWeek_) + 7) % 7);
    // A remainder of 0 would give 2, which leaves no cell for the 1st; offset_ -5 puts day 1 in
    // column 6 of row 1 instead.
    if (offset_ == 2)
        offset_ = -5;
    // d - offset_ is never negative because offset_ is at most 1; with offset_ -5 and day 7, 12
    // gives column 5, row 2.
    selCol_ = (d - offset_) % 7;
    selRow_ = (d - offset_) / 7 + 1;
    if (OnRepaint)
        OnRepaint(dayOnly);
    updating_ = false;
}

void TExCalendarModel::SetCalendarDate(TDateTime value)
{
    // The time of day is dropped, so only a different calendar day counts as a change.
    value = DateOf(value);
    if (value == date_)
        return;
    date_ = value;
    Layout(false);
    Changed();
}

void TExCalendarModel::SetPart(int part, int value)
{
    if (value < 1)
        return;
    int y, m, d;
    DecodeDate(date_, y, m, d);
    // Part 1 is the year, 2 the month, and any other number the day.
    const int current = part == 1 ? y : part == 2 ? m : d;
    if (value == current)
        return;
    switch (part) {
    case 1:
        y = value;
        break;
    case 2:
        if (value > 12)
            return;
        m = value;
        break;
    default:
        if (value > DaysPerMonth(y, m))
            return;
        d = value;
        break;
    }
    // The day the new month or year lacks becomes its last day.
    if (d > DaysPerMonth(y, m))
        d = DaysPerMonth(y, m);
    TDateTime date;
    // A combination TryEncodeDate rejects leaves the date as it was and fires nothing.
    if (!TryEncodeDate(y, m, d, date))
        return;
    date_ = date;
    // Only this path stops following today; SetCalendarDate, month steps and the Left, Right and T
    // keys leave the flag as it is.
    useCurrentDate_ = false;
    // A new day in the same month keeps the grid, so only the day cells repaint.
    Layout(part == 3);
    Changed();
}

void TExCalendarModel::ChangeMonth(int delta)
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    // Wraps by a single year, which covers the steps of 1 and -1 that NextMonth and PrevMonth
    // pass; 31 March stepped back becomes February's last day.
    m += delta;
    if (m > 12) {
        m = 1;
        ++y;
    } else if (m < 1) {
        m = 12;
        --y;
    }
    if (d > DaysPerMonth(y, m))
        d = DaysPerMonth(y, m);
    SetCalendarDate(EncodeDate(y, m, d));
}

void TExCalendarModel::ChangeYear(int delta)
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    // Going to the 28th first fires OnChange on its own, before SetYear fires it again.
    if (m == 2 && d == 29)
        SetDay(28);
    SetYear(y + delta);
}

void TExCalendarModel::SetStartOfWeek(TDayOfWeek day)
{
    // The date is unchanged, so the grid is laid out again but OnChange does not fire.
    if (day == startOfWeek_)
        return;
    startOfWeek_ = day;
    Layout(false);
}

void TExCalendarModel::SetWeekends(TDaysOfWeek days)
{
    if (days == weekends_)
        return;
    weekends_ = days;
    Layout(false);
}

void TExCalendarModel::SetUseCurrentDate(bool value)
{
    if (value == useCurrentDate_)
        return;
    useCurrentDate_ = value;
    // Turning it on jumps to today and lays out without OnChange; turning it off keeps the date.
    if (value) {
        date_ = CurrentDate();
        Layout(false);
    }
}

TDayOfWeek TExCalendarModel::ColumnDay(int col) const
{
    return static_cast<TDayOfWeek>((static_cast<int>(startOfWeek_) + col) % 7);
}

bool TExCalendarModel::IsWeekendColumn(int col) const { return (weekends_ & DayBit(ColumnDay(col))) != 0; }

std::string TExCalendarModel::CellText(int col, int row) const
{
    if (col < 0 || col > 6 || row < 0 || row > 6)
        return {};
    if (row == 0)
        return DateLocale().ShortDayNames[static_cast<size_t>(ColumnDay(col))];
    const int n = DayNumber(col, row);
    // Cells before the 1st or after the month's last day give empty text, which CanSelectCell and
    // IsToday use to reject them.
    if (n < 1 || n > DaysPerMonth(Year(), Month()))
        return {};
    return std::to_string(n);
}

bool TExCalendarModel::CanSelectCell(int col, int row) const
{
    if (ReadOnly && !updating_)
        return false;
    return row >= 1 && !CellText(col, row).empty();
}

bool TExCalendarModel::IsToday(int col, int row) const
{
    if (row < 1 || CellText(col, row).empty())
        return false;
    return EncodeDate(Year(), Month(), DayNumber(col, row)) == CurrentDate();
}

std::string TExCalendarModel::Title() const { return FormatDateTime("MMMM, YYYY", date_); }

void TExCalendarModel::SetClientSize(int width, int height, int lineWidth, bool verticalLines)
{
    lineWidth_ = lineWidth;
    // The seven columns share the width left after six inner lines, and horizontal lines always
    // come off the height; width 216, lineWidth 1 and vertical lines give (216 - 6) / 7 = 30.
    const int lines = verticalLines ? 6 * lineWidth : 0;
    colWidth_ = (width - lines) / 7;
    rowHeight_ = (height - 6 * lineWidth) / 7;
}

bool TExCalendarModel::CellAt(int x, int y, int &col, int &row) const
{
    if (x < 0 || y < 0 || colWidth_ <= 0 || rowHeight_ <= 0)
        return false;
    // Each step is one cell plus its line; with 30 and 1, x = 62 falls in column 2.
    col = x / (colWidth_ + lineWidth_);
    row = y / (rowHeight_ + lineWidth_);
    return col < 7 && row < 7;
}

void TExCalendarModel::ClickCell(int col, int row)
{
    if (!CanSelectCell(col, row))
        return;
    SetDay(DayNumber(col, row));
}

bool TExCalendarModel::KeyDown(int vk, bool anyModifier)
{
    // Keys with a modifier are left unhandled for the caller.
    if (anyModifier)
        return false;
    switch (vk) {
    case kVkLeft:
    case kVkSubtract:
        // Goes through SetCalendarDate, so a step crosses month ends and ignores ReadOnly.
        SetCalendarDate(date_ - 1);
        return true;
    case kVkRight:
    case kVkAdd:
        SetCalendarDate(date_ + 1);
        return true;
    case kVkUp:
    case kVkDown: {
        // A move into row 0, an empty cell or a read-only calendar does nothing, yet the key still
        // counts as handled.
        const int row = selRow_ + (vk == kVkUp ? -1 : 1);
        if (row >= 1 && row <= 6 && CanSelectCell(selCol_, row))
            SetDay(DayNumber(selCol_, row));
        return true;
    }
    default:
        return false;
    }
}

bool TExCalendarModel::KeyPress(char c)
{
    if (c != 'T' && c != 't')
        return false;
    SetCalendarDate(CurrentDate());
    return true;
}
