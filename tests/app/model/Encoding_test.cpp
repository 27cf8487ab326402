/*
 * Exercises neural-network pattern building from draw tables. ComputeInputLayout derives the
 * per-draw width, date offset, Norm and neuron counts from the encoding choice, and ApplyLayers
 * sizes the network to them. BuildPatterns then slides a window of InputDraws draws over the
 * chosen range, storing inputs and next-draw targets in the network. AppendEncodedRows encodes a
 * single draw into integer rows. The fixture runs these steps in that order because BuildPatterns
 * throws when the pattern width and the network differ.
 */
#include <gtest/gtest.h>

#include <climits>

#include <string>
#include <vector>

#include "app/model/DrawTable.h"
#include "app/model/Encoding.h"
#include "ScriptedUi.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"
#include "platform/CodePage.h"
#include "platform/Locale.h"

namespace {

using Lines = std::vector<std::string>;

// Turns a calendar date into the integer day number stored in the DATE field.
std::int32_t Day(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

// Ten draws of 6 of 49, numbered 2004/1 .. 2004/10, a week apart from
// Saturday 1 January 2005 (ISO week 53 of 2004). Draw i holds i, i+7, i+14,
// i+21, i+28, i+35.
class EncodingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the decimal separator so the memo strings compare equal under any locale.
        platform::SetDecimalSeparator('.');
        SetupTableFields(table, game);
        // Draw i is dated 7*(i-1) days after 1 January 2005. Draw 10 holds 10..45, so every ball
        // stays within 49.
        for (int i = 1; i <= 10; ++i)
            AppendDrawRecord(table, {Day(2005, 1, 1) + 7 * (i - 1), 2004, i,
                                     {i, i + 7, i + 14, i + 21, i + 28, i + 35}});
        // The training range runs from year 2004 draw 1 to year 2004 draw 8, eight draws.
        choices.Train = {2004, 1, 2004, 8};
    }

    // The layout of the encoding choices, the layers built for it, then the
    // patterns of the range.
    TPatternBuild Build(TEncodingKind encoding, std::int32_t inputDraws, bool drawDate = false,
                        bool onlyDate = false)
    {
        // The layout may shrink the window, for example to one draw for date-only input. choices
        // therefore copies InputDraws and Norm from the result, after the layers are sized, rather
        // than from the argument.
        layout = ComputeInputLayout({encoding, drawDate, onlyDate, inputDraws}, game, TLayoutControls{});
        neuro.Layout = layout.Layout;
        // One hidden layer of 4 neurons between the layout's input and output sizes; Norm goes
        // first.
        ApplyLayers(neuro, {layout.Norm, layout.InNeurons, {4}, layout.OutNeurons});
        choices.Encoding = encoding;
        choices.InputDraws = layout.InputDraws;
        choices.Norm = layout.Norm;
        return BuildPatterns(table, game, neuro, choices, ui);
    }

    // Reads pattern p back from the network, one value per input neuron; Target does the same for
    // outputs.
    std::vector<double> Input(int p)
    {
        std::vector<double> v;
        for (int i = 0; i < neuro.Net.GetInputCount(); ++i)
            v.push_back(neuro.Net.GetPatternInput(p, i));
        return v;
    }
    std::vector<double> Target(int p)
    {
        std::vector<double> v;
        for (int i = 0; i < neuro.Net.GetOutputCount(); ++i)
            v.push_back(neuro.Net.GetPatternOutput(p, i));
        return v;
    }

    TGameState game;
    TExMemoryData table;
    TNeuroState neuro;
    TPatternChoices choices;
    TLayoutControls layout;
    QuietUi ui;
};

// Binary with two draws gives 49 slots per draw, 98 inputs and Norm 1. The date prefix adds 3
// values, so 6 balls become 9 per draw and 18 for two draws. Date-only uses width 52 but feeds
// just the 3 date values, and the window falls to one draw.
TEST(EncodingLayoutTest, SizesFollowEncodingDateAndWindow)
{
    TGameState game; // 6 balls of 1..49
    struct Case {
        TEncodingKind encoding;
        bool drawDate, onlyDate;
        int draws;
        int valuesPerDraw, offset, norm, in, out, drawsAfter;
        bool dateTab;
    } cases[] = {
        {TEncodingKind::Normalized, false, false, 1, 6, 0, 49, 6, 6, 1, false},
        {TEncodingKind::Binary, false, false, 2, 49, 0, 1, 98, 49, 2, false},
        {TEncodingKind::Single, false, false, 5, 1, 0, 49, 5, 1, 5, false},
        {TEncodingKind::Normalized, true, false, 2, 9, 3, 49, 18, 6, 2, false},
        {TEncodingKind::Binary, false, true, 4, 52, 3, 1, 3, 49, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.valuesPerDraw);
        const TLayoutControls r =
            ComputeInputLayout({c.encoding, c.drawDate, c.onlyDate, c.draws}, game, TLayoutControls{});
        EXPECT_EQ(r.Layout.ValuesPerDraw, c.valuesPerDraw);
        EXPECT_EQ(r.Layout.DateOffset, c.offset);
        EXPECT_EQ(r.Norm, c.norm);
        EXPECT_EQ(r.InNeurons, c.in);
        EXPECT_EQ(r.OutNeurons, c.out);
        EXPECT_EQ(r.InputDraws, c.drawsAfter);
        EXPECT_EQ(r.DateTabVisible, c.dateTab);
        EXPECT_EQ(r.Layout.UseDrawDate, c.drawDate);
        EXPECT_EQ(r.Layout.OnlyDateInput, c.onlyDate);
    }
    // No encoding radio checked: the row width and Norm stay, the sizes follow.
    TLayoutControls current;
    current.Layout.ValuesPerDraw = 7;
    current.Norm = 30;
    // With no encoding chosen, ValuesPerDraw 7 and Norm 30 are kept from current. Two draws then
    // give 7 * 2 = 14 inputs.
    const TLayoutControls r = ComputeInputLayout({std::nullopt, false, false, 2}, game, current);
    EXPECT_EQ(r.Layout.ValuesPerDraw, 7);
    EXPECT_EQ(r.Norm, 30);
    EXPECT_EQ(r.InNeurons, 14);
    EXPECT_EQ(LayoutValuesNoDate(TEncodingKind::Binary, game), 49);
    EXPECT_EQ(LayoutValuesNoDate(TEncodingKind::Normalized, game), 6);
    EXPECT_EQ(LayoutValuesNoDate(TEncodingKind::Single, game), 1);

    // A highest number that reached the game by another way than a checked
    // file (here the largest there is) gives held sizes, not an overflow.
    TGameState huge;
    // Binary with the date prefix would need INT32_MAX + 3 values per draw, times 100 draws. The
    // width and input count saturate at INT32_MAX, and the outputs, width less the 3 date values,
    // come to INT32_MAX - 3.
    huge.EndOfBalls1 = INT32_MAX;
    const TLayoutControls h = ComputeInputLayout({TEncodingKind::Binary, true, false, 100}, huge, TLayoutControls{});
    EXPECT_EQ(h.Layout.ValuesPerDraw, INT32_MAX);
    EXPECT_EQ(h.InNeurons, INT32_MAX);
    EXPECT_EQ(h.OutNeurons, INT32_MAX - 3);
}

TEST_F(EncodingTest, NormalizedWindowsOfOneDraw)
{
    // Eight draws with a window of one give 7 pairs: draw k is the input and draw k+1 the target,
    // each ball divided by Norm 49.
    const TPatternBuild r = Build(TEncodingKind::Normalized, 1);
    EXPECT_TRUE(r.Built);
    EXPECT_EQ(r.PatternCount, 7);
    EXPECT_EQ(neuro.Net.PatternCount(), 7);
    EXPECT_TRUE(r.CanBegin);
    EXPECT_FALSE(r.MemoIn);
    EXPECT_EQ(ui.messages, Lines{"Training examples - 7"});
    EXPECT_EQ(Input(0), (std::vector<double>{1 / 49.0, 8 / 49.0, 15 / 49.0, 22 / 49.0, 29 / 49.0, 36 / 49.0}));
    EXPECT_EQ(Target(0), (std::vector<double>{2 / 49.0, 9 / 49.0, 16 / 49.0, 23 / 49.0, 30 / 49.0, 37 / 49.0}));
    // Pattern 6 targets draw 8, whose first ball is 8.
    EXPECT_EQ(Target(6)[0], 8 / 49.0);
}

TEST_F(EncodingTest, BinaryWindowsOfTwoDraws)
{
    // Windows of two over eight draws leave 6 patterns of 2 * 49 inputs.
    const TPatternBuild r = Build(TEncodingKind::Binary, 2);
    EXPECT_EQ(r.PatternCount, 6);
    const std::vector<double> in = Input(0);
    ASSERT_EQ(in.size(), 98u);
    ASSERT_EQ(Target(0).size(), 49u);
    // Block t holds draw 1+t: slot v-1 is 1 for each of its numbers.
    for (int t = 0; t < 2; ++t) {
        int ones = 0;
        for (int s = 0; s < 49; ++s)
            ones += in[static_cast<std::size_t>(t * 49 + s)] == 1.0;
        EXPECT_EQ(ones, 6);
        // Draw 1+t holds the number 1+t, which sits at slot t of block t.
        EXPECT_EQ(in[static_cast<std::size_t>(t * 49 + t)], 1.0); // number 1+t
    }
    // Draw 3 holds 3 and 10, so slots 2 and 9 are set and slot 0 is not.
    const std::vector<double> target = Target(0); // draw 3
    EXPECT_EQ(target[2], 1.0);
    EXPECT_EQ(target[9], 1.0);
    EXPECT_EQ(target[0], 0.0);
}

TEST_F(EncodingTest, DrawAndDatePrefixesDayMonthIsoWeek)
{
    // The inputs are day/31, month/12 and ISO week/53, then six balls/49, nine in all. Only the
    // six balls are outputs.
    const TPatternBuild r = Build(TEncodingKind::Normalized, 1, true);
    EXPECT_EQ(neuro.Net.GetInputCount(), 9);
    EXPECT_EQ(neuro.Net.GetOutputCount(), 6);
    EXPECT_EQ(r.PatternCount, 7);
    // 1 January 2005 falls in ISO week 53 of 2004.
    const std::vector<double> in = Input(0);
    EXPECT_EQ(in[0], 1 / 31.0);
    EXPECT_EQ(in[1], 1 / 12.0);
    EXPECT_EQ(in[2], 53 / 53.0);
    EXPECT_EQ(in[3], 1 / 49.0);
    EXPECT_EQ(Target(0).front(), 2 / 49.0);
}

TEST_F(EncodingTest, DateOnlyGivesOnePatternPerDrawIncludingTheLast)
{
    // Date-only inputs predict the same draw's balls. Each of the eight draws, the last included,
    // gives a pattern, and Target(7) is draw 8's first ball, 8.
    const TPatternBuild r = Build(TEncodingKind::Normalized, 3, false, true);
    EXPECT_EQ(layout.InputDraws, 1);
    EXPECT_EQ(neuro.Net.GetInputCount(), 3);
    EXPECT_EQ(r.PatternCount, 8);
    // Draw 2: 8 January 2005, ISO week 1.
    EXPECT_EQ(Input(1), (std::vector<double>{8 / 31.0, 1 / 12.0, 1 / 53.0}));
    EXPECT_EQ(Target(7).front(), 8 / 49.0);
}

TEST_F(EncodingTest, SingleSlidesOverBallValuesAndFillsTheMemos)
{
    // Two draws of six balls form one sequence of twelve values. A window of two then leaves 10
    // patterns: values k and k+1 as input, value k+2 as target.
    choices.Train = {2004, 1, 2004, 2};
    const TPatternBuild r = Build(TEncodingKind::Single, 2);
    // Two draws give twelve one-value rows; windows of two leave ten patterns.
    EXPECT_EQ(r.PatternCount, 10);
    EXPECT_EQ(Input(0), (std::vector<double>{1 / 49.0, 8 / 49.0}));
    EXPECT_EQ(Target(0), std::vector<double>{15 / 49.0});
    // Pattern 5 takes draw 1's last ball, 36, and draw 2's first, 2.
    EXPECT_EQ(Input(5), (std::vector<double>{36 / 49.0, 2 / 49.0})); // across the draws
    ASSERT_TRUE(r.MemoIn && r.MemoOut);
    // Ten pattern lines plus a trailing empty one. Each value is written with 15 significant
    // digits and a '.' separator, followed by a comma.
    ASSERT_EQ(r.MemoIn->size(), 11u);
    EXPECT_EQ(r.MemoIn->front(), "0.0204081632653061,0.163265306122449,");
    EXPECT_EQ(r.MemoOut->front(), "0.306122448979592,");
    EXPECT_EQ(r.MemoIn->back(), "");
}

TEST_F(EncodingTest, RangeEdges)
{
    // The last draw is past the end of the base: warned, then all rows used.
    choices.Train = {2004, 7, 2004, 99};
    // Draws 7..10 remain, four draws, so 3 patterns after the end-of-base warning.
    EXPECT_EQ(Build(TEncodingKind::Normalized, 1).PatternCount, 3);
    EXPECT_EQ(ui.messages, (Lines{"Reached end of the base,not coinciding with final draw!",
                                  "Training examples - 3"}));

    // No more draws than the window: no pattern, and training cannot begin.
    ui.messages.clear();
    choices.Train = {2004, 1, 2004, 2};
    // Two draws with a window of two leave no target. The build still counts as done, but training
    // cannot begin.
    const TPatternBuild none = Build(TEncodingKind::Normalized, 2);
    EXPECT_TRUE(none.Built);
    EXPECT_EQ(none.PatternCount, 0);
    EXPECT_FALSE(none.CanBegin);
    EXPECT_EQ(ui.messages, Lines{"Training examples - 0"});

    // A first draw that is not in the base: the patterns already built stay.
    choices.Train = {2004, 1, 2004, 5};
    Build(TEncodingKind::Normalized, 1);
    ui.messages.clear();
    // Year 1999 is not in the base, so nothing is rebuilt. The 4 patterns from draws 1..5 stay,
    // and training may still begin.
    choices.Train = {1999, 1, 2004, 5};
    const TPatternBuild missing = BuildPatterns(table, game, neuro, choices, ui);
    EXPECT_FALSE(missing.Built);
    EXPECT_TRUE(missing.CanBegin);
    EXPECT_EQ(neuro.Net.PatternCount(), 4);
    EXPECT_EQ(ui.messages, Lines{"Init Draw not found"});
}

TEST_F(EncodingTest, RebuiltLayersDropPatternsOfTheOldWidth)
{
    choices.UseTest = true;
    choices.Test = {2004, 8, 2004, 10};
    Build(TEncodingKind::Normalized, 1);
    // CachedInput is filled only so the next step can show that ApplyLayers clears it.
    neuro.CachedInput = {0.5};
    ASSERT_TRUE(PatternsFitNetwork(neuro));
    ASSERT_EQ(neuro.Net.TestPatternCount(), 2);

    // 12 inputs no longer match the 6-value layout, so training patterns, test patterns and the
    // cached input are all dropped.
    ApplyLayers(neuro, {1, 12, {4}, 6});
    EXPECT_EQ(neuro.Net.PatternCount(), 0);
    EXPECT_EQ(neuro.Net.TestPatternCount(), 0);
    EXPECT_TRUE(neuro.CachedInput.empty());
    EXPECT_FALSE(PatternsFitNetwork(neuro));

    // Patterns of a width the network does not have are refused whole.
    EXPECT_THROW(BuildPatterns(table, game, neuro, choices, ui), EInOutDimensionError);
    EXPECT_EQ(neuro.Net.PatternCount(), 0);
}

TEST_F(EncodingTest, TestSetFromTheSecondRange)
{
    choices.UseTest = true;
    choices.Test = {2004, 8, 2004, 10};
    // Test draws 8..10 give two patterns. The messages show the test set is built before the
    // training set.
    const TPatternBuild r = Build(TEncodingKind::Normalized, 1);
    EXPECT_EQ(ui.messages, (Lines{"Test examples - 2", "Training examples - 7"}));
    ASSERT_EQ(neuro.Net.TestPatternCount(), 2);
    // Test pattern 0's input is draw 8, first ball 8; pattern 1's target is draw 10, sixth ball
    // 45.
    EXPECT_EQ(neuro.Net.GetTestInput(0, 0), 8 / 49.0);
    EXPECT_EQ(neuro.Net.GetTestOutput(1, 5), 45 / 49.0);
    ASSERT_TRUE(r.TestMemo);
    ASSERT_EQ(r.TestMemo->size(), 6u); // 2 inputs, empty, 2 targets, empty
    EXPECT_EQ((*r.TestMemo)[2], "");
    EXPECT_EQ((*r.TestMemo)[3].substr(0, 18), "0.183673469387755,");

    // A test range of one draw yields nothing to test on.
    ui.messages.clear();
    // A one-draw test range cannot form an input and a target, so no test patterns are built while
    // training still is.
    choices.Test = {2004, 10, 2004, 10};
    Build(TEncodingKind::Normalized, 1);
    EXPECT_EQ(ui.messages, (Lines{"For test necessary minimum 2 draw - 1 input and 1 output",
                                  "Training examples - 7"}));
    EXPECT_EQ(neuro.Net.TestPatternCount(), 0);
}

TEST(EncodingRowTest, BinarySkipsBallsWithoutASlot)
{
    TGameState game;
    game.EndOfBalls1 = 10;
    TInputLayout layout;
    layout.ValuesPerDraw = 13;
    layout.DateOffset = 3;
    TEncodedRows rows;
    // The row starts with day 6, month 3 and ISO week 10 of 6 March 2004, then 10 ball slots. Ball
    // 3 sets slot 3+2 and ball 10 the last slot. The empty ball, 0, 11 and -4 have no slot and are
    // skipped.
    AppendEncodedRows({Day(2004, 3, 6), 2004, 1, {3, std::nullopt, 0, 11, -4, 10}}, TEncodingKind::Binary, layout,
                      game, rows);
    EXPECT_EQ(rows.Values, (std::vector<std::int32_t>{6, 3, 10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));

    // Normalized: an empty ball is 0; single: one row per ball.
    layout.ValuesPerDraw = 2;
    layout.DateOffset = 0;
    rows = {};
    // Normalized rows keep raw integers, with 0 for an empty ball.
    AppendEncodedRows({std::nullopt, 2004, 1, {5, std::nullopt}}, TEncodingKind::Normalized, layout, game, rows);
    EXPECT_EQ(rows.Values, (std::vector<std::int32_t>{5, 0}));
    layout.ValuesPerDraw = 1;
    rows = {};
    // Single encoding puts each ball in its own one-value row, so two balls give two rows.
    AppendEncodedRows({std::nullopt, 2004, 1, {5, 7}}, TEncodingKind::Single, layout, game, rows);
    EXPECT_EQ(rows.Count(), 2u);
}

} // namespace
