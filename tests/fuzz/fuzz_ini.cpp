// The INI store: a file of any bytes is loaded (the first byte of the input
// chooses the reading options, the rest is the file), every section and key
// is read with each typed read, and then:
// - with the program's options (all off), what the store would write reads
//   back as the same store;
// - values written under names taken from the input either are refused or
//   read back as stored, and (with the program's options) still do after a
//   flush and a new load. With the other options a line may only look like a
//   header once they have trimmed it, and reads as one when loaded again;
//   the program never sets them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "components/IniStore.h"

namespace {

std::string Join(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s.append(l).append("\r\n");
    return s;
}

std::vector<std::string> Saved(const TIniStore &ini)
{
    std::vector<std::string> lines;
    ini.SaveToStrings(lines);
    return lines;
}

void ReadEverything(const TIniStoreEx &ini)
{
    std::vector<std::string> sections;
    ini.ReadSections(sections);
    for (std::size_t s = 0; s < sections.size() && s < 64; ++s) {
        std::vector<std::string> keys;
        ini.ReadSection(sections[s], keys);
        std::vector<std::string> values;
        ini.ReadSectionValues(sections[s], values);
        fuzz::Check(keys.size() == values.size(), "ReadSection and ReadSectionValues disagree");
        for (std::size_t k = 0; k < keys.size() && k < 64; ++k) {
            (void)ini.ReadString(sections[s], keys[k], "");
            (void)ini.ReadInteger(sections[s], keys[k], 7);
            (void)ini.ReadBool(sections[s], keys[k], true);
            (void)ini.ReadFloat(sections[s], keys[k], 0.5);
            try {
                (void)ini.ReadHexInteger(sections[s], keys[k], 0);
            } catch (const EIniValueError &) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned options = data[0];
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::string path = fuzz::ScratchFile("a.ini");
    fuzz::WriteFile(path, text);

    TIniStoreEx ini;
    ini.DropCommentLines = options & 1;
    ini.DropLinesWithoutEqualSign = options & 2;
    ini.TrimAroundEqualSign = options & 4;
    ini.StripValueQuotes = options & 8;
    ini.TrimTrailingControls = options & 16;
    ini.SetFileName(path);
    ReadEverything(ini);

    const std::vector<std::string> saved = Saved(ini);
    if ((options & 31) == 0) {
        const std::string again = fuzz::ScratchFile("b.ini");
        fuzz::WriteFile(again, Join(saved));
        TIniStore reloaded(again);
        fuzz::Check(Saved(reloaded) == saved, "the written text does not load as the same store");
    }

    // Writes: sections and values from the input's lines, keys as the
    // program names them.
    static const char *const keys[] = {"EpochC", "W_0_1_2", "BaseName", "Layer_0", "LastOpened_File"};
    const std::vector<std::string> lines = fuzz::Lines(text);
    struct Written {
        std::string section, key;
    };
    std::vector<Written> written;
    for (std::size_t i = 0; i + 1 < lines.size() && i < 32; i += 2) {
        const std::string &section = lines[i];
        const char *key = keys[i / 2 % std::size(keys)];
        try {
            ini.WriteString(section, key, lines[i + 1]);
        } catch (const EIniValueError &) {
            continue;
        }
        std::string line = std::string(key) + "=" + lines[i + 1];
        if (line.size() > TIniStore::MaxLineLength)
            line.resize(TIniStore::MaxLineLength);
        fuzz::Check(ini.ReadString(section, key, "\x01") == line.substr(line.find('=') + 1),
                    "a written value does not read back");
        written.push_back({section, key});
    }
    if (lines.size() > 2) {
        ini.DeleteKey(lines[1], keys[0]);
        ini.EraseSection(lines[2]);
    }
    std::vector<std::string> expected;
    for (const auto &w : written)
        expected.push_back(ini.ReadString(w.section, w.key, "\x01"));
    ini.FlushFile();
    if ((options & 31) != 0)
        return 0;
    TIniStore reloaded(path);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::string back = reloaded.ReadString(written[i].section, written[i].key, "\x01");
        if (back != expected[i])
            std::fprintf(stderr, "[%s] %s: \"%s\" read back as \"%s\"\n", written[i].section.c_str(),
                         written[i].key.c_str(), expected[i].c_str(), back.c_str());
        fuzz::Check(back == expected[i], "a flushed value does not read back after a new load");
    }
    return 0;
}
