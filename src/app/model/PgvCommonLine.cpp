#include "app/model/PgvCommonLine.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/model/DrawTable.h"
#include "components/DateUtils.h"

namespace {

constexpr std::size_t kChunk = 16;
constexpr std::size_t kWords = TPgvCommonLine::MaxLength / 64; // of 64 bits, the line's end included

// What 16 bytes hold, one bit per byte: separators ("." and ";"), dots, and
// bytes that are neither digits nor separators.
struct TChunkMasks {
    std::uint32_t separators;
    std::uint32_t dots;
    std::uint32_t others;
};

// Scans the 16 bytes at q and puts into pairs, for each digit, 10 times the
// digit before it (carry for the first: the last digit of the bytes before,
// 0 when none or not a digit) plus the digit. carry becomes the last byte's
// digit.
TChunkMasks ScanChunk(const char *q, unsigned &carry, unsigned char *pairs)
{
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(9)), x);
    const __m128i dot = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
    const __m128i sep = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(';')), dot);
    // Digits at most 9 shift within their bytes: 10 d = 8 d + 2 d.
    const __m128i d = _mm_and_si128(x, digit);
    const __m128i before = _mm_or_si128(_mm_slli_si128(d, 1), _mm_cvtsi32_si128(static_cast<int>(carry)));
    const __m128i pair = _mm_add_epi8(d, _mm_add_epi8(_mm_slli_epi16(before, 3), _mm_slli_epi16(before, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pairs), pair);
    carry = static_cast<unsigned>(_mm_extract_epi16(d, 7)) >> 8;
    return {static_cast<std::uint32_t>(_mm_movemask_epi8(sep)), static_cast<std::uint32_t>(_mm_movemask_epi8(dot)),
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(digit, sep))) ^ 0xFFFF};
#else
    TChunkMasks m{0, 0, 0};
    for (std::size_t i = 0; i < kChunk; ++i) {
        const auto c = static_cast<unsigned char>(q[i]);
        const unsigned d = static_cast<unsigned char>(c - '0') < 10 ? c - '0' : 0;
        pairs[i] = static_cast<unsigned char>(10 * carry + d);
        carry = d;
        m.separators |= std::uint32_t{c == ';' || c == '.'} << i;
        m.dots |= std::uint32_t{c == '.'} << i;
        m.others |= std::uint32_t{c != ';' && c != '.' && static_cast<unsigned char>(c - '0') >= 10} << i;
    }
    return m;
#endif
}

} // namespace

const char *TPgvCommonLine::Read(const char *p, const char *end, std::optional<std::int32_t> *values,
                                 std::size_t &balls)
{
    const auto avail = static_cast<std::size_t>(end - p);
    // Per byte of the line: the pair values; per bit: the separators, the
    // dots, and one more bit where the line ends.
    unsigned char pairs[MaxLength + kChunk];
    std::uint64_t separators[kWords] = {};
    std::uint64_t dots[kWords] = {};
    std::size_t n = 0; // the line's length
    unsigned carry = 0;
    for (std::size_t at = 0;; at += kChunk) {
        if (at >= avail) {
            n = avail;
            break;
        }
        if (at >= MaxLength)
            return nullptr;
        // 16 bytes where they stand; the last ones as the 16 that end the
        // text, the bytes already scanned shifted out (their first pair
        // lacked the digit before it and is put back); a text shorter than
        // 16 bytes from a copy that ends a line.
        const char *q = p + at;
        unsigned char *out = pairs + at;
        std::size_t shift = 0;
        char copy[kChunk];
        if (avail - at < kChunk) {
            if (avail >= kChunk) {
                shift = kChunk - (avail - at);
                q = end - kChunk;
                out -= shift;
            } else {
                std::memcpy(copy, p, avail);
                std::memset(copy + avail, '\n', kChunk - avail);
                q = copy;
            }
        }
        const unsigned char first = *out;
        TChunkMasks m = ScanChunk(q, carry, out);
        if (shift != 0) {
            *out = first;
            m = {m.separators >> shift, m.dots >> shift, m.others >> shift};
        }
        if (m.others != 0) {
            const auto stop = static_cast<unsigned>(std::countr_zero(m.others));
            const std::uint32_t before = (std::uint32_t{1} << stop) - 1;
            separators[at / 64] |= std::uint64_t{m.separators & before} << at % 64;
            dots[at / 64] |= std::uint64_t{m.dots & before} << at % 64;
            n = at + stop;
            break;
        }
        separators[at / 64] |= std::uint64_t{m.separators} << at % 64;
        dots[at / 64] |= std::uint64_t{m.dots} << at % 64;
    }
    // The shortest common line is 1.1.1;1;1.
    if (n < 9 || n >= MaxLength || (n < avail && p[n] != '\r' && p[n] != '\n'))
        return nullptr;
    separators[n / 64] |= std::uint64_t{1} << n % 64;

    // The date's two dots are the first two separators, and the only dots
    // (two fields of at most nine digits end well within the first word).
    const std::uint64_t first = separators[0] & (0 - separators[0]);
    const std::uint64_t second = (separators[0] ^ first) & (0 - (separators[0] ^ first));
    if (dots[0] != (first | second) || second == 0)
        return nullptr;
    for (std::size_t w = 1; w <= n / 64; ++w)
        if (dots[w] != 0)
            return nullptr;

    // Where each field ends, one after another: at a separator or at the
    // line's end (the last bit). The fields are read as their ends are found.
    std::size_t word = 0;
    std::uint64_t bits = separators[0];
    const auto nextEnd = [&separators, &word, &bits] {
        while (bits == 0)
            bits = separators[++word];
        const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        bits &= bits - 1;
        return at;
    };
    // The number of the field [start, end) of 1 to 9 digits.
    const auto number = [&pairs, p](std::size_t start, std::size_t end) {
        const std::size_t k = end - start;
        if (k <= 4)
            return static_cast<std::int32_t>(pairs[end - 1] + (k > 2 ? 100 * pairs[end - 3] : 0));
        std::int32_t v = 0;
        for (std::size_t i = start; i < end; ++i)
            v = v * 10 + (p[i] - '0');
        return v;
    };
    std::int32_t head[5]; // day, month, year of the date, year, draw number
    std::size_t start = 0;
    for (std::size_t f = 0; f < 5; ++f) {
        if (f > 0 && start > n) // fewer than five fields
            return nullptr;
        const std::size_t stop = nextEnd();
        if (stop - start - 1 > 8) // 1 to 9 digits
            return nullptr;
        head[f] = number(start, stop);
        start = stop + 1;
    }
    for (std::size_t k = 0; k < room_; ++k)
        values[FirstBallField + k].reset();
    std::size_t given = 0;
    for (std::size_t ball = 0; start <= n; ++ball) {
        const std::size_t stop = nextEnd();
        const std::size_t k = stop - start;
        if (k > 0) {
            if (k > 9 || ball >= room_)
                return nullptr;
            values[FirstBallField + ball] = number(start, stop);
            given = ball + 1;
        }
        start = stop + 1;
    }
    std::int32_t date = 0;
    if (!DateNumber(head[0], head[1], head[2], date))
        return nullptr;
    values[DrawDateField] = date;
    values[DrawYearField] = head[3];
    values[DrawNumberField] = head[4];
    balls = given;
    return p + n;
}

bool TPgvCommonLine::DateNumber(std::int32_t day, std::int32_t month, std::int32_t year, std::int32_t &date)
{
    if (year != year_ || month != month_) {
        TDateTime first = 0;
        if (!TryEncodeDate(year, month, 1, first))
            return false;
        year_ = year;
        month_ = month;
        dayZero_ = static_cast<std::int32_t>(first) - 1;
        days_ = DaysPerMonth(year, month);
    }
    if (day < 1 || day > days_)
        return false;
    date = dayZero_ + day;
    return true;
}
