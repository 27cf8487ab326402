#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/model/DrawTable.h"
#include "app/model/Forecast.h"
#include "ScriptedUi.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"
#include "platform/CodePage.h"

namespace {

// Status texts are kept with their panel, as "panel:text".
class PanelStatusUi : public QuietUi {
public:
    void ShowStatus(const std::string &text, int panel) override
    {
        status.push_back(std::to_string(panel) + ":" + platform::ToUtf8(text));
    }
};

class RecordingView : public TForecastView {
public:
    void ClearMemo() override { ++memoClears; }
    void AddLine(const std::string &line) override { lines.push_back(line); }
    void SetTotalPick(std::int32_t n) override { totalPick = n; }
    void SetAllPick(std::int32_t n) override { allPick = n; }
    void SetOutAllResultArray(std::int32_t n) override { outAll = n; }
    std::vector<std::string> lines;
    int memoClears = 0;
    std::int32_t totalPick = -1, allPick = -1, outAll = -1;
};

using Lines = std::vector<std::string>;
using Row = std::vector<std::int32_t>;

std::int32_t Day(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

double Logit(double o) { return std::log(o / (1 - o)); }

// Draws 2004/1 .. 2004/10 of 6 of 49, a week apart from 1 January 2005;
// draw i holds i, i+7, .., i+35. The networks have no hidden layer, so their
// outputs are set by hand: output j = logistic(gain_j * input j + bias_j).
class ForecastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetupTableFields(table, game);
        for (int i = 1; i <= 10; ++i)
            AppendDrawRecord(table, {Day(2005, 1, 1) + 7 * (i - 1), 2004, i,
                                     {i, i + 7, i + 14, i + 21, i + 28, i + 35}});
        choices.InputYear = 2004;
        choices.InputDraw = 5;
        Layout(TEncodingKind::Normalized, 1);
    }

    void Layout(TEncodingKind encoding, std::int32_t draws, bool onlyDate = false)
    {
        const TLayoutControls c = ComputeInputLayout({encoding, false, onlyDate, draws}, game, TLayoutControls{});
        neuro.Layout = c.Layout;
        ApplyLayers(neuro, {c.Norm, c.InNeurons, {}, c.OutNeurons});
        choices.Encoding = encoding;
        choices.InputDraws = c.InputDraws;
        choices.Norm = c.Norm;
    }

    // Constant outputs.
    void Outputs(const std::vector<double> &o)
    {
        for (std::size_t j = 0; j < o.size(); ++j)
            Neuron(static_cast<int>(j), 0.0, Logit(o[j]) / neuro.Net.Alpha());
    }
    // Output j follows input `input` with the given gain.
    void Neuron(int j, double gain, double bias, int input = -1)
    {
        TLayer *out = neuro.Net.GetLayer(neuro.Net.GetLayerCount() - 1);
        auto w = out->GetNeuron(j)->Weights();
        std::fill(w.begin(), w.end(), 0.0);
        if (input >= 0)
            w[static_cast<std::size_t>(input)] = gain;
        w.back() = bias;
    }
    static std::vector<double> Of(const std::vector<int> &numbers)
    {
        std::vector<double> o;
        for (int n : numbers)
            o.push_back(n == 0 ? 0.001 : (n - 0.1) / 49.0);
        return o;
    }

    bool Check(std::int32_t k = 0) { return CheckResult(table, game, neuro, choices, k, view, ui); }

    TGameState game;
    TExMemoryData table;
    TNeuroState neuro;
    TForecastChoices choices;
    RecordingView view;
    PanelStatusUi ui;
};

TEST_F(ForecastTest, NormalizedForecastRepairsDuplicates)
{
    Outputs(Of({12, 12, 30, 49, 49, 48}));
    ResetVariants(neuro, 2, 6);
    ASSERT_TRUE(Check(1));
    EXPECT_EQ(neuro.Variants[1], (Row{12, 13, 30, 49, 47, 48}));
    EXPECT_EQ(neuro.Variants[0], Row(6, 0));
    EXPECT_EQ(view.lines, Lines{"12,13,30,49,47,48,"});
    EXPECT_EQ(neuro.CumulativeResults, (TResultRows{{12, 13, 30, 49, 47, 48}}));
    EXPECT_EQ(view.outAll, 0);
    EXPECT_EQ(view.allPick, 6);
    EXPECT_EQ(view.memoClears, 1);

    // Repeats allowed: nothing is repaired.
    game.MultipleAppearance = true;
    ASSERT_TRUE(Check());
    EXPECT_EQ(neuro.Variants[0], (Row{12, 12, 30, 49, 49, 48}));
    EXPECT_EQ(view.outAll, 1);
}

TEST_F(ForecastTest, ZerosByStartOfBalls)
{
    // Outputs rounding to 0, 0 and 5.
    Outputs({0.001, 0.001, 5 / 49.0, 6 / 49.0, 7 / 49.0, 8 / 49.0});
    ASSERT_TRUE(Check());
    EXPECT_EQ(view.lines.back(), "1,2,5,6,7,8,"); // 0 -> 1, then the repeat 1 -> 2

    game.StartOfBalls1 = 0;
    ASSERT_TRUE(Check());
    EXPECT_EQ(view.lines.back(), "0,0,5,6,7,8,");
}

TEST_F(ForecastTest, BinaryTakesOutputsRoundingToOne)
{
    Layout(TEncodingKind::Binary, 1);
    std::vector<double> o(49, 0.1);
    o[2] = 0.5; // a half rounds to even: not taken
    o[6] = 0.51;
    o[40] = 0.9;
    Outputs(o);
    ASSERT_TRUE(Check());
    Row expected(49, 0);
    expected[0] = 7;
    expected[1] = 41;
    EXPECT_EQ(neuro.Variants[0], expected);
    EXPECT_EQ(view.lines.back(), "7,41,");

    Outputs(std::vector<double>(49, 0.2));
    ASSERT_TRUE(Check());
    EXPECT_EQ(neuro.Variants[0], Row(49, 0));
    EXPECT_EQ(view.lines.back(), "");
}

TEST_F(ForecastTest, InputWindowsAroundTheInputDraw)
{
    Layout(TEncodingKind::Normalized, 3);
    auto first = [](const std::optional<std::vector<double>> &in, std::size_t t) { return (*in)[t * 6] * 49; };
    // The forecast: the input draw and the two before it.
    const auto forecast = ForecastInput(table, game, neuro.Layout, choices, true);
    ASSERT_TRUE(forecast);
    ASSERT_EQ(forecast->size(), 18u);
    EXPECT_DOUBLE_EQ(first(forecast, 0), 3);
    EXPECT_DOUBLE_EQ(first(forecast, 2), 5);
    // The pickers: the three draws before it.
    const auto picker = ForecastInput(table, game, neuro.Layout, choices, false);
    ASSERT_TRUE(picker);
    EXPECT_DOUBLE_EQ(first(picker, 0), 2);
    EXPECT_DOUBLE_EQ(first(picker, 2), 4);
    // Windows reaching before the first draw give no input.
    choices.InputDraw = 3;
    EXPECT_TRUE(ForecastInput(table, game, neuro.Layout, choices, true));
    EXPECT_FALSE(ForecastInput(table, game, neuro.Layout, choices, false));
    choices.InputDraw = 2;
    EXPECT_FALSE(ForecastInput(table, game, neuro.Layout, choices, true));
}

TEST_F(ForecastTest, MissingInputDrawForecastsNothing)
{
    Layout(TEncodingKind::Normalized, 3);
    Outputs(Of({1, 2, 3, 4, 5, 6}));
    for (std::int32_t draw : {2, 99}) {
        choices.InputDraw = draw;
        ui.messages.clear();
        EXPECT_FALSE(Check());
        EXPECT_EQ(ui.messages, Lines{"Input draw for predict not found"});
        EXPECT_TRUE(neuro.CumulativeResults.empty());
        EXPECT_TRUE(view.lines.empty());
    }
    // A network of another input width: "Predict error" in panel 1.
    choices.InputDraw = 5;
    Layout(TEncodingKind::Normalized, 1);
    choices.InputDraws = 2;
    EXPECT_FALSE(Check());
    EXPECT_EQ(ui.status, Lines{"1:Predict error"});
    EXPECT_TRUE(neuro.CumulativeResults.empty());
}

TEST_F(ForecastTest, SingleLayoutAsksOncePerBallSlidingTheWindow)
{
    Layout(TEncodingKind::Single, 2);
    ASSERT_EQ(neuro.Net.Alpha(), 1.0);
    // The one output follows the newest value v of the window: the number is
    // 49 / (1 + exp(-v / 49)) rounded. From v = 40 (the last ball of draw 5)
    // that is 33.98, then 32.67, 32.45 and 32.23 from there on.
    Neuron(0, 1.0, 0.0, 1);
    game.MultipleAppearance = true;
    ASSERT_TRUE(Check());
    EXPECT_EQ(neuro.Variants[0], (Row{34, 33, 32, 32, 32, 32}));
    EXPECT_EQ(neuro.CumulativeResults.size(), 1u);
}

TEST_F(ForecastTest, ForecastByDate)
{
    Layout(TEncodingKind::Normalized, 1, true);
    ASSERT_EQ(neuro.Net.GetInputCount(), 3);
    // Output 0 follows the day of the month.
    Outputs(Of({1, 2, 3, 4, 5, 6}));
    Neuron(0, 2.0, -1.0, 0);
    const double date = EncodeDate(2005, 3, 17);
    ASSERT_TRUE(CheckResultByDate(game, neuro, choices, 0, date, view, ui));
    // 49 / (1 + exp(-(2 * 17/31 - 1))) = 25.68.
    EXPECT_EQ(neuro.Variants[0][0], 26);
    EXPECT_EQ(neuro.CumulativeResults.size(), 1u);
    EXPECT_EQ(DateInput(date, 5), (std::vector<double>{17 / 31.0, 3 / 12.0, 11 / 53.0, 0, 0}));
}

TEST_F(ForecastTest, PickNumbersKeepsDistinctVariantsUntilTheCount)
{
    choices.AllowCoin = 3;
    choices.PickCount = 2;
    auto pick = [&](const std::vector<int> &numbers) {
        Outputs(Of(numbers));
        EXPECT_TRUE(PickNumbers(table, game, neuro, choices, view, ui));
    };
    pick({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(neuro.CachedInput.size(), 6u);
    EXPECT_DOUBLE_EQ(neuro.CachedInput[0] * 49, 4); // the draw before the input draw
    pick({1, 2, 3, 4, 7, 8});    // shares 4 > 3: dropped
    pick({9, 9, 10, 11, 12, 13}); // a repeat: dropped
    EXPECT_FALSE(neuro.Net.StopTeach);
    pick({1, 2, 3, 14, 0, 16}); // shares 3: kept; zeros stay in a picked line
    EXPECT_EQ(view.lines, (Lines{"1,2,3,4,5,6,", "1,2,3,14,0,16,"}));
    EXPECT_EQ(view.totalPick, 2);
    EXPECT_EQ(neuro.Variants.size(), 2u);
    EXPECT_TRUE(neuro.Net.StopTeach);
    EXPECT_EQ(view.memoClears, 1); // the input was computed once

    // A count of 0 never stops training.
    neuro.Net.StopTeach = false;
    choices.PickCount = 0;
    pick({20, 21, 22, 23, 24, 25});
    EXPECT_EQ(neuro.VariantCount, 3);
    EXPECT_FALSE(neuro.Net.StopTeach);
}

TEST_F(ForecastTest, PickOneVariantStopsOnTheDistinctCount)
{
    Layout(TEncodingKind::Binary, 1);
    choices.NumInVariantGreat = 3;
    choices.NumInVariantLess = 4;
    std::vector<double> o(49, 0.1);
    o[10] = o[4] = 0.9;
    Outputs(o);
    EXPECT_TRUE(PickOneVariant(table, game, neuro, choices, view, ui));
    EXPECT_TRUE(view.lines.empty());
    EXPECT_FALSE(neuro.Net.StopTeach);
    o[30] = 0.9;
    Outputs(o);
    EXPECT_TRUE(PickOneVariant(table, game, neuro, choices, view, ui));
    EXPECT_EQ(view.lines, Lines{"5,11,31,"});
    EXPECT_EQ(view.totalPick, 3);
    EXPECT_TRUE(neuro.Net.StopTeach);
}

TEST_F(ForecastTest, PickerFailuresEndTrainingWithoutThrowing)
{
    // The single layout used to fail here with an escaping exception: it now
    // forecasts. A network of the wrong width fails cleanly instead.
    Layout(TEncodingKind::Single, 2);
    Neuron(0, 0.0, 0.0);
    EXPECT_TRUE(PickNumbers(table, game, neuro, choices, view, ui));
    EXPECT_EQ(neuro.Variants[0].size(), 6u);

    ApplyLayers(neuro, {49, 7, {}, 1});
    neuro.CachedInput = {0.5, 0.5};
    for (bool one : {false, true}) {
        neuro.Net.StopTeach = false;
        ui.status.clear();
        const bool ok = one ? PickOneVariant(table, game, neuro, choices, view, ui)
                            : PickNumbers(table, game, neuro, choices, view, ui);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(neuro.Net.StopTeach);
        EXPECT_EQ(ui.status, Lines{"1:Predict error"});
    }
    // An input draw that is not there.
    neuro.CachedInput.clear();
    neuro.Net.StopTeach = false;
    choices.InputDraw = 99;
    EXPECT_FALSE(PickNumbers(table, game, neuro, choices, view, ui));
    EXPECT_EQ(ui.messages, Lines{"Тираж для входа не найден"});
    EXPECT_TRUE(neuro.Net.StopTeach);
}

TEST_F(ForecastTest, ContinuousForecastFeedsEachForecastBack)
{
    choices.Cont = 3;
    game.MultipleAppearance = true;
    // Output j follows input j: 49 / (1 + exp(-(4 x / 49 - 2))) for the
    // number x. From draw 4 (4, 11, 18, 25, 32, 39, the draw before the
    // input draw) the first step gives 7.74, 12.22, 18.15, 24.9999, 31.77
    // and 37.51.
    for (int j = 0; j < 6; ++j)
        Neuron(j, 4.0, -2.0, j);
    ASSERT_TRUE(ContinuousForecast(table, game, neuro, choices, view, ui));
    EXPECT_EQ(neuro.Variants,
              (TResultRows{{8, 12, 18, 25, 32, 38}, {10, 13, 18, 25, 32, 37}, {11, 14, 18, 25, 32, 36}}));
    EXPECT_EQ(view.lines.size(), 3u);
    EXPECT_TRUE(neuro.CumulativeResults.empty());

    choices.InputDraw = 99;
    EXPECT_FALSE(ContinuousForecast(table, game, neuro, choices, view, ui));
    EXPECT_EQ(ui.messages, Lines{"Тираж для входа не найден"});
}

TEST(ForecastRowsTest, RepairLinesAndCounts)
{
    struct Case {
        Row in;
        std::int32_t end;
        Row out;
    } cases[] = {
        {{12, 12, 30, 49, 49, 48}, 49, {12, 13, 30, 49, 47, 48}},
        {{3, 3, 3}, 49, {3, 4, 2}},
        {{1, 1, 2, 3}, 49, {1, 4, 2, 3}},          // 2 and 3 are taken, 0 and -1 out of range
        {{20, 20, 21, 19, 22, 18}, 49, {20, 23, 21, 19, 22, 18}}, // past v+-2: still six numbers
        {{49, 49, 48, 47, 46}, 49, {49, 45, 48, 47, 46}},
        {{5, 5, 5, 5, 5, 5}, 5, {5, 4, 3, 2, 1, 0}}, // more values than numbers: one 0 stays
        {{0, 0, 7}, 49, {0, 0, 7}},
    };
    for (const Case &c : cases) {
        Row r = c.in;
        RepairDuplicates(r, c.end);
        EXPECT_EQ(r, c.out);
    }
    EXPECT_EQ(ResultLine(Row{5, 0, 7}, true), "5,7,");
    EXPECT_EQ(ResultLine(Row{5, 0, 7}, false), "5,0,7,");
    // Each row is read to its own length.
    EXPECT_EQ(CountDistinctResults({{1, 2}, {2, 3, 4, 50}, {}}, 49), 4);
    EXPECT_EQ(VariantLines({{1, 0, 3}, {}}), (Lines{"1,3,", ""}));

    const TResultRows variants{{1, 2, 3, 4, 5, 6}, {1, 2, 3, 7, 8, 9}, {1, 2, 3, 4, 8, 9}, {7, 7, 0, 0, 0, 0}};
    EXPECT_TRUE(CheckDoubleNumber(variants, 0, 3));
    EXPECT_TRUE(CheckDoubleNumber(variants, 1, 3));  // 3 shared
    EXPECT_FALSE(CheckDoubleNumber(variants, 2, 3)); // 4 with the first, 5 with the second
    EXPECT_FALSE(CheckDoubleNumber(variants, 3, 6)); // a repeat
}

} // namespace
