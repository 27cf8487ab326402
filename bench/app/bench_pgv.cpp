// A 10,000-draw 6-of-49 base with one bonus ball, read from its file into the
// in-memory draw table and written back, as opening and saving do.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/model/BaseDocument.h"
#include "app/model/PgvBase.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"

namespace {

constexpr int kDraws = 10000;

std::string BenchFolder()
{
    const auto dir = std::filesystem::temp_directory_path() / ("bench_pgv_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string MakeBaseFile(const std::string &folder)
{
    std::vector<std::string> data;
    data.reserve(kDraws);
    auto date = static_cast<std::int32_t>(EncodeDate(1990, 1, 3));
    unsigned seed = 12345;
    for (int i = 0; i < kDraws; ++i, date += 3) {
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
    const std::string file = folder + "/base.pgv";
    SaveTextFile(file, JoinPgvText(ComposePgvLines(options, data)));
    return file;
}

void BM_Pgv_Read(benchmark::State &st)
{
    const std::string folder = BenchFolder();
    const std::string file = MakeBaseFile(folder);
    for (auto _ : st) {
        TDrawBaseState state;
        TExMemoryData table;
        ReadPgvBase(state, table, SplitTextLines(LoadTextFile(file)));
        benchmark::DoNotOptimize(state.Base.DrawsRead);
    }
    st.SetItemsProcessed(st.iterations() * kDraws);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Pgv_Read)->Unit(benchmark::kMillisecond);

void BM_Pgv_Write(benchmark::State &st)
{
    const std::string folder = BenchFolder();
    const std::string file = MakeBaseFile(folder);
    TDrawBaseState state;
    TExMemoryData table;
    ReadPgvBase(state, table, SplitTextLines(LoadTextFile(file)));
    const std::string out = folder + "/out.pgv";
    for (auto _ : st)
        benchmark::DoNotOptimize(WritePgvBase(state, table, out));
    st.SetItemsProcessed(st.iterations() * kDraws);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Pgv_Write)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
