// Key sort: order of every key kind, ties by record number, unique and
// descending retrieval, collation, spilling to runs and merging (checked
// against std::sort of the same keys), and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "xbase/SystemLayer.h"
#include "xbase/KeySort.h"

#include "EngineError.h"

namespace {

// Each test inserts keys with record numbers into a TxbSort, then reads them all back through
// FirstKey and NextKey; Drain turns each pair into an Out, so a whole result compares against a
// written list in one check. Every InsertKey must come before the first FirstKey. The spilling
// cases cap the bytes kept in memory with SetRunBytes, check RunCount to show runs were really
// made, and compare against Expected, a std::sort of (key, record) pairs.
struct Out {
    std::string key;   // text, or the number / day as text
    std::int32_t rec;
    bool operator==(const Out &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Out &o)
{
    return os << "(" << o.key << ", " << o.rec << ")";
}

// Numbers print with 17 significant digits, so neighbours one bit apart stay distinct
// (0.5000000000000001 prints as 0.50000000000000011). Dates get a "d" prefix so a day number never
// reads as a number key. Any other kind is its raw bytes, embedded zero bytes included, as the raw
// case expects.
std::string Shown(const TxbVariant &v)
{
    switch (v.Kind()) {
    case xbvkNumeric: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v.AsDouble());
        return buf;
    }
    case xbvkDate:
        return "d" + std::to_string(v.AsDate());
    default:
        return std::string(v.Bytes());
    }
}

std::vector<Out> Drain(TxbSort &s)
{
    std::vector<Out> out;
    TxbVariant key;
    std::int32_t rec = 0;
    // FirstKey starts (or restarts) retrieval and NextKey answers false past the last key, so a
    // sort with no keys drains to an empty vector.
    for (bool ok = s.FirstKey(key, rec); ok; ok = s.NextKey(key, rec))
        out.push_back({Shown(key), rec});
    return out;
}

TxbVariant Text(const std::string &s)
{
    TxbVariant v;
    v.SetAsString(s);
    return v;
}

TxbVariant Number(double d)
{
    TxbVariant v;
    v.SetAsDouble(d);
    return v;
}

} // namespace

TEST(KeySort, TiesByRecordNumberUniqueAndTrailingSpaces)
{
    for (bool unique : {false, true}) {
        TxbSort s(10, unique, true);
        // Inserted out of order: "A" on record 2 before "A" on record 1, so the expected list
        // shows ties ordered by record number, not by arrival.
        s.InsertKey(Text("B"), 3);
        s.InsertKey(Text("A"), 2);
        s.InsertKey(Text("A"), 1);
        // "AB  " comes back as "AB": trailing spaces are not part of the stored key.
        s.InsertKey(Text("AB  "), 4);
        s.InsertKey(Text(""), 5);
        s.InsertKey(Text("ABC"), 6);
        EXPECT_EQ(s.KeyCount(), 6);
        const std::vector<Out> all = {{"", 5}, {"A", 1}, {"A", 2}, {"AB", 4}, {"ABC", 6}, {"B", 3}};
        // With unique, only the lowest record of the two "A" keys survives.
        const std::vector<Out> once = {{"", 5}, {"A", 1}, {"AB", 4}, {"ABC", 6}, {"B", 3}};
        EXPECT_EQ(Drain(s), unique ? once : all);
    }
}

TEST(KeySort, KindsAscendingAndDescending)
{
    struct Case {
        std::vector<TxbVariant> keys;   // record numbers 1, 2, ...
        std::vector<Out> ascending;
    };
    TxbVariant d1, d2, d3, r1, r2;
    // Day numbers, zero included, sort as plain numbers.
    d1.SetAsDate(2460000);
    d2.SetAsDate(0);
    d3.SetAsDate(2415019);
    // Raw keys: a key that is a prefix of a longer one sorts first.
    const unsigned char raw1[] = {0x00, 0xFF}, raw2[] = {0x00};
    r1.SetAsRaw(raw1, 2);
    r2.SetAsRaw(raw2, 1);
    const std::vector<Case> cases = {
        {{Number(2.5), Number(-1), Number(0)}, {{"-1", 2}, {"0", 3}, {"2.5", 1}}},
        {{Number(-0.0), Number(1e300), Number(-1e-300), Number(0), Number(-2.5), Number(3)},
         {{"-2.5", 5}, {"-1e-300", 3}, {"0", 1}, {"0", 4}, {"3", 6}, {"1.0000000000000001e+300", 2}}},
        // Keys equal up to their last bytes still sort by value.
        {{Number(0.5000000000000001), Number(0.5), Number(1.0000000000000002), Number(1)},
         {{"0.5", 2}, {"0.50000000000000011", 1}, {"1", 4}, {"1.0000000000000002", 3}}},
        {{d1, d2, d3}, {{"d0", 2}, {"d2415019", 3}, {"d2460000", 1}}},
        {{r1, r2}, {{std::string("\0", 1), 2}, {std::string("\0\xFF", 2), 1}}},
    };
    for (const Case &c : cases) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(c.ascending.front().key + (ascending ? " ascending" : " descending"));
            TxbSort s(8, false, ascending);
            for (size_t i = 0; i < c.keys.size(); ++i)
                s.InsertKey(c.keys[i], static_cast<std::int32_t>(i + 1));
            std::vector<Out> want = c.ascending;
            // Descending reverses the whole list, so equal keys also come out by falling record
            // number.
            if (!ascending)
                std::reverse(want.begin(), want.end());
            EXPECT_EQ(Drain(s), want);
        }
    }
}

TEST(KeySort, CollationOrdersCharacterKeys)
{
    // Upper-case weights: letters of either case sort together, ties by record.
    for (bool unique : {false, true}) {
        TxbSort s(5, unique, true, SysUpperTable());
        // With upper-case weights the order is A(2), a(3), ab(5), b(1), B(4); unique keeps the
        // first record of each weight: 2, 5, 1.
        const char *keys[] = {"b", "A", "a", "B", "ab"};
        for (int i = 0; i < 5; ++i)
            s.InsertKey(Text(keys[i]), i + 1);
        std::vector<std::int32_t> recs;
        for (const Out &o : Drain(s))
            recs.push_back(o.rec);
        EXPECT_EQ(recs, unique ? std::vector<std::int32_t>({2, 5, 1}) : std::vector<std::int32_t>({2, 3, 5, 1, 4}));
    }
}

TEST(KeySort, Errors)
{
    // The 240-byte limit holds both for the declared key length and for each inserted key against
    // its own sort's length (5 bytes into a 4-byte sort).
    EXPECT_EQ(ErrorOf([] { TxbSort s(241, false, true); }), "Sort key length greater than 240 bytes");
    TxbSort s(4, false, true);
    TxbVariant key;
    std::int32_t rec = -1;
    EXPECT_FALSE(s.FirstKey(key, rec));   // no keys at all
    TxbSort t(4, false, true);
    EXPECT_EQ(ErrorOf([&] { t.InsertKey(Text("ABCDE"), 1); }), "Sort key length greater than 240 bytes");
    TxbVariant logical;
    logical.SetAsBoolean(true);
    EXPECT_EQ(ErrorOf([&] { t.InsertKey(logical, 1); }), "Variant type cannot be sorted");
    EXPECT_EQ(ErrorOf([&] { t.InsertKey(TxbVariant(), 1); }), "Variant type cannot be sorted");
    t.InsertKey(Text("AB"), 1);
    ASSERT_TRUE(t.FirstKey(key, rec));
    // Once retrieval has begun no more keys are accepted; the refused key leaves the sort as it
    // was.
    EXPECT_EQ(ErrorOf([&] { t.InsertKey(Text("C"), 2); }), "Cannot add sort keys after beginning retrieval");
    EXPECT_FALSE(t.NextKey(key, rec));
    // Retrieval starts over.
    ASSERT_TRUE(t.FirstKey(key, rec));
    EXPECT_EQ(Shown(key), "AB");
}

namespace {

// Numbers with many duplicates, both signs, zeros, fractions and neighbours
// that differ in the last bit only.
std::vector<double> MixedNumbers(size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        // Six draws: small integers, scaled fractions, large negatives, the two doubles next to
        // 0.5, zero, and fractions below 1e6, giving many duplicates and one-bit neighbours.
        switch (rng() % 6) {
        case 0: v[i] = static_cast<double>(rng() % 100) - 50; break;
        case 1: v[i] = std::ldexp(static_cast<double>(rng() % 1000000), -static_cast<int>(rng() % 40)); break;
        case 2: v[i] = -std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 80) - 40); break;
        case 3: v[i] = std::nextafter(0.5, rng() % 2 ? 1.0 : 0.0); break;
        case 4: v[i] = 0.0; break;
        default: v[i] = std::ldexp(static_cast<double>(rng() >> 11), -53) * 1e6; break;
        }
    }
    return v;
}

// Expected order by std::sort: key, then record number (both reversed when
// descending); unique keeps the first of each key.
std::vector<std::pair<double, std::int32_t>> Expected(const std::vector<double> &keys, bool unique, bool ascending)
{
    std::vector<std::pair<double, std::int32_t>> want;
    want.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        want.push_back({keys[i], static_cast<std::int32_t>(i + 1)});
    // Pairs sort by key, then by record; std::greater reverses both, matching the sort's
    // descending order.
    if (ascending)
        std::sort(want.begin(), want.end());
    else
        std::sort(want.begin(), want.end(), std::greater<>());
    // std::unique keeps the first pair of each run of equal keys: the lowest record when
    // ascending, the highest when descending.
    if (unique)
        want.erase(std::unique(want.begin(), want.end(), [](auto &a, auto &b) { return a.first == b.first; }),
                   want.end());
    return want;
}

} // namespace

TEST(KeySort, SpillsToRunsAndMergesLikeStdSort)
{
    // A small bound on the keys kept in memory makes a few thousand keys go
    // through dozens of runs.
    struct Case {
        size_t count;
        bool unique, ascending;
    };
    const Case cases[] = {{20000, false, true}, {6000, true, true}, {6000, false, false}, {6000, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.unique ? " unique" : "") + (c.ascending ? " asc" : " desc"));
        // The seed changes with count and unique, so each case draws its own numbers.
        const std::vector<double> keys = MixedNumbers(c.count, static_cast<unsigned>(c.count) + c.unique);
        TxbSort s(8, c.unique, c.ascending);
        // 16384 bytes of 8-byte keys forces dozens of runs for 6000 to 20000 keys.
        s.SetRunBytes(16384);
        TxbVariant v;
        for (size_t i = 0; i < keys.size(); ++i) {
            v.SetAsDouble(keys[i]);
            s.InsertKey(v, static_cast<std::int32_t>(i + 1));
        }
        const auto want = Expected(keys, c.unique, c.ascending);
        std::int32_t rec = 0;
        size_t got = 0, mismatches = 0;
        // got counts keys beyond want as well, so surplus output fails both the count check and
        // the mismatch check.
        for (bool ok = s.FirstKey(v, rec); ok; ok = s.NextKey(v, rec), ++got)
            if (got >= want.size() || want[got].first != v.AsDouble() || want[got].second != rec)
                ++mismatches;
        EXPECT_GT(s.RunCount(), 10);
        EXPECT_EQ(got, want.size());
        EXPECT_EQ(mismatches, 0u);
    }

    // Long character keys sharing prefixes, through several runs.
    std::mt19937 rng(7);
    std::vector<std::pair<std::string, std::int32_t>> words;
    TxbSort s(40, false, true);
    s.SetRunBytes(8192);
    for (std::int32_t i = 1; i <= 3000; ++i) {
        std::string w = "PREFIX-" + std::to_string(rng() % 500) + std::string(rng() % 20, 'x');
        words.push_back({w, i});
        // Padded with three spaces on insert but expected without, so padding must neither change
        // the order nor show in the output.
        s.InsertKey(Text(w + "   "), i);
    }
    std::sort(words.begin(), words.end());
    std::vector<Out> want;
    for (const auto &[w, i] : words)
        want.push_back({w, i});
    EXPECT_EQ(Drain(s), want);
    EXPECT_GT(s.RunCount(), 10);

    // The smallest bound: one key per run, still in order.
    TxbSort one(10, false, true, SysUpperTable());
    // A one-byte bound still takes one key per run, so five keys make five runs yet merge to the
    // same collated order as before.
    one.SetRunBytes(1);
    const char *texts[] = {"b", "A", "a", "B", "ab"};
    for (int i = 0; i < 5; ++i)
        one.InsertKey(Text(texts[i]), i + 1);
    std::vector<std::int32_t> recs;
    for (const Out &o : Drain(one))
        recs.push_back(o.rec);
    EXPECT_EQ(recs, std::vector<std::int32_t>({2, 3, 5, 1, 4}));
    EXPECT_EQ(one.RunCount(), 5);
}
