// The table handler over a table of 10^6 draws (DATE D, YEAR N 9, DRAW N 9,
// P1..P6 N 15: 117-byte records), beside SQLite on the same rows in a file
// database given what bench/common/SqlitePeer.h gives it (no journal, no
// syncing, the whole file memory-mapped and cached, as our table is read
// through a mapping):
//   OrderedScan   every record in the order of a CDX tag on DATE (the dates
//                 are spread over the records, so the order jumps about the
//                 file), summing YEAR + P1 of each; SQLite: SELECT YEAR, P1
//                 ORDER BY DATE through an index on DATE
//   FilteredScan  the filter (YEAR = 2024) .AND. (P1 > 10) marked over the
//                 whole table and the records it lets through read in
//                 record order, summing P2; SQLite: SELECT P2 WHERE the same
// Each iteration is one whole pass. The table is opened exclusively, as the
// program opens its bases.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "common/DrawsTable.h"
#include "common/SqlitePeer.h"
#include "xbase/Dates.h"
#include "xbase/TableBuilders.h"
#include "xbase/CdxIndex.h"
#include "xbase/TableHandler.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 1000000;
constexpr const char *kFilter = "(YEAR = 2024) .AND. (P1 > 10)";
constexpr const char *kWhere = "(YEAR = 2024) AND (P1 > 10)";

// The day of row r: a permutation of 0..kRows-1 (kRows and 7919 share no
// factor), so the date order visits the records out of record order.
std::int32_t RowDay(int r)
{
    static const std::int32_t first = xbDBFDate().FromText("19000101");
    return first + static_cast<std::int32_t>((static_cast<std::int64_t>(r) * 7919) % kRows);
}

fs::path Folder()
{
    static const fs::path folder = [] {
        const fs::path p = fs::temp_directory_path() / ("bench_handler_" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

// DRAWS.DBF with DRAWS.CDX (tag DATE), written once.
const std::string &DrawsTable()
{
    static const std::string path = [] {
        const std::string p = (Folder() / "DRAWS.DBF").string();
        benchdraws::WriteDbf(p, kRows, RowDay);
        XBO_dBaseFld t(p, "", true, false);
        XBobjCDXFile cdx(&t, (Folder() / "DRAWS.CDX").string(), true, true);
        cdx.TagAdd("DATE", "DATE", false, true, "");
        cdx.Close();
        return p;
    }();
    return path;
}

// The same rows in SQLite, with an index on DATE.
benchpeer::SqlitePeer &Sqlite()
{
    static benchpeer::SqlitePeer *peer = [] {
        auto *db = new benchpeer::SqlitePeer(Folder() / "draws.sqlite", "TEXT");
        benchdraws::LoadSqlite(db->Handle(), kRows, RowDay);
        db->Exec("CREATE INDEX draws_date ON draws(DATE)");
        return db;
    }();
    return *peer;
}

sqlite3_stmt *Prepare(const std::string &sql)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(Sqlite().Handle(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(Sqlite().Handle()));
    return s;
}

void BM_Handler_OrderedScan(benchmark::State &state)
{
    XBO_dBHandler t(DrawsTable(), false, false, "");
    t.OpenIndexFiles("DRAWS.CDX", "DATE");
    std::int64_t sum = 0, rows = 0;
    for (auto _ : state) {
        sum = rows = 0;
        for (t.GetRec(xbgrFirst); !t.Eof(); t.GetRec(xbgrNext)) {
            sum += static_cast<std::int64_t>(t.NumberGet(2) + t.NumberGet(4));
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    if (rows != kRows)
        state.SkipWithError("not every record was read");
    state.counters["sum"] = static_cast<double>(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Sqlite_OrderedScan(benchmark::State &state)
{
    sqlite3_stmt *plan = Prepare("EXPLAIN QUERY PLAN SELECT YEAR, P1 FROM draws ORDER BY DATE");
    std::string how;
    while (sqlite3_step(plan) == SQLITE_ROW)
        how += reinterpret_cast<const char *>(sqlite3_column_text(plan, 3));
    sqlite3_finalize(plan);
    if (how.find("draws_date") == std::string::npos)
        state.SkipWithError(("no index scan: " + how).c_str());
    sqlite3_stmt *s = Prepare("SELECT YEAR, P1 FROM draws ORDER BY DATE");
    std::int64_t sum = 0, rows = 0;
    for (auto _ : state) {
        sum = rows = 0;
        sqlite3_reset(s);
        while (sqlite3_step(s) == SQLITE_ROW) {
            sum += sqlite3_column_int64(s, 0) + sqlite3_column_int64(s, 1);
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(s);
    if (rows != kRows)
        state.SkipWithError("not every row was read");
    state.counters["sum"] = static_cast<double>(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Handler_FilteredScan(benchmark::State &state)
{
    XBO_dBHandler t(DrawsTable(), false, false, "");
    t.EnableFilter(true);
    t.SetFilterExpression(kFilter, false, true);
    std::int64_t sum = 0, rows = 0;
    for (auto _ : state) {
        t.RebuildFilterSet();   // the whole table marked again
        sum = rows = 0;
        for (t.GetRec(xbgrFirst); !t.Eof(); t.GetRec(xbgrNext)) {
            sum += static_cast<std::int64_t>(t.NumberGet(5));
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["sum"] = static_cast<double>(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Sqlite_FilteredScan(benchmark::State &state)
{
    sqlite3_stmt *s = Prepare(std::string("SELECT P2 FROM draws WHERE ") + kWhere);
    std::int64_t sum = 0, rows = 0;
    for (auto _ : state) {
        sum = rows = 0;
        sqlite3_reset(s);
        while (sqlite3_step(s) == SQLITE_ROW) {
            sum += sqlite3_column_int64(s, 0);
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(s);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["sum"] = static_cast<double>(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_Handler_OrderedScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_OrderedScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handler_FilteredScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_FilteredScan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    return 0;
}
