#pragma once
// Calendar arithmetic on date numbers and reading of dates typed by the user.
//
// A date number (TDateTime) counts days since 30 December 1899; the time of
// day is the fraction. Every part of the program that turns dates into
// year/month/day and back (draw tables, input encoding, the DBF layer, the
// calendars) goes through the conversions here, so there is one definition
// of the calendar.
//
// Formats follow the program's own convention, not Qt's: letters are
// case-insensitive (D day, M month, Y year, E era year, N minute, H hour,
// S second) and "/" stands for the locale's date separator. Texts are
// CP1251 bytes.
#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

using TDateTime = double;

// Weekdays in the order the calendars count them (0 = Sunday).
enum class TDayOfWeek { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

// A text that is no date, or year/month/day values that form no date.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The locale facts dates are read and shown with. Headless code gets an
// English day-month-year default; the GUI fills it from the system locale
// (see ApplySystemDateLocale in components/ui/MonthCalendar.h).
struct TDateLocale {
    std::string ShortDateFormat = "dd/mm/yyyy";
    char DateSeparator = '.';
    std::array<std::string, 12> LongMonthNames{"January", "February", "March", "April",
                                               "May",     "June",     "July",  "August",
                                               "September", "October", "November", "December"};
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Index 0 = Sunday.
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    bool FarEast = false;
};

const TDateLocale &DateLocale();
// Replaces the locale settings and recomputes FourDigitYear; the platform's
// short date format (which the table engine shows dates in) follows.
void SetDateLocale(const TDateLocale &locale);

// True when the short date format shows four-digit years ("YYYY").
extern bool FourDigitYear;

// "Now" comes from a replaceable clock so that tests are deterministic.
using TDateClock = std::function<TDateTime()>;
void SetDateClock(TDateClock clock); // an empty clock restores the system clock
TDateTime CurrentDateTime();
TDateTime CurrentDate(); // today without the time of day
int CurrentYear();

// --- Conversions -----------------------------------------------------------
bool TryEncodeDate(int year, int month, int day, TDateTime &result);
// Raises EConvertError when the parts form no date.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec = 0);
void DecodeDate(TDateTime date, int &year, int &month, int &day);
void DecodeTime(TDateTime date, int &hour, int &min, int &sec, int &msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime date);
// The date without its time of day.
TDateTime DateOf(TDateTime date);
// Week of the year by ISO 8601 (weeks start on Monday; week 1 holds the
// year's first Thursday). isoYear receives the year the week belongs to.
int ISOWeekNumber(TDateTime date, int *isoYear = nullptr);

// --- Calendar arithmetic --------------------------------------------------
bool IsLeapYear(int year);
int DaysPerMonth(int year, int month);
// Years and months are added first (the day cut to the new month's length),
// then days; the time of day is kept.
TDateTime IncDate(TDateTime date, int days, int months, int years);
TDateTime IncDay(TDateTime date, int days);
bool ValidDate(int year, int month, int day);
bool IsValidDate(TDateTime date);

// --- Reading dates ---------------------------------------------------------
// 0 month-day-year, 1 day-month-year, 2 year-month-day.
int GetDateOrder(std::string_view format);
// Two-digit years fall into the hundred years from 60 years before to 39
// years after the current year.
int ExpandYear(int year);
// Free reading: number, separator, number [, separator, number]. pos is
// 1-based and is left after what was read. True when the text holds a valid
// date and is used up.
bool ScanDate(std::string_view text, std::string_view format, int &pos, int &year, int &month,
              int &day);
// Read by mask positions first, freely second; empty text gives 0 (no date).
TDateTime StrToDateFmt(std::string_view format, std::string_view text);
TDateTime StrToDateFmtDef(std::string_view format, std::string_view text, TDateTime def);
// "DD/MM/YYYY" and the like in the order of the short date format.
std::string DefDateFormat(bool fourDigitYear);
// Edit mask for DefDateFormat: "!99/99/9999;1;" plus the blank character.
std::string DefDateMask(char blanksChar, bool fourDigitYear);

// --- Showing dates ---------------------------------------------------------
// D, DD, DDD (short day name), DDDD (long day name), DDDDD (short date
// format), M, MM, MMM, MMMM, YY, YYYY, H, HH, N, NN, S, SS, "/" for the
// separator, text in quotes as it stands; letters case-insensitive.
std::string FormatDateTime(std::string_view format, TDateTime date);
// The date in the locale's short date format.
std::string DateToStr(TDateTime date);
