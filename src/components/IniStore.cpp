/*
 * An in-memory INI store: a file is read whole into a list of sections, each holding its lines as
 * raw text, and written back whole only when something has changed. Keys and section names are
 * compared without case under CP1251 folding. A key lookup goes through a per-section hash index
 * that is built lazily and dropped after edits that shift lines. SetFileName flushes the previous
 * file before loading the next one. FlushFile or the destructor writes the file out. TIniStoreEx
 * adds hexadecimal values, and TAppIniFile binds the store to the program's path with ".ini".
 */
#include "components/IniStore.h"

#include "platform/CodePage.h"
#include "platform/FileOpen.h"
#include "platform/FileReplace.h"
#include "platform/Locale.h"
#include "platform/Trim.h"
#include "platform/dataset/AnsiText.h"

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
    // Each byte is mapped to Unicode, lowered and mapped back. Bytes that are not letters, or
    // whose lower form has no CP1251 byte, stay as they are, so folding never turns one character
    // into two.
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
            // A negative result means CP1251 has no byte for the lowered character; the entry then
            // keeps the original byte.
            const int lower = platform::UnicodeToByte(c, platform::CodePage::Cp1251);
            if (lower >= 0)
                t[b] = static_cast<unsigned char>(lower);
        }
        return t;
    }();
    return table;
}

// The table, taken once: look-ups fold every byte of their names.
const unsigned char *const Folded = FoldTable().data();

inline unsigned char FoldByte(char c)
{
    return Folded[static_cast<unsigned char>(c)];
}

// Bytes that are already equal skip the table. Only differing bytes are folded, so plain equal
// names cost no look-ups.
bool FoldEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldByte(a[i]) != FoldByte(b[i]))
            return false;
    return true;
}

// Hash of the folded text, taken byte by byte without building the folded
// copy (FNV-1a, then a final mix so that keys differing in one digit spread).
std::uint32_t FoldHash(std::string_view s)
{
    // Each byte is folded before it is mixed in. Names that FoldEqual calls equal therefore always
    // get equal hashes, which the Section index relies on.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : s) {
        h ^= FoldByte(c);
        h *= 1099511628211ull;
    }
    // Only the low 32 bits are kept. The shifts fold the high bits into them first, so they still
    // count.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
}

bool HasLineBreak(std::string_view s)
{
    for (char c : s)
        if (c == '\r' || c == '\n')
            return true;
    return false;
}

std::string ErrnoText(int err)
{
    return std::strerror(err);
}

} // namespace

// One section: its lines as stored, and an index from each key (compared
// without case) to the first line holding it. The index is an open-addressing
// table of line numbers with the key's hash beside each, built on the first
// look-up and kept up to date by appends; a change that may move keys drops
// it for a rebuild. Look-ups hash the asked key in place, so they allocate
// nothing.
struct TIniStore::Section {
    std::string name;
    std::vector<std::string> lines;

    explicit Section(std::string_view n) : name(n) {}

    // The line whose key (the text before its first "=") equals ident; -1
    // when none does.
    int Find(std::string_view ident) const
    {
        std::uint32_t hash = 0;
        return Find(ident, hash);
    }
    // The same, giving the key's hash for an AppendNew that follows.
    int Find(std::string_view ident, std::uint32_t &hash) const
    {
        // The index is built on the first look-up after a load or after DropIndex. Edits that only
        // append never need a rebuild.
        if (!indexValid)
            Rebuild();
        hash = FoldHash(ident);
        return Lookup(ident, hash);
    }

    // Appends a line whose key Find has just not found; hash is the key's.
    void AppendNew(std::string line, std::uint32_t hash)
    {
        // While the index is invalid the new line is not placed. The next Find rebuilds the index
        // over all lines, this one included.
        lines.push_back(std::move(line));
        if (!indexValid)
            return;
        Place(static_cast<std::uint32_t>(lines.size() - 1), hash);
    }

    void DropIndex() const { indexValid = false; }

private:
    struct Slot {
        std::uint32_t line = 0; // line number + 1; 0: empty
        std::uint32_t hash = 0;
    };
    // The slot count is always a power of two (16, doubled on growth), so "& mask" wraps a probe.
    // Place keeps the table at most half full, so every probe run reaches an empty slot.
    mutable std::vector<Slot> slots;
    mutable std::size_t used = 0;
    mutable bool indexValid = false;

    static std::string_view Key(std::string_view line, std::size_t eq) { return line.substr(0, eq); }

    int Lookup(std::string_view ident, std::uint32_t hash) const
    {
        if (slots.empty())
            return -1;
        const std::size_t mask = slots.size() - 1;
        // This is linear probing from the hash's home slot; the loop ends at the first empty slot
        // or at a match. The stored hash is compared first, so only lines with an equal hash are
        // compared as text.
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &slot = slots[i];
            if (slot.line == 0)
                return -1;
            if (slot.hash != hash)
                continue;
            // The test below works as follows. If the first ident.size() bytes fold equal to an
            // ident without "=", they hold no "=" either, so a "=" right after them is the line's
            // first one and ends its key. Example: ident "Phase4" matches "PHASE4=1" but not
            // "Phase4x=1".
            const std::string &line = lines[slot.line - 1];
            // The key ends at the line's first "="; an ident holding "="
            // never matches, as no key holds one.
            if (line.size() > ident.size() && line[ident.size()] == '=' &&
                FoldEqual(std::string_view(line).substr(0, ident.size()), ident) &&
                ident.find('=') == std::string_view::npos)
                return static_cast<int>(slot.line - 1);
        }
    }

    // Adds line i unless an earlier line holds its key (the first one wins).
    void Insert(std::uint32_t i) const
    {
        const std::string &line = lines[i];
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            return;
        const std::string_view key = Key(line, eq);
        const std::uint32_t hash = FoldHash(key);
        // A key already in the index belongs to an earlier line, because Rebuild inserts lines in
        // order. Keeping that line makes the first of duplicate keys the one that reads and writes
        // hit.
        if (Lookup(key, hash) >= 0)
            return;
        Place(i, hash);
    }

    // Enters line i, whose key has the hash, into the index.
    void Place(std::uint32_t i, std::uint32_t hash) const
    {
        // The table grows before it would pass half full. Example: with 16 slots and 8 used,
        // placing a ninth entry gives 18 > 16, so the table grows to 32 first.
        if ((used + 1) * 2 > slots.size())
            Grow();
        const std::size_t mask = slots.size() - 1;
        std::size_t at = hash & mask;
        while (slots[at].line != 0)
            at = (at + 1) & mask;
        slots[at] = {i + 1, hash};
        ++used;
    }

    void Grow() const
    {
        std::vector<Slot> old = std::move(slots);
        // The table doubles and every entry is re-probed under the new mask. The stored hashes
        // spare a rehash, and `used` is unchanged.
        slots.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
        const std::size_t mask = slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.line == 0)
                continue;
            std::size_t at = slot.hash & mask;
            while (slots[at].line != 0)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
    }

    void Rebuild() const
    {
        std::size_t size = 16;
        // The table is sized to at least twice the line count, so the inserts below never trigger
        // Grow. Example: 20 lines give 16 → 32 → 64 slots.
        while (size < lines.size() * 2)
            size *= 2;
        slots.assign(size, Slot{});
        used = 0;
        // This is set before the inserts, because Insert's Lookup reads the table being filled.
        indexValid = true;
        for (std::size_t i = 0; i < lines.size(); ++i)
            Insert(static_cast<std::uint32_t>(i));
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
    // The previous file is written out first, so pending changes reach the old name, not the new
    // one.
    FlushFile();
    ClearSections();
    FFileName = name;
    try {
        // An empty name gives an empty store that FlushFile never writes.
        if (!name.empty())
            LoadFile(name);
    } catch (...) {
        // A failed load leaves the store empty and bound to the new name, with nothing pending,
        // and the error goes to the caller.
        FHasChanged = false;
        throw;
    }
    // The flag is cleared after loading. RemoveDuplicates sets it when it merges sections, so a
    // bare load does not by itself make the store rewrite the file.
    FHasChanged = false;
}

void TIniStore::BindNewFile(const std::string &name)
{
    // The name is bound without reading it. Whatever is on disk under that name is replaced by the
    // store's text at the next flush with changes.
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
    // The search starts at the last section found and wraps around. Repeated look-ups in one
    // section then cost a single comparison. Example: sections A, B, C with the cache at 1:
    // looking for A tries B, C, then A.
    int i = CachedSection;
    if (i < 0 || i >= count)
        i = 0;
    for (int tried = 0; tried < count; ++tried) {
        // The cache follows every section tried, so after a miss it rests on the section before
        // the start.
        CachedSection = i;
        if (FoldEqual(SectionList[i]->name, name))
            return i;
        i = (i + 1) % count;
    }
    return -1;
}

int TIniStore::FindOrCreateSection(std::string_view name)
{
    int s = FindSection(name);
    if (s < 0) {
        // A new section goes to the end and becomes the cached one, so the Find that usually
        // follows hits it at once.
        SectionList.push_back(std::make_unique<Section>(name));
        s = static_cast<int>(SectionList.size()) - 1;
        CachedSection = s;
    }
    return s;
}

int TIniStore::IndexOfSection(std::string_view name) const
{
    const int count = static_cast<int>(SectionList.size());
    // This keeps its own start position, separate from FindSection's, and moves it only on a hit.
    if (LastHit < 0 || LastHit >= count)
        LastHit = 0;
    for (int k = 0; k < count; ++k) {
        const int i = (LastHit + k) % count;
        if (FoldEqual(SectionList[i]->name, name)) {
            LastHit = i;
            return i;
        }
    }
    return -1;
}

int TIniStore::FindKey(std::string_view section, std::string_view ident, bool create, int &sectionIndex)
{
    // With create set, a missing section is added empty. FileText skips empty sections, so such a
    // section is never written unless a line is put in it.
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
    // A line found by Find always has its "=" right after the key, so eq is never npos here. The
    // value is everything after the first "=", including any later "=".
    const std::size_t eq = line.find('=');
    length = line.size() - eq - 1;
    return line.data() + eq + 1;
}

std::string TIniStore::ReadString(std::string_view section, std::string_view ident,
                                  std::string_view defaultValue) const
{
    std::size_t length = 0;
    const char *value = FindValue(section, ident, length);
    // The result is a copy, taken while the line is still in the store. The returned pointer is
    // only valid until the next change to that section.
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
        // Names the file could not give back as written are refused too: a
        // header longer than a line is cut on reading (and its keys land in
        // the section before), a key ends at its first "=" and is cut with
        // its line, and a line that starts with "[" may read as a header.
        if (section.size() + 2 > MaxLineLength)
            throw EIniValueError("INI section name longer than " + std::to_string(MaxLineLength - 2) +
                                 " characters: [" + std::string(section) + "]");
        if (ident.size() >= MaxLineLength || ident.front() == '[' || ident.find('=') != std::string_view::npos)
            throw EIniValueError("INI key cannot be stored: [" + std::string(section) + "] " + std::string(ident));
        std::string line;
        line.reserve(ident.size() + 1 + value.size());
        line.append(ident).append(1, '=').append(value);
        // Only the value can be cut here. The ident was checked to be shorter than MaxLineLength,
        // so ident plus "=" always fits.
        if (line.size() > MaxLineLength)
            line.resize(MaxLineLength);
        Section &sec = *SectionList[FindOrCreateSection(section)];
        std::uint32_t hash = 0;
        // The hash from this Find is reused by AppendNew, so a new key is hashed once.
        const int k = sec.Find(ident, hash);
        if (k >= 0) {
            std::string &old = sec.lines[k];
            if (old != line) {
                // Same key, same place in the index: the ident is never cut.
                old = std::move(line);
                FHasChanged = true;
            }
        } else {
            sec.AppendNew(std::move(line), hash);
            FHasChanged = true;
        }
    } else if (section.empty() && value.empty()) {
        // An empty section, key and value together request a write-out of pending changes.
        FlushFile();
    } else {
        // An empty key with a non-empty section removes that whole section; the value is not used.
        EraseSection(section);
    }
}

bool TIniStore::TextToInt(std::string_view text, std::int32_t &value)
{
    // Parsing works as follows. Blanks and tabs around the text are dropped, then one optional
    // sign is taken. Examples: " -12 " gives -12, and "+-5" fails because a second sign is not a
    // digit.
    text = platform::Trim(text, platform::IsSpaceOrTab);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t magnitude = 0;
    // The "$" form is hexadecimal. It is read as unsigned and must fit in 32 bits, so "$100000000"
    // fails.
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
        // A minus negates the 32-bit pattern. Example: "-$1" gives 0xFFFFFFFF, which is -1.
        value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    // The text must start with a digit here, because the sign has already been consumed and
    // from_chars into a signed type would accept another "-".
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
    if (ec != std::errc() || p != text.data() + text.size())
        return false;
    // The range is checked in 64 bits. "-2147483648" is accepted, while "2147483648" falls outside
    // and fails.
    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t TIniStore::IntegerOf(std::string_view text, std::int32_t defaultValue)
{
    if (text.empty())
        return defaultValue;
    std::int32_t v = 0;
    // Only the unsigned form is rewritten. "-0x1F" reaches TextToInt unchanged, stops at the "x"
    // and gives the default.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // "0x1F" reads as "$1F".
        std::string hex(text);
        hex.replace(0, 2, "$");
        return TextToInt(hex, v) ? v : defaultValue;
    }
    return TextToInt(text, v) ? v : defaultValue;
}

std::int32_t TIniStore::ReadInteger(std::string_view section, std::string_view ident,
                                    std::int32_t defaultValue) const
{
    std::size_t length = 0;
    const char *text = FindValue(section, ident, length);
    return text ? IntegerOf({text, length}, defaultValue) : defaultValue;
}

void TIniStore::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value)
{
    WriteString(section, ident, std::to_string(value));
}

bool TIniStore::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const
{
    // Any text that reads as a non-zero integer is true. Example: "2" gives true, "0" false, and
    // "yes" falls back to the default.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniStore::WriteBool(std::string_view section, std::string_view ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

std::string TIniStore::FloatToText(double value, char decimalSeparator)
{
    return platform::FloatToText(value, decimalSeparator);
}

bool TIniStore::TextToFloat(std::string_view text, double &value)
{
    text = platform::Trim(text, platform::IsSpaceOrTab);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign after the first makes the text invalid. Example: "--1" fails.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return false;
    // Files written under a comma locale and under a point locale both read
    // back: the format has no thousands separator, so at most one of the two
    // may appear and it is the decimal separator.
    char buf[MaxLineLength + 1];
    // Longer text cannot be valid, and refusing it keeps the copy within buf.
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
    // Examples: "1,5" and "1.5" both give 1.5, while "1.234,5" has two separators and fails.
    value = negative ? -v : v;
    return true;
}

double TIniStore::FloatOf(std::string_view text, double defaultValue)
{
    double v = 0;
    // An empty value gives the default without parsing.
    return !text.empty() && TextToFloat(text, v) ? v : defaultValue;
}

double TIniStore::ReadFloat(std::string_view section, std::string_view ident, double defaultValue) const
{
    std::size_t length = 0;
    const char *text = FindValue(section, ident, length);
    return text ? FloatOf({text, length}, defaultValue) : defaultValue;
}

void TIniStore::ForEachLine(std::string_view section,
                            const std::function<void(std::string_view key, std::string_view value)> &visit) const
{
    const int s = FindSection(section);
    if (s < 0)
        return;
    // Lines without "=" are skipped. Each visit gets views into the stored line, which only hold
    // until the store changes.
    for (const std::string &line : SectionList[s]->lines) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            visit(std::string_view(line).substr(0, eq), std::string_view(line).substr(eq + 1));
    }
}

std::size_t TIniStore::StoredFloatText(double value, char *buf)
{
    // The locale's decimal separator is used, which TextToFloat accepts either way.
    return platform::FloatToChars(value, platform::DecimalSeparator(), 0, buf);
}

void TIniStore::AppendLines(std::string_view section, std::vector<std::string> lines)
{
    // All lines are checked before any is added, so a refused line leaves the section untouched.
    if (section.size() + 2 > MaxLineLength || HasLineBreak(section))
        throw EIniValueError("INI section name cannot be stored: [" + std::string(section) + "]");
    for (std::string &line : lines) {
        // One pass: the key's end, and no line break anywhere.
        std::size_t eq = std::string::npos;
        bool lineBreak = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '=' && eq == std::string::npos)
                eq = i;
            lineBreak |= c == '\r' || c == '\n';
        }
        // An empty key (eq == 0), a missing "=", a key too long to survive truncation, a leading
        // "[" or a line break all make the line unstorable. Only the value part is cut afterwards.
        if (eq == 0 || eq == std::string::npos || eq >= MaxLineLength || line.front() == '[' || lineBreak)
            throw EIniValueError("INI line cannot be stored: [" + std::string(section) + "] " + line);
        if (line.size() > MaxLineLength)
            line.resize(MaxLineLength);
    }
    if (lines.empty())
        return;
    Section &sec = *SectionList[FindOrCreateSection(section)];
    // An empty section takes the vector whole instead of copying line by line.
    if (sec.lines.empty()) {
        sec.lines = std::move(lines);
    } else {
        sec.lines.reserve(sec.lines.size() + lines.size());
        for (std::string &line : lines)
            sec.lines.push_back(std::move(line));
    }
    // The appended lines were not entered one by one, so the index is rebuilt on the next look-up.
    // Among repeated keys the first line still wins.
    sec.DropIndex();
    FHasChanged = true;
}

void TIniStore::WriteFloat(std::string_view section, std::string_view ident, double value)
{
    // Floats use the same decimal separator as StoredFloatText.
    char buf[FloatTextMax];
    WriteString(section, ident, {buf, platform::FloatToChars(value, platform::DecimalSeparator(), 0, buf)});
}

void TIniStore::ReadSection(std::string_view section, std::vector<std::string> &strings) const
{
    // Lines without "=" appear as empty strings, and the results are appended to strings.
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
    // Unlike ReadSection, this clears the list before filling it. Empty sections are listed too,
    // though FileText never writes them.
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
    // The lines are appended as stored, key, "=" and value together.
    strings.insert(strings.end(), lines.begin(), lines.end());
}

void TIniStore::EraseSection(std::string_view section)
{
    const int s = IndexOfSection(section);
    if (s < 0)
        return;
    // Removing shifts every later section down one place. The search positions are reset or
    // clamped so they stay in range.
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
    // Erasing moves every later line up one, so the line numbers in the index are stale and it
    // must be rebuilt.
    sec.lines.erase(sec.lines.begin() + k);
    sec.DropIndex();
    FHasChanged = true;
}

std::string TIniStore::FileText() const
{
    std::size_t size = 0;
    for (const auto &sec : SectionList) {
        // The extra 6 bytes cover "[", "]", the CR LF after the header and the blank CR LF line
        // after the section. Each line also adds 2 for its CR LF.
        size += sec->name.size() + 6;
        for (const auto &line : sec->lines)
            size += line.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const auto &sec : SectionList) {
        // Sections without lines are not written, so they vanish on the next load.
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
    // With no file name the changes are just marked done. A failed write throws past the reset
    // below, so the changes stay pending.
    if (!FFileName.empty())
        WriteFileAtomically(FileText()); // on failure HasChanged stays set
    FHasChanged = false;
}

// The file is replaced whole or not at all (see platform/FileReplace.h).
void TIniStore::WriteFileAtomically(const std::string &text) const
{
    try {
        // A BufferSize of zero or less is passed as 0.
        platform::ReplaceFile(FFileName, text, BufferSize > 0 ? static_cast<std::size_t>(BufferSize) : 0);
    } catch (const platform::EFileReplaceError &e) {
        throw EIniFileError("Cannot write file \"" + FFileName + "\": " + e.what());
    }
}

void TIniStore::LoadFile(const std::string &name)
{
    CachedSection = 0;
    const int fd = platform::OpenFileToRead(name);
    // A missing file leaves the store empty without an error. ENODEV from OpenFileToRead is
    // reported as a name that is not a regular file.
    if (fd < 0) {
        if (errno == ENOENT)
            return; // a missing file is an empty store
        if (errno == ENODEV)
            throw EIniFileError("Cannot read file \"" + name + "\": it is not a file");
        throw EIniFileError("Cannot read file \"" + name + "\": " + ErrnoText(errno));
    }
    std::string data;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    // Reads go in chunks of at least 4096 bytes, and the whole file is gathered before any
    // parsing.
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

    // current stays null until the first header, so lines above any header are dropped.
    Section *current = nullptr;
    std::size_t pos = 0;
    const std::size_t size = data.size();
    // When no transforming option is set, each line is stored straight from the read buffer
    // without a working copy.
    const bool transform = TrimAroundEqualSign || StripValueQuotes || TrimTrailingControls;
    while (pos < size) {
        // A line ends at CR, LF or CR LF; a longer one keeps its first 255
        // characters.
        const char *begin = data.data() + pos;
        const void *brk = std::memchr(begin, '\n', size - pos);
        // The line ends at the first LF or at an earlier CR. Example: "a\rb\n" gives the lines "a"
        // and "b".
        std::size_t end = brk ? static_cast<std::size_t>(static_cast<const char *>(brk) - data.data()) : size;
        if (const void *cr = std::memchr(begin, '\r', end - pos))
            end = static_cast<std::size_t>(static_cast<const char *>(cr) - data.data());
        std::string_view text(begin, std::min(end - pos, MaxLineLength));
        pos = end;
        // One CR, one LF or a CR LF pair is consumed as one break. Example: "\r\n\r\n" yields a
        // single empty line between the two breaks, not three.
        if (pos < size && data[pos] == '\r')
            ++pos;
        if (pos < size && data[pos] == '\n')
            ++pos;

        // A line holding only the byte 0x1A is skipped.
        if (text.size() == 1 && text[0] == '\x1a')
            continue;
        if (text.empty() || (DropCommentLines && text[0] == ';'))
            continue;
        // Only a line that both starts with "[" and ends with "]" is a header. "[]" makes a
        // section with an empty name, and repeated headers are merged afterwards by
        // RemoveDuplicates.
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            SectionList.push_back(std::make_unique<Section>(text.substr(1, text.size() - 2)));
            current = SectionList.back().get();
            continue;
        }
        if (!transform) {
            if (DropLinesWithoutEqualSign && text.find('=') == std::string_view::npos)
                continue;
            if (current) // lines before the first header belong to no section
                current->lines.emplace_back(text);
            continue;
        }
        std::string line(text);
        // Blanks and tabs on both sides of the first "=" are removed. Example: "Key = Value"
        // becomes "Key=Value".
        if (TrimAroundEqualSign) {
            auto eq = line.find('=');
            if (eq != std::string::npos) {
                while (eq > 0 && platform::IsSpaceOrTab(line[eq - 1])) {
                    line.erase(eq - 1, 1);
                    --eq;
                }
                while (eq + 1 < line.size() && platform::IsSpaceOrTab(line[eq + 1]))
                    line.erase(eq + 1, 1);
            }
        }
        if (StripValueQuotes) {
            const auto eq = line.find('=');
            // The key must be non-empty and the value at least two characters long. Example:
            // `K="v"` becomes "K=v" and `K=""` becomes "K=", while `K="` stays as it is.
            if (eq != std::string::npos && eq >= 1 && eq + 2 < line.size()) {
                const char q = line[eq + 1];
                if ((q == '"' || q == '\'') && line.back() == q) {
                    line.pop_back();
                    line.erase(eq + 1, 1);
                }
            }
        }
        if (TrimTrailingControls) {
            // Trailing bytes that IsCodeUpTo32 accepts are removed, after the quotes have been
            // handled.
            line.erase(platform::TrimRight(line, platform::IsCodeUpTo32).size());
        }
        if (DropLinesWithoutEqualSign && line.find('=') == std::string::npos)
            continue;
        if (current)
            current->lines.push_back(std::move(line));
    }
    // Names are made unique before any look-up, since FindSection returns the first match and
    // would hide a later section.
    RemoveDuplicates();
}

void TIniStore::RemoveDuplicates()
{
    // The map is keyed by the folded name, so "Phase4" and "PHASE4" count as one section.
    std::unordered_map<std::string, std::size_t> kept; // folded name -> surviving index
    std::vector<bool> drop(SectionList.size(), false);
    bool removed = false;
    for (std::size_t i = 0; i < SectionList.size(); ++i) {
        std::string folded = SectionList[i]->name;
        for (char &c : folded)
            c = static_cast<char>(FoldByte(c));
        const auto [it, first] = kept.emplace(std::move(folded), i);
        if (first)
            continue;
        removed = true;
        const Section &earlier = *SectionList[it->second];
        // Without a callback the earlier section is kept. A callback may inspect both sections'
        // lines and return false to keep the later one, which then stands for the name against any
        // further repeats.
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
    // Dropping sections counts as a change. SetFileName clears this flag after loading, though.
    FHasChanged = true;
}

std::int32_t TIniStoreEx::ReadHexInteger(std::string_view section, std::string_view ident,
                                         std::int32_t defaultValue) const
{
    char def[9];
    // The default is formatted as eight hex digits, so a missing key reads back through the same
    // parse and gives defaultValue unchanged.
    std::snprintf(def, sizeof def, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(defaultValue)));
    const std::string text = ReadString(section, ident, def);
    std::int32_t v = 0;
    // The stored text must be bare hex digits. Example: "1F" gives 31, while "" or "-1" throw
    // EIniValueError instead of falling back to the default.
    if (!TextToInt("$" + text, v))
        throw EIniValueError("'" + text + "' is not a valid hexadecimal value");
    return v;
}

void TIniStoreEx::WriteHexInteger(std::string_view section, std::string_view ident, std::int32_t value)
{
    char buf[9];
    // The value is written as its 32-bit pattern in eight upper-case digits. Example: -1 is
    // written as "FFFFFFFF".
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    WriteString(section, ident, buf);
}

std::string TAppIniFile::DefaultFileName()
{
    std::string exe;
    char buf[4096];
    // The link target is used as returned, without a terminating zero. If it cannot be read, a
    // fixed program name is used instead.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n > 0)
        exe.assign(buf, static_cast<std::size_t>(n));
    else
        exe = "prognovik";
    const auto slash = exe.rfind('/');
    const auto dot = exe.rfind('.');
    // Only an extension in the last path component is replaced. Example: "/opt/prog.bin" gives
    // "/opt/prog.ini", while "/opt/x.y/prog" gives "/opt/x.y/prog.ini".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        exe.resize(dot);
    return exe + ".ini";
}

TAppIniFile::TAppIniFile() : TIniStoreEx(DefaultFileName()) {}
