/*
 * Checks the form placement helpers. They derive default INI, registry and section names from a
 * program path and title. They keep quoted values intact in the INI-backed storage. They save and
 * read a window record through a TPlacementStorage. They keep a rectangle on a work area.
 * MapStorage holds values in a map keyed "section/key", so a test can read the keys
 * SavePlacementKeys wrote and overwrite them to imitate other saved files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <unistd.h>

#include "components/FormPlacementModel.h"
#include "components/IniStore.h"

namespace {

// A storage in memory.
class MapStorage : public TPlacementStorage {
public:
    // Keys are the section and the key joined by "/", e.g. "TForm1/NormPos".
    std::map<std::string, std::string> values;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) override
    {
        // A missing key gives back the caller's default unchanged.
        const auto it = values.find(std::string(section) + "/" + std::string(key));
        return it == values.end() ? std::string(def) : it->second;
    }
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override
    {
        values[std::string(section) + "/" + std::string(key)] = std::string(value);
    }
    // Erasing does nothing here, so no test below depends on a section being cleared.
    void EraseSection(std::string_view) override {}
};

TEST(FormPlacementModelTest, DefaultNames)
{
    // The INI name takes the last path part with either separator, drops an extension and appends
    // ".INI". For example, "C:\Prog\prognovik.exe" gives "prognovik.INI".
    EXPECT_EQ(DefaultIniFileName("/opt/prog/Prognovik"), "Prognovik.INI");
    EXPECT_EQ(DefaultIniFileName("C:\\Prog\\prognovik.exe"), "prognovik.INI");
    // An empty title falls back to the program's name.
    EXPECT_EQ(DefaultRegistryKey("/opt/Prognovik", "", true, ""), "Software\\Prognovik");
    // With true and a company name, the key becomes Software\company\title.
    EXPECT_EQ(DefaultRegistryKey("/opt/Prognovik", "Title", true, "Firm"), "Software\\Firm\\Title");
    // With false, the title is not used, so the program's name is used even though a title is
    // given.
    EXPECT_EQ(DefaultRegistryKey("/opt/Prognovik", "Title", false, ""), "Software\\Prognovik");
    EXPECT_EQ(DefaultFormSection("TFormMain"), "TFormMain");
    // A control's section joins form and control with no separator; a component's section puts a
    // dot between them.
    EXPECT_EQ(DefaultControlSection("TFormMain", "clbxDays"), "TFormMainclbxDays");
    EXPECT_EQ(DefaultComponentSection("TFormMain", "Placement"), "TFormMain.Placement");
}

TEST(FormPlacementModelTest, QuotedValuesSurviveTheIniFile)
{
    // The process id in the name keeps concurrent test runs from sharing one file.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("prognovik_place_" + std::to_string(::getpid()) + ".ini"))
            .string();
    {
        TIniPlacementStorage storage(file);
        storage.WriteString("S", "Single", "'quoted'");
        storage.WriteString("S", "Double", "\"quoted\"");
        storage.WriteString("S", "Half", "'half");
        // Flush puts the values on disk, so the second storage below reads them from the file, not
        // from memory.
        storage.Flush();
    }
    TIniPlacementStorage storage(file);
    EXPECT_EQ(storage.ReadString("S", "Single", ""), "'quoted'");
    EXPECT_EQ(storage.ReadString("S", "Double", ""), "\"quoted\"");
    EXPECT_EQ(storage.ReadString("S", "Half", ""), "'half");
    EXPECT_EQ(storage.ReadString("S", "Missing", "def"), "def");
    // The raw store shows the value wrapped in double quotes, so an inner quote pair survives the
    // file. ReadString removes only the outer pair.
    EXPECT_EQ(storage.Store().ReadString("S", "Single", ""), "\"'quoted'\"");
    std::filesystem::remove(file);
}

TEST(FormPlacementModelTest, SavedAndRestored)
{
    MapStorage s;
    TPlacementRecord p;
    p.ShowCmd = swMaximized;
    p.NormalPosition = TRect{100, 80, 900, 680};
    const TPlacementScreen screen{1366, 768, 96};
    // Version 3, visible and the active control are saved along with the position. The position
    // goes under a plain key and under a key suffixed with the screen size.
    SavePlacementKeys(s, "TForm1", p, screen, DefaultPlacementOptions | fpActiveControl, 3, true, "edtName");
    EXPECT_EQ(s.values["TForm1/NormPos"], "100,80,900,680");
    EXPECT_EQ(s.values["TForm1/NormPos(1366x768)"], "100,80,900,680");
    // The minimised and maximised position is saved as four -1 values.
    EXPECT_EQ(s.values["TForm1/MinMaxPos"], "-1,-1,-1,-1");
    EXPECT_EQ(s.values["TForm1/FormVersion"], "3");
    EXPECT_EQ(s.values["TForm1/Visible"], "1");

    TPlacementRecord current;
    current.NormalPosition = TRect{0, 0, 300, 200};
    // The same screen and the same version restore position, state and active control.
    TRestoredPlacement r = ReadPlacementKeys(s, "TForm1", current, screen, DefaultPlacementOptions | fpActiveControl, 3);
    EXPECT_FALSE(r.Outdated);
    EXPECT_TRUE(r.HasPosition);
    EXPECT_EQ(r.Placement.NormalPosition, p.NormalPosition);
    EXPECT_TRUE(r.HasState);
    EXPECT_EQ(r.State, swMaximized);
    EXPECT_EQ(r.ActiveControl, "edtName");

    // A newer version asked for: nothing restored.
    EXPECT_TRUE(ReadPlacementKeys(s, "TForm1", current, screen, DefaultPlacementOptions, 4).Outdated);
    // Another screen size: the plain keys serve.
    s.values["TForm1/NormPos"] = "10,20,30";
    // This screen size has no suffixed key, so the edited plain key is read. Its three items fill
    // left, top and right, and bottom 200 comes from current.
    r = ReadPlacementKeys(s, "TForm1", current, {1920, 1080, 96}, DefaultPlacementOptions, 0);
    EXPECT_EQ(r.Placement.NormalPosition, (TRect{10, 20, 30, 200})); // a missing item keeps the current one
    // Another pixels-per-inch: position and size as designed.
    r = ReadPlacementKeys(s, "TForm1", current, {1366, 768, 120}, DefaultPlacementOptions, 0);
    EXPECT_FALSE(r.HasPosition);
    EXPECT_EQ(r.Placement.NormalPosition, current.NormalPosition);
    // Show commands: 1, 5, 9 normal; 2, 6, 7 minimised; 3 maximised; others kept.
    for (auto [cmd, state] : {std::pair{5, swNormal}, std::pair{7, swMinimized}, std::pair{3, swMaximized}}) {
        s.values["TForm1/ShowCmd"] = std::to_string(cmd);
        r = ReadPlacementKeys(s, "TForm1", current, screen, fpState, 0);
        EXPECT_TRUE(r.HasState);
        EXPECT_EQ(r.State, state) << cmd;
    }
    s.values["TForm1/ShowCmd"] = "4";
    // Show command 4 falls in none of the listed groups, so no state is reported.
    EXPECT_FALSE(ReadPlacementKeys(s, "TForm1", current, screen, fpState, 0).HasState);
}

TEST(FormPlacementModelTest, KeepOnScreen)
{
    const TRect area = Bounds(0, 0, 1366, 740);
    EXPECT_EQ(KeepOnScreen(Bounds(200, 100, 800, 600), area), Bounds(200, 100, 800, 600));
    // Title bar above the screen, window beyond the right and bottom edges.
    EXPECT_EQ(KeepOnScreen(Bounds(200, -40, 800, 600), area), Bounds(200, 0, 800, 600));
    // A window past the right and bottom edges is pushed back in: 1366 - 800 = 566 and 740 - 600 =
    // 140.
    EXPECT_EQ(KeepOnScreen(Bounds(900, 500, 800, 600), area), Bounds(566, 140, 800, 600));
    // Larger than the area: starts at its top left.
    EXPECT_EQ(KeepOnScreen(Bounds(-100, 300, 1500, 900), area), Bounds(0, 0, 1500, 900));
}

} // namespace
