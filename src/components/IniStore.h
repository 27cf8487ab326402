#pragma once
// INI store: a whole INI text file held in memory as sections of
// "key=value" lines. Reads are answered from memory; the file is written back
// only when something changed (on FlushFile, on re-targeting with SetFileName
// and on destruction). The network file and the program's settings file are
// both kept through it.
//
// Text is 8-bit CP1251 held as bytes. Section names and keys are matched
// case-insensitively (Latin and Cyrillic letters), the first match wins.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/AnsiText.h"

// The file could not be read or written (the message names the file).
class EIniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that is not the number asked for (ReadHexInteger), or a value the
// store cannot hold (a line break inside a section, key or value).
class EIniValueError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class TIniStore {
public:
    // Decides which of two equally named sections survives a load: true keeps
    // the earlier one, false the later one.
    using TDuplicateSectionEvent = std::function<bool(const std::string &name,
                                                      const std::vector<std::string> &earlierLines,
                                                      const std::vector<std::string> &laterLines)>;

    // Lines (and so keys with their values) are held to this many characters.
    static constexpr std::size_t MaxLineLength = 255;

    explicit TIniStore(const std::string &fileName = {});
    virtual ~TIniStore();
    TIniStore(const TIniStore &) = delete;
    TIniStore &operator=(const TIniStore &) = delete;

    // Writes the old file when it changed, forgets every section and loads the
    // new one (an empty name binds the store to no file).
    void SetFileName(const std::string &name);
    // Like SetFileName, but the new file is not read: the store starts empty
    // and its next flush replaces that file whole with what was written since.
    void BindNewFile(const std::string &name);
    const std::string &FileName() const { return FFileName; }
    bool HasChanged() const { return FHasChanged; }

    virtual std::string ReadString(std::string_view section, std::string_view ident,
                                   std::string_view defaultValue) const;
    // Raises EIniValueError for text the file could not give back as
    // written: a line break anywhere, a section name longer than 253
    // characters, a key longer than 254, holding "=" or starting with "[".
    virtual void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    virtual std::int32_t ReadInteger(std::string_view section, std::string_view ident,
                                     std::int32_t defaultValue) const;
    virtual void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
    virtual bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;
    virtual void WriteBool(std::string_view section, std::string_view ident, bool value);
    // Appends the key of every line of the section (empty for a line without "=").
    virtual void ReadSection(std::string_view section, std::vector<std::string> &strings) const;
    // Replaces strings by the section names, in file order.
    virtual void ReadSections(std::vector<std::string> &strings) const;
    // Appends every line of the section as stored.
    virtual void ReadSectionValues(std::string_view section, std::vector<std::string> &strings) const;
    virtual void EraseSection(std::string_view section);
    virtual void DeleteKey(std::string_view section, std::string_view ident);
    // Appends the text FlushFile would write, line by line.
    virtual void SaveToStrings(std::vector<std::string> &strings) const;
    virtual void FlushFile();
    virtual void LoadFile(const std::string &name);

    // Floats use the locale's decimal separator when written; either "." or ","
    // is accepted when read. The text written is the shortest that reads back
    // as the same double, so a value survives a write and a read bit for bit.
    double ReadFloat(std::string_view section, std::string_view ident, double defaultValue) const;
    void WriteFloat(std::string_view section, std::string_view ident, double value);

    // Shortest general text of a double with 15 significant digits and the
    // given decimal separator ("0.1", "1E-5", "12345.678"), and its reading
    // (either separator, the whole text must be the number). WriteFloat
    // writes the same form, but with as many digits (up to 17) as the value
    // needs to read back unchanged.
    static std::string FloatToText(double value, char decimalSeparator);
    static bool TextToFloat(std::string_view text, double &value);
    // Decimal or "$"-prefixed hexadecimal 32-bit integer, optional sign.
    static bool TextToInt(std::string_view text, std::int32_t &value);
    // A stored value read as ReadInteger and ReadFloat read it ("0x1F" is 31;
    // empty or malformed text gives the default).
    static std::int32_t IntegerOf(std::string_view text, std::int32_t defaultValue);
    static double FloatOf(std::string_view text, double defaultValue);

    // Appends "key=value" lines to the section (made when missing) without
    // looking their keys up: for a writer that fills a section it has just
    // erased, with keys that are all distinct. Each line is checked as
    // WriteString checks its key and value (EIniValueError, nothing
    // appended) and cut to 255 characters.
    void AppendLines(std::string_view section, std::vector<std::string> lines);
    // The text WriteFloat stores for value; buf takes FloatTextMax bytes.
    static constexpr std::size_t FloatTextMax = platform::FloatTextMax;
    static std::size_t StoredFloatText(double value, char *buf);

    // Every line of the section that holds "=", in file order, as its key
    // (the text before the first "=") and value: for a reader that takes a
    // large section in one walk rather than one look-up per key. Keys may
    // repeat; a look-up would find the first.
    void ForEachLine(std::string_view section,
                     const std::function<void(std::string_view key, std::string_view value)> &visit) const;

    // Reading options; set them before a load (the program leaves them off).
    bool DropCommentLines = false;
    bool DropLinesWithoutEqualSign = false;
    bool TrimAroundEqualSign = false;
    bool StripValueQuotes = false;
    bool TrimTrailingControls = false;
    // Chunk size of file input and output (the whole file is held anyway).
    int BufferSize = 28672;
    TDuplicateSectionEvent OnDuplicateSection;

private:
    struct Section;

    // Section look-up for keys: starts at the section found last and wraps
    // around, so a run of reads or writes in one section costs one comparison.
    int FindSection(std::string_view name) const;
    int FindOrCreateSection(std::string_view name);
    // Line index of the first line of the section whose key equals ident
    // (-1 when absent); section receives the section's index (-1 when it is
    // missing; with create a missing section is appended empty).
    int FindKey(std::string_view section, std::string_view ident, bool create, int &sectionIndex);
    int FindKey(std::string_view section, std::string_view ident, int &sectionIndex) const;
    // Look-up for whole-section operations, starting at the last hit.
    int IndexOfSection(std::string_view name) const;
    // The value of the key's first line, or null when the section or key is missing.
    const char *FindValue(std::string_view section, std::string_view ident, std::size_t &length) const;
    void ClearSections();
    void RemoveDuplicates();
    void WriteFileAtomically(const std::string &text) const;
    std::string FileText() const;

    std::string FFileName;
    bool FHasChanged = false;
    // Sections in file order, then in order of creation.
    using TSectionList = std::vector<std::unique_ptr<Section>>;
    TSectionList SectionList;
    mutable int CachedSection = 0;
    mutable int LastHit = 0;
};

// Adds integers stored as 8 upper-case hexadecimal digits.
class TIniStoreEx : public TIniStore {
public:
    using TIniStore::TIniStore;
    // Raises EIniValueError when the stored text is not hexadecimal.
    virtual std::int32_t ReadHexInteger(std::string_view section, std::string_view ident,
                                        std::int32_t defaultValue) const;
    virtual void WriteHexInteger(std::string_view section, std::string_view ident, std::int32_t value);
};

// The INI file named after the running program: same folder and name, with
// the extension ".ini".
class TAppIniFile : public TIniStoreEx {
public:
    TAppIniFile();
    static std::string DefaultFileName();
};
