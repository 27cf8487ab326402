#include "neural/NeuralNet.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "neural/VectorKernels.h"
#include "platform/CodePage.h"
#include "platform/Random.h"
#include "platform/Rounding.h"

namespace {

using namespace NeuralMessages;

[[noreturn]] void RangeError(std::string_view message, long long index)
{
    throw ENeuralRangeError(Format(message, index));
}

// Integer value of a layer-size entry: optional sign and decimal digits,
// spaces around them allowed.
int ParseCount(const std::string &text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    const std::string t = text.substr(b, e - b);
    bool ok = !t.empty();
    std::size_t i = (ok && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i >= t.size())
        ok = false;
    for (std::size_t k = i; ok && k < t.size(); ++k)
        ok = t[k] >= '0' && t[k] <= '9';
    long long v = 0;
    if (ok) {
        errno = 0;
        v = std::strtoll(t.c_str(), nullptr, 10);
        ok = errno == 0 && v >= INT_MIN && v <= INT_MAX;
    }
    if (!ok)
        throw ENeuralConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int>(v);
}

void ResizeMatrix(TMatrixFloat &m, int rows, int cols)
{
    m.resize(static_cast<std::size_t>(std::max(rows, 0)));
    for (auto &row : m)
        if (row.size() != static_cast<std::size_t>(cols))
            row.resize(static_cast<std::size_t>(cols), 0.0);
}

double &Cell(TMatrixFloat &m, int rows, int p, int i)
{
    if (p < 0 || p >= rows || static_cast<std::size_t>(p) >= m.size())
        RangeError(PatternIndex, p);
    auto &row = m[static_cast<std::size_t>(p)];
    if (i < 0 || static_cast<std::size_t>(i) >= row.size())
        RangeError(NeuronIndex, i);
    return row[static_cast<std::size_t>(i)];
}

double CellValue(const TMatrixFloat &m, int rows, int p, int i)
{
    return Cell(const_cast<TMatrixFloat &>(m), rows, p, i);
}

// The threshold's constant input 1 after the n outputs of a layer, then
// zeros up to whole vectors (the logistic runs over whole vectors).
void RestoreThresholdInput(double *out, int n)
{
    for (int j = n, end = TLayer::Pitch(n + 1); j < end; ++j)
        out[j] = j == n ? 1.0 : 0.0;
}

} // namespace

// ===========================================================================
// TNeuron

TNeuron::TNeuron(TLayer *ALayer, int AIndex) : FLayer(ALayer), FIndex(AIndex) {}

double TNeuron::Output() const
{
    return FLayer->OutputData()[FIndex];
}

void TNeuron::SetOutput(double v)
{
    FLayer->OutputData()[FIndex] = v;
}

std::span<double> TNeuron::Weights()
{
    return {FLayer->WeightData() + static_cast<std::ptrdiff_t>(FIndex) * FLayer->WeightPitch(),
            static_cast<std::size_t>(FLayer->WeightCount())};
}

std::span<const double> TNeuron::Weights() const
{
    return {FLayer->WeightData() + static_cast<std::ptrdiff_t>(FIndex) * FLayer->WeightPitch(),
            static_cast<std::size_t>(FLayer->WeightCount())};
}

void TNeuron::RandomWeights()
{
    for (double &w : Weights())
        w = platform::Random();
}

void TNeuron::CalcOutput(std::span<const double> Inputs)
{
    const auto w = Weights();
    const std::size_t n = std::min(Inputs.size(), w.size());
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += w[i] * Inputs[i];
    SetOutput(sum);
}

double TNeuron::GetWeight(int i) const
{
    if (i < 0 || i >= FLayer->WeightCount())
        RangeError(WeightIndex, i);
    return Weights()[static_cast<std::size_t>(i)];
}

void TNeuron::SetWeight(int i, double v)
{
    if (i < 0 || i >= FLayer->WeightCount())
        RangeError(WeightIndex, i);
    Weights()[static_cast<std::size_t>(i)] = v;
}

void TNeuron::SetWeightCount(int n)
{
    FLayer->SetWeightCount(n);
}

int TNeuron::GetInputCount() const
{
    return FLayer->WeightCount() - 1;
}

// ===========================================================================
// TNeuronBP

TNeuronBP::TNeuronBP(TLayer *ALayer, int AIndex) : TNeuron(ALayer, AIndex) {}

TNeuronBP::~TNeuronBP()
{
    ActivationFunc = nullptr;
    DerivativeFunc = nullptr;
}

double TNeuronBP::Delta() const
{
    return FLayer->DeltaData()[FIndex];
}

void TNeuronBP::SetDelta(double v)
{
    FLayer->DeltaData()[FIndex] = v;
}

void TNeuronBP::CalcOutput(std::span<const double> Inputs)
{
    TNeuron::CalcOutput(Inputs);
    const auto w = Weights();
    double sum = Output();
    if (Inputs.size() < w.size())
        sum += w[Inputs.size()];
    SetOutput(ActivationFunc ? ActivationFunc(sum) : sum);
}

std::span<double> TNeuronBP::PrevDeltaW()
{
    return {FLayer->PrevDeltaWData() + static_cast<std::ptrdiff_t>(FIndex) * FLayer->PrevDeltaWPitch(),
            static_cast<std::size_t>(FLayer->PrevDeltaWCount())};
}

double TNeuronBP::GetPrevDeltaW(int i) const
{
    if (i < 0 || i >= FLayer->PrevDeltaWCount())
        RangeError(WeightIndex, i);
    return FLayer->PrevDeltaWData()[static_cast<std::ptrdiff_t>(FIndex) * FLayer->PrevDeltaWPitch() + i];
}

void TNeuronBP::SetPrevDeltaW(int i, double v)
{
    if (i < 0 || i >= FLayer->PrevDeltaWCount())
        RangeError(WeightIndex, i);
    PrevDeltaW()[static_cast<std::size_t>(i)] = v;
}

void TNeuronBP::SetPrevDeltaWCount(int n)
{
    FLayer->SetPrevDeltaWCount(n);
}

int TNeuronBP::GetPrevDeltaWCount() const
{
    return FLayer->PrevDeltaWCount();
}

// ===========================================================================
// TLayer

TLayer::TLayer(int AIndex, int ANeuronCount) : Index(AIndex)
{
    SetNeuronCount(ANeuronCount);
}

TLayer::TLayer(int AIndex, NoNeurons) : Index(AIndex) {}

TLayer::~TLayer() = default;

std::unique_ptr<TNeuron> TLayer::NewNeuron(int i)
{
    return std::make_unique<TNeuron>(this, i);
}

TNeuron *TLayer::GetNeuron(int i) const
{
    if (i < 0 || i >= GetNeuronCount())
        RangeError(NeuronIndex, i);
    return Neurons[static_cast<std::size_t>(i)].get();
}

void TLayer::SetNeuronCount(int n)
{
    if (n < 0)
        throw ENeuronCountError(Format(NeuronCount));
    if (n == GetNeuronCount())
        return;
    const auto count = static_cast<std::size_t>(n);
    FOutputs.assign(static_cast<std::size_t>(Pitch(n + 1)), 0.0);
    FOutputs[count] = 1.0; // the threshold input seen by the next layer
    FWeights.resize(count * static_cast<std::size_t>(FWeightPitch), 0.0);
    FPrevDeltaW.resize(count * static_cast<std::size_t>(FPrevPitch), 0.0);
    FDeltas.assign(static_cast<std::size_t>(Pitch(n + 1)), 0.0);
    if (count < Neurons.size())
        Neurons.resize(count);
    Neurons.reserve(count);
    for (int i = GetNeuronCount(); i < n; ++i)
        Neurons.push_back(NewNeuron(i));
}

void TLayer::ResizeRows(TLayerVector &data, int rows, int oldPitch, int oldCount, int newPitch)
{
    TLayerVector next(static_cast<std::size_t>(rows) * static_cast<std::size_t>(newPitch), 0.0);
    const int keep = std::min(oldCount, newPitch);
    for (int r = 0; r < rows; ++r)
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(r) * oldPitch, keep,
                    next.begin() + static_cast<std::ptrdiff_t>(r) * newPitch);
    data.swap(next);
}

void TLayer::SetWeightCount(int n)
{
    n = std::max(n, 0);
    if (n == FWeightCount)
        return;
    // Entries past the new length are dropped, so the padding stays 0.
    ResizeRows(FWeights, GetNeuronCount(), FWeightPitch, std::min(FWeightCount, n), RowStride(n));
    FWeightCount = n;
    FWeightPitch = RowStride(n);
}

void TLayer::SetPrevDeltaWCount(int n)
{
    n = std::max(n, 0);
    if (n == FPrevCount)
        return;
    ResizeRows(FPrevDeltaW, GetNeuronCount(), FPrevPitch, std::min(FPrevCount, n), RowStride(n));
    FPrevCount = n;
    FPrevPitch = RowStride(n);
}

// ===========================================================================
// TLayerBP

TLayerBP::TLayerBP(int AIndex, int ANeuronCount) : TLayer(AIndex, NoNeurons{})
{
    SetNeuronCount(ANeuronCount);
}

std::unique_ptr<TNeuron> TLayerBP::NewNeuron(int i)
{
    return std::make_unique<TNeuronBP>(this, i);
}

TNeuronBP *TLayerBP::GetNeuron(int i) const
{
    auto *n = dynamic_cast<TNeuronBP *>(TLayer::GetNeuron(i));
    if (!n)
        throw std::bad_cast();
    return n;
}

// ===========================================================================
// TNeuralNet

TNeuralNet::TNeuralNet() = default;

TNeuralNet::~TNeuralNet()
{
    TNeuralNet::DeleteLayers();
}

int TNeuralNet::GetLayerCount() const
{
    return static_cast<int>(Layers.size());
}

int TNeuralNet::GetInputCount() const
{
    if (Layers.empty() || !Layers.front())
        return 0;
    return Layers.front()->GetNeuronCount();
}

int TNeuralNet::GetOutputCount() const
{
    if (Layers.empty() || !Layers.back())
        return 0;
    return Layers.back()->GetNeuronCount();
}

void TNeuralNet::DeleteLayers()
{
    if (!Layers.empty()) {
        Layers.clear();
        SetLayerCount(0);
    }
}

void TNeuralNet::ResizePatternInputs()
{
    ResizeMatrix(PatternsInput, FPatternCount, GetInputCount());
    ++FPatternInputStamp;
}

void TNeuralNet::ResizePatternOutputs()
{
    ResizeMatrix(PatternsOutput, FPatternCount, GetOutputCount());
    ++FPatternOutputStamp;
}

void TNeuralNet::SetPatternCount(int n)
{
    FPatternCount = std::max(n, 0);
    ResizePatternInputs();
    ResizePatternOutputs();
}

void TNeuralNet::SetLayerCount(int n)
{
    Layers.resize(static_cast<std::size_t>(std::max(n, 0)));
}

void TNeuralNet::SetLayer(int i, std::unique_ptr<TLayer> ALayer)
{
    if (i < 0 || i >= GetLayerCount())
        RangeError(LayerIndex, i);
    Layers[static_cast<std::size_t>(i)] = std::move(ALayer);
}

TLayer *TNeuralNet::GetLayer(int i) const
{
    if (i < 0 || i >= GetLayerCount())
        RangeError(LayerIndex, i);
    return Layers[static_cast<std::size_t>(i)].get();
}

void TNeuralNet::AddPattern(const TVectorFloat &Input, const TVectorFloat &Output)
{
    if (Input.size() != static_cast<std::size_t>(GetInputCount()))
        throw EInOutDimensionError(Format(InputVectorSize));
    if (Output.size() != static_cast<std::size_t>(GetOutputCount()))
        throw EInOutDimensionError(Format(OutputVectorSize));
    SetPatternCount(FPatternCount + 1);
    PatternsInput[static_cast<std::size_t>(FPatternCount - 1)] = Input;
    PatternsOutput[static_cast<std::size_t>(FPatternCount - 1)] = Output;
    ++FPatternInputStamp;
    ++FPatternOutputStamp;
}

void TNeuralNet::DeletePattern(int i)
{
    if (i < 0 || i >= FPatternCount)
        RangeError(PatternIndex, i);
    if (static_cast<std::size_t>(i) < PatternsInput.size())
        PatternsInput.erase(PatternsInput.begin() + i);
    ++FPatternInputStamp;
    if (static_cast<std::size_t>(i) < PatternsOutput.size())
        PatternsOutput.erase(PatternsOutput.begin() + i);
    ++FPatternOutputStamp;
    --FPatternCount;
    ResizePatternInputs();
    ResizePatternOutputs();
}

void TNeuralNet::BuildLayers(const std::vector<int> &Counts)
{
    for (int c : Counts)
        if (c < 0)
            throw ENeuronCountError(Format(NeuronCount));
    SetLayerCount(0);
    SetLayerCount(static_cast<int>(Counts.size()));
    for (std::size_t l = 0; l < Counts.size(); ++l) {
        auto layer = std::make_unique<TLayer>(static_cast<int>(l), Counts[l]);
        if (l >= 1)
            layer->SetWeightCount(Counts[l - 1]);
        Layers[l] = std::move(layer);
    }
}

void TNeuralNet::ClearPatterns()
{
    FPatternCount = 0;
    ResizePatternInputs();
    ResizePatternOutputs();
}

double TNeuralNet::GetPatternInput(int p, int i) const
{
    return CellValue(PatternsInput, FPatternCount, p, i);
}

void TNeuralNet::SetPatternInput(int p, int i, double v)
{
    Cell(PatternsInput, FPatternCount, p, i) = v;
    ++FPatternInputStamp;
}

double TNeuralNet::GetPatternOutput(int p, int j) const
{
    return CellValue(PatternsOutput, FPatternCount, p, j);
}

void TNeuralNet::SetPatternOutput(int p, int j, double v)
{
    Cell(PatternsOutput, FPatternCount, p, j) = v;
    ++FPatternOutputStamp;
}

// ===========================================================================
// TNeuralNetBP: construction, parameters, topology

TNeuralNetBP::TNeuralNetBP()
{
    AddLayer(0);
    AddLayer(0);
    NeuronsInLayer.OnChange = [this] { NeuronsInLayerChange(); };
    AutoInit = true;
    StopTeach = false;
    TeachFinished = false;
    NeuronsInLayerChange();
    SetDefaults();
}

TNeuralNetBP::~TNeuralNetBP()
{
    NeuronsInLayer.OnChange = nullptr;
}

void TNeuralNetBP::SetAlpha(double v)
{
    FAlpha = (v >= 0.01 && v <= 10) ? v : 1.0;
}

void TNeuralNetBP::SetTeachRate(double v)
{
    FTeachRate = (v > 0 && v <= 1) ? v : 0.1;
}

void TNeuralNetBP::SetMomentum(double v)
{
    FMomentum = (v >= 0 && v <= 1) ? v : 0.9;
}

void TNeuralNetBP::SetEpochCount(int v)
{
    FEpochCount = v >= 1 ? v : 1;
}

void TNeuralNetBP::SetTeachIdentCount(int v)
{
    FTeachIdentCount = (v >= 1 && v <= 100) ? v : 100;
}

void TNeuralNetBP::SetUseForTeach(int v)
{
    FUseForTeach = (v >= 1 && v <= 100) ? v : 100;
}

void TNeuralNetBP::SetDefaults()
{
    SetAlpha(1.0);
    ContinueTeach = false;
    Epoch = true;
    SetEpochCount(20000);
    SetMomentum(0.9);
    SetTeachRate(0.1);
    ResizePatternInputs();
    ResizePatternOutputs();
    IdentErr = 0.005;
    MaxTeachError = false;
    MaxTeachErrorValue = 0.005;
    MaxTestError = false;
    MaxTestErrorValue = 0.005;
    MidTeachError = false;
    MidTeachErrorValue = 0.005;
    MidTestError = false;
    MidTestErrorValue = 0.005;
    TeachIdent = false;
    SetTeachIdentCount(100);
    TestAsValid = false;
    TestIdent = false;
    TestIdentCount = 100;
    SetUseForTeach(100);
    UseTestCoinNum = false;
    TestCoinNum = 5;
}

void TNeuralNetBP::NeuronsInLayerChange()
{
    if (AutoInit)
        BuildNetwork();
}

void TNeuralNetBP::BuildNetwork()
{
    // No rebuild while the network file is being read or written.
    CheckFileIdle();
    if (FBuilding) {
        FRebuildPending = true;
        return;
    }
    struct Guard {
        bool &flag;
        ~Guard() { flag = false; }
    } guard{FBuilding};
    FBuilding = true;
    do {
        FRebuildPending = false;
        BuildOnce();
    } while (FRebuildPending);
}

void TNeuralNetBP::BuildOnce()
{
    DoBeforeInit();
    const int count = NeuronsInLayer.Count();
    if (count > 0) {
        // Every entry is read before the old layers go, so a bad entry leaves
        // the network as it was.
        std::vector<int> sizes;
        sizes.reserve(static_cast<std::size_t>(count));
        for (const auto &entry : NeuronsInLayer.Strings()) {
            const int n = ParseCount(entry);
            if (n < 0)
                throw ENeuronCountError(Format(NeuronCount));
            sizes.push_back(n);
        }
        std::vector<std::unique_ptr<TLayer>> layers;
        layers.reserve(sizes.size());
        for (int l = 0; l < count; ++l) {
            auto layer = std::make_unique<TLayerBP>(l, sizes[static_cast<std::size_t>(l)]);
            if (l >= 1) {
                const int rowLength = sizes[static_cast<std::size_t>(l) - 1] + 1;
                layer->SetWeightCount(rowLength);
                layer->SetPrevDeltaWCount(rowLength);
                for (int n = 0; n < layer->GetNeuronCount(); ++n) {
                    TNeuronBP *neuron = layer->GetNeuron(n);
                    neuron->ActivationFunc = [this](double x) { return Activation(x); };
                    neuron->DerivativeFunc = [this](double y) { return ActivationDerivative(y); };
                }
            }
            layers.push_back(std::move(layer));
        }
        Layers.swap(layers);
        layers.clear();
        DesiredOutput.assign(static_cast<std::size_t>(GetOutputCount()), 0.0);
        // The new topology is in place before the per-neuron events, so a
        // handler sees the whole network; indexes are checked again because
        // a handler may change the layers.
        for (int l = 1; l < count; ++l)
            for (int n = 0; n < sizes[static_cast<std::size_t>(l)]; ++n) {
                if (l >= GetLayerCount() || n >= Layers[static_cast<std::size_t>(l)]->GetNeuronCount())
                    break;
                platform::Randomize();
                DoAfterNeuronCreated(l, n);
            }
    }
    DoAfterInit();
}

void TNeuralNetBP::AddLayer(int n)
{
    if (n < 0)
        throw ENeuronCountError(Format(NeuronCount));
    NeuronsInLayer.Add(std::to_string(n));
}

void TNeuralNetBP::DeleteLayer(int i)
{
    if (i < 0 || i >= GetLayerCount())
        RangeError(LayerIndex, i);
    if (AutoInit && i < NeuronsInLayer.Count()) {
        NeuronsInLayer.Delete(i); // rebuilds from the remaining entries
        return;
    }
    if (i < NeuronsInLayer.Count())
        NeuronsInLayer.Delete(i);
    if (i < GetLayerCount()) {
        Layers.erase(Layers.begin() + i);
        for (int l = i; l < GetLayerCount(); ++l)
            if (Layers[static_cast<std::size_t>(l)])
                Layers[static_cast<std::size_t>(l)]->Index = l;
    }
}

void TNeuralNetBP::ClearNetwork()
{
    DeleteLayers();
    NeuronsInLayer.Clear();
}

TLayerBP *TNeuralNetBP::GetLayerBP(int i) const
{
    auto *layer = dynamic_cast<TLayerBP *>(GetLayer(i));
    if (!layer)
        throw std::bad_cast();
    return layer;
}

double TNeuralNetBP::GetDesiredOutput(int j) const
{
    if (j < 0 || static_cast<std::size_t>(j) >= DesiredOutput.size())
        RangeError(NeuronIndex, j);
    return DesiredOutput[static_cast<std::size_t>(j)];
}

void TNeuralNetBP::SetDesiredOutput(int j, double v)
{
    if (j < 0 || static_cast<std::size_t>(j) >= DesiredOutput.size())
        RangeError(NeuronIndex, j);
    DesiredOutput[static_cast<std::size_t>(j)] = v;
}

// ===========================================================================
// Events

void TNeuralNetBP::DoAfterInit()
{
    if (OnAfterInit)
        OnAfterInit(*this);
}

void TNeuralNetBP::DoAfterNeuronCreated(int ALayer, int ANeuron)
{
    if (ALayer >= 1 && ALayer < GetLayerCount()) {
        TLayer *layer = Layers[static_cast<std::size_t>(ALayer)].get();
        if (layer && ANeuron >= 0 && ANeuron < layer->GetNeuronCount()) {
            auto *neuron = dynamic_cast<TNeuronBP *>(layer->GetNeuron(ANeuron));
            if (neuron)
                std::fill(neuron->PrevDeltaW().begin(), neuron->PrevDeltaW().end(), 0.0);
        }
    }
    if (OnAfterNeuronCreated)
        OnAfterNeuronCreated(*this);
}

void TNeuralNetBP::DoAfterTeach()
{
    if (OnAfterTeach)
        OnAfterTeach(*this);
}

void TNeuralNetBP::DoBeforeInit()
{
    if (OnBeforeInit)
        OnBeforeInit(*this);
}

void TNeuralNetBP::DoBeforeTeach()
{
    if (OnBeforeTeach)
        OnBeforeTeach(*this);
}

// ===========================================================================
// Forward pass

double TNeuralNetBP::Activation(double x)
{
    return 1.0 / (1.0 + std::exp(-FAlpha * x));
}

double TNeuralNetBP::ActivationDerivative(double y)
{
    return FAlpha * y * (1.0 - y);
}

const double *TNeuralNetBP::OutputValues() const
{
    if (Layers.empty() || !Layers.back())
        return nullptr;
    return Layers.back()->OutputData();
}

double TNeuralNetBP::GetOutput(int i) const
{
    if (i < 0 || i >= GetOutputCount())
        RangeError(NeuronIndex, i);
    return OutputValues()[i];
}

bool TNeuralNetBP::OwnActivation() const
{
    // A derived class may replace Activation or ActivationDerivative; only
    // for this very class are they called directly, so the compiler can
    // inline them into the loops.
    return typeid(*this) == typeid(TNeuralNetBP);
}

void TNeuralNetBP::Propagate()
{
    const int count = GetLayerCount();
    for (int l = 1; l < count; ++l) {
        // Weight rows sized for another previous layer (layers deleted
        // without a rebuild) would be read past their end.
        if (Layers[static_cast<std::size_t>(l)]->WeightCount() !=
            Layers[static_cast<std::size_t>(l) - 1]->GetNeuronCount() + 1)
            throw EInOutDimensionError(Format(InputNeuronCount));
    }
    if (count < 2)
        return;
    // One-hot inputs are mostly zeros: then only the few non-zero inputs
    // are multiplied. The input layer's outputs end with the threshold's
    // constant 1 and zero padding.
    const TLayer &input = *Layers.front();
    const double *x = input.OutputData();
    const int width = TLayer::Pitch(input.GetNeuronCount() + 1);
    FNonZero.resize(static_cast<std::size_t>(width));
    int *nonZero = FNonZero.data();
    int nz = 0;
    for (int i = 0; i < width; i += 4) {
        // Four zeros (of either sign) are passed over at once.
        std::uint64_t bits[4];
        std::memcpy(bits, x + i, sizeof bits);
        if (((bits[0] | bits[1] | bits[2] | bits[3]) << 1) == 0)
            continue;
        for (int q = i; q < i + 4; ++q) {
            nonZero[nz] = q;
            nz += x[q] != 0.0; // no branch: the zeros fall at random
        }
    }
    if (OwnActivation()) {
        ForwardOwn(nz * 4 <= width ? nonZero : nullptr, nz);
        return;
    }
    for (int l = 1; l < count; ++l) {
        const TLayer &prev = *Layers[static_cast<std::size_t>(l) - 1];
        TLayer &cur = *Layers[static_cast<std::size_t>(l)];
        double *out = cur.OutputData();
        const int n = cur.GetNeuronCount();
        if (l == 1 && nz * 4 <= width)
            VectorKernels().sparseDot(cur.WeightData(), prev.OutputData(), out, n, cur.WeightPitch(), nonZero, nz);
        else
            VectorKernels().dot(cur.WeightData(), prev.OutputData(), out, n, cur.WeightPitch(), cur.WeightLength());
        for (int j = 0; j < n; ++j)
            out[j] = Activation(out[j]);
    }
}

void TNeuralNetBP::ForwardOwn(const int *nonZero, int nz, int first)
{
    const TVectorKernels &k = VectorKernels();
    for (int l = first, count = GetLayerCount(); l < count; ++l) {
        const TLayer &prev = *Layers[static_cast<std::size_t>(l) - 1];
        TLayer &cur = *Layers[static_cast<std::size_t>(l)];
        double *out = cur.OutputData();
        const int n = cur.GetNeuronCount();
        // Net inputs first, then the activation.
        if (l == 1 && nonZero)
            k.sparseDot(cur.WeightData(), prev.OutputData(), out, n, cur.WeightPitch(), nonZero, nz);
        else
            k.dot(cur.WeightData(), prev.OutputData(), out, n, cur.WeightPitch(), cur.WeightLength());
        k.logistic(out, n, FAlpha);
        // Logistic ran over whole vectors.
        RestoreThresholdInput(out, n);
    }
}

void TNeuralNetBP::Compute(const TVectorFloat &Input)
{
    if (Input.size() != static_cast<std::size_t>(GetInputCount()))
        throw EInOutDimensionError(Format(InputNeuronCount));
    if (!Input.empty())
        std::copy(Input.begin(), Input.end(), Layers.front()->OutputData());
    Propagate();
}

void TNeuralNetBP::LoadPatternInput(int p)
{
    if (p < 0 || p >= FPatternCount || static_cast<std::size_t>(p) >= PatternsInput.size())
        RangeError(PatternIndex, p);
    const int n = GetInputCount();
    const auto &row = PatternsInput[static_cast<std::size_t>(p)];
    if (row.size() < static_cast<std::size_t>(n))
        throw EInOutDimensionError(Format(InputVectorSize));
    if (n > 0)
        VectorKernels().copy(row.data(), Layers.front()->OutputData(), n);
}

void TNeuralNetBP::LoadPatternOutput(int p)
{
    if (p < 0 || p >= FPatternCount || static_cast<std::size_t>(p) >= PatternsOutput.size())
        RangeError(PatternIndex, p);
    const int n = GetOutputCount();
    const auto &row = PatternsOutput[static_cast<std::size_t>(p)];
    if (row.size() < static_cast<std::size_t>(n))
        throw EInOutDimensionError(Format(OutputVectorSize));
    if (DesiredOutput.size() != static_cast<std::size_t>(n))
        DesiredOutput.assign(static_cast<std::size_t>(n), 0.0);
    VectorKernels().copy(row.data(), DesiredOutput.data(), n);
}

// ===========================================================================
// Back-propagation

double TNeuralNetBP::PatternError()
{
    const double *out = OutputValues();
    const int n = std::min(GetOutputCount(), static_cast<int>(DesiredOutput.size()));
    double sum = 0;
    for (int j = 0; j < n; ++j) {
        const double d = out[j] - DesiredOutput[static_cast<std::size_t>(j)];
        sum += d * d;
    }
    return 0.5 * sum;
}

void TNeuralNetBP::CalcDeltas()
{
    const int last = GetLayerCount() - 1;
    if (last < 1)
        return;
    const bool own = OwnActivation();
    auto derivative = [this, own](double y) {
        return own ? TNeuralNetBP::ActivationDerivative(y) : ActivationDerivative(y);
    };
    {
        TLayer &outLayer = *Layers[static_cast<std::size_t>(last)];
        const int n = outLayer.GetNeuronCount();
        if (DesiredOutput.size() != static_cast<std::size_t>(n))
            DesiredOutput.resize(static_cast<std::size_t>(n), 0.0);
        const double *out = outLayer.OutputData();
        const double *desired = DesiredOutput.data();
        double *delta = outLayer.DeltaData();
        for (int j = 0; j < n; ++j)
            delta[j] = (out[j] - desired[j]) * derivative(out[j]);
    }
    for (int l = last - 1; l >= 1; --l) {
        TLayer &cur = *Layers[static_cast<std::size_t>(l)];
        const TLayer &next = *Layers[static_cast<std::size_t>(l) + 1];
        const int n = cur.GetNeuronCount();
        if (next.WeightCount() != n + 1)
            throw EInOutDimensionError(Format(InputNeuronCount));
        // Weight j of every neuron k of the next layer times k's delta; the
        // sums are formed in whole vectors, past n into the padding.
        double *delta = cur.DeltaData();
        VectorKernels().backSum(next.WeightData(), next.DeltaData(), delta, next.GetNeuronCount(), next.WeightPitch(),
                           TLayer::Pitch(n));
        const double *out = cur.OutputData();
        for (int j = 0; j < n; ++j)
            delta[j] = derivative(out[j]) * delta[j];
    }
}

void TNeuralNetBP::AdjustWeights()
{
    const double rate = FTeachRate;
    const double momentum = FMomentum;
    for (int l = 1, count = GetLayerCount(); l < count; ++l) {
        const TLayer &prev = *Layers[static_cast<std::size_t>(l) - 1];
        TLayer &cur = *Layers[static_cast<std::size_t>(l)];
        const int length = prev.GetNeuronCount() + 1;
        if (cur.WeightCount() != length || cur.PrevDeltaWCount() != length)
            throw EInOutDimensionError(Format(InputNeuronCount));
        // The padding sees input 0 and previous change 0, so it stays 0.
        VectorKernels().update(cur.WeightData(), cur.PrevDeltaWData(), prev.OutputData(), cur.DeltaData(), rate, momentum,
                          cur.GetNeuronCount(), cur.WeightPitch(), cur.WeightLength());
    }
}

void TNeuralNetBP::BackPropagateFromOutputDeltas(int downTo)
{
    // From the output layer down to layer 2: layer l's weights are read for
    // the deltas of layer l - 1 just before they take their update, which is
    // the order of the separate passes (deltas from the weights before the
    // update).
    const TVectorKernels &k = VectorKernels();
    const double rate = FTeachRate;
    const double momentum = FMomentum;
    const double alpha = FAlpha;
    for (int l = GetLayerCount() - 1; l >= downTo; --l) {
        TLayer &below = *Layers[static_cast<std::size_t>(l) - 1];
        TLayer &cur = *Layers[static_cast<std::size_t>(l)];
        double *delta = below.DeltaData();
        k.backSumUpdate(cur.WeightData(), cur.PrevDeltaWData(), below.OutputData(), cur.DeltaData(), delta,
                        cur.GetNeuronCount(), cur.WeightPitch(), cur.WeightLength(), rate, momentum);
        k.deltas(below.OutputData(), nullptr, delta, below.GetNeuronCount(), alpha);
    }
}

void TNeuralNetBP::PrepareSparseInputs()
{
    const int inputs = GetInputCount();
    if (FSparseInputs.Stamp == FPatternInputStamp && FSparseInputs.Width == inputs &&
        FSparseInputs.Count.size() == static_cast<std::size_t>(FPatternCount))
        return;
    // The choice Propagate makes: sums over the listed inputs when at most a
    // quarter of the padded input row is non-zero.
    const int width = TLayer::Pitch(inputs + 1);
    const auto patterns = static_cast<std::size_t>(FPatternCount);
    FSparseInputs.Index.clear();
    FSparseInputs.Value.clear();
    FSparseInputs.Start.assign(patterns, 0);
    FSparseInputs.Count.assign(patterns, -1);
    for (std::size_t p = 0; p < patterns; ++p) {
        const double *row = PatternsInput[p].data();
        const std::size_t start = FSparseInputs.Index.size();
        for (int i = 0; i < inputs; ++i)
            if (row[i] != 0.0) {
                FSparseInputs.Index.push_back(i);
                FSparseInputs.Value.push_back(row[i]);
            }
        FSparseInputs.Index.push_back(inputs); // the threshold's constant 1
        FSparseInputs.Value.push_back(1.0);
        const auto nz = static_cast<int>(FSparseInputs.Index.size() - start);
        if (nz * 4 <= width) {
            FSparseInputs.Start[p] = static_cast<int>(start);
            FSparseInputs.Count[p] = nz;
        } else {
            FSparseInputs.Index.resize(start);
            FSparseInputs.Value.resize(start);
        }
    }
    FSparseInputs.Stamp = FPatternInputStamp;
    FSparseInputs.Width = inputs;
}

void TNeuralNetBP::PrepareSparseTargets()
{
    const int outputs = GetOutputCount();
    if (FSparseTargets.Stamp == FPatternOutputStamp && FSparseTargets.Width == outputs &&
        FSparseTargets.Count.size() == static_cast<std::size_t>(FPatternCount))
        return;
    const auto patterns = static_cast<std::size_t>(FPatternCount);
    TSparseRows &t = FSparseTargets;
    t.Index.clear();
    t.Value.clear();
    t.Start.assign(patterns, 0);
    t.Count.assign(patterns, -1);
    for (std::size_t p = 0; p < patterns; ++p) {
        const double *row = PatternsOutput[p].data();
        const std::size_t start = t.Index.size();
        bool few = true;
        for (int j = 0; j < outputs && few; ++j)
            if (row[j] != 0.0) {
                t.Index.push_back(j);
                t.Value.push_back(row[j]);
                few = static_cast<int>(t.Index.size() - start) * 4 <= outputs;
            }
        if (few) {
            t.Start[p] = static_cast<int>(start);
            t.Count[p] = static_cast<int>(t.Index.size() - start);
        } else {
            t.Index.resize(start);
            t.Value.resize(start);
        }
    }
    t.Stamp = FPatternOutputStamp;
    t.Width = outputs;
}

// ---- One epoch of TeachEpochOwn
//
// Layer 1 is held column by column for the epoch: a one-hot input row
// touches only the columns of its few non-zero inputs. Layer 2, when there
// is one, is held column by column as well: its net inputs need no sums
// across a vector, and its update runs down whole columns. A network of
// three layers takes each step in one pass (TVectorKernels::columnStep),
// for the layer sizes it has a copy for; other steps take the passes one
// after the other.
class TNeuralNetBP::TEpoch {
public:
    explicit TEpoch(TNeuralNetBP &net);
    // Fetches the rows of pattern p, to be taught after the next one, while
    // this one is taught: the order is random, so the processor cannot
    // guess them (and the next one's dense row is read by this step).
    void Prefetch(int p) const;
    // Teaches pattern p as step `step` of the epoch, pattern `next` (-1 for
    // none) to follow; returns its error.
    double Step(int p, int step, int next);
    // Every column brought up to the end of the epoch (`steps` steps), back
    // into the layers' rows.
    void Finish(int steps);

private:
    void PrepareMomentumTables(std::size_t steps);
    void PrepareOnePassStep();
    static int ColumnRows(const TNeuralNetBP &net, int hidden, int columns);
    void PlaceTarget(int p);
    const double *PlaceDenseRow(int p, int step);
    double StepByPasses(const int *listed, const double *values, int count, int step, bool summed,
                        const double *next);

    TNeuralNetBP &Net;
    const TVectorKernels &K;
    TLayer &First;           // layer 1
    TLayer *Second;          // layer 2, held column by column when there is one
    TLayer &Last;            // the output layer
    const int Inputs, Hidden, Outputs;
    const int Columns;       // of layer 1: one per input, the threshold's last
    const int Rows;          // of layer 1: the hidden neurons padded (see ColumnRows)
    const int Rows2, Neurons2, Length2; // of layer 2: its column length, neurons, columns
    const bool OnePass;
    TColumnStep St{};
    // The pattern whose listed target is in the target row; Copied for a
    // target copied whole, none (-1) before the first.
    static constexpr int Copied = -2;
    int Placed = -1;
    // The dense row of this step is in place (the step before put it
    // there); the net inputs of this step are in FColumns.Sums.
    bool RowPlaced = false;
    bool Summed = false;
};

namespace {

// The layer's weight rows and previous changes as `columns` columns of `rows`
// entries: entry j of column i is entry i of row j; 0 past the rows' length
// and past the neurons.
void ToColumns(const TLayer &layer, int columns, int rows, TLayerVector &w, TLayerVector &prev)
{
    const auto stride = static_cast<std::size_t>(rows);
    w.assign(static_cast<std::size_t>(columns) * stride, 0.0);
    prev.assign(w.size(), 0.0);
    for (int j = 0; j < layer.GetNeuronCount(); ++j) {
        const double *wr = layer.WeightData() + static_cast<std::ptrdiff_t>(j) * layer.WeightPitch();
        const double *dr = layer.PrevDeltaWData() + static_cast<std::ptrdiff_t>(j) * layer.PrevDeltaWPitch();
        for (int i = 0, used = layer.WeightCount(); i < used; ++i) {
            w[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j)] = wr[i];
            prev[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j)] = dr[i];
        }
    }
}

// The columns back into the layer's rows.
void FromColumns(TLayer &layer, int rows, const TLayerVector &w, const TLayerVector &prev)
{
    const auto stride = static_cast<std::size_t>(rows);
    for (int j = 0; j < layer.GetNeuronCount(); ++j) {
        double *wr = layer.WeightData() + static_cast<std::ptrdiff_t>(j) * layer.WeightPitch();
        double *dr = layer.PrevDeltaWData() + static_cast<std::ptrdiff_t>(j) * layer.PrevDeltaWPitch();
        for (int i = 0, used = layer.WeightCount(); i < used; ++i) {
            wr[i] = w[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j)];
            dr[i] = prev[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j)];
        }
    }
}

void PrefetchRow(const double *from, int n)
{
    for (int i = 0; i < n; i += 8)
        __builtin_prefetch(from + i);
}

} // namespace

TNeuralNetBP::TEpoch::TEpoch(TNeuralNetBP &net)
    : Net(net), K(VectorKernels()), First(*net.Layers[1]), Second(net.GetLayerCount() > 2 ? net.Layers[2].get() : nullptr),
      Last(*net.Layers.back()), Inputs(net.GetInputCount()), Hidden(First.GetNeuronCount()),
      Outputs(Last.GetNeuronCount()), Columns(Inputs + 1), Rows(ColumnRows(net, Hidden, Columns)),
      Rows2(Second ? (Second->GetNeuronCount() + 7) & ~7 : 0), Neurons2(Second ? Second->GetNeuronCount() : 0),
      Length2(Second ? Second->WeightLength() : 0), OnePass(net.GetLayerCount() == 3)
{
    TColumnLayer &cl = Net.FColumns;
    ToColumns(First, Columns, Rows, cl.W, cl.Prev);
    cl.C.assign(static_cast<std::size_t>(Rows), 0.0);
    cl.Sums.assign(static_cast<std::size_t>(Rows), 0.0);
    for (TLayerVector &row : cl.Dense) {
        row.assign(static_cast<std::size_t>(TLayer::Pitch(Columns)), 0.0);
        row[static_cast<std::size_t>(Inputs)] = 1.0;
    }
    cl.Done.assign(static_cast<std::size_t>(Columns), 0);
    PrepareMomentumTables(Net.TeachOrder.size());
    if (Second) {
        TDenseColumns &dc = Net.FColumns2;
        ToColumns(*Second, Length2, Rows2, dc.W, dc.Prev);
        dc.Scratch.assign(2 * static_cast<std::size_t>(Rows2), 0.0);
    }
    // The target row, padded with zeros to whole 64-byte lines of the
    // output layer.
    Net.FTargetRow.assign(static_cast<std::size_t>(std::max(Outputs, (Outputs + 7) & ~7)), 0.0);
    if (OnePass)
        PrepareOnePassStep();
}

// Layer 1's column length: the hidden neurons in whole 64-byte lines; but
// when most input rows are dense (a step reads and writes every column) and
// the columns outgrow the first-level cache, in whole vectors of 4. The
// traffic to the next cache then sets the pace of a step, and padding to a
// whole line would add to it (a fifth more for 20 neurons).
int TNeuralNetBP::TEpoch::ColumnRows(const TNeuralNetBP &net, int hidden, int columns)
{
    constexpr std::size_t cached = 32 * 1024;
    const int lines = TLayer::RowStride(hidden);
    if (static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines) * 2 * sizeof(double) <= cached)
        return lines;
    const std::vector<int> &listed = net.FSparseInputs.Count;
    const auto dense = std::count_if(listed.begin(), listed.end(), [](int count) { return count < 0; });
    return 2 * static_cast<std::size_t>(dense) > listed.size() ? TLayer::Pitch(hidden) : lines;
}

// The tables of the epoch before serve again for the same momentum and no
// more steps.
void TNeuralNetBP::TEpoch::PrepareMomentumTables(std::size_t steps)
{
    TColumnLayer &cl = Net.FColumns;
    const double momentum = Net.FMomentum;
    if (cl.Power.size() >= steps + 1 && std::memcmp(&cl.TableMomentum, &momentum, sizeof momentum) == 0)
        return;
    cl.Power.resize(steps + 1);
    cl.Sum.resize(steps + 1);
    cl.Power[0] = 1.0;
    cl.Sum[0] = 0.0;
    for (std::size_t g = 1; g <= steps; ++g) {
        cl.Power[g] = cl.Power[g - 1] * momentum;
        cl.Sum[g] = cl.Sum[g - 1] + cl.Power[g];
    }
    cl.TableMomentum = momentum;
}

// What the one-pass step is given for every step of the epoch.
void TNeuralNetBP::TEpoch::PrepareOnePassStep()
{
    TColumnLayer &cl = Net.FColumns;
    TDenseColumns &dc = Net.FColumns2;
    St.w1 = cl.W.data();
    St.prev1 = cl.Prev.data();
    St.rows1 = Rows;
    St.hidden = Hidden;
    St.done = cl.Done.data();
    St.power = cl.Power.data();
    St.sum = cl.Sum.data();
    St.hiddenOut = First.OutputData();
    St.hiddenDelta = First.DeltaData();
    St.w2 = dc.W.data();
    St.prev2 = dc.Prev.data();
    St.rows2 = Rows2;
    St.length2 = Length2;
    St.outputs = Neurons2;
    St.target = Net.FTargetRow.data();
    St.out = Second->OutputData();
    St.outDelta = Second->DeltaData();
    St.alpha = Net.FAlpha;
    St.rate = Net.FTeachRate;
    St.momentum = Net.FMomentum;
    St.sums = cl.Sums.data();
}

void TNeuralNetBP::TEpoch::Prefetch(int p) const
{
    const auto row = static_cast<std::size_t>(p);
    const TSparseRows &inputs = Net.FSparseInputs;
    if (inputs.Count[row] >= 0) {
        __builtin_prefetch(inputs.Index.data() + inputs.Start[row]);
        PrefetchRow(inputs.Value.data() + inputs.Start[row], inputs.Count[row]);
    } else {
        PrefetchRow(Net.PatternsInput[row].data(), Inputs);
    }
    const TSparseRows &targets = Net.FSparseTargets;
    if (targets.Count[row] >= 0) {
        __builtin_prefetch(targets.Index.data() + targets.Start[row]);
        __builtin_prefetch(targets.Value.data() + targets.Start[row]);
    } else {
        PrefetchRow(Net.PatternsOutput[row].data(), Outputs);
    }
}

// Every target is put in place in the target row: a listed one from its
// list (the entries of the listed one before it cleared), another one
// copied. Before the forward pass, so that its stores land before the error
// terms read it in whole vectors.
void TNeuralNetBP::TEpoch::PlaceTarget(int p)
{
    const TSparseRows &t = Net.FSparseTargets;
    const auto row = static_cast<std::size_t>(p);
    double *target = Net.FTargetRow.data();
    if (t.Count[row] < 0) {
        K.copy(Net.PatternsOutput[row].data(), target, Outputs);
        Placed = Copied;
        return;
    }
    if (Placed >= 0) {
        const auto before = static_cast<std::size_t>(Placed);
        for (int at = t.Start[before], end = at + t.Count[before]; at < end; ++at)
            target[t.Index[static_cast<std::size_t>(at)]] = 0.0;
    } else if (Placed == Copied) {
        std::fill(target, target + Outputs, 0.0);
    }
    for (int at = t.Start[row], end = at + t.Count[row]; at < end; ++at)
        target[t.Index[static_cast<std::size_t>(at)]] = t.Value[static_cast<std::size_t>(at)];
    Placed = p;
}

// A dense input row, with the threshold's 1 after it, in the row of its
// step.
const double *TNeuralNetBP::TEpoch::PlaceDenseRow(int p, int step)
{
    double *row = Net.FColumns.Dense[step & 1].data();
    K.copy(Net.PatternsInput[static_cast<std::size_t>(p)].data(), row, Inputs);
    return row;
}

double TNeuralNetBP::TEpoch::Step(int p, int step, int next)
{
    // A row with few non-zero inputs is read from its list of them (the
    // threshold's constant 1 listed last); another one uses every column.
    const auto row = static_cast<std::size_t>(p);
    const TSparseRows &in = Net.FSparseInputs;
    const bool listed = in.Count[row] >= 0;
    const int *index = listed ? in.Index.data() + in.Start[row] : nullptr;
    const double *values = listed          ? in.Value.data() + in.Start[row]
                           : RowPlaced     ? Net.FColumns.Dense[step & 1].data()
                                           : PlaceDenseRow(p, step);
    const int count = listed ? in.Count[row] : Columns;
    PlaceTarget(p);
    // A dense row followed by another: this step's update makes the next
    // step's sums.
    const bool summed = Summed;
    RowPlaced = !listed && next >= 0 && in.Count[static_cast<std::size_t>(next)] < 0;
    const double *nextRow = RowPlaced ? PlaceDenseRow(next, step + 1) : nullptr;
    Summed = RowPlaced;
    if (OnePass) {
        St.index = index;
        St.values = values;
        St.count = count;
        St.step = step;
        St.summed = summed;
        St.next = nextRow;
        if (K.columnStep(St))
            return 0.5 * St.error;
    }
    return StepByPasses(index, values, count, step, summed, nextRow);
}

// The step as its passes, one after the other: layer 1's columns in use
// brought up to this step and summed (unless the step before made the sums),
// the forward pass, the output layer's error terms, the backward pass with
// its updates from the output layer down, then the update of layer 1's
// columns in use (which makes the next step's sums when `next` is given).
double TNeuralNetBP::TEpoch::StepByPasses(const int *index, const double *values, int count, int step, bool summed,
                                          const double *next)
{
    TColumnLayer &cl = Net.FColumns;
    const double alpha = Net.FAlpha;
    double *firstOut = First.OutputData();
    double *firstDelta = First.DeltaData();
    if (summed) {
        K.copy(cl.Sums.data(), firstOut, TLayer::Pitch(Hidden));
    } else if (!K.columnsCatchUpSums(cl.W.data(), cl.Prev.data(), Rows, index, values, count, cl.Done.data(), step,
                                     cl.Power.data(), cl.Sum.data(), firstOut, TLayer::Pitch(Hidden))) {
        K.columnsCatchUp(cl.W.data(), cl.Prev.data(), Rows, index, count, cl.Done.data(), step, cl.Power.data(),
                         cl.Sum.data());
        K.columnSums(cl.W.data(), Rows, TLayer::Pitch(Hidden), index, values, count, firstOut);
    }
    K.logistic(firstOut, Hidden, alpha);
    RestoreThresholdInput(firstOut, Hidden);
    TDenseColumns &dc = Net.FColumns2;
    if (Second) {
        double *out2 = Second->OutputData();
        K.columnDot(dc.W.data(), Rows2, TLayer::Pitch(Neurons2), firstOut, Length2, out2);
        K.logistic(out2, Neurons2, alpha);
        RestoreThresholdInput(out2, Neurons2);
    }
    Net.ForwardOwn(nullptr, 0, Second ? 3 : 2);
    const double e = 0.5 * K.outputDeltas(Last.OutputData(), Net.FTargetRow.data(), Last.DeltaData(), Outputs, alpha);
    if (Second) {
        Net.BackPropagateFromOutputDeltas(3);
        K.columnBackSumUpdate(dc.W.data(), dc.Prev.data(), Rows2, firstOut, Hidden + 1, Second->DeltaData(),
                              Neurons2, dc.Scratch.data(), Net.FTeachRate, Net.FMomentum, firstDelta);
        K.deltas(firstOut, nullptr, firstDelta, Hidden, alpha);
    } else {
        Net.BackPropagateFromOutputDeltas();
    }
    for (int j = 0; j < Hidden; ++j)
        cl.C[static_cast<std::size_t>(j)] = -Net.FTeachRate * firstDelta[j];
    if (next)
        K.columnsUpdateSums(cl.W.data(), cl.Prev.data(), Rows, values, count, cl.C.data(), Net.FMomentum,
                            cl.Done.data(), step + 1, next, cl.Sums.data());
    else
        K.columnsUpdate(cl.W.data(), cl.Prev.data(), Rows, index, values, count, cl.C.data(), Net.FMomentum,
                        cl.Done.data(), step + 1);
    return e;
}

void TNeuralNetBP::TEpoch::Finish(int steps)
{
    TColumnLayer &cl = Net.FColumns;
    K.columnsCatchUp(cl.W.data(), cl.Prev.data(), Rows, nullptr, Columns, cl.Done.data(), steps, cl.Power.data(),
                     cl.Sum.data());
    FromColumns(First, Rows, cl.W, cl.Prev);
    if (Second) {
        // The output layer's threshold input and padding after the last
        // step (the one-pass step leaves them).
        RestoreThresholdInput(Second->OutputData(), Neurons2);
        FromColumns(*Second, Rows2, Net.FColumns2.W, Net.FColumns2.Prev);
    }
}

void TNeuralNetBP::CheckWeightRows() const
{
    for (int l = 1, count = GetLayerCount(); l < count; ++l) {
        const TLayer &prev = *Layers[static_cast<std::size_t>(l) - 1];
        const TLayer &cur = *Layers[static_cast<std::size_t>(l)];
        const int length = prev.GetNeuronCount() + 1;
        if (cur.WeightCount() != length || cur.PrevDeltaWCount() != length)
            throw EInOutDimensionError(Format(InputNeuronCount));
    }
}

void TNeuralNetBP::TallyError(double e, bool first)
{
    if (e < IdentErr)
        ++TeachIdentified;
    TeachErrorSum += e;
    if (first || e > TeachMaxError)
        TeachMaxError = e;
}

void TNeuralNetBP::TeachEpochOwn()
{
    // What LoadPatternInput, LoadPatternOutput, Propagate, CalcDeltas and
    // AdjustWeights check for every pattern holds for the whole epoch
    // (nothing else runs meanwhile).
    CheckWeightRows();
    CheckPatternRows();
    PrepareSparseInputs();
    PrepareSparseTargets();
    TEpoch epoch(*this);
    const std::size_t count = TeachOrder.size();
    for (std::size_t q = 0; q < count; ++q) {
        if (q + 2 < count)
            epoch.Prefetch(TeachOrder[q + 2]);
        TallyError(epoch.Step(TeachOrder[q], static_cast<int>(q), q + 1 < count ? TeachOrder[q + 1] : -1), q == 0);
    }
    epoch.Finish(static_cast<int>(count));
    // The input and target of the last pattern taught, as the steps leave
    // them.
    if (count > 0) {
        LoadPatternInput(TeachOrder[count - 1]);
        LoadPatternOutput(TeachOrder[count - 1]);
    }
}

void TNeuralNetBP::InitWeights()
{
    platform::Randomize();
    for (int l = 1, count = GetLayerCount(); l < count; ++l) {
        TLayer *layer = Layers[static_cast<std::size_t>(l)].get();
        for (int n = 0; n < layer->GetNeuronCount(); ++n)
            layer->GetNeuron(n)->RandomWeights();
    }
}

void TNeuralNetBP::ShakeWeights()
{
    platform::Randomize();
    for (int l = 1, count = GetLayerCount(); l < count; ++l) {
        TLayer *layer = Layers[static_cast<std::size_t>(l)].get();
        for (int n = 0; n < layer->GetNeuronCount(); ++n)
            for (double &w : layer->GetNeuron(n)->Weights())
                w = w + platform::Random() * 0.1 - 0.05;
    }
}

// ===========================================================================
// Teaching

void TNeuralNetBP::ShuffleTeachOrder()
{
    // Fisher-Yates over the identity: every permutation equally likely, in
    // linear time. Sized here, so patterns added between epochs are covered.
    const int count = FPatternCount;
    TeachOrder.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        TeachOrder[static_cast<std::size_t>(i)] = i;
    for (int i = count - 1; i >= 1; --i)
        std::swap(TeachOrder[static_cast<std::size_t>(i)],
                  TeachOrder[static_cast<std::size_t>(platform::RandomInt(i + 1))]);
}

void TNeuralNetBP::CheckPatternRows() const
{
    const auto in = static_cast<std::size_t>(GetInputCount());
    const auto out = static_cast<std::size_t>(GetOutputCount());
    if (PatternsInput.size() < static_cast<std::size_t>(FPatternCount))
        throw EInOutDimensionError(Format(InputVectorSize));
    if (PatternsOutput.size() < static_cast<std::size_t>(FPatternCount))
        throw EInOutDimensionError(Format(OutputVectorSize));
    for (int p = 0; p < FPatternCount; ++p) {
        if (PatternsInput[static_cast<std::size_t>(p)].size() < in)
            throw EInOutDimensionError(Format(InputVectorSize));
        if (PatternsOutput[static_cast<std::size_t>(p)].size() < out)
            throw EInOutDimensionError(Format(OutputVectorSize));
    }
    for (int p = 0; p < FTestPatternCount; ++p)
        CheckTestRow(p);
}

void TNeuralNetBP::CheckTestRow(int p) const
{
    if (static_cast<std::size_t>(p) >= TestInput.size() ||
        TestInput[static_cast<std::size_t>(p)].size() < static_cast<std::size_t>(GetInputCount()))
        throw EInOutDimensionError(Format(InputVectorSize));
    if (static_cast<std::size_t>(p) >= TestOutput.size() ||
        TestOutput[static_cast<std::size_t>(p)].size() < static_cast<std::size_t>(GetOutputCount()))
        throw EInOutDimensionError(Format(OutputVectorSize));
}

void TNeuralNetBP::Teach()
{
    CheckFileIdle();
    DoBeforeTeach();
    // Nothing to teach: no epoch, no change to the weights.
    if (FPatternCount == 0) {
        DoAfterTeach();
        return;
    }
    // Rows narrower than the layers (layers changed after the patterns were
    // made) are refused before the weights are touched.
    CheckPatternRows();
    if (!ContinueTeach) {
        InitWeights();
        EpochCurrent = 1;
    }
    platform::Randomize();
    TeachFinished = false;
    const bool own = OwnActivation();
    while (!StopTeach) {
        // An event handler may have removed every pattern.
        if (FPatternCount == 0)
            break;
        TeachErrorSum = 0;
        TeachMaxError = 0;
        TeachIdentified = 0;
        ShuffleTeachOrder();
        const std::size_t count = TeachOrder.size();
        if (own && GetLayerCount() >= 2) {
            TeachEpochOwn();
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                const int p = TeachOrder[k];
                LoadPatternInput(p);
                LoadPatternOutput(p);
                Propagate();
                TallyError(PatternError(), k == 0);
                CalcDeltas();
                AdjustWeights();
            }
        }
        TeachMeanError = TeachErrorSum / static_cast<double>(count);
        if (FTestPatternCount > 0)
            TestNetwork();
        CheckStop();
        if (StopTeach) {
            TeachFinished = true;
            DoAfterTeach();
            return;
        }
        ++EpochCurrent;
    }
    DoAfterTeach();
}

double TNeuralNetBP::TestPatternError(int p) const
{
    CheckTestRow(p);
    const double *out = OutputValues();
    const auto &target = TestOutput[static_cast<std::size_t>(p)];
    double sum = 0;
    for (int j = 0, n = GetOutputCount(); j < n; ++j) {
        const double d = out[j] - target[static_cast<std::size_t>(j)];
        sum += d * d;
    }
    return 0.5 * sum;
}

void TNeuralNetBP::TestNetwork()
{
    TestIdentified = 0;
    TestMeanError = 0;
    TestMaxError = 0;
    TestErrorSum = 0;
    const int count = FTestPatternCount;
    if (count <= 0)
        return;
    const auto in = static_cast<std::size_t>(GetInputCount());
    double sum = 0;
    for (int p = 0; p < count; ++p) {
        CheckTestRow(p);
        const auto &row = TestInput[static_cast<std::size_t>(p)];
        FComputeInput.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(in));
        Compute(FComputeInput);
        const double e = TestPatternError(p);
        if (TestIdent && UseTestCoinNum) {
            if (IsPatternIdentified(p))
                ++TestIdentified;
        } else if (e < IdentErr) {
            ++TestIdentified;
        }
        sum += e;
        TestErrorSum += e;
        if (p == 0 || e > TestMaxError)
            TestMaxError = e;
    }
    TestMeanError = sum / count;
}

bool TNeuralNetBP::IsPatternIdentified(int p) const
{
    if (p < 0 || p >= FTestPatternCount)
        RangeError(PatternIndex, p);
    CheckTestRow(p);
    const double *out = OutputValues();
    const auto &target = TestOutput[static_cast<std::size_t>(p)];
    int coincidences = 0;
    int positives = 0;
    for (int j = 0, n = GetOutputCount(); j < n; ++j) {
        const auto t = platform::RoundToInt(target[static_cast<std::size_t>(j)] * Norm);
        const auto o = platform::RoundToInt(out[j] * Norm);
        if (o == t && o > 0)
            ++coincidences;
        if (o > 0)
            ++positives;
    }
    return coincidences >= TestCoinNum && positives < 10;
}

void TNeuralNetBP::CheckStop()
{
    // Each criterion met asks for a stop; none withdraws one. The test-set
    // criteria need test patterns: without them there is nothing measured.
    const bool haveTest = FTestPatternCount > 0;
    if (MaxTeachError && TeachMaxError < MaxTeachErrorValue)
        StopTeach = true;
    if (MidTeachError && TeachMeanError < MidTeachErrorValue)
        StopTeach = true;
    if (MaxTestError && haveTest && TestMaxError < MaxTestErrorValue)
        StopTeach = true;
    if (MidTestError && haveTest && TestMeanError < MidTestErrorValue)
        StopTeach = true;
    if (TeachIdent && FPatternCount > 0 &&
        platform::RoundToInt(TeachIdentified * 100.0 / FPatternCount) >= FTeachIdentCount)
        StopTeach = true;
    if (TestIdent && haveTest && platform::RoundToInt(TestIdentified * 100.0 / FTestPatternCount) >= TestIdentCount)
        StopTeach = true;
    if (Epoch && EpochCurrent >= FEpochCount)
        StopTeach = true;
    if (OnEpochPassed)
        OnEpochPassed(*this);
}

// ===========================================================================
// Test set

void TNeuralNetBP::SetTestPatternCount(int n)
{
    FTestPatternCount = std::max(n, 0);
    ResizeMatrix(TestInput, FTestPatternCount, GetInputCount());
    ResizeMatrix(TestOutput, FTestPatternCount, GetOutputCount());
}

double TNeuralNetBP::GetTestInput(int p, int i) const
{
    return CellValue(TestInput, FTestPatternCount, p, i);
}

void TNeuralNetBP::SetTestInput(int p, int i, double v)
{
    Cell(TestInput, FTestPatternCount, p, i) = v;
}

double TNeuralNetBP::GetTestOutput(int p, int j) const
{
    return CellValue(TestOutput, FTestPatternCount, p, j);
}

void TNeuralNetBP::SetTestOutput(int p, int j, double v)
{
    Cell(TestOutput, FTestPatternCount, p, j) = v;
}
