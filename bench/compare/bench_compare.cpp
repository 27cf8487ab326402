/*
 * Times CompareVariants over a generated 6-of-49 base of kDraws draws against kVariants fixed
 * variants, checking the whole base each pass. A SilentUi stands in for the user, so no dialog
 * interrupts the timed loop.
 */
#include <benchmark/benchmark.h>

#include "app/model/Compare.h"
#include "app/model/DrawTable.h"
#include "components/MemoryData.h"

#include "common/SilentUi.h"

namespace {

const int kDraws = 10000;
const int kVariants = 100;

// A 6-of-49 base of kDraws draws, 100 draws a year from 1950 on.
void FillBase(TExMemoryData &table, TGameState &game)
{
    game.NumberOfBalls1 = 6;
    game.EndOfBalls1 = 49;
    // The ball count and range are set on the game before SetupTableFields is handed it. The draws
    // carry no date, only a year and a draw number.
    SetupTableFields(table, game);
    for (int i = 0; i < kDraws; ++i) {
        TDrawRecord d{std::nullopt, 1950 + i / 100, i % 100 + 1, {}};
        for (int b = 0; b < 6; ++b)
            d.Balls.push_back((i * 7 + b * 11) % 49 + 1);
        AppendDrawRecord(table, d);
    }
}

void BM_Compare(benchmark::State &state)
{
    TExMemoryData table;
    TGameState game;
    FillBase(table, game);
    TNeuroState neuro;
    for (int k = 0; k < kVariants; ++k) {
        std::vector<std::int32_t> row;
        for (int b = 0; b < 6; ++b)
            row.push_back((k * 5 + b * 8) % 49 + 1);
        neuro.Variants.push_back(row);
    }
    TCompareChoices choices;
    choices.YearFrom = 1950;
    choices.DrawFrom = 1;
    // The range ends at the last draw. For i = 9999 that is year 1950 + 99 = 2049 and draw 9999 %
    // 100 + 1 = 100.
    choices.YearTo = 1950 + (kDraws - 1) / 100;
    choices.DrawTo = (kDraws - 1) % 100 + 1;
    choices.NumOfCoins = 2;
    SilentUi ui;
    for (auto _ : state) {
        TCompareOutput out = CompareVariants(table, game, neuro, choices, ui);
        benchmark::DoNotOptimize(out.Lines.data());
    }
    // Each item is one draw-variant pair, so an iteration counts 10,000 × 100 = 1,000,000 items.
    state.SetItemsProcessed(state.iterations() * kDraws * kVariants);
}
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
