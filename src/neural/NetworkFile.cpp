// The network file: an INI text with the sections "Phase4" (teaching
// parameters and stop criteria), "Options" (values the application keeps with
// the network) and "Network" (topology, parameters and one key per weight).
#include "neural/NeuralNet.h"

#include "components/IniStore.h"
#include "platform/Events.h"
#include "platform/ProgressBar.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

constexpr std::string_view Phase4 = "Phase4";
constexpr std::string_view Options = "Options";
constexpr std::string_view Network = "Network";

constexpr std::string_view LayerCountMessage = "Неправильно указано количество слоев в файле %s";
constexpr std::string_view FileValueMessage = "Неправильно указано значение в файле %s";
constexpr std::string_view AllowedText = "допустимо от";
constexpr std::string_view AllowedToText = "до";
constexpr std::string_view TooManyWeightsMessage = "Слишком много весов в файле %s";
constexpr std::string_view FileCarriesText = "файл такого размера содержит не больше";
constexpr std::string_view MaxWeightsText = "допустимо не больше";
constexpr std::string_view BusyMessage = "Нейросеть занята: идет загрузка или сохранение файла нейросети";
constexpr std::string_view ChangedMessage = "Нейросеть изменилась во время загрузки или сохранения файла";

// "Неправильно указано значение в файле net.nnw: Layer_1=-3 (допустимо от 1 до 1000000)".
[[noreturn]] void ThrowValueError(const std::string &fileName, std::string_view key, std::int64_t value,
                                  std::int64_t low, std::int64_t high)
{
    throw ENeuronCountError(NeuralMessages::Format(FileValueMessage, fileName) + ": " + std::string(key) + "=" +
                            std::to_string(value) + " (" + NeuralMessages::Format(AllowedText) + " " +
                            std::to_string(low) + " " + NeuralMessages::Format(AllowedToText) + " " +
                            std::to_string(high) + ")");
}

// "W_0_12_3", "WT_1_48", "Layer_2": the numbers plain decimal.
class KeyBuilder {
public:
    std::string_view operator()(std::string_view prefix, int a) { return Build(prefix, {a}); }
    std::string_view operator()(std::string_view prefix, int a, int b) { return Build(prefix, {a, b}); }
    std::string_view operator()(std::string_view prefix, int a, int b, int c) { return Build(prefix, {a, b, c}); }

private:
    std::string_view Build(std::string_view prefix, std::initializer_list<int> numbers)
    {
        char *p = buf;
        for (char c : prefix)
            *p++ = c;
        bool first = true;
        for (int n : numbers) {
            if (!first)
                *p++ = '_';
            first = false;
            p = std::to_chars(p, buf + sizeof buf, n).ptr;
        }
        return {buf, static_cast<std::size_t>(p - buf)};
    }
    char buf[64];
};

// Every weight in file order: the input weights of each neuron, layer by layer
// ("W_<layer-1>_<input>_<neuron>"), then the thresholds, held after the inputs
// ("WT_<layer-1>_<neuron>"). The visitor gets the key as a call that builds
// it (only the save needs it). After each one the progress bar (read anew,
// an event may change it) steps and pending events are handled.
template <class Visit>
void ForEachWeight(const std::vector<int> &counts, platform::ProgressBar *const &bar, Visit visit)
{
    KeyBuilder key;
    const int layerCount = static_cast<int>(counts.size());
    const auto step = [&bar] {
        if (bar)
            bar->StepIt();
        platform::ProcessMessages();
    };
    for (int l = 1; l < layerCount; ++l)
        for (int n = 0; n < counts[l]; ++n)
            for (int i = 0; i < counts[l - 1]; ++i) {
                visit([&] { return key("W_", l - 1, i, n); }, l, n, i);
                step();
            }
    for (int l = 1; l < layerCount; ++l)
        for (int n = 0; n < counts[l]; ++n) {
            visit([&] { return key("WT_", l - 1, n); }, l, n, counts[l - 1]);
            step();
        }
}

// Weights and thresholds of the topology.
std::int64_t WeightTotal(const std::vector<int> &counts)
{
    std::int64_t total = 0;
    for (std::size_t l = 1; l < counts.size(); ++l)
        total += std::int64_t{counts[l]} * (counts[l - 1] + 1);
    return total;
}

// The progress maximum: (L-1) * (N(1) * ... * N(L-1)) + (N(1) + ... + N(L-1)).
// It need not match the number of steps; it must only not overflow, so the
// arithmetic saturates at the largest int.
int ProgressMax(const std::vector<int> &counts)
{
    const std::int64_t cap = INT_MAX;
    const int layers = static_cast<int>(counts.size());
    if (layers < 2)
        return 0;
    std::int64_t product = 1;
    std::int64_t sum = 0;
    for (int l = 1; l < layers; ++l) {
        const std::int64_t n = counts[l];
        product = (n != 0 && product > cap / n) ? cap : product * n;
        sum = std::min(cap, sum + n);
    }
    const std::int64_t scaled = product > cap / (layers - 1) ? cap : product * (layers - 1);
    return static_cast<int>(std::min(cap, scaled + sum));
}

// Raises the busy flag for the duration of a weight loop and lowers it on
// every way out.
class BusyGuard {
public:
    explicit BusyGuard(bool &flag) : FFlag(flag) { FFlag = true; }
    ~BusyGuard() { FFlag = false; }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    bool &FFlag;
};

// Key names compared as the INI store compares them; the names here are
// ASCII, and no other byte folds to an ASCII letter.
bool SameKey(std::string_view key, std::string_view name)
{
    if (key.size() != name.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        char d = name[i];
        if (d >= 'A' && d <= 'Z')
            d = static_cast<char>(d + ('a' - 'A'));
        if (c != d)
            return false;
    }
    return true;
}

// Reads "<n>_<n>..._<n>" (count numbers, plain decimal without leading
// zeros, as the writer puts them) into numbers; false for anything else, so
// that only the keys a look-up by name would find are taken.
bool KeyNumbers(std::string_view text, int count, int *numbers)
{
    for (int k = 0; k < count; ++k) {
        std::size_t len = 0;
        while (len < text.size() && text[len] >= '0' && text[len] <= '9')
            ++len;
        if (len == 0 || len > 9 || (len > 1 && text[0] == '0'))
            return false;
        int v = 0;
        for (std::size_t i = 0; i < len; ++i)
            v = v * 10 + (text[i] - '0');
        numbers[k] = v;
        text.remove_prefix(len);
        if (k + 1 < count) {
            if (text.empty() || text[0] != '_')
                return false;
            text.remove_prefix(1);
        }
    }
    return text.empty();
}

// The "Network" section as read in one walk over its lines, so that loading
// costs in proportion to the file: the parameters and layer sizes as their
// first lines give them, and later every weight line placed by its numbers.
struct NetworkSection {
    std::optional<std::string_view> TeachSpeed, Miu, Alpha, Epoch, CountLayers;
    std::vector<std::optional<std::string_view>> Layers;

    explicit NetworkSection(const TIniStore &ini)
    {
        Layers.resize(TNeuralNetBP::MaxFileLayers);
        const auto first = [](std::optional<std::string_view> &slot, std::string_view value) {
            if (!slot)
                slot = value;
        };
        ini.ForEachLine(Network, [&](std::string_view key, std::string_view value) {
            int l = 0;
            if (key.size() > 6 && SameKey(key.substr(0, 6), "Layer_") && KeyNumbers(key.substr(6), 1, &l)) {
                if (l < TNeuralNetBP::MaxFileLayers)
                    first(Layers[static_cast<std::size_t>(l)], value);
            } else if (SameKey(key, "TeachSpeed")) {
                first(TeachSpeed, value);
            } else if (SameKey(key, "Miu")) {
                first(Miu, value);
            } else if (SameKey(key, "Alpha")) {
                first(Alpha, value);
            } else if (SameKey(key, "Epoch")) {
                first(Epoch, value);
            } else if (SameKey(key, "CountLayers")) {
                first(CountLayers, value);
            }
        });
    }

    static std::int32_t Integer(const std::optional<std::string_view> &v, std::int32_t def)
    {
        return v ? TIniStore::IntegerOf(*v, def) : def;
    }
    static double Float(const std::optional<std::string_view> &v, double def)
    {
        return v ? TIniStore::FloatOf(*v, def) : def;
    }
};

// Every weight of the topology in loop order (the input weights of each
// neuron layer by layer, then the thresholds), from the first line of its
// key; 0 where the file has none.
std::vector<double> ReadWeights(const TIniStore &ini, const std::vector<int> &counts)
{
    const int layers = static_cast<int>(counts.size());
    std::vector<std::size_t> inputBase(static_cast<std::size_t>(layers), 0), thresholdBase(inputBase);
    std::size_t total = 0;
    for (int l = 1; l < layers; ++l) {
        inputBase[l] = total;
        total += static_cast<std::size_t>(counts[l]) * static_cast<std::size_t>(counts[l - 1]);
    }
    for (int l = 1; l < layers; ++l) {
        thresholdBase[l] = total;
        total += static_cast<std::size_t>(counts[l]);
    }
    std::vector<double> values(total, 0.0);
    std::vector<bool> taken(total, false);
    ini.ForEachLine(Network, [&](std::string_view key, std::string_view value) {
        if (key.size() < 3 || (key[0] != 'W' && key[0] != 'w'))
            return;
        int n[3];
        std::size_t at = 0;
        if (key[1] == '_' && KeyNumbers(key.substr(2), 3, n)) { // W_<l-1>_<i>_<n>
            const int l = n[0] + 1;
            if (n[0] >= layers - 1 || n[1] >= counts[l - 1] || n[2] >= counts[l])
                return;
            at = inputBase[l] + static_cast<std::size_t>(n[2]) * static_cast<std::size_t>(counts[l - 1]) +
                 static_cast<std::size_t>(n[1]);
        } else if ((key[1] == 'T' || key[1] == 't') && key.size() > 3 && key[2] == '_' &&
                   KeyNumbers(key.substr(3), 2, n)) { // WT_<l-1>_<n>
            const int l = n[0] + 1;
            if (n[0] >= layers - 1 || n[1] >= counts[l])
                return;
            at = thresholdBase[l] + static_cast<std::size_t>(n[1]);
        } else {
            return;
        }
        if (taken[at])
            return;
        taken[at] = true;
        values[at] = TIniStore::FloatOf(value, 0);
    });
    return values;
}

// Changes still pending in the present INI object reach its own file first,
// so loading that same file sees them. A failure here is no reason to
// refuse the load; the old store keeps its changes.
void FlushPendingChanges(TIniStore *ini)
{
    if (!ini)
        return;
    try {
        ini->FlushFile();
    } catch (const EIniFileError &) {
    }
}

// The whole file read into a new INI object; a file that is missing or
// cannot be read raises "Неправильно указано имя файла".
std::shared_ptr<TIniStore> OpenNetworkFile(const std::string &fileName)
{
    const std::string fileError = NeuralMessages::Format(NeuralMessages::FileNameError, fileName);
    std::error_code ec;
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, ec))
        throw EIniFileError(fileError);
    try {
        return std::make_shared<TIniStore>(fileName);
    } catch (const EIniFileError &) {
        throw EIniFileError(fileError);
    }
}

[[noreturn]] void ThrowTooManyWeights(const std::string &fileName, std::int64_t weights, std::string_view bound,
                                      std::int64_t limit)
{
    throw ENeuronCountError(NeuralMessages::Format(TooManyWeightsMessage, fileName) + ": " + std::to_string(weights) +
                            " (" + NeuralMessages::Format(bound) + " " + std::to_string(limit) + ")");
}

// The layer sizes the file declares, checked against the bounds of a
// network file before anything is built; the running total of weights is
// checked layer by layer, so that no sum can overflow.
std::vector<int> FileLayerCounts(const NetworkSection &section, const std::string &fileName)
{
    const int layerCount = NetworkSection::Integer(section.CountLayers, 1);
    if (layerCount < 2 || layerCount > TNeuralNetBP::MaxFileLayers)
        throw ENeuronCountError(NeuralMessages::Format(LayerCountMessage, fileName) + ": CountLayers=" +
                                std::to_string(layerCount));
    std::vector<int> counts(static_cast<std::size_t>(layerCount));
    KeyBuilder key;
    std::int64_t weights = 0;
    for (int l = 0; l < layerCount; ++l) {
        counts[l] = NetworkSection::Integer(section.Layers[static_cast<std::size_t>(l)], 0);
        if (counts[l] < 1 || counts[l] > TNeuralNetBP::MaxFileNeuronsInLayer)
            ThrowValueError(fileName, key("Layer_", l), counts[l], 1, TNeuralNetBP::MaxFileNeuronsInLayer);
        if (l > 0)
            weights += static_cast<std::int64_t>(counts[l]) * (counts[l - 1] + 1);
        if (weights > TNeuralNetBP::MaxFileWeights)
            ThrowTooManyWeights(fileName, weights, MaxWeightsText, TNeuralNetBP::MaxFileWeights);
    }
    return counts;
}

// Missing weight keys read as 0: the file must be long enough to plausibly
// carry the weights it declares.
void CheckFileCarriesWeights(const std::string &fileName, std::int64_t weights)
{
    std::error_code ec;
    const std::uintmax_t fileBytes = std::filesystem::file_size(fileName, ec);
    const std::int64_t carried =
        std::max<std::int64_t>(TNeuralNetBP::FreeFileWeights,
                               ec ? 0 : static_cast<std::int64_t>(fileBytes / TNeuralNetBP::MinFileBytesPerWeight));
    if (weights > carried)
        ThrowTooManyWeights(fileName, weights, FileCarriesText, carried);
}

// The application block's widths of layers share the layer bound (0
// allowed).
void CheckApplicationWidths(const TIniStore &ini, const std::string &fileName)
{
    for (const char *name : {"nC", "mC", "iTAL"}) {
        const int v = ini.ReadInteger(Options, name, 0);
        if (v < 0 || v > TNeuralNetBP::MaxFileNeuronsInLayer)
            ThrowValueError(fileName, name, v, 0, TNeuralNetBP::MaxFileNeuronsInLayer);
    }
}

// Section "Phase4", key by key in the order of the load.
void ReadTeachOptions(TNeuralNetBP &net, const TIniStore &ini)
{
    net.SetUseForTeach(ini.ReadInteger(Phase4, "UseForTeach", 100));
    net.IdentErr = ini.ReadFloat(Phase4, "IdentErr", 0.005);
    net.TestAsValid = ini.ReadBool(Phase4, "TestAsValid", false);
    net.Epoch = ini.ReadBool(Phase4, "Epoch", false);
    net.SetEpochCount(ini.ReadInteger(Phase4, "EpochC", 20000));
    net.MaxTeachError = ini.ReadBool(Phase4, "MaxTeachErr", false);
    net.MaxTeachErrorValue = ini.ReadFloat(Phase4, "MaxTeachErrV", 0.005);
    net.MidTeachError = ini.ReadBool(Phase4, "MidTeachErr", false);
    net.MidTeachErrorValue = ini.ReadFloat(Phase4, "MidTeachErrV", 0.005);
    net.TeachIdent = ini.ReadBool(Phase4, "TeachIdent", false);
    net.SetTeachIdentCount(ini.ReadInteger(Phase4, "TeachIdentC", 100));
    net.MaxTestError = ini.ReadBool(Phase4, "MaxTestErr", false);
    net.MaxTestErrorValue = ini.ReadFloat(Phase4, "MaxTestErrV", 0.005);
    net.MidTestError = ini.ReadBool(Phase4, "MidTestErr", false);
    net.MidTestErrorValue = ini.ReadFloat(Phase4, "MidTestErrV", 0.005);
    net.TestIdent = ini.ReadBool(Phase4, "TestIdent", false);
    net.TestIdentCount = ini.ReadInteger(Phase4, "TestIdentC", 100);
}

// Section "Options": the application block and the epoch counter.
void ReadApplicationOptions(TNeuralNetBP &net, const TIniStore &ini)
{
    net.BaseName = ini.ReadString(Options, "BaseName", "");
    net.YearFromNeuro = ini.ReadInteger(Options, "YearFromNeuro", 2001);
    net.YearToNeuro = ini.ReadInteger(Options, "YearToNeuro", 2001);
    net.DrawFromNeuro = ini.ReadInteger(Options, "DrawFromNeuro", 1);
    net.DrawToNeuro = ini.ReadInteger(Options, "DrawToNeuro", 10);
    net.EpochCurrent = ini.ReadInteger(Options, "EpochCurrent", 0);
    net.Binary = ini.ReadBool(Options, "Binary", false);
    net.nC = ini.ReadInteger(Options, "nC", 6);
    net.mC = ini.ReadInteger(Options, "mC", 49);
    net.iTAL = ini.ReadInteger(Options, "iTAL", 6);
    net.iTotalDraw = ini.ReadInteger(Options, "iTotalDraw", 500);
    net.LastTeachError = ini.ReadFloat(Options, "LastTeachError", 0);
    net.bUseDate = ini.ReadBool(Options, "bUseDate", false);
    net.bOnlyDateInput = ini.ReadBool(Options, "bOnlyDateInput", false);
}

// Section "Network": the parameters, then the layers in one build for the
// whole topology (every weight 0).
void BuildFileNetwork(TNeuralNetBP &net, const NetworkSection &section, const std::vector<int> &counts)
{
    net.ClearNetwork();
    net.SetAlpha(NetworkSection::Float(section.Alpha, 1.0));
    net.SetMomentum(NetworkSection::Float(section.Miu, 0.9));
    net.SetTeachRate(NetworkSection::Float(section.TeachSpeed, 0.1));
    net.SetEpochCount(NetworkSection::Integer(section.Epoch, 20000));
    const bool autoInit = net.AutoInit;
    net.AutoInit = false;
    try {
        for (int n : counts)
            net.AddLayer(n);
    } catch (...) {
        net.AutoInit = autoInit;
        throw;
    }
    net.AutoInit = autoInit;
    net.BuildNetwork();
}

} // namespace

void TNeuralNetBP::CheckFileIdle() const
{
    if (FFileBusy)
        throw ENetworkBusy(NeuralMessages::Format(BusyMessage));
}

// The neuron that holds weights of layer l, neuron n, checked against the
// topology the loop started with: the weight loops drain pending events, and
// although the network refuses a rebuild meanwhile, a changed topology must
// end the loop rather than let it write past a layer.
TNeuron *TNeuralNetBP::FileNeuron(const std::vector<int> &counts, int l, int n) const
{
    if (GetLayerCount() != static_cast<int>(counts.size()) || GetLayer(l)->GetNeuronCount() != counts[l])
        throw ENetworkBusy(NeuralMessages::Format(ChangedMessage));
    TNeuron *neuron = GetLayer(l)->GetNeuron(n);
    if (neuron->GetInputCount() != counts[l - 1])
        throw ENetworkBusy(NeuralMessages::Format(ChangedMessage));
    return neuron;
}

void TNeuralNetBP::SetFileName(const std::string &AFileName)
{
    CheckFileIdle();
    // Everything that can fail is done before the network is touched: a file
    // that is missing, unreadable or describes no usable network leaves the
    // network, its file name and its INI object as they were.
    FlushPendingChanges(IniFile.get());
    const std::shared_ptr<TIniStore> ini = OpenNetworkFile(AFileName);
    const NetworkSection section(*ini);
    const std::vector<int> counts = FileLayerCounts(section, AFileName);
    CheckFileCarriesWeights(AFileName, WeightTotal(counts));
    CheckApplicationWidths(*ini, AFileName);

    // The previous INI object goes (its unsaved changes flushed to its own
    // file); the new one is held locally too, so nothing done while events
    // are drained can free the store being read.
    IniFile = ini;
    FFileName = AFileName;
    ReadTeachOptions(*this, *ini);
    ReadApplicationOptions(*this, *ini);
    BuildFileNetwork(*this, section, counts);
    LoadFileWeights(*ini, counts);
}

// The weights, read in one walk, go into their neurons in file order; after
// each the progress bar steps and pending events are handled.
void TNeuralNetBP::LoadFileWeights(const TIniStore &ini, const std::vector<int> &counts)
{
    const std::vector<double> values = ReadWeights(ini, counts);
    if (ProgressBar)
        ProgressBar->SetMax(ProgressMax(counts));
    {
        BusyGuard busy(FFileBusy);
        std::size_t k = 0;
        ForEachWeight(counts, ProgressBar, [&](const auto &, int l, int n, int i) {
            FileNeuron(counts, l, n)->SetWeight(i, values[k++]);
        });
    }
    if (ProgressBar)
        ProgressBar->SetPosition(0);
}

void TNeuralNetBP::SaveTeachOptions()
{
    CheckFileIdle();
    const std::shared_ptr<TIniStore> ini = BoundIniFile();
    ini->WriteBool(Phase4, "Epoch", Epoch);
    ini->WriteInteger(Phase4, "EpochC", EpochCount());
    ini->WriteFloat(Phase4, "IdentErr", IdentErr);
    ini->WriteBool(Phase4, "MaxTeachErr", MaxTeachError);
    ini->WriteFloat(Phase4, "MaxTeachErrV", MaxTeachErrorValue);
    ini->WriteBool(Phase4, "MaxTestErr", MaxTestError);
    ini->WriteFloat(Phase4, "MaxTestErrV", MaxTestErrorValue);
    ini->WriteBool(Phase4, "MidTeachErr", MidTeachError);
    ini->WriteFloat(Phase4, "MidTeachErrV", MidTeachErrorValue);
    ini->WriteBool(Phase4, "MidTestErr", MidTestError);
    ini->WriteFloat(Phase4, "MidTestErrV", MidTestErrorValue);
    ini->WriteFloat(Phase4, "Miu", Momentum());
    ini->WriteBool(Phase4, "TeachIdent", TeachIdent);
    ini->WriteFloat(Phase4, "TeachSpeed", TeachRate());
    ini->WriteInteger(Phase4, "TeachIdentC", TeachIdentCount());
    ini->WriteBool(Phase4, "TestAsValid", TestAsValid);
    ini->WriteBool(Phase4, "TestIdent", TestIdent);
    ini->WriteInteger(Phase4, "TestIdentC", TestIdentCount);
    ini->WriteInteger(Phase4, "UseForTeach", UseForTeach());
}

void TNeuralNetBP::SaveAppOptions()
{
    CheckFileIdle();
    const std::shared_ptr<TIniStore> ini = BoundIniFile();
    ini->WriteString(Options, "BaseName", BaseName);
    ini->WriteInteger(Options, "YearFromNeuro", YearFromNeuro);
    ini->WriteInteger(Options, "YearToNeuro", YearToNeuro);
    ini->WriteInteger(Options, "DrawFromNeuro", DrawFromNeuro);
    ini->WriteInteger(Options, "DrawToNeuro", DrawToNeuro);
    ini->WriteInteger(Options, "EpochCurrent", EpochCurrent);
    ini->WriteBool(Options, "Binary", Binary);
    ini->WriteInteger(Options, "nC", nC);
    ini->WriteInteger(Options, "mC", mC);
    ini->WriteInteger(Options, "iTAL", iTAL);
    ini->WriteInteger(Options, "iTotalDraw", iTotalDraw);
    ini->WriteFloat(Options, "LastTeachError", LastTeachError);
    ini->WriteBool(Options, "bUseDate", bUseDate);
    ini->WriteBool(Options, "bOnlyDateInput", bOnlyDateInput);
}

void TNeuralNetBP::SaveNetwork()
{
    CheckFileIdle();
    // Held locally: nothing run while events are drained can free it.
    const std::shared_ptr<TIniStore> ini = BoundIniFile();

    // The counts are those of the built layers, so the keys always match the
    // weights the neurons really hold.
    const int layerCount = GetLayerCount();
    std::vector<int> counts(static_cast<std::size_t>(layerCount));
    for (int l = 0; l < layerCount; ++l)
        counts[l] = GetLayer(l)->GetNeuronCount();

    // Keys of an earlier topology must not survive in the store.
    ini->EraseSection(Network);
    ini->WriteFloat(Network, "TeachSpeed", TeachRate());
    ini->WriteFloat(Network, "Miu", Momentum());
    ini->WriteFloat(Network, "Alpha", Alpha());
    ini->WriteInteger(Network, "Epoch", EpochCount());
    ini->WriteInteger(Network, "CountLayers", layerCount);
    KeyBuilder key;
    for (int l = 0; l < layerCount; ++l)
        ini->WriteInteger(Network, key("Layer_", l), counts[l]);

    if (ProgressBar)
        ProgressBar->SetMax(ProgressMax(counts));
    {
        BusyGuard busy(FFileBusy);
        // The section was erased above, so every weight key is new to it:
        // the lines go in together, without a look-up each.
        std::vector<std::string> lines;
        lines.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, WeightTotal(counts))));
        ForEachWeight(counts, ProgressBar, [&](const auto &keyOf, int l, int n, int i) {
            const std::string_view name = keyOf();
            char text[TIniStore::FloatTextMax];
            const std::size_t length = TIniStore::StoredFloatText(FileNeuron(counts, l, n)->GetWeight(i), text);
            std::string &line = lines.emplace_back();
            line.reserve(name.size() + 1 + length);
            line.append(name).append(1, '=').append(text, length);
        });
        ini->AppendLines(Network, std::move(lines));
    }
    if (ProgressBar)
        ProgressBar->SetPosition(0);
    ini->FlushFile();
}

std::shared_ptr<TIniStore> TNeuralNetBP::BoundIniFile() const
{
    if (!IniFile)
        throw EIniFileError(NeuralMessages::Format(NeuralMessages::FileNameError, std::string()));
    return IniFile;
}

void TNeuralNetBP::BeginSave(const std::string &AFileName)
{
    CheckFileIdle();
    auto ini = std::make_shared<TIniStore>();
    // The whole text is at hand when the file is written: it goes to the
    // disk in one write, then one flush and one rename.
    ini->BufferSize = 0;
    ini->BindNewFile(AFileName);
    IniFile = std::move(ini);
}

void TNeuralNetBP::SaveToFile(const std::string &AFileName)
{
    BeginSave(AFileName);
    SaveTeachOptions();
    SaveAppOptions();
    SaveNetwork();
}
