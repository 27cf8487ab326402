#include "app/model/PgvCommonLine.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/model/DrawTable.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"

namespace {

constexpr std::size_t kChunk = 16;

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
[[gnu::always_inline]] inline TChunkMasks ScanChunk(const char *q, unsigned &carry, unsigned char *pairs)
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

// Where a line's values go, field by field once the line is known to be
// common (Begin, then Set or SetEmpty for every field); a line read field by
// field is read into Scratch() first.
struct TValuesOut {
    std::optional<std::int32_t> *values;
    static constexpr bool direct = true; // Scratch() is where the values go
    std::optional<std::int32_t> *Scratch() { return values; }
    bool Begin() { return true; }
    void Set(std::size_t field, std::int32_t value) { values[field] = value; }
    void SetEmpty(std::size_t field) { values[field].reset(); }
};

struct TRecordOut {
    TMemoryLoader &loader;
    std::optional<std::int32_t> *scratch;
    char *data = nullptr;
    static constexpr bool direct = false;
    std::optional<std::int32_t> *Scratch() { return scratch; }
    bool Begin() { return (data = loader.AppendRecord()) != nullptr; }
    void Set(std::size_t field, std::int32_t value) { loader.Put(data, field, value); }
    void SetEmpty(std::size_t field) { loader.PutEmpty(data, field); }
};

// The number of bits set.
std::size_t BitCount(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<std::size_t>((x * 0x0101010101010101) >> 56);
}

} // namespace

TPgvCommonLine::TPgvCommonLine(std::size_t ballFields) : room_(ballFields), scratch_(FirstBallField + ballFields) {}

const char *TPgvCommonLine::Read(const char *p, const char *end, std::optional<std::int32_t> *values,
                                 std::size_t &balls)
{
    TValuesOut out{values};
    return ReadInto(p, end, out, balls);
}

const char *TPgvCommonLine::Read(const char *p, const char *end, TMemoryLoader &loader)
{
    TRecordOut out{loader, scratch_.data()};
    std::size_t balls = 0;
    return ReadInto(p, end, out, balls);
}

template <class Out>
const char *TPgvCommonLine::ReadInto(const char *p, const char *end, Out &out, std::size_t &balls)
{
    // Most lines are shorter than 64 bytes: their bits fit one word each.
    bool longer = false;
    const char *stop = ReadShorterThan<64>(p, end, out, balls, longer);
    return longer ? ReadShorterThan<MaxLength>(p, end, out, balls, longer) : stop;
}

template <std::size_t Length, class Out>
const char *TPgvCommonLine::ReadShorterThan(const char *p, const char *end, Out &out, std::size_t &balls,
                                            bool &longer)
{
    constexpr std::size_t words = Length / 64;
    const auto word = [](std::size_t at) { return words == 1 ? 0 : at / 64; };
    const auto avail = static_cast<std::size_t>(end - p);
    // Per byte of the line its pair value; per bit the separators and the
    // dots, 64 to a word.
    unsigned char pairs[Length + kChunk];
    std::uint64_t separators[words] = {}, dots[words] = {};
    const auto put = [&](std::size_t at, std::uint32_t sep, std::uint32_t dot) {
        separators[word(at)] |= std::uint64_t{sep} << at % 64;
        dots[word(at)] |= std::uint64_t{dot} << at % 64;
    };
    std::size_t n = avail; // the line's length, unless a byte that ends it is found
    unsigned carry = 0;
    bool ended = false;
    const auto take = [&](std::size_t at, const TChunkMasks &m) {
        if (m.others == 0) {
            put(at, m.separators, m.dots);
            return false;
        }
        const auto stop = static_cast<unsigned>(std::countr_zero(m.others));
        const std::uint32_t before = (std::uint32_t{1} << stop) - 1;
        put(at, m.separators & before, m.dots & before);
        n = at + stop;
        return true;
    };
    // 16 bytes at a time where they stand, then the bytes after the last 16.
    std::size_t at = 0;
    for (; at + kChunk <= avail && !ended; at += kChunk) {
        if (at >= Length) {
            longer = true;
            return nullptr;
        }
        ended = take(at, ScanChunk(p + at, carry, pairs + at));
    }
    if (!ended && at < avail) {
        if (at >= Length) {
            longer = true;
            return nullptr;
        }
        if (avail >= kChunk) {
            // The 16 bytes that end the text, those already scanned shifted
            // out; their first pair lacked the digit before it and is put back.
            const std::size_t shift = kChunk - (avail - at);
            unsigned char *out = pairs + at - shift;
            const unsigned char kept = *out;
            const TChunkMasks m = ScanChunk(end - kChunk, carry, out);
            *out = kept;
            take(at, {m.separators >> shift, m.dots >> shift, m.others >> shift});
        } else {
            // A text shorter than 16 bytes, from a copy that ends a line.
            char copy[kChunk];
            std::memcpy(copy, p, avail);
            std::memset(copy + avail, '\n', kChunk - avail);
            take(at, ScanChunk(copy, carry, pairs));
        }
    }
    if (n >= Length) {
        longer = true;
        return nullptr;
    }
    // The shortest common line is 1.1.1;1;1.
    if (n < 9 || (n < avail && p[n] != '\r' && p[n] != '\n'))
        return nullptr;
    // The date's two dots are the first two separators, and the only dots
    // (two fields of at most nine digits end within the first word).
    const std::uint64_t first = separators[0] & (0 - separators[0]);
    const std::uint64_t second = (separators[0] ^ first) & (0 - (separators[0] ^ first));
    if (dots[0] != (first | second) || second == 0)
        return nullptr;
    for (std::size_t w = 1; w < words; ++w)
        if (dots[w] != 0)
            return nullptr;
    separators[word(n)] |= std::uint64_t{1} << n % 64;

    // The number of the field [start, end) of 1 to 4 digits: its last two
    // digits' pair, and the two before.
    const auto shortNumber = [&pairs](std::size_t start, std::size_t end) {
        return static_cast<std::int32_t>(pairs[end - 1] + (end - start > 2 ? 100 * pairs[end - 3] : 0));
    };
    if constexpr (words == 1) {
        // Most lines: no field empty (no two ends side by side, none first)
        // or longer than four digits (no run of five digits), at least the
        // five fields before the balls, no more balls than fields. Checked
        // on the whole line at once; the fields then need no test each.
        const std::uint64_t ends = separators[0];
        const std::uint64_t digits = ~ends & ((std::uint64_t{1} << n) - 1);
        std::uint64_t fifth = ends;
        for (int i = 0; i < 4; ++i)
            fifth &= fifth - 1;
        if ((ends & 1) == 0 && (ends & (ends >> 1)) == 0 &&
            (digits & (digits >> 1) & (digits >> 2) & (digits >> 3) & (digits >> 4)) == 0 && fifth != 0) {
            std::uint64_t m = ends;
            const auto next = [&m] {
                const auto at = static_cast<std::size_t>(std::countr_zero(m));
                m &= m - 1;
                return at;
            };
            const std::size_t e0 = next(), e1 = next(), e2 = next(), e3 = next(), e4 = next();
            const std::size_t room = room_;
            const std::size_t given = BitCount(m);
            std::int32_t date = 0;
            if (given > room || !DateNumber(shortNumber(0, e0), shortNumber(e0 + 1, e1), shortNumber(e1 + 1, e2), date) ||
                !out.Begin())
                return nullptr;
            out.Set(DrawDateField, date);
            out.Set(DrawYearField, shortNumber(e2 + 1, e3));
            out.Set(DrawNumberField, shortNumber(e3 + 1, e4));
            std::size_t start = e4 + 1;
            for (std::size_t ball = 0; ball < given; ++ball) {
                const std::size_t stop = next();
                out.Set(FirstBallField + ball, shortNumber(start, stop));
                start = stop + 1;
            }
            for (std::size_t k = given; k < room; ++k)
                out.SetEmpty(FirstBallField + k);
            balls = given;
            return p + n;
        }
    }

    // Where each field ends, one after another: at a separator or at the
    // line's end (the last bit). The fields are read as their ends are found.
    std::size_t w = 0;
    std::uint64_t bits = separators[0];
    const auto nextEnd = [&] {
        if constexpr (words > 1) {
            while (bits == 0)
                bits = separators[++w];
        }
        const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        bits &= bits - 1;
        return at;
    };
    // The number of the field [start, end) of 1 to 9 digits.
    const auto number = [&shortNumber, p](std::size_t start, std::size_t end) {
        if (end - start <= 4)
            return shortNumber(start, end);
        std::int32_t v = 0;
        for (std::size_t i = start; i < end; ++i)
            v = v * 10 + (p[i] - '0');
        return v;
    };
    std::optional<std::int32_t> *const values = out.Scratch();
    // Day, month, year of the date, year, draw number: 1 to 9 digits each.
    const std::size_t e0 = nextEnd(), e1 = nextEnd(), e2 = nextEnd();
    if (e2 >= n)
        return nullptr;
    const std::size_t e3 = nextEnd();
    if (e3 >= n)
        return nullptr;
    const std::size_t e4 = nextEnd();
    if (e0 - 1 > 8 || e1 - e0 - 2 > 8 || e2 - e1 - 2 > 8 || e3 - e2 - 2 > 8 || e4 - e3 - 2 > 8)
        return nullptr;
    const std::int32_t day = number(0, e0), month = number(e0 + 1, e1), year = number(e1 + 1, e2);
    values[DrawYearField] = number(e2 + 1, e3);
    values[DrawNumberField] = number(e3 + 1, e4);
    std::size_t start = e4 + 1;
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
    if (!DateNumber(day, month, year, date))
        return nullptr;
    values[DrawDateField] = date;
    if constexpr (!Out::direct) {
        if (!out.Begin())
            return nullptr;
        for (std::size_t field = 0; field < FirstBallField + room_; ++field) {
            if (values[field])
                out.Set(field, *values[field]);
            else
                out.SetEmpty(field);
        }
    }
    balls = given;
    return p + n;
}

bool TPgvCommonLine::TakeYear(std::int32_t year)
{
    TDateTime first = 0;
    if (!TryEncodeDate(year, 1, 1, first))
        return false;
    year_ = year;
    std::int32_t zero = static_cast<std::int32_t>(first) - 1;
    for (int month = 1; month <= 12; ++month) {
        dayZero_[month] = zero;
        days_[month] = DaysPerMonth(year, month);
        zero += days_[month];
    }
    return true;
}
