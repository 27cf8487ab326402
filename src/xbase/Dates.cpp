/*
 * Converts dates between calendar parts, the platform's day count from 30 December 1899, the
 * Julian day numbers the engine keeps, and two text forms. Two local helpers map civil dates to
 * and from days since 1970; the public encode and decode functions shift that count by
 * kPlatformEpoch, and TxbDBFDate adds JulianOffset on top. Storage text is a fixed eight-digit
 * yyyymmdd. Display text follows DisplayFormat, which ToDisplay and the display branch of FromText
 * both read, so the two agree on field order.
 */
#include "xbase/Dates.h"

#include <cctype>
#include <ctime>
#include <vector>

#include "platform/Locale.h"
#include "platform/Trim.h"
#include "xbase/SystemLayer.h"
#include "xbase/Common.h"

namespace {

// Days from 1970-01-01 of a civil date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the previous year and a leap
    // day falls at the end of a year.
    y -= m <= 2;
    // The date is split into 400-year eras of 146097 days; subtracting 399 makes the division
    // round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kPlatformEpoch = -25569;

// Zero-pads the magnitude and then puts the sign in front, so Pad(-5, 2) gives "-05"; a number
// longer than width is not cut.
std::string Pad(long v, int width)
{
    std::string s = std::to_string(v < 0 ? -v : v);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), '0');
    return v < 0 ? "-" + s : s;
}

[[noreturn]] void NotADate(const std::string &text)
{
    throw EXBaseConvertError("'" + text + "' is not a valid date");
}

} // namespace

bool xbIsValidDate(int year, int month, int day)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    // Gregorian leap rule: 2000 is a leap year but 1900 is not, so 1900-02-29 is refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::int64_t xbEncodeDate(int year, int month, int day)
{
    // 1899-12-30 gives -25569 - (-25569) = 0, which is the platform's date 0.
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kPlatformEpoch;
}

void xbDecodeDate(std::int64_t dateValue, int &year, int &month, int &day)
{
    std::int64_t y;
    unsigned m, d;
    CivilFromDays(dateValue + kPlatformEpoch, y, m, d);
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

TxbDBFDate &xbDBFDate()
{
    static TxbDBFDate instance;
    return instance;
}

std::int32_t TxbDBFDate::Today() const
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Uses the local calendar date, so the result changes at local midnight.
    return static_cast<std::int32_t>(xbEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + JulianOffset);
}

void TxbDBFDate::Decode(std::int32_t day, int &year, int &month, int &dayOfMonth) const
{
    xbDecodeDate(static_cast<std::int64_t>(day) - JulianOffset, year, month, dayOfMonth);
}

int TxbDBFDate::DayOfWeek(std::int32_t day) const
{
    if (day < 1)
        return 0;
    // Julian day 0 was a Monday; count so that Sunday is 1.
    return static_cast<int>((static_cast<std::int64_t>(day) + 1) % 7) + 1;
}

std::string TxbDBFDate::ToStorage(std::int32_t day) const
{
    if (day <= 0)
        return std::string(8, ' ');
    int y, m, d;
    Decode(day, y, m, d);
    if (y < 1 || y > 9999)
        return std::string(8, ' ');
    // Written digit by digit: index keys and field writes call this for
    // every record.
    char text[8];
    // Writes digits from right to left into a fixed width; year 1..9999 fits in 4 places.
    const auto put = [&text](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, y, 4);
    put(4, m, 2);
    put(6, d, 2);
    return std::string(text, sizeof text);
}

std::string TxbDBFDate::DisplayFormat() const
{
    std::string f = SysUpperCase(ShortDateFormat.empty() ? platform::ShortDateFormat() : ShortDateFormat);
    if (FourDigitYears) {
        // Inserts Y at the first Y until the format holds YYYY, so "DD.MM.YY" becomes
        // "DD.MM.YYYY"; a format with no Y stays as it is.
        const size_t first = f.find('Y');
        if (first != std::string::npos)
            while (f.find("YYYY") == std::string::npos)
                f.insert(first, 1, 'Y');
    }
    return f;
}

std::string TxbDBFDate::ToDisplay(std::int32_t day) const
{
    const std::string f = DisplayFormat();
    if (day < 1)
        return std::string(f.size(), ' ');
    int y, m, d;
    Decode(day, y, m, d);
    std::string out;
    // Handles runs of one repeated character. A D or M run of two or more is zero-padded to two
    // digits. A Y run of three or more gives four digits, and a shorter one gives the last two.
    // With DD.MM.YYYY, 5 March 2024 gives "05.03.2024".
    for (size_t i = 0; i < f.size();) {
        const char c = f[i];
        size_t run = 1;
        while (i + run < f.size() && f[i + run] == c)
            ++run;
        if (c == 'D')
            out += run >= 2 ? Pad(d, 2) : std::to_string(d);
        else if (c == 'M')
            out += run >= 2 ? Pad(m, 2) : std::to_string(m);
        else if (c == 'Y')
            out += run >= 3 ? Pad(y, 4) : Pad(y % 100, 2);
        else
            out.append(run, c);
        i += run;
    }
    return out;
}

std::int32_t TxbDBFDate::FromText(const std::string &text) const
{
    const std::string t(platform::TrimRight(text));
    if (t.empty() || t == "00000000")
        return 0;
    int y, m, d;
    bool allDigits = t.size() == 8;
    for (char c : t)
        allDigits = allDigits && std::isdigit(static_cast<unsigned char>(c));
    // Exactly eight digits are always read as yyyymmdd, so display text written without separators
    // takes this path.
    if (allDigits) {
        y = std::stoi(t.substr(0, 4));
        m = std::stoi(t.substr(4, 2));
        d = std::stoi(t.substr(6, 2));
        if (!xbIsValidDate(y, m, d))
            return JulianOffset;
        return static_cast<std::int32_t>(xbEncodeDate(y, m, d) + JulianOffset);
    }

    // Display text: up to three numbers in the order the format names them.
    size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    std::vector<int> nums;
    std::vector<int> widths;
    while (i < t.size()) {
        if (!std::isdigit(static_cast<unsigned char>(t[i])))
            NotADate(text);
        size_t j = i;
        long v = 0;
        // Reads at most five digits; a sixth digit right after them rejects the text, which also
        // keeps v far from int overflow.
        while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j])) && j - i < 5)
            v = v * 10 + (t[j++] - '0');
        if (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j])))
            NotADate(text);
        nums.push_back(static_cast<int>(v));
        widths.push_back(static_cast<int>(j - i));
        i = j;
        if (i < t.size()) {
            // Exactly one separator of any kind may follow a number. Two separators in a row fail
            // on the next pass, and any text after a third number fails here.
            if (std::isdigit(static_cast<unsigned char>(t[i])) || nums.size() == 3)
                NotADate(text);
            ++i; // one separator
        }
    }
    if (nums.size() < 2)
        NotADate(text);
    const std::string f = DisplayFormat();
    // Letters are kept in the order they first appear: "MM/DD/YYYY" gives "MDY". If any of D, M or
    // Y is missing, DMY is used.
    std::string order;
    for (char c : f)
        if ((c == 'D' || c == 'M' || c == 'Y') && order.find(c) == std::string::npos)
            order += c;
    if (order.size() != 3)
        order = "DMY";
    int today_y, today_m, today_d;
    Decode(Today(), today_y, today_m, today_d);
    y = today_y;
    m = d = 0;
    // With only two numbers, Y leaves the order and the year stays at today's.
    if (nums.size() == 2) // no year given: this year
        order.erase(order.find('Y'), 1);
    for (size_t k = 0; k < nums.size(); ++k) {
        if (order[k] == 'D')
            d = nums[k];
        else if (order[k] == 'M')
            m = nums[k];
        else {
            y = nums[k];
            // A one- or two-digit year is placed in the current century: "24" read in 2025 gives
            // 2024.
            if (widths[k] <= 2)
                y += today_y / 100 * 100;
        }
    }
    if (!xbIsValidDate(y, m, d))
        NotADate(text);
    return static_cast<std::int32_t>(xbEncodeDate(y, m, d) + JulianOffset);
}
