/*
 * Turns the draws of the table into training and test patterns for a back-propagation network.
 * ComputeInputLayout sizes each draw's row for the chosen encoding, and ApplyLayers rebuilds the
 * network to those sizes and drops all patterns. GatherRows walks the table from a start draw to
 * an end draw, encoding each record into integer rows; MakePatterns scales those rows into windows
 * of consecutive draws, each with the following draw as target. The builders load the result into
 * the network and return text lines for display. TNeuroState's PatternInputs and PatternOutputs
 * record the widths loaded, which PatternsFitNetwork compares with the network to decide whether
 * training may begin.
 */
#include "app/model/Encoding.h"

#include <algorithm>
#include <climits>

#include "app/model/DrawTable.h"
#include "app/model/UserInterface.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "components/DateUtils.h"
#include "platform/Locale.h"
#include "platform/dataset/AnsiText.h"

namespace {

// Date parts are divided by these: day by 31, month by 12 and ISO week by 53, so each scaled part
// is at most 1.
constexpr double DayScale = 31.0;
constexpr double MonthScale = 12.0;
constexpr double WeekScale = 53.0;

std::string CountMessage(std::string_view text, std::int32_t count)
{
    return Translate(text) + " - " + std::to_string(count);
}

// Raises EInOutDimensionError when a width differs from the network; callers call it only for a
// non-empty set, so an empty set never raises.
void CheckFits(const TNeuralNetBP &net, const TPatternSet &set)
{
    if (set.InputWidth != net.GetInputCount())
        throw EInOutDimensionError(NeuralMessages::Format(NeuralMessages::InputVectorSize));
    if (set.OutputWidth != net.GetOutputCount())
        throw EInOutDimensionError(NeuralMessages::Format(NeuralMessages::OutputVectorSize));
}

} // namespace

// Example: EndOfBalls1 45, BallsPerDraw 6, binary with date: ValuesPerDraw is 45+3 = 48, so 4
// input draws give 192 input and 45 output neurons. Normalized without date gives 6 values with
// Norm 45. With no encoding chosen, ValuesPerDraw and Norm keep their current values.
TLayoutControls ComputeInputLayout(const TEncodingChoices &choices, const TGameState &game,
                                   const TLayoutControls &current)
{
    // Sizes are worked out in 64 bits and held to the 32-bit range: the game
    // and the network file are checked where they are read, and a value that
    // comes by another way must still not overflow here.
    const auto held = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    TLayoutControls c = current;
    c.InputDraws = choices.InputDraws;
    c.Layout.UseDrawDate = choices.UseDrawDate;
    c.Layout.OnlyDateInput = choices.UseOnlyDate;
    // Three leading slots hold the day, the month and the week number.
    const std::int32_t offset = (choices.UseDrawDate || choices.UseOnlyDate) ? 3 : 0;
    c.Layout.DateOffset = offset;
    if (choices.Encoding) {
        switch (*choices.Encoding) {
        case TEncodingKind::Binary:
            c.Layout.ValuesPerDraw = held(std::int64_t{game.EndOfBalls1} + offset);
            c.Norm = 1;
            break;
        case TEncodingKind::Normalized:
            c.Layout.ValuesPerDraw = held(std::int64_t{game.BallsPerDraw} + offset);
            c.Norm = game.EndOfBalls1;
            break;
        case TEncodingKind::Single:
            c.Layout.ValuesPerDraw = offset + 1;
            c.Norm = game.EndOfBalls1;
            break;
        }
    }
    c.InNeurons = held(std::int64_t{c.InputDraws} * c.Layout.ValuesPerDraw);
    c.OutNeurons = held(std::int64_t{c.Layout.ValuesPerDraw} - offset);
    c.DateTabVisible = choices.UseOnlyDate;
    // With only the date as input, one draw's three date values feed the net; the output size set
    // above remains.
    if (choices.UseOnlyDate) {
        c.InputDraws = 1;
        c.InNeurons = offset;
    }
    return c;
}

// Equals ComputeInputLayout's ValuesPerDraw when no date is used.
std::int32_t LayoutValuesNoDate(TEncodingKind encoding, const TGameState &game)
{
    switch (encoding) {
    case TEncodingKind::Binary:
        return game.EndOfBalls1;
    case TEncodingKind::Normalized:
        return game.BallsPerDraw;
    case TEncodingKind::Single:
        break;
    }
    return 1;
}

// Layers are added in order: input, each hidden size, output. Patterns, test patterns and the
// recorded widths are all dropped, so PatternsFitNetwork stays false until patterns are built
// again.
void ApplyLayers(TNeuroState &neuro, const TLayerChoices &layers)
{
    TNeuralNetBP &net = neuro.Net;
    net.Norm = layers.Norm;
    net.ClearNetwork();
    net.AddLayer(layers.InNeurons);
    for (std::int32_t n : layers.Hidden)
        net.AddLayer(n);
    net.AddLayer(layers.OutNeurons);
    net.ClearPatterns();
    net.SetTestPatternCount(0);
    neuro.PatternInputs = 0;
    neuro.PatternOutputs = 0;
    neuro.CachedInput.clear();
    // New weights, nothing trained yet.
    neuro.WeightsChanged = false;
}

// Also needs at least one training pattern.
bool PatternsFitNetwork(const TNeuroState &neuro)
{
    return neuro.Net.PatternCount() > 0 && neuro.PatternInputs == neuro.Net.GetInputCount() &&
           neuro.PatternOutputs == neuro.Net.GetOutputCount();
}

// All three parts stay 0 for a draw without a date.
void DateParts(std::optional<std::int32_t> date, std::int32_t parts[3])
{
    parts[0] = parts[1] = parts[2] = 0;
    if (!date)
        return;
    int y = 0, m = 0, d = 0;
    DecodeDate(*date, y, m, d);
    parts[0] = d;
    parts[1] = m;
    parts[2] = ISOWeekNumber(*date);
}

// Every new row starts with the date parts. Single gives one row per ball with the ball value at
// offset; Binary gives one row with 1 at offset+ball-1 (offset 3, ball 7: slot 9); Normalized
// gives one row with the ball values in order.
void AppendEncodedRows(const TDrawRecord &draw, TEncodingKind encoding, const TInputLayout &layout,
                       const TGameState &game, TEncodedRows &rows)
{
    const std::int32_t width = layout.ValuesPerDraw;
    const std::int32_t offset = layout.DateOffset;
    rows.Width = width;
    std::int32_t date[3] = {0, 0, 0};
    // Date parts are filled only for an offset of 3; any other offset leaves zeros.
    if (offset == 3)
        DateParts(draw.Date, date);
    auto newRow = [&]() -> std::int32_t * {
        const std::size_t at = rows.Values.size();
        // The resize may move the storage, so each case writes only through the pointer of the row
        // just made.
        rows.Values.resize(at + static_cast<std::size_t>(width), 0);
        std::int32_t *row = rows.Values.data() + at;
        for (std::int32_t i = 0; i < offset && i < width; ++i)
            row[i] = date[i];
        return row;
    };
    switch (encoding) {
    case TEncodingKind::Single:
        for (const auto &ball : draw.Balls) {
            std::int32_t *row = newRow();
            if (offset < width)
                row[offset] = ball.value_or(0);
        }
        break;
    case TEncodingKind::Binary: {
        std::int32_t *row = newRow();
        for (const auto &ball : draw.Balls) {
            // A ball without a slot (empty or out of range) is left out
            // rather than written outside the row.
            if (!ball || *ball < 1 || *ball > game.EndOfBalls1 || offset + *ball - 1 >= width)
                continue;
            row[offset + *ball - 1] = 1;
        }
        break;
    }
    case TEncodingKind::Normalized: {
        std::int32_t *row = newRow();
        // Balls beyond width-offset slots are dropped.
        const std::size_t slots = static_cast<std::size_t>(std::max(0, width - offset));
        for (std::size_t i = 0; i < draw.Balls.size() && i < slots; ++i)
            row[static_cast<std::size_t>(offset) + i] = draw.Balls[i].value_or(0);
        break;
    }
    }
}

// Reads the current record; the cursor is not moved.
TDrawRecord EncodeDrawRow(TDataSet &table, TEncodingKind encoding, const TInputLayout &layout,
                          const TGameState &game, TEncodedRows &rows)
{
    TDrawRecord draw = ReadDrawRecord(table);
    AppendEncodedRows(draw, encoding, layout, game, rows);
    return draw;
}

// Starts at the first record with YearFrom/DrawFrom and encodes up to and including the one with
// YearTo/DrawTo. If the end draw never comes, for example because it lies before the start, every
// record to the end is encoded and ReachedEnd is set. Without the start draw nothing is encoded
// and Found stays false.
TGatheredRows GatherRows(TDataSet &table, const TGameState &game, TEncodingKind encoding,
                         const TInputLayout &layout, const TDrawRange &range)
{
    TGatheredRows out;
    out.Rows.Width = layout.ValuesPerDraw;
    if (!FindDrawByYearDraw(table, range.YearFrom, range.DrawFrom))
        return out;
    out.Found = true;
    const int records = table.RecordCount();
    if (records > 0) {
        // Single encoding makes one row per ball, so the reserve counts BallsPerDraw rows (at
        // least one) per record.
        const std::size_t perRecord =
            encoding == TEncodingKind::Single ? static_cast<std::size_t>(std::max(1, game.BallsPerDraw)) : 1;
        out.Rows.Values.reserve(static_cast<std::size_t>(records) * perRecord *
                                static_cast<std::size_t>(std::max(0, layout.ValuesPerDraw)));
    }
    while (!table.Eof()) {
        const TDrawRecord draw = EncodeDrawRow(table, encoding, layout, game, out.Rows);
        if (draw.Year == range.YearTo && draw.Draw == range.DrawTo)
            return out;
        table.Next();
    }
    out.ReachedEnd = true;
    return out;
}

// The first min(dateOffset, 3) values use the date scales and the rest are divided by norm.
// Example: day 31 gives 1.0, and ball 9 with norm 45 gives 0.2.
void ScaleRow(std::span<const std::int32_t> row, std::int32_t dateOffset, std::int32_t norm, double *out)
{
    static constexpr double dateScale[3] = {DayScale, MonthScale, WeekScale};
    const std::size_t offset = static_cast<std::size_t>(std::clamp(dateOffset, 0, 3));
    for (std::size_t i = 0; i < row.size(); ++i)
        out[i] = i < offset ? row[i] / dateScale[i] : static_cast<double>(row[i]) / norm;
}

TPatternSet MakePatterns(const TEncodedRows &rows, const TInputLayout &layout, std::int32_t inputDraws,
                         std::int32_t norm)
{
    TPatternSet set;
    const std::int32_t width = rows.Width;
    // Held within the width, so OutputWidth is never negative.
    const std::int32_t offset = std::clamp(layout.DateOffset, 0, width);
    const auto n = static_cast<std::int32_t>(rows.Count());
    set.OutputWidth = width - offset;
    // A norm of 0 becomes 1, so ScaleRow never divides by zero here.
    if (norm == 0)
        norm = 1;
    if (layout.OnlyDateInput) {
        set.InputWidth = offset;
        set.Count = n;
    } else {
        inputDraws = std::max(inputDraws, 1);
        set.InputWidth = inputDraws * width;
        // Sliding windows: 10 rows with 3 input draws give 7 patterns; pattern k reads rows k..k+2
        // and targets row k+3.
        set.Count = std::max(0, n - inputDraws);
    }
    set.Inputs.resize(static_cast<std::size_t>(set.Count) * static_cast<std::size_t>(set.InputWidth));
    set.Targets.resize(static_cast<std::size_t>(set.Count) * static_cast<std::size_t>(set.OutputWidth));
    std::vector<double> scaled(static_cast<std::size_t>(width));
    for (std::int32_t k = 0; k < set.Count; ++k) {
        double *in = set.Inputs.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(set.InputWidth);
        // With only the date, a pattern's own row supplies both its date input and its target.
        const std::size_t targetRow = static_cast<std::size_t>(layout.OnlyDateInput ? k : k + inputDraws);
        if (layout.OnlyDateInput) {
            ScaleRow(rows.Row(static_cast<std::size_t>(k)), offset, norm, scaled.data());
            std::copy_n(scaled.begin(), offset, in);
        } else {
            for (std::int32_t t = 0; t < inputDraws; ++t)
                ScaleRow(rows.Row(static_cast<std::size_t>(k + t)), offset, norm,
                         in + static_cast<std::size_t>(t) * static_cast<std::size_t>(width));
        }
        ScaleRow(rows.Row(targetRow), offset, norm, scaled.data());
        // The target drops the date values and keeps the scaled balls.
        std::copy(scaled.begin() + offset, scaled.end(),
                  set.Targets.begin() + static_cast<std::ptrdiff_t>(k) * set.OutputWidth);
    }
    return set;
}

// One line per pattern, each value followed by a comma, using the locale's decimal separator.
std::vector<std::string> PatternLines(const TPatternSet &patterns, bool targets)
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(patterns.Count));
    const char sep = platform::DecimalSeparator();
    for (std::int32_t k = 0; k < patterns.Count; ++k) {
        std::string line;
        for (double v : targets ? patterns.Target(k) : patterns.Input(k)) {
            line += platform::FloatToText(v, sep);
            line += ',';
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Fills the network's test set from the Test range. Without the start draw it returns nothing and
// loads no test pattern. The returned lines are the inputs, a blank line, the targets, then
// another blank line.
std::optional<std::vector<std::string>> TestArrayInit(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                                                      const TPatternChoices &choices, TUserInterface &ui)
{
    TNeuralNetBP &net = neuro.Net;
    TControlsOff off(table);
    const TInputLayout &layout = neuro.Layout;
    TGatheredRows rows = GatherRows(table, game, choices.Encoding, layout, choices.Test);
    if (!rows.Found) {
        ui.ShowMessage(Translate(msgInitDrawNotFound));
        return std::nullopt;
    }
    if (rows.ReachedEnd)
        ui.ShowMessage(Translate(msgEndOfBaseNotFinalDraw));
    const TPatternSet test = MakePatterns(rows.Rows, layout, choices.InputDraws, choices.Norm);
    if (test.Count > 0)
        CheckFits(net, test);
    // The count is set before the values are written, and it is set even when it is 0.
    net.SetTestPatternCount(test.Count);
    for (std::int32_t p = 0; p < test.Count; ++p) {
        const auto in = test.Input(p);
        for (std::size_t i = 0; i < in.size(); ++i)
            net.SetTestInput(p, static_cast<int>(i), in[i]);
        const auto out = test.Target(p);
        for (std::size_t j = 0; j < out.size(); ++j)
            net.SetTestOutput(p, static_cast<int>(j), out[j]);
    }
    std::vector<std::string> memo = PatternLines(test, false);
    memo.emplace_back();
    for (std::string &line : PatternLines(test, true))
        memo.push_back(std::move(line));
    memo.emplace_back();
    // A range that yields no pattern is too short to test on.
    if (test.Count == 0)
        ui.ShowMessage(Translate(msgTestNeedsTwoDraws));
    else
        ui.ShowMessage(CountMessage(msgTestExamples, test.Count));
    return memo;
}

namespace {

// The pattern build of both builders: the test set, then the training
// patterns of the range in the choices' encoding. set receives the training
// patterns handed to the network.
TPatternBuild FillPatterns(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                           const TPatternChoices &choices, TUserInterface &ui, TPatternSet &set)
{
    TPatternBuild result;
    TNeuralNetBP &net = neuro.Net;
    TControlsOff off(table);
    const TInputLayout &layout = neuro.Layout;

    // The test set uses the same choices, so BuildSinglePatterns also gets Single test patterns.
    if (choices.UseTest)
        result.TestMemo = TestArrayInit(table, game, neuro, choices, ui);

    neuro.CachedInput.clear();

    TGatheredRows rows = GatherRows(table, game, choices.Encoding, layout, choices.Train);
    if (!rows.Found) {
        ui.ShowMessage(Translate(msgInitDrawNotFound));
        // The earlier patterns stay in the network, so CanBegin tells whether they still fit it.
        result.CanBegin = PatternsFitNetwork(neuro);
        return result;
    }
    if (rows.ReachedEnd)
        ui.ShowMessage(Translate(msgEndOfBaseNotFinalDraw));
    set = MakePatterns(rows.Rows, layout, choices.InputDraws, choices.Norm);
    if (set.Count > 0)
        CheckFits(net, set);

    // All patterns at once rather than one AddPattern each: the network
    // sizes its pattern store once instead of once per pattern. The widths
    // were checked above, so the result is the same.
    net.ClearPatterns();
    net.SetPatternCount(set.Count);
    for (std::int32_t k = 0; k < set.Count; ++k) {
        const auto si = set.Input(k);
        for (std::size_t i = 0; i < si.size(); ++i)
            net.SetPatternInput(k, static_cast<int>(i), si[i]);
        const auto so = set.Target(k);
        for (std::size_t j = 0; j < so.size(); ++j)
            net.SetPatternOutput(k, static_cast<int>(j), so[j]);
    }
    // An empty set records widths of 0.
    neuro.PatternInputs = set.Count > 0 ? set.InputWidth : 0;
    neuro.PatternOutputs = set.Count > 0 ? set.OutputWidth : 0;
    result.Built = true;
    result.PatternCount = set.Count;
    ui.ShowMessage(CountMessage(msgTrainingExamples, set.Count));
    result.CanBegin = PatternsFitNetwork(neuro);
    return result;
}

} // namespace

TPatternBuild BuildTrainingPatterns(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                                    const TPatternChoices &choices, TUserInterface &ui)
{
    TPatternSet set;
    return FillPatterns(table, game, neuro, choices, ui, set);
}

// Forces Single encoding; the display lines are made only when patterns were built.
TPatternBuild BuildSinglePatterns(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                                  const TPatternChoices &choices, TUserInterface &ui)
{
    TPatternChoices single = choices;
    single.Encoding = TEncodingKind::Single;
    TPatternSet set;
    TPatternBuild result = FillPatterns(table, game, neuro, single, ui, set);
    if (result.Built) {
        std::vector<std::string> memoIn = PatternLines(set, false);
        memoIn.emplace_back();
        std::vector<std::string> memoOut = PatternLines(set, true);
        memoOut.emplace_back();
        result.MemoIn = std::move(memoIn);
        result.MemoOut = std::move(memoOut);
    }
    return result;
}

TPatternBuild BuildPatterns(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                            const TPatternChoices &choices, TUserInterface &ui)
{
    // Single encoding also returns the pattern lines; other encodings return counts only.
    return choices.Encoding == TEncodingKind::Single ? BuildSinglePatterns(table, game, neuro, choices, ui)
                                                     : BuildTrainingPatterns(table, game, neuro, choices, ui);
}
