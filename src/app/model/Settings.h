#pragma once
// The program's settings file "Prognovik.ini" in the program's folder: the
// window's placement and pane sizes, the last opened base, the input choices,
// the data ranges, the training parameters and the settings cells. The keys
// are named after the controls whose values they keep; the window presents
// its controls through TSettingsControls, so reading and writing (keys,
// defaults, order) are decided here without any window.
//
// Also the process priority of the priority box.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/SettingsCells.h"

class TIniStore;
class TUserInterface;

// Name of the settings file inside the program's folder.
inline constexpr const char *SettingsFileName = "Prognovik.ini";

// Messages of the settings file (English, shown through Translate).
inline constexpr std::string_view msgLoadAllError = "Error in LoadAll";
inline constexpr std::string_view msgSaveAllError = "Error in TFormMain.SaveAll";
// The system refused the priority asked for (raising it needs privileges).
inline constexpr std::string_view msgPriorityRefused = "The process priority was not changed";

// The controls of the window as the settings file sees them, addressed by
// the key that keeps each one ("FormLeft_Key", "PageControlMain.Width",
// "seYearFromNeuro", "edtMomentum", ...). Setting a value is what the user
// would do to the control, change handlers included. "LastOpened_File" is
// set last of all and means: show it as the recent-file item.
class TSettingsControls {
public:
    virtual ~TSettingsControls() = default;
    virtual std::int32_t Integer(std::string_view key) const = 0;
    virtual bool Boolean(std::string_view key) const = 0;
    virtual std::string Text(std::string_view key) const = 0;
    virtual void SetInteger(std::string_view key, std::int32_t value) = 0;
    virtual void SetBoolean(std::string_view key, bool value) = 0;
    virtual void SetText(std::string_view key, const std::string &value) = 0;
};

// Reads every key with its default and hands it on, in the order: "General"
// (placement, recent file, sizes, encoding radios, auto-save, sound, folder),
// "Date", "Tune", the three date-input radios, and finally the recent file
// again as the recent-file item. The cells are set directly. A missing file
// or key gives the default; so does a value that is not a number.
void ReadSettings(const TIniStore &ini, TSettingsControls &controls, TSettingsCells &cells);
// Writes the keys in their order (new keys are appended in this order).
void WriteSettings(TIniStore &ini, const TSettingsControls &controls, const TSettingsCells &cells);

// The whole start-up read and shut-down write of programFolder/Prognovik.ini.
// Any failure is shown as its message through ui and otherwise ignored; a
// failed write leaves the old file whole. False on failure.
bool LoadAll(const std::string &programFolder, TSettingsControls &controls, TSettingsCells &cells,
             TUserInterface &ui);
bool SaveAll(const std::string &programFolder, const TSettingsControls &controls, const TSettingsCells &cells,
             TUserInterface &ui);
std::string SettingsFilePath(const std::string &programFolder);

// ---- process priority

// Priority classes of the priority box, as PriorityIndex numbers them.
enum TPriorityIndex : int { piIdle = 0, piNormal = 1, piHigh = 2, piRealtime = 3 };

// "Idle", "Normal", "High", "Realtime" for 0..3; empty for anything else.
std::string PriorityName(int index);
// The class of a nice value: above 0 idle, 0 normal, -1..-19 high, -20 realtime.
int PriorityOfNice(int nice);
// The nice value a class is set with: 19, 0, -10, -20.
int NiceOfPriority(int index);

// How the process priority is read and set (the system's getpriority and
// setpriority on this process unless replaced; tests replace them).
struct TPriorityCalls {
    // The current nice value.
    int (*GetNice)() = nullptr;
    // Sets the nice value; 0 on success, else the errno of the refusal.
    int (*SetNice)(int nice) = nullptr;
};
TPriorityCalls &PriorityCalls();

// The class the process runs in now.
int PriorityIndex();
// Sets the class of index (0..2). When the system refuses, the old class stays
// and the refusal is returned as a text (empty on success).
std::string SetPriorityIndex(int index);
