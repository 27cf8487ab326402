// Index files beside SQLite on the same keys: a table of N records with a
// 10-character key field (random keys, some repeated), and for each format
//   Build   the index made from the whole table (records read, keys sorted,
//           pages written); SQLite: CREATE INDEX on a table of the same rows
//   Seek    the record of a key that is there; SQLite: the first row whose
//           key is at least it, through the index
//   Insert  one record appended and its key added to the index; SQLite: one
//           row inserted into the indexed table (one transaction each)
// at N = 10^5 and 10^6. The records also hold a date (a few records a day,
// as draws come), and the Build_Dates benchmarks index that instead.
// Counters: index_bytes (the index file; for SQLite what the index adds to
// the database), key_bytes (N x the key's stored width: 10 for the text,
// 8 for the date) and entry_bytes (key_bytes + 4 a record number).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/SqlitePeer.h"
#include "xbase/xb_cdx.h"
#include "xbase/xb_fld.h"
#include "xbase/xb_ntx.h"

namespace fs = std::filesystem;

namespace {

constexpr int kKeyLength = 10;
constexpr int kRecordLength = 1 + kKeyLength + 8;
// Julian day of 1 January 1900.
constexpr std::int32_t kFirstDay = 2415021;

// Writes index upkeep after every record write, as the table handler does.
class Table : public XBO_dBaseFld {
public:
    using XBO_dBaseFld::XBO_dBaseFld;
    void RecordEvent(std::uint8_t event, std::int32_t value) override
    {
        if (event == xbevAfterWrite && Index)
            Index->RecordChanged(value == 0 ? RecNo() : value, value == 0);
        XBO_dBaseFld::RecordEvent(event, value);
    }
    XBobjIndexFile *Index = nullptr;
};

// A folder of the run's own, removed at the end.
fs::path Folder()
{
    static const struct Work {
        fs::path path = fs::temp_directory_path() / ("prognovik_bench_index_" + std::to_string(::getpid()));
        Work() { fs::create_directories(path); }
        ~Work()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } work;
    return work.path;
}

std::string RandomKey(std::mt19937_64 &rng)
{
    std::string k(kKeyLength, ' ');
    for (char &c : k)
        c = static_cast<char>('A' + rng() % 26);
    return k;
}

// N keys, one in eight a repeat of an earlier one.
const std::vector<std::string> &Keys(int n)
{
    static std::map<int, std::vector<std::string>> cache;
    auto &keys = cache[n];
    if (keys.empty()) {
        std::mt19937_64 rng(1234);
        keys.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            keys.push_back(i > 0 && rng() % 8 == 0 ? keys[rng() % static_cast<size_t>(i)] : RandomKey(rng));
    }
    return keys;
}

// Record i's date: about three records a day.
std::int32_t Day(int i)
{
    return kFirstDay + i / 3 + (i % 7 == 0 ? 1 : 0);
}

std::string DateText(std::int32_t julian)
{
    // Civil date from a Julian day number.
    std::int64_t a = julian + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
    std::int64_t d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    const int day = static_cast<int>(e - (153 * m + 2) / 5 + 1), month = static_cast<int>(m + 3 - 12 * (m / 10));
    const int year = static_cast<int>(100 * b + d - 4800 + m / 10);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
    return buf;
}

// The table of N records K C 10, D D, written once per N.
fs::path TableFile(int n)
{
    const fs::path path = Folder() / ("T" + std::to_string(n) + ".DBF");
    if (fs::exists(path))
        return path;
    const std::vector<std::string> &keys = Keys(n);
    std::string bytes(32 + 2 * 32 + 1, '\0');
    const auto put16 = [&](size_t at, std::uint32_t v) {
        bytes[at] = static_cast<char>(v);
        bytes[at + 1] = static_cast<char>(v >> 8);
    };
    bytes[0] = 0x03;
    bytes[1] = 124;
    bytes[2] = 1;
    bytes[3] = 1;
    for (int i = 0; i < 4; ++i)
        bytes[4 + static_cast<size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(n) >> (8 * i));
    put16(8, 32 + 2 * 32 + 1);
    put16(10, kRecordLength);
    bytes.replace(32, 1, "K");
    bytes[32 + 11] = 'C';
    bytes[32 + 16] = kKeyLength;
    bytes.replace(64, 1, "D");
    bytes[64 + 11] = 'D';
    bytes[64 + 16] = 8;
    bytes[96] = 0x0D;
    bytes.reserve(bytes.size() + static_cast<size_t>(n) * kRecordLength + 1);
    for (int i = 0; i < n; ++i) {
        bytes += ' ';
        bytes += keys[static_cast<size_t>(i)];
        bytes += DateText(Day(i));
    }
    bytes += '\x1A';
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// A copy of the table to change, with an index of the format built on it.
struct Indexed {
    fs::path tablePath;
    std::unique_ptr<Table> table;
    std::unique_ptr<XBobjIndexFile> index;

    Indexed(int n, const std::string &format)
    {
        tablePath = Folder() / ("W" + format + ".DBF");
        fs::copy_file(TableFile(n), tablePath, fs::copy_options::overwrite_existing);
        table = std::make_unique<Table>(tablePath.string(), "", true, false);
        const std::string indexPath = (Folder() / ("W" + format + "." + format)).string();
        if (format == "NTX")
            index = std::make_unique<XBobjNTXFile>(table.get(), indexPath, true, true);
        else
            index = std::make_unique<XBobjCDXFile>(table.get(), indexPath, true, true);
        index->TagAdd("K", "K", false, true, "");
        table->Index = index.get();
        Tag().TagOpen(0);
    }
    ~Indexed()
    {
        table->Index = nullptr;
        index.reset();
        table.reset();
    }
    XBobjIndexTag &Tag() { return *index->TagByIndex(0); }
};

std::unique_ptr<XBobjIndexFile> MakeIndex(const std::string &format, Table *table, const std::string &path)
{
    if (format == "NTX")
        return std::make_unique<XBobjNTXFile>(table, path, true, true);
    return std::make_unique<XBobjCDXFile>(table, path, true, true);
}

void SizeCounters(benchmark::State &state, std::uintmax_t bytes, int n, int width)
{
    state.counters["index_bytes"] = static_cast<double>(bytes);
    state.counters["key_bytes"] = static_cast<double>(n) * width;
    state.counters["entry_bytes"] = static_cast<double>(n) * (width + 4);
}

void Build(benchmark::State &state, const std::string &format, const std::string &key = "K")
{
    const int n = static_cast<int>(state.range(0));
    Table table(TableFile(n).string(), "", false, false);
    const std::string path = (Folder() / ("B." + format)).string();
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<XBobjIndexFile> index = MakeIndex(format, &table, path);
        index->TagAdd("K", key, false, true, "");
        index->Close();
        bytes = fs::file_size(path);
    }
    SizeCounters(state, bytes, n, key == "K" ? kKeyLength : 8);
    state.SetItemsProcessed(state.iterations() * n);
}

void Seek(benchmark::State &state, const std::string &format)
{
    const int n = static_cast<int>(state.range(0));
    Indexed ix(n, format);
    const std::vector<std::string> &keys = Keys(n);
    std::mt19937_64 rng(99);
    XBobjIndexKeyData key(xbKeyRoom);
    std::int64_t found = 0;
    for (auto _ : state) {
        key.SetAsString(keys[rng() % keys.size()]);
        key.Reference = -1;
        found += ix.Tag().KeyFind(key) != 0;
    }
    if (found != state.iterations())
        state.SkipWithError("a key that is there was not found");
    state.SetItemsProcessed(state.iterations());
}

void Insert(benchmark::State &state, const std::string &format)
{
    const int n = static_cast<int>(state.range(0));
    Indexed ix(n, format);
    std::mt19937_64 rng(7);
    for (auto _ : state) {
        ix.table->BlankRecord();
        ix.table->FieldPut(1, RandomKey(rng));
        ix.table->AppendRec();
    }
    state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------- SQLite

std::unique_ptr<benchpeer::SqlitePeer> Peer(int n, bool dates = false)
{
    auto peer = std::make_unique<benchpeer::SqlitePeer>(Folder() / "peer.db", dates ? "REAL" : "TEXT");
    peer->Begin();
    const std::vector<std::string> &keys = Keys(n);
    for (int i = 0; i < n; ++i) {
        if (dates)
            peer->Insert(static_cast<double>(Day(i)), i + 1);
        else
            peer->Insert(keys[static_cast<size_t>(i)], i + 1);
    }
    peer->Commit();
    return peer;
}

void SqliteBuild(benchmark::State &state, bool dates)
{
    const int n = static_cast<int>(state.range(0));
    auto peer = Peer(n, dates);
    const std::uintmax_t table = peer->FileSize();
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        peer->CreateIndex();
        state.PauseTiming();
        bytes = peer->FileSize() - table;
        peer->DropIndex();
        peer->Exec("VACUUM");
        state.ResumeTiming();
    }
    SizeCounters(state, bytes, n, dates ? 8 : kKeyLength);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Sqlite_Build(benchmark::State &state) { SqliteBuild(state, false); }
void BM_Sqlite_Build_Dates(benchmark::State &state) { SqliteBuild(state, true); }

void BM_Sqlite_Seek(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    auto peer = Peer(n);
    peer->CreateIndex();
    const std::vector<std::string> &keys = Keys(n);
    std::mt19937_64 rng(99);
    std::int64_t found = 0;
    for (auto _ : state)
        found += peer->Seek(keys[rng() % keys.size()]) != 0;
    if (found != state.iterations())
        state.SkipWithError("a key that is there was not found");
    state.SetItemsProcessed(state.iterations());
}

void BM_Sqlite_Insert(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    auto peer = Peer(n);
    peer->CreateIndex();
    std::mt19937_64 rng(7);
    std::int64_t r = n;
    for (auto _ : state)
        peer->Insert(RandomKey(rng), ++r);
    state.SetItemsProcessed(state.iterations());
}

void BM_Ntx_Build(benchmark::State &state) { Build(state, "NTX"); }
void BM_Ntx_Seek(benchmark::State &state) { Seek(state, "NTX"); }
void BM_Ntx_Insert(benchmark::State &state) { Insert(state, "NTX"); }
void BM_Cdx_Build(benchmark::State &state) { Build(state, "CDX"); }
void BM_Ntx_Build_Dates(benchmark::State &state) { Build(state, "NTX", "D"); }
void BM_Cdx_Build_Dates(benchmark::State &state) { Build(state, "CDX", "D"); }
void BM_Cdx_Seek(benchmark::State &state) { Seek(state, "CDX"); }
void BM_Cdx_Insert(benchmark::State &state) { Insert(state, "CDX"); }

} // namespace

BENCHMARK(BM_Ntx_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cdx_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ntx_Build_Dates)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cdx_Build_Dates)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Build_Dates)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ntx_Seek)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Cdx_Seek)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Sqlite_Seek)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ntx_Insert)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Cdx_Insert)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Sqlite_Insert)->Arg(100000)->Arg(1000000);

BENCHMARK_MAIN();
