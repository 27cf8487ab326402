// The network file: a file of any bytes is loaded as a network. The loader
// either refuses it with one of its errors, leaving the network as it was,
// or builds the network the file describes; a network so built, saved and
// loaded again, is the same network weight for weight, bit for bit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "components/IniStore.h"
#include "neural/NeuralNet.h"
#include "../neural/NetWeights.h"

namespace {

bool SameBits(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameWeights(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameBits(a[i], b[i]))
            return false;
    return true;
}

// Loads the file; false when the loader refused it.
bool Load(TNeuralNetBP &net, const std::string &path)
{
    try {
        net.SetFileName(path);
        return true;
    } catch (const EIniFileError &) {
    } catch (const ENeuronCountError &) {
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = fuzz::ScratchFile("net.nnw");
    fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char *>(data), size));

    static TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("3,2,1");
    const std::vector<double> before = AllWeights(net);
    if (!Load(net, path)) {
        fuzz::Check(net.NeuronsInLayer.CommaText() == "3,2,1" && SameWeights(AllWeights(net), before),
                    "a refused file changed the network");
        return 0;
    }

    const std::string copy = fuzz::ScratchFile("copy.nnw");
    net.SaveToFile(copy);
    TNeuralNetBP again;
    fuzz::Check(Load(again, copy), "a saved network does not load");
    fuzz::Check(again.NeuronsInLayer.CommaText() == net.NeuronsInLayer.CommaText(), "the layers changed");
    fuzz::Check(SameWeights(AllWeights(again), AllWeights(net)), "a weight changed on its way through the file");
    fuzz::Check(SameBits(again.Alpha(), net.Alpha()) && SameBits(again.TeachRate(), net.TeachRate()) &&
                    SameBits(again.Momentum(), net.Momentum()) && again.EpochCount() == net.EpochCount() &&
                    again.EpochCurrent == net.EpochCurrent && again.BaseName == net.BaseName &&
                    again.nC == net.nC && again.mC == net.mC && again.iTAL == net.iTAL &&
                    SameBits(again.LastTeachError, net.LastTeachError) &&
                    SameBits(again.IdentErr, net.IdentErr),
                "a parameter changed on its way through the file");
    net.IniFile.reset();
    again.IniFile.reset();
    return 0;
}
