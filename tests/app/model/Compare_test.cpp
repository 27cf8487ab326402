/*
 * Checks how variants and the cumulative union are compared with the draws of a small in-memory
 * table, by checking the text lines each comparison writes. The fixture builds one game and its
 * table and sets a default range and minimum. Each test changes the choices or the neuro rows,
 * then runs a comparison through a helper. The helper checks that the comparison started and turns
 * its code-page lines into UTF-8. Counting rules, row widths, Compare All, empty sources, a
 * missing first draw, a closed table and translated wording are covered.
 */
#include <gtest/gtest.h>

#include "app/model/Compare.h"
#include "app/model/DrawTable.h"
#include "ScriptedUi.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"
#include "components/FormTranslator.h"
#include "app/model/uniLanguage.h"
#include "platform/CodePage.h"

namespace {

using Lines = std::vector<std::string>;

// Turns a calendar date into the 32-bit day value that draw records take, so fixtures can be
// written as year, month and day.
std::int32_t Day(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

// A 3-ball game of numbers 1..9. The second draw, the last of 2003, was drawn
// on 2 January 2004; the third has no date and an empty second ball.
class CompareTest : public ::testing::Test {
protected:
    // The range runs from 2003 draw 16 to 2004 draw 1, so the draw of 2004 number 2 lies outside
    // it unless a test moves DrawTo.
    void SetUp() override
    {
        game.NumberOfBalls1 = 3;
        game.EndOfBalls1 = 9;
        SetupTableFields(table, game);
        AppendDrawRecord(table, {Day(2003, 12, 27), 2003, 16, {1, 2, 3}});
        AppendDrawRecord(table, {Day(2004, 1, 2), 2003, 17, {4, 5, 6}});
        // std::nullopt leaves the date and the second ball empty; an empty ball must never match a
        // variant number, including 0.
        AppendDrawRecord(table, {std::nullopt, 2004, 1, {7, std::nullopt, 9}});
        AppendDrawRecord(table, {Day(2004, 1, 9), 2004, 2, {1, 5, 9}});
        choices.YearFrom = 2003;
        choices.DrawFrom = 16;
        choices.YearTo = 2004;
        choices.DrawTo = 1;
        choices.NumOfCoins = 1;
    }

    // Runs CompareVariants and expects it to start; a test of refused input calls CompareVariants
    // itself and reads Started.
    Lines Variants()
    {
        TCompareOutput out = CompareVariants(table, game, neuro, choices, ui);
        EXPECT_TRUE(out.Started);
        Lines utf8;
        for (const auto &l : out.Lines)
            utf8.push_back(platform::ToUtf8(l));
        return utf8;
    }
    Lines Cumulative()
    {
        TCompareOutput out = CompareCumulative(table, game, neuro.CumulativeResults, choices, ui);
        EXPECT_TRUE(out.Started);
        Lines utf8;
        for (const auto &l : out.Lines)
            utf8.push_back(platform::ToUtf8(l));
        return utf8;
    }

    TGameState game;
    TExMemoryData table;
    TNeuroState neuro;
    TCompareChoices choices;
    QuietUi ui;
};

TEST_F(CompareTest, ListsEveryDrawOfTheRangeLabelledByItsYearField)
{
    neuro.Variants = {{3, 6, 9}};
    // With {3, 6, 9}, each draw in range matches once: 3 in {1,2,3}, 6 in {4,5,6}, 9 in {7,_,9},
    // and 1 reaches the minimum. Draw 2004/2 is past DrawTo, so it is not listed.
    EXPECT_EQ(Variants(), (Lines{"Variant № 0 и 2003 Year 16 Draw-1 Coincidences",
                                 "Variant № 0 и 2003 Year 17 Draw-1 Coincidences",
                                 "Variant № 0 и 2004 Year 1 Draw-1 Coincidences"}));
    // A higher minimum lists nothing, but the memo is still cleared.
    choices.NumOfCoins = 2;
    EXPECT_EQ(Variants(), Lines{});
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.status.empty());
}

// Widens the range to 2004 draw 2 and asks for 2 coincidences, so only draws with at least two
// hits are listed.
TEST_F(CompareTest, CountsCoincidencesPerVariant)
{
    choices.YearTo = 2004;
    choices.DrawTo = 2;
    choices.NumOfCoins = 2;
    struct Case {
        const char *what;
        bool binary;
        bool compareAll;
        TResultRows rows;
        Lines expected;
    } cases[] = {
        {"zeros and empty balls never coincide", false, false, {{7, 0, 0}, {9, 0, 7}},
         {"Variant № 1 и 2004 Year 1 Draw-2 Coincidences"}},
        {"a repeated number counts once per occurrence", false, false, {{5, 5, 8}},
         {"Variant № 0 и 2003 Year 17 Draw-2 Coincidences", "Variant № 0 и 2004 Year 2 Draw-2 Coincidences"}},
        // A binary row is read to EndOfBalls1 values: the 9 beyond it is not
        // part of the variant.
        {"binary rows are read to EndOfBalls1", true, false, {{1, 5, 0, 0, 0, 0, 0, 0, 0, 9}},
         {"Variant № 0 и 2004 Year 2 Draw-2 Coincidences"}},
        {"normalized rows are read to the balls per draw", false, false, {{4, 6, 0, 5}},
         {"Variant № 0 и 2003 Year 17 Draw-2 Coincidences"}},
        {"Compare All takes the cumulative rows", false, true, {{1, 2, 9}, {7, 9, 1}},
         {"Variant № 0 и 2003 Year 16 Draw-2 Coincidences", "Variant № 0 и 2004 Year 2 Draw-2 Coincidences",
          "Variant № 1 и 2004 Year 1 Draw-2 Coincidences", "Variant № 1 и 2004 Year 2 Draw-2 Coincidences"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        choices.Binary = c.binary;
        choices.CompareAll = c.compareAll;
        // Under Compare All the variant {8} only keeps the source from being empty; 8 is in no
        // draw.
        neuro.Variants = c.compareAll ? TResultRows{{8}} : c.rows;
        neuro.CumulativeResults = c.compareAll ? c.rows : TResultRows{};
        EXPECT_EQ(Variants(), c.expected);
    }
}

TEST_F(CompareTest, CumulativeComparesTheUnionToTheEndOfTheTable)
{
    // Rows are read to the width of the first; numbers beyond 1..EndOfBalls1
    // are no part of the union.
    neuro.CumulativeResults = {{1, 2, 0}, {5, 9, 12, 3}};
    // The width is 3, taken from the first row, so the 3 in the second row is dropped. 12 is above
    // 9 and 0 is below 1, so only 1, 2, 5, 9 remain.
    EXPECT_EQ(CumulativeUnion(neuro.CumulativeResults, game.EndOfBalls1), (std::vector<std::int32_t>{1, 2, 5, 9}));
    choices.DrawFrom = 17;
    choices.YearTo = 2099; // never met: the table's end closes the range
    // With DrawFrom 17 the union {1,2,5,9} hits 5 in {4,5,6}, 9 in {7,_,9} and 5 and 9 and 1 in
    // {1,5,9}. The heading line always comes first.
    EXPECT_EQ(Cumulative(), (Lines{"Накопительный вариант ", "2003 год 17 тираж-1 совпадений",
                                   "2004 год 1 тираж-1 совпадений", "2004 год 2 тираж-3 совпадений"}));
    choices.NumOfCoins = 3;
    EXPECT_EQ(Cumulative(), (Lines{"Накопительный вариант ", "2004 год 2 тираж-3 совпадений"}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CompareTest, EmptySourcesAndAMissingFirstDrawAreReported)
{
    const std::string empty = "Выходной массив результатов пустой";
    // Nothing to compare: only the message, the memo stays as it was.
    neuro.CumulativeResults = {{1}};
    // Compare All is off and the variant rows are empty, so the cumulative rows do not count as a
    // source and the empty-result message is shown.
    EXPECT_FALSE(CompareVariants(table, game, neuro, choices, ui).Started);
    choices.CompareAll = true;
    neuro.Variants = {{1}};
    neuro.CumulativeResults.clear();
    EXPECT_FALSE(CompareVariants(table, game, neuro, choices, ui).Started);
    EXPECT_FALSE(CompareCumulative(table, game, neuro.CumulativeResults, choices, ui).Started);
    EXPECT_EQ(ui.messages, (Lines{empty, empty, empty}));

    // A first draw that is not in the base: the memo keeps what was written.
    ui.messages.clear();
    choices.CompareAll = false;
    neuro.CumulativeResults = {{1, 2, 3}};
    // No draw 99 exists in 2003, so each comparison reports that the first draw was not found, in
    // its own words, and lists no draws.
    choices.DrawFrom = 99;
    EXPECT_EQ(Variants(), Lines{});
    EXPECT_EQ(Cumulative(), Lines{"Накопительный вариант "});
    EXPECT_EQ(ui.messages, (Lines{"First draw not found", "Начальный тираж не найден"}));

    // A closed base gives nothing at all.
    ui.messages.clear();
    // After Close neither comparison starts and none reports anything.
    table.Close();
    EXPECT_FALSE(CompareVariants(table, game, neuro, choices, ui).Started);
    EXPECT_FALSE(CompareCumulative(table, game, neuro.CumulativeResults, choices, ui).Started);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CompareTest, LinesTakeTheirWordsFromTheLanguageInUse)
{
    TFormTranslator translator;
    translator.LanguageFile = PROGNOVIK_SOURCE_DIR "/data/english.lng";
    SetTranslator(&translator);
    choices.YearTo = 2003;
    choices.DrawTo = 16;
    neuro.Variants = {{1, 2, 3}};
    choices.NumOfCoins = 3;
    neuro.CumulativeResults = {{1, 2, 3}};
    const Lines variants = Variants(), cumulative = Cumulative();
    // The translator is reset before the checks, so a failing check still leaves the default
    // wording for other tests.
    SetTranslator(nullptr);
    EXPECT_EQ(variants, (Lines{"Variant № 0 and 2003 Year 16 Draw-3 Coincidences"}));
    EXPECT_EQ(cumulative, (Lines{"Cumulative variant ", "2003 year 16 draw-3 coincidences"}));
}

} // namespace
