#pragma once
// The multi-layer perceptron and its on-line back-propagation training.
//
// The network owns its layers and each layer owns its neurons, as objects a
// caller can walk (GetLayer, GetNeuron, GetWeight). The numbers themselves
// live in the layer, in one contiguous block per kind: the outputs of all its
// neurons, their weight rows (row n = the weights of neuron n, threshold
// last), the previous weight changes and the error terms. A neuron is a view
// on its row. The training steps run the vector kernels of VectorKernels.h
// over these blocks: no allocation per pattern and no virtual call per
// weight. An epoch of this class's own Teach (TeachEpochOwn) holds layer 1,
// and layer 2 when there is one, column by column instead: a one-hot input
// touches only the columns of its non-zero inputs, the momentum-only changes
// of a column whose input stays 0 are taken in one go, and a network of
// three layers takes each step in one pass of the kernels where they have a
// copy for its sizes. The columns go back into the rows when the epoch ends.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "neural/NeuralTypes.h"
#include "neural/VectorKernels.h"

class TIniStore;
class TLayer;
class TNeuralNetBP;
namespace platform {
class ProgressBar;
}

// Storage of a layer's numbers: 64-byte aligned, so that with rows padded to
// whole vectors every vector load of the training loop is aligned too.
template <class T>
struct TAlignedAllocator {
    using value_type = T;
    static constexpr std::size_t Alignment = 64;
    TAlignedAllocator() = default;
    template <class U>
    TAlignedAllocator(const TAlignedAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n)
    {
        return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t(Alignment)));
    }
    void deallocate(T *p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(Alignment)); }
    template <class U>
    bool operator==(const TAlignedAllocator<U> &) const noexcept
    {
        return true;
    }
};
using TLayerVector = std::vector<double, TAlignedAllocator<double>>;

// ---------------------------------------------------------------------------
// Neurons

class TNeuron {
public:
    TNeuron(TLayer *ALayer, int AIndex);
    virtual ~TNeuron() = default;
    TNeuron(const TNeuron &) = delete;
    TNeuron &operator=(const TNeuron &) = delete;

    // The owning layer (not owned) and the neuron's place in it.
    TLayer *Layer() const { return FLayer; }
    int Index() const { return FIndex; }

    // For a neuron of layer 0 the output is the input value.
    double Output() const;
    void SetOutput(double v);

    // The neuron's weight row: entry i weighs neuron i of the previous
    // layer; in a back-propagation network the last entry is the threshold
    // weight (its input is the constant 1).
    std::span<double> Weights();
    std::span<const double> Weights() const;

    // Every weight, the threshold included, uniform in [0, 1).
    virtual void RandomWeights();
    // Output := sum of Weights[i] * Inputs[i] over the inputs.
    virtual void CalcOutput(std::span<const double> Inputs);

    double GetWeight(int i) const;
    void SetWeight(int i, double v);
    // All neurons of a layer share one row length, so this sizes the rows of
    // the whole layer (values kept where they still fit, new entries 0).
    void SetWeightCount(int n);
    // Input connections, the threshold not counted (row length - 1).
    int GetInputCount() const;

protected:
    TLayer *FLayer;
    int FIndex;
};

class TNeuronBP : public TNeuron {
public:
    using TActivationFunc = std::function<double(double)>;

    TNeuronBP(TLayer *ALayer, int AIndex);
    ~TNeuronBP() override;

    // Bound by the network to its Activation and ActivationDerivative.
    TActivationFunc ActivationFunc;
    TActivationFunc DerivativeFunc;

    // Error term for the current pattern.
    double Delta() const;
    void SetDelta(double v);

    // The base sum plus the threshold weight, through ActivationFunc.
    void CalcOutput(std::span<const double> Inputs) override;

    // The change the last update applied to each weight (the momentum term).
    std::span<double> PrevDeltaW();
    double GetPrevDeltaW(int i) const;
    void SetPrevDeltaW(int i, double v);
    // Sizes the rows of the whole layer, as SetWeightCount does.
    void SetPrevDeltaWCount(int n);
    int GetPrevDeltaWCount() const;
};

// ---------------------------------------------------------------------------
// Layers

class TLayer {
public:
    TLayer(int AIndex, int ANeuronCount);
    virtual ~TLayer();
    TLayer(const TLayer &) = delete;
    TLayer &operator=(const TLayer &) = delete;

    // Position in the network, 0 = input layer.
    int Index;

    int GetNeuronCount() const { return static_cast<int>(Neurons.size()); }
    TNeuron *GetNeuron(int i) const;
    // Resizes only when n differs from the present count; new neurons have
    // output 0 and zero weights.
    void SetNeuronCount(int n);

    void SetWeightCount(int n);
    void SetPrevDeltaWCount(int n);
    // Entries in each neuron's weight row and previous-change row.
    int WeightCount() const { return FWeightCount; }
    int PrevDeltaWCount() const { return FPrevCount; }
    // Distance between two rows in the data blocks: the row length rounded
    // up to a multiple of 8, so that every row starts on a 64-byte boundary
    // (the widest vector). The padding is always 0.
    int WeightPitch() const { return FWeightPitch; }
    int PrevDeltaWPitch() const { return FPrevPitch; }
    // The part of each row the training loops run over: the row length
    // rounded up to a multiple of 4, so they run in whole vectors.
    int WeightLength() const { return Pitch(FWeightCount); }
    static int Pitch(int n) { return (n + 3) & ~3; }
    static int RowStride(int n) { return (n + 7) & ~7; }

    // The layer's numbers. OutputData holds GetNeuronCount() outputs, then
    // the constant 1 that the next layer's threshold weights see, then zeros
    // up to Pitch(GetNeuronCount() + 1). DeltaData has Pitch(count + 1)
    // entries, the first GetNeuronCount() meaningful.
    double *OutputData() { return FOutputs.data(); }
    const double *OutputData() const { return FOutputs.data(); }
    double *WeightData() { return FWeights.data(); }
    const double *WeightData() const { return FWeights.data(); }
    double *PrevDeltaWData() { return FPrevDeltaW.data(); }
    const double *PrevDeltaWData() const { return FPrevDeltaW.data(); }
    double *DeltaData() { return FDeltas.data(); }
    const double *DeltaData() const { return FDeltas.data(); }

protected:
    struct NoNeurons {};
    TLayer(int AIndex, NoNeurons);
    virtual std::unique_ptr<TNeuron> NewNeuron(int i);

    std::vector<std::unique_ptr<TNeuron>> Neurons;

private:
    static void ResizeRows(TLayerVector &data, int rows, int oldPitch, int oldCount, int newPitch);

    int FWeightCount = 0;
    int FWeightPitch = 0;
    int FPrevCount = 0;
    int FPrevPitch = 0;
    TLayerVector FOutputs{1.0, 0.0, 0.0, 0.0};
    TLayerVector FWeights;
    TLayerVector FPrevDeltaW;
    TLayerVector FDeltas{0.0, 0.0, 0.0, 0.0};
};

class TLayerBP : public TLayer {
public:
    TLayerBP(int AIndex, int ANeuronCount);
    // The neuron as a back-propagation neuron; std::bad_cast when it is not.
    TNeuronBP *GetNeuron(int i) const;

protected:
    std::unique_ptr<TNeuron> NewNeuron(int i) override;
};

// ---------------------------------------------------------------------------
// Networks

class TNeuralNet {
public:
    TNeuralNet();
    virtual ~TNeuralNet();
    TNeuralNet(const TNeuralNet &) = delete;
    TNeuralNet &operator=(const TNeuralNet &) = delete;

    std::string Name;

    virtual int GetLayerCount() const;
    // Neurons of layer 0 (0 without layers).
    virtual int GetInputCount() const;
    virtual void DeleteLayers();
    // Pattern rows := [PatternCount][input count] (or output count), values
    // kept where both indexes still exist, new cells 0.
    virtual void ResizePatternInputs();
    virtual void ResizePatternOutputs();
    // A negative count is stored as 0.
    virtual void SetPatternCount(int n);
    virtual void SetLayerCount(int n);
    virtual void AddLayer(int n) = 0;
    virtual void AddPattern(const TVectorFloat &Input, const TVectorFloat &Output);
    virtual void DeleteLayer(int i) = 0;
    virtual void DeletePattern(int i);
    // Plain layers without threshold weights; the back-propagation network
    // builds its own layers instead.
    virtual void BuildLayers(const std::vector<int> &Counts);
    virtual void ClearPatterns();

    TLayer *GetLayer(int i) const;
    // Neurons of the last layer (0 without layers).
    int GetOutputCount() const;
    int PatternCount() const { return FPatternCount; }

    double GetPatternInput(int p, int i) const;
    void SetPatternInput(int p, int i, double v);
    double GetPatternOutput(int p, int j) const;
    void SetPatternOutput(int p, int j, double v);

protected:
    void SetLayer(int i, std::unique_ptr<TLayer> ALayer);

    std::vector<std::unique_ptr<TLayer>> Layers;
    int FPatternCount = 0;
    TMatrixFloat PatternsInput;
    TMatrixFloat PatternsOutput;
    // Grows with every change of PatternsInput, so that what is derived from
    // the inputs can tell whether it is still current.
    std::uint64_t FPatternInputStamp = 0;
    // The same for PatternsOutput.
    std::uint64_t FPatternOutputStamp = 0;
};

// A load, save, rebuild or Teach asked for while the network file is being
// loaded or saved.
class ENetworkBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TNetNotifyEvent = std::function<void(TNeuralNetBP &Sender)>;

class TNeuralNetBP : public TNeuralNet {
public:
    TNeuralNetBP();
    ~TNeuralNetBP() override;

    // ---- Topology
    // One decimal neuron count per layer, input layer first ("49,10,49").
    // Every change rebuilds the network while AutoInit is on.
    TLayerCountList NeuronsInLayer;
    bool AutoInit = true;

    // ---- Teaching parameters (setters replace out-of-range values)
    double Alpha() const { return FAlpha; }
    void SetAlpha(double v);
    double TeachRate() const { return FTeachRate; }
    void SetTeachRate(double v);
    double Momentum() const { return FMomentum; }
    void SetMomentum(double v);
    int EpochCount() const { return FEpochCount; }
    void SetEpochCount(int v);
    int TeachIdentCount() const { return FTeachIdentCount; }
    void SetTeachIdentCount(int v);
    int UseForTeach() const { return FUseForTeach; }
    void SetUseForTeach(int v);

    bool ContinueTeach = false;
    bool Epoch = true;
    double IdentErr = 0.005;
    bool MaxTeachError = false;
    double MaxTeachErrorValue = 0.005;
    bool MaxTestError = false;
    double MaxTestErrorValue = 0.005;
    bool MidTeachError = false;
    double MidTeachErrorValue = 0.005;
    bool MidTestError = false;
    double MidTestErrorValue = 0.005;
    bool TeachIdent = false;
    bool TestIdent = false;
    int TestIdentCount = 100;
    bool TestAsValid = false;
    // Scale applied before rounding in the coincidence test.
    int Norm = 0;
    bool UseTestCoinNum = false;
    int TestCoinNum = 5;

    // ---- Results of the last epoch and the last test
    int EpochCurrent = 0;
    double TeachErrorSum = 0;
    double TeachMaxError = 0;
    double TeachMeanError = 0;
    int TeachIdentified = 0;
    double TestErrorSum = 0;
    double TestMaxError = 0;
    double TestMeanError = 0;
    int TestIdentified = 0;
    // The shuffled pattern order of the current epoch.
    TVectorInt TeachOrder;

    // ---- Run control
    // Stop request, read after every epoch; Teach never clears it.
    bool StopTeach = false;
    // Whether the last run ended after an epoch.
    bool TeachFinished = false;

    // ---- Events (fired with the network as sender)
    TNetNotifyEvent OnAfterInit;
    TNetNotifyEvent OnAfterNeuronCreated;
    TNetNotifyEvent OnAfterTeach;
    TNetNotifyEvent OnBeforeInit;
    TNetNotifyEvent OnBeforeTeach;
    TNetNotifyEvent OnEpochPassed;

    // ---- Overrides
    void AddLayer(int n) override;
    void DeleteLayer(int i) override;

    // ---- Operations
    virtual double GetOutput(int i) const;
    virtual double Activation(double x);
    virtual double ActivationDerivative(double y);
    virtual double PatternError();
    virtual void AdjustWeights();
    virtual void CalcDeltas();
    virtual void TestNetwork();
    virtual void DoAfterInit();
    virtual void DoAfterNeuronCreated(int ALayer, int ANeuron);
    virtual void DoAfterTeach();
    virtual void DoBeforeInit();
    virtual void DoBeforeTeach();
    virtual void CheckStop();
    virtual void InitWeights();
    virtual void LoadPatternInput(int p);
    virtual void LoadPatternOutput(int p);
    virtual void Propagate();
    virtual void SetDefaults();
    virtual void ShakeWeights();
    virtual void Compute(const TVectorFloat &Input);
    virtual void ClearNetwork();
    virtual void Teach();

    // Builds the layers from NeuronsInLayer (all weights 0). A change of the
    // list made by an event handler during a build is applied by one more
    // build once this one is done.
    void BuildNetwork();
    void ShuffleTeachOrder();
    bool IsPatternIdentified(int p) const;
    double TestPatternError(int p) const;

    TLayerBP *GetLayerBP(int i) const;
    double GetDesiredOutput(int j) const;
    void SetDesiredOutput(int j, double v);

    // ---- Test set
    int TestPatternCount() const { return FTestPatternCount; }
    // Stores n (a negative n as 0) and sizes TestInput to [n][input count],
    // TestOutput to [n][output count], values kept where they still fit.
    void SetTestPatternCount(int n);
    double GetTestInput(int p, int i) const;
    void SetTestInput(int p, int i, double v);
    double GetTestOutput(int p, int j) const;
    void SetTestOutput(int p, int j, double v);

    // ---- Network file (implemented in NetworkFile.cpp)
    // What a file may describe. Missing weight keys read as 0, so the file
    // must also plausibly carry the weights it declares: at most one weight
    // per MinFileBytesPerWeight bytes of the file (FreeFileWeights whatever
    // its size), so a load costs in proportion to the file, not to the sizes
    // it names. The application block's counts nC, mC and iTAL are widths of
    // layers and share the layer bound (0 allowed).
    static constexpr int MaxFileLayers = 1000;
    static constexpr int MaxFileNeuronsInLayer = 1'000'000;
    static constexpr long long MaxFileWeights = 16'777'216;
    static constexpr long long MinFileBytesPerWeight = 4;
    static constexpr long long FreeFileWeights = 4096;

    // Writing FileName loads the file; reading gives the name last loaded. A
    // file beyond the bounds above raises ENeuronCountError naming the file
    // and the value, and leaves the network as it was.
    const std::string &FileName() const { return FFileName; }
    void SetFileName(const std::string &AFileName);
    void SaveTeachOptions();
    void SaveAppOptions();
    void SaveNetwork();
    // The INI store of the network file, owned by the network (shared_ptr so
    // that it is released here without this header knowing the store's type).
    std::shared_ptr<TIniStore> IniFile;
    // Stepped while the network file is read or written; not owned, may be null.
    platform::ProgressBar *ProgressBar = nullptr;
    // Binds a fresh, empty INI object to the name (the old file is not read,
    // so none of its keys survive); SaveToFile then runs the three saves. The
    // file is replaced only once the whole new text is on disk.
    void BeginSave(const std::string &AFileName);
    void SaveToFile(const std::string &AFileName);
    // Load and save drain pending events after every weight; meanwhile the
    // network refuses another load, save, rebuild or Teach: CheckFileIdle
    // raises ENetworkBusy while FileBusy() is true.
    bool FileBusy() const { return FFileBusy; }
    void CheckFileIdle() const;

    // ---- Values the application keeps in the network file
    std::string BaseName;
    int YearFromNeuro = 2001;
    int YearToNeuro = 2001;
    int DrawFromNeuro = 1;
    int DrawToNeuro = 10;
    bool Binary = false;
    int nC = 6;
    int mC = 49;
    int iTAL = 6;
    int iTotalDraw = 500;
    double LastTeachError = 0;
    bool bOnlyDateInput = false;
    bool bUseDate = false;

protected:
    void NeuronsInLayerChange();
    void BuildOnce();
    // Raises EInOutDimensionError when a teach row is narrower than the layers.
    void CheckPatternRows() const;
    void CheckTestRow(int p) const;
    // True for this very class, not a derived one: then its own Activation,
    // ActivationDerivative, CalcDeltas and AdjustWeights are in force and the
    // training loop may call them directly or run them together.
    bool OwnActivation() const;
    // CalcDeltas followed by AdjustWeights of this very class, in one pass
    // per layer, once the output layer's error terms are in place, for the
    // layers from the output layer down to layer `downTo` (2 or more); the
    // layer below gets its error terms, its update is the caller's. The
    // shapes are already checked.
    void BackPropagateFromOutputDeltas(int downTo = 2);
    // The net inputs and outputs of layers `first`.. of this very class;
    // layer 1's sums over the `nz` listed inputs only when `nonZero` is
    // given.
    void ForwardOwn(const int *nonZero, int nz, int first = 1);
    // One epoch's pass over the patterns in TeachOrder, for this very class:
    // the steps of LoadPatternInput, LoadPatternOutput, Propagate,
    // PatternError, CalcDeltas and AdjustWeights, the shapes checked once
    // for the epoch. Adds to TeachErrorSum, TeachMaxError and
    // TeachIdentified. The results are those of the steps to rounding:
    // layer 1's weights from an input that is 0 take their momentum-only
    // changes in one go when the input is next non-zero (or at the end of
    // the epoch), and its sums over all inputs are added in input order.
    void TeachEpochOwn();
    // Raises EInOutDimensionError when the weight rows of a layer do not fit
    // the layer below.
    void CheckWeightRows() const;
    // A pattern's error counted into the epoch's figures; `first` for the
    // epoch's first pattern.
    void TallyError(double e, bool first);
    // Brings FSparseInputs up to date with the teach inputs.
    void PrepareSparseInputs();
    // Brings FSparseTargets up to date with the teach targets.
    void PrepareSparseTargets();
    // The output layer's outputs, or null without layers.
    const double *OutputValues() const;

    TVectorFloat DesiredOutput;
    int FTestPatternCount = 0;
    TMatrixFloat TestInput;
    TMatrixFloat TestOutput;

private:
    double FAlpha = 1.0;
    double FTeachRate = 0.1;
    double FMomentum = 0.9;
    int FEpochCount = 20000;
    int FTeachIdentCount = 100;
    int FUseForTeach = 100;
    std::string FFileName;
    bool FFileBusy = false;
    std::shared_ptr<TIniStore> BoundIniFile() const;
    TNeuron *FileNeuron(const std::vector<int> &counts, int l, int n) const;
    // The file's weights into the layers built for `counts` (SetFileName).
    void LoadFileWeights(const TIniStore &ini, const std::vector<int> &counts);

    bool FBuilding = false;
    bool FRebuildPending = false;
    TVectorFloat FComputeInput; // reused by TestNetwork: no allocation per test pattern
    std::vector<int> FNonZero;  // reused by Propagate: the non-zero inputs
    // Rows of the teach inputs or targets with few non-zeros, as lists: row
    // p's Value[e] at Index[e] for e in Start[p] .. Start[p] + Count[p];
    // Count[p] is -1 for a row taken whole. Made for the rows of stamp
    // Stamp, Width values wide.
    struct TSparseRows {
        std::vector<int> Index, Start, Count;
        std::vector<double> Value;
        std::uint64_t Stamp = 0;
        int Width = -1;
    };
    // The non-zero inputs of each teach pattern, as Propagate lists them
    // (the threshold's constant input last, Value 1); a pattern whose sums
    // Propagate takes over every input is taken whole.
    TSparseRows FSparseInputs;
    // The targets with at most a quarter non-zeros; an output less a -0 is
    // the output less a +0, so their other entries are put in place as +0.
    TSparseRows FSparseTargets;
    TLayerVector FTargetRow; // the target of the pattern taught, put in place from its list
    // Layer 1 during an epoch of TeachEpochOwn, column by column (see
    // TVectorKernels): weights W and previous changes Prev, a column as
    // long as the layer's padded neuron count; Done[i], the step up to which
    // column i has its updates; Power[g] and Sum[g], momentum^g and
    // momentum + ... + momentum^g, for the momentum TableMomentum; C, -rate
    // times each neuron's error term; Sums, the net inputs a step makes for
    // the next one; Dense[q % 2], the dense input row of step q (the
    // threshold's 1 after it, then zeros).
    struct TColumnLayer {
        TLayerVector W, Prev, C, Sums;
        TLayerVector Dense[2];
        std::vector<int> Done;
        std::vector<double> Power, Sum;
        double TableMomentum = 0.0;
    } FColumns;
    // Layer 2 during such an epoch, column by column too (see
    // TVectorKernels::columnDot): weights W and previous changes Prev, a
    // column as long as the neuron count rounded up to 8; Scratch for the
    // update.
    struct TDenseColumns {
        TLayerVector W, Prev, Scratch;
    } FColumns2;
    // The steps of an epoch of TeachEpochOwn (NeuralNet.cpp).
    class TEpoch;
};
