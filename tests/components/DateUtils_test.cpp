/*
 * Tests the date helpers: serial day numbers and their round trip, adding days, months and years,
 * validity checks, expansion of two-digit years, date order and masks taken from the locale,
 * parsing, formatting and ISO weeks. The fixture sets a fixed clock and the default locale before
 * each test and restores the system clock and default locale after it. Any test can therefore
 * change both freely.
 */
#include <gtest/gtest.h>

#include <string>

#include "components/DateUtils.h"
#include "platform/Locale.h"

namespace {

// Every test runs on 15 June 2026, 12:00, in the default day-month-year
// locale ("dd/mm/yyyy" with "." as separator).
class DateUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDateLocale(TDateLocale{});
        // 46188 is 15 June 2026, as the calendar table below confirms; the .5 is noon.
        SetDateClock([] { return 46188.5; });
    }
    void TearDown() override
    {
        // A null clock restores the system time, so the fixed clock cannot leak into other suites.
        SetDateClock(nullptr);
        SetDateLocale(TDateLocale{});
    }
    static void UseFormat(const char *format, char sep)
    {
        TDateLocale loc;
        loc.ShortDateFormat = format;
        loc.DateSeparator = sep;
        SetDateLocale(loc);
    }
};

// Unpadded year-month-day text, so failures print a readable date instead of a serial number.
std::string Ymd(TDateTime date)
{
    int y, m, d;
    DecodeDate(date, y, m, d);
    return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
}

TEST_F(DateUtilsTest, TheLocaleSetsThePlatformsShortDateFormat)
{
    UseFormat("mm/dd/yyyy", '/');
    // The platform format copies the locale's pattern with each "/" replaced by the locale
    // separator, so "dd/mm/yy" with "-" gives "dd-mm-yy".
    EXPECT_EQ(platform::ShortDateFormat(), "mm/dd/yyyy");
    UseFormat("dd/mm/yy", '-');
    EXPECT_EQ(platform::ShortDateFormat(), "dd-mm-yy");
    SetDateLocale(TDateLocale{});
    EXPECT_EQ(platform::ShortDateFormat(), "dd.mm.yyyy");
}

TEST_F(DateUtilsTest, DateNumbersMatchTheCalendar)
{
    // Day 0 is 30 December 1899. Weekdays count 1 for Sunday to 7 for Saturday, so 29 February
    // 2004, a Sunday, is 1. The range runs from 1 January 1 to 31 December 9999.
    struct Case { int y, m, d; double value; int weekday; } cases[] = {
        {1899, 12, 30, 0, 7},       {1900, 1, 1, 2, 2},         {2004, 1, 1, 37987, 5},
        {2004, 2, 29, 38046, 1},    {2026, 6, 15, 46188, 2},    {1, 1, 1, -693593, 2},
        {9999, 12, 31, 2958465, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value);
        // Before 1899 the time of day is counted away from zero.
        const TDateTime withTime = c.value >= 0 ? c.value + 0.75 : c.value - 0.75;
        EXPECT_EQ(Ymd(withTime), std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        EXPECT_EQ(DayOfWeek(withTime), c.weekday);
    }
    // Round trip over every day of four centuries, stepping through the
    // calendar by hand so that month and leap-year boundaries are covered.
    int y = 1800, m = 1, d = 1;
    for (TDateTime day = EncodeDate(1800, 1, 1); y < 2200; day += 1) {
        int yy, mm, dd;
        DecodeDate(day, yy, mm, dd);
        ASSERT_TRUE(yy == y && mm == m && dd == d) << day;
        ASSERT_EQ(EncodeDate(y, m, d), day);
        if (++d > DaysPerMonth(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    EXPECT_THROW(EncodeDate(2003, 2, 29), EConvertError);
    // These are the days just before 1 January 1 and just after 31 December 9999.
    EXPECT_FALSE(IsValidDate(-693594));
    EXPECT_FALSE(IsValidDate(2958466));
}

TEST_F(DateUtilsTest, IncDateCutsTheDayToTheNewMonth)
{
    // Years and months are applied first, the day is cut to the new month's length, and only then
    // are days added. 31 January 2004 plus one month is cut to 29 February, and plus one day more
    // becomes 1 March.
    struct Case { TDateTime from; int days, months, years; TDateTime want; } cases[] = {
        {EncodeDate(2004, 3, 31), 0, 1, 0, EncodeDate(2004, 4, 30)},
        {EncodeDate(2004, 3, 31), 0, -1, 0, EncodeDate(2004, 2, 29)},
        {EncodeDate(2004, 2, 29), 0, 0, 1, EncodeDate(2005, 2, 28)},
        {EncodeDate(2004, 1, 31), 0, 1, 0, EncodeDate(2004, 2, 29)},
        {EncodeDate(2003, 1, 31), 0, 1, 0, EncodeDate(2003, 2, 28)},
        {EncodeDate(2004, 1, 31), 1, 1, 0, EncodeDate(2004, 3, 1)},  // days after the cut
        {EncodeDate(2004, 1, 15), 0, -13, 0, EncodeDate(2002, 12, 15)},
        {EncodeDate(2004, 11, 15), 0, 14, 0, EncodeDate(2006, 1, 15)},
        {EncodeDate(2004, 12, 31), 1, 0, 0, EncodeDate(2005, 1, 1)},
        {EncodeDate(2000, 2, 29), 0, 0, 100, EncodeDate(2100, 2, 28)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Ymd(IncDate(c.from, c.days, c.months, c.years)), Ymd(c.want)) << Ymd(c.from);
    // The time of day survives.
    EXPECT_DOUBLE_EQ(IncDate(EncodeDate(2004, 1, 31) + 0.25, 0, 1, 0), EncodeDate(2004, 2, 29) + 0.25);
    EXPECT_EQ(IncDay(EncodeDate(2004, 2, 28), 2), EncodeDate(2004, 3, 1));
}

TEST_F(DateUtilsTest, ValidDateChecksRangesInOrder)
{
    struct Case { int y, m, d; bool valid; } cases[] = {
        {2004, 2, 29, true},  {2003, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
        {2004, 4, 31, false}, {2004, 13, 1, false}, {2004, 0, 1, false},  {2004, -3, 1, false},
        {2004, 1000, 1, false}, {2004, 1, 0, false}, {0, 1, 1, false},   {9999, 12, 31, true},
        {10000, 1, 1, false},
    };
    // February 29 is valid in 2000 but not in 1900. Years 0 and 10000, months 0, negative or above
    // 12, and day 0 are all rejected.
    for (const Case &c : cases)
        EXPECT_EQ(ValidDate(c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
    // A month outside 1 to 12 has 0 days instead of an error.
    EXPECT_EQ(DaysPerMonth(2004, 13), 0);
}

TEST_F(DateUtilsTest, ExpandYearUsesTheCenturyWindow)
{
    // The window covers the 100 years starting 60 years before the current year, 1966 to 2065 for
    // 2026. So 66 gives 1966 and 65 gives 2065; values of 100 and above are returned unchanged.
    struct Case { int in, out; } cases[] = {
        {5, 2005}, {66, 1966}, {65, 2065}, {70, 1970}, {0, 2000}, {99, 1999}, {100, 100}, {1999, 1999},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExpandYear(c.in), c.out) << c.in;
    // In 2070 the window is 2010 to 2109, so 5 becomes 2105 and 10 stays 2010.
    SetDateClock([] { return EncodeDate(2070, 1, 1); }); // the window moves with the clock
    EXPECT_EQ(ExpandYear(5), 2105);
    EXPECT_EQ(ExpandYear(10), 2010);
}

TEST_F(DateUtilsTest, DateOrderAndDefaultFormats)
{
    // Order 0 is month first, 1 day first, 2 year first. Era and other letters before the year
    // ("gg ee") still give year first, and an empty format falls back to day first. The default
    // formats always use "/" and upper case, whatever the locale separator.
    struct Case { const char *format; int order; const char *four, *two, *mask; } cases[] = {
        {"M/d/yy", 0, "MM/DD/YYYY", "MM/DD/YY", "!99/99/9999;1;_"},
        {"dd.MM.yyyy", 1, "DD/MM/YYYY", "DD/MM/YY", "!99/99/9999;1;_"},
        {"yyyy-MM-dd", 2, "YYYY/MM/DD", "YY/MM/DD", "!9999/99/99;1;_"},
        {"gg ee/mm/dd", 2, "YYYY/MM/DD", "YY/MM/DD", "!9999/99/99;1;_"},
        {"", 1, "DD/MM/YYYY", "DD/MM/YY", "!99/99/9999;1;_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        UseFormat(c.format, '/');
        EXPECT_EQ(GetDateOrder(c.format), c.order);
        EXPECT_EQ(DefDateFormat(true), c.four);
        EXPECT_EQ(DefDateFormat(false), c.two);
        EXPECT_EQ(DefDateMask('_', true), c.mask);
        // The two-digit mask is the same for every order, since each part then has two digits.
        EXPECT_EQ(DefDateMask(' ', false), "!99/99/99;1; ");
    }
    UseFormat("dd.MM.yy", '.');
    EXPECT_FALSE(FourDigitYear);
    // FourDigitYear follows the locale format and finds "yyyy" regardless of letter case.
    UseFormat("dd.MM.YyyY", '.');
    EXPECT_TRUE(FourDigitYear);
}

TEST_F(DateUtilsTest, StrToDateFmtReadsMaskAndFreeText)
{
    // The text is read with any separator and spaces around numbers. A missing or blank year means
    // the current year, 2026. Two-digit years go through the century window, month names are read
    // where the format has "MMM", and empty text gives 0.
    struct Case { const char *format, *text; TDateTime want; } cases[] = {
        {"DD/MM/YYYY", "05.01.2004", EncodeDate(2004, 1, 5)},
        {"DD/MM/YYYY", "5.1", EncodeDate(2026, 1, 5)},          // two numbers: this year
        {"DD/MM/YYYY", "5.1.04", EncodeDate(2004, 1, 5)},
        {"DD/MM/YYYY", " 5 . 1 . 2004 ", EncodeDate(2004, 1, 5)},
        {"DD/MM/YYYY", "5.1.2004.", EncodeDate(2004, 1, 5)},    // a final separator is allowed
        {"DD/MM/YY", "05.01.70", EncodeDate(1970, 1, 5)},
        {"DD/MM/YY", "05.01.65", EncodeDate(2065, 1, 5)},
        {"DD/MM/YYYY", "05.01.    ", EncodeDate(2026, 1, 5)},  // blank year: this year
        {"DD/MM", "05.01", EncodeDate(2026, 1, 5)},             // no year in the format
        {"DD/MMM/YYYY", "05.feb.2004", EncodeDate(2004, 2, 5)},
        {"DD/MMM/YYYY", "05.02.2004", EncodeDate(2004, 2, 5)},
        {"DD/MM/YYYY", "", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ymd(StrToDateFmt(c.format, c.text)), Ymd(c.want)) << c.format << " '" << c.text << "'";
        EXPECT_EQ(StrToDateFmt(c.format, c.text), c.want);
    }

    // One number, a missing final part, trailing text, letters, month 13 or the blank template
    // each fail. The non-throwing variant returns the given default, here -7, for each of them.
    const char *bad[] = {"31.02.2004", "5", "5.", "5.1.", "5.1.2004 x", "ab.cd.efgh", "5.13.2004",
                         "05.01.2x04", "  .  .    "};
    for (const char *text : bad) {
        EXPECT_THROW(StrToDateFmt("DD/MM/YYYY", text), EConvertError) << text;
        EXPECT_EQ(StrToDateFmtDef("DD/MM/YYYY", text, -7), -7) << text;
    }
    try {
        StrToDateFmt("DD/MM/YYYY", "31.02.2004");
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_STREQ(e.what(), "''31.02.2004'' is not a valid date");
    }
}

TEST_F(DateUtilsTest, FreeReadingFollowsTheDateOrder)
{
    // Free text follows the locale's date order, so month-first "1/5/2004" reads as 5 January.
    UseFormat("M/d/yyyy", '/');
    EXPECT_EQ(StrToDateFmt("MM/DD/YYYY", "1/5/2004"), EncodeDate(2004, 1, 5));
    EXPECT_EQ(StrToDateFmt("MM/DD/YYYY", "1/5"), EncodeDate(2026, 1, 5));
    UseFormat("yyyy-MM-dd", '-');
    EXPECT_EQ(StrToDateFmt("YYYY/MM/DD", "2004-1-5"), EncodeDate(2004, 1, 5));
    EXPECT_EQ(StrToDateFmt("YYYY/MM/DD", "1-5"), EncodeDate(2026, 1, 5));

    // A digit after a four-digit value starts no longer number.
    int pos = 1, y = 0, m = 0, d = 0;
    EXPECT_FALSE(ScanDate("2004-1-51", "YYYY/MM/DD", pos, y, m, d));
    pos = 1;
    EXPECT_FALSE(ScanDate("20041-1-5", "YYYY/MM/DD", pos, y, m, d));
    EXPECT_EQ(pos, 5); // stopped before the fifth digit
    pos = 1;
    EXPECT_TRUE(ScanDate("2004-02-29", "YYYY/MM/DD", pos, y, m, d));
    EXPECT_EQ(pos, 11);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20040229);
}

TEST_F(DateUtilsTest, FormatDateTimeUsesTheLocale)
{
    const TDateTime t = EncodeDate(2004, 1, 5) + EncodeTime(7, 3, 9);
    // In the format, "/" prints the locale separator ".", and quoted text is printed as it stands.
    // "mm" after an hour means minutes, and "ddddd" prints the locale's short date.
    struct Case { const char *format, *want; } cases[] = {
        {"dd/mm/yyyy", "05.01.2004"},
        {"D/M/YY", "5.1.04"},
        {"dddd d mmmm yyyy", "Monday 5 January 2004"},
        {"ddd, mmm", "Mon, Jan"},
        {"hh:nn:ss", "07:03:09"},
        {"h:mm", "7:03"},
        {"'d' \"mm\" dd", "d mm 05"},
        {"ddddd", "05.01.2004"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDateTime(c.format, t), c.want) << c.format;
    EXPECT_EQ(DateToStr(t), "05.01.2004");
}

TEST_F(DateUtilsTest, IsoWeekNumbers)
{
    // 1 January 2005, a Saturday, belongs to ISO week 53 of 2004, and Monday 29 December 2008
    // starts week 1 of 2009. The year argument receives this ISO year.
    struct Case { int y, m, d, week, isoYear; } cases[] = {
        {2004, 1, 1, 1, 2004},   {2005, 1, 1, 53, 2004}, {2005, 1, 3, 1, 2005},
        {2008, 12, 29, 1, 2009}, {2010, 1, 3, 53, 2009}, {2026, 6, 15, 25, 2026},
    };
    for (const Case &c : cases) {
        int year = 0;
        EXPECT_EQ(ISOWeekNumber(EncodeDate(c.y, c.m, c.d) + 0.5, &year), c.week) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(year, c.isoYear);
    }
}

TEST_F(DateUtilsTest, ClockIsReplaceable)
{
    EXPECT_EQ(CurrentDateTime(), 46188.5);
    // CurrentDate drops the time of day from the fixed 46188.5.
    EXPECT_EQ(CurrentDate(), 46188);
    EXPECT_EQ(CurrentYear(), 2026);
    SetDateClock(nullptr);
    EXPECT_GE(CurrentYear(), 2024); // the system clock again
}

} // namespace
