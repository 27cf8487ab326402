// One million numeric keys (many duplicates, both signs, fractions) through
// the engine's key sort, inserted and taken back in order; beside it two
// plain in-memory sorts of the same keys, the peers of this work: std::sort
// of the keys in their encoded form (key bytes and record number, the order
// the sort must reproduce; encoded outside the timing) and std::sort of
// plain (number, record) pairs, the floor for ordering these keys at all.
// Building an index file, which writes pages besides, is compared with
// SQLite's CREATE INDEX in bench_index. The sort again at 1, 2 and 4
// million keys shows how it grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "xbase/KeySort.h"

namespace {

constexpr size_t kKeys = 1000000;
constexpr size_t kMostKeys = 4000000;

// The first n of 4 million keys.
const std::vector<double> &AllKeys()
{
    static const std::vector<double> keys = [] {
        std::mt19937_64 rng(42);
        std::vector<double> v(kMostKeys);
        for (double &d : v) {
            switch (rng() % 4) {
            case 0: d = static_cast<double>(rng() % 1000) - 500; break;
            case 1: d = std::ldexp(static_cast<double>(rng() % 1000000), -static_cast<int>(rng() % 20)); break;
            case 2: d = -std::ldexp(static_cast<double>(rng() >> 11), -40); break;
            default: d = std::ldexp(static_cast<double>(rng() >> 11), -53) * 1e6; break;
            }
        }
        return v;
    }();
    return keys;
}

const std::vector<double> &Keys()
{
    static const std::vector<double> keys(AllKeys().begin(), AllKeys().begin() + kKeys);
    return keys;
}

void SortKeys(benchmark::State &state, size_t count)
{
    const std::vector<double> &keys = AllKeys();
    for (auto _ : state) {
        TxbSort sort(8, false, true);
        TxbVariant key;
        for (size_t i = 0; i < count; ++i) {
            key.SetAsDouble(keys[i]);
            sort.InsertKey(key, static_cast<std::int32_t>(i + 1));
        }
        std::int32_t rec = 0;
        size_t n = 0;
        for (bool ok = sort.FirstKey(key, rec); ok; ok = sort.NextKey(key, rec))
            ++n;
        benchmark::DoNotOptimize(n);
        state.counters["runs"] = sort.RunCount();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void BM_Sort_1M(benchmark::State &state) { SortKeys(state, kKeys); }
BENCHMARK(BM_Sort_1M)->Unit(benchmark::kMillisecond);

// The same at 1, 2 and 4 million keys: the keys per second stay level.
void BM_Sort_Keys(benchmark::State &state) { SortKeys(state, static_cast<size_t>(state.range(0))); }
BENCHMARK(BM_Sort_Keys)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond);

// The same keys, encoded once outside the timing, sorted as byte strings.
void BM_StdSort_1M(benchmark::State &state)
{
    using Encoded = std::array<unsigned char, 12>;
    std::vector<Encoded> encoded(kKeys);
    TxbVariant key;
    std::string bytes;
    for (size_t i = 0; i < kKeys; ++i) {
        key.SetAsDouble(Keys()[i]);
        TxbSort::EncodeKey(key, static_cast<std::int32_t>(i + 1), bytes);
        std::memcpy(encoded[i].data(), bytes.data(), 12);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Encoded> work = encoded;
        state.ResumeTiming();
        std::sort(work.begin(), work.end(),
                  [](const Encoded &a, const Encoded &b) { return std::memcmp(a.data(), b.data(), 12) < 0; });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_StdSort_1M)->Unit(benchmark::kMillisecond);

// The same keys as (number, record) pairs, sorted by number, then record.
void BM_StdSortPairs_1M(benchmark::State &state)
{
    std::vector<std::pair<double, std::int32_t>> pairs(kKeys);
    for (size_t i = 0; i < kKeys; ++i)
        pairs[i] = {Keys()[i], static_cast<std::int32_t>(i + 1)};
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::pair<double, std::int32_t>> work = pairs;
        state.ResumeTiming();
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_StdSortPairs_1M)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
