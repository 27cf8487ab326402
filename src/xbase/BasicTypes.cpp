/*
 * Implements the xBase layer's basic value types and text helpers. TxbVariantBytes is a growable
 * byte buffer whose room only grows. TxbVariant stores one value as raw bytes in that buffer plus
 * a kind tag, and converts between kinds. CompareWith orders a variant against another value's
 * bytes. TxbHugeSet is a bit set over non-negative indexes, split into pages of 2^17 bits that are
 * allocated on demand. The free functions handle file names, padding and trimming, and
 * floating-point text, using the platform's decimal separator.
 */
#include "xbase/BasicTypes.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <locale.h>
#include <stdlib.h>

#include "platform/Locale.h"
#include "platform/Trim.h"
#include "xbase/SystemLayer.h"
#include "xbase/Dates.h"
#include "xbase/Messages.h"
#include "xbase/ErrorTable.h"
#include "xbase/Common.h"

// ---------------------------------------------------------------- TxbVariantBytes

TxbVariantBytes &TxbVariantBytes::operator=(const TxbVariantBytes &other)
{
    if (this == &other)
        return *this;
    // keep is 0 because the old contents are overwritten right after; existing room is reused when
    // it is large enough.
    Reserve(other.FSize, 0);
    FSize = other.FSize;
    if (FSize > 0)
        std::memcpy(data(), other.data(), FSize);
    return *this;
}

void TxbVariantBytes::Reserve(std::size_t n, std::size_t keep)
{
    // Room only grows; the limit follows from FRoom being 32-bit.
    if (n <= FRoom)
        return;
    if (n > UINT32_MAX)
        throw std::bad_alloc();
    auto *bytes = new unsigned char[n];
    if (keep > 0)
        std::memcpy(bytes, data(), keep);
    delete[] FHeap;
    FHeap = bytes;
    FRoom = static_cast<std::uint32_t>(n);
}

void TxbVariantBytes::resize(std::size_t n)
{
    Reserve(n, FSize);
    // Growing zero-fills the new bytes; shrinking keeps the room.
    if (n > FSize)
        std::memset(data() + FSize, 0, n - FSize);
    FSize = static_cast<std::uint32_t>(n);
}

void TxbVariantBytes::release()
{
    delete[] FHeap;
    FHeap = nullptr;
    // With no heap block, the room falls back to the local capacity.
    FRoom = kLocal;
    FSize = 0;
}

// ---------------------------------------------------------------- TxbVariant

TxbVariant::TxbVariant(std::uint16_t capacity) : FBuffer(capacity) {}

TxbVariant::TxbVariant(const TxbVariant &other)
    : FBuffer(other.FBuffer), FLength(other.FLength), FKind(other.FKind)
{
}

TxbVariant &TxbVariant::operator=(const TxbVariant &other)
{
    Assign(&other);
    return *this;
}

void TxbVariant::Clear()
{
    FBuffer.release();
    FLength = 0;
    FKind = xbvkNone;
}

bool TxbVariant::Assign(const TxbVariant *other)
{
    if (!other)
        return false;
    // Self-assignment returns true without touching anything; null returns false.
    if (other == this)
        return true;
    // The copy reuses this buffer's memory when it is large enough.
    FBuffer = other->FBuffer;
    FLength = other->FLength;
    FKind = other->FKind;
    return true;
}

void TxbVariant::SetLength(std::int32_t n)
{
    // Negative lengths clamp to 0. The buffer never shrinks here, so bytes past FLength stay in
    // memory.
    if (n < 0)
        n = 0;
    if (static_cast<size_t>(n) > FBuffer.size())
        FBuffer.resize(static_cast<size_t>(n));
    FLength = n;
}

void TxbVariant::SetAsString(std::string_view text)
{
    SetLength(static_cast<std::int32_t>(text.size()));
    if (!text.empty())
        std::memcpy(FBuffer.data(), text.data(), text.size());
    FKind = xbvkCharacter;
}

void TxbVariant::SetAsPChar(const char *text)
{
    SetAsString(text ? std::string_view(text) : std::string_view());
}

void TxbVariant::SetAsDouble(double value)
{
    SetLength(8);
    // The double's 8 bytes are stored in host order; Read<double> reads them back the same way.
    std::memcpy(FBuffer.data(), &value, 8);
    FKind = xbvkNumeric;
}

void TxbVariant::SetAsDate(std::int32_t julianDay)
{
    SetLength(4);
    std::memcpy(FBuffer.data(), &julianDay, 4);
    FKind = xbvkDate;
}

void TxbVariant::SetAsBoolean(bool value)
{
    SetLength(1);
    FBuffer[0] = value ? 1 : 0;
    FKind = xbvkLogical;
}

void TxbVariant::SetAsRaw(const void *bytes, std::int32_t count)
{
    // A null source or negative count gives an empty raw value.
    if (count < 0 || !bytes)
        count = 0;
    SetLength(count);
    if (count)
        std::memcpy(FBuffer.data(), bytes, static_cast<size_t>(count));
    FKind = xbvkRaw;
}

void TxbVariant::AppendRaw(const void *bytes, std::int32_t count)
{
    if (!bytes || count <= 0)
        return;
    const std::int32_t old = FLength;
    SetLength(old + count);
    std::memcpy(FBuffer.data() + old, bytes, static_cast<size_t>(count));
    // Appending turns any kind, character included, into raw.
    FKind = xbvkRaw;
}

template <class V>
V TxbVariant::ReadBytes(const unsigned char *p, std::int32_t length)
{
    // Bytes shorter than the value read as zeros behind them.
    V v{};
    unsigned char bytes[sizeof(V)] = {};
    // For example, 4 stored bytes read as a double fill the low 4 bytes and leave the other 4 at
    // zero.
    std::memcpy(bytes, p, std::min<size_t>(sizeof(V), static_cast<size_t>(length)));
    std::memcpy(&v, bytes, sizeof(V));
    return v;
}

template <class V>
V TxbVariant::Read() const
{
    return ReadBytes<V>(FBuffer.data(), FLength);
}

bool TxbVariant::AsBoolean() const
{
    switch (FKind) {
    case xbvkCharacter:
        return FLength > 0 && xbTrueChars.find(static_cast<char>(FBuffer[0])) != std::string_view::npos;
    case xbvkNumeric: {
        const double v = Read<double>();
        // NaN counts as true; otherwise the value is truncated first, so 0.7 is false and -1.2 is
        // true.
        return std::isnan(v) || std::trunc(v) != 0.0;
    }
    case xbvkLogical:
    case xbvkRaw:
        return FLength > 0 && FBuffer[0] != 0;
    default:
        return false;
    }
}

std::int32_t TxbVariant::AsDate() const
{
    switch (FKind) {
    case xbvkCharacter:
        return xbDBFDate().FromText(std::string(Bytes()));
    case xbvkNumeric: {
        // Through storage text and back, so that no day <= 0 (and nothing
        // outside the calendar) comes out as a date.
        const double v = std::trunc(Read<double>());
        // The negated range test also rejects NaN; 0.9 truncates to 0 and returns 0.
        if (!(v >= 1.0 && v <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
            return 0;
        return xbDBFDate().FromText(xbDBFDate().ToStorage(static_cast<std::int32_t>(v)));
    }
    case xbvkDate:
    case xbvkRaw:
        return Read<std::int32_t>();
    default:
        return 0;
    }
}

double TxbVariant::AsDouble() const
{
    switch (FKind) {
    case xbvkCharacter: {
        bool ok;
        const double v = xbStrToFloat(Bytes(), ok);
        if (!ok)
            throw EXBaseConvertError("'" + std::string(Bytes()) + "' is not a valid floating point value");
        return v;
    }
    case xbvkNumeric:
    case xbvkRaw:
        return Read<double>();
    case xbvkDate:
        return Read<std::int32_t>();
    case xbvkLogical:
        return FLength > 0 && FBuffer[0] ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

std::string TxbVariant::AsString() const
{
    switch (FKind) {
    case xbvkCharacter:
    case xbvkRaw:
        return std::string(Bytes());
    case xbvkNumeric:
        return xbFloatToStr(Read<double>());
    case xbvkDate:
        return xbDBFDate().ToDisplay(Read<std::int32_t>());
    case xbvkLogical:
        // A logical value prints as the first character of the true or false set.
        return std::string(1, FLength > 0 && FBuffer[0] ? xbTrueChars[0] : xbFalseChars[0]);
    default:
        return std::string();
    }
}

void TxbVariant::GetAsPChar(char *buffer, std::int32_t size) const
{
    if (!buffer || size <= 0)
        return;
    const std::string s = AsString();
    // The result is truncated to size-1 bytes plus a terminator, so a size of 1 gives an empty
    // string.
    const size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
}

void TxbVariant::MapCharacters(const unsigned char *table)
{
    if (FKind != xbvkCharacter)
        return;
    // A null table means the system's own uppercasing. Otherwise each byte indexes the table, so
    // the table must cover all 256 byte values.
    if (!table) {
        SysCharUpperBuff(reinterpret_cast<char *>(FBuffer.data()), static_cast<std::uint32_t>(FLength));
        return;
    }
    for (std::int32_t i = 0; i < FLength; ++i)
        FBuffer[i] = table[FBuffer[i]];
}

void TxbVariant::Pad(std::int32_t n)
{
    // Only character values grow, and only with spaces; a shorter n leaves the value as it is.
    if (FKind != xbvkCharacter || n <= FLength)
        return;
    const std::int32_t old = FLength;
    SetLength(n);
    std::memset(FBuffer.data() + old, ' ', static_cast<size_t>(n - old));
}

void TxbVariant::TrimRight()
{
    if (FKind != xbvkCharacter)
        return;
    // Only FLength moves; the buffer keeps its bytes.
    while (FLength > 0 && FBuffer[FLength - 1] == ' ')
        --FLength;
}

int TxbVariant::CompareWith(const unsigned char *b, std::int32_t otherLength, std::uint8_t otherKind, int &position,
                            const unsigned char *weights, int prefixResult, bool numericAsRaw) const
{
    // A raw side (or an other side that holds nothing yet) takes the kind of
    // the other side; two different real kinds cannot be ordered.
    std::uint8_t kind = FKind;
    if (FKind != otherKind) {
        // Raw on this side takes the other side's kind. Raw or none on the other side keeps this
        // side's kind. Any other pair of different kinds throws.
        if (FKind == xbvkRaw)
            kind = otherKind;
        else if (otherKind != xbvkRaw && otherKind != xbvkNone)
            throw EXBaseError(SxbVariantTypeMismatch);
    }
    if (numericAsRaw && kind == xbvkNumeric)
        kind = xbvkRaw;

    if (FLength == 0 || otherLength == 0) {
        // An empty side sorts before a non-empty one, whatever the kind.
        if (FLength == 0 && otherLength == 0)
            return 0;
        return FLength == 0 ? -1 : 1;
    }

    switch (kind) {
    case xbvkCharacter:
    case xbvkRaw: {
        const bool text = kind == xbvkCharacter;
        // Only text uses the weights and the prefix result; raw bytes pass null and -1.
        return xbCompareRuns(FBuffer.data(), FLength, b, otherLength, text ? weights : nullptr,
                             text ? prefixResult : -1, position);
    }
    case xbvkNumeric: {
        const double x = Read<double>();
        const double y = ReadBytes<double>(b, otherLength);
        // A short other side is zero-extended, as ReadBytes does.
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case xbvkDate: {
        const std::int32_t x = Read<std::int32_t>();
        const std::int32_t y = ReadBytes<std::int32_t>(b, otherLength);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case xbvkLogical:
        if (FBuffer[0] == b[0])
            return 0;
        return FBuffer[0] ? 1 : -1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- TxbHugeSet

void TxbHugeSet::Set(std::int32_t index, int operation)
{
    if (index < 0)
        return;
    // index >> 17 picks the page; (index >> 3) % PageBytes picks the byte in it, and index & 7
    // picks the bit.
    const size_t page = static_cast<size_t>(index) >> 17;
    // All pages up to the one needed are allocated and zeroed, so pages stay contiguous from 0.
    while (FPages.size() <= page) {
        FPages.emplace_back(new unsigned char[PageBytes]);
        std::memset(FPages.back().get(), 0, PageBytes);
    }
    unsigned char &byte = FPages[page][(static_cast<size_t>(index) >> 3) % PageBytes];
    const unsigned char mask = static_cast<unsigned char>(1u << (index & 7));
    if (operation == opClear)
        byte &= static_cast<unsigned char>(~mask);
    else if (operation == opSet)
        byte |= mask;
    else if (operation == opToggle)
        byte ^= mask;
    // FHighest rises even on a clear, which bounds the searches below.
    if (index > FHighest)
        FHighest = index;
}

bool TxbHugeSet::Test(std::int32_t index) const
{
    if (index < 0 || index > FHighest)
        return false;
    const size_t page = static_cast<size_t>(index) >> 17;
    if (page >= FPages.size())
        return false;
    return (FPages[page][(static_cast<size_t>(index) >> 3) % PageBytes] >> (index & 7)) & 1;
}

std::int32_t TxbHugeSet::NextMember(std::int32_t index) const
{
    if (index < 0)
        index = 0;
    // Byte by byte to a word boundary, then eight bytes at a time.
    while (index <= FHighest) {
        const size_t page = static_cast<size_t>(index) >> 17;
        if (page >= FPages.size())
            return -1;
        const unsigned char *bytes = FPages[page].get();
        size_t at = (static_cast<size_t>(index) >> 3) % PageBytes;
        const unsigned bit = static_cast<unsigned>(index & 7);
        // Shifting out the bits below index makes countr_zero give the distance to the next member
        // in this byte. For example, index 10 is bit 2 of byte 1.
        unsigned char first = static_cast<unsigned char>(bytes[at] >> bit);
        if (first)
            return index + std::countr_zero(static_cast<unsigned>(first));
        ++at;
        while (at < PageBytes && at % 8 != 0) {
            if (bytes[at])
                return static_cast<std::int32_t>((page << 17) + at * 8 + std::countr_zero(static_cast<unsigned>(bytes[at])));
            ++at;
        }
        while (at < PageBytes) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            if (word) {
                const std::int32_t found = static_cast<std::int32_t>((page << 17) + at * 8 + std::countr_zero(word));
                // A word can reach past FHighest, so a hit beyond it reports no member.
                return found <= FHighest ? found : -1;
            }
            at += 8;
        }
        // Continues at the first bit of the next page.
        index = static_cast<std::int32_t>((page + 1) << 17);
    }
    return -1;
}

std::int32_t TxbHugeSet::PriorMember(std::int32_t index) const
{
    if (index > FHighest)
        index = FHighest;
    while (index >= 0) {
        const size_t page = static_cast<size_t>(index) >> 17;
        if (page >= FPages.size()) {
            // An index beyond the allocated pages jumps to the last allocated bit.
            index = static_cast<std::int32_t>((FPages.size() << 17)) - 1;
            continue;
        }
        const unsigned char *bytes = FPages[page].get();
        std::int64_t at = static_cast<std::int64_t>((static_cast<size_t>(index) >> 3) % PageBytes);
        const unsigned bit = static_cast<unsigned>(index & 7);
        // Shifting left by 7-bit puts index's bit at the top of the byte. countl_zero counts 24
        // extra zeros in the 32-bit unsigned, hence +24. For example, index 13 with only bit 3 of
        // byte 1 set: 0x08<<2 is 0x20, countl_zero gives 26, and 13-26+24 gives 11.
        const unsigned char last = static_cast<unsigned char>(bytes[at] << (7 - bit));
        if (last)
            return index - std::countl_zero(static_cast<unsigned>(last)) + 24;
        --at;
        // Walks down byte by byte until at ends an 8-byte group, then reads whole words.
        while (at >= 0 && at % 8 != 7) {
            if (bytes[at])
                return static_cast<std::int32_t>((page << 17) + at * 8 + 31 - std::countl_zero(static_cast<unsigned>(bytes[at])));
            --at;
        }
        while (at >= 7) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at - 7, 8);
            if (word)
                return static_cast<std::int32_t>((page << 17) + (at - 7) * 8 + 63 - std::countl_zero(word));
            at -= 8;
        }
        // Continues at the last bit of the page below.
        index = static_cast<std::int32_t>(page << 17) - 1;
    }
    return -1;
}

void TxbHugeSet::ClearAll()
{
    // Pages stay allocated; only their bits and FHighest are reset.
    for (auto &p : FPages)
        std::memset(p.get(), 0, PageBytes);
    FHighest = -1;
}

// ---------------------------------------------------------------- text helpers

namespace {

size_t NameStart(const std::string &path)
{
    // The name starts after the last '/', '\' or ':', or at 0 when there is none.
    const size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::string xbDefaultExt(const std::string &name, const std::string &extension)
{
    // Only a dot in the name part counts, so "dir.x/file" still gets the extension.
    if (name.find('.', NameStart(name)) != std::string::npos)
        return name;
    return name + extension;
}

std::string xbFileStem(const std::string &path)
{
    std::string name = path.substr(NameStart(path));
    // Drops from the last dot on, so "C:\data\a.b.dbf" gives "a.b".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::string xbTrimSpaces(const std::string &text)
{
    return std::string(platform::Trim(text));
}

std::string xbAsciiUpper(std::string text)
{
    // Only ASCII letters change; bytes outside 'a'..'z' stay as they are.
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void xbPadPChar(char *text, char c, std::int32_t length)
{
    if (!text || length < 0)
        return;
    // Text already at or past length is left unchanged; the buffer must hold length+1 bytes.
    std::int32_t n = static_cast<std::int32_t>(std::strlen(text));
    while (n < length)
        text[n++] = c;
    text[n] = 0;
}

void xbTrimPChar(char *text)
{
    if (!text)
        return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
}

int xbCompareText(std::string_view a, std::string_view b, bool ignoreCase)
{
    return SysCompareText(a, b, ignoreCase);
}

std::string xbFloatToStr(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0.0)
        return "0";
    // 15 significant digits; fixed form while the exponent is in -5..14.
    char buf[64];
    // "%.14e" gives 15 significant digits and an exponent that decides the form.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    const char *e = std::strchr(buf, 'e');
    const int exponent = std::atoi(e + 1);
    std::string out;
    // For example, 1e20 gives mantissa "1.00000000000000", trimmed to "1", so the result is
    // "1E20".
    if (exponent < -5 || exponent >= 15) {
        std::string mant(buf, static_cast<size_t>(e - buf));
        while (mant.back() == '0')
            mant.pop_back();
        if (mant.back() == '.')
            mant.pop_back();
        out = mant + "E" + std::to_string(exponent);
    } else {
        // For example, 1234.5 has exponent 3, so it prints with 11 decimals as "1234.50000000000"
        // and trims to "1234.5".
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 14 - exponent), value);
        out = buf;
        if (out.find('.') != std::string::npos) {
            while (out.back() == '0')
                out.pop_back();
            if (out.back() == '.')
                out.pop_back();
        }
    }
    const char sep = platform::DecimalSeparator();
    for (char &c : out)
        if (c == '.')
            c = sep;
    return out;
}

double xbStrToFloat(std::string_view text, bool &ok)
{
    ok = false;
    // Leading and trailing spaces and tabs are trimmed first; ok stays false on every early
    // return.
    std::string t(platform::Trim(text, platform::IsSpaceOrTab));
    const char sep = platform::DecimalSeparator();
    bool negative = false;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    std::string digits;
    bool mantissa = false, point = false, exponent = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            mantissa = true;
        } else if ((c == '.' || c == sep) && !point && !exponent) {
            digits += '.';
            point = true;
        } else if ((c == 'e' || c == 'E') && mantissa && !exponent) {
            digits += 'e';
            exponent = true;
            if (i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-'))
                digits += t[++i];
            // An exponent marker (with optional sign) as the last character, as in "1.5e", is
            // rejected.
            if (i + 1 >= t.size())
                return 0.0;
        } else {
            return 0.0;
        }
    }
    if (!mantissa)
        return 0.0;
    double v = 0.0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // from_chars leaves v unset when out of range. strtod_l in the C locale gives 0 or infinity.
    // abs is used because the sign was removed and is applied below.
    if (r.ec == std::errc::result_out_of_range) {
        // Too small rounds to 0, too large to infinity, as the platform does.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        v = std::abs(strtod_l(digits.c_str(), nullptr, c));
    } else if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
        return 0.0;
    }
    ok = true;
    return negative ? -v : v;
}
