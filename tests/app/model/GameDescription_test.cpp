/*
 * Tests how game description lines of the form "[Key=Value]" are read and written back.
 * ExtractOptionValue, LineHasKey and the strict TryParseInt32/TryParseBool are the pieces that
 * ParseOptionLine and ParseVdrOptionLine use to fill TGameState, TOptionsPageValues and TBaseState
 * from lines. RefreshOptionLines and RefreshVdrOptionLines go the other way, writing page values
 * back into existing lines. The active TKeyNames preset (default, .vdr, .pdb or .pgv) decides
 * which key texts are looked for, so it must be set before parsing or refreshing.
 */
#include <gtest/gtest.h>

#include "app/model/GameDescription.h"

namespace {

struct ValueCase {
    const char *line;
    const char *value;
};

// The value runs from the last '=' that comes before the first ']' up to that ']'. So
// "[GameName=x]=y]" gives "x", a line with no '=' gives an empty value, and spaces inside the
// value are kept.
TEST(GameDescriptionTest, OptionValueIsTextAfterLastEqualsBeforeFirstBracket)
{
    const ValueCase cases[] = {
        {"[A=B=C]", "C"},
        {"NumberOfBalls1=6", "6"},
        {"[GameName=a=b]", "b"},
        {"[GameName=x]y]", "x"},
        {"[GameName=x]=y]", "x"},
        {"[GameName]", ""},
        {"[GameName=]", ""},
        {"[GameName= spaced ]", " spaced "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtractOptionValue(c.line), c.value) << c.line;
    // MakeOptionLine adds no spaces, so its output reads back through ExtractOptionValue to the
    // same value.
    EXPECT_EQ(MakeOptionLine("Key", "V"), "[Key=V]");
}

TEST(GameDescriptionTest, KeyIsFoundAnywhereWithoutCase)
{
    // The result is the 1-based position where the key starts, or 0 when it is absent. Here the
    // key starts at index 1, giving 2; in the next line it starts at index 3, giving 4.
    EXPECT_EQ(LineHasKey("Game Data Start", "[game data start]"), 2u);
    EXPECT_EQ(LineHasKey("numberofballs1", "xx NUMBEROFBALLS1=3"), 4u);
    // Only letter case is ignored, so a different final digit means no match.
    EXPECT_EQ(LineHasKey("EndOfBalls2", "[EndOfBalls1=49]"), 0u);
    // Cyrillic letters fold too (CP1251 bytes: "ИГРА" / "игра").
    EXPECT_GT(LineHasKey("\xE8\xE3\xF0\xE0", "[\xC8\xC3\xD0\xC0]"), 0u);
    // So do the code page's other Cyrillic letters ("їжак" / "ЇЖАК").
    EXPECT_EQ(LineHasKey("\xBF\xE6\xE0\xEA", "[\xAF\xC6\xC0\xCA]"), 2u);
    // Folding also works from an upper-case key to lower-case text: the match at index 2 gives 3.
    EXPECT_EQ(LineHasKey("\xAF\xC6", "x \xBF\xE6"), 3u);
}

TEST(GameDescriptionTest, NumbersAreReadStrictly)
{
    // Accepted inputs are an optional sign, leading zeros and the full int32 range, including its
    // most negative value.
    const std::pair<const char *, int> good[] = {
        {"6", 6}, {"-3", -3}, {"+7", 7}, {"05", 5}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}};
    for (const auto &[text, expected] : good) {
        std::int32_t v = 0;
        EXPECT_TRUE(TryParseInt32(text, v)) << text;
        EXPECT_EQ(v, expected) << text;
    }
    // Whitespace, trailing characters, a lone sign, overflow by one, exponents and hex are all
    // refused, and the output keeps its earlier value of 42.
    for (const char *bad : {"", "6x", " 6", "6 ", "-", "+", "six", "2147483648", "1e3", "0x10"}) {
        std::int32_t v = 42;
        EXPECT_FALSE(TryParseInt32(bad, v)) << bad;
        EXPECT_EQ(v, 42) << bad;
    }

    // Booleans are read as true/false in any case, or as an integer where anything non-zero is
    // true.
    const std::pair<const char *, bool> bools[] = {
        {"true", true}, {"FALSE", false}, {"True", true}, {"1", true}, {"-2", true}, {"0", false}};
    for (const auto &[text, expected] : bools) {
        bool b = !expected;
        EXPECT_TRUE(TryParseBool(text, b)) << text;
        EXPECT_EQ(b, expected) << text;
    }
    bool b = true;
    EXPECT_FALSE(TryParseBool("yes", b));
    EXPECT_FALSE(TryParseBool("", b));
    // Both failed parses left b as it was.
    EXPECT_TRUE(b);
}

// Lines go through ParseOptionLine in order, all with the same default key names, so a later line
// overwrites what an earlier one set.
class ApplyDescription : public ::testing::Test {
protected:
    void Apply(std::initializer_list<const char *> lines)
    {
        for (const char *l : lines)
            ParseOptionLine(l, keys, game, page);
    }
    TKeyNames keys;
    TGameState game;
    TOptionsPageValues page;
};

TEST_F(ApplyDescription, EveryKeySetsGameStateAndPage)
{
    Apply({"[GameName=Lotto 6/45]", "[NumberOfBalls1=5]", "[NumberOfBalls2=2]",
           "[EndOfBalls1=45]", "[EndOfBalls2=10]", "[StartOfBalls1=0]", "[StartOfBalls2=3]",
           "[MultipleAppearance=TRUE]", "[DrawingDates=Wed,Sat]", "[GameType=Pick6]"});
    EXPECT_EQ(game.GameName, "Lotto 6/45");
    EXPECT_EQ(game.NumberOfBalls1, 5);
    EXPECT_EQ(game.NumberOfBalls2, 2);
    EXPECT_EQ(game.EndOfBalls1, 45);
    EXPECT_EQ(game.StartOfBalls1, 0);
    EXPECT_EQ(game.StartOfBalls2, 3);
    EXPECT_TRUE(game.MultipleAppearance);
    // Day indices start with Sunday as 0, so Wed is 3 and Sat is 6.
    EXPECT_EQ(game.DrawingDays, (std::vector<std::int32_t>{3, 6}));

    EXPECT_EQ(page.edtGameName, "Lotto 6/45");
    EXPECT_EQ(page.speNumberOfBalls1, 5);
    EXPECT_EQ(page.speNumberOfBalls2, 2);
    EXPECT_EQ(page.speEndOfBalls1, 45);
    // The highest bonus number has no game value but must reach the page, or
    // the next save writes the page's default back into the file.
    EXPECT_EQ(page.speEndOfBalls2, 10);
    EXPECT_EQ(page.speStartOfBalls1, 0);
    EXPECT_EQ(page.speStartOfBalls2, 3);
    EXPECT_TRUE(page.cbxMultipleAppearance);
    EXPECT_EQ(page.clbxDrawingDates, (std::array<bool, 7>{false, false, false, true, false, false, true}));
}

TEST_F(ApplyDescription, DaysAreHeldInWeekOrderWhateverTheText)
{
    // Day names are matched in any case and with surrounding spaces. The second line's Tue neither
    // clears the earlier days nor is stored twice, and the days are kept sorted.
    Apply({"[drawingdates=sat, TUE ,sun]", "[DrawingDates=Tue]"});
    EXPECT_EQ(game.DrawingDays, (std::vector<std::int32_t>{0, 2, 6}));
    EXPECT_EQ(page.clbxDrawingDates, (std::array<bool, 7>{true, false, true, false, false, false, true}));
}

// A value that fails to parse changes neither the game nor the page, and the lines after it still
// apply.
TEST_F(ApplyDescription, BadValueIsIgnoredAndOtherKeysStillApply)
{
    game.NumberOfBalls1 = 7;
    page.speNumberOfBalls1 = 7;
    Apply({"[NumberOfBalls1=six]", "[NumberOfBalls2=6x]", "[MultipleAppearance=maybe]",
           "[EndOfBalls1=40]"});
    // The 7 set before parsing survives "six".
    EXPECT_EQ(game.NumberOfBalls1, 7);
    EXPECT_EQ(page.speNumberOfBalls1, 7);
    EXPECT_EQ(game.NumberOfBalls2, 0);
    EXPECT_FALSE(game.MultipleAppearance);
    EXPECT_EQ(game.EndOfBalls1, 40);
}

TEST_F(ApplyDescription, OneLineCanMatchSeveralKeys)
{
    // The game name holds the text of the days key, so the days apply too.
    Apply({"[GameName=DrawingDates Mon]"});
    EXPECT_EQ(game.GameName, "DrawingDates Mon");
    EXPECT_EQ(game.DrawingDays, (std::vector<std::int32_t>{1}));
}

TEST_F(ApplyDescription, VdrKeysGoToBaseStateAndPage)
{
    // The .vdr preset adds the dbf table keys. ParseVdrOptionLine stores those in TBaseState and
    // still passes the shared keys to the game.
    SetVdrKeyNames(keys);
    TBaseState base;
    for (const char *l : {"[DataFileName=draws.dbf]", "[dbfYEAR=none]", "[dbfDRAW=TIRAZH]",
                          "[dbfDATE=DT]", "[dbfBall=B]", "[NumberOfBalls1=5]", "[DrawingDates=Fri]"})
        ParseVdrOptionLine(l, keys, game, page, base);
    EXPECT_EQ(base.DbfDataFileName, "draws.dbf");
    // Field values are kept as text; "none" gets no special treatment here.
    EXPECT_EQ(base.DbfYearField, "none");
    EXPECT_EQ(base.DbfDrawField, "TIRAZH");
    EXPECT_EQ(base.DbfDateField, "DT");
    EXPECT_EQ(base.DbfBallPrefix, "B");
    EXPECT_EQ(page.edtDBFFileName, "draws.dbf");
    EXPECT_EQ(page.edtBallFieldName, "B");
    EXPECT_EQ(game.NumberOfBalls1, 5);
    EXPECT_EQ(game.DrawingDays, (std::vector<std::int32_t>{5}));
}

// SetPdbKeyNames renames only some keys, so DrawingDates keeps its custom text. SetPgvKeyNames
// then restores the default name for every slot shown.
TEST(GameDescriptionTest, PdbPresetRenamesOnlyItsSlots)
{
    TKeyNames keys;
    keys.DrawingDates = "kept";
    SetPdbKeyNames(keys);
    EXPECT_EQ(keys.OptionsStart, "dbVersion");
    EXPECT_EQ(keys.OptionsEnd, "TicketData");
    EXPECT_EQ(keys.NumberOfBalls1, "NumberOfBallsH1");
    EXPECT_EQ(keys.EndOfBalls1, "RangeOfBalls1");
    EXPECT_EQ(keys.StartOfBalls1, "StartOfBalls");
    EXPECT_EQ(keys.DrawingDates, "kept");
    SetPgvKeyNames(keys);
    EXPECT_EQ(keys.OptionsStart, "Options Start");
    EXPECT_EQ(keys.DrawingDates, "DrawingDates");
}

TEST(GameDescriptionTest, RefreshRewritesKnownLinesFromThePage)
{
    TKeyNames keys;
    TOptionsPageValues page;
    page.edtGameName = "New";
    page.speNumberOfBalls1 = 5;
    page.speEndOfBalls2 = 20;
    page.cbxMultipleAppearance = true;
    std::vector<std::string> lines = {
        "[GameName=Old]", "[GameType=Pick6]", "[NumberOfBalls1=6]", "[EndOfBalls2=36]",
        "[MultipleAppearance=false]", "[DrawingDates=Tue,Sat]", "free text", "",
        // Holds the game-name and the days key: written as the game-name line,
        // the days having a line of their own above.
        "[GameName=DrawingDates]"};
    // Lines with a known key take the page's value. GameType, free text and empty lines pass
    // unchanged, the days become an empty list, and a boolean is written as lower-case "true".
    RefreshOptionLines(lines, keys, page);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[GameName=New]", "[GameType=Pick6]", "[NumberOfBalls1=5]",
                         "[EndOfBalls2=20]", "[MultipleAppearance=true]", "[DrawingDates=]",
                         "free text", "", "[GameName=New]"}));

    page.clbxDrawingDates[1] = page.clbxDrawingDates[5] = true;
    RefreshOptionLines(lines, keys, page);
    // Days are written as three-letter names in week order, joined by commas.
    EXPECT_EQ(lines[5], "[DrawingDates=Mon,Fri]");
    // Keys missing from the description are not added.
    EXPECT_EQ(lines.size(), 9u);
}

// Each case is refreshed twice to check that a second save leaves the lines as the first one did.
TEST(GameDescriptionTest, RefreshKeepsEveryKeyALineGaveItsValue)
{
    TKeyNames keys;
    TOptionsPageValues page;
    page.speNumberOfBalls2 = 1;
    page.speEndOfBalls2 = 20;
    page.edtGameName = "Super DrawingDates";
    page.clbxDrawingDates[3] = true;
    // Each case: the lines, and what the refresh makes of them.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        // Two keys, each with its own value once written.
        {{"[NumberOfBalls2=1][EndOfBalls2=20]"}, {"[NumberOfBalls2=1]", "[EndOfBalls2=20]"}},
        // A game name holding a key word: the name stays, the days get a line.
        {{"[GameName=Super DrawingDates]"}, {"[GameName=Super DrawingDates]", "[DrawingDates=Wed]"}},
        // ...unless they have one already, so saves do not add lines.
        {{"[GameName=Super DrawingDates]", "[DrawingDates=Wed]"},
         {"[GameName=Super DrawingDates]", "[DrawingDates=Wed]"}},
    };
    for (const auto &[in, out] : cases) {
        std::vector<std::string> lines = in;
        RefreshOptionLines(lines, keys, page);
        EXPECT_EQ(lines, out) << in.front();
        RefreshOptionLines(lines, keys, page);
        EXPECT_EQ(lines, out) << "again: " << in.front();
    }
    // A key whose value the reader did not take is not added.
    page.edtGameName = "Plain";
    // The reader takes "NumberOfBalls2 x" as this line's value, which is no number, so neither
    // ball key was taken. Only the game name is written back.
    std::vector<std::string> untaken = {"[GameName=NumberOfBalls2 x][NumberOfBalls1=6]"};
    RefreshOptionLines(untaken, keys, page);
    EXPECT_EQ(untaken, std::vector<std::string>{"[GameName=Plain]"});

    // The .vdr keys too: a game name that names a field key keeps its line.
    SetVdrKeyNames(keys);
    page.edtYearFieldName = "YR";
    std::vector<std::string> lines = {"[GameName=dbfYEAR table]"};
    // A game name that contains a .vdr key text keeps its own line, and the dbfYEAR key gets a
    // separate line holding the page's field name.
    ASSERT_TRUE(RefreshVdrOptionLines(lines, keys, page));
    EXPECT_EQ(lines, (std::vector<std::string>{"[GameName=Plain]", "[dbfYEAR=YR]"}));
}

TEST(GameDescriptionTest, VdrRefreshKeepsLinesOfEmptyEdits)
{
    TKeyNames keys;
    SetVdrKeyNames(keys);
    TOptionsPageValues page;
    page.edtDBFFileName = "table";
    page.edtYearFieldName = "";
    std::vector<std::string> lines = {"[DataFileName=old.dbf]", "[dbfYEAR=YEAR]", "[dbfBall=P]"};
    // An empty edit leaves its line's value as it was. The file name gets ".dbf" appended, and
    // dbfBall takes the page's default ball field name because the test never sets it.
    ASSERT_TRUE(RefreshVdrOptionLines(lines, keys, page));
    EXPECT_EQ(lines, (std::vector<std::string>{"[DataFileName=table.dbf]", "[dbfYEAR=YEAR]",
                                               "[dbfBall=BALL]"}));
}

TEST(GameDescriptionTest, DefaultsAndNames)
{
    std::vector<std::string> lines{"x"};
    // The earlier "x" line is replaced by the 22-line template, whose data file name is built from
    // the given base name.
    ASSERT_TRUE(WriteDefaultOptions(lines, "lotto"));
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines.front(), "[Options Start]");
    EXPECT_EQ(lines[16], "[DataFileName=lotto.dbf]");
    EXPECT_EQ(lines.back(), "[Options End]");

    // ".dbf" is added unless the name already ends in lower-case ".dbf". A dot in a directory part
    // does not count as an extension.
    const std::pair<const char *, const char *> dbf[] = {
        {"base", "base.dbf"}, {"base.dbf", "base.dbf"}, {"base.DBF", "base.DBF.dbf"},
        {"dir.x/base", "dir.x/base.dbf"}};
    for (const auto &[in, out] : dbf)
        EXPECT_EQ(AddDbfExt(in), out) << in;
    // Either kind of separator ends the directory part, and only the last extension is stripped.
    EXPECT_EQ(BaseFileName("C:\\b\\lotto.pgv"), "lotto");
    EXPECT_EQ(BaseFileName("/home/u/my.base.pgv"), "my.base");
    EXPECT_EQ(BaseFileName("noext"), "noext");

    TOptionsPageValues page;
    page.edtGameName = "x";
    page.clbxDrawingDates[2] = true;
    // Resetting brings the page back to default-constructed values, except EndOfBalls1 becomes 36
    // and the five dbf name edits become empty.
    ResetOptionsPage(page);
    TOptionsPageValues expected;
    expected.speEndOfBalls1 = 36;
    expected.edtDBFFileName = expected.edtDateFieldName = expected.edtYearFieldName =
        expected.edtDrawFieldName = expected.edtBallFieldName = "";
    EXPECT_EQ(page, expected);
}

} // namespace
