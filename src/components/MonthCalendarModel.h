#pragma once
// Date logic of the month calendar, free of any widget: the date it holds,
// its two views, the grid layout (which day or month each cell shows, which
// cell is selected, cell sizes), week numbers, and what the title buttons,
// clicks and keys do. The Qt widget (components/ui/MonthCalendar.h) paints
// what this model lays out and forwards its input here.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "components/DateUtils.h"

enum TCalendarView { cvMonthView, cvYearView };

enum TCalOption {
    coAllowViewChange,    // title button toggles the view; double-click on a month opens it
    coPerformTrailingDay, // a click on a day of the neighbouring month moves there
    coShowTrailingDays,   // days of the neighbouring months are numbered
    coShowHorzLines,
    coShowHeading,        // kept for stored option sets; no effect
    coAcceptHoliday,      // kept for stored option sets; no effect
    coShowFocusRect,
    coShowFrame,
    coShowCellFrames,
    coShowWeekNumbers,    // extra first column of week numbers in month view
    coShowNavButtons,
    coShowTitle,
};

class TCalendarOptions {
public:
    constexpr TCalendarOptions() = default;
    constexpr TCalendarOptions(std::initializer_list<TCalOption> opts)
    {
        for (TCalOption o : opts)
            bits_ |= Bit(o);
    }
    static constexpr TCalendarOptions All()
    {
        TCalendarOptions o;
        o.bits_ = (1u << (coShowTitle + 1)) - 1;
        return o;
    }
    constexpr bool Contains(TCalOption o) const { return (bits_ & Bit(o)) != 0; }
    constexpr TCalendarOptions With(TCalOption o) const { return FromBits(bits_ | Bit(o)); }
    constexpr TCalendarOptions Without(TCalOption o) const { return FromBits(bits_ & ~Bit(o)); }
    constexpr std::uint32_t Bits() const { return bits_; }
    static constexpr TCalendarOptions FromBits(std::uint32_t b)
    {
        TCalendarOptions o;
        o.bits_ = b & All().bits_;
        return o;
    }
    constexpr bool operator==(const TCalendarOptions &) const = default;

private:
    static constexpr std::uint32_t Bit(TCalOption o) { return 1u << static_cast<unsigned>(o); }
    std::uint32_t bits_ = 0;
};

enum TTypeOfCell { dtHeading, dtWeekNo, dtTrailingday, dtDay, dtMonth };

// The calendar's thirteen colours, each 0xBBGGRR.
class TMonthCalendarColors {
public:
    enum Index {
        BackColor, TextColor, TitleBackColor, TitleTextColor, MonthBackColor, TrailingTextColor,
        TodaysColor, TodaysBorderColor, TodaysTextColor, SelectedBorderColor, SelectedColor,
        SelectedTextColor, FlyByColor, Count
    };
    std::uint32_t Color(int index) const { return colors_.at(static_cast<size_t>(index)); }
    void SetColor(int index, std::uint32_t value) { colors_.at(static_cast<size_t>(index)) = value & 0xFFFFFF; }
    bool operator==(const TMonthCalendarColors &) const = default;

private:
    std::array<std::uint32_t, Count> colors_{
        0x000000, 0xFFFFFF, 0x4F4F4F, 0xFFFFFF, 0x000000, 0x808080, 0xBF5F5F,
        0xFF0000, 0xFFFFFF, 0xC0C0C0, 0x808080, 0xFFFFFF, 0x0000FF,
    };
};

// Keys the calendar handles itself; everything else is left to the caller.
enum class TCalendarKey { Left, Right, Up, Down, Minus, Plus };

class TMonthCalendarModel {
public:
    // Starts on today (from the date clock) in year view with the grid's
    // default options.
    TMonthCalendarModel();

    std::function<void()> OnChange;     // after the date changed
    std::function<void()> OnViewChange; // after the view changed

    // --- date ---
    TDateTime GetDate() const { return date_; }
    // Nothing when equal to the present date; otherwise lays out and fires OnChange.
    void SetCalendarDate(TDateTime value);
    int Year() const;
    int Month() const;
    int Day() const;
    // part 1 year, 2 month, 3 day. Ignores values below 1, a month above 12,
    // a day beyond the current month and the present value; a combination
    // that forms no date raises EConvertError and changes nothing.
    void SetDateElement(int part, int value);
    void SetYear(int v) { SetDateElement(1, v); }
    void SetMonth(int v) { SetDateElement(2, v); }
    void SetDay(int v) { SetDateElement(3, v); }
    // One month on (+1) or back (-1), the day cut to the new month's length.
    void ChangeMonth(int delta);
    int WeekNumber() const { return WeekNumberOf(date_); }

    // --- settings ---
    TCalendarView CalendarView() const { return view_; }
    void SetCalendarView(TCalendarView view);
    TCalendarOptions Options() const { return options_; }
    void SetOptions(TCalendarOptions options);
    TDayOfWeek StartOfWeek() const { return startOfWeek_; }
    void SetStartOfWeek(TDayOfWeek day);

    // --- title bar ---
    std::string Title() const; // CP1251
    void PrevClick();
    void NextClick();
    void TitleClick();

    // --- layout ---
    int ColCount() const;
    int RowCount() const { return view_ == cvMonthView ? 7 : 4; }
    int FixedCols() const { return HasWeekColumn() ? 1 : 0; }
    int FixedRows() const { return 1; }
    int FirstDayOffset() const { return firstDayOffset_; }
    TTypeOfCell CellType(int col, int row) const;
    std::string CellText(int col, int row) const; // CP1251
    // The date a day, trailing-day or week-number cell stands for (the
    // week-number cell: the row's first day column); the 1st of the month
    // for a month cell; 0 for headings.
    TDateTime CellDate(int col, int row) const;
    int SelectedCol() const { return selCol_; }
    int SelectedRow() const { return selRow_; }
    bool CanSelectCell(int col, int row) const;
    // True for a dtDay cell showing today's date.
    bool IsToday(int col, int row) const;

    // Cell sizes for a client area of width x height (lines of width 0).
    void SetClientSize(int width, int height);
    int ColWidth(int col) const;
    int RowHeight(int row) const;
    int ColLeft(int col) const;
    int RowTop(int row) const;
    // The cell under a point, false outside the cells.
    bool CellAt(int x, int y, int &col, int &row) const;

    // --- input ---
    // A press on a cell: the selection moves there when it may, then the
    // selected cell is taken (year view: its month; month view: its day).
    void MouseDown(int col, int row);
    void DblClick(int col, int row);
    // Left-button release: a trailing day moves the date into its month.
    void MouseUp(int col, int row);
    // True when the key was handled.
    bool KeyDown(TCalendarKey key);

    // Week of the year, weeks starting on Monday (ISO); 0 on any error.
    static int WeekNumberOf(TDateTime date);

private:
    bool HasWeekColumn() const { return view_ == cvMonthView && options_.Contains(coShowWeekNumbers); }
    int DayNumber(int col, int row) const; // month view, rows 1..6
    int EffectiveOffset() const { return firstDayOffset_ == 1 ? -6 : firstDayOffset_; }
    void Layout();
    void Click();
    void Changed();
    void ViewChanged();

    TDateTime date_ = 0;
    TCalendarView view_ = cvYearView;
    TCalendarOptions options_;
    TDayOfWeek startOfWeek_ = TDayOfWeek::Sun;
    int firstDayOffset_ = 0;
    int selCol_ = 0, selRow_ = 1;
    bool suppressTrailingJump_ = false;
    int width_ = 0, height_ = 0;
    // month view column and row, day column with week numbers, year view column and row
    int monthColW_ = 0, monthRowH_ = 0, weekColW_ = 0, yearColW_ = 0, yearRowH_ = 0;
};
