/*
 * Builds the default INI, registry and section names from the program path and class names, and
 * keeps placement values as text in a storage. TPlacementStorage turns integers into strings, and
 * TIniPlacementStorage maps strings onto a TIniStore with one extra layer of quotes.
 * SavePlacementKeys writes a window's placement under fixed keys, and ReadPlacementKeys reads them
 * back into a copy of the current placement. A value is taken only when its version, screen size
 * and pixels per inch allow it. KeepOnScreen moves a restored frame into the available area.
 */
#include "components/FormPlacementModel.h"

#include <cstdio>
#include <vector>

#include "components/IniStore.h"

namespace {

std::string FileNameOf(std::string_view path)
{
    // Both separators are accepted, so a path in either style gives its bare file name.
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string WithoutExtension(const std::string &name)
{
    const size_t dot = name.rfind('.');
    // A leading dot does not start an extension, so ".tool" stays whole; "/opt/app/tool.exe" gives
    // "tool", and DefaultIniFileName then gives "tool.INI".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Up to four comma-separated integers; a missing or bad item keeps its default.
void ParseInts(const std::string &text, int *values, int count)
{
    // Worked case: "10,,20" into four values sets item 0 to 10 and keeps item 1 because it is
    // empty. Item 2 becomes 20, and item 3 keeps its default because pos has passed the end.
    size_t pos = 0;
    for (int i = 0; i < count && pos <= text.size(); ++i) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos)
            comma = text.size();
        std::int32_t v;
        if (comma > pos && TIniStore::TextToInt(std::string_view(text).substr(pos, comma - pos), v))
            values[i] = v;
        pos = comma + 1;
    }
}

std::string Ints(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) {
        if (!s.empty())
            s += ',';
        s += std::to_string(v);
    }
    return s;
}

// For a 1920 by 1080 screen this gives "(1920x1080)", so the key becomes "NormPos(1920x1080)".
std::string ScreenSuffix(const TPlacementScreen &screen)
{
    return "(" + std::to_string(screen.Width) + "x" + std::to_string(screen.Height) + ")";
}

} // namespace

// ---- names

std::string DefaultIniFileName(std::string_view programPath)
{
    return WithoutExtension(FileNameOf(programPath)) + ".INI";
}

std::string DefaultRegistryKey(std::string_view programPath, std::string_view title, bool useTitle,
                               std::string_view company)
{
    // An empty title falls back to the program name even when useTitle is set; program
    // "/opt/tool.exe" with company "Co" gives "Software\Co\tool".
    std::string name = useTitle && !title.empty() ? std::string(title) : WithoutExtension(FileNameOf(programPath));
    if (!company.empty())
        name = std::string(company) + "\\" + name;
    return "Software\\" + name;
}

std::string DefaultFormSection(std::string_view formClass) { return std::string(formClass); }

std::string DefaultControlSection(std::string_view formClass, std::string_view controlName)
{
    // Class and control name are joined with no separator, while components get a ".".
    return std::string(formClass) + std::string(controlName);
}

std::string DefaultComponentSection(std::string_view formClass, std::string_view componentName)
{
    return std::string(formClass) + "." + std::string(componentName);
}

// ---- storage

std::int32_t TPlacementStorage::ReadInteger(std::string_view section, std::string_view key, std::int32_t def)
{
    // Integers travel as text, so a storage only has to implement strings; a missing key, or text
    // TextToInt rejects, gives def.
    const std::string text = ReadString(section, key, "");
    std::int32_t v;
    return TIniStore::TextToInt(text, v) ? v : def;
}

void TPlacementStorage::WriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

std::string QuoteForIni(std::string_view value)
{
    // Only a value wrapped in one matching kind of quote gets the extra pair, so 'a' is stored as
    // "'a'" and read back as 'a', while a"b is stored as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return "\"" + std::string(value) + "\"";
    return std::string(value);
}

std::string UnquoteFromIni(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return std::string(value.substr(1, value.size() - 2));
    return std::string(value);
}

TIniPlacementStorage::TIniPlacementStorage(const std::string &fileName)
    : own_(std::make_unique<TIniStore>(fileName)), store_(own_.get())
{
}

// The given store is borrowed and must outlive this object; own_ stays empty.
TIniPlacementStorage::TIniPlacementStorage(TIniStore &store) : store_(&store) {}

TIniPlacementStorage::~TIniPlacementStorage() = default;

std::string TIniPlacementStorage::ReadString(std::string_view section, std::string_view key, std::string_view def)
{
    // The sentinel tells a missing key from one stored empty; only a missing key returns def, and
    // def is returned without unquoting.
    static constexpr std::string_view absent = "\x01\x02";
    const std::string value = store_->ReadString(section, key, absent);
    return value == absent ? std::string(def) : UnquoteFromIni(value);
}

void TIniPlacementStorage::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    store_->WriteString(section, key, QuoteForIni(value));
}

void TIniPlacementStorage::EraseSection(std::string_view section) { store_->EraseSection(section); }

void TIniPlacementStorage::Flush() { store_->FlushFile(); }

// ---- placement keys

void SavePlacementKeys(TPlacementStorage &storage, const std::string &section, const TPlacementRecord &placement,
                       const TPlacementScreen &screen, TPlacementOptions options, int version, bool visible,
                       const std::string &activeControl)
{
    storage.WriteInteger(section, "FormVersion", version);
    // ShowCmd, Flags and PixelsPerInch go with either option, since ReadPlacementKeys accepts
    // positions only when PixelsPerInch matches.
    if (options & (fpState | fpPosition)) {
        storage.WriteInteger(section, "Flags", placement.Flags);
        storage.WriteInteger(section, "ShowCmd", placement.ShowCmd);
        storage.WriteInteger(section, "PixelsPerInch", screen.PixelsPerInch);
        const std::string minMax = Ints({placement.MinPosition.X, placement.MinPosition.Y, placement.MaxPosition.X,
                                         placement.MaxPosition.Y});
        const TRect &n = placement.NormalPosition;
        const std::string norm = Ints({n.Left, n.Top, n.Right, n.Bottom});
        const std::string suffix = ScreenSuffix(screen);
        // Each position goes under this screen size's key and under the plain key, so reading on
        // another screen size still finds the last one saved.
        storage.WriteString(section, "MinMaxPos" + suffix, minMax);
        storage.WriteString(section, "NormPos" + suffix, norm);
        storage.WriteString(section, "MinMaxPos", minMax);
        storage.WriteString(section, "NormPos", norm);
    }
    // Visible is written whatever the options are.
    storage.WriteInteger(section, "Visible", visible ? 1 : 0);
    if (options & fpActiveControl)
        storage.WriteString(section, "ActiveControl", activeControl);
}

TRestoredPlacement ReadPlacementKeys(TPlacementStorage &storage, const std::string &section,
                                     const TPlacementRecord &current, const TPlacementScreen &screen,
                                     TPlacementOptions options, int version)
{
    TRestoredPlacement r;
    r.Placement = current;
    // A missing FormVersion reads as 0, so with any version above 0 a never-saved section counts
    // as outdated and current comes back unchanged.
    if (storage.ReadInteger(section, "FormVersion", 0) < version) {
        r.Outdated = true;
        return r;
    }
    if (options & fpPosition) {
        // Flags are taken even when the positions are later rejected.
        r.Placement.Flags = storage.ReadInteger(section, "Flags", current.Flags);
        const std::string suffix = ScreenSuffix(screen);
        std::string minMax = storage.ReadString(section, "MinMaxPos" + suffix, "");
        if (minMax.empty())
            minMax = storage.ReadString(section, "MinMaxPos", "");
        std::string norm = storage.ReadString(section, "NormPos" + suffix, "");
        if (norm.empty())
            norm = storage.ReadString(section, "NormPos", "");
        // Missing min and max items become 0, while missing normal-rectangle items keep the
        // current values.
        int mm[4] = {0, 0, 0, 0};
        ParseInts(minMax, mm, 4);
        int nr[4] = {current.NormalPosition.Left, current.NormalPosition.Top, current.NormalPosition.Right,
                     current.NormalPosition.Bottom};
        ParseInts(norm, nr, 4);
        const int ppi = storage.ReadInteger(section, "PixelsPerInch", 0);
        // Positions apply only when NormPos was found and was saved at this screen's pixels per
        // inch; a missing PixelsPerInch reads as 0.
        if (!norm.empty() && ppi == screen.PixelsPerInch) {
            r.HasPosition = true;
            r.Placement.MinPosition = TPoint{mm[0], mm[1]};
            r.Placement.MaxPosition = TPoint{mm[2], mm[3]};
            r.Placement.NormalPosition = TRect{nr[0], nr[1], nr[2], nr[3]};
        }
    }
    if (options & fpState) {
        // A missing ShowCmd reads as 0 and falls to the default branch, so HasState is false and
        // ShowCmd keeps the current value.
        const int cmd = storage.ReadInteger(section, "ShowCmd", 0);
        r.HasState = true;
        switch (cmd) {
        // Several stored codes collapse into three states, and ShowCmd is then set to that state's
        // own number.
        case 1: case 5: case 9:
            r.State = swNormal;
            break;
        case 2: case 6: case 7:
            r.State = swMinimized;
            break;
        case 3:
            r.State = swMaximized;
            break;
        default:
            r.HasState = false;
            break;
        }
        if (r.HasState)
            r.Placement.ShowCmd = r.State;
    }
    if (options & fpActiveControl)
        r.ActiveControl = storage.ReadString(section, "ActiveControl", "");
    return r;
}

TRect KeepOnScreen(const TRect &outer, const TRect &available)
{
    // Works on a copy, so outer is left as it was.
    TRect r = outer;
    FitRectToScreen(r, available);
    return r;
}
