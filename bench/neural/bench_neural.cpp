// On-line training speed: pattern-updates per second of one epoch over
// random lottery draws encoded one-hot, for our perceptron and, beside it,
// FANN's incremental back-propagation on the same network and data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "common/RunBenchmarks.h"
#include "neural/NeuralNet.h"
#include "platform/Random.h"

#ifdef PROGNOVIK_HAVE_FANN
#include <doublefann.h>
#endif

namespace {

struct PatternSet {
    int inputs = 0;
    int outputs = 0;
    std::vector<TVectorFloat> in, out;
};

// One draw of 6 distinct numbers out of 49, one-hot over 49 cells.
TVectorFloat Draw(std::mt19937 &rng)
{
    std::vector<int> balls(49);
    std::iota(balls.begin(), balls.end(), 0);
    std::shuffle(balls.begin(), balls.end(), rng);
    TVectorFloat v(49, 0.0);
    for (int i = 0; i < 6; ++i)
        v[static_cast<std::size_t>(balls[static_cast<std::size_t>(i)])] = 1.0;
    return v;
}

// `window` consecutive draws as input, the following draw as target.
PatternSet LotteryPatterns(int count, int window)
{
    std::mt19937 rng(20240601);
    std::vector<TVectorFloat> draws;
    for (int i = 0; i < count + window; ++i)
        draws.push_back(Draw(rng));
    PatternSet s;
    s.inputs = 49 * window;
    s.outputs = 49;
    for (int p = 0; p < count; ++p) {
        TVectorFloat x;
        for (int w = 0; w < window; ++w)
            x.insert(x.end(), draws[static_cast<std::size_t>(p + w)].begin(), draws[static_cast<std::size_t>(p + w)].end());
        s.in.push_back(std::move(x));
        s.out.push_back(draws[static_cast<std::size_t>(p + window)]);
    }
    return s;
}

PatternSet ScalarPatterns(int count)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    PatternSet s;
    s.inputs = s.outputs = 1;
    for (int p = 0; p < count; ++p) {
        const double x = u(rng);
        s.in.push_back({x});
        s.out.push_back({x > 0.5 ? 1.0 : 0.0});
    }
    return s;
}

void TrainOurs(benchmark::State &state, const PatternSet &data, int hidden)
{
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText(std::to_string(data.inputs) + "," + std::to_string(hidden) + "," +
                                    std::to_string(data.outputs));
    for (std::size_t p = 0; p < data.in.size(); ++p)
        net.AddPattern(data.in[p], data.out[p]);
    net.SetTeachRate(0.1);
    net.SetMomentum(0.9);
    net.SetAlpha(1.0);
    net.InitWeights();
    // One epoch per Teach call, continuing from the weights reached so far.
    net.ContinueTeach = true;
    net.Epoch = true;
    net.SetEpochCount(1);
    net.EpochCurrent = 1;
    for (auto _ : state) {
        net.StopTeach = false;
        net.Teach();
        benchmark::DoNotOptimize(net.TeachErrorSum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.in.size()));
}

void BM_Train_49_10_49(benchmark::State &state)
{
    static const PatternSet data = LotteryPatterns(1000, 1);
    TrainOurs(state, data, 10);
}
BENCHMARK(BM_Train_49_10_49);

// The same at each vector width the processor has (2, 4 or 8 doubles).
void BM_Train_49_10_49_Lanes(benchmark::State &state)
{
    static const PatternSet data = LotteryPatterns(1000, 1);
    state.counters["lanes"] = NeuralVectorLanes(static_cast<int>(state.range(0)));
    TrainOurs(state, data, 10);
    NeuralVectorLanes(8);
}
BENCHMARK(BM_Train_49_10_49_Lanes)->Arg(2)->Arg(4)->Arg(8);

void BM_Train_1_1_1(benchmark::State &state)
{
    const PatternSet data = ScalarPatterns(static_cast<int>(state.range(0)));
    TrainOurs(state, data, 1);
}
BENCHMARK(BM_Train_1_1_1)->Arg(100)->Arg(1000)->Arg(10000);

void BM_Train_245_20_49(benchmark::State &state)
{
    static const PatternSet data = LotteryPatterns(1000, 5);
    TrainOurs(state, data, 20);
}
BENCHMARK(BM_Train_245_20_49);

#ifdef PROGNOVIK_HAVE_FANN
void TrainFann(benchmark::State &state, const PatternSet &data, unsigned hidden)
{
    struct fann *ann = fann_create_standard(3, static_cast<unsigned>(data.inputs), hidden,
                                            static_cast<unsigned>(data.outputs));
    fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
    fann_set_learning_rate(ann, 0.1f);
    fann_set_learning_momentum(ann, 0.9f);
    // FANN's sigmoid is 1 / (1 + exp(-2 s x)); s = 0.5 gives our slope 1.
    fann_set_activation_function_hidden(ann, FANN_SIGMOID);
    fann_set_activation_function_output(ann, FANN_SIGMOID);
    fann_set_activation_steepness_hidden(ann, 0.5);
    fann_set_activation_steepness_output(ann, 0.5);
    fann_set_train_error_function(ann, FANN_ERRORFUNC_LINEAR);
    fann_randomize_weights(ann, 0.0, 1.0);

    const auto count = static_cast<unsigned>(data.in.size());
    struct fann_train_data *train =
        fann_create_train(count, static_cast<unsigned>(data.inputs), static_cast<unsigned>(data.outputs));
    for (unsigned p = 0; p < count; ++p) {
        std::copy(data.in[p].begin(), data.in[p].end(), train->input[p]);
        std::copy(data.out[p].begin(), data.out[p].end(), train->output[p]);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(fann_train_epoch(ann, train));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
    fann_destroy_train(train);
    fann_destroy(ann);
}

void BM_Fann_49_10_49(benchmark::State &state)
{
    static const PatternSet data = LotteryPatterns(1000, 1);
    TrainFann(state, data, 10);
}
BENCHMARK(BM_Fann_49_10_49);

void BM_Fann_245_20_49(benchmark::State &state)
{
    static const PatternSet data = LotteryPatterns(1000, 5);
    TrainFann(state, data, 20);
}
BENCHMARK(BM_Fann_245_20_49);
#endif

} // namespace

int main(int argc, char **argv)
{
    // Weights and pattern orders the same on every run, so that runs of one
    // machine compare.
    platform::FixSeed(20240601);
    return benchpeer::RunBenchmarks(argc, argv);
}
