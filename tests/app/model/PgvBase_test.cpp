/*
 * Checks reading and writing of the .pgv draw base. ReadPgvBase fills a TDrawBaseState and a
 * TExMemoryData table from text lines, and WritePgvBase writes them back as CRLF-ended text. The
 * fixture gives each test an empty directory named after the process and the test, a fresh state
 * and table, and helpers to split a file into lines, write the base to out.pgv and return its
 * bytes, and fetch one record by number. The tests cover byte-exact round trips, normalising,
 * errors that stop a read but keep the earlier draws, count limits, bases from another format, and
 * descriptions placed after the data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/model/PgvBase.h"
#include "ScriptedUi.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"
#include "platform/CodePage.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR bytes, so written files are compared byte for byte.
std::string ReadBytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::string line;
    // A CR, an LF or a CRLF pair each ends one line. For example, "a\r\n\r\nb" splits into "a", ""
    // and "b".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // A last line without a break is kept, but text ending in a break adds no empty line after it.
    if (!line.empty())
        out.push_back(line);
    return out;
}

fs::path Fixture(const char *name) { return fs::path(PROGNOVIK_FIXTURES) / "pgv" / name; }

std::int32_t Day(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

class PgvBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep runs and tests from sharing a directory; anything
        // left by an earlier run is removed first.
        dir = fs::temp_directory_path() /
              ("pgvbase_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void Read(const fs::path &file) { ReadPgvBase(state, table, Lines(ReadBytes(file))); }
    std::string Write()
    {
        const fs::path out = dir / "out.pgv";
        // A failed write is reported by the expectation, and the bytes are still read and
        // returned.
        EXPECT_TRUE(WritePgvBase(state, table, out.string()));
        return ReadBytes(out);
    }
    TDrawRecord At(int recNo)
    {
        // Records are numbered from 1: At(1) is the first draw, which the reread check in the
        // several-keys test relies on.
        table.SetRecNo(recNo);
        return ReadDrawRecord(table);
    }

    fs::path dir;
    TDrawBaseState state;
    TExMemoryData table;
};

TEST_F(PgvBaseTest, ReadsABaseAndWritesItBackByteForByte)
{
    Read(Fixture("lotto.pgv"));
    EXPECT_EQ(platform::ToUtf8(state.Game.GameName), "Гослото 6 из 45");
    EXPECT_EQ(state.Game.BallsPerDraw, 7);
    EXPECT_EQ(state.Game.EndOfBalls1, 45);
    EXPECT_EQ(state.Game.DrawingDays, (std::vector<std::int32_t>{3, 6}));
    EXPECT_EQ(state.Page.speEndOfBalls2, 20);
    EXPECT_TRUE(state.Base.FromTextBase);
    EXPECT_EQ(state.Base.DrawsRead, 5);
    EXPECT_EQ(table.RecordCount(), 5);
    // Date, year and draw number come first, then one entry per ball field.
    EXPECT_EQ(At(1), (TDrawRecord{Day(2003, 12, 31), 2003, 104, {2, 9, 17, 30, 41, 44, 5}}));
    // An empty ball inside the line and one missing at its end.
    EXPECT_EQ(At(3).Balls, (std::vector<std::optional<std::int32_t>>{1, 6, std::nullopt, 28, 33, 40,
                                                                     std::nullopt}));

    // Writing the base just read must give the fixture's exact bytes.
    EXPECT_EQ(Write(), ReadBytes(Fixture("lotto.pgv")));
}

TEST_F(PgvBaseTest, NormalisesWhatItReads)
{
    Read(Fixture("messy.pgv"));
    // The writer's form: one key per line, CRLF ends, day and month without leading zeros, and
    // each empty ball as an empty field, so both lines still carry seven ball fields.
    EXPECT_EQ(Write(), platform::Cp1251("[Options Start]\r\n"
                                        "[GameName=Гослото 6 из 45]\r\n"
                                        "[NumberOfBalls1=6]\r\n"
                                        "[NumberOfBalls2=1]\r\n"
                                        "[EndOfBalls1=45]\r\n"
                                        "[Options End]\r\n"
                                        "[Game Data Start]\r\n"
                                        "3.1.2004;2004;1;3;17;22;30;41;45;11\r\n"
                                        "7.1.2004;2004;2;1;6;;28;33;40;\r\n"
                                        "[Game Data End]\r\n"));
}

TEST_F(PgvBaseTest, BadLineStopsTheReadAndKeepsTheDrawsBefore)
{
    try {
        Read(Fixture("baddate.pgv"));
        FAIL() << "no error";
    } catch (const EPgvError &e) {
        // The message names the failing line by its number in the file.
        EXPECT_NE(std::string(e.what()).find("Line 8"), std::string::npos) << e.what();
    }
    // The two draws before the bad line stay, both in the table and in DrawsRead.
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(state.Base.DrawsRead, 2);
    // The table is left browsing, not mid-insert, so it can be used at once.
    EXPECT_EQ(table.State(), platform::dsBrowse);
    EXPECT_EQ(At(2).Draw, 2);
}

// The program reads a base straight from its file: the same base, the
// same error naming the same line as when read from its lines.
TEST_F(PgvBaseTest, ReadsStraightFromTheFileAsFromItsLines)
{
    // The two strings are the messages for a file that cannot be opened or cannot be read.
    const auto fromFile = [this](const char *name) {
        ReadPgvBase(state, table, TTextLines::OfFile(Fixture(name).string(), "cannot open", "cannot read"));
    };
    fromFile("lotto.pgv");
    EXPECT_EQ(state.Base.DrawsRead, 5);
    EXPECT_EQ(Write(), ReadBytes(Fixture("lotto.pgv")));

    table.Close();
    std::string fromLines;
    try {
        Read(Fixture("baddate.pgv"));
    } catch (const EPgvError &e) {
        fromLines = e.what();
    }
    table.Close();
    try {
        fromFile("baddate.pgv");
        FAIL() << "no error";
    } catch (const EPgvError &e) {
        // Both reads must fail with the very same message, line number included.
        EXPECT_EQ(e.what(), fromLines);
    }
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(state.Base.DrawsRead, 2);
}

TEST_F(PgvBaseTest, MissingKeysKeepThePreviousGame)
{
    state.Game.NumberOfBalls2 = 1;
    state.Game.DrawingDays = {2};
    // Only the main count is given. The bonus count of 1 is kept, while the drawing days, also
    // absent, end up empty.
    ReadPgvBase(state, table, {"[Options Start]", "[NumberOfBalls1=5]", "[Options End]"});
    // Three leading fields plus 5 + 1 = 6 ball fields.
    EXPECT_EQ(table.FieldCount(), 3 + 6);
    EXPECT_TRUE(state.Game.DrawingDays.empty());
    EXPECT_EQ(table.RecordCount(), 0);

    // An empty table writes the description and the markers only.
    EXPECT_EQ(Write(), "[Options Start]\r\n[NumberOfBalls1=5]\r\n[Options End]\r\n"
                       "[Game Data Start]\r\n[Game Data End]\r\n");
}

TEST_F(PgvBaseTest, BaseOfAnotherFormatIsSavedWithPgvMarkersAndItsOwnKeys)
{
    // As a .pdb read leaves it: its own key names and description lines.
    SetPdbKeyNames(state.Keys);
    // These description lines are written between the .pgv markers in the same order.
    state.IntReadOptions = {"[dbVersion=2]", "[NumberOfBallsH1=6]", "[GameName=Old]"};
    state.Page.edtGameName = "New";
    TGameState game;
    SetupTableFields(table, game);
    // The GameName line takes the page's name New, not the Old read from the lines.
    EXPECT_EQ(Write(), "[Options Start]\r\n[dbVersion=2]\r\n[NumberOfBallsH1=6]\r\n[GameName=New]\r\n"
                       "[Options End]\r\n[Game Data Start]\r\n[Game Data End]\r\n");
    EXPECT_EQ(state.Keys.OptionsStart, "Options Start");
}

TEST_F(PgvBaseTest, FileWithoutAnyStartMarkerHoldsNoBase)
{
    const std::vector<std::vector<std::string>> files = {
        {},                                        // empty
        {"\x89PNG", "garbage", "[GameName=Fake]"}, // neither start marker
        {"[Options End]", "[Game Data End]"},      // end markers only
    };
    for (const auto &raw : files) {
        state.Game.GameName = "Previous";
        state.Page.edtGameName = "Previous";
        try {
            ReadPgvBase(state, table, raw);
            ADD_FAILURE() << "no error for " << raw.size() << " lines";
        } catch (const EPgvError &e) {
            EXPECT_STREQ(e.what(), "The file holds no draw base");
        }
        // A file holding no base also clears the previous game name, the page name and the
        // description lines.
        EXPECT_EQ(state.Game.GameName, "");
        EXPECT_EQ(state.Page.edtGameName, "");
        EXPECT_TRUE(state.IntReadOptions.empty());
    }
    // Markers alone make an (empty) base.
    ReadPgvBase(state, table, {"[game data start]"});
    // Markers match regardless of letter case, and a start marker alone opens an empty table.
    EXPECT_TRUE(table.Active());
}

TEST_F(PgvBaseTest, CountsATableCannotHoldFailTheReadBeforeReachingTheGame)
{
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        // The sum of these passes "at most 252" and wraps when cast.
        {{"[NumberOfBalls1=-2147483648]", "[NumberOfBalls2=-1]"},
         "NumberOfBalls1=-2147483648: the number of balls must lie between 0 and 252"},
        {{"[NumberOfBalls1=2147483647]", "[NumberOfBalls2=1]"},
         "NumberOfBalls1=2147483647: the number of balls must lie between 0 and 252"},
        {{"[NumberOfBalls2=-1]"}, "NumberOfBalls2=-1: the number of bonus balls must lie between 0 and 252"},
        {{"[NumberOfBalls1=200]", "[NumberOfBalls2=53]"},
         "NumberOfBalls1=200, NumberOfBalls2=53: a draw holds at most 252 balls"},
        {{"[EndOfBalls1=2147483647]"}, "EndOfBalls1=2147483647: the highest ball number must lie between 0 and 9999"},
        {{"[EndOfBalls1=-1]"}, "EndOfBalls1=-1: the highest ball number must lie between 0 and 9999"},
    };
    // Set once: each refused case must leave it as is even though each case carries a GameName
    // line, so the whole description is checked before any key is taken.
    state.Game.GameName = "previous";
    for (const auto &[description, message] : cases) {
        std::vector<std::string> raw = {"[Options Start]", "[GameName=absurd]"};
        raw.insert(raw.end(), description.begin(), description.end());
        raw.push_back("[Options End]");
        try {
            ReadPgvBase(state, table, raw);
            ADD_FAILURE() << "no error: " << message;
        } catch (const EPgvError &e) {
            EXPECT_STREQ(e.what(), message);
        }
        // The table stays closed and the game keeps its starting counts of 6, 6 and 49.
        EXPECT_FALSE(table.Active());
        EXPECT_EQ(state.Game.BallsPerDraw, 6);
        EXPECT_EQ(state.Game.NumberOfBalls1, 6);
        EXPECT_EQ(state.Game.EndOfBalls1, 49);
        EXPECT_EQ(state.Game.GameName, "previous");
    }
    // The limits themselves are a game.
    ReadPgvBase(state, table, {"[Options Start]", "[NumberOfBalls1=250]", "[NumberOfBalls2=2]",
                               "[EndOfBalls1=9999]", "[Options End]"});
    // 250 + 2 = 252 ball fields and a highest number of 9999 are accepted, while 200 + 53 = 253
    // above is refused.
    EXPECT_EQ(table.FieldCount(), 3 + 252);
}

TEST_F(PgvBaseTest, ALineWithSeveralKeysKeepsThemAllThroughASave)
{
    // This opens with 7 balls; written as the line of its last key, the
    // bonus-ball count was lost and the saved base no longer opened.
    ReadPgvBase(state, table,
                {"[Options Start]", "[GameName=Lotto NumberOfBalls1 DrawingDates Sat]", "[NumberOfBalls1=6]",
                 "[NumberOfBalls2=1][EndOfBalls2=20]", "[EndOfBalls1=45]", "[Options End]", "[Game Data Start]",
                 "5.1.2004;2004;1;3;17;22;30;41;45;7", "[Game Data End]"});
    // All keys on one line are taken, so the bonus ball gives seven ball fields.
    ASSERT_EQ(state.Game.BallsPerDraw, 7);
    const std::string first = Write();
    // The two keys read from one line are written on separate lines.
    EXPECT_EQ(first, "[Options Start]\r\n[GameName=Lotto NumberOfBalls1 DrawingDates Sat]\r\n"
                     "[DrawingDates=Sat]\r\n[NumberOfBalls1=6]\r\n[NumberOfBalls2=1]\r\n[EndOfBalls2=1]\r\n"
                     "[EndOfBalls1=45]\r\n[Options End]\r\n[Game Data Start]\r\n"
                     "5.1.2004;2004;1;3;17;22;30;41;45;7\r\n[Game Data End]\r\n");

    TDrawBaseState again;
    TExMemoryData table2;
    // Rereading the written text must give the same game, page and first draw, and writing it
    // again must give the same bytes.
    ReadPgvBase(again, table2, Lines(first));
    EXPECT_EQ(again.Game.BallsPerDraw, 7);
    EXPECT_EQ(again.Game.GameName, state.Game.GameName);
    EXPECT_EQ(again.Game.DrawingDays, state.Game.DrawingDays);
    EXPECT_EQ(again.Page, state.Page);
    table2.First();
    EXPECT_EQ(ReadDrawRecord(table2), At(1));
    const fs::path out = dir / "again.pgv";
    ASSERT_TRUE(WritePgvBase(again, table2, out.string()));
    EXPECT_EQ(ReadBytes(out), first); // and stays as it is
}

TEST_F(PgvBaseTest, WriterRefusesDrawsTheReaderWouldRefuseAndKeepsTheOldFile)
{
    Read(Fixture("lotto.pgv"));
    const fs::path file = dir / "base.pgv";
    fs::copy_file(Fixture("lotto.pgv"), file);

    // A draw inserted without values and then given only a draw number.
    table.SetRecNo(2);
    // A record inserted at position 2 with only its draw number set; DATE and YEAR stay empty.
    table.Insert();
    table.FieldByName("DRAW")->SetAsInteger(77);
    table.Post();

    QuietUi ui;
    // The write fails with a single message naming the record number, its draw and the empty
    // field, and the file on disk keeps its old bytes.
    EXPECT_FALSE(WritePgvBase(state, table, file.string(), &ui));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("#2, Draw 77: Empty value in field DATE"), std::string::npos)
        << ui.messages[0];
    EXPECT_EQ(ReadBytes(file), ReadBytes(Fixture("lotto.pgv")));
    // The table shows the draw to mend.
    EXPECT_EQ(table.RecNo(), 2);

    // Once it has its date and year, the empty balls are written and read back.
    table.Edit();
    table.FieldByName("DATE")->SetAsDateTime(Day(2004, 1, 1));
    table.FieldByName("YEAR")->SetAsInteger(2004);
    table.Post();
    EXPECT_TRUE(WritePgvBase(state, table, file.string(), &ui));
    const std::string text = ReadBytes(file);
    // Seven empty ball fields follow the draw number, each after its own semicolon.
    EXPECT_NE(text.find("\r\n1.1.2004;2004;77;;;;;;;\r\n"), std::string::npos);

    TDrawBaseState again;
    TExMemoryData reread;
    ReadPgvBase(again, reread, Lines(text));
    // The reader accepts the empty balls: five old draws plus this one.
    EXPECT_EQ(reread.RecordCount(), 6);
}

// A base is read in one walk while its description comes before its data;
// a description line after the data changes the game the lines before were
// read for, and the base reads as if the whole description came first,
// whether a line failed in the first walk or not.
TEST_F(PgvBaseTest, DescriptionAfterTheDataCountsAsIfItCameFirst)
{
    const std::string data = "[Game Data Start]\r\n5.1.2004;2004;1;3;17;22;30;41;45;7\r\n"
                             "8.1.2004;2004;2;1;2;3;4;5;6\r\n[Game Data End]\r\n";
    const TDrawRecord first{Day(2004, 1, 5), 2004, 1, {3, 17, 22, 30, 41, 45, 7}};
    const TDrawRecord second{Day(2004, 1, 8), 2004, 2, {1, 2, 3, 4, 5, 6, std::nullopt}};
    struct Case {
        std::string text;
        std::int32_t ballFields;
        std::string gameName;
        std::vector<TDrawRecord> draws;
        const char *error; // a part of the message, or none
    } cases[] = {
        // The usual order.
        {"[Options Start]\r\n[GameName=A]\r\n[NumberOfBalls2=1]\r\n[Options End]\r\n" + data, 7, "A",
         {first, second}, nullptr},
        // The bonus ball comes after the data: the first line, too long for
        // six balls, reads with seven.
        {"[Options Start]\r\n[GameName=B]\r\n[Options End]\r\n" + data +
             "[Options Start]\r\n[NumberOfBalls2=1]\r\n[Options End]\r\n",
         7, "B", {first, second}, nullptr},
        // The whole description after the data.
        {data + "[Options Start]\r\n[NumberOfBalls2=1]\r\n[GameName=C]\r\n", 7, "C", {first, second}, nullptr},
        // A count the table cannot hold before the data, mended after it.
        {"[Options Start]\r\n[NumberOfBalls1=-1]\r\n[Options End]\r\n" + data +
             "[Options Start]\r\n[NumberOfBalls1=7]\r\n[GameName=D]\r\n",
         7, "D", {first, second}, nullptr},
        // No description after the data: the first line fails as it stands.
        {"[Options Start]\r\n[GameName=E]\r\n[Options End]\r\n" + data, 6, "E", {},
         "Line 5 \"5.1.2004;2004;1;3;17;22;30;41;45;7\": the line holds 7 balls, the game has 6"},
        // A description after the data that does not mend the line.
        {data + "[Options Start]\r\n[GameName=F]\r\n", 6, "F", {},
         "Line 2 \"5.1.2004;2004;1;3;17;22;30;41;45;7\": the line holds 7 balls, the game has 6"},
    };
    const fs::path file = dir / "base.pgv";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(file, std::ios::binary) << c.text;
        // Each case is read both from the file and from the same text in memory, and both must
        // give the same results.
        for (const bool fromFile : {true, false}) {
            TDrawBaseState read;
            TExMemoryData base;
            const TTextLines raw = fromFile ? TTextLines::OfFile(file.string(), "cannot open", "cannot read")
                                            : TTextLines(c.text);
            std::string error;
            try {
                ReadPgvBase(read, base, raw);
            } catch (const EPgvError &e) {
                error = e.what();
            }
            if (c.error)
                EXPECT_NE(error.find(c.error), std::string::npos) << error;
            else
                EXPECT_EQ(error, "");
            EXPECT_EQ(read.Game.BallsPerDraw, c.ballFields);
            EXPECT_EQ(read.Game.GameName, c.gameName);
            // The field count is the fixed fields before the balls plus one per ball in the game.
            EXPECT_EQ(base.FieldCount(), FirstBallField + c.ballFields);
            std::vector<TDrawRecord> draws;
            for (base.First(); !base.Eof(); base.Next())
                draws.push_back(ReadDrawRecord(base));
            EXPECT_EQ(draws, c.draws);
            // A failing case reads no draws, because its first data line is the one that fails.
            EXPECT_EQ(read.Base.DrawsRead, static_cast<std::int32_t>(c.draws.size()));
        }
    }
}

} // namespace
