// The DBF table file on a table of 200,000 draws in the program's own schema:
// DATE D(8), YEAR N(9), DRAW N(9) and six balls P1..P6 N(15). Appends go to an
// exclusively opened table; reads run from the first record to the last
// (scan) and in a fixed pseudo-random order.
//
// Two ways on our side: the field API users call (BlankRecord, DatePut,
// NumberPut, AppendRec; GetRec, DateGet, NumberGet: the *Typed benchmarks),
// and the record bytes written and read by the benchmark itself (the table
// file alone). shapelib's DBFWriteIntegerAttribute / DBFReadIntegerAttribute
// (and its string attribute for the date, which it has no type for) do the
// same work on the same schema beside ours. The peer is given what ours
// has: one handle over the whole run, its own record buffer, no locks and
// no flush to the disk.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "xbase/Dates.h"
#include "xbase/TableBuilders.h"
#include "xbase/Fields.h"

#ifdef PROGNOVIK_HAVE_SHAPELIB
#include <shapefil.h>
#endif

namespace {

constexpr int kRecords = 200000;
// Each benchmark walks all 200,000 draws once per iteration, so its items processed are iterations
// times kRecords.
constexpr int kBalls = 6;

// The position in kFields sets each field's number: ours are 1-based (DATE is field 1, P6 is field
// 9), shapelib's are 0-based.
struct FieldDef {
    const char *name;
    char type;
    int width;
};
constexpr FieldDef kFields[] = {{"DATE", 'D', 8}, {"YEAR", 'N', 9},  {"DRAW", 'N', 9},  {"P1", 'N', 15},
                                {"P2", 'N', 15},  {"P3", 'N', 15},   {"P4", 'N', 15},   {"P5", 'N', 15},
                                {"P6", 'N', 15}};
constexpr int kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

// Draw r (0-based): 104 draws a year, two a week from 3 January 2000.
struct Draw {
    int y, m, d;
    // The day number plus the DBF date's JulianOffset, the form DatePut takes.
    std::int32_t julian;
    int year, draw;
    int balls[kBalls];
};

const std::vector<Draw> &Draws()
{
    // Built once, on first call, and shared by every writer; the append benchmarks call Draws()
    // before their timed loop so building the vector is not timed.
    static const std::vector<Draw> draws = [] {
        std::vector<Draw> v(kRecords);
        const std::int64_t first = xbEncodeDate(2000, 1, 3);
        for (int r = 0; r < kRecords; ++r) {
            Draw &w = v[static_cast<size_t>(r)];
            // Two draws a week, three then four days apart: r = 0 is the first day, r = 1 is three
            // days later, r = 2 is seven days later, r = 3 is ten.
            const std::int64_t day = first + (r / 2) * 7 + (r % 2) * 3;
            xbDecodeDate(day, w.y, w.m, w.d);
            w.julian = static_cast<std::int32_t>(day + xbDBFDate().JulianOffset);
            w.year = w.y;
            // Counts 1 to 104 within each year's worth of draws: r = 103 gives 104, r = 104 gives
            // 1 again.
            w.draw = r % 104 + 1;
            // Each ball is in 1..49; for r = 0 the six balls are 1, 14, 27, 40, 4 and 17.
            for (int k = 0; k < kBalls; ++k)
                w.balls[k] = (r * 7 + k * 13) % 49 + 1;
        }
        return v;
    }();
    return draws;
}

std::string TempPath(const std::string &name)
{
    // The process id in the name keeps two runs at the same time from sharing files.
    return (std::filesystem::temp_directory_path() / ("bench_xbase_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// An empty table of the draws schema, written by the table builder.
void CreateEmptyTable(const std::string &path)
{
    // The old file goes first, so the builder starts with no table and writes only the header of
    // an empty one.
    std::filesystem::remove(path);
    XBO_DBFBuild b(path);
    for (const FieldDef &f : kFields)
        b.InsertField(f.name, f.type, f.width, 0);
    b.Complete();
}

// ---------------------------------------------------------------- record bytes

void PutInt(char *field, int width, long long value)
{
    // Digits are written from the end of the field backwards, so the number ends right-aligned: 42
    // in width 9 becomes seven spaces and "42".
    char *p = field + width;
    bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the most negative long long from overflowing.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && p > field);
    // The minus sign and the space padding are written only while room is left before the field's
    // start.
    if (negative && p > field)
        *--p = '-';
    while (p > field)
        *--p = ' ';
}

// Skips leading spaces and an optional minus, then reads digits up to the first non-digit or the
// field's end: "       42" gives 42.
long long GetInt(const char *field, int width)
{
    int i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    bool negative = false;
    if (i < width && field[i] == '-') {
        negative = true;
        ++i;
    }
    long long v = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i)
        v = v * 10 + (field[i] - '0');
    return negative ? -v : v;
}

void AppendBytes(XBO_dBaseDBF &t)
{
    for (const Draw &w : Draws()) {
        // The values are written straight into the table's record buffer, which AppendRec then
        // adds as a new record.
        char *rec = t.Record();
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", w.y, w.m, w.d);
        // Only the eight date characters are copied, not the terminator; with PutInt filling every
        // width, each field of the previous record is overwritten.
        std::memcpy(rec + t.FieldDesc(1)->Offset, date, 8);
        PutInt(rec + t.FieldDesc(2)->Offset, 9, w.year);
        PutInt(rec + t.FieldDesc(3)->Offset, 9, w.draw);
        for (int k = 0; k < kBalls; ++k)
            PutInt(rec + t.FieldDesc(4 + k)->Offset, 15, w.balls[k]);
        t.AppendRec();
    }
}

long long SumBytes(const XBO_dBaseDBF &t)
{
    const char *rec = t.Record();
    // The date field "20000103" reads as the integer 20000103; the sum only makes every field be
    // read.
    long long sum = GetInt(rec + t.FieldDesc(1)->Offset, 8);
    for (int k = 1; k < kFieldCount; ++k)
        sum += GetInt(rec + t.FieldDesc(k + 1)->Offset, kFields[k].width);
    return sum;
}

// ---------------------------------------------------------------- field API

void AppendTyped(XBO_dBaseFld &t)
{
    for (const Draw &w : Draws()) {
        t.BlankRecord();
        t.DatePut(1, w.julian);
        t.NumberPut(2, w.year);
        t.NumberPut(3, w.draw);
        for (int k = 0; k < kBalls; ++k)
            t.NumberPut(4 + k, w.balls[k]);
        t.AppendRec();
    }
}

double SumTyped(XBO_dBaseFld &t)
{
    // The sum of the date and the eight numbers keeps each field's read from being optimised away.
    double sum = t.DateGet(1);
    for (int k = 2; k <= kFieldCount; ++k)
        sum += t.NumberGet(k);
    return sum;
}

// The table the read benchmarks share, written once through the field API.
const std::string &ReadTable()
{
    // Written once, on the first read benchmark, so the typed and byte scans and the random reads
    // all read the same file; RemoveBenchFiles deletes it at exit.
    static const std::string path = [] {
        const std::string p = TempPath("read.dbf");
        CreateEmptyTable(p);
        XBO_dBaseFld t(p, "", true, false);
        AppendTyped(t);
        return p;
    }();
    return path;
}

std::vector<int> RandomOrder()
{
    std::vector<int> order(kRecords);
    // The fixed seed gives the same order on every run and to both libraries. Picks are
    // independent, so some records are read more than once and some never.
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> pick(0, kRecords - 1);
    for (int &n : order)
        n = pick(gen);
    return order;
}

void BM_Dbf_AppendTyped(benchmark::State &state)
{
    const std::string path = TempPath("append_typed.dbf");
    // Builds the draws before the timed loop.
    Draws();
    for (auto _ : state) {
        // Only creating the empty table is left out of the time; opening it and the appends are
        // timed.
        state.PauseTiming();
        CreateEmptyTable(path);
        state.ResumeTiming();
        XBO_dBaseFld t(path, "", true, false);
        AppendTyped(t);
        benchmark::DoNotOptimize(t.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    std::filesystem::remove(path);
}

void BM_Dbf_ScanTyped(benchmark::State &state)
{
    const std::string &path = ReadTable();
    for (auto _ : state) {
        XBO_dBaseFld t(path, "", false, false);
        double sum = 0;
        // Reads from the first record until Eof, one GetRec per record.
        for (t.GetRec(xbgrFirst); !t.Eof(); t.GetRec(xbgrNext))
            sum += SumTyped(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Dbf_Append(benchmark::State &state)
{
    const std::string path = TempPath("append.dbf");
    Draws();
    for (auto _ : state) {
        state.PauseTiming();
        CreateEmptyTable(path);
        state.ResumeTiming();
        XBO_dBaseDBF t(path, "", true, false);
        AppendBytes(t);
        benchmark::DoNotOptimize(t.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    std::filesystem::remove(path);
}

void BM_Dbf_Scan(benchmark::State &state)
{
    const std::string &path = ReadTable();
    for (auto _ : state) {
        XBO_dBaseDBF t(path, "", false, false);
        long long sum = 0;
        for (t.GetRec(xbgrFirst); !t.Eof(); t.GetRec(xbgrNext))
            sum += SumBytes(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Dbf_RandomRead(benchmark::State &state)
{
    const std::string &path = ReadTable();
    const std::vector<int> order = RandomOrder();
    for (auto _ : state) {
        XBO_dBaseFld t(path, "", false, false);
        double sum = 0;
        for (int n : order) {
            // Our record numbers start at 1 and the order's at 0: n = 0 reads record 1.
            t.GetRec(n + 1);
            sum += SumTyped(t);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

#ifdef PROGNOVIK_HAVE_SHAPELIB
DBFHandle ShapelibCreate(const std::string &path)
{
    DBFHandle h = DBFCreate(path.c_str());
    // The date gets a native 'D' field, written and read as a string, because shapelib has no date
    // type.
    DBFAddNativeFieldType(h, kFields[0].name, 'D', 8, 0);
    for (int k = 1; k < kFieldCount; ++k)
        DBFAddField(h, kFields[k].name, FTInteger, kFields[k].width, 0);
    return h;
}

void ShapelibAppend(DBFHandle h)
{
    // Writing row r, which equals the current record count, appends a record.
    int r = 0;
    for (const Draw &w : Draws()) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", w.y, w.m, w.d);
        DBFWriteStringAttribute(h, r, 0, date);
        DBFWriteIntegerAttribute(h, r, 1, w.year);
        DBFWriteIntegerAttribute(h, r, 2, w.draw);
        for (int k = 0; k < kBalls; ++k)
            DBFWriteIntegerAttribute(h, r, 3 + k, w.balls[k]);
        ++r;
    }
}

double ShapelibSum(DBFHandle h, int r)
{
    const char *date = DBFReadStringAttribute(h, r, 0);
    // atoi reads the YYYYMMDD string as one integer, as GetInt does on our side.
    double sum = std::atoi(date);
    for (int k = 1; k < kFieldCount; ++k)
        sum += DBFReadIntegerAttribute(h, r, k);
    return sum;
}

const std::string &ShapelibReadTable()
{
    static const std::string path = [] {
        const std::string p = TempPath("shp_read.dbf");
        DBFHandle h = ShapelibCreate(p);
        ShapelibAppend(h);
        DBFClose(h);
        return p;
    }();
    return path;
}

void BM_Shapelib_Append(benchmark::State &state)
{
    const std::string path = TempPath("shp_append.dbf");
    Draws();
    for (auto _ : state) {
        // Here creating the table, the appends and the close are all inside the timed loop.
        DBFHandle h = ShapelibCreate(path);
        ShapelibAppend(h);
        DBFClose(h);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    std::filesystem::remove(path);
}

void BM_Shapelib_Scan(benchmark::State &state)
{
    const std::string &path = ShapelibReadTable();
    for (auto _ : state) {
        DBFHandle h = DBFOpen(path.c_str(), "rb");
        double sum = 0;
        // The row count comes from the file's header.
        const int n = DBFGetRecordCount(h);
        for (int r = 0; r < n; ++r)
            sum += ShapelibSum(h, r);
        DBFClose(h);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Shapelib_RandomRead(benchmark::State &state)
{
    const std::string &path = ShapelibReadTable();
    const std::vector<int> order = RandomOrder();
    for (auto _ : state) {
        DBFHandle h = DBFOpen(path.c_str(), "rb");
        double sum = 0;
        // The shared order holds 0-based rows, as shapelib numbers them.
        for (int r : order)
            sum += ShapelibSum(h, r);
        DBFClose(h);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
#endif

} // namespace

BENCHMARK(BM_Dbf_AppendTyped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dbf_ScanTyped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dbf_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dbf_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dbf_RandomRead)->Unit(benchmark::kMillisecond);
#ifdef PROGNOVIK_HAVE_SHAPELIB
BENCHMARK(BM_Shapelib_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shapelib_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shapelib_RandomRead)->Unit(benchmark::kMillisecond);
#endif

// The memo benchmarks (bench_memo.cpp) remove their own files.
void RemoveBenchFiles()
{
    // With the error_code overload, a missing file is skipped without an exception; the append
    // files are removed by their own benchmarks.
    std::error_code ec;
    std::filesystem::remove(TempPath("read.dbf"), ec);
    std::filesystem::remove(TempPath("shp_read.dbf"), ec);
}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after Shutdown, once no benchmark reads the shared tables.
    RemoveBenchFiles();
    return 0;
}
