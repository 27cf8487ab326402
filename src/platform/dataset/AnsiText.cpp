/*
 * Implements the CP1251 text, date and number helpers: byte comparison by weight, date numbers
 * counted from 30 December 1899 through a civil-calendar day count, and formatting and parsing of
 * dates, times, floats and integers. Date formatting and parsing read the short date format
 * through ShortDateLayout on each call, so SetShortDateFormat takes effect at once. FormatFloat
 * and ParseFloat read the decimal separator the same way. Parsers trim blanks and tabs, and on
 * failure they return false and leave the output untouched.
 */
#include "platform/dataset/AnsiText.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/CodePage.h"
#include "platform/Locale.h"
#include "platform/Trim.h"

namespace platform {

namespace {

// Sort weight of a byte: Cyrillic letters after Latin ones, ё/Ё right after е/Е.
int Weight(unsigned char b)
{
    // Every other byte weighs twice its value. The two special bytes get the odd weight one above
    // the letter they follow, so they sort right after it and before the next letter.
    if (b == 0xA8) return (0xC5 << 1) + 1;
    if (b == 0xB8) return (0xE5 << 1) + 1;
    return b << 1;
}

} // namespace

int AnsiCompare(std::string_view a, std::string_view b, bool ignoreCase)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char ca = a[i], cb = b[i];
        // Case folding happens before weighting, so with ignoreCase both sides compare as upper
        // case.
        if (ignoreCase) { ca = AnsiUpperChar(ca); cb = AnsiUpperChar(cb); }
        const int wa = Weight(static_cast<unsigned char>(ca));
        const int wb = Weight(static_cast<unsigned char>(cb));
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" before "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Days from 1 March of year 0 (proleptic Gregorian), the usual civil algorithm.
static long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // January and February count as months of the previous year, so the leap day falls at the end
    // of the counted year.
    y -= m <= 2;
    // Floor division by 400 even for negative years keeps yoe within 0..399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March: March gives d - 1, and January gives 306 + d - 1.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe);
}

// The day count of the platform's origin, subtracted so that date number 0 is 30 December 1899.
static const long long kEpoch = DaysFromCivil(1899, 12, 30);

bool IsValidDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000 is a leap year and 1900 is not, so 29 February 1900 is rejected.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

int DateNumber(int year, int month, int day)
{
    // For example, 1 January 1900 is two days after the origin and gives 2; dates before the
    // origin give negative numbers.
    return static_cast<int>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch);
}

void DecodeDateNumber(double date, int &year, int &month, int &day)
{
    // z counts days from 1 March of year 0, the origin of DaysFromCivil.
    const long long z = static_cast<long long>(std::trunc(date)) + kEpoch;
    // Inverts DaysFromCivil: the era by floor division, then the year of the era, the day of the
    // year and a March-based month. trunc drops the fraction toward zero, so -1.5 decodes as 29
    // December 1899.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 belong to the next calendar year, which undoes the shift in DaysFromCivil.
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

void DecodeTimeFraction(double date, int &hour, int &minute, int &second, int &msec)
{
    // The fraction's magnitude is used, so 0.5 and -1.5 both read as 12:00:00.
    double frac = std::fabs(date - std::trunc(date));
    long long ms = std::llround(frac * 86400000.0);
    // A fraction that rounds up to a whole day, such as 0.9999999999, is held at 23:59:59.999
    // instead of reaching hour 24.
    if (ms >= 86400000) ms = 86399999;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

namespace {

// The short date format as day, month and year parts and the one separator
// between them: runs of d, m (M) and y letters, any case; what is not a
// letter separates. A format that does not read so is "dd.MM.yyyy".
struct DateLayout {
    char order[3] = {'d', 'm', 'y'};
    int width[3] = {2, 2, 4};
    char separator = '.';
};

DateLayout ShortDateLayout()
{
    const std::string format = ShortDateFormat();
    DateLayout layout;
    int parts = 0;
    char separator = 0;
    // Example: "M/d/yy" gives the order m, d, y with widths 1, 1, 2 and the separator '/'.
    for (size_t i = 0; i < format.size();) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
        if (c == 'd' || c == 'm' || c == 'y') {
            size_t j = i;
            while (j < format.size() && std::tolower(static_cast<unsigned char>(format[j])) == c) ++j;
            // A fourth run of letters makes the format unreadable, and the default layout comes
            // back.
            if (parts == 3) return DateLayout{};
            layout.order[parts] = c;
            layout.width[parts] = static_cast<int>(j - i);
            ++parts;
            i = j;
        } else {
            // Only the first non-letter counts as the separator. Quotes and blanks are skipped,
            // and later separator characters are ignored.
            if (!separator && format[i] != '\'' && format[i] != ' ') separator = format[i];
            ++i;
        }
    }
    // Fewer than three parts, or no separator as in "ddMMyyyy", also gives the default layout.
    if (parts != 3 || !separator) return DateLayout{};
    layout.separator = separator;
    return layout;
}

} // namespace

std::string FormatDate(double date)
{
    int y, m, d;
    DecodeDateNumber(date, y, m, d);
    const DateLayout layout = ShortDateLayout();
    std::string text;
    for (int i = 0; i < 3; ++i) {
        if (i) text += layout.separator;
        const char part = layout.order[i];
        int value = part == 'd' ? d : part == 'm' ? m : y;
        // Day and month are padded to two digits when their run has two or more letters. The year
        // prints two digits for runs of up to two letters and four otherwise. For example, 5 March
        // 2024 in "M/d/yy" prints "3/5/24".
        int digits = layout.width[i] >= 2 ? 2 : 1;
        if (part == 'y') {
            digits = layout.width[i] <= 2 ? 2 : 4;
            if (digits == 2) value %= 100;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "%0*d", digits, value);
        text += buf;
    }
    return text;
}

std::string FormatTime(double date)
{
    int h, n, s, ms;
    DecodeTimeFraction(date, h, n, s, ms);
    char buf[32];
    // Hours are not padded, as in "9:05:00".
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", h, n, s);
    return buf;
}

std::string FormatDateTime(double date)
{
    int h, n, s, ms;
    DecodeTimeFraction(date, h, n, s, ms);
    // Milliseconds are not tested, so a time of 00:00:00.400 still prints as the date alone.
    if (h == 0 && n == 0 && s == 0) return FormatDate(date);
    return FormatDate(date) + " " + FormatTime(date);
}

namespace {

bool ParseParts(std::string_view s, char sep, int *parts, int maxParts, int &count)
{
    count = 0;
    size_t i = 0;
    while (count < maxParts) {
        size_t j = i;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        // An empty run fails, and the nine-digit limit keeps each value inside int range.
        if (j == i || j - i > 9) return false;
        int v = 0;
        std::from_chars(s.data() + i, s.data() + j, v);
        parts[count++] = v;
        if (j == s.size()) return true;
        if (s[j] != sep) return false;
        i = j + 1;
    }
    return false;
}

} // namespace

bool ParseDateTime(std::string_view text, double &out)
{
    text = Trim(text, IsSpaceOrTab);
    if (text.empty()) return false;
    std::string_view datePart, timePart;
    // The first blank splits the date from the time. Without a blank, a colon marks the text as a
    // time alone on date 0.
    const size_t blank = text.find(' ');
    if (blank != std::string_view::npos) {
        datePart = text.substr(0, blank);
        timePart = Trim(text.substr(blank + 1), IsSpaceOrTab);
    } else if (text.find(':') != std::string_view::npos) {
        timePart = text;
    } else {
        datePart = text;
    }
    double result = 0;
    if (!datePart.empty()) {
        // Day, month and year as "d.m.yyyy", or in the order and with the
        // separator of the short date format, as dates are shown.
        int p[3], n, day = 0, month = 0, year = 0;
        const DateLayout layout = ShortDateLayout();
        if (ParseParts(datePart, layout.separator, p, 3, n) && n == 3) {
            for (int i = 0; i < 3; ++i) {
                if (layout.order[i] == 'd') day = p[i];
                else if (layout.order[i] == 'm') month = p[i];
                else if (layout.width[i] <= 2 && p[i] < 100) year = p[i] + (p[i] < 50 ? 2000 : 1900);
                else year = p[i];
            }
        }
        // If the layout read failed or gave an impossible date, the text is tried once more as
        // day.month.year with the year as written, so "5.3.24" means year 24.
        if (!IsValidDate(year, month, day)) {
            if (!ParseParts(datePart, '.', p, 3, n) || n != 3) return false;
            day = p[0];
            month = p[1];
            year = p[2];
            if (!IsValidDate(year, month, day)) return false;
        }
        result = DateNumber(year, month, day);
    }
    if (!timePart.empty()) {
        int p[3] = {0, 0, 0}, n;
        // Two or three parts are required; a missing seconds part stays 0.
        if (!ParseParts(timePart, ':', p, 3, n) || n < 2) return false;
        if (p[0] > 23 || p[1] > 59 || p[2] > 59) return false;
        const double t = (p[0] * 3600.0 + p[1] * 60.0 + p[2]) / 86400.0;
        // For a negative date, the time moves the value further from zero, which matches
        // DecodeTimeFraction reading the fraction's magnitude.
        result = result < 0 ? result - t : result + t;
    }
    out = result;
    return true;
}

std::size_t FloatToChars(double value, char decimalSeparator, int precision, char *buf)
{
    const auto put = [buf](std::string_view text) {
        std::memcpy(buf, text.data(), text.size());
        return text.size();
    };
    // NaN is the only value that is unequal to itself.
    if (value != value)
        return put("NAN");
    if (value == HUGE_VAL)
        return put("INF");
    if (value == -HUGE_VAL)
        return put("-INF");
    char text[FloatTextMax];
    // A positive precision uses the general format with that many significant digits. Otherwise
    // to_chars writes the shortest text that reads back exactly.
    const char *end = precision > 0
                          ? std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision).ptr
                          : std::to_chars(text, text + sizeof text, value).ptr;
    char *out = buf;
    const char *p = text;
    // Copies everything up to the exponent, replacing the point with decimalSeparator.
    for (; p != end && *p != 'e'; ++p)
        *out++ = *p == '.' ? decimalSeparator : *p;
    if (p != end) {
        // "1e-05" -> "1E-5", "1e+20" -> "1E20".
        *out++ = 'E';
        ++p;
        if (*p == '-')
            *out++ = '-';
        if (*p == '-' || *p == '+')
            ++p;
        // Drops the exponent's leading zeros but keeps its last digit, so "e+00" becomes "E0".
        while (end - p > 1 && *p == '0')
            ++p;
        while (p != end)
            *out++ = *p++;
    }
    // No terminator is written; callers rely on the returned length.
    return static_cast<std::size_t>(out - buf);
}

std::string FloatToText(double value, char decimalSeparator)
{
    char buf[FloatTextMax];
    // The string is bounded by the returned length, because buf holds no terminator.
    return std::string(buf, FloatToChars(value, decimalSeparator, 15, buf));
}

std::string FormatFloat(double v)
{
    char buf[64];
    // Unlike FloatToChars, this keeps the exponent in to_chars' own form, such as "1e-05".
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    const char sep = DecimalSeparator();
    for (char &c : s)
        if (c == '.') c = sep;
    return s;
}

bool ParseFloat(std::string_view text, double &out)
{
    text = Trim(text, IsSpaceOrTab);
    if (text.empty()) return false;
    std::string s(text);
    const char sep = DecimalSeparator();
    // Both the locale's separator and a comma become a point, so "1,5" reads as 1.5 in any locale.
    // A text such as "1,234.5" then has two points and fails, because parsing stops short of the
    // end.
    for (char &c : s)
        if (c == sep || c == ',') c = '.';
    // from_chars takes a leading minus but no plus, so one leading plus is cut here.
    if (s.front() == '+') s.erase(0, 1);
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // Infinities and NaN, which from_chars can read, are refused here, and so is any text with
    // characters left over.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool ParseInteger(std::string_view text, long long &out)
{
    text = Trim(text, IsSpaceOrTab);
    // The plus is cut before the emptiness test, so "+" alone fails.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    long long v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // Values outside the long long range come back as result_out_of_range and fail.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    out = v;
    return true;
}

} // namespace platform
