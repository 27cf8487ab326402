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

// Reads the field text p..e: blanks around an optional '-', digits and at
// most one '.', at most 15 digits and 22 decimals (the digits and the power
// of ten are exact doubles, so their quotient is the correctly rounded
// value). All blanks read as 0. False for any other text, which the caller
// reads the long way.
inline bool xbReadFieldNumber(const char *p, const char *e, double &value)
{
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
