/*
 * Implements the date number conversions, calendar arithmetic, reading and showing of dates
 * declared in DateUtils.h on top of a day count from 1 January 1970. The locale and the clock live
 * in function-local statics that SetDateLocale and SetDateClock replace. Every "now" (CurrentYear,
 * ExpandYear, the default year in reading) goes through CurrentDateTime, so an injected clock
 * governs them all. A text is read by StrToDateFmt or StrToDateFmtDef through ReadDateByMask,
 * which tries the mask positions first and falls back to the free reading of ScanDate.
 * FormatDateTime walks a format in runs of equal letters, taking names and the separator from the
 * current locale.
 */
#include "components/DateUtils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/CodePage.h"
#include "platform/Locale.h"

// Only a starting value; SetDateLocale recomputes it from each new short date format.
bool FourDigitYear = true; // matches the default locale's "dd/mm/yyyy"

namespace {

// Date number of 1 January 1970, the epoch of the day arithmetic below.
constexpr long kUnixEpochDate = 25569;
// Dates outside years 1..9999 are not decoded (their parts read as 0).
constexpr double kMinDate = -693594.0;  // 31 December 0000
constexpr double kMaxDate = 2958466.0;  // 1 January 10000
// ExpandYear starts the two-digit window this many years before the current year.
constexpr int kCenturyWindow = 60;

// Days since 1970-01-01 of a proleptic Gregorian date (any integer year).
long DaysFromCivil(long y, long m, long d)
{
    // Years are counted from March so that the leap day ends its year; January and February belong
    // to the year before, which the bool subtracts. The -399 rounds negative years down to their
    // 400-year block.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: month indexes 10 and 11 of the March-based count map back to January
// and February, and the month <= 2 term moves those into the following year.
void CivilFromDays(long z, int &year, int &month, int &day)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Created on first use, so code run during the static initialization of other files still finds a
// constructed locale; SetDateLocale assigns into this same object.
TDateLocale &LocaleCell()
{
    static TDateLocale locale;
    return locale;
}

// Empty until SetDateClock stores a clock; CurrentDateTime tests for that.
TDateClock &ClockCell()
{
    static TDateClock clock;
    return clock;
}

TDateTime SystemNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    // Local time, not UTC, so "today" follows the machine's time zone.
    localtime_r(&t, &tm);
    // std::tm holds whole seconds only, so the milliseconds come from the epoch count modulo 1000.
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // tm_sec may be 60 in a leap second, which EncodeTime would reject, hence the cap at 59.
    return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           EncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), ms);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// --- free reading helpers (positions are 0-based here) ---
void ScanBlanks(std::string_view s, size_t &pos)
{
    // Only the space character counts as a blank.
    while (pos < s.size() && s[pos] == ' ')
        ++pos;
}

bool ScanNumber(std::string_view s, size_t &pos, int &number)
{
    ScanBlanks(s, pos);
    size_t i = pos;
    int n = 0;
    // A value of 1000 or more takes no further digit: "20041" reads 2004.
    while (i < s.size() && IsDigit(s[i]) && n < 1000) {
        n = n * 10 + (s[i] - '0');
        ++i;
    }
    // No digit read: number is untouched, but pos stays after the blanks already skipped.
    if (i == pos)
        return false;
    pos = i;
    number = n;
    return true;
}

bool ScanChar(std::string_view s, size_t &pos, char c)
{
    // Leading blanks are consumed even when the character then does not match.
    ScanBlanks(s, pos);
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

void ScanToNumber(std::string_view s, size_t &pos)
{
    while (pos < s.size() && !IsDigit(s[pos]))
        ++pos;
}

bool StartsWithAt(std::string_view s, size_t pos, std::string_view what)
{
    // An empty prefix never matches, so with empty AM and PM strings the loop in ScanDate runs to
    // the end of the text.
    return !what.empty() && pos + what.size() <= s.size() &&
           platform::AnsiUpperCase(s.substr(pos, what.size())) == platform::AnsiUpperCase(what);
}

// Characters of text under the positions where format holds letter
// (compared case-blind), blanks left out.
std::string CollectPart(std::string_view format, std::string_view text, char letter)
{
    std::string part;
    // Positions pair one to one and text beyond the format is ignored; letter must come
    // upper-case. Example: format "DD/MM/YY" and text "7 .11.05" give "7" for 'D', "11" for 'M'
    // and "05" for 'Y'.
    const size_t n = std::min(format.size(), text.size());
    for (size_t i = 0; i < n; ++i)
        if (platform::AnsiUpperChar(format[i]) == letter && text[i] != ' ')
            part += text[i];
    return part;
}

// -1 for a part with no characters or one that is no number.
int PartNumber(const std::string &part)
{
    // More than nine digits could overflow int and so count as no number.
    if (part.empty() || part.size() > 9)
        return -1;
    int n = 0;
    for (char c : part) {
        if (!IsDigit(c))
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

int MonthByName(const std::string &letters)
{
    if (letters.empty())
        return 0;
    const std::string want = platform::AnsiUpperCase(letters);
    const auto &names = DateLocale().LongMonthNames;
    // Case-blind prefix match in calendar order, so the first month wins: "MA" gives March, not
    // May.
    for (int m = 0; m < 12; ++m)
        if (names[m].size() >= want.size() && platform::AnsiUpperCase(names[m].substr(0, want.size())) == want)
            return m + 1;
    return 0;
}

bool ReadDateByMask(std::string_view format, std::string_view text, TDateTime &result)
{
    // Only a truly empty text gives 0; a text of blanks goes on and fails or is read.
    if (text.empty()) {
        result = 0;
        return true;
    }
    // These defaults matter only when the text is longer than the format: month 0 then fails
    // ValidDate and the free reading decides.
    int month = 0, day = 1, year = CurrentYear();
    if (format.size() >= text.size()) {
        month = 0;
        if (platform::AnsiUpperCase(format).find("MMM") != std::string::npos)
            month = MonthByName(CollectPart(format, text, 'M'));
        // A name that matched nothing (0) is read as a number instead; letters there give -1.
        if (month <= 0)
            month = PartNumber(CollectPart(format, text, 'M'));
        day = PartNumber(CollectPart(format, text, 'D'));
        const std::string yearText = CollectPart(format, text, 'Y');
        // A format without a year (or a blank year) means this year; only
        // real two-digit years go through the century window.
        year = yearText.empty() ? CurrentYear() : PartNumber(yearText);
    }
    // A part that was no number stays -1 and fails ValidDate; "2024" passes ExpandYear untouched,
    // "24" is windowed.
    if (year >= 0)
        year = ExpandYear(year);
    if (ValidDate(year, month, day)) {
        result = EncodeDate(year, month, day);
        return true;
    }
    int pos = 1;
    if (ScanDate(text, format, pos, year, month, day)) {
        result = EncodeDate(year, month, day);
        return true;
    }
    return false;
}

std::string TwoDigits(int n)
{
    char buf[16];
    // Example: 7 gives "07"; three or more digits are written in full.
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

} // namespace

// --- Locale and clock -------------------------------------------------------

const TDateLocale &DateLocale() { return LocaleCell(); }

void SetDateLocale(const TDateLocale &locale)
{
    LocaleCell() = locale;
    // Any "YYYY" anywhere in the format, in any case, means four-digit years.
    FourDigitYear = platform::AnsiUpperCase(locale.ShortDateFormat).find("YYYY") != std::string::npos;
    // The same format for everything else that shows dates (the table
    // engine): "/" stands for the separator here, and is written out there.
    std::string format = locale.ShortDateFormat;
    // Example: "dd/mm/yyyy" with separator '.' is passed on as "dd.mm.yyyy".
    for (char &c : format)
        if (c == '/')
            c = locale.DateSeparator;
    platform::SetShortDateFormat(format);
}

void SetDateClock(TDateClock clock) { ClockCell() = std::move(clock); }

TDateTime CurrentDateTime()
{
    const TDateClock &clock = ClockCell();
    // An empty std::function tests false, which is how an empty clock returns to the system clock.
    return clock ? clock() : SystemNow();
}

TDateTime CurrentDate() { return DateOf(CurrentDateTime()); }

int CurrentYear()
{
    int y, m, d;
    DecodeDate(CurrentDateTime(), y, m, d);
    return y;
}

// --- Conversions -------------------------------------------------------------

bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    if (!ValidDate(year, month, day))
        return false;
    // Validation comes first, so only years 1..9999 reach the arithmetic. Example: 1 January 1970
    // gives 0 + 25569 = 25569.
    result = static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDate);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r))
        throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
        msec > 999)
        throw EConvertError("Invalid argument to time encode");
    // A fraction of a day counted in milliseconds: 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    return (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / 86400000.0;
}

void DecodeDate(TDateTime date, int &year, int &month, int &day)
{
    if (!(date > kMinDate && date < kMaxDate)) { // also catches NaN
        year = month = day = 0;
        return;
    }
    CivilFromDays(static_cast<long>(std::trunc(date)) - kUnixEpochDate, year, month, day);
}

void DecodeTime(TDateTime date, int &hour, int &min, int &sec, int &msec)
{
    hour = min = sec = msec = 0;
    if (!std::isfinite(date))
        return;
    // Negative date numbers have negative fractions; fabs makes them read as the same time of day.
    long long ms = std::llround(std::fabs(date - std::trunc(date)) * 86400000.0);
    // A fraction just below 1 could round to 86400000 ms; the cap keeps the hour at 23 instead of
    // 24.
    ms = std::min<long long>(ms, 86399999);
    hour = static_cast<int>(ms / 3600000);
    min = static_cast<int>(ms / 60000 % 60);
    sec = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime date)
{
    // 30 December 1899 (date 0) was a Saturday.
    const long d = static_cast<long>(std::trunc(date));
    // The extra + 7 keeps negative remainders in 0..6. Example: date 0 gives 7 (Saturday), date -1
    // gives 6 (Friday).
    return static_cast<int>(((d + 6) % 7 + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime date) { return std::trunc(date); }

int ISOWeekNumber(TDateTime date, int *isoYear)
{
    const TDateTime day = DateOf(date);
    // Example: DayOfWeek 1 (Sunday) gives 7, 2 (Monday) gives 1.
    const int isoWeekday = (DayOfWeek(day) + 5) % 7 + 1; // Monday 1 .. Sunday 7
    // The Thursday of the same Monday-based week; its calendar year is the ISO year, so days at
    // the turn of a year can belong to the neighbouring one.
    const TDateTime thursday = day - isoWeekday + 4;
    int y, m, d;
    DecodeDate(thursday, y, m, d);
    if (isoYear)
        *isoYear = y;
    TDateTime jan1;
    if (!TryEncodeDate(y, 1, 1, jan1))
        return 0;
    // Days 0..6 after the ISO year's 1 January are week 1.
    return static_cast<int>(thursday - jan1) / 7 + 1;
}

// --- Calendar arithmetic -----------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysPerMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

TDateTime IncDate(TDateTime date, int days, int months, int years)
{
    int y, m, d;
    DecodeDate(date, y, m, d);
    // Division and remainder truncate toward zero, and the wrap below borrows or carries a year.
    // Example: March with months = -14 gives y - 1 and m = 1, January of the year before.
    y += years + months / 12;
    m += months % 12;
    if (m < 1) {
        m += 12;
        --y;
    } else if (m > 12) {
        m -= 12;
        ++y;
    }
    // Example: 31 January plus one month gives 28 or 29 February.
    d = std::min(d, DaysPerMonth(y, m));
    return EncodeDate(y, m, d) + days + (date - std::trunc(date));
}

TDateTime IncDay(TDateTime date, int days) { return date + days; }

bool ValidDate(int year, int month, int day)
{
    // The month is checked before its length is looked up.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysPerMonth(year, month);
}

bool IsValidDate(TDateTime date)
{
    int y, m, d;
    DecodeDate(date, y, m, d);
    return ValidDate(y, m, d);
}

// --- Reading dates -------------------------------------------------------------

int GetDateOrder(std::string_view format)
{
    // The first date letter decides and 'E' counts as year-first. Example: "yyyy/mm/dd" gives 2,
    // "mm/dd/yy" 0, a format with none of D, E, M, Y gives 1.
    for (char c : format) {
        switch (platform::AnsiUpperChar(c)) {
        case 'D': return 1;
        case 'E': return 2;
        case 'M': return 0;
        case 'Y': return 2;
        default: break;
        }
    }
    return 1;
}

int ExpandYear(int year)
{
    if (year >= 100)
        return year;
    // Example with the current year 2030: base is 1970, so 5 becomes 1905, below base, hence 2005;
    // 85 becomes 1985 and stays.
    const int base = CurrentYear() - kCenturyWindow;
    year += base / 100 * 100;
    if (year < base)
        year += 100;
    return year;
}

bool ScanDate(std::string_view text, std::string_view format, int &pos, int &year, int &month,
              int &day)
{
    const TDateLocale &loc = DateLocale();
    const int order = GetDateOrder(format);
    // pos is 1-based; 0 or less starts at the beginning.
    size_t p = pos > 0 ? static_cast<size_t>(pos - 1) : 0;
    // A short date format starting with 'g' or 'G' lets the text open with non-digits, which are
    // skipped up to the first digit.
    if (!loc.ShortDateFormat.empty() && (loc.ShortDateFormat[0] == 'g' || loc.ShortDateFormat[0] == 'G'))
        ScanToNumber(text, p);
    int n1, n2, n3;
    // pos is left 1-based after what was read, so a caller sees where reading stopped.
    const auto fail = [&] {
        pos = static_cast<int>(p) + 1;
        return false;
    };
    // Separators must be the locale's DateSeparator, not the character in format.
    if (!(ScanNumber(text, p, n1) && ScanChar(text, p, loc.DateSeparator) && ScanNumber(text, p, n2)))
        return fail();
    int y, m, d;
    if (ScanChar(text, p, loc.DateSeparator)) {
        if (!ScanNumber(text, p, n3))
            return fail();
        // Example in day-month-year order with separator '.': "5.3.07" gives day 5, month 3 and
        // year 7 windowed by ExpandYear.
        switch (order) {
        case 0: y = n3; m = n1; d = n2; break;
        case 1: y = n3; m = n2; d = n1; break;
        default: y = n1; m = n2; d = n3; break;
        }
        y = ExpandYear(y);
    } else {
        // Two numbers mean the current year; year-first order reads them month then day, like
        // order 0.
        y = CurrentYear();
        if (order == 1) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    }
    // One trailing separator is accepted: "5.3." reads like "5.3".
    ScanChar(text, p, loc.DateSeparator);
    ScanBlanks(text, p);
    if (loc.FarEast && platform::AnsiUpperCase(loc.ShortDateFormat).find("DDD") != std::string::npos) {
        // A weekday name may follow the date; skip up to the time part.
        if (!loc.TimeAMString.empty() && IsDigit(loc.TimeAMString[0])) {
            ScanToNumber(text, p);
        } else {
            while (p < text.size() && !StartsWithAt(text, p, loc.TimeAMString) &&
                   !StartsWithAt(text, p, loc.TimePMString))
                ++p;
        }
    }
    // The parts are handed out even when the check below fails.
    pos = static_cast<int>(p) + 1;
    year = y;
    month = m;
    day = d;
    // Anything left over fails the reading: "5.3.07 x" is no date although its parts are valid.
    return ValidDate(y, m, d) && p >= text.size();
}

TDateTime StrToDateFmt(std::string_view format, std::string_view text)
{
    TDateTime r;
    if (!ReadDateByMask(format, text, r))
        throw EConvertError("''" + std::string(text) + "'' is not a valid date");
    return r;
}

TDateTime StrToDateFmtDef(std::string_view format, std::string_view text, TDateTime def)
{
    TDateTime r;
    return ReadDateByMask(format, text, r) ? r : def;
}

std::string DefDateFormat(bool fourDigitYear)
{
    // The order comes from the locale, whatever fourDigitYear says; "/" stays a placeholder for
    // the separator.
    switch (GetDateOrder(DateLocale().ShortDateFormat)) {
    case 0: return fourDigitYear ? "MM/DD/YYYY" : "MM/DD/YY";
    case 1: return fourDigitYear ? "DD/MM/YYYY" : "DD/MM/YY";
    default: return fourDigitYear ? "YYYY/MM/DD" : "YY/MM/DD";
    }
}

std::string DefDateMask(char blanksChar, bool fourDigitYear)
{
    std::string mask;
    // With a two-digit year all three fields are two wide, so one mask serves every order.
    if (!fourDigitYear)
        mask = "!99/99/99;1;";
    else if (GetDateOrder(DateLocale().ShortDateFormat) == 2)
        mask = "!9999/99/99;1;";
    else
        mask = "!99/99/9999;1;";
    return mask + blanksChar;
}

// --- Showing dates --------------------------------------------------------------

std::string FormatDateTime(std::string_view format, TDateTime date)
{
    const TDateLocale &loc = DateLocale();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDate(date, y, mo, d);
    DecodeTime(date, h, mi, s, ms);
    const bool valid = ValidDate(y, mo, d);
    std::string out;
    bool afterHour = false; // "m" right after an hour means minutes
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        const char u = platform::AnsiUpperChar(c);
        // A run of one letter, compared case-blind; a branch may shorten run, and the rest of the
        // run is handled next round.
        size_t run = 1;
        while (i + run < format.size() &&
               platform::AnsiUpperChar(format[i + run]) == u)
            ++run;
        // Quoted text is copied without its quotes; a quote without a partner takes the rest of
        // the format.
        if (c == '"' || c == '\'') {
            const size_t end = format.find(c, i + 1);
            const size_t stop = end == std::string_view::npos ? format.size() : end;
            out.append(format.substr(i + 1, stop - i - 1));
            i = stop == format.size() ? stop : stop + 1;
            continue;
        }
        switch (u) {
        case '/':
            out += loc.DateSeparator;
            run = 1;
            break;
        case 'D':
            // Five or more D write the short date and consume five, so a run of six writes the day
            // number after it.
            if (run >= 5) {
                out += FormatDateTime(loc.ShortDateFormat, date);
                run = 5;
            } else if (!valid) {
                // nothing to show for a date outside the calendar
            } else if (run == 4) {
                out += loc.LongDayNames[DayOfWeek(date) - 1];
            } else if (run == 3) {
                out += loc.ShortDayNames[DayOfWeek(date) - 1];
            } else {
                out += run == 2 ? TwoDigits(d) : std::to_string(d);
            }
            afterHour = false;
            break;
        case 'M':
            // Literal characters do not reset afterHour, so "hh:mm" writes minutes.
            if (afterHour && run <= 2) {
                out += run == 2 ? TwoDigits(mi) : std::to_string(mi);
            } else if (valid && run >= 4) {
                out += loc.LongMonthNames[mo - 1];
                run = 4;
            } else if (valid && run == 3) {
                out += loc.ShortMonthNames[mo - 1];
            } else {
                // Without a valid date MMM and MMMM end here and write the month number, 0 when
                // undecodable.
                out += run == 2 ? TwoDigits(mo) : std::to_string(mo);
            }
            afterHour = false;
            break;
        case 'Y':
            // Three or more Y write at least four digits and consume the whole run.
            if (run <= 2) {
                out += TwoDigits(y % 100);
            } else {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04d", y);
                out += buf;
            }
            afterHour = false;
            break;
        case 'H':
            // Longer runs consume two letters; the rest starts the next round.
            run = std::min<size_t>(run, 2);
            out += run == 2 ? TwoDigits(h) : std::to_string(h);
            afterHour = true;
            break;
        case 'N':
            run = std::min<size_t>(run, 2);
            out += run == 2 ? TwoDigits(mi) : std::to_string(mi);
            afterHour = false;
            break;
        case 'S':
            run = std::min<size_t>(run, 2);
            out += run == 2 ? TwoDigits(s) : std::to_string(s);
            afterHour = false;
            break;
        default:
            // Other characters, unknown letters included, are copied as they stand.
            out.append(format.substr(i, run));
            break;
        }
        i += run;
    }
    return out;
}

std::string DateToStr(TDateTime date) { return FormatDateTime(DateLocale().ShortDateFormat, date); }
