#pragma once
// Numbers written as text in a record's field ('N' and 'F'), read where they
// lie: the table's NumberGet and the typed expression programs read the same
// digits the same way.
#include <bit>
#include <cstdint>
#include <cstring>

// 10^k for k = 0..22, all exact in a double.
inline constexpr double xbExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

namespace xbnumbertext {

inline constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
inline constexpr std::uint64_t kZeros = 0x3030303030303030ull;

// Whether every byte of the word is a digit.
inline bool AllDigits(std::uint64_t word)
{
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
    return (word & kHigh) == kZeros && ((word + 0x0606060606060606ull) & kHigh) == kZeros;
}

// The word with its blanks before the first other character turned into
// '0's (the lowest set bit of word ^ blanks lies in that character, below
// its 0x10; all eight are turned when there is none): right-aligned digits
// become eight digits, zero-padded.
inline std::uint64_t LeadingBlanksAsZeros(std::uint64_t word)
{
    const std::uint64_t other = word ^ kBlanks;
    return word | (0x1010101010101010ull & ((other & (0 - other)) - 1));
}

// Eight digits, the first in the lowest byte, to their number.
inline std::uint32_t EightDigits(std::uint64_t word)
{
    word -= kZeros;
    word = word * 10 + (word >> 8);   // pairs
    return static_cast<std::uint32_t>((((word & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                                       (((word >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32);
}

// The last eight characters with a '-' or a '.' in them (see below); start
// is the first one that is no blank.
[[gnu::noinline]] inline bool SignedOrPointed(std::uint64_t word, int start, double &value)
{
    const bool negative = static_cast<char>(word >> (8 * start)) == '-';
    start += negative;
    if (start > 7)
        return false;
    // The blanks (and the sign) become leading zeros.
    const std::uint64_t lead = start ? ~0ull >> (64 - 8 * start) : 0;
    word = (word & ~lead) | (kZeros & lead);
    int fraction = 0;
    const std::uint64_t dots = word ^ 0x2E2E2E2E2E2E2E2Eull;   // a zero byte where a '.' is
    const std::uint64_t dot = (dots - 0x0101010101010101ull) & ~dots & 0x8080808080808080ull;
    if (dot) {
        const int at = std::countr_zero(dot) >> 3;
        if (at == start && start == 7)
            return false;   // "." or "-." alone: no digit
        // The characters before the '.' move one place right, a '0' in front.
        const std::uint64_t before = at ? ~0ull >> (64 - 8 * at) : 0;
        word = ((word & before) << 8) | (word & ~(before | (0xFFull << (8 * at)))) | 0x30;
        fraction = 7 - at;
    }
    if (!AllDigits(word))
        return false;
    double v = static_cast<double>(EightDigits(word));
    if (fraction > 0)
        v /= xbExactPow10[fraction];
    value = negative ? -v : v;
    return true;
}

} // namespace xbnumbertext

// The usual number of a field 8 to 16 bytes wide: blanks, then at most
// eight characters right-aligned in the last eight bytes (an optional '-',
// digits, at most one '.'), read as one word. False for any other text,
// which xbReadFieldNumber reads byte by byte.
[[gnu::always_inline]] inline bool xbReadShortFieldNumber(const char *p, const char *e, double &value)
{
    static_assert(std::endian::native == std::endian::little, "the words are read low byte first");
    using namespace xbnumbertext;
    const std::ptrdiff_t width = e - p;
    if (width < 8 || width > 16)
        return false;
    if (width > 8) {
        // The bytes before the last eight (the first eight overlap them).
        std::uint64_t head;
        std::memcpy(&head, p, 8);
        if (((head ^ kBlanks) & (~0ull >> (8 * (16 - width)))) != 0)
            return false;
    }
    // Byte k of the word is character k of the last eight.
    std::uint64_t word;
    std::memcpy(&word, e - 8, 8);
    const std::uint64_t digits = LeadingBlanksAsZeros(word);
    if (AllDigits(digits)) {
        value = static_cast<double>(EightDigits(digits));   // all blanks too: 0
        return true;
    }
    return SignedOrPointed(word, std::countr_zero(word ^ kBlanks) >> 3, value);
}

// Reads the field text p..e: blanks around an optional '-', digits and at
// most one '.', at most 15 digits and 22 decimals (the digits and the power
// of ten are exact doubles, so their quotient is the correctly rounded
// value). All blanks read as 0. False for any other text, which the caller
// reads the long way.
inline bool xbReadFieldNumber(const char *p, const char *e, double &value)
{
    if (xbReadShortFieldNumber(p, e, value))
        return true;
    // Right-aligned text: the leading blanks are passed eight at a time (the
    // first byte that is no blank is the lowest one that differs).
    while (e - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t other = word ^ 0x2020202020202020ull;
        if (other) {
            p += std::countr_zero(other) >> 3;
            break;
        }
        p += 8;
    }
    while (p < e && *p == ' ')
        ++p;
    while (e > p && e[-1] == ' ')
        --e;
    if (p == e) {
        value = 0.0;
        return true;
    }
    const bool negative = *p == '-';
    p += negative;
    std::uint64_t whole = 0;
    int digits = 0, fraction = -1;
    for (; p < e; ++p) {
        const unsigned c = static_cast<unsigned char>(*p) - '0';
        if (c <= 9) {
            whole = whole * 10 + c;
            ++digits;
            fraction += fraction >= 0;
        } else if (*p == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || digits > 15 || fraction > 22)
        return false;
    double v = static_cast<double>(whole);
    if (fraction > 0)
        v /= xbExactPow10[fraction];
    value = negative ? -v : v;
    return true;
}
