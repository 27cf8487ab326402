/*
 * Times the in-memory table against a plain vector of structs on 10,000 draw records of nine
 * fields each: appending, scanning, locating the last record by a two-field key, appending while a
 * grid model follows the table, and reading 40-row pages through that model. Each table benchmark
 * runs Layout, then Open, then Fill. The scan, locate and page benchmarks fill once, outside the
 * timing loop, so only the reads are timed. main creates a QCoreApplication first, so the Qt model
 * and processEvents have an application to run under.
 */
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "components/MemoryData.h"
#include "platform/dataset/AnsiText.h"
#include "platform/qt/DataSetModel.h"

namespace {

const int kDraws = 10000;
const int kBalls = 6;

void Layout(TExMemoryData &t)
{
    t.FieldDefs().Add("DATE", ftDateTime);
    t.FieldDefs().Add("YEAR", ftInteger);
    t.FieldDefs().Add("DRAW", ftInteger);
    // With kBalls = 6 this adds P1 to P6, which makes nine fields counting DATE, YEAR and DRAW.
    for (int i = 1; i <= kBalls; ++i) t.FieldDefs().Add("P" + std::to_string(i), ftInteger);
}

// Appends the draws the way the base readers do: field by name, then post.
void Fill(TExMemoryData &t, int count)
{
    // Each record's date is the base plus 3.5 days per record, so dates carry a fraction.
    const int base = platform::DateNumber(1990, 1, 1);
    for (int i = 0; i < count; ++i) {
        t.Append();
        t.FieldByName("DATE")->SetAsDateTime(base + i * 3.5);
        // YEAR steps once every 100 records while DRAW cycles 1..100, so each record's (YEAR,
        // DRAW) pair is distinct; record 9999 gets (2089, 100).
        t.FieldByName("YEAR")->SetAsInteger(1990 + i / 100);
        t.FieldByName("DRAW")->SetAsInteger(i % 100 + 1);
        // Balls fall in 1..49; for i = 0 and b = 1, (0 + 11) % 49 + 1 gives 12.
        for (int b = 1; b <= kBalls; ++b) t.FieldByName("P" + std::to_string(b))->SetAsInteger((i * 7 + b * 11) % 49 + 1);
        t.Post();
    }
}

void BM_MemTable_Append(benchmark::State &state)
{
    for (auto _ : state) {
        TExMemoryData t;
        Layout(t);
        t.Open();
        Fill(t, kDraws);
        benchmark::DoNotOptimize(t.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_MemTable_Append)->Unit(benchmark::kMillisecond);

void BM_MemTable_Scan(benchmark::State &state)
{
    TExMemoryData t;
    Layout(t);
    t.Open();
    Fill(t, kDraws);
    std::vector<TField *> fields;
    // The field pointers are fetched once, so the timed loop does no lookup by name.
    for (int i = 0; i < t.FieldCount(); ++i) fields.push_back(t.Fields()[i]);
    for (auto _ : state) {
        long long sum = 0;
        // The inner loop starts at index 1, which skips DATE and sums only the integer fields.
        for (t.First(); !t.Eof(); t.Next())
            for (size_t f = 1; f < fields.size(); ++f) sum += fields[f]->AsInteger();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_MemTable_Scan)->Unit(benchmark::kMillisecond);

void BM_MemTable_Locate(benchmark::State &state)
{
    TExMemoryData t;
    Layout(t);
    t.Open();
    Fill(t, kDraws);
    // The key is (2089, 100), the last record Fill writes, so the search must pass every record.
    const platform::Variant key(std::vector<platform::Variant>{1990 + (kDraws - 1) / 100, (kDraws - 1) % 100 + 1});
    for (auto _ : state) {
        // Rewinding each time makes every Locate start from the first record.
        t.First();
        benchmark::DoNotOptimize(t.Locate("YEAR;DRAW", key, 0)); // the last draw: a full pass
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_MemTable_Locate)->Unit(benchmark::kMillisecond);

// Appending while a grid follows the table (controls not disabled): the
// grid's work per record must stay constant.
void BM_MemTable_AppendWithGrid(benchmark::State &state)
{
    for (auto _ : state) {
        TExMemoryData t;
        Layout(t);
        t.Open();
        TDataSource src(&t);
        platform::DataSetModel model;
        model.SetDataSource(&src);
        Fill(t, kDraws);
        // Delivers any queued notifications, so the model's handling of them is counted in the
        // timing.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_MemTable_AppendWithGrid)->Unit(benchmark::kMillisecond);

// One screen of the grid (40 rows x all columns) anywhere in the table.
void BM_MemTable_GridPage(benchmark::State &state)
{
    TExMemoryData t;
    Layout(t);
    t.Open();
    Fill(t, kDraws);
    TDataSource src(&t);
    platform::DataSetModel model;
    model.SetDataSource(&src);
    int top = 0;
    for (auto _ : state) {
        for (int r = top; r < top + 40; ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c)));
        // Stepping by 997 modulo 9960 keeps top + 40 within the 10,000 rows, so each page is full.
        top = (top + 997) % (kDraws - 40);
    }
    // Counted in rows, not in cells.
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_MemTable_GridPage)->Unit(benchmark::kMicrosecond);

// The floor: the same draws in a plain vector of records.
struct Draw {
    double date;
    int year, draw;
    int balls[kBalls];
};

void BM_Vector_AppendScanFind(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<Draw> v;
        for (int i = 0; i < kDraws; ++i) {
            Draw d{i * 3.5, 1990 + i / 100, i % 100 + 1, {}};
            for (int b = 0; b < kBalls; ++b) d.balls[b] = (i * 7 + b * 11) % 49 + 1;
            v.push_back(d);
        }
        long long sum = 0;
        for (const Draw &d : v) sum += d.year + d.draw;
        // The same last key as the Locate benchmark, (2089, 100).
        const int year = 1990 + (kDraws - 1) / 100, draw = (kDraws - 1) % 100 + 1;
        for (const Draw &d : v)
            if (d.year == year && d.draw == draw) { sum += 1; break; }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Vector_AppendScanFind)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
