/*
 * Checks the network configuration helpers: decimal text under the locale separator, the alpha
 * track bar position, named access to the network's decimals, counts and flags, weight counting,
 * the base-name check, and saving and loading a network file with its context. The fixture gives
 * each test a fresh temporary directory and a dot separator. It also clears the process-messages
 * hook afterwards, so a hook set by one test never runs in another. The last test sets that hook,
 * which a running save calls, to try a nested save and load and see both refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "app/model/NetConfig.h"
#include "platform/CodePage.h"
#include "platform/Events.h"
#include "platform/Locale.h"
#include "support/Guards.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::SeparatorGuard;

// Reads the whole file in binary mode, so line ends reach the text checks unchanged.
std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class NetConfigTest : public ::testing::Test {
protected:
    void TearDown() override { platform::SetProcessMessagesHook(nullptr); }
    std::string File(const char *name) const { return (dir / name).string(); }

    // Declared before dir, which binds to its path; members are built in declaration order, so
    // moving this below dir would leave the reference bound to an unbuilt object.
    testsupport::TempDir temp{"prognovik_netconfig"};
    const fs::path &dir = temp.path();
    // Every fixture test starts with a dot separator, so texts such as "0.77" below parse as
    // numbers.
    SeparatorGuard sep{'.'};
};

} // namespace

TEST(NetConfigConversions, DecimalTextFollowsTheLocaleSeparatorBothWays)
{
    struct Case {
        char sep;
        const char *text;
        std::optional<double> value;
    };
    // Spaces around the number, a plus sign and an exponent are accepted. The wrong separator,
    // empty text, trailing characters, inf and nan give no value.
    const Case cases[] = {
        {'.', "0.29", 0.29},   {'.', " 0.5 ", 0.5},     {'.', "-0.1", -0.1},     {'.', "1E-5", 1e-5},
        {'.', "+2", 2.0},      {'.', "0,5", std::nullopt}, {'.', "", std::nullopt}, {'.', "abc", std::nullopt},
        {'.', "0.5x", std::nullopt}, {'.', "inf", std::nullopt}, {'.', "nan", std::nullopt},
        {',', "0,29", 0.29},   {',', "0.29", std::nullopt},
    };
    for (const Case &c : cases) {
        // The guard lives for one pass, so each case is parsed under its own separator.
        SeparatorGuard guard(c.sep);
        EXPECT_EQ(ParseDecimal(c.text), c.value) << c.sep << " '" << c.text << "'";
    }
    {
        SeparatorGuard guard(',');
        // Output follows the separator too: under ',' the value 0.29 is written with a comma.
        EXPECT_EQ(DecimalText(0.29), "0,29");
    }
    SeparatorGuard guard('.');
    EXPECT_EQ(DecimalText(0.8), "0.8");
    // Small values come out in exponent form with a capital E, the form ParseDecimal accepts
    // above.
    EXPECT_EQ(DecimalText(1e-5), "1E-5");
}

TEST(NetConfigConversions, AlphaTrackBarCutsAndComesBack)
{
    // The position is alpha times 100, cut to a whole number: 4.0 gives 400 and 0.01 gives 1.
    EXPECT_EQ(AlphaPosition(0.8), 80);
    EXPECT_EQ(AlphaPosition(0.29), 28); // 28.999...: cut, not rounded
    EXPECT_EQ(AlphaPosition(4.0), 400);
    EXPECT_EQ(AlphaPosition(0.01), 1);
    EXPECT_DOUBLE_EQ(AlphaFromPosition(80), 0.8);
    TNeuralNetBP net;
    // Position 80 turned back into alpha and passed through the network's setter prints as "0.8",
    // so the track bar round trip adds no stray digits.
    net.SetAlpha(AlphaFromPosition(80));
    EXPECT_EQ(DecimalText(net.Alpha()), "0.8");
}

TEST(NetConfigConversions, EditTextsReachTheirMembersAndBadTextKeepsThem)
{
    SeparatorGuard sep('.');
    const TNetDecimal all[] = {TNetDecimal::Momentum,           TNetDecimal::TeachRate,
                               TNetDecimal::IdentErr,           TNetDecimal::MaxTeachErrorValue,
                               TNetDecimal::MidTeachErrorValue, TNetDecimal::MaxTestErrorValue,
                               TNetDecimal::MidTestErrorValue};
    for (TNetDecimal which : all) {
        TNeuralNetBP net;
        // An empty result means the text was taken; on failure the message quotes the rejected
        // text.
        EXPECT_EQ(SetNetDecimal(net, which, "0.37"), "") << int(which);
        EXPECT_DOUBLE_EQ(NetDecimal(net, which), 0.37) << int(which);
        const std::string error = SetNetDecimal(net, which, "0.3x");
        EXPECT_NE(error.find("'0.3x'"), std::string::npos) << error;
        // The failed set leaves the value taken just before it.
        EXPECT_DOUBLE_EQ(NetDecimal(net, which), 0.37) << int(which);
    }
    // Through the network's setters: out-of-range values are replaced.
    TNeuralNetBP net;
    SetNetDecimal(net, TNetDecimal::Momentum, "-0.1");
    // The replacement is not the nearest bound: a momentum of -0.1 becomes 0.9, not 0.
    EXPECT_DOUBLE_EQ(net.Momentum(), 0.9);
    SetNetDecimal(net, TNetDecimal::TeachRate, "0");
    EXPECT_DOUBLE_EQ(net.TeachRate(), 0.1);
    SetNetCount(net, TNetCount::EpochCount, 0);
    EXPECT_EQ(NetCount(net, TNetCount::EpochCount), 1);
    SetNetCount(net, TNetCount::TeachIdentCount, 101);
    EXPECT_EQ(NetCount(net, TNetCount::TeachIdentCount), 100);
}

TEST(NetConfigLayers, WeightCountLeavesThresholdsOut)
{
    struct Case {
        const char *layers;
        std::int64_t weights;
        std::vector<int> hidden;
    };
    // Weights are products of neighbouring layer sizes. For example, 3,4,5,2 gives 3*4 + 4*5 + 5*2
    // = 42, and 49,10,49 gives 490 + 490 = 980. Hidden layers are those between the first and the
    // last, so a two-layer net has none.
    const Case cases[] = {{"49,10,49", 980, {10}}, {"6,6,6", 72, {6}}, {"3,4,5,2", 42, {4, 5}}, {"4,2", 8, {}}};
    for (const Case &c : cases) {
        TNeuralNetBP net;
        net.NeuronsInLayer.SetCommaText(c.layers);
        EXPECT_EQ(WeightCount(net), c.weights) << c.layers;
        EXPECT_EQ(HiddenLayerCounts(net), c.hidden) << c.layers;
    }
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("49,10,49");
    // The label is converted to UTF-8 before it is compared with the literal.
    EXPECT_EQ(platform::ToUtf8(WeightCountText(net)), "Всего в сети весов : 980");
}

TEST(NetConfigBaseName, MismatchWarnsUnlessOnlyLetterCaseDiffers)
{
    using platform::Cp1251;
    // No warning comes back when the paths differ only in letter case, Cyrillic letters in CP1251
    // included. Otherwise the optional holds a message naming both paths.
    EXPECT_FALSE(BaseNameMismatch("C:\\Bases\\lotto.pgv", "C:\\Bases\\lotto.pgv"));
    EXPECT_FALSE(BaseNameMismatch("C:\\BASES\\LOTTO.PGV", "c:\\bases\\lotto.pgv"));
    EXPECT_FALSE(BaseNameMismatch(Cp1251("/базы/Лото.pgv"), Cp1251("/БАЗЫ/лото.PGV")));
    const auto warning = BaseNameMismatch("/b/keno.pgv", "/b/lotto.pgv");
    ASSERT_TRUE(warning);
    EXPECT_EQ(*warning,
              "Name of open base: /b/keno.pgv does not comply with preserved a name of the base: /b/lotto.pgv !");
}

TEST_F(NetConfigTest, SaveThenLoadRestoresParametersRangeEncodingAndWeights)
{
    TNeuralNetBP net;
    // Every kind of stored value is set (layers, weights, alpha, decimals, flags, counts and
    // training progress), so the load below can be checked for each.
    net.NeuronsInLayer.SetCommaText("6,4,6");
    net.InitWeights();
    net.SetAlpha(0.29);
    SetNetDecimal(net, TNetDecimal::Momentum, "0.77");
    // The text has fifteen significant digits and is compared with EXPECT_EQ after the load, so
    // the file must keep the teach rate exactly.
    SetNetDecimal(net, TNetDecimal::TeachRate, "0.123456789012345");
    SetNetDecimal(net, TNetDecimal::IdentErr, "0.0125");
    SetNetDecimal(net, TNetDecimal::MidTestErrorValue, "0.031");
    SetNetFlag(net, TNetFlag::Epoch, false);
    SetNetFlag(net, TNetFlag::MidTestError, true);
    SetNetFlag(net, TNetFlag::TeachIdent, true);
    SetNetCount(net, TNetCount::EpochCount, 777);
    SetNetCount(net, TNetCount::TeachIdentCount, 42);
    // These two are set directly; after the load the error sum comes back as LastTeachError.
    net.EpochCurrent = 55;
    net.TeachErrorSum = 1.625;

    TNetContext context;
    context.BaseName = platform::Cp1251("/базы/lotto.pgv");
    context.YearFrom = 2004;
    context.DrawFrom = 7;
    context.YearTo = 2006;
    context.DrawTo = 93;
    context.Binary = true;
    context.BallsPerDraw = 5;
    context.EndOfBalls1 = 36;
    context.ValuesPerDraw = 39;
    context.RecordCount = 812;
    context.UseDrawDate = true;
    context.OnlyDateInput = false;
    const std::string file = File("net.nnw");
    // The context travels in the same file and is read back with SavedContext from the loaded
    // network alone.
    SaveNetworkWithContext(net, file, context);

    TNeuralNetBP loaded;
    LoadNetwork(loaded, file);
    EXPECT_EQ(loaded.NeuronsInLayer.CommaText(), "6,4,6");
    EXPECT_DOUBLE_EQ(loaded.Alpha(), 0.29);
    // The reloaded 0.29 still maps to position 28, so loading does not push alpha across a whole
    // step.
    EXPECT_EQ(AlphaPosition(loaded.Alpha()), 28);
    for (TNetDecimal which : {TNetDecimal::Momentum, TNetDecimal::TeachRate, TNetDecimal::IdentErr,
                              TNetDecimal::MidTestErrorValue})
        EXPECT_EQ(NetDecimal(loaded, which), NetDecimal(net, which)) << int(which);
    // MaxTeachError was never set, so its default must also survive the round trip.
    for (TNetFlag which : {TNetFlag::Epoch, TNetFlag::MidTestError, TNetFlag::TeachIdent, TNetFlag::MaxTeachError})
        EXPECT_EQ(NetFlag(loaded, which), NetFlag(net, which)) << int(which);
    EXPECT_EQ(loaded.EpochCount(), 777);
    EXPECT_EQ(loaded.TeachIdentCount(), 42);
    EXPECT_EQ(loaded.EpochCurrent, 55);
    // The layers 6,4,6 give 6*4 + 4*6 = 48 weights.
    EXPECT_EQ(WeightCount(loaded), 48);
    for (int l = 1; l < 3; ++l)
        for (int n = 0; n < net.GetLayer(l)->GetNeuronCount(); ++n)
            for (int i = 0; i <= net.GetLayer(l - 1)->GetNeuronCount(); ++i)
                // The file keeps 15 significant digits.
                ASSERT_NEAR(loaded.GetLayer(l)->GetNeuron(n)->GetWeight(i), net.GetLayer(l)->GetNeuron(n)->GetWeight(i),
                            1e-14);

    const TNetContext back = SavedContext(loaded);
    EXPECT_EQ(back.BaseName, context.BaseName);
    EXPECT_EQ(std::tie(back.YearFrom, back.DrawFrom, back.YearTo, back.DrawTo), std::make_tuple(2004, 7, 2006, 93));
    EXPECT_TRUE(back.Binary);
    EXPECT_EQ(std::tie(back.BallsPerDraw, back.EndOfBalls1, back.ValuesPerDraw, back.RecordCount),
              std::make_tuple(5, 36, 39, 812));
    EXPECT_TRUE(back.UseDrawDate);
    EXPECT_FALSE(back.OnlyDateInput);
    EXPECT_DOUBLE_EQ(loaded.LastTeachError, 1.625);
}

TEST_F(NetConfigTest, SavingOverAFileLeavesNothingOfTheOldOne)
{
    const std::string file = File("over.nnw");
    // The old file holds a section and a weight key that the new save does not write.
    std::ofstream(file, std::ios::binary) << "[Old]\r\nStale=1\r\n[Network]\r\nW_9_9_9=5\r\n";
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("2,1");
    SaveNetworkWithContext(net, file, {});
    const std::string text = ReadAll(file);
    EXPECT_EQ(text.find("Stale"), std::string::npos);
    EXPECT_EQ(text.find("W_9_9_9"), std::string::npos);
    // find gives npos for an absent section, so these checks also fail when [Phase4] or [Options]
    // is missing. They fix the order Phase4, Options, Network.
    EXPECT_LT(text.find("[Phase4]"), text.find("[Options]"));
    EXPECT_LT(text.find("[Options]"), text.find("[Network]"));
}

TEST_F(NetConfigTest, AFileThatCannotBeLoadedLeavesTheNetworkAsItWas)
{
    const std::string garbage = File("garbage.nnw");
    std::ofstream(garbage, std::ios::binary) << "not a network\r\n";
    const std::string noLayers = File("nolayers.nnw");
    // Three layers are declared but only two are listed, and the second has no neurons.
    std::ofstream(noLayers, std::ios::binary) << "[Network]\r\nCountLayers=3\r\nLayer_0=4\r\nLayer_1=0\r\n";
    // A missing file, text with no sections, a bad layer list and a directory path must each
    // throw.
    for (const std::string &file : {File("missing.nnw"), garbage, noLayers, dir.string()}) {
        TNeuralNetBP net;
        net.NeuronsInLayer.SetCommaText("3,2,3");
        net.InitWeights();
        net.SetAlpha(0.29);
        net.BaseName = "kept";
        const double w = net.GetLayer(1)->GetNeuron(1)->GetWeight(2);
        EXPECT_ANY_THROW(LoadNetwork(net, file)) << file;
        EXPECT_EQ(net.NeuronsInLayer.CommaText(), "3,2,3") << file;
        EXPECT_EQ(net.GetLayer(1)->GetNeuron(1)->GetWeight(2), w) << file;
        EXPECT_DOUBLE_EQ(net.Alpha(), 0.29) << file;
        EXPECT_EQ(net.BaseName, "kept") << file;
        // The busy state taken for the load is released even though the load failed.
        EXPECT_TRUE(NetCommandsAllowed(net));
    }
}

TEST_F(NetConfigTest, NetworkRefusesAnotherSaveOrLoadWhileOneRuns)
{
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("3,2");
    const std::string first = File("first.nnw");
    const std::string second = File("second.nnw");
    // The second file exists before the hook runs, so a nested load of it can fail only by being
    // refused, not because the file is missing.
    SaveNetworkWithContext(net, second, {});
    bool sawBusy = false;
    int refused = 0;
    // The save calls this hook while it runs. Once NetCommandsAllowed reports the network busy, a
    // nested save and a nested load are each tried and must throw ENetworkBusy.
    platform::SetProcessMessagesHook([&] {
        // The hook can also run when nothing is busy, and then it does nothing.
        if (NetCommandsAllowed(net))
            return;
        sawBusy = true;
        try {
            SaveNetworkWithContext(net, second, {});
        } catch (const ENetworkBusy &) {
            ++refused;
        }
        try {
            LoadNetwork(net, second);
        } catch (const ENetworkBusy &) {
            ++refused;
        }
    });
    SaveNetworkWithContext(net, first, {});
    // Cleared before the checks, so no nested attempt follows the outer save.
    platform::SetProcessMessagesHook(nullptr);
    EXPECT_TRUE(sawBusy);
    EXPECT_GT(refused, 0);
    // Each busy hook call makes two attempts, so an odd count means one of them was not refused.
    EXPECT_EQ(refused % 2, 0);
    EXPECT_TRUE(NetCommandsAllowed(net));
    TNeuralNetBP loaded;
    // Loading the first file shows the outer save finished despite the refused nested calls.
    LoadNetwork(loaded, first);
    EXPECT_EQ(loaded.NeuronsInLayer.CommaText(), "3,2");
}
