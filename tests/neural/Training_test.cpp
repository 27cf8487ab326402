// Back-propagation training: parameter setters, the Teach loop and its
// events, the gradient of one update, the stop criteria, the test set and the
// coincidence test.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "neural/NeuralNet.h"
#include "neural/NetWeights.h"
#include "platform/Random.h"
#include "support/Guards.h"

namespace {

double Below(double v)
{
    return std::nextafter(v, -std::numeric_limits<double>::infinity());
}

// A network of the given layers with `count` patterns of random values.
void Prepare(TNeuralNetBP &net, const char *layers, int count)
{
    net.NeuronsInLayer.SetCommaText(layers);
    for (int p = 0; p < count; ++p) {
        TVectorFloat in(static_cast<std::size_t>(net.GetInputCount())), out(static_cast<std::size_t>(net.GetOutputCount()));
        for (double &v : in)
            v = platform::Random();
        for (double &v : out)
            v = platform::Random() < 0.5 ? 0.0 : 1.0;
        net.AddPattern(in, out);
    }
}

// Success when both hold the very same bits, value by value.
testing::AssertionResult SameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size())
        return testing::AssertionFailure() << a.size() << " values vs " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
            return testing::AssertionFailure() << "value " << i << ": " << a[i] << " vs " << b[i];
    return testing::AssertionSuccess();
}

// Forty patterns in runs: those with p % 8 below denseOf8 have dense inputs,
// the others one-hot-like ones; every third has dense outputs.
void AddMixedPatterns(TNeuralNetBP &net, int denseOf8)
{
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> random(0.0, 1.0);
    const int in = net.GetInputCount(), out = net.GetOutputCount();
    for (int p = 0; p < 40; ++p) {
        TVectorFloat x(static_cast<std::size_t>(in)), y(static_cast<std::size_t>(out));
        for (double &v : x)
            v = p % 8 < denseOf8 ? random(rng) : (random(rng) < 0.1 ? 1.0 : 0.0);
        for (double &v : y)
            v = p % 3 ? random(rng) : (random(rng) < 0.2 ? 1.0 : 0.0);
        net.AddPattern(x, y);
    }
}

// Records the events of a run as letters: B before, E epoch, A after.
std::string *Record(TNeuralNetBP &net, std::string &log)
{
    net.OnBeforeTeach = [&log](TNeuralNetBP &) { log += 'B'; };
    net.OnEpochPassed = [&log](TNeuralNetBP &) { log += 'E'; };
    net.OnAfterTeach = [&log](TNeuralNetBP &) { log += 'A'; };
    return &log;
}

} // namespace

TEST(NeuralTraining, SettersReplaceOutOfRangeValues)
{
    struct Case {
        const char *what;
        std::function<void(TNeuralNetBP &)> set;
        std::function<double(const TNeuralNetBP &)> get;
        double expected;
    };
    auto alpha = [](double v) { return [v](TNeuralNetBP &n) { n.SetAlpha(v); }; };
    auto rate = [](double v) { return [v](TNeuralNetBP &n) { n.SetTeachRate(v); }; };
    auto momentum = [](double v) { return [v](TNeuralNetBP &n) { n.SetMomentum(v); }; };
    auto epochs = [](int v) { return [v](TNeuralNetBP &n) { n.SetEpochCount(v); }; };
    auto ident = [](int v) { return [v](TNeuralNetBP &n) { n.SetTeachIdentCount(v); }; };
    auto use = [](int v) { return [v](TNeuralNetBP &n) { n.SetUseForTeach(v); }; };
    auto getAlpha = [](const TNeuralNetBP &n) { return n.Alpha(); };
    auto getRate = [](const TNeuralNetBP &n) { return n.TeachRate(); };
    auto getMomentum = [](const TNeuralNetBP &n) { return n.Momentum(); };
    auto getEpochs = [](const TNeuralNetBP &n) { return double(n.EpochCount()); };
    auto getIdent = [](const TNeuralNetBP &n) { return double(n.TeachIdentCount()); };
    auto getUse = [](const TNeuralNetBP &n) { return double(n.UseForTeach()); };
    const Case cases[] = {
        {"Alpha 0.005", alpha(0.005), getAlpha, 1.0},   {"Alpha 0.01", alpha(0.01), getAlpha, 0.01},
        {"Alpha 10", alpha(10), getAlpha, 10},          {"Alpha 10.5", alpha(10.5), getAlpha, 1.0},
        {"TeachRate 0", rate(0), getRate, 0.1},         {"TeachRate 1", rate(1), getRate, 1},
        {"TeachRate 1.01", rate(1.01), getRate, 0.1},   {"TeachRate 0.3", rate(0.3), getRate, 0.3},
        {"Momentum 0", momentum(0), getMomentum, 0},    {"Momentum -0.1", momentum(-0.1), getMomentum, 0.9},
        {"Momentum 1", momentum(1), getMomentum, 1},    {"Momentum 1.5", momentum(1.5), getMomentum, 0.9},
        {"EpochCount 0", epochs(0), getEpochs, 1},      {"EpochCount 7", epochs(7), getEpochs, 7},
        {"TeachIdentCount 101", ident(101), getIdent, 100}, {"TeachIdentCount 0", ident(0), getIdent, 100},
        {"TeachIdentCount 1", ident(1), getIdent, 1},   {"UseForTeach 0", use(0), getUse, 100},
        {"UseForTeach 55", use(55), getUse, 55},        {"UseForTeach 101", use(101), getUse, 100},
    };
    for (const auto &c : cases) {
        TNeuralNetBP net;
        c.set(net);
        EXPECT_EQ(c.get(net), c.expected) << c.what;
    }

    // SetDefaults restores the table's values and leaves Norm alone.
    TNeuralNetBP net;
    net.SetAlpha(3);
    net.SetEpochCount(5);
    net.Epoch = false;
    net.MaxTestError = true;
    net.TestIdentCount = 150;
    net.TestCoinNum = 2;
    net.Norm = 49;
    net.SetDefaults();
    EXPECT_EQ(net.Alpha(), 1.0);
    EXPECT_EQ(net.EpochCount(), 20000);
    EXPECT_EQ(net.Momentum(), 0.9);
    EXPECT_EQ(net.TeachRate(), 0.1);
    EXPECT_TRUE(net.Epoch);
    EXPECT_FALSE(net.MaxTestError);
    EXPECT_EQ(net.MaxTestErrorValue, 0.005);
    EXPECT_EQ(net.IdentErr, 0.005);
    EXPECT_EQ(net.TestIdentCount, 100);
    EXPECT_EQ(net.TestCoinNum, 5);
    EXPECT_EQ(net.Norm, 49);
}

TEST(NeuralTraining, EventOrderOfRuns)
{
    TNeuralNetBP net;
    Prepare(net, "3,2,2", 4);
    std::string log;
    Record(net, log);

    // One epoch.
    net.SetEpochCount(1);
    net.Teach();
    EXPECT_EQ(log, "BEA");
    EXPECT_TRUE(net.TeachFinished);
    EXPECT_EQ(net.EpochCurrent, 1);

    // A stop requested before the run: no epoch, but fresh weights.
    log.clear();
    net.StopTeach = true;
    net.GetLayer(1)->GetNeuron(0)->SetWeight(0, 5.0);
    net.Teach();
    EXPECT_EQ(log, "BA");
    EXPECT_FALSE(net.TeachFinished);
    EXPECT_LT(net.GetLayer(1)->GetNeuron(0)->GetWeight(0), 1.0);

    // A handler stops the run after the third epoch; the counter is not
    // advanced past the stopping epoch.
    log.clear();
    net.StopTeach = false;
    net.SetEpochCount(100);
    net.OnEpochPassed = [&](TNeuralNetBP &n) {
        log += 'E';
        if (n.EpochCurrent == 3)
            n.StopTeach = true;
    };
    net.Teach();
    EXPECT_EQ(log, "BEEEA");
    EXPECT_TRUE(net.TeachFinished);
    EXPECT_EQ(net.EpochCurrent, 3);

    // Continuing counts on from the stopping epoch, which runs again.
    log.clear();
    Record(net, log);
    net.StopTeach = false;
    net.ContinueTeach = true;
    net.SetEpochCount(5);
    net.Teach();
    EXPECT_EQ(log, "BEEEA");
    EXPECT_EQ(net.EpochCurrent, 5);

    // An exception from a handler ends the run without OnAfterTeach.
    log.clear();
    net.StopTeach = false;
    net.ContinueTeach = false;
    net.OnEpochPassed = [&](TNeuralNetBP &) {
        log += 'E';
        throw std::runtime_error("handler");
    };
    EXPECT_THROW(net.Teach(), std::runtime_error);
    EXPECT_EQ(log, "BE");
}

TEST(NeuralTraining, OneUpdateFollowsTheGradient)
{
    // dE/dw by central differences against the change one update makes:
    // dw = -TeachRate * dE/dw + Momentum * PrevDeltaW.
    for (double momentum : {0.0, 0.9}) {
        SCOPED_TRACE(momentum);
        platform::SetSeed(3);
        TNeuralNetBP net;
        net.NeuronsInLayer.SetCommaText("3,4,3,2");
        net.SetAlpha(1.3);
        net.SetTeachRate(0.25);
        net.SetMomentum(momentum);
        for (int l = 1; l < net.GetLayerCount(); ++l)
            for (int n = 0; n < net.GetLayer(l)->GetNeuronCount(); ++n) {
                TNeuronBP *neuron = net.GetLayerBP(l)->GetNeuron(n);
                for (double &w : neuron->Weights())
                    w = platform::Random() * 2 - 1;
                for (double &p : neuron->PrevDeltaW())
                    p = platform::Random() * 0.2 - 0.1;
            }
        net.AddPattern({0.2, 0.9, 0.4}, {1.0, 0.0});
        auto error = [&] {
            net.LoadPatternInput(0);
            net.LoadPatternOutput(0);
            net.Propagate();
            return net.PatternError();
        };

        struct Expect {
            TNeuronBP *neuron;
            int i;
            double before, step;
        };
        std::vector<Expect> expected;
        const double h = 1e-6;
        for (int l = 1; l < net.GetLayerCount(); ++l)
            for (int n = 0; n < net.GetLayer(l)->GetNeuronCount(); ++n) {
                TNeuronBP *neuron = net.GetLayerBP(l)->GetNeuron(n);
                for (int i = 0; i < static_cast<int>(neuron->Weights().size()); ++i) {
                    const double w = neuron->GetWeight(i);
                    neuron->SetWeight(i, w + h);
                    const double up = error();
                    neuron->SetWeight(i, w - h);
                    const double down = error();
                    neuron->SetWeight(i, w);
                    const double gradient = (up - down) / (2 * h);
                    expected.push_back({neuron, i, w, -0.25 * gradient + momentum * neuron->GetPrevDeltaW(i)});
                }
            }

        error();
        net.CalcDeltas();
        net.AdjustWeights();
        ASSERT_EQ(expected.size(), 4u * 4 + 3u * 5 + 2u * 4);
        for (const auto &e : expected) {
            const double step = e.neuron->GetWeight(e.i) - e.before;
            EXPECT_NEAR(step, e.step, 1e-9);
            EXPECT_NEAR(e.neuron->GetPrevDeltaW(e.i), step, 1e-15);
        }
    }
}

TEST(NeuralTraining, EveryVectorWidthGivesTheSameWeightsAndBothUpdatePathsAgree)
{
    // The training loop's one-pass update (inside Teach) and CalcDeltas +
    // AdjustWeights, each at every vector width the processor has, must
    // leave the very same bits in every weight and momentum term, and Teach
    // the same pattern errors; the two paths agree to rounding. The layer
    // sizes cover whole and partial vector blocks and the one-hot input path.
    const int widest = NeuralVectorLanes(8);
    for (const char *layers : {"49,10,49", "13,9,8,3", "1,1", "20,17,5", "6,37,2", "30,20,9", "12,3,9"}) {
        SCOPED_TRACE(layers);
        std::vector<double> reference[2], referenceErrors;
        for (int lanes = 2; lanes <= widest; lanes *= 2)
            for (bool viaTeach : {true, false}) {
                SCOPED_TRACE(testing::Message() << lanes << " lanes, " << (viaTeach ? "Teach" : "separate passes"));
                ASSERT_EQ(NeuralVectorLanes(lanes), lanes);
                // Teach reseeds the program's random source: the values come
                // from a generator of the test's own.
                std::mt19937_64 rng(5);
                std::uniform_real_distribution<double> random(0.0, 1.0);
                TNeuralNetBP net;
                net.NeuronsInLayer.SetCommaText(layers);
                for (int l = 1; l < net.GetLayerCount(); ++l)
                    for (int n = 0; n < net.GetLayer(l)->GetNeuronCount(); ++n) {
                        TNeuronBP *neuron = net.GetLayerBP(l)->GetNeuron(n);
                        for (double &w : neuron->Weights())
                            w = random(rng) * 2 - 1;
                        for (double &d : neuron->PrevDeltaW())
                            d = random(rng) * 0.2 - 0.1;
                    }
                const int in = net.GetInputCount(), out = net.GetOutputCount();
                net.AddPattern(TVectorFloat(static_cast<std::size_t>(in)), TVectorFloat(static_cast<std::size_t>(out)));
                // Teach runs one epoch over its single pattern, which each
                // step replaces: one-hot and dense inputs by turns.
                net.ContinueTeach = true;
                net.SetEpochCount(1);
                net.EpochCurrent = 1;
                std::vector<double> errors;
                for (int step = 0; step < 40; ++step) {
                    for (int i = 0; i < in; ++i)
                        net.SetPatternInput(0, i, step % 2 ? random(rng) : (random(rng) < 0.12 ? 1.0 : 0.0));
                    for (int j = 0; j < out; ++j)
                        net.SetPatternOutput(0, j, random(rng) < 0.3 ? 1.0 : 0.0);
                    if (viaTeach) {
                        // The pattern's error as Teach counts it: that of the
                        // weights before the update, summed in another order.
                        net.LoadPatternInput(0);
                        net.LoadPatternOutput(0);
                        net.Propagate();
                        const double error = net.PatternError();
                        net.StopTeach = false;
                        net.Teach();
                        ASSERT_NEAR(net.TeachErrorSum, error, 1e-15 * error);
                        errors.push_back(net.TeachErrorSum);
                    } else {
                        net.LoadPatternInput(0);
                        net.LoadPatternOutput(0);
                        net.Propagate();
                        net.CalcDeltas();
                        net.AdjustWeights();
                    }
                }
                const std::vector<double> state = TrainingState(net);
                if (viaTeach) {
                    if (referenceErrors.empty())
                        referenceErrors = errors;
                    ASSERT_TRUE(SameBits(errors, referenceErrors)) << "errors";
                }
                std::vector<double> &same = reference[viaTeach ? 1 : 0];
                if (same.empty())
                    same = state;
                ASSERT_TRUE(SameBits(state, same));
            }
        ASSERT_EQ(reference[0].size(), reference[1].size());
        for (std::size_t i = 0; i < reference[0].size(); ++i)
            ASSERT_NEAR(reference[1][i], reference[0][i], 1e-12 * (1 + std::fabs(reference[0][i]))) << "value " << i;
    }
    NeuralVectorLanes(8);
}

TEST(NeuralTraining, WholeEpochsGiveTheSameBitsAtEveryVectorWidth)
{
    // Epochs of many patterns at every vector width: the same bits in every
    // weight, momentum term and error figure. Dense and one-hot rows come in
    // runs, so that steps follow each other in every combination (a dense
    // step whose update makes the next dense step's sums, and the ones that
    // cannot); the sizes take the one-pass step and the separate passes,
    // with two, three and four layers. 20,8,6: layers of 8 rows each with 12
    // output columns, the one length whose net inputs fuse their first
    // products, in the step's copy for layers of 8 rows.
    const int widest = NeuralVectorLanes(8);
    for (const char *layers : {"49,10,49", "245,20,49", "6,6,6", "20,8,6", "13,9,8,3", "20,17,5", "12,37,3", "30,4"}) {
        SCOPED_TRACE(layers);
        std::vector<double> reference;
        for (int lanes = 2; lanes <= widest; lanes *= 2) {
            SCOPED_TRACE(testing::Message() << lanes << " lanes");
            ASSERT_EQ(NeuralVectorLanes(lanes), lanes);
            testsupport::FixedSeed seed(31);
            TNeuralNetBP net;
            net.NeuronsInLayer.SetCommaText(layers);
            AddMixedPatterns(net, 5);
            net.SetAlpha(0.8);
            net.SetTeachRate(0.3);
            net.SetEpochCount(3);
            net.Teach();
            std::vector<double> state = TrainingState(net);
            state.push_back(net.TeachErrorSum);
            state.push_back(net.TeachMaxError);
            if (reference.empty())
                reference = state;
            ASSERT_TRUE(SameBits(state, reference));
        }
    }
    NeuralVectorLanes(8);
}

TEST(NeuralTraining, FusedTrainingKeepsItsRecordedBits)
{
    // Four epochs under a fixed seed leave the very bits recorded here (a
    // hash of every weight and momentum term and the error sum), at every
    // vector width: a change to the order or the fusing of any sum in the
    // training loop shows, even one that every width makes alike. The
    // recorded bits are those of the copies that fuse multiply-adds, which
    // a processor with vectors of 4 or 8 has; elsewhere nothing is checked.
    const int widest = NeuralVectorLanes(8);
    if (widest < 4)
        GTEST_SKIP() << "the recorded bits are those of fused multiply-adds";
    struct Case {
        const char *layers;
        int denseOf8; // patterns p with p % 8 below it have dense inputs
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"49,10,49", 4, 0x30cd8e8f4cbd695f}, {"245,20,49", 8, 0x4d01422d0f525f21},
        {"245,20,49", 1, 0xf8b3bc0c7df85032}, {"6,6,6", 8, 0x9a90a2c7606b68b9},
        {"300,4,3", 7, 0x35cac4c3354b7503},  {"120,27,60", 8, 0x3c2bf5a7381d7c91},
        {"20,8,6", 5, 0x15034c22e22235be},   {"13,9,8,3", 5, 0x33bd081acfc69e8d},
    };
    for (const Case &c : cases)
        for (int lanes = 2; lanes <= widest; lanes *= 2) {
            SCOPED_TRACE(testing::Message() << c.layers << ", dense " << c.denseOf8 << "/8, " << lanes << " lanes");
            ASSERT_EQ(NeuralVectorLanes(lanes), lanes);
            testsupport::FixedSeed seed(31);
            TNeuralNetBP net;
            net.NeuronsInLayer.SetCommaText(c.layers);
            AddMixedPatterns(net, c.denseOf8);
            net.SetAlpha(0.8);
            net.SetTeachRate(0.3);
            net.SetEpochCount(4);
            net.Teach();
            std::vector<double> state = TrainingState(net);
            state.push_back(net.TeachErrorSum);
            // FNV-1a over the bytes of every value, lowest first.
            std::uint64_t hash = 0xcbf29ce484222325;
            for (double v : state)
                for (int i = 0; i < 8; ++i) {
                    hash ^= (std::bit_cast<std::uint64_t>(v) >> (8 * i)) & 0xff;
                    hash *= 0x100000001b3;
                }
            EXPECT_EQ(hash, c.hash) << std::hex << hash;
        }
    NeuralVectorLanes(8);
}

TEST(NeuralTraining, TeachLearnsAndStopsOnTheMeanError)
{
    testsupport::FixedSeed seed(3);
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("2,3,1");
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            net.AddPattern({double(a), double(b)}, {double(a | b)});
    net.SetTeachRate(0.5);
    net.MidTeachError = true;
    net.MidTeachErrorValue = 0.001;
    net.SetEpochCount(20000);
    net.Teach();
    EXPECT_TRUE(net.TeachFinished);
    EXPECT_LT(net.TeachMeanError, 0.001);
    EXPECT_LT(net.EpochCurrent, 20000);
    EXPECT_NEAR(net.TeachErrorSum / 4, net.TeachMeanError, 1e-18);
    EXPECT_GE(net.TeachMaxError, net.TeachMeanError);
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            net.Compute({double(a), double(b)});
            EXPECT_NEAR(net.GetOutput(0), double(a | b), 0.1);
        }
}

TEST(NeuralTraining, StopCriteriaAreStrictAndRoundHalfToEven)
{
    struct Case {
        const char *what;
        std::function<void(TNeuralNetBP &)> set;
        bool stops;
    };
    auto tests = [](TNeuralNetBP &n, int count) { n.SetTestPatternCount(count); };
    const Case cases[] = {
        {"max teach error equal", [](auto &n) { n.MaxTeachError = true; n.TeachMaxError = n.MaxTeachErrorValue; }, false},
        {"max teach error below", [](auto &n) { n.MaxTeachError = true; n.TeachMaxError = Below(n.MaxTeachErrorValue); }, true},
        {"mean teach error equal", [](auto &n) { n.MidTeachError = true; n.TeachMeanError = 0.005; }, false},
        {"mean teach error below", [](auto &n) { n.MidTeachError = true; n.TeachMeanError = Below(0.005); }, true},
        {"max test error equal", [&](auto &n) { tests(n, 1); n.MaxTestError = true; n.TestMaxError = 0.005; }, false},
        {"max test error below", [&](auto &n) { tests(n, 1); n.MaxTestError = true; n.TestMaxError = Below(0.005); }, true},
        {"mean test error below", [&](auto &n) { tests(n, 1); n.MidTestError = true; n.TestMeanError = 0.001; }, true},
        // Without test patterns nothing was measured: no stop.
        {"max test error, no tests", [](auto &n) { n.MaxTestError = true; }, false},
        {"mean test error, no tests", [](auto &n) { n.MidTestError = true; }, false},
        {"test ident, no tests", [](auto &n) { n.TestIdent = true; n.TestIdentCount = 0; }, false},
        // 1 of 8 is 12.5 %, rounded to 12.
        {"teach ident 12.5% vs 13", [](auto &n) { n.TeachIdent = true; n.TeachIdentified = 1; n.SetTeachIdentCount(13); }, false},
        {"teach ident 12.5% vs 12", [](auto &n) { n.TeachIdent = true; n.TeachIdentified = 1; n.SetTeachIdentCount(12); }, true},
        // 3 of 8 is 37.5 %, rounded to 38.
        {"teach ident 37.5% vs 38", [](auto &n) { n.TeachIdent = true; n.TeachIdentified = 3; n.SetTeachIdentCount(38); }, true},
        {"test ident 12.5% vs 13", [&](auto &n) { tests(n, 8); n.TestIdent = true; n.TestIdentified = 1; n.TestIdentCount = 13; }, false},
        {"test ident 12.5% vs 12", [&](auto &n) { tests(n, 8); n.TestIdent = true; n.TestIdentified = 1; n.TestIdentCount = 12; }, true},
        {"epoch below the limit", [](auto &n) { n.Epoch = true; n.EpochCurrent = 4; n.SetEpochCount(5); }, false},
        {"epoch at the limit", [](auto &n) { n.Epoch = true; n.EpochCurrent = 5; n.SetEpochCount(5); }, true},
        {"epoch limit off", [](auto &n) { n.Epoch = false; n.EpochCurrent = 5; n.SetEpochCount(5); }, false},
    };
    for (const auto &c : cases) {
        TNeuralNetBP net;
        net.NeuronsInLayer.SetCommaText("1,1");
        net.SetPatternCount(8);
        net.Epoch = false;
        c.set(net);
        bool seenByHandler = false;
        net.OnEpochPassed = [&](TNeuralNetBP &n) { seenByHandler = n.StopTeach; };
        net.CheckStop();
        EXPECT_EQ(net.StopTeach, c.stops) << c.what;
        EXPECT_EQ(seenByHandler, c.stops) << c.what << ": the handler sees the decision";
    }

    // A stop already requested is never withdrawn.
    TNeuralNetBP net;
    net.Epoch = false;
    net.StopTeach = true;
    net.CheckStop();
    EXPECT_TRUE(net.StopTeach);
}

TEST(NeuralTraining, TestSetErrorsAndIdentification)
{
    // Zero weights give every output 0.5; the targets set each error.
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("1,1");
    net.SetTestPatternCount(3);
    const double targets[] = {0.6, 0.5, 0.9};
    for (int p = 0; p < 3; ++p)
        net.SetTestOutput(p, 0, targets[p]);
    const double e0 = 0.5 * (0.5 - 0.6) * (0.5 - 0.6), e2 = 0.5 * (0.5 - 0.9) * (0.5 - 0.9);

    net.IdentErr = e0; // strictly below counts: pattern 0 does not
    net.TestNetwork();
    EXPECT_EQ(net.TestIdentified, 1);
    EXPECT_DOUBLE_EQ(net.TestMaxError, e2);
    EXPECT_DOUBLE_EQ(net.TestErrorSum, e0 + e2);
    EXPECT_DOUBLE_EQ(net.TestMeanError, (e0 + e2) / 3);

    net.IdentErr = std::nextafter(e0, 1.0);
    net.TestNetwork();
    EXPECT_EQ(net.TestIdentified, 2);

    // Test rows narrower than the layers are refused, not read past.
    net.NeuronsInLayer.SetCommaText("2,1");
    EXPECT_THROW(net.TestNetwork(), EInOutDimensionError);
}

TEST(NeuralTraining, CoincidenceTest)
{
    // One input, ten outputs; each output set through its threshold weight.
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("1,10");
    auto setOutputs = [&](std::vector<double> outs) {
        for (int j = 0; j < 10; ++j) {
            const double o = outs[static_cast<std::size_t>(j)];
            net.GetLayer(1)->GetNeuron(j)->SetWeight(1, o == 0.5 ? 0.0 : std::log(o / (1 - o)));
        }
        net.Compute({0.0});
    };
    net.SetTestPatternCount(1);
    net.SetTestOutput(0, 0, 1.0);
    net.TestCoinNum = 1;
    std::vector<double> outs(10, 0.1);

    outs[0] = 0.51;
    setOutputs(outs);
    net.Norm = 0;
    EXPECT_FALSE(net.IsPatternIdentified(0)) << "Norm 0 rounds everything to 0";
    net.Norm = 1;
    EXPECT_TRUE(net.IsPatternIdentified(0));
    outs[0] = 0.5;
    setOutputs(outs);
    EXPECT_FALSE(net.IsPatternIdentified(0)) << "0.5 rounds to 0";

    // Nine positive outputs pass, ten do not, however many coincide.
    for (int j = 0; j < 10; ++j)
        net.SetTestOutput(0, j, 1.0);
    std::fill(outs.begin(), outs.end(), 0.9);
    outs[9] = 0.1;
    setOutputs(outs);
    net.TestCoinNum = 9;
    EXPECT_TRUE(net.IsPatternIdentified(0));
    outs[9] = 0.9;
    setOutputs(outs);
    EXPECT_FALSE(net.IsPatternIdentified(0));

    // TestNetwork judges by coincidences when both switches are on.
    outs[9] = 0.1;
    net.GetLayer(1)->GetNeuron(9)->SetWeight(1, std::log(0.1 / 0.9));
    net.IdentErr = 0;
    net.TestIdent = true;
    net.UseTestCoinNum = true;
    net.TestNetwork();
    EXPECT_EQ(net.TestIdentified, 1);
    net.UseTestCoinNum = false;
    net.TestNetwork();
    EXPECT_EQ(net.TestIdentified, 0);
}

TEST(NeuralTraining, ShuffleIsAUniformPermutation)
{
    testsupport::FixedSeed seed(1);
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("1,1");
    net.SetPatternCount(1000);
    net.ShuffleTeachOrder();
    ASSERT_EQ(net.TeachOrder.size(), 1000u);
    std::vector<int> sorted(net.TeachOrder.begin(), net.TeachOrder.end());
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i);

    // All six orders of three patterns equally often (chi-square, 5 degrees
    // of freedom; 40 is beyond the 1e-6 tail).
    net.SetPatternCount(3);
    std::map<std::vector<int>, int> seen;
    const int runs = 60000;
    for (int r = 0; r < runs; ++r) {
        net.ShuffleTeachOrder();
        ++seen[std::vector<int>(net.TeachOrder.begin(), net.TeachOrder.end())];
    }
    ASSERT_EQ(seen.size(), 6u);
    double chi2 = 0;
    for (const auto &[order, count] : seen)
        chi2 += (count - runs / 6.0) * (count - runs / 6.0) / (runs / 6.0);
    EXPECT_LT(chi2, 40.0);

    net.SetPatternCount(0);
    net.ShuffleTeachOrder();
    EXPECT_TRUE(net.TeachOrder.empty());
}

TEST(NeuralTraining, InitialisingAndShakingWeights)
{
    testsupport::FixedSeed seed(2);
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("5,4,3");
    TNeuronBP *neuron = net.GetLayerBP(2)->GetNeuron(1);
    neuron->SetPrevDeltaW(2, 0.125);
    net.InitWeights();
    const auto initial = AllWeights(net);
    ASSERT_EQ(initial.size(), 4u * 6 + 3u * 5);
    for (double w : initial) {
        EXPECT_GE(w, 0.0);
        EXPECT_LT(w, 1.0);
    }
    EXPECT_GT(std::count_if(initial.begin(), initial.end(), [&](double w) { return w != initial[0]; }), 30);
    EXPECT_EQ(neuron->GetPrevDeltaW(2), 0.125) << "the momentum term survives InitWeights";

    net.ShakeWeights();
    const auto shaken = AllWeights(net);
    int moved = 0;
    for (std::size_t i = 0; i < shaken.size(); ++i) {
        EXPECT_GE(shaken[i] - initial[i], -0.05 - 1e-15);
        EXPECT_LT(shaken[i] - initial[i], 0.05 + 1e-15);
        moved += shaken[i] != initial[i];
    }
    EXPECT_GT(moved, 30);
}

TEST(NeuralTraining, AFixedSeedRepeatsARunExactly)
{
    // Teach initialises the weights and shuffles the patterns anew on every
    // run; under a fixed seed two runs end with the very same weights, and
    // another seed gives others.
    const auto run = [](std::uint64_t value) {
        testsupport::FixedSeed seed(value);
        TNeuralNetBP net;
        Prepare(net, "6,5,3", 20);
        net.SetEpochCount(15);
        net.Teach();
        net.ShakeWeights();
        return AllWeights(net);
    };
    const std::vector<double> first = run(11);
    EXPECT_EQ(run(11), first);
    EXPECT_NE(run(12), first);
    EXPECT_FALSE(platform::SeedFixed());
}

TEST(NeuralTraining, AnEpochOfTeachIsTheStepsInTheShuffledOrder)
{
    // Teach's one-pass epoch against the documented steps taken pattern by
    // pattern in the same shuffled order (the same seed gives the same
    // order): every weight and momentum term the same to rounding (Teach
    // takes the momentum-only changes of a weight whose input stays 0 in one
    // go, after gaps of any length; momentum 0 and 1 are the edges of that),
    // the same last error figures. One-hot and dense inputs and targets
    // mixed (some input rows with -0 for their zeros, which the input layer
    // must take as they are); two, three and four layers, small and larger
    // first layers. A large first layer taught mostly dense rows is held in
    // columns of fewer rows (whole vectors of 4, not whole lines: 20, 12
    // and 28 neurons), one-hot rows among them caught up there too.
    struct Case {
        const char *layers;
        int denseOf5; // rows p with (3 p) % 5 < denseOf5 are dense, the others one-hot
    };
    for (const Case &c : {Case{"49,10,49", 2}, Case{"20,7,6,3", 2}, Case{"30,4", 2}, Case{"12,37,3", 2},
                          Case{"245,20,49", 4}, Case{"300,12,5", 4}, Case{"200,28,9", 4}})
    for (double momentum : {0.9, 0.0, 1.0}) {
        const char *layers = c.layers;
        SCOPED_TRACE(testing::Message() << layers << ", momentum " << momentum);
        const auto build = [&](TNeuralNetBP &net) {
            testsupport::FixedSeed seed(21);
            net.NeuronsInLayer.SetCommaText(layers);
            const int in = net.GetInputCount(), out = net.GetOutputCount();
            for (int p = 0; p < 30; ++p) {
                TVectorFloat x(static_cast<std::size_t>(in)), y(static_cast<std::size_t>(out));
                const bool dense = (p * 3) % 5 < c.denseOf5;
                for (double &v : x)
                    v = !dense ? (platform::Random() < 0.12 ? 1.0 : p % 5 == 1 ? -0.0 : 0.0) : platform::Random();
                for (double &v : y)
                    v = platform::Random() < (p % 2 ? 0.1 : 0.3) ? 1.0 : 0.0;
                net.AddPattern(x, y);
            }
            net.InitWeights();
            net.SetMomentum(momentum);
            net.ContinueTeach = true;
            net.EpochCurrent = 1;
            net.SetEpochCount(1);
        };
        TNeuralNetBP taught, stepped;
        build(taught);
        build(stepped);
        {
            testsupport::FixedSeed seed(22);
            taught.Teach();
        }
        testsupport::FixedSeed seed(22);
        stepped.ShuffleTeachOrder();
        ASSERT_EQ(stepped.TeachOrder, taught.TeachOrder);
        double sum = 0, max = 0;
        for (int p : stepped.TeachOrder) {
            stepped.LoadPatternInput(p);
            stepped.LoadPatternOutput(p);
            stepped.Propagate();
            const double e = stepped.PatternError();
            sum += e;
            max = std::max(max, e);
            stepped.CalcDeltas();
            stepped.AdjustWeights();
        }
        const std::vector<double> a = TrainingState(taught), b = TrainingState(stepped);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-13 * (1 + std::fabs(b[i]))) << "value " << i;
        EXPECT_NEAR(taught.TeachErrorSum, sum, 1e-14 * sum);
        EXPECT_NEAR(taught.TeachMaxError, max, 1e-14 * max);
        for (int j = 0; j < taught.GetOutputCount(); ++j)
            EXPECT_EQ(taught.GetDesiredOutput(j), stepped.GetDesiredOutput(j));
        for (int i = 0; i < taught.GetInputCount(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(taught.GetLayer(0)->GetNeuron(i)->Output()),
                      std::bit_cast<std::uint64_t>(stepped.GetLayer(0)->GetNeuron(i)->Output()));
    }
    // A one-hot row of -0s leaves them in the input layer as they are.
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("8,2");
    TVectorFloat x(8, -0.0);
    x[3] = 1.0;
    net.AddPattern(x, TVectorFloat{1.0, 0.0});
    net.ContinueTeach = true;
    net.EpochCurrent = 1;
    net.SetEpochCount(1);
    net.Teach();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(net.GetLayer(0)->GetNeuron(i)->Output()),
                  std::bit_cast<std::uint64_t>(x[static_cast<std::size_t>(i)]));
}

TEST(NeuralTraining, RunsWithoutPatternsOrWithChangingPatterns)
{
    // No patterns: the run starts and ends, nothing else happens.
    {
        TNeuralNetBP net;
        net.NeuronsInLayer.SetCommaText("2,2,1");
        net.GetLayer(1)->GetNeuron(0)->SetWeight(0, 0.3);
        std::string log;
        Record(net, log);
        net.Teach();
        EXPECT_EQ(log, "BA");
        EXPECT_FALSE(net.TeachFinished);
        EXPECT_EQ(net.EpochCurrent, 0);
        EXPECT_EQ(net.GetLayer(1)->GetNeuron(0)->GetWeight(0), 0.3);
    }
    // Patterns made for narrower layers are refused before the weights
    // change; once resized they train.
    {
        TNeuralNetBP net;
        Prepare(net, "2,2,1", 3);
        net.NeuronsInLayer.SetCommaText("3,2,1");
        EXPECT_THROW(net.Teach(), EInOutDimensionError);
        for (double w : AllWeights(net))
            EXPECT_EQ(w, 0.0);
        net.SetTestPatternCount(1);
        net.SetPatternCount(net.PatternCount());
        net.SetEpochCount(2);
        net.Teach();
        EXPECT_EQ(net.EpochCurrent, 2);
    }
    // Patterns added by a handler are taught from the next epoch on.
    {
        TNeuralNetBP net;
        Prepare(net, "2,3,1", 2);
        net.SetEpochCount(5);
        std::vector<std::size_t> orderSizes;
        net.OnEpochPassed = [&](TNeuralNetBP &n) {
            orderSizes.push_back(n.TeachOrder.size());
            n.AddPattern({0.5, 0.5}, {1.0});
            n.AddPattern({0.1, 0.2}, {0.0});
        };
        net.Teach();
        EXPECT_EQ(orderSizes, (std::vector<std::size_t>{2, 4, 6, 8, 10}));
        EXPECT_EQ(net.PatternCount(), 12);
    }
    // A handler that removes every pattern ends the run.
    {
        TNeuralNetBP net;
        Prepare(net, "2,3,1", 2);
        std::string log;
        Record(net, log);
        net.OnEpochPassed = [&](TNeuralNetBP &n) {
            log += 'E';
            n.ClearPatterns();
        };
        net.Teach();
        EXPECT_EQ(log, "BEA");
    }
    // Test-set criteria without test patterns do not end the run.
    {
        TNeuralNetBP net;
        Prepare(net, "2,3,1", 2);
        net.MaxTestError = net.MidTestError = net.TestIdent = true;
        net.SetEpochCount(3);
        net.Teach();
        EXPECT_EQ(net.EpochCurrent, 3);
    }
}
