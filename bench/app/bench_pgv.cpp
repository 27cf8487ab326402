// A 6-of-49 base with one bonus ball, 100,000 draws, opened as the program
// opens it (the lines read from the file, parsed and checked into the
// in-memory draw table) beside the reference a plain reader sets (the file
// read whole, split into views of its lines and nothing checked); and a
// 10,000-draw base read and written back. Both sides of the pair time their
// clean-up. The open reports the bytes it keeps per draw (allocated and
// still held once the base is open).
//
// BM_Pgv_Open_1M_Peak opens a base of a million draws in a process of its
// own (this program again) and reports that process's peak resident memory
// (peak_MB) beside what it held before the open (start_MB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <string_view>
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

// The reference a plain reader sets: the file read whole with fread, its
// line ends found with memchr, one view per line (a CR before the LF cut
// off). Its clean-up (the text and the views) is timed, as the open's is.
void BM_Pgv_SplitPlain_100k(benchmark::State &st)
{
    const std::string folder = BenchFolder();
    const std::string file = MakeBaseFile(folder, 100000);
    std::size_t lineCount = 0;
    for (auto _ : st) {
        FILE *f = std::fopen(file.c_str(), "rb");
        if (!f) {
            st.SkipWithError("cannot open the base");
            break;
        }
        std::fseek(f, 0, SEEK_END);
        const auto size = static_cast<std::size_t>(std::ftell(f));
        std::fseek(f, 0, SEEK_SET);
        std::unique_ptr<char[]> text(new char[size]);
        const std::size_t got = std::fread(text.get(), 1, size, f);
        std::fclose(f);
        std::vector<std::string_view> lines;
        const char *p = text.get();
        const char *const end = p + got;
        while (p < end) {
            const auto *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char *stop = lf ? lf : end;
            lines.emplace_back(p, static_cast<std::size_t>(stop - p - (stop > p && stop[-1] == '\r')));
            p = stop + 1;
        }
        lineCount = lines.size();
        benchmark::DoNotOptimize(lines.data());
    }
    // The base's lines: the data lines, the description and the four markers.
    if (lineCount != 100000 + 9 + 4)
        st.SkipWithError("the lines were not all found");
    st.SetItemsProcessed(st.iterations() * 100000);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Pgv_SplitPlain_100k)->Unit(benchmark::kMillisecond);

void BM_Pgv_Open_100k(benchmark::State &st)
{
    const std::string folder = BenchFolder();
    const std::string file = MakeBaseFile(folder, 100000);
    const auto open = [&file] {
        auto base = std::make_unique<OpenBase>();
        ReadPgvBase(base->state, base->table, TTextLines::OfFile(file, "cannot open", "cannot read"));
        return base;
    };
    // What an open base holds, measured once outside the timed opens.
    std::size_t held = 0;
    {
        const std::size_t before = HeapInUse();
        const auto base = open();
        held = HeapInUse() - before;
        if (base->state.Base.DrawsRead != 100000)
            st.SkipWithError("not every draw was read");
    }
    for (auto _ : st) {
        auto base = open();
        benchmark::DoNotOptimize(base->state.Base.DrawsRead);
        base.reset(); // timed, as the plain split's clean-up is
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
