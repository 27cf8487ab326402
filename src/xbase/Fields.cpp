#include "xbase/Fields.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/Trim.h"
#include "xbase/SystemLayer.h"
#include "xbase/Dates.h"
#include "xbase/Messages.h"
#include "xbase/TableLink.h"
#include "xbase/ErrorTable.h"
#include "xbase/Common.h"
#include "xbase/NumberText.h"
#include "xbase/BasicTypes.h"

namespace {

// Julian day of 1 January of year 1 less one: day numbers of 'T' fields count
// from it.
constexpr std::int32_t kDateTimeEpoch = 1721425;
// Day number a blank 'T' field stands for (the platform's date 0).
constexpr std::int32_t kBlankDateTimeDay = 2415019;
constexpr double kMsPerDay = 86400000.0;

bool AllBytes(const char *p, size_t n, char c)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != c)
            return false;
    return true;
}

bool AllSpaces(const char *p, size_t n)
{
    return AllBytes(p, n, ' ');
}

std::int32_t ReadI32(const char *p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Shortest text that reads back as the same double, '.' as the point.
std::string NumberText(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Text of a platform variant for a field put: numbers with '.', dates in
// the engine's display form, null as the empty text.
std::string VariantText(const platform::Variant &v)
{
    switch (v.type()) {
    case platform::Variant::Type::Float:
        return NumberText(v.AsFloat());
    case platform::Variant::Type::DateTime: {
        const double day = std::floor(v.AsFloat());
        if (!(day > -1e9 && day < 1e9))
            return std::string();
        return xbDBFDate().ToDisplay(static_cast<std::int32_t>(day) + xbDBFDate().JulianOffset);
    }
    default:
        return v.IsNull() ? std::string() : v.AsString();
    }
}

// Binary length of a version 0x30 type, 0 for types stored as text.
int BinaryLength(char type)
{
    switch (type) {
    case 'B':
    case 'T':
    case 'Y':
        return 8;
    case 'G':
    case 'I':
    case 'M':
        return 4;
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------- numbers

namespace {

// 10^k for k = 0..22, all exact in a double.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Writes the digits of v (below 10^19) at the end of the buffer that ends at
// end; result: the first digit.
char *PutDigits(char *end, std::uint64_t v)
{
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}

} // namespace

int xbFormatFixedTo(double value, int decimals, char *out)
{
    if (!std::isfinite(value))
        return -1;
    if (decimals < 0)
        decimals = 0;
    if (decimals > xbMaxFormatDecimals)
        decimals = xbMaxFormatDecimals;
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);

    // Whole numbers below 2^53: their digits are the shortest form already.
    if (magnitude < 9007199254740992.0 && magnitude == std::trunc(magnitude)) {
        char digits[24];
        char *const end = digits + sizeof digits;
        const char *first = PutDigits(end, static_cast<std::uint64_t>(magnitude));
        char *p = out;
        if (negative && magnitude != 0.0)
            *p++ = '-';
        const size_t n = static_cast<size_t>(end - first);
        std::memcpy(p, first, n);
        p += n;
        if (decimals > 0) {
            *p++ = '.';
            std::memset(p, '0', static_cast<size_t>(decimals));
            p += decimals;
        }
        return static_cast<int>(p - out);
    }

    // A value that is n / 10^decimals for a whole n below 2^50 (a price
    // of two decimals, say): the decimal n x 10^-decimals reads back as
    // the value, and so does the shortest decimal below; both lie within
    // one unit in the last place of the value, which is below half of
    // 10^-decimals, so rounding the shortest one gives n x 10^-decimals.
    if (decimals <= 22 && magnitude < 1e15) {
        const double scaled = std::nearbyint(magnitude * kPow10[decimals]);
        if (scaled < 1125899906842624.0 && scaled / kPow10[decimals] == magnitude) {
            const auto whole = static_cast<std::uint64_t>(scaled);
            char digits[24];
            char *const end = digits + sizeof digits;
            char *first = PutDigits(end, whole);
            while (end - first < decimals + 1)
                *--first = '0';
            char *p = out;
            if (negative && whole != 0)
                *p++ = '-';
            const size_t point = static_cast<size_t>(end - first - decimals);
            std::memcpy(p, first, point);
            p += point;
            if (decimals > 0) {
                *p++ = '.';
                std::memcpy(p, first + point, static_cast<size_t>(decimals));
                p += decimals;
            }
            return static_cast<int>(p - out);
        }
    }

    // The shortest decimal that reads back as the value (what the user wrote,
    // 2.675 rather than the binary 2.67499999...), rounded half away from
    // zero to the decimals asked for.
    char sci[40];
    const auto r = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
    // sci: d[.ddd]e[+-]xx
    char digits[xbMaxFormatLength];
    int count = 0;
    const char *p = sci;
    digits[count++] = *p++;
    if (*p == '.')
        for (++p; *p != 'e'; ++p)
            digits[count++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
    int point = exponent + 1;   // digits before the point (may be <= 0)

    // Leading zeros so that the point lies within or behind the digits.
    if (point <= 0) {
        const int shift = 1 - point;
        if (count + shift > xbMaxFormatLength)
            return -1;
        std::memmove(digits + shift, digits, static_cast<size_t>(count));
        std::memset(digits, '0', static_cast<size_t>(shift));
        count += shift;
        point = 1;
    }
    const int cut = point + decimals;   // digits kept
    if (cut > xbMaxFormatLength - 1)
        return -1;
    if (cut < count) {
        const bool up = digits[cut] >= '5';
        count = cut;
        if (up) {
            int i = cut;
            while (i > 0 && digits[i - 1] == '9')
                digits[--i] = '0';
            if (i == 0) {
                std::memmove(digits + 1, digits, static_cast<size_t>(count));
                digits[0] = '1';
                ++count;
                ++point;
            } else {
                ++digits[i - 1];
            }
        }
    } else {
        std::memset(digits + count, '0', static_cast<size_t>(cut - count));
        count = cut;
    }
    // Leading zeros of the whole part go, but one stays.
    int lead = 0;
    while (lead < point - 1 && digits[lead] == '0')
        ++lead;
    bool zero = true;
    for (int i = 0; i < count && zero; ++i)
        zero = digits[i] == '0';
    char *o = out;
    if (negative && !zero)
        *o++ = '-';
    std::memcpy(o, digits + lead, static_cast<size_t>(point - lead));
    o += point - lead;
    if (decimals > 0) {
        *o++ = '.';
        std::memcpy(o, digits + point, static_cast<size_t>(decimals));
        o += decimals;
    }
    return static_cast<int>(o - out);
}

std::string xbFormatFixed(double value, int decimals)
{
    char buf[xbMaxFormatLength + 2];
    const int n = xbFormatFixedTo(value, decimals, buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

bool xbParseNumber(std::string_view text, double &value)
{
    value = 0.0;
    text = platform::Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // digits [. digits] [e [sign] digits], at least one mantissa digit
    size_t i = 0, mantissa = 0;
    // Up to 15 significant digits and 22 decimals need no conversion
    // routine: the digits and the power of ten are exact doubles, so their
    // quotient is the correctly rounded value.
    std::uint64_t whole = 0;
    int significant = 0, fraction = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
        significant += whole != 0;
        ++i, ++mantissa;
        if (significant > 15)
            break;
    }
    if (significant <= 15 && i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
            significant += whole != 0;
            ++i, ++mantissa, ++fraction;
            if (significant > 15)
                break;
        }
    }
    if (i == text.size() && mantissa > 0 && significant <= 15 && fraction <= 22) {
        const double v = static_cast<double>(whole) / kPow10[fraction];
        value = negative ? -v : v;
        return true;
    }

    i = 0;
    mantissa = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++mantissa;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++mantissa;
    }
    if (mantissa == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exp = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++exp;
        if (exp == 0)
            return false;
    }
    if (i != text.size())
        return false;
    std::string s(text);
    if (s[0] == '.')
        s.insert(s.begin(), '0');
    double v = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small for a double reads as 0; too large is no number a field
        // can stand for.
        if (s.find_first_of("123456789") == std::string::npos || std::strtod(s.c_str(), nullptr) == 0.0)
            v = 0.0;
        else
            return false;
    } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

// ---------------------------------------------------------------- opening

XBO_dBaseFld::XBO_dBaseFld(const std::string &fileName, const std::string &password, bool readWrite,
                           bool shared)
    : XBO_dBaseDBF(fileName, password, readWrite, shared)
{
    if (FScrambled) {
        // Descriptors unscrambled with the wrong password rarely add up to
        // the record length.
        std::int64_t sum = 1;
        for (std::int32_t i = 1; i <= FFieldCount; ++i)
            sum += FieldDesc(i)->Width();
        if (sum != FRecordLength)
            throw EXBaseEncryption(xbFormat(SxbInvalidPassword, {FileName()}));
    }
    FExpLink = xbMakeTableLink(*this);
    FFieldsReady = true;
    FProductionIndexWanted = (FHeader[28] & 1) != 0;
    std::fill(FFieldChanged.begin(), FFieldChanged.end(), 0);
}

XBO_dBaseFld::~XBO_dBaseFld() = default;

void XBO_dBaseFld::GetRec(std::int32_t n)
{
    XBO_dBaseDBF::GetRec(n);
    std::fill(FFieldChanged.begin(), FFieldChanged.end(), 0);
}

// ---------------------------------------------------------------- lookup

std::int32_t XBO_dBaseFld::FieldNumber(const std::string &name) const
{
    const std::string wanted(platform::TrimRight(name));
    // Stored names have at most 11 characters: a longer name is none of them.
    if (wanted.empty() || wanted.size() > sizeof(TxbDBFFieldDesc::Name))
        return 0;
    for (std::int32_t i = 1; i <= FFieldCount; ++i)
        if (SysCompareText(FieldDesc(i)->FieldName(), wanted, true) == 0)
            return i;
    return 0;
}

TxbDBFFieldDesc *XBO_dBaseFld::FieldDescriptor(const std::string &name)
{
    const std::int32_t n = FieldNumber(name);
    if (n == 0)
        Fail(xbeFieldName, xbscFieldName, FileName() + "->" + name);
    FCurrentDescriptor = FieldDesc(n);
    return FCurrentDescriptor;
}

TxbDBFFieldDesc *XBO_dBaseFld::TypedField(const std::string &name, std::string_view allowed)
{
    TxbDBFFieldDesc *d = FieldDescriptor(name);
    if (allowed.find(d->Type) == std::string_view::npos)
        Fail(xbeFieldType, xbscFieldType, name);
    return d;
}

bool XBO_dBaseFld::IsBinary(const TxbDBFFieldDesc &d) const
{
    const int length = BinaryLength(d.Type);
    return FVersion == xbDBFVisual && length > 0 && d.Width() == length;
}

std::string XBO_dBaseFld::FieldPath(const TxbDBFFieldDesc &d) const
{
    return xbFileStem(FileName()) + "->" + d.FieldName();
}

void XBO_dBaseFld::MarkChanged(std::int32_t n)
{
    FFieldChanged[static_cast<size_t>(n)] = 1;
    FRecordModified = true;
}

// ---------------------------------------------------------------- descriptors

std::int32_t XBO_dBaseFld::FieldDecimals(std::int32_t n)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    return d && d->Type != 'C' ? d->Decimals : 0;
}

std::int32_t XBO_dBaseFld::FieldLength(std::int32_t n)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    return d ? d->Width() : 0;
}

std::int32_t XBO_dBaseFld::FieldOffset(std::int32_t n)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    return d ? static_cast<std::int32_t>(d->Offset) : 0;
}

std::string XBO_dBaseFld::FieldName(std::int32_t n)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    return d ? d->FieldName() : std::string();
}

char XBO_dBaseFld::FieldType(std::int32_t n)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    return d ? d->Type : '\0';
}

int XBO_dBaseFld::FieldHook(const std::string &, const std::string &, void *)
{
    return -1;
}

// ---------------------------------------------------------------- raw text

std::string XBO_dBaseFld::FieldGetN(const std::string &name)
{
    return FieldGet(FieldDescriptor(name)->FieldNo);
}

std::string XBO_dBaseFld::FieldGet(std::int32_t n)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    if (!d)
        return std::string();
    return std::string(FieldBytes(*d), static_cast<size_t>(d->Width()));
}

bool XBO_dBaseFld::FieldPutN(const std::string &name, const std::string &text)
{
    return FieldPut(FieldDescriptor(name)->FieldNo, text);
}

void XBO_dBaseFld::PutRaw(std::int32_t n, const TxbDBFFieldDesc &d, std::string_view text)
{
    char *p = FieldBytes(d);
    const size_t width = static_cast<size_t>(d.Width());
    std::memset(p, ' ', width);
    const size_t count = std::min(width, text.size());
    if (count > 0) {
        if (d.Type == 'C' || d.Type == 'D' || d.Type == 'L')
            std::memcpy(p, text.data(), count);
        else
            std::memcpy(p + width - count, text.data(), count);
    }
    MarkChanged(n);
}

bool XBO_dBaseFld::FieldPut(std::int32_t n, const std::string &text)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    if (!d)
        return false;
    // Cutting a number's text to the field would store another number.
    if ((d->Type == 'N' || d->Type == 'F') && text.size() > static_cast<size_t>(d->Width()))
        Fail(xbeNumberTooLarge, xbscFieldNumber, d->FieldName() + " - " + text);
    PutRaw(n, *d, text);
    return true;
}

// ---------------------------------------------------------------- dates

std::int32_t XBO_dBaseFld::DateGetN(const std::string &name)
{
    return DateGet(TypedField(name, "D")->FieldNo);
}

std::int32_t XBO_dBaseFld::DateGet(std::int32_t n)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    if (!d)
        return 0;
    const char *p = FieldBytes(*d);
    if (d->Width() == 8) {
        // Stored form: eight digits; the rest goes through the date reader.
        int v[8];
        bool digits = true;
        for (int i = 0; i < 8 && digits; ++i) {
            v[i] = p[i] - '0';
            digits = v[i] >= 0 && v[i] <= 9;
        }
        if (digits) {
            const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
            const int m = v[4] * 10 + v[5];
            const int dd = v[6] * 10 + v[7];
            const TxbDBFDate &date = xbDBFDate();
            if (y == 0 && m == 0 && dd == 0)
                return 0;
            if (!xbIsValidDate(y, m, dd))
                return date.JulianOffset;
            return static_cast<std::int32_t>(xbEncodeDate(y, m, dd) + date.JulianOffset);
        }
    }
    const std::string text(p, static_cast<size_t>(d->Width()));
    try {
        return xbDBFDate().FromText(text);
    } catch (const EXBaseConvertError &) {
        Fail(xbeFieldType, xbNoSubCode, "Invalid date in field " + FieldPath(*d) + " (" + text + ")");
    }
}

bool XBO_dBaseFld::DatePutN(const std::string &name, std::int32_t julianDay)
{
    return DatePut(TypedField(name, "D")->FieldNo, julianDay);
}

bool XBO_dBaseFld::DatePut(std::int32_t n, std::int32_t julianDay)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    if (!d)
        return false;
    if (julianDay == -1)
        Fail(xbeFieldType, xbscFieldBadDate, std::string());
    if (d->Type != 'D')
        return false;
    if (d->Width() != 8) {
        PutRaw(n, *d, xbDBFDate().ToStorage(julianDay));
        return true;
    }
    char *p = FieldBytes(*d);
    int y = 0, m = 0, dd = 0;
    if (julianDay > 0)
        xbDBFDate().Decode(julianDay, y, m, dd);
    if (julianDay <= 0 || y < 1 || y > 9999) {
        std::memset(p, ' ', 8);
    } else {
        const int v[8] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10, m / 10, m % 10, dd / 10, dd % 10};
        for (int i = 0; i < 8; ++i)
            p[i] = static_cast<char>('0' + v[i]);
    }
    MarkChanged(n);
    return true;
}

// ---------------------------------------------------------------- logicals

bool XBO_dBaseFld::LogicGetN(const std::string &name)
{
    return LogicGet(TypedField(name, "L")->FieldNo);
}

bool XBO_dBaseFld::LogicGet(std::int32_t n)
{
    const std::string text = FieldGet(n);
    return !text.empty() && xbTrueChars.find(text) != std::string_view::npos;
}

bool XBO_dBaseFld::LogicPutN(const std::string &name, bool value)
{
    return LogicPut(TypedField(name, "L")->FieldNo, value);
}

bool XBO_dBaseFld::LogicPut(std::int32_t n, bool value)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    if (!d)
        return false;
    if (d->Type != 'L')
        Fail(xbeFieldType, xbscFieldType, std::string());
    PutRaw(n, *d, value ? "T" : "F");
    return true;
}

// ---------------------------------------------------------------- numbers

double XBO_dBaseFld::NumberGetN(const std::string &name)
{
    // Currency and date-time exist only in version 0x30 tables.
    return NumberGet(TypedField(name, FVersion == xbDBFVisual ? "NBFGIMTY" : "NBFGIM")->FieldNo);
}

double XBO_dBaseFld::GetBinary(const TxbDBFFieldDesc &d) const
{
    const char *p = FieldBytes(d);
    switch (d.Type) {
    case 'B': {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case 'T': {
        // Blank: spaces, or eight zero bytes as some writers leave it.
        if (AllBytes(p, 8, '\0'))
            return (static_cast<double>(kBlankDateTimeDay) - kDateTimeEpoch) * kMsPerDay;
        const std::int32_t day = AllSpaces(p, 4) ? kBlankDateTimeDay : ReadI32(p);
        const std::int32_t ms = AllSpaces(p + 4, 4) ? 0 : ReadI32(p + 4);
        return (static_cast<double>(day) - kDateTimeEpoch) * kMsPerDay + ms;
    }
    case 'Y': {
        if (AllSpaces(p, 8))
            return 0.0;
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return static_cast<double>(v) / 10000.0;
    }
    default:   // 'G', 'I', 'M'
        return AllSpaces(p, 4) ? 0.0 : ReadI32(p);
    }
}

double XBO_dBaseFld::NumberGet(std::int32_t n)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    if (!d)
        return 0.0;
    if (IsBinary(*d))
        return GetBinary(*d);
    const char *p = FieldBytes(*d);
    double v;
    if (xbReadFieldNumber(p, p + d->Width(), v))
        return v;
    const std::string_view text(FieldBytes(*d), static_cast<size_t>(d->Width()));
    if (!xbParseNumber(text, v))
        Fail(xbeFieldType, xbNoSubCode,
             "Invalid number in field " + FieldPath(*d) + " (" + std::string(platform::TrimRight(text)) + ")");
    return v;
}

bool XBO_dBaseFld::NumberPutN(const std::string &name, double value)
{
    return NumberPut(TypedField(name, FVersion == xbDBFVisual ? "NBFGIMTY" : "NBFGIM")->FieldNo, value);
}

void XBO_dBaseFld::PutBinary(std::int32_t n, const TxbDBFFieldDesc &d, double value)
{
    char *p = FieldBytes(d);
    const auto tooLarge = [&] {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", value);
        Fail(xbeNumberTooLarge, xbscFieldNumber, d.FieldName() + " - " + buf);
    };
    // Integers are checked before conversion: a double outside the target's
    // range (or NaN) has no integer value.
    const auto fitsI32 = [](double v) { return v > -2147483649.0 && v < 2147483648.0; };
    switch (d.Type) {
    case 'B':
        std::memcpy(p, &value, 8);
        break;
    case 'T': {
        const double days = std::trunc(value / kMsPerDay);
        if (!std::isfinite(value) || !fitsI32(days + kDateTimeEpoch))
            tooLarge();
        const auto day = static_cast<std::int32_t>(days + kDateTimeEpoch);
        const auto ms = static_cast<std::int32_t>(std::trunc(value - days * kMsPerDay));
        std::memcpy(p, &day, 4);
        std::memcpy(p + 4, &ms, 4);
        break;
    }
    case 'Y': {
        // A signed count of 1/10000, rounded half away from zero.
        const double x = std::round(value * 10000.0);
        if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
            tooLarge();
        const auto v = static_cast<std::int64_t>(x);
        std::memcpy(p, &v, 8);
        break;
    }
    default: {   // 'G', 'I', 'M'
        const double t = std::trunc(value);
        if (!fitsI32(t))
            tooLarge();
        const auto v = static_cast<std::int32_t>(t);
        std::memcpy(p, &v, 4);
    }
    }
    MarkChanged(n);
}

bool XBO_dBaseFld::NumberPut(std::int32_t n, double value)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    if (!d)
        return false;
    const std::string_view allowed = FVersion == xbDBFVisual ? "BFGMNITY" : "BFGMN";
    if (allowed.find(d->Type) == std::string_view::npos)
        Fail(xbeFieldType, xbscFieldType, std::string());
    if (IsBinary(*d)) {
        PutBinary(n, *d, value);
        return true;
    }
    char text[xbMaxFormatLength + 2];
    const int length = xbFormatFixedTo(value, d->Decimals, text);
    const int width = d->Width();
    if (length < 0 || length > width) {
        const std::string shown = length < 0 ? NumberText(value) : std::string(text, static_cast<size_t>(length));
        Fail(xbeNumberTooLarge, xbscFieldNumber, d->FieldName() + " - " + shown);
    }
    char *p = FieldBytes(*d);
    std::memset(p, ' ', static_cast<size_t>(width - length));
    std::memcpy(p + width - length, text, static_cast<size_t>(length));
    MarkChanged(n);
    return true;
}

// ---------------------------------------------------------------- display text

std::string XBO_dBaseFld::StringGetN(const std::string &name)
{
    return StringGet(FieldDescriptor(name)->FieldNo);
}

std::string XBO_dBaseFld::StringGet(std::int32_t n)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    if (!d)
        return std::string();
    const std::string text(platform::TrimRight(FieldGet(n)));
    const auto memoText = [&](const char *set, const char *blank) {
        // A memo put and not yet written holds a negative stand-in.
        bool present;
        if (IsBinary(*d)) {
            present = std::abs(GetBinary(*d)) > 0.1;
        } else {
            const std::string t(platform::Trim(text));
            present = t > "0" || (t.size() > 1 && t[0] == '-');
        }
        return std::string(present ? set : blank);
    };
    switch (d->Type) {
    case 'D':
        return std::string(platform::TrimRight(xbDBFDate().ToDisplay(DateGet(n))));
    case 'N':
    case 'F': {
        const std::string t(platform::Trim(text));
        return t.empty() ? xbFormatFixed(0.0, d->Decimals) : t;
    }
    case 'L':
        return LogicGet(n) ? "T" : "F";
    case 'M':
        return memoText("---MEMO---", "---memo---");
    case 'B':
        return memoText("--BINARY--", "--binary--");
    case 'G':
        return memoText("-GENERAL--", "-general--");
    default:
        return text;
    }
}

bool XBO_dBaseFld::StringPutN(const std::string &name, const std::string &text)
{
    return StringPut(FieldDescriptor(name)->FieldNo, text);
}

bool XBO_dBaseFld::StringPut(std::int32_t n, const std::string &text)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    if (!d)
        return false;
    switch (d->Type) {
    case 'D':
        // A text that is no date raises the conversion error itself.
        return DatePut(n, xbDBFDate().FromText(text));
    case 'N': {
        const std::string t(platform::TrimRight(text));
        double v = 0.0;
        if (!t.empty() && !xbParseNumber(t, v))
            Fail(xbeFieldType, xbscFieldNumber, std::string());
        return NumberPut(n, v);
    }
    case 'L': {
        const char c = text.empty() ? 'F' : text[0];
        bool value;
        if (xbTrueChars.find(c) != std::string_view::npos) {
            value = true;
        } else if (xbFalseChars.find(c) != std::string_view::npos) {
            value = false;
        } else {
            double v;
            if (!xbParseNumber(text, v))
                Fail(xbeFieldType, xbscFieldLogical, std::string());
            value = v != 0.0;
        }
        return LogicPut(n, value);
    }
    default:
        return FieldPut(n, text);
    }
}

// ---------------------------------------------------------------- records

void XBO_dBaseFld::BlankRecord()
{
    // The blank record depends on the descriptors only: made once, copied
    // afterwards.
    const auto length = static_cast<size_t>(FRecordLength);
    if (FBlankRecord.size() != length) {
        std::memset(FRecord, ' ', length);
        for (std::int32_t i = 1; i <= FFieldCount; ++i) {
            const TxbDBFFieldDesc &d = *FieldDesc(i);
            if (IsBinary(d)) {
                PutBinary(i, d, 0.0);
            } else if (d.Type == '0') {
                // The null flags of a version 0x30 table: no bit set means no
                // field is null, as other programs write it.
                std::memset(FieldBytes(d), 0, static_cast<size_t>(d.Width()));
            } else if (d.Type == 'N' || d.Type == 'F') {
                // A field too narrow for its own decimals ("0.00" in two
                // characters) stays blank rather than making every new record fail.
                const std::string zero = xbFormatFixed(0.0, d.Decimals);
                if (zero.size() <= static_cast<size_t>(d.Width()))
                    PutRaw(i, d, zero);
            }
        }
        FBlankRecord.assign(FRecord, FRecord + length);
    } else {
        std::memcpy(FRecord, FBlankRecord.data(), length);
    }
    std::fill(FFieldChanged.begin(), FFieldChanged.end(), 1);
    FRecordModified = true;
    RecordEvent(xbevBlanked, 0);
}

void XBO_dBaseFld::DeleteRec()
{
    if (FRecord[0] == '*')
        return;
    FRecord[0] = '*';
    MarkChanged(0);
    PutRec(FRecNo);
}

void XBO_dBaseFld::UndeleteRec()
{
    FRecord[0] = ' ';
    MarkChanged(0);
    PutRec(FRecNo);
}

// ---------------------------------------------------------------- memos

XBobjMemo *XBO_dBaseFld::MemoOf(std::int32_t n)
{
    const TxbDBFFieldDesc *d = FieldDesc(n);
    if (!d)
        return nullptr;
    if (d->Type != 'M' && d->Type != 'G' && d->Type != 'B')
        return nullptr;
    if (d->Type == 'B' && IsBinary(*d))   // a double, not a memo
        return nullptr;
    return MemoFile();
}

namespace {

std::int32_t BlockOf(double v)
{
    const double t = std::trunc(v);
    return t >= 0 && t <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(t) : 0;
}

} // namespace

XBO_dBaseFld::PendingMemo *XBO_dBaseFld::PendingOf(std::int32_t n)
{
    const double v = NumberGet(n);
    if (!(v < 0))
        return nullptr;
    const auto id = static_cast<std::int32_t>(v);
    for (PendingMemo &p : FPendingMemos)
        if (p.Id == id)
            return &p;
    return nullptr;
}

std::int32_t XBO_dBaseFld::MemoSize(std::int32_t n)
{
    XBobjMemo *memo = MemoOf(n);
    if (!memo)
        return 0;
    if (const PendingMemo *p = PendingOf(n))
        return static_cast<std::int32_t>(p->Data.size());
    return memo->MemoLength(BlockOf(NumberGet(n)));
}

std::int32_t XBO_dBaseFld::MemoBlock(std::int32_t n)
{
    return BlockOf(NumberGet(n));
}

bool XBO_dBaseFld::MemoGet(std::int32_t n, void *buffer, std::int32_t &size)
{
    XBobjMemo *memo = MemoOf(n);
    if (!memo) {
        size = 0;
        return false;
    }
    if (const PendingMemo *p = PendingOf(n)) {
        if (size <= 0) {
            size = 0;
            return true;
        }
        size = std::min(size, static_cast<std::int32_t>(p->Data.size()));
        if (size > 0)
            std::memcpy(buffer, p->Data.data(), static_cast<size_t>(size));
        else if (buffer)
            static_cast<char *>(buffer)[0] = 0;
        return true;
    }
    memo->Read(BlockOf(NumberGet(n)), buffer, size);
    return true;
}

std::int32_t XBO_dBaseFld::MemoPut(std::int32_t n, const void *buffer, std::int32_t size)
{
    XBobjMemo *memo = MemoOf(n);
    if (!memo)
        return 0;
    // While the password changes every memo is written again at once, under
    // the table's passwords and layout of that moment.
    if (FState == xbdsKeyChange)
        return MemoWriteNow(*memo, n, buffer, size);
    const PendingMemo *pending = PendingOf(n);
    const std::int32_t old = pending ? pending->OldBlock : BlockOf(NumberGet(n));
    if (pending)
        FPendingMemos.erase(FPendingMemos.begin() + (pending - FPendingMemos.data()));
    if (size <= 0)
        return PutNoMemo(*memo, n, old);
    // Kept until the record is written (WriteBeforeRecord): a write that
    // is refused leaves the memo file as it was. The field holds a stand-in
    // (a negative number) that reads of the field's memo see through.
    PendingMemo p;
    p.Id = --FLastStandIn;
    if (FLastStandIn <= std::numeric_limits<std::int32_t>::min() + 1)
        FLastStandIn = 0;
    p.OldBlock = old;
    p.Data.assign(static_cast<const char *>(buffer), static_cast<const char *>(buffer) + size);
    NumberPut(n, p.Id);
    FPendingMemos.push_back(std::move(p));
    return FPendingMemos.back().Id;
}

std::int32_t XBO_dBaseFld::PutNoMemo(XBobjMemo &memo, std::int32_t n, std::int32_t old)
{
    const TxbDBFFieldDesc &d = *FieldDesc(n);
    if (IsBinary(d))
        PutBinary(n, d, 0.0);
    else
        PutRaw(n, d, std::string_view());
    LeaveMemo(memo, n, old, 0);
    return 0;
}

std::int32_t XBO_dBaseFld::MemoWriteNow(XBobjMemo &memo, std::int32_t n, const void *buffer, std::int32_t size)
{
    const std::int32_t old = BlockOf(NumberGet(n));
    if (size <= 0)
        return PutNoMemo(memo, n, old);
    std::int32_t block = old;
    memo.Write(block, buffer, size);
    NumberPut(n, block);
    if (memo.ReplacedBlock() != 0)
        LeaveMemo(memo, n, memo.ReplacedBlock(), memo.ReplacedBlockCount());
    if (block != old)
        FFreshMemos.push_back(block);
    return block;
}

void XBO_dBaseFld::DropPendingMemos()
{
    FPendingMemos.clear();
}

void XBO_dBaseFld::WriteBeforeRecord()
{
    XBO_dBaseDBF::WriteBeforeRecord();
    FWrittenMemos.clear();
    FMemosWriting = true;
    FRetiredBefore = FRetiredMemos.size();
    FRetiredRecNoBefore = FRetiredRecNo;
    XBobjMemo *memo = nullptr;
    for (std::int32_t n = 1; n <= FFieldCount; ++n) {
        if (!MemoOf(n) || !(NumberGet(n) < 0))
            continue;
        const PendingMemo *p = PendingOf(n);
        if (!p)   // a stand-in whose memo was given up (a cancelled edit)
            throw EXBaseError(xbFormat(SxbMemoGivenUp, {FieldPath(*FieldDesc(n))}));
        if (!memo) {
            memo = MemoFile();
            memo->BeginRecordWrite();
        }
        std::int32_t block = p->OldBlock;
        std::int32_t size = static_cast<std::int32_t>(p->Data.size());
        FWrittenMemos.push_back({n, p->Id});
        memo->Write(block, p->Data.data(), size);
        NumberPut(n, block);
        if (memo->ReplacedBlock() != 0)
            LeaveMemo(*memo, n, memo->ReplacedBlock(), memo->ReplacedBlockCount());
    }
    // The memo file's next free block before any record points past it.
    if (FMemo && FMemo->HeaderPending()) {
        FMemo->BeginRecordWrite();
        FMemo->FlushHeader();
    }
}

void XBO_dBaseFld::DropWrite() noexcept
{
    if (FMemo)
        FMemo->EndRecordWrite(false);
    // The fields point at their memos to be again, for the write to be
    // made once more or given up.
    for (auto it = FWrittenMemos.rbegin(); it != FWrittenMemos.rend(); ++it) {
        try {
            NumberPut(it->first, it->second);
        } catch (...) {
        }
    }
    FWrittenMemos.clear();
    if (FMemosWriting) {
        FRetiredMemos.resize(std::min(FRetiredMemos.size(), FRetiredBefore));
        FRetiredRecNo = FRetiredRecNoBefore;
    }
    FMemosWriting = false;
    XBO_dBaseDBF::DropWrite();
}

void XBO_dBaseFld::JoinWrite(TxbRollbackJournal &journal)
{
    XBO_dBaseDBF::JoinWrite(journal);
    if (FMemo)
        journal.Join(*FMemo, TxbRollbackJournal::kMemoRole);
}

void XBO_dBaseFld::EndWrite() noexcept
{
    if (FMemo)
        FMemo->EndRecordWrite(true);
    for (const auto &[n, id] : FWrittenMemos)
        std::erase_if(FPendingMemos, [id = id](const PendingMemo &p) { return p.Id == id; });
    FWrittenMemos.clear();
    FMemosWriting = false;
    XBO_dBaseDBF::EndWrite();
}

void XBO_dBaseFld::LeaveMemo(XBobjMemo &memo, std::int32_t n, std::int32_t block, std::int32_t count)
{
    if (block <= 0)
        return;
    // Written since the record was read: no stored record points at it.
    const auto fresh = std::find(FFreshMemos.begin(), FFreshMemos.end(), block);
    if (fresh != FFreshMemos.end()) {
        FFreshMemos.erase(fresh);
        memo.FreeRun(block, count);
        return;
    }
    // The memo of the record as stored: given back once the record is
    // written without it. Anything else may belong to another record.
    if (FRecNo < 1 || FRecord != FRecordBuffer.data())
        return;
    std::int32_t stored = 0;
    {
        struct Restore {
            XBO_dBaseFld *table;
            ~Restore() { table->SetRecordPointer(nullptr); }
        } restore{this};
        FRecord = BeforeImage();
        try {
            stored = BlockOf(NumberGet(n));
        } catch (const std::exception &) {
            stored = 0;
        }
    }
    if (stored != block)
        return;
    if (FRetiredRecNo != FRecNo)
        FRetiredMemos.clear();
    FRetiredRecNo = FRecNo;
    FRetiredMemos.push_back({block, count});
}

void XBO_dBaseFld::RecordEvent(std::uint8_t event, std::int32_t value)
{
    XBO_dBaseDBF::RecordEvent(event, value);
    if (event == xbevAfterWrite) {
        // The record as written points at its memos: none is new any more,
        // and the runs it left are free once it is written over its old self
        // (an append leaves the old record and its memos as they were).
        FFreshMemos.clear();
        std::vector<MemoRun> retired;
        retired.swap(FRetiredMemos);
        const bool same = value > 0 && value == FRetiredRecNo;
        FRetiredRecNo = 0;
        if (same && FMemo) {
            for (const MemoRun &run : retired) {
                try {
                    FMemo->FreeRun(run.Block, run.Count);
                } catch (const std::exception &) {
                    // The record is written; a run not given back only
                    // stays unused.
                }
            }
        }
    } else if (event == xbevBeforeRead) {
        // An edit given up: what it wrote stays unused rather than being
        // freed under a copy of the record someone may still hold.
        FFreshMemos.clear();
        FRetiredMemos.clear();
        FRetiredRecNo = 0;
    }
}

// ---------------------------------------------------------------- search records

bool XBO_dBaseFld::NextListItem(const std::string &text, std::int32_t &position, std::string &item)
{
    item.clear();
    if (position < 1 || position > static_cast<std::int32_t>(text.size()))
        return false;
    const size_t start = static_cast<size_t>(position - 1);
    const size_t semi = text.find(';', start);
    const size_t end = semi == std::string::npos ? text.size() : semi;
    item = platform::Trim(std::string_view(text).substr(start, end - start));
    position = static_cast<std::int32_t>(semi == std::string::npos ? text.size() + 1 : semi + 2);
    return true;
}

void XBO_dBaseFld::FillRecord(char *buffer, const std::string &fieldList, const platform::Variant &values)
{
    struct Restore {
        XBO_dBaseFld *table;
        ~Restore() { table->SetRecordPointer(nullptr); }
    } restore{this};
    SetRecordPointer(buffer);
    BlankRecord();
    std::int32_t position = 1;
    std::string name;
    for (size_t i = 0; NextListItem(fieldList, position, name); ++i) {
        if (values.IsArray()) {
            if (i >= values.Items().size())
                break;
            StringPutN(name, VariantText(values.Items()[i]));
        } else {
            if (i > 0)
                break;
            StringPutN(name, VariantText(values));
        }
    }
}
