#pragma once
// Dates of the engine: Julian day numbers (the platform's date value, days
// since 30 December 1899, plus 2415019; 0 is "no date"), DBF storage text
// "yyyymmdd" and the display form.
#include <cstdint>
#include <string>

class TxbDBFDate {
public:
    TxbDBFDate() = default;

    // Julian day of the platform's date 0 (30 December 1899).
    std::int32_t JulianOffset = 2415019;
    // Display forms are widened to four-digit years.
    bool FourDigitYears = true;
    // The short date format (day D, month M, year Y; other characters are
    // separators). Empty: the platform's, which follows the user's settings.
    // Upper-cased when used.
    std::string ShortDateFormat;

    std::int32_t Today() const;
    void Decode(std::int32_t day, int &year, int &month, int &dayOfMonth) const;
    // 1 Sunday .. 7 Saturday; 0 for day < 1.
    int DayOfWeek(std::int32_t day) const;
    // "yyyymmdd"; 8 spaces for day <= 0 (and for a day outside years 1..9999,
    // which no 8-character field can hold).
    std::string ToStorage(std::int32_t day) const;
    // The date in the short date format; spaces as long as the format for day < 1.
    std::string ToDisplay(std::int32_t day) const;
    // Reads storage text or display text. Empty or "00000000" give 0; eight
    // digits of an impossible date give the day of the platform's date 0;
    // other text that does not read as a date raises EXBaseConvertError.
    std::int32_t FromText(const std::string &text) const;

    // The display format as used: upper case, years widened when set.
    std::string DisplayFormat() const;
};

// The one date object of the process.
TxbDBFDate &xbDBFDate();

// Calendar helpers (proleptic Gregorian) on the platform's date value.
bool xbIsValidDate(int year, int month, int day);
std::int64_t xbEncodeDate(int year, int month, int day);
void xbDecodeDate(std::int64_t dateValue, int &year, int &month, int &day);
