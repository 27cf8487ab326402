// The index core on a table of 100,000 records with an 8-character key
// ("K" and seven digits, in shuffled order), through the tests' index format
// (512-byte pages of about 27 keys): building the tag from the table,
// 10,000 seeks of keys that exist, a walk over every key, and 10,000 keys
// added one by one. SQLite does the same on one table t(k, r) with an index
// on k (bench/common/SqlitePeer.h): CREATE INDEX, SELECT ... LIMIT 1, and
// inserts into the indexed table inside one transaction. Both sides hold
// their files exclusively: our table and index are opened for this program
// alone, SQLite runs with locking_mode=EXCLUSIVE.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/SqlitePeer.h"
#include "xbase/FakeIndex.h"
#include "xbase/TableBuilders.h"
#include "xbase/Fields.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kProbes = 10000;

std::string KeyOf(int i)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "K%07d", i);
    return buffer;
}

std::vector<int> Shuffled(int n, unsigned seed)
{
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    return order;
}

// The benchmarks' folder, removed at the end (after the table and the peer,
// which are made later and so are freed first).
const std::filesystem::path &Folder()
{
    static const struct Workspace {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("bench_indexcore_" + std::to_string(::getpid()));
        Workspace() { std::filesystem::create_directories(path); }
        ~Workspace()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } workspace;
    return workspace.path;
}

// The table, written once: record i + 1 holds key number order[i].
XBO_dBaseFld &Table()
{
    static std::unique_ptr<XBO_dBaseFld> table = [] {
        const std::string path = (Folder() / "T.DBF").string();
        XBO_DBFBuild build(path);
        build.InsertField("NAME", 'C', 8, 0);
        build.Complete();
        auto t = std::make_unique<XBO_dBaseFld>(path, "", true, false);
        for (int k : Shuffled(kRecords, 1)) {
            t->BlankRecord();
            t->FieldPut(1, KeyOf(k));
            t->AppendRec();
        }
        return t;
    }();
    return *table;
}

fakeindex::Options PageOptions()
{
    fakeindex::Options o;
    o.Capacity = 1000;   // the 512-byte page is the limit
    return o;
}

std::unique_ptr<fakeindex::FakeFile> BuildIndex(const std::string &name)
{
    auto index = std::make_unique<fakeindex::FakeFile>(&Table(), (Folder() / name).string(), true, false,
                                                       PageOptions());
    index->TagAdd("T", "NAME", false, true, "");
    return index;
}

XBobjIndexKeyData Key(const std::string &text, std::int32_t recNo = -1)
{
    XBobjIndexKeyData key;
    key.SetAsString(text);
    key.Reference = recNo;
    return key;
}

benchpeer::SqlitePeer &Peer()
{
    static std::unique_ptr<benchpeer::SqlitePeer> peer = [] {
        auto p = std::make_unique<benchpeer::SqlitePeer>(Folder() / "peer.db", "TEXT", benchpeer::Mode::Exclusive);
        p->Begin();
        const std::vector<int> order = Shuffled(kRecords, 1);
        for (size_t i = 0; i < order.size(); ++i)
            p->Insert(KeyOf(order[i]), static_cast<std::int64_t>(i + 1));
        p->Commit();
        p->CreateIndex();
        return p;
    }();
    return *peer;
}

void BM_IndexCore_Build(benchmark::State &state)
{
    Table();
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildIndex("B").get());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Sqlite_CreateIndex(benchmark::State &state)
{
    benchpeer::SqlitePeer &peer = Peer();
    for (auto _ : state) {
        peer.DropIndex();
        peer.CreateIndex();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_IndexCore_Seek(benchmark::State &state)
{
    auto index = BuildIndex("S");
    XBobjIndexTag &tag = *index->Tag();
    const std::vector<int> probes = Shuffled(kRecords, 2);
    for (auto _ : state)
        for (int i = 0; i < kProbes; ++i)
            benchmark::DoNotOptimize(tag.KeyFind(Key(KeyOf(probes[static_cast<size_t>(i)]))));
    state.SetItemsProcessed(state.iterations() * kProbes);
}

void BM_Sqlite_Seek(benchmark::State &state)
{
    benchpeer::SqlitePeer &peer = Peer();
    const std::vector<int> probes = Shuffled(kRecords, 2);
    for (auto _ : state)
        for (int i = 0; i < kProbes; ++i)
            benchmark::DoNotOptimize(peer.Seek(KeyOf(probes[static_cast<size_t>(i)])));
    state.SetItemsProcessed(state.iterations() * kProbes);
}

void BM_IndexCore_Walk(benchmark::State &state)
{
    auto index = BuildIndex("W");
    XBobjIndexTag &tag = *index->Tag();
    for (auto _ : state) {
        tag.TagOpen(0);
        std::int32_t n = 0;
        while (tag.KeyRead(xbkrNext) != 0)
            ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_IndexCore_Add(benchmark::State &state)
{
    const std::vector<int> keys = Shuffled(kProbes, 3);
    for (auto _ : state) {
        state.PauseTiming();
        auto index = BuildIndex("A");
        XBobjIndexTag &tag = *index->Tag();
        state.ResumeTiming();
        for (int i = 0; i < kProbes; ++i) {
            XBobjIndexKeyData key = Key(KeyOf(keys[static_cast<size_t>(i)]) + "x", kRecords + i + 1);
            tag.KeyAdd(key);
        }
        tag.TagRelease();
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}

void BM_Sqlite_Add(benchmark::State &state)
{
    const std::vector<int> keys = Shuffled(kProbes, 3);
    for (auto _ : state) {
        state.PauseTiming();
        benchpeer::SqlitePeer peer(Folder() / "add.db", "TEXT", benchpeer::Mode::Exclusive);
        peer.Begin();
        const std::vector<int> order = Shuffled(kRecords, 1);
        for (size_t i = 0; i < order.size(); ++i)
            peer.Insert(KeyOf(order[i]), static_cast<std::int64_t>(i + 1));
        peer.Commit();
        peer.CreateIndex();
        state.ResumeTiming();
        peer.Begin();
        for (int i = 0; i < kProbes; ++i)
            peer.Insert(KeyOf(keys[static_cast<size_t>(i)]) + "x", kRecords + i + 1);
        peer.Commit();
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}

} // namespace

BENCHMARK(BM_IndexCore_Build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_CreateIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexCore_Seek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Seek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexCore_Walk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexCore_Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Add)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
