/*
 * Checks the INI store. It loads text with any line end, with duplicate keys and sections, and
 * with optional clean-up of lines. It finds names without regard to case, including Cyrillic in
 * code page 1251. It converts integers, booleans, hex and floats with either decimal separator. It
 * tracks changes and decides when a flush writes. It refuses text that would not read back the
 * same. It flushes by replacing the file whole, following a link, keeping the file's mode and
 * reporting errors. The fixture gives each test its own folder and restores the process-wide
 * decimal separator that several tests change.
 */
#include <gtest/gtest.h>

#include "components/IniStore.h"
#include "platform/CodePage.h"
#include "platform/Locale.h"

#include <algorithm>
#include <cstring>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class IniStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep runs and tests apart, and remove_all clears anything a
        // crashed run left behind.
        dir = fs::temp_directory_path() /
              ("ini_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The decimal separator is shared by the whole process, so it is saved here and restored
        // in TearDown.
        savedSeparator = platform::DecimalSeparator();
    }
    void TearDown() override
    {
        platform::SetDecimalSeparator(savedSeparator);
        fs::remove_all(dir);
    }
    std::string Path(const std::string &name = "a.ini") const { return (dir / name).string(); }
    void Put(const std::string &text, const std::string &name = "a.ini") const
    {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Get(const std::string &name = "a.ini") const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        return names;
    }
    // SaveToStrings gives the lines a flush would write. Each section comes out as its header, its
    // lines and one empty line.
    static std::vector<std::string> Lines(const TIniStore &ini)
    {
        std::vector<std::string> out;
        ini.SaveToStrings(out);
        return out;
    }

    fs::path dir;
    char savedSeparator = '.';
};

using V = std::vector<std::string>;

TEST_F(IniStoreTest, LoadsSectionsFromAnyLineEnds)
{
    Put("lost=1\r\n"            // before the first header: dropped
        "[Phase4]\r"            // CR alone ends a line
        "x=a=b\n"               // LF alone; the key ends at the first "="
        "x=second\r\n"          // duplicate key: the first one is found
        "x = 5\r\n"             // key "x " (no trimming by default)
        "noequal\r\n"
        "\x1a\r\n"              // end-of-file mark counts as an empty line
        "\r\n"
        "[A]\r\nk=1\r\n"
        "[a]\r\nk=2\r\nonly=here\r\n" // same name in another case: dropped whole
        "[]\r\n=empty key\r\n"
        "[Tail]");
    TIniStore ini(Path());
    // The load itself removes duplicates, and the changed flag is reset afterwards, so opening a
    // file never causes a write.
    EXPECT_FALSE(ini.HasChanged()); // duplicates were removed, but the load resets it
    V names;
    ini.ReadSections(names);
    // The first line before any header is dropped, and so is the later "[a]", which matches "[A]"
    // apart from case. The empty name and the "[Tail]" with no line end both count as sections.
    EXPECT_EQ(names, (V{"Phase4", "A", "", "Tail"}));
    // Section and key match in any case, and of two "x" keys the first wins.
    EXPECT_EQ(ini.ReadString("PHASE4", "X", "d"), "a=b");
    // Without trimming, the key "x " and the value " 5" keep their blanks.
    EXPECT_EQ(ini.ReadString("Phase4", "x ", "d"), " 5");
    EXPECT_EQ(ini.ReadInteger("Phase4", "x", 7), 7); // "a=b" is no number
    // A line with no "=" stays in the section but answers no key.
    EXPECT_EQ(ini.ReadString("Phase4", "noequal", "d"), "d");
    // "a" finds the first section, [A], whose k is 1; the dropped [a] held 2.
    EXPECT_EQ(ini.ReadInteger("a", "k", 0), 1);
    EXPECT_EQ(ini.ReadString("a", "only", "d"), "d");
    EXPECT_EQ(ini.ReadString("", "", "d"), "empty key");
    EXPECT_EQ(ini.ReadString("lost", "lost", "d"), "d");
    V keys, values;
    ini.ReadSection("phase4", keys);
    // Duplicate keys are listed each time, and the line without "=" lists as an empty key. The
    // end-of-file mark and the empty lines are gone.
    EXPECT_EQ(keys, (V{"x", "x", "x ", ""}));
    ini.ReadSectionValues("PHASE4", values);
    EXPECT_EQ(values, (V{"x=a=b", "x=second", "x = 5", "noequal"}));
}

TEST_F(IniStoreTest, LongLinesAreCutTo255Characters)
{
    const std::string value(300, 'v');
    Put("[S]\r\nk=" + value + "\r\nnext=1\r\n");
    TIniStore ini(Path());
    // A line is cut to 255 characters, and "k=" takes 2 of them, leaving 253 for the value.
    EXPECT_EQ(ini.ReadString("S", "k", ""), value.substr(0, 253));
    EXPECT_EQ(ini.ReadInteger("S", "next", 0), 1);
    ini.WriteString("S", "w", value);
    // A written value is cut by the same rule: 255 minus "w=" gives 253.
    EXPECT_EQ(ini.ReadString("S", "w", ""), value.substr(0, 253));
}

TEST_F(IniStoreTest, DuplicateSectionHandlerChoosesTheSurvivor)
{
    // The same section appears three times in two cases of its name.
    Put("[S]\r\nv=1\r\n[s]\r\nv=2\r\n[S]\r\nv=3\r\n");
    std::vector<std::pair<V, V>> calls;
    TIniStore ini;
    // The handler gets the name and both blocks of lines. True keeps the earlier block and false
    // keeps the later one. Here the first call returns false, so v=2 replaces v=1, and the second
    // returns true, so v=2 stays.
    ini.OnDuplicateSection = [&](const std::string &, const V &earlier, const V &later) {
        calls.emplace_back(earlier, later);
        return later[0] == "v=3"; // keep "v=2" over "v=1", then keep it over "v=3"
    };
    // The handler must be set before SetFileName, because loading the file is what raises the
    // duplicates.
    ini.SetFileName(Path());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(V{"v=1"}, V{"v=2"}));
    EXPECT_EQ(calls[1], std::make_pair(V{"v=2"}, V{"v=3"}));
    // The surviving block keeps its own header, "[s]".
    EXPECT_EQ(Lines(ini), (V{"[s]", "v=2", ""}));
}

TEST_F(IniStoreTest, ReadingOptions)
{
    // Each case sets one reading option, loads the same one-line section and lists what is left.
    // With no option the line is kept as written. Trimming acts only around the first "=" and
    // keeps blanks inside the value. Quotes are stripped only as a matching pair, so a lone or
    // mismatched quote stays. Comment lines and lines without "=" can be dropped.
    struct Case {
        const char *name;
        void (*set)(TIniStore &);
        const char *line;
        V expected; // lines of section S after the load
    } cases[] = {
        {"none", [](TIniStore &) {}, " a = 'q' ", {" a = 'q' "}},
        {"comments", [](TIniStore &i) { i.DropCommentLines = true; }, ";c=1", {}},
        {"trim", [](TIniStore &i) { i.TrimAroundEqualSign = true; }, "a \t= \tb c", {"a=b c"}},
        {"trim, no equal sign", [](TIniStore &i) { i.TrimAroundEqualSign = true; }, " a b ", {" a b "}},
        {"quotes", [](TIniStore &i) { i.StripValueQuotes = true; }, "a=\"b c\"", {"a=b c"}},
        {"mismatched quotes", [](TIniStore &i) { i.StripValueQuotes = true; }, "a=\"b'", {"a=\"b'"}},
        {"lone quote", [](TIniStore &i) { i.StripValueQuotes = true; }, "a=\"", {"a=\""}},
        {"controls", [](TIniStore &i) { i.TrimTrailingControls = true; }, "a=b \t\x01", {"a=b"}},
        {"no equal sign", [](TIniStore &i) { i.DropLinesWithoutEqualSign = true; }, "word", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Put(std::string("[S]\r\n") + c.line + "\r\n");
        TIniStore ini;
        // Options apply while loading, so they are set before the file is bound.
        c.set(ini);
        ini.SetFileName(Path());
        V lines;
        ini.ReadSectionValues("S", lines);
        EXPECT_EQ(lines, c.expected);
    }
}

TEST_F(IniStoreTest, IntegerBoolAndHexConversions)
{
    Put("[N]\r\n"
        "a=0x1F\r\nb=0X1f\r\nc=1F\r\nd=$10\r\ne=-12\r\nf=2147483648\r\ng=$FFFFFFFF\r\nh=\r\ni=2\r\n"
        "j=yes\r\nk=0\r\nl=-2147483648\r\nm=1.0\r\n");
    TIniStoreEx ini(Path());
    // "0x", "0X" and "$" mark hex. "1F" with no prefix, 2147483648 beyond 32 bits, an empty value
    // and "1.0" all give the default. $FFFFFFFF reads as its 32-bit pattern, -1.
    const struct { const char *key; int expected; } ints[] = {
        {"a", 31}, {"b", 31}, {"c", 99}, {"d", 16}, {"e", -12}, {"f", 99},
        {"g", -1 /* the 32-bit pattern */}, {"h", 99}, {"l", INT32_MIN}, {"m", 99}, {"missing", 99},
    };
    for (const auto &c : ints)
        EXPECT_EQ(ini.ReadInteger("N", c.key, 99), c.expected) << c.key;
    // Any nonzero number is true. "yes" is no number, so the default comes back whichever it is.
    EXPECT_TRUE(ini.ReadBool("N", "i", false));
    EXPECT_TRUE(ini.ReadBool("N", "j", true));
    EXPECT_FALSE(ini.ReadBool("N", "j", false));
    EXPECT_FALSE(ini.ReadBool("N", "k", true));

    ini.WriteHexInteger("H", "neg", -1);
    ini.WriteHexInteger("H", "small", 31);
    // Hex is written as eight upper-case digits with no prefix, so -1 becomes FFFFFFFF.
    EXPECT_EQ(ini.ReadString("H", "neg", ""), "FFFFFFFF");
    EXPECT_EQ(ini.ReadString("H", "small", ""), "0000001F");
    EXPECT_EQ(ini.ReadHexInteger("H", "small", 0), 31);
    EXPECT_EQ(ini.ReadHexInteger("H", "neg", 0), -1);
    EXPECT_EQ(ini.ReadHexInteger("H", "missing", 0x1234), 0x1234);
    // Unlike ReadInteger, a present value that is not hex raises an error instead of giving the
    // default; only a missing key gives the default.
    EXPECT_THROW(ini.ReadHexInteger("N", "j", 0), EIniValueError);
    EXPECT_THROW(ini.ReadHexInteger("N", "h", 0), EIniValueError);
}

TEST_F(IniStoreTest, FloatTextAndEitherSeparatorOnRead)
{
    // Text uses the separator given. The exponent is written as "E" with no plus and no leading
    // zeros, a whole number has no fraction, and 1/3 shows 15 significant digits.
    const struct { double v; char sep; const char *text; } out[] = {
        {0.1, '.', "0.1"},          {0.1, ',', "0,1"},         {1e-5, '.', "1E-5"},
        {1.5e20, '.', "1.5E20"},    {-2.0, '.', "-2"},         {12345.678, ',', "12345,678"},
        {1.0 / 3, '.', "0.333333333333333"}, {0.0001, '.', "0.0001"},
    };
    for (const auto &c : out)
        EXPECT_EQ(TIniStore::FloatToText(c.v, c.sep), c.text) << c.text;

    // Reading accepts either separator, a sign, an exponent and blanks around the number. It
    // rejects trailing text, digit grouping, a doubled sign, empty text and a value beyond
    // double's range.
    const struct { const char *text; bool ok; double v; } in[] = {
        {"0.5", true, 0.5},   {"0,5", true, 0.5},   {"-1,25E-3", true, -1.25e-3}, {"+2", true, 2},
        {"1E20", true, 1e20}, {" 3 ", true, 3},     {"1.5x", false, 0},           {"1,000.5", false, 0},
        {"", false, 0},       {"abc", false, 0},    {"--1", false, 0},            {"1e999", false, 0},
    };
    for (const auto &c : in) {
        double v = 0;
        EXPECT_EQ(TIniStore::TextToFloat(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.v) << c.text;
        }
    }

    // Written under a comma locale, read back under a point locale.
    platform::SetDecimalSeparator(',');
    {
        // The store is destroyed at the end of the block, which writes the file under the comma
        // separator.
        TIniStore ini(Path());
        ini.WriteFloat("F", "pi", 3.14159265358979);
        ini.WriteString("F", "bad", "pi");
    }
    // The float is written with the comma in force.
    EXPECT_EQ(Get(), "[F]\r\npi=3,14159265358979\r\nbad=pi\r\n\r\n");
    platform::SetDecimalSeparator('.');
    TIniStore ini(Path());
    // Under the point separator, the comma-written value still reads back.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "pi", 0), 3.14159265358979);
    // Text that is no number gives the default.
    EXPECT_EQ(ini.ReadFloat("F", "bad", -1.5), -1.5);
    EXPECT_EQ(ini.ReadFloat("F", "missing", 2.5), 2.5);
}

TEST_F(IniStoreTest, WritesMarkChangesAndFlushOnlyWhenChanged)
{
    TIniStore ini(Path());
    ini.WriteString("S", "Key", "v");
    EXPECT_TRUE(ini.HasChanged());
    ini.FlushFile();
    EXPECT_FALSE(ini.HasChanged());
    // The key's case differs from the stored line, so the line is replaced and the write counts as
    // a change.
    ini.WriteString("s", "KEY", "v"); // case differs from the stored line: a change
    EXPECT_TRUE(ini.HasChanged());
    ini.FlushFile();
    // Writing the exact stored line is no change.
    ini.WriteString("S", "KEY", "v"); // identical line
    EXPECT_FALSE(ini.HasChanged());

    // An unchanged store never touches the file, even when it is destroyed.
    Put("[S]\r\nKEY=edited elsewhere\r\n");
    // With nothing pending, FlushFile leaves the file alone, so the content written from outside
    // survives.
    ini.FlushFile();
    EXPECT_EQ(Get(), "[S]\r\nKEY=edited elsewhere\r\n");

    ini.DeleteKey("Missing", "x"); // creates an empty section, no change
    EXPECT_FALSE(ini.HasChanged());
    ini.WriteString("T", "a", "1");
    // Erasing S removes its KEY, but the store still holds the old T section to write.
    ini.WriteString("S", "", "ignored"); // empty ident erases the section
    EXPECT_EQ(ini.ReadString("S", "KEY", "gone"), "gone");
    ini.WriteString("", "", ""); // all empty: flush
    EXPECT_FALSE(ini.HasChanged());
    // The flush writes the whole store over the file, so the outside edit is gone and only T
    // remains.
    EXPECT_EQ(Get(), "[T]\r\na=1\r\n\r\n"); // "Missing" has no lines and is not written

    // Deleting matches the key in any case.
    ini.DeleteKey("T", "A");
    EXPECT_TRUE(ini.HasChanged());
    EXPECT_EQ(ini.ReadString("T", "a", "none"), "none");

    // A store bound to no file drops its pending state on flush without writing anywhere.
    TIniStore unbound;
    unbound.WriteString("S", "k", "v");
    unbound.FlushFile();
    EXPECT_FALSE(unbound.HasChanged());
}

TEST_F(IniStoreTest, KeysMatchCaseInsensitivelyInCyrillicToo)
{
    TIniStore ini;
    // Upper and lower Cyrillic, including Ё and ё, are encoded in code page 1251.
    const std::string upper = platform::Cp1251("ИМЯ_Ёж");
    const std::string lower = platform::Cp1251("имя_ёж");
    ini.WriteString(platform::Cp1251("Раздел"), upper, "1");
    EXPECT_EQ(ini.ReadString(platform::Cp1251("РАЗДЕЛ"), lower, ""), "1");
    ini.WriteString(platform::Cp1251("раздел"), lower, "2");
    // The second write lands in the existing section, whose header keeps its first spelling, while
    // the key line takes the new case.
    EXPECT_EQ(Lines(ini), (V{platform::Cp1251("[Раздел]"), lower + "=2", ""}));
}

TEST_F(IniStoreTest, TextTheFileCannotGiveBackIsRefused)
{
    TIniStore ini(Path());
    ini.WriteString("S", "k", "old");
    // A header of 254 characters plus its brackets makes 256, past the 255 that are read. A
    // 255-character key plus "=" also passes the limit.
    const std::string longSection(254, 's'), longKey(255, 'k');
    // Each write would give a line that reads back otherwise: a line break splits it, a cut
    // changes it, an "=" in the key moves the split, and "[x" with "y]" forms a header.
    const std::tuple<std::string, std::string, std::string> refused[] = {
        {"S", "k", "a\r\n[X]"}, {"S", "k\n", "v"}, {"S\r", "k", "v"}, // line breaks
        {longSection, "k", "v"},                                     // header cut on reading
        {"S", longKey, "v"}, {"S", "a=b", "v"}, {"S", "[x", "y]"},    // keys that read back otherwise
    };
    for (const auto &[s, k, v] : refused)
        EXPECT_THROW(ini.WriteString(s, k, v), EIniValueError) << s.size() << " " << k;
    // Every refused write left the store as it was.
    EXPECT_EQ(Lines(ini), (V{"[S]", "k=old", ""}));

    // The longest names that fit read back after a new load.
    const std::string section(253, 's'), key(254, 'k');
    // 253 characters plus two brackets makes exactly 255, the longest header that reads back.
    ini.WriteString(section, "k", "v");
    ini.WriteString("T", key, "cut away");
    ini.FlushFile();
    TIniStore again(Path());
    EXPECT_EQ(again.ReadString(section, "k", "missing"), "v");
    // A 254-character key plus "=" fills the 255, so the value is cut to empty while the key
    // survives.
    EXPECT_EQ(again.ReadString("T", key, "missing"), "");
}

TEST_F(IniStoreTest, AppendedLinesAndTheSectionWalk)
{
    TIniStore ini;
    ini.WriteString("N", "a", "1");
    EXPECT_EQ(ini.ReadString("N", "a", ""), "1"); // the section's index is built
    // A bad line refuses the whole batch.
    for (const char *bad : {"novalue", "=x", "[k=v]", "k=v\r\n[X]"})
        EXPECT_THROW(ini.AppendLines("N", {"b=2", bad}), EIniValueError) << bad;
    EXPECT_EQ(ini.ReadString("N", "b", "none"), "none");
    // This batch is valid; the over-long line is cut on the way in, not refused.
    ini.AppendLines("N", {"b=2", "C=3", "long=" + std::string(300, 'x')});
    EXPECT_EQ(ini.ReadString("n", "B", ""), "2");
    EXPECT_EQ(ini.ReadString("N", "c", ""), "3");
    // "long=" takes 5 of the 255 characters, leaving 250.
    EXPECT_EQ(ini.ReadString("N", "long", "").size(), 250u);
    EXPECT_TRUE(ini.HasChanged());

    std::vector<std::string> walked;
    ini.WriteString("N", "plain line without equals", "");
    // The walk finds the section in any case and gives key and value for each line in order.
    ini.ForEachLine("n", [&](std::string_view k, std::string_view v) { walked.push_back(std::string(k) + "|" + std::string(v).substr(0, 3)); });
    EXPECT_EQ(walked, (V{"a|1", "b|2", "C|3", "long|xxx", "plain line without equals|"}));
    // The static helpers apply the same rules to a plain text: hex prefixes and a default for
    // empty text in IntegerOf, and either separator in FloatOf.
    EXPECT_EQ(TIniStore::IntegerOf("0x1F", 7), 31);
    EXPECT_EQ(TIniStore::IntegerOf("", 7), 7);
    EXPECT_EQ(TIniStore::FloatOf("2,5", 0), 2.5);
}

TEST_F(IniStoreTest, WrittenFloatsReadBackBitForBit)
{
    // The shortest text that reads back as the same double: never more than
    // 17 significant digits, one separator, an optional exponent, so readers
    // of the 15-digit form read it too.
    const double values[] = {0.1 + 0.2, 1.0 / 3, 2.0 / 3 * 1e-300, 5e-324, 1.7976931348623157e308,
                             -0.0, 0.5, 123456789012345678.0, -9.87654321e-7, 0.30000000000000004};
    // Each round of the loop writes and reads the same values under a different separator.
    for (const char sep : {'.', ','}) {
        platform::SetDecimalSeparator(sep);
        TIniStore ini(Path());
        for (std::size_t i = 0; i < std::size(values); ++i)
            ini.WriteFloat("F", "v" + std::to_string(i), values[i]);
        ini.FlushFile();
        TIniStore again(Path());
        for (std::size_t i = 0; i < std::size(values); ++i) {
            const std::string key = "v" + std::to_string(i);
            const std::string text = again.ReadString("F", key, "");
            const double back = again.ReadFloat("F", key, 42);
            // memcmp compares the bits, so -0.0 must come back negative and 5e-324 exact.
            EXPECT_EQ(std::memcmp(&back, &values[i], sizeof back), 0) << text;
            const std::string digits = text.substr(0, text.find('E'));
            // The limit allows 17 significant digits plus the leading "0" that values below 1
            // carry.
            EXPECT_LE(std::count_if(digits.begin(), digits.end(), ::isdigit), 17 + 1) << text; // "0." before
            // The written text holds only the separator in force, never the other one.
            EXPECT_EQ(text.find(sep == '.' ? ',' : '.'), std::string::npos) << text;
            EXPECT_EQ(text.find_first_not_of("0123456789-+E.,"), std::string::npos) << text;
        }
        // 0.1 + 0.2 needs all 17 digits to read back as itself.
        EXPECT_EQ(again.ReadString("F", "v0", ""), sep == '.' ? "0.30000000000000004" : "0,30000000000000004");
        // The smallest subnormal needs one digit and an exponent.
        EXPECT_EQ(again.ReadString("F", "v3", ""), "5E-324");
    }
    // The display form keeps its 15 digits.
    EXPECT_EQ(TIniStore::FloatToText(0.1 + 0.2, '.'), "0.3");
}

TEST_F(IniStoreTest, FlushReplacesTheFileWholeAndKeepsChangesOnFailure)
{
    Put("[Old]\r\nk=1\r\n");
    {
        TIniStore ini(Path());
        ini.WriteString("Old", "k", "2");
        ini.SetFileName(Path("b.ini")); // flushes a.ini, then binds b.ini
        ini.WriteString("New", "n", "3");
    }
    // Destroying the store flushed b.ini, and a.ini got k=2 when the store switched files.
    EXPECT_EQ(Get(), "[Old]\r\nk=2\r\n\r\n");
    EXPECT_EQ(Get("b.ini"), "[New]\r\nn=3\r\n\r\n");
    auto files = Files();
    std::sort(files.begin(), files.end());
    // The flush writes through a temporary file that is gone afterwards.
    EXPECT_EQ(files, (V{"a.ini", "b.ini"})); // no temporary file left behind

    {
        TIniStore fresh;
        fresh.BindNewFile(Path()); // a.ini is not read: none of its keys survive
        EXPECT_EQ(fresh.ReadString("Old", "k", "none"), "none");
        fresh.WriteString("Only", "o", "1");
    }
    // Whatever a.ini held before is replaced by the new store's content.
    EXPECT_EQ(Get(), "[Only]\r\no=1\r\n\r\n");

    // Paths longer than 255 characters are used whole.
    const fs::path deep = dir / std::string(200, 'd');
    fs::create_directories(deep);
    const std::string longName = (deep / (std::string(100, 'n') + ".ini")).string();
    // The path is checked to be over 300 characters before it is used.
    ASSERT_GT(longName.size(), 300u);
    {
        TIniStore ini(longName);
        ini.WriteString("S", "k", "v");
    }
    // A new store reads the value back from the long path.
    EXPECT_EQ(TIniStore(longName).ReadString("S", "k", ""), "v");
    fs::remove_all(deep);

    // The target cannot be replaced (a folder holds its name): the error is
    // raised, the changes stay pending and no temporary file remains.
    TIniStore ini(Path("c.ini"));
    ini.WriteString("S", "k", "v");
    // A folder with contents at c.ini cannot be replaced by a file.
    fs::create_directories(dir / "c.ini" / "inside");
    EXPECT_THROW(ini.FlushFile(), EIniFileError);
    // After the failed flush the write is still pending, so a later flush can retry it.
    EXPECT_TRUE(ini.HasChanged());
    files = Files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (V{"a.ini", "b.ini", "c.ini"}));
    // A path that exists but cannot be read raises an error; a missing path would just give an
    // empty store.
    EXPECT_THROW(TIniStore{Path("c.ini")}, EIniFileError); // unreadable is an error, missing is not
    // So is what is no file: never waited on or read without end.
    ASSERT_EQ(::mkfifo(Path("pipe.ini").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", Path("zero.ini"));
    for (const std::string name : {"pipe.ini", "zero.ini"})
        try {
            TIniStore{Path(name)};
            ADD_FAILURE() << name << " was read";
        } catch (const EIniFileError &e) {
            // Both are refused with the same message before any read.
            EXPECT_EQ(std::string(e.what()), "Cannot read file \"" + Path(name) + "\": it is not a file");
        }
    fs::remove(Path("pipe.ini"));
    fs::remove(Path("zero.ini"));
    // SetFileName flushes first, so the failed flush raises the error and leaves the store bound
    // to c.ini.
    EXPECT_THROW(ini.SetFileName(Path("d.ini")), EIniFileError); // stays bound, changes kept
    EXPECT_EQ(ini.FileName(), Path("c.ini"));
    EXPECT_TRUE(ini.HasChanged());

    // A read-only file is not replaced, whoever runs the program.
    Put("[S]\r\nk=old\r\n", "ro.ini");
    // Only read permission is left for everyone.
    fs::permissions(Path("ro.ini"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    TIniStore ro(Path("ro.ini"));
    ro.WriteString("S", "k", "new");
    try {
        ro.FlushFile();
        ADD_FAILURE() << "replaced a read-only file";
    } catch (const EIniFileError &e) {
        // The store checks the file's mode itself, so even a process that could override
        // permissions refuses to write.
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + Path("ro.ini") + "\": the file is read-only");
    }
    EXPECT_TRUE(ro.HasChanged());
    // The read-only file keeps its old content.
    EXPECT_EQ(Get("ro.ini"), "[S]\r\nk=old\r\n");
}

TEST_F(IniStoreTest, FlushKeepsALinkAndTheFileMode)
{
    // The settings reached through a link in another folder: the file the
    // link names is replaced, in its own folder, with its own mode; the link
    // stays a link.
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "links");
    Put("[S]\r\nk=1\r\n", "real/a.ini");
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(Path("real/a.ini"), mode);
    // A relative link in another folder names the real file.
    fs::create_symlink("../real/a.ini", Path("links/a.ini"));
    {
        TIniStore ini(Path("links/a.ini"));
        EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
        ini.WriteString("S", "k", "2");
    }
    // The link itself remains and still points to the same target.
    EXPECT_TRUE(fs::is_symlink(Path("links/a.ini")));
    EXPECT_EQ(fs::read_symlink(Path("links/a.ini")), fs::path("../real/a.ini"));
    EXPECT_EQ(Get("real/a.ini"), "[S]\r\nk=2\r\n\r\n");
    // The replacement takes the real file's mode, 0640, not the mode of a new temporary file.
    EXPECT_EQ(fs::status(Path("real/a.ini")).permissions() & fs::perms::all, mode);
    // Nothing left beside either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
    // No temporary is left beside the link or beside the real file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "links"), fs::directory_iterator()), 1);

    // A new file gets the usual mode of a user's file, not that of a
    // temporary one.
    const mode_t mask = ::umask(027);
    {
        // The umask is 027 while the store creates the file.
        TIniStore ini(Path("new.ini"));
        ini.WriteString("S", "k", "v");
    }
    ::umask(mask);
    // 0666 with 027 masked out gives 0640, the same mode as above.
    EXPECT_EQ(fs::status(Path("new.ini")).permissions() & fs::perms::all, mode);
}

TEST_F(IniStoreTest, AppIniFileIsNamedAfterTheProgram)
{
    // The default name comes from the running program, here the test binary test_components, with
    // ".ini" appended.
    const std::string name = TAppIniFile::DefaultFileName();
    EXPECT_EQ(fs::path(name).extension(), ".ini");
    EXPECT_EQ(fs::path(name).stem(), "test_components");
}

} // namespace
