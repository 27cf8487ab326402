// Memo contents through the field API, 1000-byte memos, in the three memo
// flavours: reading (MemoSize, then MemoGet into a buffer of that size, record
// after record) and writing (MemoPut of a new memo, which reaches the file
// with its record: an append each). Beside them the floor: one pread /
// pwrite of the same bytes per memo at known offsets, with nothing else
// around it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "xbase/TableBuilders.h"
#include "xbase/Fields.h"

namespace {

constexpr int kMemos = 20000;
constexpr int kMemoBytes = 1000;

std::string MemoPath(const std::string &name)
{
    return (std::filesystem::temp_directory_path() / ("bench_memo_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

std::string MemoText(int k)
{
    std::string s(kMemoBytes, ' ');
    for (int i = 0; i < kMemoBytes; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>('A' + (i + k) % 26);
    return s;
}

// A new table NOTE M(10) with an empty memo file of the flavour (3 dBase III,
// 4 dBase IV, F FoxPro), one per use.
std::string CreateMemoTable(char flavour, const std::string &use)
{
    const std::string path = MemoPath(use + flavour + ".dbf");
    std::filesystem::remove(path);
    std::unique_ptr<XBO_DBFBuild> b;
    if (flavour == '4')
        b = std::make_unique<XBO_DB4Build>(path);
    else if (flavour == 'F')
        b = std::make_unique<XBO_DBFoxBuild>(path);
    else
        b = std::make_unique<XBO_DBFBuild>(path);
    b->InsertField("NOTE", 'M', 10, 0);
    b->Complete();
    return path;
}

// The table the read benchmark of a flavour uses: kMemos records, each with
// its memo.
const std::string &ReadTable(char flavour)
{
    static std::string paths[3];
    std::string &path = paths[flavour == '3' ? 0 : flavour == '4' ? 1 : 2];
    if (path.empty()) {
        path = CreateMemoTable(flavour, "read");
        XBO_dBaseFld t(path, "", true, false);
        for (int k = 0; k < kMemos; ++k) {
            const std::string text = MemoText(k);
            t.BlankRecord();
            t.MemoPut(1, text.data(), kMemoBytes);
            t.AppendRec();
        }
    }
    return path;
}

void MemoRead(benchmark::State &state, char flavour)
{
    const std::string &path = ReadTable(flavour);
    std::vector<char> buffer;
    for (auto _ : state) {
        XBO_dBaseFld t(path, "", false, false);
        std::int64_t bytes = 0;
        for (t.GetRec(xbgrFirst); !t.Eof(); t.GetRec(xbgrNext)) {
            std::int32_t size = t.MemoSize(1);
            buffer.resize(static_cast<size_t>(size));
            t.MemoGet(1, buffer.data(), size);
            bytes += size;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kMemos);
}

void MemoWrite(benchmark::State &state, char flavour)
{
    const std::string text = MemoText(7);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = CreateMemoTable(flavour, "write");
        XBO_dBaseFld t(path, "", true, false);
        t.BlankRecord();
        state.ResumeTiming();
        for (int k = 0; k < kMemos; ++k) {
            t.BlankRecord();   // a new memo every time
            t.MemoPut(1, text.data(), kMemoBytes);
            t.AppendRec();
        }
    }
    state.SetItemsProcessed(state.iterations() * kMemos);
}

void BM_Memo_Read(benchmark::State &state, char flavour) { MemoRead(state, flavour); }
void BM_Memo_Write(benchmark::State &state, char flavour) { MemoWrite(state, flavour); }

BENCHMARK_CAPTURE(BM_Memo_Read, dBase3, '3')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memo_Read, dBase4, '4')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memo_Read, FoxPro, 'F')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memo_Write, dBase3, '3')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memo_Write, dBase4, '4')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memo_Write, FoxPro, 'F')->Unit(benchmark::kMillisecond);

// One pread of each memo's bytes, a block apart, from a file of the same size.
void BM_Pread_Floor(benchmark::State &state)
{
    const std::string path = MemoPath("floor_read.bin");
    {
        const std::string text = MemoText(3);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (int k = 0; k < kMemos; ++k)
            benchmark::DoNotOptimize(::pwrite(fd, text.data(), kMemoBytes, static_cast<off_t>(k) * 1024));
        ::close(fd);
    }
    std::vector<char> buffer(kMemoBytes);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::int64_t bytes = 0;
        for (int k = 0; k < kMemos; ++k)
            bytes += ::pread(fd, buffer.data(), kMemoBytes, static_cast<off_t>(k) * 1024);
        ::close(fd);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kMemos);
    std::filesystem::remove(path);
}
BENCHMARK(BM_Pread_Floor)->Unit(benchmark::kMillisecond);

// One pwrite of each memo's bytes, a block apart, into a new file.
void BM_Pwrite_Floor(benchmark::State &state)
{
    const std::string path = MemoPath("floor_write.bin");
    const std::string text = MemoText(7);
    for (auto _ : state) {
        state.PauseTiming();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        state.ResumeTiming();
        for (int k = 0; k < kMemos; ++k)
            benchmark::DoNotOptimize(::pwrite(fd, text.data(), kMemoBytes, static_cast<off_t>(k) * 1024));
        state.PauseTiming();
        ::close(fd);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMemos);
    std::filesystem::remove(path);
}
BENCHMARK(BM_Pwrite_Floor)->Unit(benchmark::kMillisecond);

// Removes the shared read tables at exit.
struct Cleanup {
    ~Cleanup()
    {
        std::error_code ec;
        for (const char *use : {"read", "write"})
            for (const char *flavour : {"3", "4", "F"})
                for (const char *ext : {".dbf", ".dbt", ".fpt"})
                    std::filesystem::remove(MemoPath(std::string(use) + flavour + ext), ec);
    }
} cleanup;

} // namespace
