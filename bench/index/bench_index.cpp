// Index files beside SQLite on the same keys: a table of N records with a
// 10-character key field (random keys, some repeated), and for each format
//   Build   the index made from the whole table (records read, keys sorted,
//           pages written); SQLite: CREATE INDEX on a table of the same rows
//   Seek    the record of a key that is there; SQLite: the first row whose
//           key is at least it, through the index
//   Insert  one record appended and its key added to the index; SQLite: one
//           row inserted into the indexed table (one transaction each)
//   Append, Edit  (no peer) a record appended, or a random record's key
//           changed, through the table handler, as the program writes: the
//           record and its index change whole or not at all
// at N = 10^5 and 10^6. The records also hold a date (a few records a day,
// as draws come), and the Build_Dates benchmarks index that instead, and a
// number (N 12.2, random, some repeated) that the _Numbers benchmarks
// index, seek and insert (SQLite: a REAL column).
//
// SQLite is given what bench/common/SqlitePeer.h says (no journal, the whole
// database mapped and cached, the row ID beside each key, so a seek reads
// the index alone). Both sides of a pair run in the same mode:
//   (no suffix)  exclusive: our table and index opened for this program
//                alone; SQLite with locking_mode=EXCLUSIVE.
//   _Shared      shared: our table and index opened shared and read only,
//                as the program opens a .vdr base, so that every seek sees
//                what other programs wrote; SQLite with its default
//                locking (each seek a read transaction of its own).
// Builds and inserts write the files and are measured exclusively only.
// Counters: index_bytes (the index file; for SQLite what the index adds to
// the database), key_bytes (N x the key's stored width: 10 for the text,
// 8 for the date and the number) and entry_bytes (key_bytes + 4 a record
// number).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/SqlitePeer.h"
#include "xbase/CdxIndex.h"
#include "xbase/Fields.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"
#include "xbase/TableHandler.h"

namespace fs = std::filesystem;

namespace {

constexpr int kKeyLength = 10;
constexpr int kNumberLength = 12;
constexpr int kRecordLength = 1 + kKeyLength + 8 + kNumberLength;

// What an index is made on: the text field K, the number N or the date D.
enum class KeyKind { Text, Numbers, Dates };

const char *KeyField(KeyKind k)
{
    return k == KeyKind::Text ? "K" : k == KeyKind::Numbers ? "N" : "D";
}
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

// N numbers of two decimals below 10^9, one in eight a repeat.
const std::vector<double> &Numbers(int n)
{
    static std::map<int, std::vector<double>> cache;
    auto &numbers = cache[n];
    if (numbers.empty()) {
        std::mt19937_64 rng(4321);
        numbers.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            numbers.push_back(i > 0 && rng() % 8 == 0 ? numbers[rng() % static_cast<size_t>(i)]
                                                       : static_cast<double>(rng() % 100000000000ULL) / 100);
    }
    return numbers;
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

// The table of N records K C 10, D D, N N 12.2, written once per N.
fs::path TableFile(int n)
{
    const fs::path path = Folder() / ("T" + std::to_string(n) + ".DBF");
    if (fs::exists(path))
        return path;
    const std::vector<std::string> &keys = Keys(n);
    const std::vector<double> &numbers = Numbers(n);
    std::string bytes(32 + 3 * 32 + 1, '\0');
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
    put16(8, 32 + 3 * 32 + 1);
    put16(10, kRecordLength);
    bytes.replace(32, 1, "K");
    bytes[32 + 11] = 'C';
    bytes[32 + 16] = kKeyLength;
    bytes.replace(64, 1, "D");
    bytes[64 + 11] = 'D';
    bytes[64 + 16] = 8;
    bytes.replace(96, 1, "N");
    bytes[96 + 11] = 'N';
    bytes[96 + 16] = kNumberLength;
    bytes[96 + 17] = 2;
    bytes[128] = 0x0D;
    bytes.reserve(bytes.size() + static_cast<size_t>(n) * kRecordLength + 1);
    for (int i = 0; i < n; ++i) {
        bytes += ' ';
        bytes += keys[static_cast<size_t>(i)];
        bytes += DateText(Day(i));
        char number[32];
        std::snprintf(number, sizeof number, "%12.2f", numbers[static_cast<size_t>(i)]);
        bytes += number;
    }
    bytes += '\x1A';
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

using benchpeer::Mode;

// A table with an index of the format built on it. For inserts a fresh
// copy of the table, the index made on it, opened exclusively; for seeks
// (reuse) the table and index made once per size, format and key and
// opened in the seek's mode (shared: shared and read only), since a seek
// changes nothing.
struct Indexed {
    fs::path tablePath;
    std::unique_ptr<Table> table;
    std::unique_ptr<XBobjIndexFile> index;

    Indexed(int n, const std::string &format, KeyKind keys = KeyKind::Text, Mode mode = Mode::Exclusive,
            bool reuse = false);
    ~Indexed()
    {
        table->Index = nullptr;
        index.reset();
        table.reset();
    }
    XBobjIndexTag &Tag() { return *index->TagByIndex(0); }
};

// A new index file of the format, or (open) the one at path opened in the
// mode: exclusively for reading and writing, or shared and read only.
std::unique_ptr<XBobjIndexFile> MakeIndex(const std::string &format, Table *table, const std::string &path,
                                          bool open = false, Mode mode = Mode::Exclusive)
{
    const bool create = !open, shared = open && mode == Mode::Shared, writable = !shared;
    if (format == "NTX")
        return std::make_unique<XBobjNTXFile>(table, path, create, create, writable, shared);
    if (format == "NDX")
        return std::make_unique<XBobjNDXFile>(table, path, create, create, writable, shared);
    if (format == "MDX")
        return std::make_unique<XBobjMDXFile>(table, path, create, create, writable, shared);
    return std::make_unique<XBobjCDXFile>(table, path, create, create, writable, shared);
}

Indexed::Indexed(int n, const std::string &format, KeyKind keys, Mode mode, bool reuse)
{
    const std::string stem = reuse ? "S" + format + KeyField(keys) + std::to_string(n) : "W" + format;
    tablePath = Folder() / (stem + ".DBF");
    const std::string indexPath = (Folder() / (stem + "." + format)).string();
    if (!reuse || !fs::exists(indexPath)) {
        fs::copy_file(TableFile(n), tablePath, fs::copy_options::overwrite_existing);
        table = std::make_unique<Table>(tablePath.string(), "", true, false);
        index = MakeIndex(format, table.get(), indexPath);
        index->TagAdd("K", KeyField(keys), false, true, "");
    }
    if (reuse) {
        if (index)
            index->Close();
        index.reset();
        table.reset();
        const bool shared = mode == Mode::Shared;
        table = std::make_unique<Table>(tablePath.string(), "", !shared, shared);
        index = MakeIndex(format, table.get(), indexPath, true, mode);
        if (!index->Opened() || index->TagCount() != 1)
            throw std::runtime_error("the index did not open: " + indexPath);
    }
    table->Index = index.get();
    Tag().TagOpen(0);
}

void SizeCounters(benchmark::State &state, std::uintmax_t bytes, int n, int width)
{
    state.counters["index_bytes"] = static_cast<double>(bytes);
    state.counters["key_bytes"] = static_cast<double>(n) * width;
    state.counters["entry_bytes"] = static_cast<double>(n) * (width + 4);
}

void Build(benchmark::State &state, const std::string &format, KeyKind keys = KeyKind::Text)
{
    const std::string key = KeyField(keys);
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
    SizeCounters(state, bytes, n, keys == KeyKind::Text ? kKeyLength : 8);
    state.SetItemsProcessed(state.iterations() * n);
}

void Seek(benchmark::State &state, const std::string &format, KeyKind kind = KeyKind::Text,
          Mode mode = Mode::Exclusive)
{
    const int n = static_cast<int>(state.range(0));
    Indexed ix(n, format, kind, mode, true);
    const std::vector<std::string> &keys = Keys(n);
    const std::vector<double> &numbers = Numbers(n);
    std::mt19937_64 rng(99);
    XBobjIndexKeyData key(xbKeyRoom);
    std::int64_t found = 0;
    for (auto _ : state) {
        if (kind == KeyKind::Numbers)
            key.SetAsDouble(numbers[rng() % numbers.size()]);
        else
            key.SetAsString(keys[rng() % keys.size()]);
        key.Reference = -1;
        found += ix.Tag().KeyFind(key) != 0;
    }
    if (found != state.iterations())
        state.SkipWithError("a key that is there was not found");
    state.SetItemsProcessed(state.iterations());
}

void Insert(benchmark::State &state, const std::string &format, KeyKind kind = KeyKind::Text)
{
    const int n = static_cast<int>(state.range(0));
    Indexed ix(n, format, kind);
    std::mt19937_64 rng(7);
    for (auto _ : state) {
        ix.table->BlankRecord();
        if (kind == KeyKind::Numbers)
            ix.table->NumberPut(3, static_cast<double>(rng() % 100000000000ULL) / 100);
        else
            ix.table->FieldPut(1, RandomKey(rng));
        ix.table->AppendRec();
    }
    state.SetItemsProcessed(state.iterations());
}

// Record writes through the table handler with the index file open, held
// alone: an append of a random key, or (edit) a random record's key changed.
void HandlerWrite(benchmark::State &state, const std::string &format, bool append)
{
    const int n = static_cast<int>(state.range(0));
    std::string indexPath;
    {
        Indexed ix(n, format);
        indexPath = ix.index->DiskFile()->FileName();
        ix.index->Close();
    }
    XBO_dBHandler h((Folder() / ("W" + format + ".DBF")).string(), true, false, "");
    h.OpenIndexFile(indexPath);
    std::mt19937_64 rng(11);
    for (auto _ : state) {
        if (append) {
            h.BlankRecord();
            h.FieldPut(1, RandomKey(rng));
            h.AppendRec();
        } else {
            const auto recNo = static_cast<std::int32_t>(1 + rng() % static_cast<std::uint64_t>(n));
            h.GetRec(recNo);
            h.FieldPut(1, RandomKey(rng));
            h.PutRec(recNo);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------- SQLite

std::unique_ptr<benchpeer::SqlitePeer> Peer(int n, KeyKind kind = KeyKind::Text, Mode mode = Mode::Exclusive)
{
    auto peer = std::make_unique<benchpeer::SqlitePeer>(Folder() / "peer.db", kind == KeyKind::Text ? "TEXT" : "REAL",
                                                        mode);
    peer->Begin();
    const std::vector<std::string> &keys = Keys(n);
    const std::vector<double> &numbers = Numbers(n);
    for (int i = 0; i < n; ++i) {
        if (kind == KeyKind::Dates)
            peer->Insert(static_cast<double>(Day(i)), i + 1);
        else if (kind == KeyKind::Numbers)
            peer->Insert(numbers[static_cast<size_t>(i)], i + 1);
        else
            peer->Insert(keys[static_cast<size_t>(i)], i + 1);
    }
    peer->Commit();
    return peer;
}

void SqliteBuild(benchmark::State &state, KeyKind kind)
{
    const int n = static_cast<int>(state.range(0));
    auto peer = Peer(n, kind);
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
    SizeCounters(state, bytes, n, kind == KeyKind::Text ? kKeyLength : 8);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Sqlite_Build(benchmark::State &state) { SqliteBuild(state, KeyKind::Text); }
void BM_Sqlite_Build_Dates(benchmark::State &state) { SqliteBuild(state, KeyKind::Dates); }
void BM_Sqlite_Build_Numbers(benchmark::State &state) { SqliteBuild(state, KeyKind::Numbers); }

void SqliteSeek(benchmark::State &state, KeyKind kind, Mode mode = Mode::Exclusive)
{
    const int n = static_cast<int>(state.range(0));
    auto peer = Peer(n, kind, mode);
    peer->CreateIndex();
    const std::vector<std::string> &keys = Keys(n);
    const std::vector<double> &numbers = Numbers(n);
    std::mt19937_64 rng(99);
    std::int64_t found = 0;
    for (auto _ : state) {
        if (kind == KeyKind::Numbers)
            found += peer->Seek(numbers[rng() % numbers.size()]) != 0;
        else
            found += peer->Seek(keys[rng() % keys.size()]) != 0;
    }
    if (found != state.iterations())
        state.SkipWithError("a key that is there was not found");
    state.SetItemsProcessed(state.iterations());
}

void SqliteInsert(benchmark::State &state, KeyKind kind)
{
    const int n = static_cast<int>(state.range(0));
    auto peer = Peer(n, kind);
    peer->CreateIndex();
    std::mt19937_64 rng(7);
    std::int64_t r = n;
    for (auto _ : state) {
        if (kind == KeyKind::Numbers)
            peer->Insert(static_cast<double>(rng() % 100000000000ULL) / 100, ++r);
        else
            peer->Insert(RandomKey(rng), ++r);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Sqlite_Seek(benchmark::State &state) { SqliteSeek(state, KeyKind::Text); }
void BM_Sqlite_Seek_Numbers(benchmark::State &state) { SqliteSeek(state, KeyKind::Numbers); }
void BM_Sqlite_Seek_Shared(benchmark::State &state) { SqliteSeek(state, KeyKind::Text, Mode::Shared); }
void BM_Sqlite_Seek_Numbers_Shared(benchmark::State &state) { SqliteSeek(state, KeyKind::Numbers, Mode::Shared); }
void BM_Sqlite_Insert(benchmark::State &state) { SqliteInsert(state, KeyKind::Text); }
void BM_Sqlite_Insert_Numbers(benchmark::State &state) { SqliteInsert(state, KeyKind::Numbers); }

void BM_Ntx_Build(benchmark::State &state) { Build(state, "NTX"); }
void BM_Ntx_Seek(benchmark::State &state) { Seek(state, "NTX"); }
void BM_Ntx_Seek_Shared(benchmark::State &state) { Seek(state, "NTX", KeyKind::Text, Mode::Shared); }
void BM_Ntx_Seek_Numbers(benchmark::State &state) { Seek(state, "NTX", KeyKind::Numbers); }
void BM_Ntx_Seek_Numbers_Shared(benchmark::State &state) { Seek(state, "NTX", KeyKind::Numbers, Mode::Shared); }
void BM_Ntx_Insert(benchmark::State &state) { Insert(state, "NTX"); }
void BM_Ntx_Append(benchmark::State &state) { HandlerWrite(state, "NTX", true); }
void BM_Ntx_Edit(benchmark::State &state) { HandlerWrite(state, "NTX", false); }
void BM_Cdx_Build(benchmark::State &state) { Build(state, "CDX"); }
void BM_Ntx_Build_Dates(benchmark::State &state) { Build(state, "NTX", KeyKind::Dates); }
void BM_Cdx_Build_Dates(benchmark::State &state) { Build(state, "CDX", KeyKind::Dates); }
void BM_Cdx_Seek(benchmark::State &state) { Seek(state, "CDX"); }
void BM_Cdx_Seek_Shared(benchmark::State &state) { Seek(state, "CDX", KeyKind::Text, Mode::Shared); }
void BM_Cdx_Insert(benchmark::State &state) { Insert(state, "CDX"); }
void BM_Cdx_Append(benchmark::State &state) { HandlerWrite(state, "CDX", true); }
void BM_Cdx_Edit(benchmark::State &state) { HandlerWrite(state, "CDX", false); }

void BM_Ndx_Build(benchmark::State &state) { Build(state, "NDX"); }
void BM_Ndx_Build_Numbers(benchmark::State &state) { Build(state, "NDX", KeyKind::Numbers); }
void BM_Ndx_Seek(benchmark::State &state) { Seek(state, "NDX"); }
void BM_Ndx_Seek_Numbers(benchmark::State &state) { Seek(state, "NDX", KeyKind::Numbers); }
void BM_Ndx_Seek_Shared(benchmark::State &state) { Seek(state, "NDX", KeyKind::Text, Mode::Shared); }
void BM_Ndx_Seek_Numbers_Shared(benchmark::State &state) { Seek(state, "NDX", KeyKind::Numbers, Mode::Shared); }
void BM_Ndx_Insert(benchmark::State &state) { Insert(state, "NDX"); }
void BM_Ndx_Append(benchmark::State &state) { HandlerWrite(state, "NDX", true); }
void BM_Ndx_Edit(benchmark::State &state) { HandlerWrite(state, "NDX", false); }
void BM_Ndx_Insert_Numbers(benchmark::State &state) { Insert(state, "NDX", KeyKind::Numbers); }
void BM_Mdx_Build(benchmark::State &state) { Build(state, "MDX"); }
void BM_Mdx_Build_Numbers(benchmark::State &state) { Build(state, "MDX", KeyKind::Numbers); }
void BM_Mdx_Seek(benchmark::State &state) { Seek(state, "MDX"); }
void BM_Mdx_Seek_Numbers(benchmark::State &state) { Seek(state, "MDX", KeyKind::Numbers); }
void BM_Mdx_Seek_Shared(benchmark::State &state) { Seek(state, "MDX", KeyKind::Text, Mode::Shared); }
void BM_Mdx_Seek_Numbers_Shared(benchmark::State &state) { Seek(state, "MDX", KeyKind::Numbers, Mode::Shared); }
void BM_Mdx_Insert(benchmark::State &state) { Insert(state, "MDX"); }
void BM_Mdx_Append(benchmark::State &state) { HandlerWrite(state, "MDX", true); }
void BM_Mdx_Edit(benchmark::State &state) { HandlerWrite(state, "MDX", false); }
void BM_Mdx_Insert_Numbers(benchmark::State &state) { Insert(state, "MDX", KeyKind::Numbers); }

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
BENCHMARK(BM_Ntx_Seek_Shared)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Cdx_Seek_Shared)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Sqlite_Seek_Shared)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ntx_Insert)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ntx_Append)->Arg(100000);
BENCHMARK(BM_Ntx_Edit)->Arg(100000);
BENCHMARK(BM_Cdx_Insert)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Cdx_Append)->Arg(100000);
BENCHMARK(BM_Cdx_Edit)->Arg(100000);
BENCHMARK(BM_Sqlite_Insert)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ndx_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mdx_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ndx_Build_Numbers)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mdx_Build_Numbers)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Build_Numbers)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ndx_Seek)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Mdx_Seek)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ndx_Seek_Numbers)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Mdx_Seek_Numbers)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ntx_Seek_Numbers)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Sqlite_Seek_Numbers)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ndx_Seek_Shared)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Mdx_Seek_Shared)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ndx_Seek_Numbers_Shared)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Mdx_Seek_Numbers_Shared)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ntx_Seek_Numbers_Shared)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Sqlite_Seek_Numbers_Shared)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ndx_Insert)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Ndx_Append)->Arg(100000);
BENCHMARK(BM_Ndx_Edit)->Arg(100000);
BENCHMARK(BM_Mdx_Insert)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Mdx_Append)->Arg(100000);
BENCHMARK(BM_Mdx_Edit)->Arg(100000);
BENCHMARK(BM_Ndx_Insert_Numbers)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Mdx_Insert_Numbers)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Sqlite_Insert_Numbers)->Arg(100000)->Arg(1000000);

BENCHMARK_MAIN();
