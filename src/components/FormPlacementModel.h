#pragma once
// Logic of form placement, free of any window: the default storage names,
// the storage of values in an INI file (with the quoting that keeps a
// value's own quotes), the keys a window's placement is saved under and
// read back from, and keeping a restored window on the screen.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "components/DrawUtils.h"

class TIniStore;

enum TPlacementOption : std::uint8_t { fpState = 1, fpPosition = 2, fpActiveControl = 4 };
using TPlacementOptions = std::uint8_t;
inline constexpr TPlacementOptions DefaultPlacementOptions = fpState | fpPosition;

enum TPlacementRegRoot { prCurrentUser, prLocalMachine, prCurrentConfig, prClassesRoot, prUsers, prDynData };

// How a window is shown (the numbers the "ShowCmd" key keeps).
enum TShowCmd { swHide = 0, swNormal = 1, swMinimized = 2, swMaximized = 3 };

// ---- default names

// The program file's name with the extension ".INI" (no folder).
std::string DefaultIniFileName(std::string_view programPath);
// "Software\" + the title (when asked for and not empty) or the program's
// name, with "company\" in front when a company is given.
std::string DefaultRegistryKey(std::string_view programPath, std::string_view title, bool useTitle,
                               std::string_view company);
// The default section: the form's class name; for a control its form's
// class name and its name; for another component "Form.Component".
std::string DefaultFormSection(std::string_view formClass);
std::string DefaultControlSection(std::string_view formClass, std::string_view controlName);
std::string DefaultComponentSection(std::string_view formClass, std::string_view componentName);

// ---- storage

// Where placement values are kept. Failures to read give the default.
class TPlacementStorage {
public:
    virtual ~TPlacementStorage() = default;
    virtual std::string ReadString(std::string_view section, std::string_view key, std::string_view def) = 0;
    virtual void WriteString(std::string_view section, std::string_view key, std::string_view value) = 0;
    virtual std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def);
    virtual void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    virtual void EraseSection(std::string_view section) = 0;
    // Writes what changed (the INI file once at the end of an operation).
    virtual void Flush() {}
};

// A value that starts and ends with the same quote (" or ') gets one more
// pair of double quotes, so that reading (which drops one pair) gives it back.
std::string QuoteForIni(std::string_view value);
// Drops one pair of matching quotes around a value read from an INI file.
std::string UnquoteFromIni(std::string_view value);

// Placement values in an INI store (its own file, or one given to it).
class TIniPlacementStorage : public TPlacementStorage {
public:
    explicit TIniPlacementStorage(const std::string &fileName);
    explicit TIniPlacementStorage(TIniStore &store);
    ~TIniPlacementStorage() override;
    TIniStore &Store() { return *store_; }
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) override;
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    void EraseSection(std::string_view section) override;
    void Flush() override;

private:
    std::unique_ptr<TIniStore> own_;
    TIniStore *store_;
};

// ---- the placement of a window

// A window's placement as the placement keys keep it. NormalPosition is the
// window's normal area (without the frame the window system adds), in
// screen coordinates.
struct TPlacementRecord {
    std::int32_t Flags = 0;
    std::int32_t ShowCmd = swNormal;
    TPoint MinPosition{-1, -1};
    TPoint MaxPosition{-1, -1};
    TRect NormalPosition{};
    bool operator==(const TPlacementRecord &) const = default;
};

// The screen a placement is saved on or restored to.
struct TPlacementScreen {
    int Width = 0;
    int Height = 0;
    int PixelsPerInch = 96;
};

// Saves the keys of a placement into section: "FormVersion", then (with
// fpState or fpPosition) "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos"
// and "NormPos" (each of the last two under the key with the screen size
// "(WxH)" and under the plain key), "Visible", and with fpActiveControl
// "ActiveControl".
void SavePlacementKeys(TPlacementStorage &storage, const std::string &section, const TPlacementRecord &placement,
                       const TPlacementScreen &screen, TPlacementOptions options, int version, bool visible,
                       const std::string &activeControl);

struct TRestoredPlacement {
    // The stored version is older than asked for: nothing else was read.
    bool Outdated = false;
    // Position keys present and made at this screen's pixels per inch.
    bool HasPosition = false;
    TPlacementRecord Placement;
    // The stored "ShowCmd" maps to a state (fpState).
    bool HasState = false;
    TShowCmd State = swNormal;
    std::string ActiveControl;
};

// Reads the keys back: position keys first with the screen-size suffix,
// then without; a missing item of "NormPos" keeps the current one.
TRestoredPlacement ReadPlacementKeys(TPlacementStorage &storage, const std::string &section,
                                     const TPlacementRecord &current, const TPlacementScreen &screen,
                                     TPlacementOptions options, int version);

// The outer rectangle of a window (frame included) moved, keeping its size,
// so that it lies inside the available area; one larger than the area starts
// at its left and top. Title bar and menu are never off the screen.
TRect KeepOnScreen(const TRect &outer, const TRect &available);
