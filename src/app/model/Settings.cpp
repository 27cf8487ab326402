/*
 * Reads and writes the settings file through TIniStore, handing each value either to a window
 * control by its key or straight to a settings cell. Tables of keys fix, for the "General", "Date"
 * and "Tune" sections, each key's kind, default and order. ReadSettings and WriteSettings walk the
 * same tables, so a key added to a table is both read and written. LoadAll and SaveAll open the
 * store at SettingsFilePath and turn any std::exception into a translated message. The priority
 * part maps the priority box's four classes to nice values through the replaceable PriorityCalls
 * pair, which by default calls getpriority and setpriority on this process.
 */
#include "app/model/Settings.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "app/model/UserInterface.h"
#include "app/model/uniLanguage.h"
#include "components/IniStore.h"
#include "platform/Locale.h"

namespace {

constexpr std::string_view General = "General";
constexpr std::string_view DateSection = "Date";
constexpr std::string_view Tune = "Tune";

struct TIntKey {
    std::string_view Key;
    std::int32_t Default;
};

// The ranges of the input, forecast and comparison pages.
constexpr TIntKey DateKeys[] = {
    {"seYearFromNeuro", 2003}, {"seYearToNeuro", 2003},   {"seDrawFromNeuro", 1},
    {"seDrawToNeuro", 10},     {"speYearCheckIn", 2003},  {"speDrawCheckIn", 10},
    {"seYearFromCheck", 2003}, {"seDrawFromCheck", 1},    {"seYearToCheck", 2003},
    {"seDrawToCheck", 10},
};

// Picks the controls call and the ini call used for a TuneKeys entry; Integer and Boolean entries
// take Default, Text entries take Number.
enum class TKind { Integer, Boolean, Text };

struct TTuneKey {
    std::string_view Key;
    TKind Kind;
    // For Boolean entries any nonzero value means true, as ReadSettings tests Default != 0.
    std::int32_t Default; // Integer and Boolean
    double Number;        // Text: the default number, written with the locale's separator
    // Integer: without a stored number the control keeps its own value (and
    // its change handler still runs), instead of taking Default.
    bool KeepsControl = false;
};

// The stop criteria and training parameters; text keys hold an edit's text.
constexpr TTuneKey TuneKeys[] = {
    {"speEpochCount", TKind::Integer, 20000, 0},
    {"cbxEpoch", TKind::Boolean, 1, 0},
    {"edtMaxTeachErrorValue", TKind::Text, 0, 0.005},
    {"cbxMaxTeachError", TKind::Boolean, 0, 0},
    {"edtMidTeachErrorValue", TKind::Text, 0, 0.005},
    {"cbxMidTeachError", TKind::Boolean, 0, 0},
    {"speTeachIdentValue", TKind::Integer, 100, 0},
    {"cbxTeachIdent", TKind::Boolean, 0, 0},
    // A first start keeps the track bar's own position, 100 (Alpha 1.0): the
    // lowest position, Alpha 0.01, gives a network that does not learn.
    {"tbrAlpha", TKind::Integer, 1, 0, true},
    {"edtMomentum", TKind::Text, 0, 0.9},
    {"edtTeachRate", TKind::Text, 0, 0.1},
    {"edtIdentError", TKind::Text, 0, 0.005},
    {"speLayers", TKind::Integer, 1, 0},
    {"speOutNeuron", TKind::Integer, 6, 0},
    {"speInNeuron", TKind::Integer, 6, 0},
};

struct TBoolKey {
    std::string_view Key;
    bool Default;
};

// The three date-input radios, in reading order.
constexpr TBoolKey DateInputRead[] = {
    {"rbtnUseDrawDate", false}, {"rbtnUseOnlyDate", false}, {"rbtnUseDraw", true}};
// ... and in writing order.
constexpr std::string_view DateInputWrite[] = {"rbtnUseDraw", "rbtnUseDrawDate", "rbtnUseOnlyDate"};

// Read from "General", with Normalized on by default.
constexpr TBoolKey EncodingKeys[] = {{"Normalized", true}, {"Binary", false}, {"Single", false}};

// The default text carries the platform's decimal separator, so it matches what the user would
// type into the edit.
std::string DefaultText(double number) { return TIniStore::FloatToText(number, platform::DecimalSeparator()); }

bool HasKey(const TIniStore &ini, std::string_view section, std::string_view key)
{
    // A key counts as present whenever its read differs from this fallback, so a stored empty
    // value also counts.
    static constexpr std::string_view absent = "\x01\x02";
    return ini.ReadString(section, key, absent) != absent;
}

} // namespace

void ReadSettings(const TIniStore &ini, TSettingsControls &controls, TSettingsCells &cells)
{
    // Placement: a maximized window keeps the position it had before.
    cells.FormMaximized = ini.ReadBool(General, "FormMaximized_Key", false);
    controls.SetBoolean("FormMaximized_Key", cells.FormMaximized);
    if (!cells.FormMaximized) {
        controls.SetInteger("FormLeft_Key", ini.ReadInteger(General, "FormLeft_Key", 200));
        controls.SetInteger("FormTop_Key", ini.ReadInteger(General, "FormTop_Key", 100));
    }
    // Read now but handed on only at the very end, since "LastOpened_File" must be the last
    // control set.
    const std::string lastOpened = ini.ReadString(General, "LastOpened_File", "");

    controls.SetInteger("PageControlMain.Width", ini.ReadInteger(General, "PageControlMain.Width", 470));
    controls.SetInteger("pnlTeach.Height", ini.ReadInteger(General, "pnlTeach.Height", 280));
    controls.SetInteger("cpnlCheck.Width", ini.ReadInteger(General, "cpnlCheck.Width", 220));

    for (const TBoolKey &k : EncodingKeys)
        controls.SetBoolean(k.Key, ini.ReadBool(General, k.Key, k.Default));

    cells.AutoSave = ini.ReadBool(General, "AutoSave", false);
    cells.AutoSaveTime = ini.ReadInteger(General, "AutoSaveTime", 60);
    cells.AutoSaveName = ini.ReadString(General, "AutoSaveName", "auto.nnw");
    cells.bPlayEndSound = ini.ReadBool(General, "bPlayEndSound", false);
    cells.sWaveFile = ini.ReadString(General, "sWaveFile", "");
    cells.sDataBasePath = ini.ReadString(General, "sDataBasePath", "");

    for (const TIntKey &k : DateKeys)
        controls.SetInteger(k.Key, ini.ReadInteger(DateSection, k.Key, k.Default));

    for (const TTuneKey &k : TuneKeys) {
        switch (k.Kind) {
        case TKind::Integer:
            controls.SetInteger(k.Key,
                                ini.ReadInteger(Tune, k.Key, k.KeepsControl ? controls.Integer(k.Key) : k.Default));
            break;
        case TKind::Boolean:
            controls.SetBoolean(k.Key, ini.ReadBool(Tune, k.Key, k.Default != 0));
            break;
        case TKind::Text:
            controls.SetText(k.Key, ini.ReadString(Tune, k.Key, DefaultText(k.Number)));
            break;
        }
    }

    // Files written by older versions kept the date-input radios in "Tune";
    // they count when "General" has none of them.
    bool inGeneral = false;
    // Once any one of the three radios is found in "General", the || skips further lookups. All
    // three are then read from that single section: a file with only rbtnUseDraw in "General"
    // gives the other two their defaults rather than their values in "Tune".
    for (const TBoolKey &k : DateInputRead)
        inGeneral = inGeneral || HasKey(ini, General, k.Key);
    const std::string_view radios = inGeneral ? General : Tune;
    for (const TBoolKey &k : DateInputRead)
        controls.SetBoolean(k.Key, ini.ReadBool(radios, k.Key, k.Default));

    // No name, no recent-file item.
    if (!lastOpened.empty())
        controls.SetText("LastOpened_File", lastOpened);
}

void WriteSettings(TIniStore &ini, const TSettingsControls &controls, const TSettingsCells &cells)
{
    // The position is written only when not maximized, mirroring ReadSettings, so the stored
    // position stays the one from before maximizing.
    const bool maximized = controls.Boolean("FormMaximized_Key");
    ini.WriteBool(General, "FormMaximized_Key", maximized);
    if (!maximized) {
        ini.WriteInteger(General, "FormTop_Key", controls.Integer("FormTop_Key"));
        ini.WriteInteger(General, "FormLeft_Key", controls.Integer("FormLeft_Key"));
    }
    for (std::string_view key : {"PageControlMain.Width", "pnlTeach.Height", "cpnlCheck.Width"})
        ini.WriteInteger(General, key, controls.Integer(key));
    ini.WriteBool(General, "AutoSave", cells.AutoSave);
    ini.WriteInteger(General, "AutoSaveTime", cells.AutoSaveTime);
    ini.WriteString(General, "AutoSaveName", cells.AutoSaveName);
    ini.WriteBool(General, "bPlayEndSound", cells.bPlayEndSound);
    ini.WriteString(General, "sWaveFile", cells.sWaveFile);
    ini.WriteString(General, "sDataBasePath", cells.sDataBasePath);
    ini.WriteInteger(General, "seNumOfCoins.Value", controls.Integer("seNumOfCoins.Value"));
    ini.WriteString(General, "LastOpened_File", controls.Text("LastOpened_File"));

    for (const TIntKey &k : DateKeys)
        ini.WriteInteger(DateSection, k.Key, controls.Integer(k.Key));

    for (const TTuneKey &k : TuneKeys) {
        switch (k.Kind) {
        case TKind::Integer:
            ini.WriteInteger(Tune, k.Key, controls.Integer(k.Key));
            break;
        case TKind::Boolean:
            ini.WriteBool(Tune, k.Key, controls.Boolean(k.Key));
            break;
        case TKind::Text:
            ini.WriteString(Tune, k.Key, controls.Text(k.Key));
            break;
        }
    }

    // Written to "General" only, so after one save the next read finds them there and ignores any
    // older copies in "Tune".
    for (std::string_view key : DateInputWrite)
        ini.WriteBool(General, key, controls.Boolean(key));
}

std::string SettingsFilePath(const std::string &programFolder)
{
    return (std::filesystem::path(programFolder) / SettingsFileName).string();
}

bool LoadAll(const std::string &programFolder, TSettingsControls &controls, TSettingsCells &cells,
             TUserInterface &ui)
{
    try {
        // Opened anew for each call; a failure while opening or reading lands in the catch below.
        TIniStoreEx ini(SettingsFilePath(programFolder));
        ReadSettings(ini, controls, cells);
        return true;
    } catch (const std::exception &) {
        ui.ShowMessage(Translate(msgLoadAllError));
        return false;
    }
}

bool SaveAll(const std::string &programFolder, const TSettingsControls &controls, const TSettingsCells &cells,
             TUserInterface &ui)
{
    try {
        // A write failure, including one from FlushFile, is caught below and shown as
        // msgSaveAllError.
        TIniStoreEx ini(SettingsFilePath(programFolder));
        WriteSettings(ini, controls, cells);
        // Written here rather than when the store goes, so a failure is seen.
        ini.FlushFile();
        return true;
    } catch (const std::exception &) {
        ui.ShowMessage(Translate(msgSaveAllError));
        return false;
    }
}

// ---- process priority

std::string PriorityName(int index)
{
    // An index outside 0..3, such as -1 or 4, gives an empty name.
    static const char *const names[] = {"Idle", "Normal", "High", "Realtime"};
    return index >= 0 && index < 4 ? names[index] : std::string();
}

int PriorityOfNice(int nice)
{
    // Examples: nice 5 gives piIdle, 0 gives piNormal, -5 gives piHigh, and -20 or lower gives
    // piRealtime.
    if (nice > 0)
        return piIdle;
    if (nice == 0)
        return piNormal;
    return nice <= -20 ? piRealtime : piHigh;
}

int NiceOfPriority(int index)
{
    // The default case covers piNormal and any unknown index, so both are set as nice 0.
    switch (index) {
    case piIdle:
        return 19;
    case piHigh:
        return -10;
    case piRealtime:
        return -20;
    default:
        return 0;
    }
}

namespace {

int SystemGetNice()
{
    // errno is cleared first because getpriority can return -1 as a real nice value; only a set
    // errno marks a failure, which is then read as nice 0, the normal class.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
}

// errno is taken right after the failed call, before anything else can overwrite it.
int SystemSetNice(int nice) { return ::setpriority(PRIO_PROCESS, 0, nice) == 0 ? 0 : errno; }

} // namespace

TPriorityCalls &PriorityCalls()
{
    // One instance for the whole process, built on first use; tests swap its function pointers
    // through the returned reference.
    static TPriorityCalls calls{SystemGetNice, SystemSetNice};
    return calls;
}

// A failed read gives nice 0, so it reports piNormal.
int PriorityIndex() { return PriorityOfNice(PriorityCalls().GetNice()); }

std::string SetPriorityIndex(int index)
{
    // An unknown index is set as nice 0, the normal class.
    const int err = PriorityCalls().SetNice(NiceOfPriority(index));
    if (err == 0)
        return {};
    // The refusal text is the translated message followed by the class name in brackets and the
    // system's text for the error.
    return Translate(msgPriorityRefused) + " (" + PriorityName(index) + "): " + std::strerror(err);
}
