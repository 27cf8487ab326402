#pragma once
// Text, number and date helpers of the data-set layer. Text is 8-bit CP1251;
// dates are the platform's date numbers: days since 30 December 1899, the
// time of day as the fraction.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Comparison of CP1251 text (its case mapping: platform/CodePage.h).
// Negative, zero or positive; ordered the way the Russian locale orders
// letters (ё beside е), ignoring case when asked.
int AnsiCompare(std::string_view a, std::string_view b, bool ignoreCase);

// Date numbers.
bool IsValidDate(int year, int month, int day);
int DateNumber(int year, int month, int day); // the date must be valid
void DecodeDateNumber(double date, int &year, int &month, int &day);
void DecodeTimeFraction(double date, int &hour, int &minute, int &second, int &msec);

// The date in the short date format (platform/Locale.h: its day, month and
// year parts and their separator; "dd.MM.yyyy" by default), "hh:mm:ss", and
// both joined by a blank (the time is left out when it is midnight).
std::string FormatDate(double date);
std::string FormatTime(double date);
std::string FormatDateTime(double date);
// Reads a date in the short date format or as "d.m.yyyy", "h:m[:s]", or
// both; false when the text is no valid date.
bool ParseDateTime(std::string_view text, double &out);

// A double as text: with `precision` significant digits, or with precision
// 0 the fewest that read back as the same double; fixed or with an exponent,
// whichever the general form picks ("1E-5", "0.1", "1E20"); "NAN", "INF" and
// "-INF" for the values that are no numbers; decimalSeparator for the point.
// buf takes FloatTextMax bytes; returns the length.
constexpr std::size_t FloatTextMax = 32;
std::size_t FloatToChars(double value, char decimalSeparator, int precision, char *buf);
// The same as a string, with 15 significant digits.
std::string FloatToText(double value, char decimalSeparator);

// Shortest text that reads back to the same double, with the locale's
// decimal separator; reading accepts '.' and the locale's separator.
std::string FormatFloat(double v);
bool ParseFloat(std::string_view text, double &out);
bool ParseInteger(std::string_view text, long long &out);

} // namespace platform
