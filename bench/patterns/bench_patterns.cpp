// Init on a 10,000-draw 6-of-49 base in the binary layout with windows of 5
// draws: the range is read from the in-memory draw table, encoded, cut into
// windows and handed to a 245-10-49 network.
#include <benchmark/benchmark.h>

#include <string>

#include "app/model/DrawTable.h"
#include "app/model/Encoding.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"

#include "common/SilentUi.h"

namespace {

constexpr int kDraws = 10000;
constexpr int kWindow = 5;

void FillTable(TExMemoryData &table, TGameState &game)
{
    // Fields come from the game's settings and must exist before any record is appended.
    SetupTableFields(table, game);
    auto date = static_cast<std::int32_t>(EncodeDate(1990, 1, 3));
    unsigned seed = 12345;
    // Dates advance 3 days per draw.
    for (int i = 0; i < kDraws; ++i, date += 3) {
        // The year steps every 104 draws while the draw number cycles 1..104; draw 9999 gets year
        // 2086, number 16.
        TDrawRecord d{date, 1990 + i / 104, i % 104 + 1, {}};
        for (int b = 0; b < game.BallsPerDraw; ++b) {
            // A fixed linear congruential seed makes every run fill the same balls, taken from the
            // upper bits and mapped into 1..49.
            seed = seed * 1103515245u + 12345u;
            d.Balls.push_back(static_cast<std::int32_t>((seed >> 16) % 49 + 1));
        }
        AppendDrawRecord(table, d);
    }
}

void BM_Patterns_Binary(benchmark::State &state)
{
    TGameState game;
    TExMemoryData table;
    FillTable(table, game);
    TNeuroState neuro;
    const TLayoutControls layout =
        ComputeInputLayout({TEncodingKind::Binary, false, false, kWindow}, game, TLayoutControls{});
    neuro.Layout = layout.Layout;
    ApplyLayers(neuro, {layout.Norm, layout.InNeurons, {10}, layout.OutNeurons});
    TPatternChoices choices;
    choices.Encoding = TEncodingKind::Binary;
    // From (1990, 1) to (2086, 16), the whole table as FillTable numbers it.
    choices.Train = {1990, 1, 1990 + (kDraws - 1) / 104, (kDraws - 1) % 104 + 1};
    choices.InputDraws = kWindow;
    choices.Norm = layout.Norm;
    SilentUi ui;
    for (auto _ : state) {
        const TPatternBuild build = BuildPatterns(table, game, neuro, choices, ui);
        benchmark::DoNotOptimize(build.PatternCount);
    }
    // Read from the network after the loop, so it reflects the last build.
    state.counters["patterns"] = neuro.Net.PatternCount();
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Patterns_Binary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
