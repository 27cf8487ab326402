/*
 * Tests the writing and reading of a TNeuralNetBP network file: its exact text, round trips,
 * defaults for missing keys, refusal of bad files and atomic replacement on save. Each test gets
 * its own scratch folder and a decimal point forced to '.', and both are undone in TearDown. Load
 * and save call the process-messages hook once per weight key. The tests use that hook to count
 * calls, to interrupt a save part way and to try reentrant file operations, which must be refused.
 * A FakeBar records what the network reports about its progress.
 */
#include <gtest/gtest.h>

#include "components/IniStore.h"
#include "neural/NeuralNet.h"
#include "neural/NetWeights.h"
#include "platform/CodePage.h"
#include "platform/Events.h"
#include "platform/Locale.h"
#include "platform/ProgressBar.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Keeps every SetMax value in order, counts StepIt calls and holds the last position. The position
// starts at -1, so a test can tell a SetPosition(0) apart from no call at all.
struct FakeBar : platform::ProgressBar {
    std::vector<int> maxima;
    int steps = 0;
    int position = -1;
    void SetMax(int m) override { maxima.push_back(m); }
    void SetPosition(int p) override { position = p; }
    void StepIt() override { ++steps; }
};

class NetworkFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs, and the tests of one run, out of
        // each other's files. The remove_all after it clears anything a crashed earlier run left
        // behind.
        dir = fs::temp_directory_path() /
              ("netfile_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The separator is process-wide, so it is saved for TearDown to restore. Forcing '.' makes
        // the expected file text fixed whatever the machine's locale.
        savedSeparator = platform::DecimalSeparator();
        platform::SetDecimalSeparator('.');
    }
    void TearDown() override
    {
        // Hooks set by the tests capture their locals by reference, so a hook left installed would
        // call into a dead frame in the next test.
        platform::SetProcessMessagesHook(nullptr);
        platform::SetDecimalSeparator(savedSeparator);
        fs::remove_all(dir);
    }
    std::string Path(const std::string &name = "net.nnw") const { return (dir / name).string(); }
    void Put(const std::string &text, const std::string &name = "net.nnw") const
    {
        // Binary mode writes the CRLF line ends exactly as given, with no newline translation.
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Get(const std::string &name = "net.nnw") const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Every weight reads back bit for bit.
    static void ExpectSameWeights(const std::vector<double> &a, const std::vector<double> &b)
    {
        // Comparing with memcmp checks the bit patterns. Plain double equality would pass 0.0
        // against -0.0 and fail a NaN against itself.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k)
            ASSERT_EQ(std::memcmp(&a[k], &b[k], sizeof(double)), 0) << k << ": " << a[k] << " " << b[k];
    }

    fs::path dir;
    char savedSeparator = '.';
};

TEST_F(NetworkFileTest, SavedLayoutOfA321Network)
{
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("3,2,1");
    net.SetAlpha(0.8);
    net.BaseName = "base.pgv";
    net.EpochCurrent = 42;
    net.LastTeachError = 0.25;
    // Weight i of neuron n in layer l is l + n/10 + i/100. i runs up to the previous layer's size
    // inclusive, so the last index is the threshold. Layer 1 neuron 1 gets 1.1 + 0.03 as its
    // threshold and is written as WT_0_1.
    for (int l = 1; l < 3; ++l)
        for (int n = 0; n < net.GetLayer(l)->GetNeuronCount(); ++n)
            for (int i = 0; i <= net.GetLayer(l - 1)->GetNeuronCount(); ++i)
                net.GetLayer(l)->GetNeuron(n)->SetWeight(i, l + n / 10.0 + i / 100.0);
    // This replaces weight 1 of the output neuron, so the expected text shows how a small negative
    // value is written: -1E-5.
    net.GetLayer(2)->GetNeuron(0)->SetWeight(1, -1e-5);

    FakeBar bar;
    int drained = 0;
    platform::SetProcessMessagesHook([&] { ++drained; });
    net.ProgressBar = &bar;
    net.SaveToFile(Path());

    // Every section is written in full, defaults included, with CRLF line ends and a blank line
    // after each section. Input weights are keyed W_<layer-1>_<input>_<neuron> and thresholds
    // WT_<layer-1>_<neuron>.
    EXPECT_EQ(Get(), "[Phase4]\r\n"
                     "Epoch=1\r\nEpochC=20000\r\nIdentErr=0.005\r\nMaxTeachErr=0\r\nMaxTeachErrV=0.005\r\n"
                     "MaxTestErr=0\r\nMaxTestErrV=0.005\r\nMidTeachErr=0\r\nMidTeachErrV=0.005\r\n"
                     "MidTestErr=0\r\nMidTestErrV=0.005\r\nMiu=0.9\r\nTeachIdent=0\r\nTeachSpeed=0.1\r\n"
                     "TeachIdentC=100\r\nTestAsValid=0\r\nTestIdent=0\r\nTestIdentC=100\r\nUseForTeach=100\r\n"
                     "\r\n"
                     "[Options]\r\n"
                     "BaseName=base.pgv\r\nYearFromNeuro=2001\r\nYearToNeuro=2001\r\nDrawFromNeuro=1\r\n"
                     "DrawToNeuro=10\r\nEpochCurrent=42\r\nBinary=0\r\nnC=6\r\nmC=49\r\niTAL=6\r\n"
                     "iTotalDraw=500\r\nLastTeachError=0.25\r\nbUseDate=0\r\nbOnlyDateInput=0\r\n"
                     "\r\n"
                     "[Network]\r\n"
                     "TeachSpeed=0.1\r\nMiu=0.9\r\nAlpha=0.8\r\nEpoch=20000\r\nCountLayers=3\r\n"
                     "Layer_0=3\r\nLayer_1=2\r\nLayer_2=1\r\n"
                     "W_0_0_0=1\r\nW_0_1_0=1.01\r\nW_0_2_0=1.02\r\n"
                     "W_0_0_1=1.1\r\nW_0_1_1=1.11\r\nW_0_2_1=1.12\r\n"
                     "W_1_0_0=2\r\nW_1_1_0=-1E-5\r\n"
                     // 1 + 0.1 + 0.03 is not the double nearest to 1.13.
                     "WT_0_0=1.03\r\nWT_0_1=1.1300000000000001\r\nWT_1_0=2.02\r\n"
                     "\r\n");
    // Maximum (L-1)*(2*1) + (2+1); one step and one drain per weight key.
    EXPECT_EQ(bar.maxima, std::vector<int>{7});
    // There are 11 weight keys: 6 + 2 input weights and 3 thresholds.
    EXPECT_EQ(bar.steps, 11);
    EXPECT_EQ(drained, 11);
    EXPECT_EQ(bar.position, 0);
    // After a save the network no longer reports a file operation in progress.
    EXPECT_FALSE(net.FileBusy());
}

TEST_F(NetworkFileTest, RoundTripOf49x10x49UnderEitherSeparator)
{
    TNeuralNetBP saved;
    saved.NeuronsInLayer.SetCommaText("49,10,49");
    saved.InitWeights();
    saved.ShakeWeights(); // some weights negative
    saved.SetAlpha(0.29);
    saved.SetTeachRate(0.101);
    saved.SetMomentum(0.7);
    saved.SetEpochCount(12345);
    saved.EpochCurrent = 777;
    saved.Epoch = false;
    saved.MidTestError = true;
    saved.MidTestErrorValue = 0.0125;
    // The name is converted to the file's code page, so its non-ASCII bytes must survive the round
    // trip unchanged.
    saved.BaseName = platform::Cp1251("Лото 6 из 49.pgv");
    saved.YearFromNeuro = 1999;
    saved.iTotalDraw = 1234;
    saved.Binary = true;
    saved.bUseDate = true;
    saved.LastTeachError = 1.0 / 3;

    // Written under a comma locale, read under a point locale.
    platform::SetDecimalSeparator(',');
    saved.SaveToFile(Path());
    // The comma locale really reached the written text, so the load below has to read a separator
    // other than its own.
    EXPECT_NE(Get().find("Alpha=0,29\r\n"), std::string::npos);
    platform::SetDecimalSeparator('.');

    TNeuralNetBP loaded;
    // Norm is set before the load so that the check below shows the load leaves it alone.
    loaded.Norm = 3;
    loaded.SetFileName(Path());
    EXPECT_EQ(loaded.FileName(), Path());
    EXPECT_EQ(loaded.NeuronsInLayer.CommaText(), "49,10,49");
    ASSERT_EQ(loaded.GetLayerCount(), 3);
    EXPECT_EQ(loaded.Alpha(), 0.29);
    EXPECT_EQ(loaded.TeachRate(), 0.101);
    EXPECT_EQ(loaded.Momentum(), 0.7);
    EXPECT_EQ(loaded.EpochCount(), 12345);
    EXPECT_EQ(loaded.EpochCurrent, 777);
    EXPECT_FALSE(loaded.Epoch);
    EXPECT_TRUE(loaded.MidTestError);
    EXPECT_EQ(loaded.MidTestErrorValue, 0.0125);
    EXPECT_EQ(loaded.BaseName, saved.BaseName);
    EXPECT_EQ(loaded.YearFromNeuro, 1999);
    EXPECT_EQ(loaded.iTotalDraw, 1234);
    EXPECT_TRUE(loaded.Binary);
    EXPECT_TRUE(loaded.bUseDate);
    EXPECT_EQ(loaded.LastTeachError, 1.0 / 3);
    EXPECT_EQ(loaded.Norm, 3); // not part of the file

    // There are 1039 weights: 10 hidden neurons with 49 + 1 weights each (500), and 49 output
    // neurons with 10 + 1 each (539).
    ASSERT_EQ(AllWeights(loaded).size(), 49u * 11 + 10u * 50);
    ExpectSameWeights(AllWeights(saved), AllWeights(loaded));

    TVectorFloat input(49, 0.0);
    for (int i = 0; i < 49; i += 5)
        input[i] = 1;
    saved.Compute(input);
    loaded.Compute(input);
    for (int j = 0; j < 49; ++j)
        EXPECT_EQ(saved.GetOutput(j), loaded.GetOutput(j)); // a saved network forecasts exactly as before
}

TEST_F(NetworkFileTest, LoadDefaultsKeyClashesAndProgress)
{
    Put("[Phase4]\r\nMiu=0.5\r\nTeachSpeed=0.5\r\nTeachIdentC=150\r\nTestIdentC=150\r\nEpochC=5\r\n"
        "[Network]\r\nEpoch=7\r\nCountLayers=2\r\nLayer_0=3\r\nLayer_1=2\r\n"
        "W_0_0_0=0.5\r\nW_0_1_0=abc\r\nW_0_0_1=-2\r\nWT_0_1=0.75\r\n");
    TNeuralNetBP net;
    // Alpha is changed before the load. The file has no Alpha key, yet it reads back as 1.0, so a
    // missing key resets the value rather than keeping the earlier one.
    net.SetAlpha(2);
    FakeBar bar;
    net.ProgressBar = &bar;
    net.SetFileName(Path());

    EXPECT_FALSE(net.Epoch);                 // missing key; a new network has True
    EXPECT_EQ(net.Momentum(), 0.9);          // not taken from Phase4
    EXPECT_EQ(net.TeachRate(), 0.1);
    EXPECT_EQ(net.Alpha(), 1.0);
    EXPECT_EQ(net.TeachIdentCount(), 100);   // through the setter
    EXPECT_EQ(net.TestIdentCount, 150);      // stored as read
    EXPECT_EQ(net.EpochCount(), 7);          // "Network" is read last
    EXPECT_EQ(net.UseForTeach(), 100);
    EXPECT_EQ(net.IdentErr, 0.005);
    EXPECT_EQ(net.BaseName, "");
    EXPECT_EQ(net.YearToNeuro, 2001);
    EXPECT_EQ(net.DrawToNeuro, 10);
    EXPECT_EQ(net.mC, 49);
    EXPECT_EQ(net.EpochCurrent, 0);
    EXPECT_TRUE(net.AutoInit);
    // Missing and malformed weight keys load as 0.
    EXPECT_EQ(AllWeights(net), (std::vector<double>{0.5, 0, 0, 0, -2, 0, 0, 0.75}));
    // Maximum 1*2 + 2 while 6 weights and 2 thresholds are stepped.
    EXPECT_EQ(bar.maxima, std::vector<int>{4});
    EXPECT_EQ(bar.steps, 8);
    EXPECT_EQ(bar.position, 0);

    // Keys are found as a look-up by name finds them: any letter case, the
    // first line of a key wins (even when its value is no number), numbers
    // written otherwise than the writer writes them name no weight.
    Put("[Network]\r\nlayer_0=2\r\nCOUNTLAYERS=2\r\nLayer_1=1\r\nLayer_1=5\r\n"
        "w_0_0_0=1.5\r\nW_0_0_0=9\r\nW_0_1_0=x\r\nW_0_1_0=9\r\nW_0_01_0=9\r\nW_00_0_0=9\r\n"
        "W_0_2_0=9\r\nW_1_0_0=9\r\nW_0_0_0_0=9\r\nW_0_0=9\r\nwt_0_0=-0.25\r\nWT_0_1=9\r\n");
    TNeuralNetBP keys;
    keys.SetFileName(Path());
    // Layer_1=1 is the first of its two lines, so the network is 2,1.
    EXPECT_EQ(keys.NeuronsInLayer.CommaText(), "2,1");
    // The only neuron has 2 inputs and a threshold: w_0_0_0 gives 1.5, W_0_1_0=x gives 0 and
    // wt_0_0 gives -0.25. Keys for a missing input, layer or neuron are ignored.
    EXPECT_EQ(AllWeights(keys), (std::vector<double>{1.5, 0, -0.25}));

    // A maximum whose product passes the int range saturates instead of wrapping.
    TNeuralNetBP deep;
    deep.NeuronsInLayer.SetCommaText("10,10,10,10,10,10,10,10,10,10,10,10");
    deep.ProgressBar = &bar;
    deep.SaveToFile(Path("deep.nnw"));
    EXPECT_EQ(bar.maxima.back(), INT_MAX);
}

TEST_F(NetworkFileTest, BadFilesLeaveTheNetworkAsItWas)
{
    // A folder named like a network file makes the open fail as a file error rather than as a bad
    // value.
    fs::create_directories(dir / "folder.nnw");
    const struct {
        const char *name;
        const char *file; // nullptr: no such file
        std::string path;
        bool fileError;
    } cases[] = {
        {"missing file", nullptr, Path("missing.nnw"), true},
        {"folder", nullptr, Path("folder.nnw"), true},
        {"no network section", "[Phase4]\r\nEpoch=1\r\n", Path("bad.nnw"), false},
        {"one layer", "[Network]\r\nCountLayers=1\r\nLayer_0=5\r\n", Path("bad.nnw"), false},
        {"empty layer", "[Network]\r\nCountLayers=2\r\nLayer_0=5\r\nLayer_1=0\r\n", Path("bad.nnw"), false},
        {"negative layer", "[Network]\r\nCountLayers=2\r\nLayer_0=5\r\nLayer_1=-3\r\n", Path("bad.nnw"), false},
        {"huge layer", "[Network]\r\nCountLayers=2\r\nLayer_0=5\r\nLayer_1=2000000000\r\n", Path("bad.nnw"), false},
        {"huge network", "[Network]\r\nCountLayers=3\r\nLayer_0=100000\r\nLayer_1=100000\r\nLayer_2=1\r\n",
         Path("bad.nnw"), false},
        // 49 M weights that a 55-byte file does not hold: refused before
        // anything is built, not walked key by key.
        {"declared, not carried", "[Network]\r\nCountLayers=2\r\nLayer_0=1000000\r\nLayer_1=49\r\n",
         Path("bad.nnw"), false},
        {"ball end beyond any layer",
         "[Options]\r\nmC=2147483647\r\nbUseDate=1\r\n[Network]\r\nCountLayers=2\r\nLayer_0=2\r\nLayer_1=1\r\n",
         Path("bad.nnw"), false},
        {"negative balls per draw", "[Options]\r\nnC=-1\r\n[Network]\r\nCountLayers=2\r\nLayer_0=2\r\nLayer_1=1\r\n",
         Path("bad.nnw"), false},
    };
    // A valid network is loaded first and its epoch count is then changed in memory. A refused
    // load that re-read any value would show up in the checks below.
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("4,3,2");
    net.InitWeights();
    net.SaveToFile(Path("good.nnw"));
    net.SetFileName(Path("good.nnw"));
    net.SetEpochCount(99);
    const auto weights = AllWeights(net);
    // The store handle is kept so that each refusal can be shown not to replace it.
    const auto ini = net.IniFile;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file)
            Put(c.file, "bad.nnw");
        // Failing to open the file raises EIniFileError, whose message ends with the path. Bad
        // contents raise ENeuronCountError.
        if (c.fileError) {
            try {
                net.SetFileName(c.path);
                ADD_FAILURE() << "no error";
            } catch (const EIniFileError &e) {
                EXPECT_EQ(std::string(e.what()), platform::Cp1251("Неправильно указано имя файла ") + c.path);
            }
        } else {
            EXPECT_THROW(net.SetFileName(c.path), ENeuronCountError);
        }
        // Each refused case must leave the layers, weights, epoch count, file name, store and
        // AutoInit as they were, with no operation left busy.
        EXPECT_EQ(net.NeuronsInLayer.CommaText(), "4,3,2");
        EXPECT_EQ(AllWeights(net), weights);
        EXPECT_EQ(net.EpochCount(), 99);
        EXPECT_EQ(net.FileName(), Path("good.nnw"));
        EXPECT_EQ(net.IniFile, ini);
        EXPECT_TRUE(net.AutoInit);
        EXPECT_FALSE(net.FileBusy());
    }

    // The error names the file and the value.
    Put("[Network]\r\nCountLayers=2\r\nLayer_0=5\r\nLayer_1=-3\r\n", "bad.nnw");
    try {
        net.SetFileName(Path("bad.nnw"));
        ADD_FAILURE() << "no error";
    } catch (const ENeuronCountError &e) {
        // The message names the file, the key and the value, followed by the allowed range of 1 to
        // 1000000.
        EXPECT_EQ(std::string(e.what()), platform::Cp1251("Неправильно указано значение в файле ") + Path("bad.nnw") +
                                             platform::Cp1251(": Layer_1=-3 (допустимо от 1 до 1000000)"));
    }
    Put("[Network]\r\nCountLayers=2\r\nLayer_0=100000\r\nLayer_1=49\r\n", "bad.nnw");
    try {
        net.SetFileName(Path("bad.nnw"));
        ADD_FAILURE() << "no error";
    } catch (const ENeuronCountError &e) {
        // 4900049 is 49 output neurons times 100000 + 1 weights. The file is refused because it is
        // far too short to hold that many keys.
        EXPECT_EQ(std::string(e.what()), platform::Cp1251("Слишком много весов в файле ") + Path("bad.nnw") +
                                             platform::Cp1251(": 4900049 (файл такого размера содержит не больше 4096)"));
    }

    // Small networks may leave out any of their weight keys: they read as 0.
    Put("[Network]\r\nCountLayers=3\r\nLayer_0=49\r\nLayer_1=10\r\nLayer_2=49\r\n", "sparse.nnw");
    // A header alone declares 1039 weights. That stays within the bound, so the network is built
    // with all of them 0.
    net.SetFileName(Path("sparse.nnw"));
    EXPECT_EQ(net.NeuronsInLayer.CommaText(), "49,10,49");
    EXPECT_EQ(AllWeights(net), std::vector<double>(49u * 11 + 10u * 50, 0.0));
}

TEST_F(NetworkFileTest, SavingReplacesTheWholeFileOnlyWhenComplete)
{
    TNeuralNetBP big;
    big.NeuronsInLayer.SetCommaText("3,2,1");
    big.InitWeights();
    big.SaveToFile(Path());
    TNeuralNetBP small;
    small.NeuronsInLayer.SetCommaText("2,1");
    small.InitWeights();
    small.SaveToFile(Path()); // the old file is not read: no key of it survives
    const std::string smallText = Get();
    EXPECT_EQ(smallText.find("W_1_"), std::string::npos);
    EXPECT_EQ(smallText.find("Layer_2"), std::string::npos);

    // A save that fails part way leaves the previous file whole and no
    // temporary file behind.
    int calls = 0;
    // Save drains once per weight key, so throwing on the fourth drain stops this 3,2,1 save in
    // the middle of its weights.
    platform::SetProcessMessagesHook([&] {
        if (++calls == 4)
            throw std::runtime_error("interrupted");
    });
    EXPECT_THROW(big.SaveToFile(Path()), std::runtime_error);
    EXPECT_FALSE(big.FileBusy());
    // The file still holds the small network's text and the folder holds one entry, so no
    // temporary file was left behind.
    EXPECT_EQ(Get(), smallText);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    platform::SetProcessMessagesHook(nullptr);
    big.SaveNetwork(); // the same store, now completed
    TNeuralNetBP check;
    // A fresh network reads the completed file back as 3,2,1 with the same weights.
    check.SetFileName(Path());
    EXPECT_EQ(check.NeuronsInLayer.CommaText(), "3,2,1");
    ExpectSameWeights(AllWeights(big), AllWeights(check));
}

TEST_F(NetworkFileTest, EventsDrainedDuringLoadAndSaveCannotReenter)
{
    TNeuralNetBP net;
    net.NeuronsInLayer.SetCommaText("5,4,3");
    net.InitWeights();
    net.SaveToFile(Path());
    const auto weights = AllWeights(net);

    // Every file operation asked for from inside a load or save is refused;
    // the running one finishes normally.
    int refused = 0, calls = 0;
    // Only the second drain acts. It tries all six file operations from inside the running one,
    // and each must throw ENetworkBusy.
    platform::SetProcessMessagesHook([&] {
        if (++calls != 2)
            return;
        const std::function<void()> attempts[] = {
            [&] { net.SetFileName(Path()); },
            [&] { net.SaveToFile(Path("other.nnw")); },
            [&] { net.BeginSave(Path("other.nnw")); },
            [&] { net.SaveTeachOptions(); },
            [&] { net.SaveNetwork(); },
            [&] { net.CheckFileIdle(); },
        };
        for (const auto &attempt : attempts) {
            try {
                attempt();
            } catch (const ENetworkBusy &) {
                ++refused;
            }
        }
        net.IniFile.reset(); // the running operation keeps its own store alive
    });
    net.SetFileName(Path());
    // The load drained at least twice, so each of the six attempts was made once and each was
    // refused.
    EXPECT_EQ(refused, 6);
    ExpectSameWeights(AllWeights(net), weights);
    // Resetting the counter lets the second drain fire again during the save that is split into
    // BeginSave and three store steps.
    calls = 0;
    net.BeginSave(Path("again.nnw"));
    net.SaveTeachOptions();
    net.SaveAppOptions();
    net.SaveNetwork();
    // Twelve refusals in total: six during the load and six during the save.
    EXPECT_EQ(refused, 12);
    // The refused save to other.nnw never created that file, while the outer save to again.nnw
    // finished.
    EXPECT_FALSE(fs::exists(Path("other.nnw")));
    EXPECT_TRUE(fs::exists(Path("again.nnw")));

    // A topology change slipped in meanwhile ends the load with an error
    // instead of writing into freed layers.
    calls = 0;
    // ClearNetwork on the third drain frees the layers the load is filling. The load must then
    // throw ENetworkBusy and clear its busy flag.
    platform::SetProcessMessagesHook([&] {
        if (++calls == 3)
            net.ClearNetwork();
    });
    EXPECT_THROW(net.SetFileName(Path()), ENetworkBusy);
    EXPECT_FALSE(net.FileBusy());
}

} // namespace
