// On-line training speed: pattern-updates per second of one epoch, for our
// perceptron and, beside it, FANN's incremental back-propagation on the same
// network and data. The patterns: random lottery draws encoded one-hot (the
// "Binary" encoding, where most inputs are 0), the same shapes with dense
// inputs (every input non-zero, as the "Normalized" encoding gives), and the
// network the program builds with its default settings on its sample base.
//
// FANN is given, each time, what ours is given: the same layers, the same
// logistic slope, learning rate and momentum, the same patterns (copied
// into its training set before the timing starts), one epoch of incremental
// (per-pattern) updates per iteration, and starting weights uniform in
// [0, 1) as ours. FANN presents the patterns in their stored order, ours in
// a fresh shuffle each epoch (that shuffle is part of our timing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "app/model/DrawTable.h"
#include "app/model/Encoding.h"
#include "app/model/PgvBase.h"
#include "common/RunBenchmarks.h"
#include "common/SilentUi.h"
#include "components/MemoryData.h"
#include "neural/NeuralNet.h"
#include "platform/Random.h"

#ifdef PROGNOVIK_HAVE_FANN
#include <doublefann.h>
#endif

namespace {

// The slope of the logistic, the learning rate and the momentum of a run.
struct Teaching {
    double alpha = 1.0;
    double rate = 0.1;
    double momentum = 0.9;
};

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

// The same draws, targets and shapes with dense inputs: every input cell
// uniform in (0, 1], so neither side has a zero input to pass over and both
// do the same arithmetic.
PatternSet DenseLotteryPatterns(int count, int window)
{
    PatternSet s = LotteryPatterns(count, window);
    std::mt19937 rng(20240602);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (TVectorFloat &x : s.in)
        for (double &v : x)
            v = 1.0 - u(rng);
    return s;
}

// The program's default settings on its sample base (the 6-of-49 base in
// data/Database): the "Normalized" encoding of one draw per input and one
// hidden layer as the input page starts, the layers derived from them as the
// window derives them (6-6-6), and the patterns of every draw of the base
// built by the model's Init. Alpha, learning rate and momentum are the
// main window's defaults.
struct DefaultNetwork {
    PatternSet data;
    std::vector<int> layers;
    Teaching teaching{0.8, 0.101, 0.9};
};

DefaultNetwork ProgramDefaultNetwork()
{
    TDrawBaseState base;
    TExMemoryData table;
    ReadPgvBase(base, table, TTextLines::OfFile(PROGNOVIK_SAMPLE_BASE, "cannot open", "cannot read"));
    TNeuroState neuro;
    const TEncodingChoices choices;
    const TLayoutControls layout = ComputeInputLayout(choices, base.Game, TLayoutControls{});
    neuro.Layout = layout.Layout;
    ApplyLayers(neuro, {layout.Norm, layout.InNeurons, TLayerChoices{}.Hidden, layout.OutNeurons});
    TPatternChoices build;
    build.Encoding = *choices.Encoding;
    table.First();
    const TDrawRecord first = ReadDrawRecord(table);
    table.Last();
    const TDrawRecord last = ReadDrawRecord(table);
    build.Train = {first.Year.value(), first.Draw.value(), last.Year.value(), last.Draw.value()};
    build.InputDraws = layout.InputDraws;
    build.Norm = layout.Norm;
    SilentUi ui;
    BuildPatterns(table, base.Game, neuro, build, ui);

    DefaultNetwork d;
    TNeuralNetBP &net = neuro.Net;
    for (int l = 0; l < net.GetLayerCount(); ++l)
        d.layers.push_back(net.GetLayer(l)->GetNeuronCount());
    d.data.inputs = net.GetInputCount();
    d.data.outputs = net.GetOutputCount();
    for (int p = 0; p < net.PatternCount(); ++p) {
        TVectorFloat x(static_cast<std::size_t>(d.data.inputs)), y(static_cast<std::size_t>(d.data.outputs));
        for (int i = 0; i < d.data.inputs; ++i)
            x[static_cast<std::size_t>(i)] = net.GetPatternInput(p, i);
        for (int j = 0; j < d.data.outputs; ++j)
            y[static_cast<std::size_t>(j)] = net.GetPatternOutput(p, j);
        d.data.in.push_back(std::move(x));
        d.data.out.push_back(std::move(y));
    }
    return d;
}

const DefaultNetwork &TheDefaultNetwork()
{
    static const DefaultNetwork d = ProgramDefaultNetwork();
    return d;
}

std::string CommaText(const std::vector<int> &layers)
{
    std::string text;
    for (int n : layers)
        text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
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

void TrainOurs(benchmark::State &state, const PatternSet &data, const std::vector<int> &layers,
               const Teaching &teaching = {})
{
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText(CommaText(layers));
    for (std::size_t p = 0; p < data.in.size(); ++p)
        net.AddPattern(data.in[p], data.out[p]);
    net.SetTeachRate(teaching.rate);
    net.SetMomentum(teaching.momentum);
    net.SetAlpha(teaching.alpha);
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

void TrainOurs(benchmark::State &state, const PatternSet &data, int hidden)
{
    TrainOurs(state, data, {data.inputs, hidden, data.outputs});
}

void BM_Train_49_10_49(benchmark::State &state)
{
    static const PatternSet data = LotteryPatterns(1000, 1);
    TrainOurs(state, data, 10);
}
BENCHMARK(BM_Train_49_10_49);

void BM_Train_49_10_49_Dense(benchmark::State &state)
{
    static const PatternSet data = DenseLotteryPatterns(1000, 1);
    TrainOurs(state, data, 10);
}
BENCHMARK(BM_Train_49_10_49_Dense);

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

void BM_Train_245_20_49_Dense(benchmark::State &state)
{
    static const PatternSet data = DenseLotteryPatterns(1000, 5);
    TrainOurs(state, data, 20);
}
BENCHMARK(BM_Train_245_20_49_Dense);

void BM_Train_Default(benchmark::State &state)
{
    const DefaultNetwork &d = TheDefaultNetwork();
    state.counters["patterns"] = static_cast<double>(d.data.in.size());
    TrainOurs(state, d.data, d.layers, d.teaching);
}
BENCHMARK(BM_Train_Default);

#ifdef PROGNOVIK_HAVE_FANN
void TrainFann(benchmark::State &state, const PatternSet &data, const std::vector<int> &layers,
               const Teaching &teaching = {})
{
    const std::vector<unsigned> sizes(layers.begin(), layers.end());
    struct fann *ann = fann_create_standard_array(static_cast<unsigned>(sizes.size()), sizes.data());
    fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
    fann_set_learning_rate(ann, static_cast<float>(teaching.rate));
    fann_set_learning_momentum(ann, static_cast<float>(teaching.momentum));
    // FANN's sigmoid is 1 / (1 + exp(-2 s x)); s = alpha / 2 gives our slope
    // alpha.
    fann_set_activation_function_hidden(ann, FANN_SIGMOID);
    fann_set_activation_function_output(ann, FANN_SIGMOID);
    fann_set_activation_steepness_hidden(ann, teaching.alpha / 2);
    fann_set_activation_steepness_output(ann, teaching.alpha / 2);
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

void TrainFann(benchmark::State &state, const PatternSet &data, int hidden)
{
    TrainFann(state, data, {data.inputs, hidden, data.outputs});
}

// FANN on the one-hot patterns of BM_Train_49_10_49: it multiplies every
// input, the zeros too.
void BM_Fann_49_10_49(benchmark::State &state)
{
    static const PatternSet data = LotteryPatterns(1000, 1);
    TrainFann(state, data, 10);
}
BENCHMARK(BM_Fann_49_10_49);

// FANN on the dense patterns of BM_Train_49_10_49_Dense.
void BM_Fann_49_10_49_Dense(benchmark::State &state)
{
    static const PatternSet data = DenseLotteryPatterns(1000, 1);
    TrainFann(state, data, 10);
}
BENCHMARK(BM_Fann_49_10_49_Dense);

// FANN on the one-hot patterns of BM_Train_245_20_49.
void BM_Fann_245_20_49(benchmark::State &state)
{
    static const PatternSet data = LotteryPatterns(1000, 5);
    TrainFann(state, data, 20);
}
BENCHMARK(BM_Fann_245_20_49);

// FANN on the dense patterns of BM_Train_245_20_49_Dense.
void BM_Fann_245_20_49_Dense(benchmark::State &state)
{
    static const PatternSet data = DenseLotteryPatterns(1000, 5);
    TrainFann(state, data, 20);
}
BENCHMARK(BM_Fann_245_20_49_Dense);

// FANN on the program's default network of BM_Train_Default: its layers,
// patterns, slope, learning rate and momentum.
void BM_Fann_Default(benchmark::State &state)
{
    const DefaultNetwork &d = TheDefaultNetwork();
    state.counters["patterns"] = static_cast<double>(d.data.in.size());
    TrainFann(state, d.data, d.layers, d.teaching);
}
BENCHMARK(BM_Fann_Default);
#endif

} // namespace

int main(int argc, char **argv)
{
    // Weights and pattern orders the same on every run, so that runs of one
    // machine compare.
    platform::FixSeed(20240601);
    return benchpeer::RunBenchmarks(argc, argv);
}
