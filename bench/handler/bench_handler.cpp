// The table handler over a table of 10^6 draws (DATE D, YEAR N 9, DRAW N 9,
// P1..P6 N 15: 117-byte records), beside SQLite on the same rows in a file
// database given what bench/common/SqlitePeer.h gives it (no journal, no
// syncing, the whole file memory-mapped and cached, as our table is read
// through the system's cache):
//   OrderedScan   every record in the order of a CDX tag on DATE (the dates
//                 are spread over the records, so the order jumps about the
//                 file), summing YEAR + P1 of each; SQLite: SELECT YEAR, P1
//                 ORDER BY DATE, through an index on DATE alone (each row
//                 then looked up by its row ID, as we read each record), and
//                 as _Covering through the index on (DATE, YEAR, P1) a user
//                 tuning SQLite for this query would build (the rows never
//                 read): the peer to beat
//   FilteredScan  the filter (YEAR = 2024) .AND. (P1 > 10) marked over the
//                 whole table and the records it lets through read in
//                 record order, summing P2; SQLite: SELECT P2 WHERE the same
// Each iteration is one whole pass. Both sides of a pair run in the same
// mode: without a suffix exclusively (our table opened for this program
// alone and read only, SQLite with locking_mode=EXCLUSIVE), the _Shared
// twins shared (our table and its index opened shared and read only, as the
// program opens its .vdr bases, so that each pass sees what other programs
// wrote; SQLite with its default locking, each statement a read
// transaction of its own).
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

// The same rows in SQLite, written once, with the index on DATE and the
// covering one on (DATE, YEAR, P1); the benchmarks open the file in their
// mode and name the index they are given (INDEXED BY).
const fs::path &DrawsSqlite()
{
    static const fs::path path = [] {
        const fs::path p = Folder() / "draws.sqlite";
        static benchpeer::SqlitePeer loader(p, "TEXT", benchpeer::Mode::Shared);
        benchdraws::LoadSqlite(loader.Handle(), kRows, RowDay);
        loader.Exec("CREATE INDEX draws_date ON draws(DATE)");
        loader.Exec("CREATE INDEX draws_cover ON draws(DATE, YEAR, P1)");
        return p;
    }();
    return path;
}

using benchpeer::Mode;

void HandlerOrderedScan(benchmark::State &state, Mode mode)
{
    XBO_dBHandler t(DrawsTable(), false, mode == Mode::Shared, "");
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

// index: the SQLite index the scan goes through.
void SqliteOrderedScan(benchmark::State &state, Mode mode, const std::string &index)
{
    const auto db = benchpeer::SqlitePeer::Open(DrawsSqlite(), mode);
    const std::string sql = "SELECT YEAR, P1 FROM draws INDEXED BY " + index + " ORDER BY DATE";
    const std::string how = db->Plan(sql);
    const bool covering = index == "draws_cover";
    if (how.find(index) == std::string::npos || (how.find("COVERING") != std::string::npos) != covering ||
        how.find("TEMP B-TREE") != std::string::npos) {
        state.SkipWithError(("not the scan meant: " + how).c_str());
        return;
    }
    sqlite3_stmt *s = db->Prepare(sql);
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

void BM_Handler_OrderedScan(benchmark::State &state) { HandlerOrderedScan(state, Mode::Exclusive); }
void BM_Handler_OrderedScan_Shared(benchmark::State &state) { HandlerOrderedScan(state, Mode::Shared); }
void BM_Sqlite_OrderedScan(benchmark::State &state) { SqliteOrderedScan(state, Mode::Exclusive, "draws_date"); }
void BM_Sqlite_OrderedScan_Shared(benchmark::State &state)
{
    SqliteOrderedScan(state, Mode::Shared, "draws_date");
}
void BM_Sqlite_OrderedScan_Covering(benchmark::State &state)
{
    SqliteOrderedScan(state, Mode::Exclusive, "draws_cover");
}
void BM_Sqlite_OrderedScan_Covering_Shared(benchmark::State &state)
{
    SqliteOrderedScan(state, Mode::Shared, "draws_cover");
}

void HandlerFilteredScan(benchmark::State &state, Mode mode)
{
    XBO_dBHandler t(DrawsTable(), false, mode == Mode::Shared, "");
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

void SqliteFilteredScan(benchmark::State &state, Mode mode)
{
    const auto db = benchpeer::SqlitePeer::Open(DrawsSqlite(), mode);
    sqlite3_stmt *s = db->Prepare(std::string("SELECT P2 FROM draws WHERE ") + kWhere);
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

void BM_Handler_FilteredScan(benchmark::State &state) { HandlerFilteredScan(state, Mode::Exclusive); }
void BM_Handler_FilteredScan_Shared(benchmark::State &state) { HandlerFilteredScan(state, Mode::Shared); }
void BM_Sqlite_FilteredScan(benchmark::State &state) { SqliteFilteredScan(state, Mode::Exclusive); }
void BM_Sqlite_FilteredScan_Shared(benchmark::State &state) { SqliteFilteredScan(state, Mode::Shared); }

BENCHMARK(BM_Handler_OrderedScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_OrderedScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_OrderedScan_Covering)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handler_OrderedScan_Shared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_OrderedScan_Shared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_OrderedScan_Covering_Shared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handler_FilteredScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_FilteredScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handler_FilteredScan_Shared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_FilteredScan_Shared)->Unit(benchmark::kMillisecond);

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
