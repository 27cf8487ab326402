// A 6-of-49 base with one bonus ball, 100,000 draws, opened as the program
// opens it (the lines read from the file, parsed into the in-memory draw
// table) beside its floor, the file read and split into lines alone; and a
// 10,000-draw base read and written back. The open reports the bytes it
// keeps per draw (allocated and still held once the base is open).
//
// BM_Pgv_Open_1M_Peak opens a base of a million draws in a process of its
// own (this program again) and reports that process's peak resident memory
// (peak_MB) beside what it held before the open (start_MB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/model/BaseDocument.h"
#include "app/model/PgvBase.h"
#include "components/DateUtils.h"
#include "common/RunBenchmarks.h"
#include "components/MemoryData.h"

namespace {

std::string BenchFolder()
{
    const auto dir = std::filesystem::temp_directory_path() / ("bench_pgv_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string MakeBaseFile(const std::string &folder, int draws)
{
    std::vector<std::string> data;
    data.reserve(static_cast<std::size_t>(draws));
    auto date = static_cast<std::int32_t>(EncodeDate(1990, 1, 3));
    // A draw every third day, or every other one where that would run past
    // the last year a date may have.
    const int step = draws > 1000000 ? 1 : draws > 100000 ? 2 : 3;
    unsigned seed = 12345;
    for (int i = 0; i < draws; ++i, date += step) {
        TDrawRecord d{date, 1990 + i / 104, i % 104 + 1, {}};
        for (int b = 0; b < 7; ++b) {
            seed = seed * 1103515245u + 12345u;
            d.Balls.push_back(static_cast<std::int32_t>((seed >> 16) % 49 + 1));
        }
        data.push_back(FormatPgvDataLine(d));
    }
    const std::vector<std::string> options = {
        "[GameName=Bench]", "[DrawingDates=Wed,Sat]", "[MultipleAppearance=false]",
        "[NumberOfBalls1=6]", "[NumberOfBalls2=1]", "[EndOfBalls1=49]", "[EndOfBalls2=49]",
        "[StartOfBalls1=1]", "[StartOfBalls2=1]"};
    const std::string file = folder + "/base" + std::to_string(draws) + ".pgv";
    SaveTextFile(file, JoinPgvText(ComposePgvLines(options, data)));
    return file;
}

std::size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // the heap and the blocks mapped on their own
}

// What an open base keeps: the game and the filled table (the text of the
// file is held while it is read).
struct OpenBase {
    TDrawBaseState state;
    TExMemoryData table;
};

void BM_Pgv_SplitLines_100k(benchmark::State &st)
{
    const std::string folder = BenchFolder();
    const std::string file = MakeBaseFile(folder, 100000);
    std::size_t held = 0;
    for (auto _ : st) {
        const std::size_t before = HeapInUse();
        std::vector<std::string> lines = SplitTextLines(LoadTextFile(file));
        held = HeapInUse() - before;
        benchmark::DoNotOptimize(lines.data());
    }
    st.counters["bytes_per_draw"] = static_cast<double>(held) / 100000;
    st.SetItemsProcessed(st.iterations() * 100000);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Pgv_SplitLines_100k)->Unit(benchmark::kMillisecond);

void BM_Pgv_Open_100k(benchmark::State &st)
{
    const std::string folder = BenchFolder();
    const std::string file = MakeBaseFile(folder, 100000);
    std::size_t held = 0;
    for (auto _ : st) {
        const std::size_t before = HeapInUse();
        auto base = std::make_unique<OpenBase>();
        ReadPgvBase(base->state, base->table, TTextLines::OfFile(file, "cannot open", "cannot read"));
        held = HeapInUse() - before;
        benchmark::DoNotOptimize(base->state.Base.DrawsRead);
        st.PauseTiming();
        base.reset();
        st.ResumeTiming();
    }
    st.counters["bytes_per_draw"] = static_cast<double>(held) / 100000;
    st.SetItemsProcessed(st.iterations() * 100000);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Pgv_Open_100k)->Unit(benchmark::kMillisecond);

// Peak resident memory of this process so far and now, in MB (Linux).
double StatusMB(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024;
    return 0;
}

// The open in a process of its own: this program run again with the base
// named in PROGNOVIK_PGV_PEAK_FILE.
int OpenForPeak(const char *file)
{
    const double start = StatusMB("VmHWM");
    OpenBase base;
    ReadPgvBase(base.state, base.table, TTextLines::OfFile(file, "cannot open", "cannot read"));
    std::printf("%d %.1f %.1f\n", base.state.Base.DrawsRead, start, StatusMB("VmHWM"));
    return 0;
}

void BM_Pgv_Open_1M_Peak(benchmark::State &st)
{
    const std::string folder = BenchFolder();
    const std::string file = MakeBaseFile(folder, 1000000);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int draws = 0;
    double start = 0, peak = 0;
    for (auto _ : st) {
        const std::string command = "PROGNOVIK_PGV_PEAK_FILE='" + file + "' '" + self + "'";
        FILE *child = ::popen(command.c_str(), "r");
        if (!child || std::fscanf(child, "%d %lf %lf", &draws, &start, &peak) != 3) {
            if (child)
                ::pclose(child);
            st.SkipWithError("the open in a process of its own failed");
            break;
        }
        ::pclose(child);
    }
    if (draws != 1000000)
        st.SkipWithError("not every draw was read");
    st.counters["start_MB"] = start;
    st.counters["peak_MB"] = peak;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Pgv_Open_1M_Peak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Pgv_Write(benchmark::State &st)
{
    const std::string folder = BenchFolder();
    const std::string file = MakeBaseFile(folder, 10000);
    TDrawBaseState state;
    TExMemoryData table;
    ReadPgvBase(state, table, TTextLines(LoadTextFile(file)));
    const std::string out = folder + "/out.pgv";
    for (auto _ : st)
        benchmark::DoNotOptimize(WritePgvBase(state, table, out));
    st.SetItemsProcessed(st.iterations() * 10000);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Pgv_Write)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (const char *file = std::getenv("PROGNOVIK_PGV_PEAK_FILE"))
        return OpenForPeak(file);
    return benchpeer::RunBenchmarks(argc, argv);
}
