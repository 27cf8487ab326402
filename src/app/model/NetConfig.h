#pragma once
// The network page without its widgets: how the parameter controls' texts
// become the network's members and back, the weight count, the block of
// training context the window keeps in the network file, the warning when
// a network trained on another base is loaded, and saving and loading.
//
// Texts are CP1251; file names are the system's paths, handed through.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "neural/NeuralNet.h"

// ---------------------------------------------------------------------------
// Conversions

// A decimal as the page shows it: up to 15 significant digits, the locale's
// decimal separator ("0.29", "1E-5").
std::string DecimalText(double value);
// The text of a decimal edit; nothing when it is no number (only the locale's
// decimal separator counts, blanks around the number are ignored).
std::optional<double> ParseDecimal(std::string_view text);
// The message of a text that does not convert ("'abc' is not a valid
// floating point value"), translated.
std::string DecimalErrorText(std::string_view text);

// The alpha track bar runs 1..400 for Alpha 0.01..4: its position is Alpha x
// 100 cut to an integer (a loaded 0.29 stands at 28).
int AlphaPosition(double alpha);
double AlphaFromPosition(int position);

// The decimal edits of the page and the members they feed.
enum class TNetDecimal {
    Momentum,
    TeachRate,
    IdentErr,
    MaxTeachErrorValue,
    MidTeachErrorValue,
    MaxTestErrorValue,
    MidTestErrorValue,
};
double NetDecimal(const TNeuralNetBP &net, TNetDecimal which);
// Writes the member from the edit's text (through the network's setter where
// it has one). A text that does not convert leaves the member as it was and
// gives the error message; an empty result means done.
std::string SetNetDecimal(TNeuralNetBP &net, TNetDecimal which, std::string_view text);

// The check boxes of the stop criteria and of the coincidence test.
enum class TNetFlag { Epoch, MaxTeachError, MidTeachError, TeachIdent, MaxTestError, MidTestError, TestIdent, UseTestCoinNum };
bool NetFlag(const TNeuralNetBP &net, TNetFlag which);
void SetNetFlag(TNeuralNetBP &net, TNetFlag which, bool value);

// The spin edits of the page.
enum class TNetCount { EpochCount, TeachIdentCount, TestIdentCount, TestCoinNum, Norm };
int NetCount(const TNeuralNetBP &net, TNetCount which);
void SetNetCount(TNeuralNetBP &net, TNetCount which, int value);

// ---------------------------------------------------------------------------
// Layers

// Weights of every neuron of layers 1 and up, thresholds not counted
// (49,10,49 has 980).
std::int64_t WeightCount(const TNeuralNetBP &net);
// "Всего в сети весов : N".
std::string WeightCountText(const TNeuralNetBP &net);

// Neuron counts of the hidden layers (every layer between the first and the
// last).
std::vector<int> HiddenLayerCounts(const TNeuralNetBP &net);

// Neurons of a hidden layer the grid has no count for yet.
inline constexpr int NewLayerNeurons = 6;

// ---------------------------------------------------------------------------
// The training context kept with the network (its "Options" block)

struct TNetContext {
    std::string BaseName; // file name of the open base, CP1251
    int YearFrom = 2001;
    int YearTo = 2001;
    int DrawFrom = 1;
    int DrawTo = 10;
    bool Binary = false;
    int BallsPerDraw = 6;
    int EndOfBalls1 = 49;
    int ValuesPerDraw = 6;
    int RecordCount = 500;
    bool UseDrawDate = false;
    bool OnlyDateInput = false;
};

// Before a save: the network's block := the context, its last teach error
// := the error sum of its last epoch.
void FillAppBlock(TNeuralNetBP &net, const TNetContext &context);
// After a load: the context the network was saved with.
TNetContext SavedContext(const TNeuralNetBP &net);

// The warning shown when the open base is not the one the network was saved
// with (letter case aside); nothing when they agree. Both names CP1251.
std::optional<std::string> BaseNameMismatch(std::string_view openBaseName, std::string_view savedBaseName);

// ---------------------------------------------------------------------------
// Saving and loading

// Writes the network with the context into fileName: a fresh file, so no key
// of an older file of that name survives, and the old file is replaced only
// once the new one is complete. Raises what the network file raises
// (ENetworkBusy while a load or save is running).
void SaveNetworkWithContext(TNeuralNetBP &net, const std::string &fileName, const TNetContext &context);

// Loads fileName into the network. A file that cannot be loaded leaves the
// network as it was and raises.
void LoadNetwork(TNeuralNetBP &net, const std::string &fileName);

// ---------------------------------------------------------------------------
// While the network file is being read or written the network refuses to be
// rebuilt or replaced: these controls (by their names) are disabled meanwhile
// (Apply, the layer edits, Load, Save, Init and the training starts).
inline constexpr std::array<std::string_view, 9> NetBusyCommands = {
    "btnApply",   "btnApplyDraw", "speLayers", "stgNeuronsInLayer", "btnNetLoad",
    "btnNetSave", "btnINIt",      "btnBeginTeach", "btnContinueTeach",
};
// Whether a command that rebuilds, replaces, loads or saves the network may run now.
bool NetCommandsAllowed(const TNeuralNetBP &net);

// The network file dialogs.
inline constexpr const char *NetFileFilter = "NNW files (*.nnw)|*.nnw";
inline constexpr const char *NetFileExt = "nnw";
