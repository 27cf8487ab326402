// The read-only ".pdb" base: its description and data lines, its draw
// numbering, its errors, and a .pdb base opened and saved as .pgv through the
// base commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/model/BaseDocument.h"
#include "app/model/MainBaseFormats.h"
#include "app/model/PdbBase.h"
#include "components/DateUtils.h"
#include "ScriptedUi.h"

namespace {

namespace fs = std::filesystem;

const fs::path Fixture = fs::path(PROGNOVIK_FIXTURES) / "pdb" / "lotto.pdb";

std::int32_t Day(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

using Balls = std::vector<std::optional<std::int32_t>>;

std::vector<TDrawRecord> AllDraws(TDataSet &table)
{
    std::vector<TDrawRecord> out;
    for (table.First(); !table.Eof(); table.Next())
        out.push_back(ReadDrawRecord(table));
    return out;
}

TEST(PdbBaseTest, ReadsTheGameAndTheDrawsNumberedAcrossYears)
{
    TDrawBaseState state;
    TExMemoryData table;
    state.Game.DrawingDays = {2, 6}; // of the base open before
    state.Page.edtGameName = "page";
    const TOptionsPageValues page = state.Page;
    ReadPdbBase(state, table, SplitTextLines(LoadTextFile(Fixture.string())));

    const TGameState &game = state.Game;
    EXPECT_EQ(game.GameName, "Sportloto 6 from 49");
    EXPECT_EQ(game.NumberOfBalls1, 6);
    EXPECT_EQ(game.NumberOfBalls2, 1);
    EXPECT_EQ(game.BallsPerDraw, 7);
    EXPECT_EQ(game.EndOfBalls1, 49);
    EXPECT_EQ(game.StartOfBalls1, 1);
    EXPECT_FALSE(game.MultipleAppearance);
    EXPECT_EQ(game.DrawingDays, (std::vector<std::int32_t>{2, 6})); // no days key: kept
    EXPECT_EQ(state.Page, page);                                    // the page is not updated
    EXPECT_EQ(state.Base.BaseType, 1);
    EXPECT_TRUE(state.Base.FromTextBase);
    EXPECT_EQ(state.Base.DrawsRead, 5);
    // The description ends where the draws begin.
    EXPECT_EQ(state.IntReadOptions,
              (std::vector<std::string>{"[GameName=Sportloto 6 from 49]", "[NumberOfBallsH1=6]",
                                        "[NumberOfBallsH2=1]", "[RangeOfBalls1=49]", "[StartOfBalls=1]",
                                        "[MultipleAppearance=false]", "[TicketPrice=10]"}));

    const auto draws = AllDraws(table);
    ASSERT_EQ(draws.size(), 5u); // nothing after "TicketData"
    EXPECT_EQ(draws[0], (TDrawRecord{Day(2003, 12, 27), 2003, 1, Balls{2, 9, 17, 30, 41, 44, 5}}));
    EXPECT_EQ(draws[2], (TDrawRecord{Day(2004, 1, 3), 2004, 3, Balls{3, 17, 22, 30, 41, 45, 11}}));
    EXPECT_EQ(draws[4].Draw, 5);
    EXPECT_EQ(draws[4].Balls.size(), 7u);
    EXPECT_FALSE(draws[4].Balls[6].has_value()); // six balls given, the seventh empty
}

TEST(PdbBaseTest, DataLines)
{
    struct Case {
        const char *line;
        TDrawRecord expected;
    } cases[] = {
        {"[1/5/2004 x x x x 3 17 22 30 41 45]", {Day(2004, 1, 5), 2004, 9, Balls{3, 17, 22, 30, 41, 45}}},
        // Two spaces skip a field: the balls after them move one place on.
        {"[1/5/2004 x x x x 3  17 22]", {Day(2004, 1, 5), 2004, 9, Balls{3, std::nullopt, 17, 22}}},
        {"[1/5/2004 x x x x 3 17 ]", {Day(2004, 1, 5), 2004, 9, Balls{3, 17}}},
        {"junk [12/31/1999 a b c d 1 2] tail", {Day(1999, 12, 31), 1999, 9, Balls{1, 2}}},
        {"[1/5/2004/7 x x x x 1]", {Day(2004, 1, 5), 2004, 9, Balls{1}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParsePdbDataLine(c.line, 7, 9), c.expected) << c.line;

    struct Bad {
        const char *line;
        const char *reason;
    } bad[] = {
        {"[2/29/2003 x x x x 1]", "there is no date 2/29/2003"},
        {"[1/x/2004 x x x x 1]", "the day \"x\" is not a whole number"},
        {"", "the month is empty"},
        {"[1/5/2004 x x x x 1 2 3 4 5 6 7 8]", "the line holds 8 balls, the game has 7"},
        {"[1/5/2004 x x x x 1 two]", "the ball 2 \"two\" is not a whole number"},
    };
    for (const Bad &b : bad) {
        try {
            ParsePdbDataLine(b.line, 7, 1);
            ADD_FAILURE() << "no error for " << b.line;
        } catch (const EPdbError &e) {
            EXPECT_STREQ(e.what(), b.reason);
        }
    }
}

TEST(PdbBaseTest, AFailingLineEndsTheReadAndNamesItself)
{
    TDrawBaseState state;
    TExMemoryData table;
    const std::vector<std::string> raw = {"[dbVersion=1]", "[NumberOfBallsH1=2]", "[Game Data Start]",
                                          "[1/3/2004 a b c d 1 2]", "[2/29/2003 a b c d 3 4]",
                                          "[1/10/2004 a b c d 5 6]"};
    try {
        ReadPdbBase(state, table, raw);
        ADD_FAILURE() << "no error";
    } catch (const EPdbError &e) {
        EXPECT_STREQ(e.what(), "Line 5 \"[2/29/2003 a b c d 3 4]\": there is no date 2/29/2003");
    }
    EXPECT_EQ(table.RecordCount(), 1);

    // A count no table can hold is refused before it is taken.
    state.Game.NumberOfBalls1 = 6;
    try {
        ReadPdbBase(state, table, {"[dbVersion=1]", "[NumberOfBallsH1=100000]", "[Game Data Start]"});
        ADD_FAILURE() << "no error";
    } catch (const EPdbError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("NumberOfBallsH1=100000: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(state.Game.NumberOfBalls1, 6);

    // Neither marker: no base at all, and no old game name.
    state.Game.GameName = "Old";
    EXPECT_THROW(ReadPdbBase(state, table, {"just text", "[GameName=Fake]"}), EPdbError);
    EXPECT_EQ(state.Game.GameName, "");
}

class PdbDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("pdbdoc_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(Fixture, dir / "lotto.pdb");
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    ScriptedUi ui;
    TBaseView view;
};

TEST_F(PdbDocumentTest, OpensReadOnlyAndSavedAsPgvKeepsTheGame)
{
    TMainBaseFormats formats;
    TBaseDocument doc(ui, formats, view);
    const std::string pdb = (dir / "lotto.pdb").string();
    ASSERT_TRUE(doc.OpenBase(pdb));
    EXPECT_FALSE(doc.BaseReadError());
    EXPECT_EQ(doc.BaseType(), btPdb);
    EXPECT_EQ(formats.TableMain().RecordCount(), 5);
    const std::vector<TDrawRecord> draws = AllDraws(formats.TableMain());

    // A .pdb base is not written in its own format.
    const std::string before = LoadTextFile(pdb);
    doc.SaveCommand();
    EXPECT_EQ(ui.status[1], "Data not saved!");
    EXPECT_EQ(LoadTextFile(pdb), before);

    // Saved as .pgv: the game's keys in .pgv names, the other keys along,
    // no draw among the description lines.
    const std::string pgv = (dir / "lotto.pgv").string();
    ui.saveChoice = TChosenFile{(dir / "lotto").string(), 1};
    doc.SaveAsCommand();
    ASSERT_TRUE(fs::exists(pgv));
    EXPECT_EQ(doc.BaseType(), btPgv);
    const std::vector<std::string> lines = SplitTextLines(LoadTextFile(pgv));
    const std::vector<std::string> head(lines.begin(), lines.begin() + 14);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "[Options Start]", "[GameName=Sportloto 6 from 49]", "[DrawingDates=]",
                        "[MultipleAppearance=false]", "[NumberOfBalls1=6]", "[NumberOfBalls2=1]",
                        "[EndOfBalls1=49]", "[EndOfBalls2=36]", "[StartOfBalls1=1]", "[StartOfBalls2=0]",
                        "[TicketPrice=10]", "[Options End]", "[Game Data Start]", "27.12.2003;2003;1;2;9;17;30;41;44;5"}));
    EXPECT_EQ(formats.DrawState().Page.speNumberOfBalls2, 1); // the page shows the game from now on

    // Reopened after another game: the same game and the same draws.
    TMainBaseFormats other;
    other.DrawState().Game.NumberOfBalls1 = 5;
    other.DrawState().Game.GameName = "Other";
    TBaseDocument reopened(ui, other, view);
    ASSERT_TRUE(reopened.OpenBase(pgv));
    EXPECT_FALSE(reopened.BaseReadError());
    const TGameState &game = other.DrawState().Game;
    EXPECT_EQ(game.GameName, "Sportloto 6 from 49");
    EXPECT_EQ(game.NumberOfBalls1, 6);
    EXPECT_EQ(game.NumberOfBalls2, 1);
    EXPECT_EQ(game.EndOfBalls1, 49);
    EXPECT_EQ(AllDraws(other.TableMain()), draws);

    // A second save keeps the game too (the page now holds it).
    doc.SaveCommand();
    EXPECT_EQ(SplitTextLines(LoadTextFile(pgv))[4], "[NumberOfBalls1=6]");
}

} // namespace
