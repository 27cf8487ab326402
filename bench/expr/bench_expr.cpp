// Evaluations per second of an index key and of a filter condition, each
// beside a hand-written function doing the same work: reading the same field
// variables and computing the same result. Then the filter over a DBF table
// of 200,000 draws through the table's own link (reading each record and
// evaluating the condition on it), beside SQLite running the same WHERE over
// a file database of the same rows.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "common/DrawsTable.h"
#include "common/SqlitePeer.h"
#include "xbase/SystemLayer.h"
#include "xbase/Dates.h"
#include "xbase/TableBuilders.h"
#include "xbase/TableLink.h"
#include "xbase/TableHandler.h"
#include "xbase/Fields.h"
#include "xbase/Expression.h"

namespace {

// A field variable reading one member of the current record.
template <class Read>
class RecordVar : public TxbUserDefFieldVar {
public:
    RecordVar(const char *name, std::uint8_t type, Read read) : TxbUserDefFieldVar(name), FType(type), FRead(read) {}
    int VarKind() const override { return 17; }
    bool GetValue(TxbExpValue &value, std::uint8_t &type) override
    {
        FRead(value);
        type = FType;
        return true;
    }
    // Numbers and dates say their type, as a table's fields do.
    std::uint8_t StaticType() const override { return FType == xbrtText ? 0 : FType; }
    double NumberValue() override
    {
        TxbExpValue value;
        FRead(value);
        return value.number;
    }

private:
    std::uint8_t FType;
    Read FRead;
};

struct Record {
    std::string Name;
    double Born = 0;
    double Year = 0;
    double P1 = 0;
};

class RecordLink : public TxbExpUserLink {
public:
    explicit RecordLink(Record &r)
    {
        Add("NAME", xbrtText, [&r](TxbExpValue &v) { v.SetText(r.Name); });
        Add("BORN", xbrtDate, [&r](TxbExpValue &v) { v.SetNumber(r.Born); });
        Add("YEAR", xbrtNumber, [&r](TxbExpValue &v) { v.SetNumber(r.Year); });
        Add("P1", xbrtNumber, [&r](TxbExpValue &v) { v.SetNumber(r.P1); });
    }

private:
    template <class Read>
    void Add(const char *name, std::uint8_t type, Read read)
    {
        AddFieldVar(new RecordVar<Read>(name, type, read));
    }
};

// Ten records the loops walk through, so no result is a constant.
std::vector<Record> Records()
{
    std::vector<Record> rs;
    const char *names[] = {"Smith     ", "Ivanov    ", "Lee       ", "Petrova   ", "O'Neil    "};
    for (int i = 0; i < 10; ++i)
        rs.push_back({names[i % 5], xbDBFDate().FromText("19900315") + i * 97.0, 2020.0 + i % 6, 5.0 + i * 3});
    return rs;
}

void RunExpression(benchmark::State &state, const char *text)
{
    const std::vector<Record> records = Records();
    Record current;
    RecordLink link(current);
    TxbExpHandler h(&link, false, text);
    TxbExpValue v;
    size_t i = 0;
    for (auto _ : state) {
        current = records[i++ % records.size()];
        h.Evaluate(v);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

void RunHand(benchmark::State &state, bool (*work)(TxbExpUserLink &, TxbExpValue &))
{
    const std::vector<Record> records = Records();
    Record current;
    RecordLink link(current);
    TxbExpValue v;
    size_t i = 0;
    for (auto _ : state) {
        current = records[i++ % records.size()];
        benchmark::DoNotOptimize(work(link, v));
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

// UPPER(NAME)+DTOS(BORN) by hand.
bool HandKey(TxbExpUserLink &link, TxbExpValue &out)
{
    std::uint8_t t;
    TxbExpValue name, born;
    link.FieldVars()[0]->GetValue(name, t);
    link.FieldVars()[1]->GetValue(born, t);
    out.SetText(SysUpperCase(name.text) + xbDBFDate().ToStorage(static_cast<std::int32_t>(born.number)));
    return true;
}

// (YEAR = 2024) .AND. (P1 > 10) by hand.
bool HandFilter(TxbExpUserLink &link, TxbExpValue &out)
{
    std::uint8_t t;
    TxbExpValue year, p1;
    link.FieldVars()[2]->GetValue(year, t);
    link.FieldVars()[3]->GetValue(p1, t);
    out.SetBoolean(year.number == 2024 && p1.number > 10);
    return out.boolean;
}

void BM_Expr_UpperDtos(benchmark::State &state) { RunExpression(state, "UPPER(NAME)+DTOS(BORN)"); }
void BM_Expr_YearAndP1(benchmark::State &state) { RunExpression(state, "(YEAR = 2024) .AND. (P1 > 10)"); }
void BM_Hand_UpperDtos(benchmark::State &state) { RunHand(state, HandKey); }
void BM_Hand_YearAndP1(benchmark::State &state) { RunHand(state, HandFilter); }

// Compiling: done once per index or filter, measured for completeness.
void BM_Expr_Compile(benchmark::State &state)
{
    Record current;
    RecordLink link(current);
    TxbExpHandler h(&link);
    for (auto _ : state) {
        h.Compile("UPPER(NAME)+DTOS(BORN)");
        h.Compile("(YEAR = 2024) .AND. (P1 > 10)");
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// ---------------------------------------------------------------- over a table

constexpr int kRows = 200000;
constexpr const char *kFilter = "(YEAR = 2024) .AND. (P1 > 10)";

// Row r of the draws falls on day 2000-01-03 + 3r.
std::int32_t RowDay(int r)
{
    static const std::int32_t first = xbDBFDate().FromText("20000103");
    return first + r * 3;
}

std::string TablePath(const char *ext)
{
    return (std::filesystem::temp_directory_path() / ("bench_expr_" + std::to_string(::getpid()) + ext)).string();
}

// The draws table, DATE D, YEAR N(9), DRAW N(9), P1..P6 N(15), written once.
const std::string &DrawsTable()
{
    static const std::string path = [] {
        const std::string p = TablePath(".dbf");
        std::filesystem::remove(p);
        benchdraws::WriteDbf(p, kRows, RowDay);
        return p;
    }();
    return path;
}

// What a user of an open table does: set the filter and walk the records it
// lets through, counting them. The table is opened once, as SQLite's
// connection below is: each side keeps its file open, and each pass sets
// its condition anew (our filter is compiled and marks the records again,
// SQLite's statement is reset). A table opened shared reads what other
// programs wrote since the last pass; SQLite's connection checks for it at
// each statement.
void FilterDbf(benchmark::State &state, benchpeer::Mode mode)
{
    const std::string &path = DrawsTable();
    std::int64_t matches = 0;
    XBO_dBHandler t(path, false, mode == benchpeer::Mode::Shared, "");
    t.EnableFilter(true);
    for (auto _ : state) {
        t.SetFilterExpression("", false, true); // the same text again would keep its marks
        t.SetFilterExpression(kFilter, false, true);
        matches = 0;
        for (t.GetRec(xbgrFirst); !t.Eof(); t.GetRec(xbgrNext))
            ++matches;
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Expr_FilterDbf(benchmark::State &state) { FilterDbf(state, benchpeer::Mode::Exclusive); }
void BM_Expr_FilterDbf_Shared(benchmark::State &state) { FilterDbf(state, benchpeer::Mode::Shared); }

// The same condition evaluated on every record read in turn (GetRec and
// Evaluate): the record read and the evaluation without the filter's marks.
void BM_Expr_EvaluateDbf(benchmark::State &state)
{
    const std::string &path = DrawsTable();
    std::int64_t matches = 0;
    for (auto _ : state) {
        XBO_dBaseFld t(path, "", false, false);
        TxbExpHandler h(t.ExpLink(), false, kFilter);
        TxbExpValue v;
        matches = 0;
        for (t.GetRec(xbgrFirst); !t.Eof(); t.GetRec(xbgrNext)) {
            h.Evaluate(v);
            matches += v.boolean;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The draws in SQLite, written once: a database file the benchmarks open in
// their mode.
const std::string &DrawsSqlite()
{
    static const std::string path = [] {
        const std::string p = TablePath(".sqlite");
        static benchpeer::SqlitePeer loader(p, "TEXT", benchpeer::Mode::Shared);
        benchdraws::LoadSqlite(loader.Handle(), kRows, RowDay);
        return p;
    }();
    return path;
}

// SQLite: the same WHERE counted by one prepared statement.
void SqliteFilter(benchmark::State &state, benchpeer::Mode mode)
{
    const auto db = benchpeer::SqlitePeer::Open(DrawsSqlite(), mode);
    sqlite3_stmt *count = db->Prepare("SELECT count(*) FROM draws WHERE (YEAR = 2024) AND (P1 > 10)");
    std::int64_t matches = 0;
    for (auto _ : state) {
        sqlite3_reset(count);
        matches = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
        benchmark::DoNotOptimize(matches);
    }
    sqlite3_finalize(count);
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Sqlite_Filter(benchmark::State &state) { SqliteFilter(state, benchpeer::Mode::Exclusive); }
void BM_Sqlite_Filter_Shared(benchmark::State &state) { SqliteFilter(state, benchpeer::Mode::Shared); }

BENCHMARK(BM_Expr_FilterDbf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expr_EvaluateDbf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expr_FilterDbf_Shared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Filter_Shared)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Expr_UpperDtos);
BENCHMARK(BM_Hand_UpperDtos);
BENCHMARK(BM_Expr_YearAndP1);
BENCHMARK(BM_Hand_YearAndP1);
BENCHMARK(BM_Expr_Compile);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove(TablePath(".dbf"), ec);
    return 0;
}
