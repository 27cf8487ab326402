/*
 * Maps the network page's controls onto TNeuralNetBP members and back. The enums TNetDecimal,
 * TNetFlag and TNetCount each pick a member; the network's own setters are used for momentum,
 * teach rate, epoch count and teach ident count, and plain member access for the rest. Decimal
 * texts are parsed with the locale's separator before anything is written, so a rejected text
 * leaves the network as it was. The training context is copied into the network's application
 * block just before that block is saved, and read back from the network after a load.
 */
#include "app/model/NetConfig.h"

#include <charconv>
#include <cmath>

#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "components/IniStore.h"
#include "platform/CodePage.h"
#include "platform/Locale.h"
#include "platform/Trim.h"
#include "platform/dataset/AnsiText.h"

namespace {

// Gives the plain double member behind a decimal edit. Momentum and TeachRate yield nullptr
// because they go through the network's accessors, so every caller must handle those two cases
// itself before dereferencing, as NetDecimal and SetNetDecimal do.
double *DecimalMember(TNeuralNetBP &net, TNetDecimal which)
{
    switch (which) {
    case TNetDecimal::IdentErr:
        return &net.IdentErr;
    case TNetDecimal::MaxTeachErrorValue:
        return &net.MaxTeachErrorValue;
    case TNetDecimal::MidTeachErrorValue:
        return &net.MidTeachErrorValue;
    case TNetDecimal::MaxTestErrorValue:
        return &net.MaxTestErrorValue;
    case TNetDecimal::MidTestErrorValue:
        return &net.MidTestErrorValue;
    case TNetDecimal::Momentum:
    case TNetDecimal::TeachRate:
        break;
    }
    return nullptr;
}

// Every enumerator has its own case; the final Epoch return only serves a value outside the enum,
// so the result is never null.
bool *FlagMember(TNeuralNetBP &net, TNetFlag which)
{
    switch (which) {
    case TNetFlag::Epoch:
        return &net.Epoch;
    case TNetFlag::MaxTeachError:
        return &net.MaxTeachError;
    case TNetFlag::MidTeachError:
        return &net.MidTeachError;
    case TNetFlag::TeachIdent:
        return &net.TeachIdent;
    case TNetFlag::MaxTestError:
        return &net.MaxTestError;
    case TNetFlag::MidTestError:
        return &net.MidTestError;
    case TNetFlag::TestIdent:
        return &net.TestIdent;
    case TNetFlag::UseTestCoinNum:
        return &net.UseTestCoinNum;
    }
    return &net.Epoch;
}

} // namespace

// ---------------------------------------------------------------------------
// Conversions

std::string DecimalText(double value) { return TIniStore::FloatToText(value, platform::DecimalSeparator()); }

std::optional<double> ParseDecimal(std::string_view text)
{
    // Only blanks and tabs around the number are dropped. An inner blank stays and makes
    // from_chars stop early, which the end-pointer check below then refuses.
    text = platform::Trim(text, platform::IsSpaceOrTab);
    const char sep = platform::DecimalSeparator();
    std::string s;
    s.reserve(text.size());
    // The locale's separator is rewritten to '.' because from_chars reads the C format. With ','
    // as separator, "0,29" becomes "0.29", while "0.29" is refused outright.
    for (char c : text) {
        if (c == sep)
            s += '.';
        else if (c == '.')
            return std::nullopt; // a point is no separator in a comma locale
        else
            s += c;
    }
    // from_chars takes a leading minus but no plus, so a single plus is removed here; "+" on its
    // own then leaves an empty string and is refused.
    if (!s.empty() && s.front() == '+')
        s.erase(0, 1);
    if (s.empty())
        return std::nullopt;
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole string must be consumed: "1.5x" stops at 'x' and gives nothing.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    // from_chars reads "inf" and "nan" too; the page takes numbers only.
    return v;
}

std::string DecimalErrorText(std::string_view text)
{
    return "'" + std::string(text) + "' " + Translate("is not a valid floating point value");
}

int AlphaPosition(double alpha)
{
    // NaN and values at or below zero fail the test and give 0. Values of 1e9 and above are
    // clamped so that the int cast cannot overflow. Example: 0.29 * 100 is 28.999..., which the
    // cast cuts to 28.
    const double scaled = alpha * 100;
    if (!(scaled > 0))
        return 0;
    if (scaled >= 1e9)
        return 1'000'000'000;
    return static_cast<int>(scaled); // cut, not rounded
}

// Undoes AlphaPosition only up to its cut: position 28 gives 0.28, not the 0.29 it came from.
double AlphaFromPosition(int position) { return position / 100.0; }

double NetDecimal(const TNeuralNetBP &net, TNetDecimal which)
{
    switch (which) {
    case TNetDecimal::Momentum:
        return net.Momentum();
    case TNetDecimal::TeachRate:
        return net.TeachRate();
    default:
        // The const_cast exists only to reuse DecimalMember; the member is only read here.
        return *DecimalMember(const_cast<TNeuralNetBP &>(net), which);
    }
}

std::string SetNetDecimal(TNeuralNetBP &net, TNetDecimal which, std::string_view text)
{
    // Parsing comes first, so a bad text returns its message before any member is touched.
    const std::optional<double> value = ParseDecimal(text);
    if (!value)
        return DecimalErrorText(text);
    switch (which) {
    case TNetDecimal::Momentum:
        net.SetMomentum(*value);
        break;
    case TNetDecimal::TeachRate:
        net.SetTeachRate(*value);
        break;
    default:
        *DecimalMember(net, which) = *value;
        break;
    }
    return {};
}

bool NetFlag(const TNeuralNetBP &net, TNetFlag which) { return *FlagMember(const_cast<TNeuralNetBP &>(net), which); }

void SetNetFlag(TNeuralNetBP &net, TNetFlag which, bool value) { *FlagMember(net, which) = value; }

// A value outside the enum gives 0.
int NetCount(const TNeuralNetBP &net, TNetCount which)
{
    switch (which) {
    case TNetCount::EpochCount:
        return net.EpochCount();
    case TNetCount::TeachIdentCount:
        return net.TeachIdentCount();
    case TNetCount::TestIdentCount:
        return net.TestIdentCount;
    case TNetCount::TestCoinNum:
        return net.TestCoinNum;
    case TNetCount::Norm:
        return net.Norm;
    }
    return 0;
}

// No range check is made here; the value goes straight to the setter or the field.
void SetNetCount(TNeuralNetBP &net, TNetCount which, int value)
{
    switch (which) {
    case TNetCount::EpochCount:
        net.SetEpochCount(value);
        break;
    case TNetCount::TeachIdentCount:
        net.SetTeachIdentCount(value);
        break;
    case TNetCount::TestIdentCount:
        net.TestIdentCount = value;
        break;
    case TNetCount::TestCoinNum:
        net.TestCoinNum = value;
        break;
    case TNetCount::Norm:
        net.Norm = value;
        break;
    }
}

// ---------------------------------------------------------------------------
// Layers

std::int64_t WeightCount(const TNeuralNetBP &net)
{
    std::int64_t total = 0;
    // Layer 0 is not counted. When a neuron's inputs are the previous layer's neurons, layers
    // 49,10,49 give 10×49 + 49×10 = 980. The int64 total keeps large networks from overflowing
    // int.
    for (int l = 1; l < net.GetLayerCount(); ++l) {
        const TLayer *layer = net.GetLayer(l);
        for (int n = 0; n < layer->GetNeuronCount(); ++n)
            total += layer->GetNeuron(n)->GetInputCount();
    }
    return total;
}

std::string WeightCountText(const TNeuralNetBP &net)
{
    return Translate(platform::Cp1251("Всего в сети весов")) + " : " + std::to_string(WeightCount(net));
}

std::vector<int> HiddenLayerCounts(const TNeuralNetBP &net)
{
    std::vector<int> counts;
    // Starting at 1 skips the first layer and l + 1 < count stops before the last, so a network of
    // two layers or fewer gives an empty list.
    for (int l = 1; l + 1 < net.GetLayerCount(); ++l)
        counts.push_back(net.GetLayer(l)->GetNeuronCount());
    return counts;
}

// ---------------------------------------------------------------------------
// Training context

void FillAppBlock(TNeuralNetBP &net, const TNetContext &context)
{
    net.BaseName = context.BaseName;
    net.YearFromNeuro = context.YearFrom;
    net.YearToNeuro = context.YearTo;
    net.DrawFromNeuro = context.DrawFrom;
    net.DrawToNeuro = context.DrawTo;
    net.Binary = context.Binary;
    net.nC = context.BallsPerDraw;
    net.mC = context.EndOfBalls1;
    net.iTAL = context.ValuesPerDraw;
    net.iTotalDraw = context.RecordCount;
    // The last teach error comes from the network's own TeachErrorSum, not from the context, so
    // the block records the error of the last epoch that ran.
    net.LastTeachError = net.TeachErrorSum;
    net.bUseDate = context.UseDrawDate;
    net.bOnlyDateInput = context.OnlyDateInput;
}

TNetContext SavedContext(const TNeuralNetBP &net)
{
    // Mirrors FillAppBlock field by field. A field added to one must be added to the other, or it
    // will not survive a save and load. LastTeachError has no field in the context.
    TNetContext c;
    c.BaseName = net.BaseName;
    c.YearFrom = net.YearFromNeuro;
    c.YearTo = net.YearToNeuro;
    c.DrawFrom = net.DrawFromNeuro;
    c.DrawTo = net.DrawToNeuro;
    c.Binary = net.Binary;
    c.BallsPerDraw = net.nC;
    c.EndOfBalls1 = net.mC;
    c.ValuesPerDraw = net.iTAL;
    c.RecordCount = net.iTotalDraw;
    c.UseDrawDate = net.bUseDate;
    c.OnlyDateInput = net.bOnlyDateInput;
    return c;
}

std::optional<std::string> BaseNameMismatch(std::string_view openBaseName, std::string_view savedBaseName)
{
    // Both names are compared in upper case, so letter case alone never gives the warning.
    if (platform::AnsiUpperCase(openBaseName) == platform::AnsiUpperCase(savedBaseName))
        return std::nullopt;
    return Translate(msgOpenBaseName) + ": " + std::string(openBaseName) + " " + Translate(msgBaseNameMismatch) +
           ": " + std::string(savedBaseName) + " !";
}

// ---------------------------------------------------------------------------
// Saving and loading

void SaveNetworkWithContext(TNeuralNetBP &net, const std::string &fileName, const TNetContext &context)
{
    // FillAppBlock must run before SaveAppOptions so that the block written carries the current
    // context.
    net.BeginSave(fileName);
    net.SaveTeachOptions();
    FillAppBlock(net, context);
    net.SaveAppOptions();
    net.SaveNetwork();
}

// Setting the file name is what starts the load.
void LoadNetwork(TNeuralNetBP &net, const std::string &fileName) { net.SetFileName(fileName); }

// True only while the network reports no file load or save running.
bool NetCommandsAllowed(const TNeuralNetBP &net) { return !net.FileBusy(); }
