// Save and load of network files of about 1,000, 15,000, 100,000 and
// 1,000,000 weights with a no-op pending-events hook, beside FANN's own save
// and load of the same topology. Our save writes the file through a
// temporary file flushed to the disk and renamed (the durability every save
// of a user's file promises); the peer is given its own way, writing in
// place with no flush, which is less work. The flush costs waiting, not CPU,
// so every figure here is wall time.
#include <benchmark/benchmark.h>

#include "common/RunBenchmarks.h"
#include "neural/NeuralNet.h"
#include "platform/Events.h"

#include <filesystem>
#include <string>
#include <unistd.h>

#ifdef PROGNOVIK_HAVE_FANN
#include <doublefann.h>
#endif

namespace {

struct Size {
    const char *suffix;
    int input, hidden, output;
};

constexpr Size Sizes[] = {
    {"1k", 49, 10, 49},      // 1,039 weights
    {"15k", 49, 150, 49},    // 14,899 weights
    {"100k", 200, 250, 200}, // 100,450 weights
    {"1M", 1000, 500, 1000},   // 1,001,500 weights
};

long long WeightCount(const Size &s)
{
    return static_cast<long long>(s.hidden) * (s.input + 1) + static_cast<long long>(s.output) * (s.hidden + 1);
}

std::string TempPath(const std::string &name)
{
    return (std::filesystem::temp_directory_path() / ("bench_netfile_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

void MakeNet(TNeuralNetBP &net, const Size &s)
{
    net.NeuronsInLayer.SetCommaText(std::to_string(s.input) + "," + std::to_string(s.hidden) + "," +
                                    std::to_string(s.output));
    net.InitWeights();
}

void NetSave(benchmark::State &state, Size s)
{
    platform::SetProcessMessagesHook([] {});
    TNeuralNetBP net;
    MakeNet(net, s);
    const std::string path = TempPath(std::string("save_") + s.suffix + ".nnw");
    for (auto _ : state)
        net.SaveToFile(path);
    net.IniFile.reset();
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * WeightCount(s));
}

void NetLoad(benchmark::State &state, Size s)
{
    platform::SetProcessMessagesHook([] {});
    const std::string path = TempPath(std::string("load_") + s.suffix + ".nnw");
    {
        TNeuralNetBP net;
        MakeNet(net, s);
        net.SaveToFile(path);
    }
    TNeuralNetBP net;
    for (auto _ : state)
        net.SetFileName(path);
    net.IniFile.reset();
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * WeightCount(s));
}

#ifdef PROGNOVIK_HAVE_FANN
void FannSave(benchmark::State &state, Size s)
{
    struct fann *ann = fann_create_standard(3, static_cast<unsigned>(s.input), static_cast<unsigned>(s.hidden),
                                            static_cast<unsigned>(s.output));
    fann_randomize_weights(ann, 0.0, 1.0);
    const std::string path = TempPath(std::string("fann_save_") + s.suffix + ".net");
    for (auto _ : state)
        benchmark::DoNotOptimize(fann_save(ann, path.c_str()));
    fann_destroy(ann);
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * WeightCount(s));
}

void FannLoad(benchmark::State &state, Size s)
{
    struct fann *ann = fann_create_standard(3, static_cast<unsigned>(s.input), static_cast<unsigned>(s.hidden),
                                            static_cast<unsigned>(s.output));
    fann_randomize_weights(ann, 0.0, 1.0);
    const std::string path = TempPath(std::string("fann_load_") + s.suffix + ".net");
    fann_save(ann, path.c_str());
    fann_destroy(ann);
    for (auto _ : state) {
        struct fann *loaded = fann_create_from_file(path.c_str());
        benchmark::DoNotOptimize(loaded);
        fann_destroy(loaded);
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * WeightCount(s));
}
#endif

} // namespace

int main(int argc, char **argv)
{
    for (const Size &s : Sizes) {
        benchmark::RegisterBenchmark((std::string("BM_NetSave_") + s.suffix).c_str(), NetSave, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_NetLoad_") + s.suffix).c_str(), NetLoad, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
#ifdef PROGNOVIK_HAVE_FANN
        benchmark::RegisterBenchmark((std::string("BM_FannSave_") + s.suffix).c_str(), FannSave, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_FannLoad_") + s.suffix).c_str(), FannLoad, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
#endif
    }
    return benchpeer::RunBenchmarks(argc, argv);
}
