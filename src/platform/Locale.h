#pragma once
// Locale facts the engines need without Qt: the decimal separator used when
// numbers are written to INI files, taken from the system locale on first
// use; and the user's short date format, which the date utilities set when
// they are given the system's date settings. The GUI and tests may set both.
#include <string>

namespace platform {

char DecimalSeparator();
void SetDecimalSeparator(char sep);

// The short date format with its separators written out: d, M and y for
// day, month and year, any other character shown as it is ("dd.MM.yyyy",
// the default, or "M/d/yy").
std::string ShortDateFormat();
void SetShortDateFormat(const std::string &format);

} // namespace platform
