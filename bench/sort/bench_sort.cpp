// One million numeric keys (many duplicates, both signs, fractions) through
// the engine's key sort, inserted and taken back in order; beside it
// std::sort of the same keys in their encoded form (key bytes and record
// number), which is the order the sort must reproduce.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "xbase/xb_sort.h"

namespace {

constexpr size_t kKeys = 1000000;

const std::vector<double> &Keys()
{
    static const std::vector<double> keys = [] {
        std::mt19937_64 rng(42);
        std::vector<double> v(kKeys);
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

void BM_Sort_1M(benchmark::State &state)
{
    const std::vector<double> &keys = Keys();
    for (auto _ : state) {
        TxbSort sort(8, false, true);
        TxbVariant key;
        for (size_t i = 0; i < keys.size(); ++i) {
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
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_Sort_1M)->Unit(benchmark::kMillisecond);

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

} // namespace

BENCHMARK_MAIN();
