// The DBF table file on a draws-shaped table of 200,000 records: the draw
// date as yyyymmdd, year, draw number and seven balls, all numeric fields.
// Appends go to an exclusively opened table; reads run from the first record
// to the last (scan) and in a fixed pseudo-random order. shapelib's
// DBFWriteIntegerAttribute / DBFReadIntegerAttribute do the same work on the
// same schema beside ours.
//
// Our side formats and parses the numbers in the record itself, as the field
// access over the table file does: text right-aligned in the field.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "xbase/xb_DBF.h"

#ifdef PROGNOVIK_HAVE_SHAPELIB
#include <shapefil.h>
#endif

namespace {

constexpr int kRecords = 200000;

struct FieldDef {
    const char *name;
    int width;
};
constexpr FieldDef kFields[] = {{"DATE", 8}, {"YEAR", 4}, {"DRAW", 4}, {"P1", 2}, {"P2", 2},
                                {"P3", 2},   {"P4", 2},   {"P5", 2},   {"P6", 2}, {"P7", 2}};
constexpr int kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

// Field k of record r (0-based).
int Value(int r, int k)
{
    switch (k) {
    case 0:
        return 20000101 + (r / 104) * 10000 % 990000 + (r % 12) * 100 + r % 28;
    case 1:
        return 2000 + r / 104;
    case 2:
        return r % 104 + 1;
    default:
        return (r * 7 + k * 13) % 49 + 1;
    }
}

std::string TempPath(const std::string &name)
{
    return (std::filesystem::temp_directory_path() / ("bench_xbase_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// An empty table of the draws schema, as the table builder writes it.
void CreateEmptyTable(const std::string &path)
{
    const int headerLength = 32 + 32 * kFieldCount + 1;
    int recordLength = 1;
    for (const FieldDef &f : kFields)
        recordLength += f.width;
    std::string h(static_cast<size_t>(headerLength), '\0');
    h[0] = 0x03;
    h[1] = 26;
    h[2] = 1;
    h[3] = 1;
    h[8] = static_cast<char>(headerLength & 0xFF);
    h[9] = static_cast<char>(headerLength >> 8);
    h[10] = static_cast<char>(recordLength & 0xFF);
    h[11] = static_cast<char>(recordLength >> 8);
    for (int i = 0; i < kFieldCount; ++i) {
        char *d = &h[static_cast<size_t>(32 + 32 * i)];
        std::memcpy(d, kFields[i].name, std::strlen(kFields[i].name));
        d[11] = 'N';
        d[16] = static_cast<char>(kFields[i].width);
    }
    h[static_cast<size_t>(headerLength - 1)] = 0x0D;
    h += '\x1A';
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(h.data(), static_cast<std::streamsize>(h.size()));
}

void PutInt(char *field, int width, int value)
{
    char *p = field + width;
    bool negative = value < 0;
    unsigned v = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && p > field);
    if (negative && p > field)
        *--p = '-';
    while (p > field)
        *--p = ' ';
}

int GetInt(const char *field, int width)
{
    int i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    bool negative = false;
    if (i < width && field[i] == '-') {
        negative = true;
        ++i;
    }
    int v = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i)
        v = v * 10 + (field[i] - '0');
    return negative ? -v : v;
}

void AppendAll(XBO_dBaseDBF &t)
{
    for (int r = 0; r < kRecords; ++r) {
        char *rec = t.Record();
        for (int k = 0; k < kFieldCount; ++k)
            PutInt(rec + t.FieldDesc(k + 1)->Offset, kFields[k].width, Value(r, k));
        t.AppendRec();
    }
}

long long SumRecord(const XBO_dBaseDBF &t)
{
    long long sum = 0;
    const char *rec = t.Record();
    for (int k = 0; k < kFieldCount; ++k)
        sum += GetInt(rec + t.FieldDesc(k + 1)->Offset, kFields[k].width);
    return sum;
}

// The table the read benchmarks share, written once.
const std::string &ReadTable()
{
    static const std::string path = [] {
        const std::string p = TempPath("read.dbf");
        CreateEmptyTable(p);
        XBO_dBaseDBF t(p, "", true, false);
        AppendAll(t);
        return p;
    }();
    return path;
}

std::vector<int> RandomOrder()
{
    std::vector<int> order(kRecords);
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> pick(0, kRecords - 1);
    for (int &n : order)
        n = pick(gen);
    return order;
}

void BM_Dbf_Append(benchmark::State &state)
{
    const std::string path = TempPath("append.dbf");
    for (auto _ : state) {
        CreateEmptyTable(path);
        XBO_dBaseDBF t(path, "", true, false);
        AppendAll(t);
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
            sum += SumRecord(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Dbf_RandomRead(benchmark::State &state)
{
    const std::string &path = ReadTable();
    const std::vector<int> order = RandomOrder();
    for (auto _ : state) {
        XBO_dBaseDBF t(path, "", false, false);
        long long sum = 0;
        for (int n : order) {
            t.GetRec(n + 1);
            sum += SumRecord(t);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

#ifdef PROGNOVIK_HAVE_SHAPELIB
DBFHandle ShapelibCreate(const std::string &path)
{
    DBFHandle h = DBFCreate(path.c_str());
    for (const FieldDef &f : kFields)
        DBFAddField(h, f.name, FTInteger, f.width, 0);
    return h;
}

const std::string &ShapelibReadTable()
{
    static const std::string path = [] {
        const std::string p = TempPath("shp_read.dbf");
        DBFHandle h = ShapelibCreate(p);
        for (int r = 0; r < kRecords; ++r)
            for (int k = 0; k < kFieldCount; ++k)
                DBFWriteIntegerAttribute(h, r, k, Value(r, k));
        DBFClose(h);
        return p;
    }();
    return path;
}

void BM_Shapelib_Append(benchmark::State &state)
{
    const std::string path = TempPath("shp_append.dbf");
    for (auto _ : state) {
        DBFHandle h = ShapelibCreate(path);
        for (int r = 0; r < kRecords; ++r)
            for (int k = 0; k < kFieldCount; ++k)
                DBFWriteIntegerAttribute(h, r, k, Value(r, k));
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
        long long sum = 0;
        const int n = DBFGetRecordCount(h);
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < kFieldCount; ++k)
                sum += DBFReadIntegerAttribute(h, r, k);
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
        long long sum = 0;
        for (int r : order)
            for (int k = 0; k < kFieldCount; ++k)
                sum += DBFReadIntegerAttribute(h, r, k);
        DBFClose(h);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
#endif

} // namespace

BENCHMARK(BM_Dbf_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dbf_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dbf_RandomRead)->Unit(benchmark::kMillisecond);
#ifdef PROGNOVIK_HAVE_SHAPELIB
BENCHMARK(BM_Shapelib_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shapelib_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shapelib_RandomRead)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove(TempPath("read.dbf"), ec);
    std::filesystem::remove(TempPath("shp_read.dbf"), ec);
    return 0;
}
