// The network model: building from layer sizes, the pattern store, the
// forward pass and the errors that guard dimensions and indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "neural/NeuralNet.h"
#include "platform/CodePage.h"
#include "platform/Random.h"

namespace {

// The exception messages are not UTF-8. They are converted so that the tests can compare them with
// the UTF-8 literals in this file.
std::string Utf8(const std::exception &e)
{
    return platform::ToUtf8(e.what());
}

// The message of the exception f raises, as UTF-8; fails when f raises
// something else or nothing.
template <class E, class F>
std::string MessageOf(F f)
{
    try {
        f();
    } catch (const E &e) {
        return Utf8(e);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        // An empty string makes the caller's EXPECT_EQ fail as well, in addition to the failure
        // recorded here.
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

double Logistic(double x, double alpha)
{
    // This is the reference logistic function: at x = 0 it gives 0.5, whatever alpha is.
    return 1.0 / (1.0 + std::exp(-alpha * x));
}

void RandomizeWeights(TNeuralNetBP &net, double scale)
{
    // The values are written through the Weights reference, so every entry of each row, the
    // threshold included, gets a value from platform::Random shifted by 0.5 and multiplied by
    // scale.
    for (int l = 1; l < net.GetLayerCount(); ++l)
        for (int n = 0; n < net.GetLayer(l)->GetNeuronCount(); ++n)
            for (double &w : net.GetLayer(l)->GetNeuron(n)->Weights())
                w = (platform::Random() - 0.5) * scale;
}

// Outputs of every layer computed the slow way, from GetWeight.
std::vector<double> ReferenceOutputs(const TNeuralNetBP &net, std::vector<double> x)
{
    // Each layer takes the previous layer's outputs as its inputs. Only the outputs of the last
    // layer are returned.
    for (int l = 1; l < net.GetLayerCount(); ++l) {
        const TLayer *layer = net.GetLayer(l);
        std::vector<double> y;
        for (int n = 0; n < layer->GetNeuronCount(); ++n) {
            const TNeuron *neuron = layer->GetNeuron(n);
            double sum = 0;
            for (std::size_t i = 0; i < x.size(); ++i)
                sum += neuron->GetWeight(static_cast<int>(i)) * x[i];
            // The weight after the last input is the threshold, added with no input. With 3 inputs
            // it is weight 3.
            sum += neuron->GetWeight(static_cast<int>(x.size()));
            y.push_back(Logistic(sum, net.Alpha()));
        }
        x = y;
    }
    return x;
}

} // namespace

TEST(NeuralModel, NewNetworkHasTwoEmptyLayers)
{
    TNeuralNetBP net;
    EXPECT_TRUE(net.AutoInit);
    // A new network is built with two layers of zero neurons, so Compute({}) below has a matching
    // input size of 0.
    EXPECT_EQ(net.NeuronsInLayer.CommaText(), "0,0");
    ASSERT_EQ(net.GetLayerCount(), 2);
    EXPECT_EQ(net.GetInputCount(), 0);
    EXPECT_EQ(net.GetOutputCount(), 0);
    EXPECT_EQ(net.PatternCount(), 0);
    EXPECT_EQ(net.Norm, 0);
    EXPECT_FALSE(net.StopTeach);
    EXPECT_FALSE(net.TeachFinished);
    // Compute on the empty network is allowed and changes nothing: there is
    // still no output to read.
    net.Compute({});
    EXPECT_EQ(net.GetLayerCount(), 2);
    EXPECT_EQ(MessageOf<ENeuralRangeError>([&] { net.GetOutput(0); }), "Неправильно указан номер нейрона 0");
}

TEST(NeuralModel, BuildFromLayerSizesFiresEventsAndZeroesWeights)
{
    TNeuralNetBP net;
    std::vector<std::string> events;
    net.OnBeforeInit = [&](TNeuralNetBP &) { events.push_back("before"); };
    net.OnAfterNeuronCreated = [&](TNeuralNetBP &) { events.push_back("neuron"); };
    net.OnAfterInit = [&](TNeuralNetBP &) { events.push_back("after"); };
    net.NeuronsInLayer.SetCommaText("49,10,49");

    ASSERT_EQ(net.GetLayerCount(), 3);
    EXPECT_EQ(net.GetInputCount(), 49);
    EXPECT_EQ(net.GetOutputCount(), 49);
    // 59 is 10 + 49, one event per neuron of the two layers after the input layer; the 49 input
    // neurons raise none.
    ASSERT_EQ(events.size(), 1u + 59u + 1u);
    EXPECT_EQ(events.front(), "before");
    EXPECT_EQ(events.back(), "after");
    EXPECT_EQ(std::count(events.begin(), events.end(), "neuron"), 59);

    // Input neurons carry no weights. Each row holds the previous layer's size plus one threshold:
    // 49 + 1 = 50 and 10 + 1 = 11. The input count is the row length minus one, which is -1 for
    // the input layer.
    const int rowLength[] = {0, 50, 11};
    for (int l = 0; l < 3; ++l) {
        TLayerBP *layer = net.GetLayerBP(l);
        EXPECT_EQ(layer->Index, l);
        for (int n = 0; n < layer->GetNeuronCount(); ++n) {
            TNeuronBP *neuron = layer->GetNeuron(n);
            ASSERT_EQ(static_cast<int>(neuron->Weights().size()), rowLength[l]);
            EXPECT_EQ(neuron->GetPrevDeltaWCount(), rowLength[l]);
            EXPECT_EQ(neuron->GetInputCount(), rowLength[l] - 1);
            for (double w : neuron->Weights())
                ASSERT_EQ(w, 0.0);
        }
    }
}

TEST(NeuralModel, LayerSizeEntriesAreChecked)
{
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("3,2,1");

    // A negative size is refused before the list changes.
    EXPECT_EQ(MessageOf<ENeuronCountError>([&] { net.AddLayer(-1); }), "Неправильно указано количество нейронов");
    EXPECT_EQ(net.NeuronsInLayer.CommaText(), "3,2,1");

    // A bad entry written straight into the list leaves the built network
    // as it was.
    EXPECT_THROW(net.NeuronsInLayer.SetCommaText("3,x,1"), ENeuralConvertError);
    EXPECT_THROW(net.NeuronsInLayer.SetCommaText("3,-2,1"), ENeuronCountError);
    EXPECT_EQ(net.GetLayerCount(), 3);
    EXPECT_EQ(net.GetLayer(1)->GetNeuronCount(), 2);

    // AddLayer(0) accepts an empty layer where -1 was refused, and it becomes an output layer with
    // no outputs.
    net.NeuronsInLayer.SetCommaText("3,2,1");
    net.AddLayer(0);
    ASSERT_EQ(net.GetLayerCount(), 4);
    EXPECT_EQ(net.GetOutputCount(), 0);
}

TEST(NeuralModel, DeleteAndClearLayers)
{
    for (bool autoInit : {true, false}) {
        SCOPED_TRACE(autoInit ? "AutoInit" : "no AutoInit");
        TNeuralNetBP net;
        net.NeuronsInLayer.SetCommaText("4,3,2,1");
        net.AutoInit = autoInit;
        // The layer indexes of 4,3,2,1 run from 0 to 3, so 4 is out of range. The list follows the
        // deletion whether or not AutoInit is set.
        EXPECT_EQ(MessageOf<ENeuralRangeError>([&] { net.DeleteLayer(4); }), "Неправильно указан номер слоя 4");
        net.DeleteLayer(3);
        EXPECT_EQ(net.GetLayerCount(), 3);
        EXPECT_EQ(net.NeuronsInLayer.CommaText(), "4,3,2");
        EXPECT_EQ(net.GetOutputCount(), 2);
    }

    // Without a rebuild, removing a middle layer leaves weight rows sized
    // for the old neighbour: the forward pass refuses them instead of
    // reading past their end.
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("4,3,2");
    net.AutoInit = false;
    // The old layer 2 becomes layer 1 and is renumbered. Its rows still have 3 + 1 entries, but 4
    // inputs need 4 + 1.
    net.DeleteLayer(1);
    ASSERT_EQ(net.GetLayerCount(), 2);
    EXPECT_EQ(net.GetLayer(1)->Index, 1);
    EXPECT_EQ(MessageOf<EInOutDimensionError>([&] { net.Compute({1, 2, 3, 4}); }),
              "Неправильно установлено количество входных нейронов");

    // Clearing fires one empty build and leaves no layers.
    int before = 0, after = 0;
    net.AutoInit = true;
    net.OnBeforeInit = [&](TNeuralNetBP &) { ++before; };
    net.OnAfterInit = [&](TNeuralNetBP &) { ++after; };
    net.ClearNetwork();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(net.GetLayerCount(), 0);
    EXPECT_EQ(net.GetInputCount(), 0);
    EXPECT_EQ(net.GetOutputCount(), 0);
    // With AutoInit back on, the second layer's neuron takes its input count of 2 from the first
    // layer.
    net.AddLayer(2);
    net.AddLayer(1);
    EXPECT_EQ(net.GetLayerCount(), 2);
    EXPECT_EQ(net.GetLayer(1)->GetNeuron(0)->GetInputCount(), 2);
}

TEST(NeuralModel, PatternStore)
{
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("3,2,2");

    // The network has 3 inputs and 2 outputs. Each wrong size is refused and no pattern is stored.
    EXPECT_EQ(MessageOf<EInOutDimensionError>([&] { net.AddPattern({1, 2}, {0, 1}); }),
              "Неправильно установлена размерность входного вектора");
    EXPECT_EQ(MessageOf<EInOutDimensionError>([&] { net.AddPattern({1, 2, 3}, {0, 1, 2}); }),
              "Неправильно установлена размерность выходного вектора");
    EXPECT_EQ(net.PatternCount(), 0);

    net.AddPattern({1, 1, 1}, {1, 0});
    net.AddPattern({2, 2, 2}, {0, 1});
    net.AddPattern({3, 3, 3}, {1, 1});
    // The remaining rows move down: row 0 is now {2,2,2}/{0,1} and row 1 is now {3,3,3}/{1,1}.
    net.DeletePattern(0);
    ASSERT_EQ(net.PatternCount(), 2);
    EXPECT_EQ(net.GetPatternInput(0, 2), 2);
    EXPECT_EQ(net.GetPatternOutput(0, 1), 1);
    EXPECT_EQ(net.GetPatternInput(1, 0), 3);
    EXPECT_EQ(MessageOf<ENeuralRangeError>([&] { net.DeletePattern(2); }), "Выход за границы массива примеров 2");
    EXPECT_EQ(net.PatternCount(), 2);

    net.SetPatternInput(1, 0, 7.5);
    EXPECT_EQ(net.GetPatternInput(1, 0), 7.5);
    // Input index 3 is past the 3 inputs.
    EXPECT_THROW(net.GetPatternInput(1, 3), ENeuralRangeError);

    // Growing keeps the rows and adds zero rows; a negative count is 0.
    net.SetPatternCount(3);
    EXPECT_EQ(net.GetPatternInput(1, 0), 7.5);
    EXPECT_EQ(net.GetPatternInput(2, 0), 0);
    net.SetPatternCount(-4);
    EXPECT_EQ(net.PatternCount(), 0);
    net.AddPattern({1, 1, 1}, {1, 0});
    net.ClearPatterns();
    EXPECT_EQ(net.PatternCount(), 0);

    // Test patterns have their own store and their own count, separate from the training patterns.
    net.SetTestPatternCount(2);
    net.SetTestInput(1, 2, 0.25);
    net.SetTestOutput(1, 1, 0.75);
    EXPECT_EQ(net.GetTestInput(1, 2), 0.25);
    EXPECT_EQ(net.GetTestOutput(1, 1), 0.75);
    EXPECT_THROW(net.SetTestOutput(2, 0, 1), ENeuralRangeError);
    net.SetTestPatternCount(-1);
    EXPECT_EQ(net.TestPatternCount(), 0);
}

TEST(NeuralModel, ForwardPassMatchesTheFormula)
{
    // A fixed seed makes the random weights and inputs the same on every run.
    platform::SetSeed(11);
    for (const char *layers : {"49,10,49", "7,5,3,2", "1,1", "245,20,49"}) {
        SCOPED_TRACE(layers);
        TNeuralNetBP net;
        net.NeuronsInLayer.SetCommaText(layers);
        net.SetAlpha(1.7);
        RandomizeWeights(net, 4.0);
        std::vector<double> x(static_cast<std::size_t>(net.GetInputCount()));
        for (double &v : x)
            v = platform::Random() < 0.3 ? 1.0 : 0.0; // sparse, like one-hot draws
        net.Compute(x);
        const auto expected = ReferenceOutputs(net, x);
        ASSERT_EQ(static_cast<int>(expected.size()), net.GetOutputCount());
        for (int j = 0; j < net.GetOutputCount(); ++j) {
            // The layer-wide pass and the slow reference may differ only by rounding.
            EXPECT_NEAR(net.GetOutput(j), expected[static_cast<std::size_t>(j)], 1e-14);
            EXPECT_GE(net.GetOutput(j), 0.0);
            EXPECT_LE(net.GetOutput(j), 1.0);
        }
        // The neuron's own CalcOutput agrees with the layer-wide pass.
        TLayerBP *out = net.GetLayerBP(net.GetLayerCount() - 1);
        TLayer *prev = net.GetLayer(net.GetLayerCount() - 2);
        std::vector<double> in;
        for (int i = 0; i < prev->GetNeuronCount(); ++i)
            in.push_back(prev->GetNeuron(i)->Output());
        const double viaLayer = net.GetOutput(0);
        out->GetNeuron(0)->CalcOutput(in);
        EXPECT_NEAR(out->GetNeuron(0)->Output(), viaLayer, 1e-14);
    }
}

TEST(NeuralModel, LogisticIsAccurateOverTheWholeRange)
{
    // Net inputs from deep saturation to zero, through the range where the
    // fast path hands over to the library.
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("1,1");
    TNeuron *neuron = net.GetLayer(1)->GetNeuron(0);
    for (double alpha : {1.0, 0.01, 10.0}) {
        net.SetAlpha(alpha);
        // The input is 1, so the net input is x itself. Multiplied by alpha it reaches ±10000,
        // where exp overflows and the expected value underflows to 0.
        for (double x = -1000; x <= 1000; x += 0.37) {
            neuron->SetWeight(0, x);
            neuron->SetWeight(1, 0);
            net.Compute({1.0});
            const double expected = Logistic(x, alpha);
            // The relative bound of 4e-16 is widened by 1e-300 so that values that underflow
            // toward 0 still compare.
            ASSERT_NEAR(net.GetOutput(0), expected, 4e-16 * expected + 1e-300) << "x = " << x << " alpha = " << alpha;
        }
    }
    // A NaN weight must give a NaN output, not a value clamped into the range.
    neuron->SetWeight(0, std::nan(""));
    net.Compute({1.0});
    EXPECT_TRUE(std::isnan(net.GetOutput(0)));
}

TEST(NeuralModel, IndexAndDimensionErrors)
{
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("3,2,2");
    TNeuron *neuron = net.GetLayer(1)->GetNeuron(0);
    // With 3 inputs the valid weight indexes are 0 to 3, and index 3 is the threshold.
    EXPECT_EQ(MessageOf<ENeuralRangeError>([&] { neuron->GetWeight(4); }), "Неправильно указан номер веса 4");
    EXPECT_EQ(MessageOf<ENeuralRangeError>([&] { neuron->SetWeight(-1, 0); }), "Неправильно указан номер веса -1");
    neuron->SetWeight(3, 0.5);
    EXPECT_EQ(neuron->GetWeight(3), 0.5);
    EXPECT_EQ(MessageOf<ENeuralRangeError>([&] { net.GetOutput(2); }), "Неправильно указан номер нейрона 2");
    EXPECT_EQ(MessageOf<EInOutDimensionError>([&] { net.Compute({1, 2}); }),
              "Неправильно установлено количество входных нейронов");
    EXPECT_THROW(net.GetLayer(3), ENeuralRangeError);
    EXPECT_THROW(net.GetLayer(1)->GetNeuron(2), ENeuralRangeError);

    // Neuron rows may be resized one layer at a time; values that still fit
    // are kept.
    neuron->SetWeightCount(2);
    EXPECT_EQ(neuron->GetInputCount(), 1);
    neuron->SetWeightCount(4);
    EXPECT_EQ(neuron->GetWeight(3), 0.0);
}

TEST(NeuralModel, DerivedActivationIsUsed)
{
    // A derived network's own activation replaces the logistic one in every
    // path: the forward pass and the neuron's bound function.
    struct LinearNet : TNeuralNetBP {
        double Activation(double x) override { return x; }
        double ActivationDerivative(double) override { return 1.0; }
    };
    LinearNet net;
    net.NeuronsInLayer.SetCommaText("2,1");
    TNeuronBP *neuron = net.GetLayerBP(1)->GetNeuron(0);
    neuron->SetWeight(0, 2);
    neuron->SetWeight(1, 3);
    neuron->SetWeight(2, 0.5);
    net.Compute({1, 10});
    EXPECT_EQ(net.GetOutput(0), 32.5);
    neuron->CalcOutput(std::vector<double>{1, 1});
    EXPECT_EQ(neuron->Output(), 5.5);
}

TEST(NeuralModel, LayerSizeListChangeEvents)
{
    TLayerCountList list;
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    // Spaces around the entries are trimmed.
    list.SetCommaText(" 49 , 10,49 ");
    EXPECT_EQ(list.CommaText(), "49,10,49");
    list.Add("5");
    list.Delete(0);
    list.Put(0, "11");
    list.BeginUpdate();
    list.Add("1");
    list.Add("2");
    list.EndUpdate();
    list.Clear();
    list.Clear(); // already empty: no change
    // Six changes: SetCommaText, Add, Delete, Put, one for the whole Begin/EndUpdate batch, and
    // the first Clear.
    EXPECT_EQ(changes, 6);
    list.SetCommaText("");
    EXPECT_EQ(list.Count(), 0);
}
