#include "components/IniStore.h"

#include "platform/CodePage.h"
#include "platform/Locale.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Case folding of CP1251 bytes (Latin and Cyrillic letters to lower case), so
// "PHASE4", "Phase4" and "phase4" name one section and "ИмяФайла" matches
// "имяфайла".
const std::array<unsigned char, 256> &FoldTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            t[b] = static_cast<unsigned char>(b);
            char32_t c = platform::ByteToUnicode(static_cast<unsigned char>(b), platform::CodePage::Cp1251);
            if (c >= U'A' && c <= U'Z')
                c += 0x20;
            else if (c >= 0x0410 && c <= 0x042F) // А..Я
                c += 0x20;
            else if (c >= 0x0400 && c <= 0x040F) // Ѐ..Џ
                c += 0x50;
            else if (c == 0x0490) // Ґ
                c = 0x0491;
            else
                continue;
            const int lower = platform::UnicodeToByte(c, platform::CodePage::Cp1251);
            if (lower >= 0)
                t[b] = static_cast<unsigned char>(lower);
        }
        return t;
    }();
    return table;
}

std::string Fold(std::string_view s)
{
    const auto &t = FoldTable();
    std::string r(s.size(), '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        r[i] = static_cast<char>(t[static_cast<unsigned char>(s[i])]);
    return r;
}

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string ErrnoText(int err)
{
    return std::strerror(err);
}

} // namespace

// One section: its lines as stored, and an index from the folded key to the
// first line holding it. The index is built on the first look-up and kept up
// to date by appends; a change that may move keys drops it for a rebuild.
struct TIniStore::Section {
    std::string name;
    std::string foldedName;
    std::vector<std::string> lines;
    mutable std::unordered_map<std::string, int> index;
    mutable bool indexValid = false;

    explicit Section(std::string_view n) : name(n), foldedName(Fold(n)) {}

    int Find(std::string_view ident) const
    {
        if (!indexValid) {
            index.clear();
            index.reserve(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const auto eq = lines[i].find('=');
                if (eq != std::string::npos)
                    index.emplace(Fold(std::string_view(lines[i]).substr(0, eq)), static_cast<int>(i));
            }
            indexValid = true;
        }
        const auto it = index.find(Fold(ident));
        return it == index.end() ? -1 : it->second;
    }

    void Append(std::string line)
    {
        if (indexValid) {
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                index.emplace(Fold(std::string_view(line).substr(0, eq)), static_cast<int>(lines.size()));
        }
        lines.push_back(std::move(line));
    }
};

TIniStore::TIniStore(const std::string &fileName)
{
    SetFileName(fileName);
}

TIniStore::~TIniStore()
{
    // A destructor cannot report a failed write; callers that care flush
    // first and see the error there. The old file is intact either way.
    try {
        FlushFile();
    } catch (...) {
    }
}

void TIniStore::ClearSections()
{
    SectionList.clear();
    CachedSection = 0;
    LastHit = 0;
}

void TIniStore::SetFileName(const std::string &name)
{
    FlushFile();
    ClearSections();
    FFileName = name;
    try {
        if (!name.empty())
            LoadFile(name);
    } catch (...) {
        FHasChanged = false;
        throw;
    }
    FHasChanged = false;
}

void TIniStore::BindNewFile(const std::string &name)
{
    FlushFile();
    ClearSections();
    FFileName = name;
    FHasChanged = false;
}

int TIniStore::FindSection(std::string_view name) const
{
    const int count = static_cast<int>(SectionList.size());
    if (count == 0)
        return -1;
    const std::string folded = Fold(name);
    int i = CachedSection;
    if (i < 0 || i >= count)
        i = 0;
    for (int tried = 0; tried < count; ++tried) {
        CachedSection = i;
        if (SectionList[i]->foldedName == folded)
            return i;
        i = (i + 1) % count;
    }
    return -1;
}

int TIniStore::FindOrCreateSection(std::string_view name)
{
    int s = FindSection(name);
    if (s < 0) {
        SectionList.push_back(std::make_unique<Section>(name));
        s = static_cast<int>(SectionList.size()) - 1;
        CachedSection = s;
    }
    return s;
}

int TIniStore::IndexOfSection(std::string_view name) const
{
    const int count = static_cast<int>(SectionList.size());
    if (LastHit < 0 || LastHit >= count)
        LastHit = 0;
    const std::string folded = Fold(name);
    for (int k = 0; k < count; ++k) {
        const int i = (LastHit + k) % count;
        if (SectionList[i]->foldedName == folded) {
            LastHit = i;
            return i;
        }
    }
    return -1;
}

int TIniStore::FindKey(std::string_view section, std::string_view ident, bool create, int &sectionIndex)
{
    sectionIndex = create ? FindOrCreateSection(section) : FindSection(section);
    return sectionIndex < 0 ? -1 : SectionList[sectionIndex]->Find(ident);
}

int TIniStore::FindKey(std::string_view section, std::string_view ident, int &sectionIndex) const
{
    sectionIndex = FindSection(section);
    return sectionIndex < 0 ? -1 : SectionList[sectionIndex]->Find(ident);
}

const char *TIniStore::FindValue(std::string_view section, std::string_view ident, std::size_t &length) const
{
    int s = -1;
    const int k = FindKey(section, ident, s);
    if (k < 0)
        return nullptr;
    const std::string &line = SectionList[s]->lines[k];
    const std::size_t eq = line.find('=');
    length = line.size() - eq - 1;
    return line.data() + eq + 1;
}

std::string TIniStore::ReadString(std::string_view section, std::string_view ident,
                                  std::string_view defaultValue) const
{
    std::size_t length = 0;
    const char *value = FindValue(section, ident, length);
    return value ? std::string(value, length) : std::string(defaultValue);
}

void TIniStore::WriteString(std::string_view section, std::string_view ident, std::string_view value)
{
    // A line break would split the line in two on the next load (and could
    // forge a section header), so such text is refused.
    if (HasLineBreak(section) || HasLineBreak(ident) || HasLineBreak(value))
        throw EIniValueError("INI text may not contain a line break: [" + std::string(section) + "] " +
                             std::string(ident));
    if (!ident.empty()) {
        std::string line;
        line.reserve(ident.size() + 1 + value.size());
        line.append(ident).append(1, '=').append(value);
        if (line.size() > MaxLineLength)
            line.resize(MaxLineLength);
        int s = -1;
        const int k = FindKey(section, ident, true, s);
        Section &sec = *SectionList[s];
        if (k >= 0) {
            std::string &old = sec.lines[k];
            if (old != line) {
                // The key keeps its folded form unless the cut shortened it.
                if (line.find('=') != old.find('='))
                    sec.indexValid = false;
                old = std::move(line);
                FHasChanged = true;
            }
        } else {
            sec.Append(std::move(line));
            FHasChanged = true;
        }
    } else if (section.empty() && value.empty()) {
        FlushFile();
    } else {
        EraseSection(section);
    }
}

bool TIniStore::TextToInt(std::string_view text, std::int32_t &value)
{
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t magnitude = 0;
    if (!text.empty() && text.front() == '$') {
        text.remove_prefix(1);
        if (text.empty())
            return false;
        std::uint64_t u = 0;
        const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), u, 16);
        if (ec != std::errc() || p != text.data() + text.size() || u > 0xFFFFFFFFull)
            return false;
        // Hexadecimal texts name the 32-bit pattern: "$FFFFFFFF" is -1.
        const auto bits = static_cast<std::uint32_t>(u);
        value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
    if (ec != std::errc() || p != text.data() + text.size())
        return false;
    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t TIniStore::ReadInteger(std::string_view section, std::string_view ident,
                                    std::int32_t defaultValue) const
{
    std::string text = ReadString(section, ident, "");
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, "$");
    std::int32_t v = 0;
    return !text.empty() && TextToInt(text, v) ? v : defaultValue;
}

void TIniStore::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value)
{
    WriteString(section, ident, std::to_string(value));
}

bool TIniStore::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniStore::WriteBool(std::string_view section, std::string_view ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

std::string TIniStore::FloatToText(double value, char decimalSeparator)
{
    if (value != value)
        return "NAN";
    if (value == HUGE_VAL)
        return "INF";
    if (value == -HUGE_VAL)
        return "-INF";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string text(buf, res.ptr);
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    const auto dot = mantissa.find('.');
    if (dot != std::string::npos)
        mantissa[dot] = decimalSeparator;
    if (e == std::string::npos)
        return mantissa;
    // "1e-05" -> "1E-5", "1e+20" -> "1E20".
    std::string_view exp(text);
    exp.remove_prefix(e + 1);
    std::string out = mantissa + "E";
    if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
        if (exp.front() == '-')
            out += '-';
        exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp.front() == '0')
        exp.remove_prefix(1);
    out.append(exp);
    return out;
}

bool TIniStore::TextToFloat(std::string_view text, double &value)
{
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return false;
    // Files written under a comma locale and under a point locale both read
    // back: the format has no thousands separator, so at most one of the two
    // may appear and it is the decimal separator.
    char buf[MaxLineLength + 1];
    if (text.size() > MaxLineLength)
        return false;
    int separators = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ',' || c == '.') {
            c = '.';
            ++separators;
        }
        buf[i] = c;
    }
    if (separators > 1)
        return false;
    double v = 0;
    const char *end = buf + text.size();
    const auto [p, ec] = std::from_chars(buf, end, v, std::chars_format::general);
    if (ec != std::errc() || p != end)
        return false;
    value = negative ? -v : v;
    return true;
}

double TIniStore::ReadFloat(std::string_view section, std::string_view ident, double defaultValue) const
{
    std::size_t length = 0;
    const char *text = FindValue(section, ident, length);
    double v = 0;
    return text && length > 0 && TextToFloat({text, length}, v) ? v : defaultValue;
}

void TIniStore::WriteFloat(std::string_view section, std::string_view ident, double value)
{
    WriteString(section, ident, FloatToText(value, platform::DecimalSeparator()));
}

void TIniStore::ReadSection(std::string_view section, std::vector<std::string> &strings) const
{
    const int s = IndexOfSection(section);
    if (s < 0)
        return;
    for (const std::string &line : SectionList[s]->lines) {
        const auto eq = line.find('=');
        strings.push_back(eq == std::string::npos ? std::string() : line.substr(0, eq));
    }
}

void TIniStore::ReadSections(std::vector<std::string> &strings) const
{
    strings.clear();
    for (const auto &sec : SectionList)
        strings.push_back(sec->name);
}

void TIniStore::ReadSectionValues(std::string_view section, std::vector<std::string> &strings) const
{
    const int s = IndexOfSection(section);
    if (s < 0)
        return;
    const auto &lines = SectionList[s]->lines;
    strings.insert(strings.end(), lines.begin(), lines.end());
}

void TIniStore::EraseSection(std::string_view section)
{
    const int s = IndexOfSection(section);
    if (s < 0)
        return;
    SectionList.erase(SectionList.begin() + s);
    LastHit = 0;
    FHasChanged = true;
    if (CachedSection >= static_cast<int>(SectionList.size()))
        CachedSection = 0;
}

void TIniStore::DeleteKey(std::string_view section, std::string_view ident)
{
    int s = -1;
    const int k = FindKey(section, ident, true, s);
    if (k < 0)
        return;
    Section &sec = *SectionList[s];
    sec.lines.erase(sec.lines.begin() + k);
    sec.indexValid = false;
    FHasChanged = true;
}

std::string TIniStore::FileText() const
{
    std::size_t size = 0;
    for (const auto &sec : SectionList) {
        size += sec->name.size() + 6;
        for (const auto &line : sec->lines)
            size += line.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const auto &sec : SectionList) {
        if (sec->lines.empty())
            continue;
        text.append(1, '[').append(sec->name).append("]\r\n");
        for (const auto &line : sec->lines)
            text.append(line).append("\r\n");
        text.append("\r\n");
    }
    return text;
}

void TIniStore::SaveToStrings(std::vector<std::string> &strings) const
{
    for (const auto &sec : SectionList) {
        if (sec->lines.empty())
            continue;
        strings.push_back("[" + sec->name + "]");
        strings.insert(strings.end(), sec->lines.begin(), sec->lines.end());
        strings.emplace_back();
    }
}

void TIniStore::FlushFile()
{
    if (!FHasChanged)
        return;
    if (!FFileName.empty())
        WriteFileAtomically(FileText()); // on failure HasChanged stays set
    FHasChanged = false;
}

// The new text goes to a fresh file in the target's folder, is flushed to the
// disk and then renamed over the target: a failure at any point leaves the old
// file whole.
void TIniStore::WriteFileAtomically(const std::string &text) const
{
    std::string target = FFileName;
    struct stat st{};
    bool haveMode = false;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link points to, not the link.
        if (char *real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    if (::stat(target.c_str(), &st) == 0)
        haveMode = true;

    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > 200)
        base.resize(200);

    const auto fail = [&](const std::string &what, int err) {
        throw EIniFileError("Cannot write file \"" + FFileName + "\": " + what + ErrnoText(err));
    };

    std::string tmp;
    int fd = -1;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = dir + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            fail("", errno);
    }
    if (fd < 0)
        fail("", EEXIST);

    const auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        fail("", err);
    };
    if (haveMode)
        (void)::fchmod(fd, st.st_mode & 07777);
    const std::size_t chunk = BufferSize > 0 ? static_cast<std::size_t>(BufferSize) : text.size();
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t n = std::min(chunk == 0 ? text.size() : chunk, text.size() - done);
        const ssize_t w = ::write(fd, text.data() + done, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno);
        }
        done += static_cast<std::size_t>(w);
    }
    if (::fsync(fd) != 0)
        abandon(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail("", err);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail("", err);
    }
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
}

void TIniStore::LoadFile(const std::string &name)
{
    CachedSection = 0;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return; // a missing file is an empty store
        throw EIniFileError("Cannot read file \"" + name + "\": " + ErrnoText(errno));
    }
    std::string data;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    const std::size_t chunk = BufferSize > 4096 ? static_cast<std::size_t>(BufferSize) : 4096;
    std::string buf(chunk, '\0');
    for (;;) {
        const ssize_t r = ::read(fd, buf.data(), chunk);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            throw EIniFileError("Cannot read file \"" + name + "\": " + ErrnoText(err));
        }
        if (r == 0)
            break;
        data.append(buf.data(), static_cast<std::size_t>(r));
    }
    ::close(fd);

    Section *current = nullptr;
    std::size_t pos = 0;
    const std::size_t size = data.size();
    std::string line;
    while (pos < size) {
        // A line ends at CR, LF or CR LF.
        std::size_t end = pos;
        while (end < size && data[end] != '\r' && data[end] != '\n')
            ++end;
        line.assign(data, pos, std::min(end - pos, MaxLineLength));
        pos = end;
        if (pos < size && data[pos] == '\r')
            ++pos;
        if (pos < size && data[pos] == '\n')
            ++pos;

        if (line.size() == 1 && line[0] == '\x1a')
            line.clear();
        if (DropCommentLines && !line.empty() && line[0] == ';')
            line.clear();
        if (line.empty())
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            SectionList.push_back(std::make_unique<Section>(std::string_view(line).substr(1, line.size() - 2)));
            current = SectionList.back().get();
            continue;
        }
        if (TrimAroundEqualSign) {
            auto eq = line.find('=');
            if (eq != std::string::npos) {
                while (eq > 0 && IsBlank(line[eq - 1])) {
                    line.erase(eq - 1, 1);
                    --eq;
                }
                while (eq + 1 < line.size() && IsBlank(line[eq + 1]))
                    line.erase(eq + 1, 1);
            }
        }
        if (StripValueQuotes) {
            const auto eq = line.find('=');
            if (eq != std::string::npos && eq >= 1 && eq + 2 < line.size()) {
                const char q = line[eq + 1];
                if ((q == '"' || q == '\'') && line.back() == q) {
                    line.pop_back();
                    line.erase(eq + 1, 1);
                }
            }
        }
        if (TrimTrailingControls) {
            while (!line.empty() && static_cast<unsigned char>(line.back()) < 33)
                line.pop_back();
        }
        if (DropLinesWithoutEqualSign && line.find('=') == std::string::npos)
            continue;
        if (current) // lines before the first header belong to no section
            current->lines.push_back(line);
    }
    RemoveDuplicates();
}

void TIniStore::RemoveDuplicates()
{
    std::unordered_map<std::string, std::size_t> kept; // folded name -> surviving index
    std::vector<bool> drop(SectionList.size(), false);
    bool removed = false;
    for (std::size_t i = 0; i < SectionList.size(); ++i) {
        const auto [it, first] = kept.emplace(SectionList[i]->foldedName, i);
        if (first)
            continue;
        removed = true;
        const Section &earlier = *SectionList[it->second];
        const bool keepEarlier =
            !OnDuplicateSection || OnDuplicateSection(earlier.name, earlier.lines, SectionList[i]->lines);
        if (keepEarlier) {
            drop[i] = true;
        } else {
            drop[it->second] = true;
            it->second = i;
        }
    }
    if (!removed)
        return;
    std::vector<std::unique_ptr<Section>> rest;
    for (std::size_t i = 0; i < SectionList.size(); ++i)
        if (!drop[i])
            rest.push_back(std::move(SectionList[i]));
    SectionList = std::move(rest);
    FHasChanged = true;
}

std::int32_t TIniStoreEx::ReadHexInteger(std::string_view section, std::string_view ident,
                                         std::int32_t defaultValue) const
{
    char def[9];
    std::snprintf(def, sizeof def, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(defaultValue)));
    const std::string text = ReadString(section, ident, def);
    std::int32_t v = 0;
    if (!TextToInt("$" + text, v))
        throw EIniValueError("'" + text + "' is not a valid hexadecimal value");
    return v;
}

void TIniStoreEx::WriteHexInteger(std::string_view section, std::string_view ident, std::int32_t value)
{
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    WriteString(section, ident, buf);
}

std::string TAppIniFile::DefaultFileName()
{
    std::string exe;
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n > 0)
        exe.assign(buf, static_cast<std::size_t>(n));
    else
        exe = "prognovik";
    const auto slash = exe.rfind('/');
    const auto dot = exe.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        exe.resize(dot);
    return exe + ".ini";
}

TAppIniFile::TAppIniFile() : TIniStoreEx(DefaultFileName()) {}
