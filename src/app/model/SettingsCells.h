#pragma once
// The settings the options dialog edits and the settings file keeps, shared
// by the training control (auto-save, end sound) and the base commands (the
// folder of bases). One instance, owned by the main window.
#include <cstdint>
#include <string>

struct TSettingsCells {
    // Periodic save of the network while it trains.
    bool AutoSave = false;
    std::int32_t AutoSaveTime = 60; // minutes
    std::string AutoSaveName = "auto.nnw";
    // A sound when training ends.
    bool bPlayEndSound = false;
    std::string sWaveFile;
    // Folder of the draw bases; empty: "Database" under the program's folder.
    std::string sDataBasePath;
    // The window was maximized when the settings were last saved.
    bool FormMaximized = false;
};
