// The settings file: keys, defaults, reading and writing order, the hand
// edits it must survive, the failures it reports; and the priority classes.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <variant>

#include "app/model/Settings.h"
#include "ScriptedUi.h"
#include "components/IniStore.h"
#include "platform/Locale.h"
#include "support/Guards.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Controls as a map from key to value, remembering the order they were set in.
struct FakeControls : TSettingsControls {
    using Value = std::variant<std::int32_t, bool, std::string>;
    // The track bar starts at the window's own position.
    std::map<std::string, Value, std::less<>> values{{"tbrAlpha", std::int32_t{100}}};
    // Each Set call appends its key here, even when the key already holds a value, so a key set
    // twice shows up twice. Tests compare this list with an expected order or check which key came
    // last.
    std::vector<std::string> setOrder;

    // The getters go through Find, which throws for a key nothing ever set. std::get then throws
    // if the stored alternative is of another type. So the settings code reading a control it
    // never filled, or reading it as the wrong kind, fails the test.
    std::int32_t Integer(std::string_view key) const override { return std::get<std::int32_t>(Find(key)); }
    bool Boolean(std::string_view key) const override { return std::get<bool>(Find(key)); }
    std::string Text(std::string_view key) const override { return std::get<std::string>(Find(key)); }
    void SetInteger(std::string_view key, std::int32_t v) override { Set(key, v); }
    void SetBoolean(std::string_view key, bool v) override { Set(key, v); }
    void SetText(std::string_view key, const std::string &v) override { Set(key, v); }

    // The map's std::less<> comparator is transparent, so find takes the string_view as it is,
    // with no temporary string.
    const Value &Find(std::string_view key) const
    {
        auto it = values.find(key);
        if (it == values.end())
            throw std::out_of_range("no control " + std::string(key));
        return it->second;
    }
    void Set(std::string_view key, Value v)
    {
        // The key is copied into a std::string because operator[] on this map needs the map's own
        // key type.
        values[std::string(key)] = std::move(v);
        setOrder.emplace_back(key);
    }
};

// A store over the given lines (no file behind it).
std::unique_ptr<TIniStoreEx> StoreOf(const std::string &text, const fs::path &dir)
{
    // Every call writes the same in.ini in the test's folder, replacing what the last call wrote.
    // Binary mode keeps the "\n" line ends exactly as given.
    const fs::path file = dir / "in.ini";
    std::ofstream(file, std::ios::binary) << text;
    auto store = std::make_unique<TIniStoreEx>(file.string());
    return store;
}

// The store's whole contents come back as the text lines SaveToStrings produces, ready to compare
// line by line.
std::vector<std::string> Lines(const TIniStore &ini)
{
    std::vector<std::string> lines;
    ini.SaveToStrings(lines);
    return lines;
}

class SettingsTest : public ::testing::Test {
protected:
    // A point unless a test says otherwise; the separator found is put back.
    testsupport::SeparatorGuard separator{'.'};
    testsupport::TempDir temp{"prognovik_settings"};
    // This reference is valid because temp is declared just above it and is built first in member
    // order.
    const fs::path &dir = temp.path();

    // What the controls hold after a first start, plus the write-only ones.
    FakeControls FirstStart(TSettingsCells &cells)
    {
        // With nothing stored, ReadSettings gives every control its default.
        TIniStoreEx empty;
        FakeControls c;
        ReadSettings(empty, c, cells);
        // ReadSettings never sets these two keys, but WriteSettings asks for them. Without them,
        // Find would throw during the write.
        c.values["seNumOfCoins.Value"] = std::int32_t{3};
        c.values["LastOpened_File"] = std::string();
        return c;
    }
};

TEST_F(SettingsTest, FirstStartWritesEveryKeyInOrderWithItsDefault)
{
    TSettingsCells cells;
    // This value is the opposite of the default, so the following check shows the read overwrote
    // it.
    cells.AutoSave = true; // the read must replace whatever the cells held
    FakeControls c = FirstStart(cells);
    EXPECT_FALSE(cells.AutoSave);

    // Read order: placement, sizes, encoding, ranges, tune, date-input radios.
    const std::vector<std::string> readOrder = {
        "FormMaximized_Key", "FormLeft_Key", "FormTop_Key", "PageControlMain.Width", "pnlTeach.Height",
        "cpnlCheck.Width", "Normalized", "Binary", "Single", "seYearFromNeuro", "seYearToNeuro",
        "seDrawFromNeuro", "seDrawToNeuro", "speYearCheckIn", "speDrawCheckIn", "seYearFromCheck",
        "seDrawFromCheck", "seYearToCheck", "seDrawToCheck", "speEpochCount", "cbxEpoch",
        "edtMaxTeachErrorValue", "cbxMaxTeachError", "edtMidTeachErrorValue", "cbxMidTeachError",
        "speTeachIdentValue", "cbxTeachIdent", "tbrAlpha", "edtMomentum", "edtTeachRate", "edtIdentError",
        "speLayers", "speOutNeuron", "speInNeuron", "rbtnUseDrawDate", "rbtnUseOnlyDate", "rbtnUseDraw"};
    // This checks both which keys were set and in what order. LastOpened_File is absent because
    // the empty store names no file.
    EXPECT_EQ(c.setOrder, readOrder);

    TIniStoreEx out;
    // The write order differs from the read order. FormTop_Key comes before FormLeft_Key, the
    // radios are written under General, and the write-only keys sit there too.
    WriteSettings(out, c, cells);
    const std::vector<std::string> expected = {
        "[General]",
        "FormMaximized_Key=0",
        "FormTop_Key=100",
        "FormLeft_Key=200",
        "PageControlMain.Width=470",
        "pnlTeach.Height=280",
        "cpnlCheck.Width=220",
        "AutoSave=0",
        "AutoSaveTime=60",
        "AutoSaveName=auto.nnw",
        "bPlayEndSound=0",
        "sWaveFile=",
        "sDataBasePath=",
        "seNumOfCoins.Value=3",
        "LastOpened_File=",
        "rbtnUseDraw=1",
        "rbtnUseDrawDate=0",
        "rbtnUseOnlyDate=0",
        "",
        "[Date]",
        "seYearFromNeuro=2003",
        "seYearToNeuro=2003",
        "seDrawFromNeuro=1",
        "seDrawToNeuro=10",
        "speYearCheckIn=2003",
        "speDrawCheckIn=10",
        "seYearFromCheck=2003",
        "seDrawFromCheck=1",
        "seYearToCheck=2003",
        "seDrawToCheck=10",
        "",
        "[Tune]",
        "speEpochCount=20000",
        "cbxEpoch=1",
        "edtMaxTeachErrorValue=0.005",
        "cbxMaxTeachError=0",
        "edtMidTeachErrorValue=0.005",
        "cbxMidTeachError=0",
        "speTeachIdentValue=100",
        "cbxTeachIdent=0",
        "tbrAlpha=100", // the track bar kept its position (Alpha 1.0)
        "edtMomentum=0.9",
        "edtTeachRate=0.1",
        "edtIdentError=0.005",
        "speLayers=1",
        "speOutNeuron=6",
        "speInNeuron=6",
        "",
    };
    // The trailing blank line is made uniform so the comparison does not depend on how the store
    // ends its text.
    std::vector<std::string> got = Lines(out);
    // The store may or may not end the text with a blank line.
    if (!got.empty() && got.back() != "")
        got.push_back("");
    EXPECT_EQ(got, expected);
}

TEST_F(SettingsTest, DecimalDefaultsFollowTheLocaleSeparator)
{
    // The SeparatorGuard member puts the separator back after the test, so this change stays
    // inside it.
    platform::SetDecimalSeparator(',');
    TSettingsCells cells;
    FakeControls c;
    ReadSettings(TIniStoreEx(), c, cells);
    EXPECT_EQ(c.Text("edtMaxTeachErrorValue"), "0,005");
    EXPECT_EQ(c.Text("edtMomentum"), "0,9");
    EXPECT_EQ(c.Text("edtTeachRate"), "0,1");
}

TEST_F(SettingsTest, MaximizedWindowKeepsItsOldPosition)
{
    auto ini = StoreOf("[General]\nFormMaximized_Key=1\nFormLeft_Key=5\nFormTop_Key=6\n", dir);
    TSettingsCells cells;
    FakeControls c;
    ReadSettings(*ini, c, cells);
    EXPECT_TRUE(cells.FormMaximized);
    EXPECT_TRUE(c.Boolean("FormMaximized_Key"));
    // When the window is maximized, the stored left and top values are not handed to the controls.
    EXPECT_EQ(c.values.count("FormLeft_Key"), 0u);
    EXPECT_EQ(c.values.count("FormTop_Key"), 0u);

    // Saved while maximized: the position of the last normal window stays.
    c.values["PageControlMain.Width"] = std::int32_t{400};
    c.values["seNumOfCoins.Value"] = std::int32_t{0};
    c.values["LastOpened_File"] = std::string();
    WriteSettings(*ini, c, cells);
    EXPECT_EQ(ini->ReadInteger("General", "FormLeft_Key", 0), 5);
    EXPECT_EQ(ini->ReadInteger("General", "FormTop_Key", 0), 6);
    EXPECT_EQ(ini->ReadInteger("General", "PageControlMain.Width", 0), 400);
}

TEST_F(SettingsTest, HandEditedFilesAreHonoured)
{
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::pair<std::string, FakeControls::Value>> expected;
    };
    // Each case gives a file text and the control values expected after reading it. Keys not
    // listed are not checked.
    const std::vector<Case> cases = {
        {"binary layout chosen by hand",
         "[General]\nNormalized=0\nBinary=1\n",
         {{"Normalized", false}, {"Binary", true}, {"Single", false}}},
        {"date-input radios only in Tune (older files)",
         "[Tune]\nrbtnUseDraw=0\nrbtnUseOnlyDate=1\n",
         {{"rbtnUseDraw", false}, {"rbtnUseOnlyDate", true}, {"rbtnUseDrawDate", false}}},
        {"radios in General win over Tune",
         "[General]\nrbtnUseDrawDate=1\nrbtnUseDraw=0\n[Tune]\nrbtnUseOnlyDate=1\n",
         {{"rbtnUseDrawDate", true}, {"rbtnUseOnlyDate", false}, {"rbtnUseDraw", false}}},
        {"numbers that are not numbers give the defaults",
         "[Date]\nseYearFromNeuro=abc\nseDrawToNeuro=\n[Tune]\nspeEpochCount=1e5\ncbxEpoch=yes\n",
         {{"seYearFromNeuro", std::int32_t{2003}},
          {"seDrawToNeuro", std::int32_t{10}},
          {"speEpochCount", std::int32_t{20000}},
          {"cbxEpoch", true}}},
        {"a stored track-bar position is read as it stands, even the lowest",
         "[Tune]\ntbrAlpha=1\n",
         {{"tbrAlpha", std::int32_t{1}}}},
        {"without a stored position the track bar keeps its own",
         "[Tune]\ntbrAlpha=abc\n",
         {{"tbrAlpha", std::int32_t{100}}}},
        {"texts are taken as written",
         "[Tune]\nedtMomentum=0,75\nedtTeachRate=junk\n",
         {{"edtMomentum", std::string("0,75")}, {"edtTeachRate", std::string("junk")}}},
    };
    // Each case rewrites in.ini and starts from fresh cells and controls, so no value carries over
    // from an earlier case.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto ini = StoreOf(tc.text, dir);
        TSettingsCells cells;
        FakeControls c;
        ReadSettings(*ini, c, cells);
        for (const auto &[key, value] : tc.expected)
            EXPECT_EQ(c.Find(key), value) << key;
    }
}

TEST_F(SettingsTest, RecentFileIsHandedOnLastAndOnlyWhenNamed)
{
    auto ini = StoreOf("[General]\nLastOpened_File=/bases/lotto.pgv\nAutoSave=1\nAutoSaveTime=5\n"
                       "AutoSaveName=x.nnw\nbPlayEndSound=1\nsWaveFile=/s/end.wav\nsDataBasePath=/bases\n",
                       dir);
    TSettingsCells cells;
    FakeControls c;
    ReadSettings(*ini, c, cells);
    ASSERT_FALSE(c.setOrder.empty());
    // The file name must be the last control set, after every other key.
    EXPECT_EQ(c.setOrder.back(), "LastOpened_File");
    EXPECT_EQ(c.Text("LastOpened_File"), "/bases/lotto.pgv");
    EXPECT_TRUE(cells.AutoSave);
    EXPECT_EQ(cells.AutoSaveTime, 5);
    EXPECT_EQ(cells.AutoSaveName, "x.nnw");
    EXPECT_TRUE(cells.bPlayEndSound);
    EXPECT_EQ(cells.sWaveFile, "/s/end.wav");
    EXPECT_EQ(cells.sDataBasePath, "/bases");

    // The same cells are reused with an empty store. Only the controls are checked: no stored name
    // means LastOpened_File is never set.
    FakeControls none;
    ReadSettings(TIniStoreEx(), none, cells);
    EXPECT_EQ(none.values.count("LastOpened_File"), 0u);
}

TEST_F(SettingsTest, LoadAllAndSaveAllRoundTripThroughTheProgramFolder)
{
    QuietUi ui;
    TSettingsCells cells;
    FakeControls c = FirstStart(cells);
    c.values["seYearFromNeuro"] = std::int32_t{1999};
    c.values["edtMomentum"] = std::string("0.5");
    c.values["LastOpened_File"] = std::string("/bases/a.pgv");
    cells.sDataBasePath = "/elsewhere";
    // SaveAll writes Prognovik.ini into the given folder, and LoadAll later reads that same file
    // back from it.
    ASSERT_TRUE(SaveAll(dir.string(), c, cells, ui));
    ASSERT_TRUE(fs::exists(dir / "Prognovik.ini"));

    TSettingsCells back;
    FakeControls again;
    ASSERT_TRUE(LoadAll(dir.string(), again, back, ui));
    EXPECT_EQ(again.Integer("seYearFromNeuro"), 1999);
    EXPECT_EQ(again.Text("edtMomentum"), "0.5");
    EXPECT_EQ(again.Text("LastOpened_File"), "/bases/a.pgv");
    EXPECT_EQ(back.sDataBasePath, "/elsewhere");
    // QuietUi records every message, so an empty list means neither step reported an error.
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SettingsTest, FailuresAreReportedAndIgnored)
{
    QuietUi ui;
    TSettingsCells cells;
    FakeControls c = FirstStart(cells);

    // A folder nobody may create files in, root included.
    EXPECT_FALSE(SaveAll("/proc/self", c, cells, ui));
    ASSERT_EQ(ui.messages.size(), 1u);
    // The message is compared with the exact text SaveAll shows.
    EXPECT_EQ(ui.messages[0], "Error in TFormMain.SaveAll");

    // A settings "file" that cannot be read: nothing is applied.
    fs::create_directories(dir / "Prognovik.ini");
    FakeControls untouched;
    cells.sWaveFile = "kept.wav";
    EXPECT_FALSE(LoadAll(dir.string(), untouched, cells, ui));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1], "Error in LoadAll");
    // Reading fails before any control is set, and the cells keep the value given just above.
    EXPECT_TRUE(untouched.setOrder.empty());
    EXPECT_EQ(cells.sWaveFile, "kept.wav");
}

// ---- priority

int fakeNice = 0;
// A nonzero value is the error code FakeSetNice returns for any attempt to lower the nice value.
// Raising it is always allowed.
int fakeRefusal = 0;
int FakeGetNice() { return fakeNice; }
// Returns 0 and stores the new value on success. For example, with fakeNice 5 and fakeRefusal
// EACCES, asking for 0 returns EACCES and fakeNice stays 5.
int FakeSetNice(int nice)
{
    if (fakeRefusal != 0 && nice < fakeNice)
        return fakeRefusal;
    fakeNice = nice;
    return 0;
}

TEST(PriorityTest, ClassesOfNiceValuesAndTheirNames)
{
    // By these cases, positive nice values map to Idle, 0 to Normal, -1 to -19 to High, and -20 to
    // Realtime.
    const std::pair<int, const char *> cases[] = {
        {19, "Idle"}, {5, "Idle"}, {0, "Normal"}, {-1, "High"}, {-10, "High"}, {-19, "High"}, {-20, "Realtime"}};
    for (const auto &[nice, name] : cases)
        EXPECT_EQ(PriorityName(PriorityOfNice(nice)), name) << nice;
    // Each class index from piIdle to piRealtime maps to a nice value that maps back to the same
    // class.
    for (int i = piIdle; i <= piRealtime; ++i)
        EXPECT_EQ(PriorityOfNice(NiceOfPriority(i)), i);
    // An index outside the classes gets an empty name.
    EXPECT_EQ(PriorityName(-1), "");
    EXPECT_EQ(PriorityName(4), "");
}

TEST(PriorityTest, ARefusedRaiseKeepsTheOldClassAndSaysWhy)
{
    const TPriorityCalls saved = PriorityCalls();
    // The real get and set calls are swapped for the fakes, so no real process priority changes.
    // The saved pair is put back at the end.
    PriorityCalls() = {FakeGetNice, FakeSetNice};
    fakeNice = 0;
    fakeRefusal = EACCES;

    // Idle means a higher nice value than 0, which FakeSetNice allows. An empty string means
    // success.
    EXPECT_EQ(SetPriorityIndex(piIdle), "");
    EXPECT_EQ(PriorityIndex(), piIdle);
    // Going from Idle back to Normal lowers the nice value, so FakeSetNice refuses it. The
    // returned text explains the refusal, and the class stays Idle.
    const std::string refused = SetPriorityIndex(piNormal);
    EXPECT_NE(refused.find("The process priority was not changed"), std::string::npos) << refused;
    EXPECT_EQ(PriorityIndex(), piIdle);

    // With refusals switched off, the same kind of raise now succeeds.
    fakeRefusal = 0;
    EXPECT_EQ(SetPriorityIndex(piHigh), "");
    EXPECT_EQ(PriorityIndex(), piHigh);
    PriorityCalls() = saved;
}

} // namespace
