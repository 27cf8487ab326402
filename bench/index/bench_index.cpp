// Index files beside SQLite on the same keys: a table of N records with a
// 10-character key field (random keys, some repeated), and for each format
//   Build   the index made from the whole table (records read, keys sorted,
//           pages written); SQLite: CREATE INDEX on a table of the same rows
//   Seek    the record of a key that is there; SQLite: the first row whose
//           key is at least it, through the index
//   Insert  one record appended and its key added to the index; SQLite: one
//           row inserted into the indexed table (one transaction each)
// at N = 10^5 and 10^6. Counters: index_bytes (the index file; for SQLite
// what the index adds to the database) and key_bytes (N x 10).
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

// The table of N records K C 10, written once per N.
fs::path TableFile(int n)
{
    const fs::path path = Folder() / ("T" + std::to_string(n) + ".DBF");
    if (fs::exists(path))
        return path;
    const std::vector<std::string> &keys = Keys(n);
    std::string bytes(32 + 32 + 1, '\0');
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
    put16(8, 65);
    put16(10, 1 + kKeyLength);
    bytes.replace(32, 1, "K");
    bytes[32 + 11] = 'C';
    bytes[32 + 16] = kKeyLength;
    bytes[64] = 0x0D;
    bytes.reserve(bytes.size() + static_cast<size_t>(n) * (kKeyLength + 1) + 1);
    for (const std::string &k : keys) {
        bytes += ' ';
        bytes += k;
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

void Build(benchmark::State &state, const std::string &format)
{
    const int n = static_cast<int>(state.range(0));
    Table table(TableFile(n).string(), "", false, false);
    const std::string path = (Folder() / ("B." + format)).string();
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<XBobjIndexFile> index = MakeIndex(format, &table, path);
        index->TagAdd("K", "K", false, true, "");
        index->Close();
        bytes = fs::file_size(path);
    }
    state.counters["index_bytes"] = static_cast<double>(bytes);
    state.counters["key_bytes"] = static_cast<double>(n) * kKeyLength;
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

std::unique_ptr<benchpeer::SqlitePeer> Peer(int n)
{
    auto peer = std::make_unique<benchpeer::SqlitePeer>(Folder() / "peer.db", "TEXT");
    peer->Begin();
    std::int64_t r = 0;
    for (const std::string &k : Keys(n))
        peer->Insert(k, ++r);
    peer->Commit();
    return peer;
}

void BM_Sqlite_Build(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    auto peer = Peer(n);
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
    state.counters["index_bytes"] = static_cast<double>(bytes);
    state.counters["key_bytes"] = static_cast<double>(n) * kKeyLength;
    state.SetItemsProcessed(state.iterations() * n);
}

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
void BM_Cdx_Seek(benchmark::State &state) { Seek(state, "CDX"); }
void BM_Cdx_Insert(benchmark::State &state) { Insert(state, "CDX"); }

} // namespace

BENCHMARK(BM_Ntx_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cdx_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ntx_Seek)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Cdx_Seek)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Sqlite_Seek)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ntx_Insert)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Cdx_Insert)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Sqlite_Insert)->Arg(100000)->Arg(1000000);

BENCHMARK_MAIN();
