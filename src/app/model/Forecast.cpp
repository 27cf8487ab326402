/*
 * Turns a trained network's outputs into ball numbers and runs the forecast commands.
 * ForecastInput finds the input draw in the table, steps back over the window, encodes and scales
 * those records into one input vector. ForecastVariant runs the network on it, once or once per
 * ball in the single layout with each answer slid into the window, and DecodeOutputs rounds output
 * times Norm into numbers. CheckResult and CheckResultByDate store one forecast as variant k and
 * in the cumulative results. The per-epoch pickers reuse TNeuroState's cached input and set
 * StopTeach to end training, while ContinuousForecast chains Cont forecasts, each fed back as the
 * newest draw.
 */
#include "app/model/Forecast.h"

#include <algorithm>
#include <exception>

#include "app/model/DrawTable.h"
#include "app/model/UserInterface.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "components/DateUtils.h"
#include "platform/CodePage.h"
#include "platform/Rounding.h"

namespace {

std::string InputNotFoundRu() { return Translate(platform::Cp1251("Тираж для входа не найден")); }

std::string EmptyResultsRu() { return Translate(platform::Cp1251("Выходной массив результатов пустой")); }

// Scales an output back by norm and rounds it, e.g. norm 49 and output 0.2 give 9.8, which becomes
// 10. The 64-bit result is clamped to the int32 range so a runaway output cannot overflow the
// cast.
std::int32_t RoundScaled(double norm, double output)
{
    const std::int64_t v = platform::RoundToInt(norm * output);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// How many table records the window needs. In the single layout each record yields BallsPerDraw
// rows, so the count is rounded up: InputDraws 8 with 6 balls reads (8+5)/6 = 2 records, 12 rows,
// of which ForecastInput keeps the last 8.
std::size_t RecordsForWindow(const TInputLayout &layout, const TForecastChoices &choices, const TGameState &game)
{
    const std::int32_t draws = layout.OnlyDateInput ? 1 : std::max(1, choices.InputDraws);
    if (choices.Encoding == TEncodingKind::Single && !layout.OnlyDateInput) {
        const std::int32_t balls = std::max(1, game.BallsPerDraw);
        return static_cast<std::size_t>((draws + balls - 1) / balls);
    }
    return static_cast<std::size_t>(draws);
}

// Drops the oldest row of the window and appends one made of the date slots
// of the newest row and the given ball part (already scaled).
void SlideWindow(std::vector<double> &window, std::size_t rowWidth, std::size_t dateOffset,
                 std::span<const double> ballPart)
{
    // A window shorter than one row has nothing to slide and is left unchanged.
    if (rowWidth == 0 || window.size() < rowWidth)
        return;
    const std::size_t last = window.size() - rowWidth;
    // Shifts every row one place toward the front, so the last rowWidth values still hold a copy
    // of the old newest row; only its ball slots are overwritten next. With rowWidth 4 and
    // dateOffset 3, [d,m,w,b1, d,m,w,b2] becomes [d,m,w,b2, d,m,w,new]. At most rowWidth -
    // dateOffset values are copied, so dateOffset must not exceed rowWidth (callers clamp it).
    std::copy(window.begin() + static_cast<std::ptrdiff_t>(rowWidth), window.end(), window.begin());
    // The date slots of the new newest row stay as they were in the old one.
    std::copy(ballPart.begin(), ballPart.begin() + static_cast<std::ptrdiff_t>(std::min(ballPart.size(), rowWidth - dateOffset)),
              window.begin() + static_cast<std::ptrdiff_t>(last + dateOffset));
}

void ShowPredictError(TUserInterface &ui)
{
    ui.ShowStatus(Translate(msgPredictError), 1);
}

// Grows Variants so index k exists and resets that row alone to width zeros; the other rows keep
// their values, and a negative width gives an empty row.
void EnsureVariantRow(TNeuroState &neuro, std::size_t k, std::int32_t width)
{
    if (neuro.Variants.size() <= k)
        neuro.Variants.resize(k + 1);
    neuro.Variants[k].assign(static_cast<std::size_t>(std::max(0, width)), 0);
}

// The forecast into variant k and the cumulative results, then its line and
// the labels (steps shared by the forecast from a draw and from a date).
void FinishCheckResult(const TGameState &game, TNeuroState &neuro, const TForecastChoices &choices,
                       std::size_t k, const std::vector<double> &input, TForecastView &view,
                       TUserInterface &ui)
{
    // When balls start at 1, a forecast of 0 is raised to 1. Duplicates are repaired only outside
    // the binary layout, which cannot repeat a number, and only in games where a number may not
    // appear twice.
    const std::int32_t width = ValuesPerVariant(choices.Encoding, game);
    EnsureVariantRow(neuro, k, width);
    std::vector<std::int32_t> &row = neuro.Variants[k];
    ForecastVariant(neuro, input, choices, game.StartOfBalls1 >= 1, row);
    if (choices.Encoding != TEncodingKind::Binary && !game.MultipleAppearance)
        RepairDuplicates(row, game.EndOfBalls1);
    neuro.CumulativeResults.push_back(row);
    // Zeros are left out of the line when StartOfBalls1 is nonzero.
    view.AddLine(ResultLine(row, game.StartOfBalls1 != 0));
    // The index of the row just appended to the cumulative results.
    view.SetOutAllResultArray(static_cast<std::int32_t>(neuro.CumulativeResults.size()) - 1);
    ShowDistinctResults(game, neuro, view, ui);
}

// The cached input of the pickers, computed when empty; false when the input
// draw is missing (the message is shown).
bool EnsureCachedInput(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                       const TForecastChoices &choices, TForecastView &view, TUserInterface &ui)
{
    // The cached input is computed once per picking run; emptying CachedInput forces a fresh read,
    // and only a fresh read resets VariantCount and the memo.
    if (!neuro.CachedInput.empty())
        return true;
    // With endsWithDraw false the window holds the records before the chosen draw, not the chosen
    // draw itself.
    auto input = ForecastInput(table, game, neuro.Layout, choices, false, &ui);
    if (!input) {
        ui.ShowMessage(InputNotFoundRu());
        return false;
    }
    neuro.VariantCount = 0;
    view.ClearMemo();
    neuro.CachedInput = std::move(*input);
    return true;
}

} // namespace

std::int32_t ValuesPerVariant(TEncodingKind encoding, const TGameState &game)
{
    // The binary layout needs one slot per possible number, since every number may be picked; the
    // others hold exactly BallsPerDraw values.
    return encoding == TEncodingKind::Binary ? game.EndOfBalls1 : game.BallsPerDraw;
}

void DecodeOutputs(const TNeuralNetBP &net, TEncodingKind encoding, std::int32_t norm, bool zeroToOne,
                   std::span<std::int32_t> row)
{
    // The row is zeroed first, so slots that no output fills stay 0.
    std::fill(row.begin(), row.end(), 0);
    const int outputs = net.GetOutputCount();
    // Binary: each output that rounds to exactly 1 lists number i+1 in ascending order until the
    // row is full, e.g. outputs rounding to 0,1,0,1 give 2,4,0,...
    if (encoding == TEncodingKind::Binary) {
        std::size_t next = 0;
        for (int i = 0; i < outputs && next < row.size(); ++i)
            if (RoundScaled(norm, net.GetOutput(i)) == 1)
                row[next++] = i + 1;
        return;
    }
    // Other layouts: output i becomes ball i directly.
    for (std::size_t i = 0; i < row.size() && static_cast<int>(i) < outputs; ++i) {
        std::int32_t v = RoundScaled(norm, net.GetOutput(static_cast<int>(i)));
        if (v == 0 && zeroToOne)
            v = 1;
        row[i] = v;
    }
}

bool InIntArray(std::int32_t v, std::span<const std::int32_t> row)
{
    return std::find(row.begin(), row.end(), v) != row.end();
}

// Each value equal to an earlier nonzero value is replaced; zeros never count as repeats. Once
// replaced, a value is absent from the rest of the row, so later comparisons with j pass it by.
void RepairDuplicates(std::span<std::int32_t> row, std::int32_t endOfBalls)
{
    for (std::size_t i = 1; i < row.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (row[i] == 0 || row[i] != row[j])
                continue;
            // The nearest free number, looking outward from the repeat: v+1,
            // v-1, v+2, v-2, ... within 1..endOfBalls. Only a row with more
            // values than numbers in the game finds none and keeps a 0.
            const std::int64_t v = row[i];
            // The farthest step that can still land in range. For endOfBalls 10 and the row 3,3,
            // reach is max(2,7) = 7; at k = 1, 4 is free, so the row becomes 3,4.
            const std::int64_t reach = std::max<std::int64_t>(v - 1, std::int64_t{endOfBalls} - v);
            std::int32_t replacement = 0;
            for (std::int64_t k = 1; k <= reach && replacement == 0; ++k) {
                for (std::int64_t cand : {v + k, v - k}) {
                    if (cand >= 1 && cand <= endOfBalls && !InIntArray(static_cast<std::int32_t>(cand), row)) {
                        replacement = static_cast<std::int32_t>(cand);
                        break;
                    }
                }
            }
            row[i] = replacement;
        }
    }
}

// Each value is followed by ",", e.g. {5,0,12} gives "5,0,12," or, with dropZeros, "5,12,".
std::string ResultLine(std::span<const std::int32_t> row, bool dropZeros)
{
    std::string line;
    for (std::int32_t v : row) {
        if (v == 0 && dropZeros)
            continue;
        line += std::to_string(v);
        line += ',';
    }
    return line;
}

// Counts each number in 1..endOfBalls once however many rows hold it; values outside that range
// are ignored.
std::int32_t CountDistinctResults(const TResultRows &results, std::int32_t endOfBalls)
{
    if (endOfBalls <= 0)
        return 0;
    std::vector<bool> seen(static_cast<std::size_t>(endOfBalls) + 1, false);
    std::int32_t count = 0;
    for (const auto &row : results)
        for (std::int32_t v : row)
            if (v >= 1 && v <= endOfBalls && !seen[static_cast<std::size_t>(v)]) {
                seen[static_cast<std::size_t>(v)] = true;
                ++count;
            }
    return count;
}

// Rejects variant k when it is out of range, repeats a positive number, or shares more than
// allowCoin numbers with any earlier variant. With allowCoin 2 and an earlier row {1,2,3}, the row
// {2,3,9} shares 2 and passes, while {1,2,3} shares 3 and is rejected.
bool CheckDoubleNumber(const TResultRows &variants, std::size_t k, std::int32_t allowCoin)
{
    if (k >= variants.size())
        return false;
    const auto &row = variants[k];
    for (std::size_t i = 0; i < row.size(); ++i)
        for (std::size_t j = i + 1; j < row.size(); ++j)
            if (row[i] > 0 && row[i] == row[j])
                return false;
    for (std::size_t e = 0; e < k; ++e) {
        std::int32_t pairs = 0;
        for (std::int32_t a : variants[e])
            if (a > 0)
                pairs += static_cast<std::int32_t>(std::count(row.begin(), row.end(), a));
        if (pairs > allowCoin)
            return false;
    }
    return true;
}

std::optional<std::vector<double>> ForecastInput(TDataSet &table, const TGameState &game,
                                                 const TInputLayout &layout, const TForecastChoices &choices,
                                                 bool endsWithDraw, TUserInterface *ui)
{
    // Positions the table on the input draw; when that draw is missing there is no input.
    if (!FindDrawByYearDraw(table, choices.InputYear, choices.InputDraw, ui))
        return std::nullopt;
    const std::size_t records = RecordsForWindow(layout, choices, game);
    // A window that would reach before the first record has no input.
    const int back = static_cast<int>(endsWithDraw ? records - 1 : records);
    // MoveBy returns how far it moved, so a shorter move means the window would start before the
    // first record.
    if (back > 0 && table.MoveBy(-back) != -back)
        return std::nullopt;

    TEncodedRows rows;
    rows.Width = layout.ValuesPerDraw;
    for (std::size_t r = 0; r < records; ++r) {
        if (table.Eof())
            return std::nullopt;
        EncodeDrawRow(table, choices.Encoding, layout, game, rows);
        // The cursor is not advanced after the last record, so it stays on the window's newest
        // record.
        if (r + 1 < records)
            table.Next();
    }
    const std::size_t width = static_cast<std::size_t>(std::max(0, rows.Width));
    const std::size_t offset = static_cast<std::size_t>(std::clamp(layout.DateOffset, 0, rows.Width));
    // A Norm of 0 is read as 1 so the scaling never divides by zero.
    const std::int32_t norm = choices.Norm == 0 ? 1 : choices.Norm;
    // Date-only input: the first DateOffset scaled values of the newest row, which are its date
    // parts alone.
    if (layout.OnlyDateInput) {
        std::vector<double> scaled(width);
        ScaleRow(rows.Row(rows.Count() - 1), layout.DateOffset, norm, scaled.data());
        return std::vector<double>(scaled.begin(), scaled.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    // The last InputDraws rows (a single-layout draw gives several).
    const std::size_t windowRows = static_cast<std::size_t>(std::max(1, choices.InputDraws));
    // A window that cannot be filled from the records read gives no input.
    if (rows.Count() < windowRows)
        return std::nullopt;
    std::vector<double> input(windowRows * width);
    const std::size_t first = rows.Count() - windowRows;
    for (std::size_t t = 0; t < windowRows; ++t)
        ScaleRow(rows.Row(first + t), layout.DateOffset, norm, input.data() + t * width);
    return input;
}

// The date is truncated to whole days. The vector is as long as the network's input count, at
// least 3, with every slot past the date parts left at 0.
std::vector<double> DateInput(double date, std::int32_t inputCount)
{
    std::int32_t parts[3];
    DateParts(static_cast<std::int32_t>(date), parts);
    std::vector<double> input(static_cast<std::size_t>(std::max(3, inputCount)), 0.0);
    input[0] = parts[0] / 31.0;
    input[1] = parts[1] / 12.0;
    input[2] = parts[2] / 53.0;
    return input;
}

void ForecastVariant(TNeuroState &neuro, const std::vector<double> &input, const TForecastChoices &choices,
                     bool zeroToOne, std::span<std::int32_t> row)
{
    TNeuralNetBP &net = neuro.Net;
    const std::int32_t norm = choices.Norm == 0 ? 1 : choices.Norm;
    // Normalized and binary layouts answer the whole draw in one pass.
    if (choices.Encoding != TEncodingKind::Single) {
        net.Compute(input);
        DecodeOutputs(net, choices.Encoding, norm, zeroToOne, row);
        return;
    }
    // One output: one question per ball, each answer becoming the newest
    // value of the window for the next.
    const TInputLayout &layout = neuro.Layout;
    const std::size_t width = static_cast<std::size_t>(std::max(1, layout.ValuesPerDraw));
    const std::size_t offset = static_cast<std::size_t>(std::clamp(layout.DateOffset, 0, layout.ValuesPerDraw));
    // WorkInput is the scratch window, so the caller's input is left untouched.
    std::vector<double> &window = neuro.WorkInput;
    window.assign(input.begin(), input.end());
    std::fill(row.begin(), row.end(), 0);
    for (std::size_t b = 0; b < row.size(); ++b) {
        net.Compute(window);
        // A network without outputs leaves the remaining balls at 0.
        if (net.GetOutputCount() < 1)
            return;
        std::int32_t v = RoundScaled(norm, net.GetOutput(0));
        if (v == 0 && zeroToOne)
            v = 1;
        row[b] = v;
        // The date-only input has no ball value to slide over.
        if (!layout.OnlyDateInput) {
            const double scaled = static_cast<double>(v) / norm;
            SlideWindow(window, width, offset, std::span<const double>(&scaled, 1));
        }
    }
}

void ResetVariants(TNeuroState &neuro, std::int32_t rows, std::int32_t width)
{
    neuro.Variants.assign(static_cast<std::size_t>(std::max(0, rows)),
                          std::vector<std::int32_t>(static_cast<std::size_t>(std::max(0, width)), 0));
}

// A negative k is treated as 0. Failures are caught and reported as a prediction error, returning
// false.
bool CheckResult(TDataSet &table, const TGameState &game, TNeuroState &neuro, const TForecastChoices &choices,
                 std::int32_t k, TForecastView &view, TUserInterface &ui)
{
    try {
        view.ClearMemo();
        if (k < 0)
            k = 0;
        // With endsWithDraw true the window ends with the chosen draw, so the forecast is for the
        // draw after it.
        auto input = ForecastInput(table, game, neuro.Layout, choices, true, &ui);
        if (!input) {
            ui.ShowMessage(Translate(msgPredictInputNotFound));
            return false;
        }
        FinishCheckResult(game, neuro, choices, static_cast<std::size_t>(k), *input, view, ui);
        return true;
    } catch (const std::exception &) {
        ShowPredictError(ui);
        return false;
    }
}

bool CheckResultByDate(const TGameState &game, TNeuroState &neuro, const TForecastChoices &choices,
                       std::int32_t k, double date, TForecastView &view, TUserInterface &ui)
{
    try {
        view.ClearMemo();
        if (k < 0)
            k = 0;
        // The input holds only the date parts, so this serves networks built for the date-only
        // input.
        const std::vector<double> input = DateInput(date, neuro.Net.GetInputCount());
        FinishCheckResult(game, neuro, choices, static_cast<std::size_t>(k), input, view, ui);
        return true;
    } catch (const std::exception &) {
        ShowPredictError(ui);
        return false;
    }
}

void ShowDistinctResults(const TGameState &game, const TNeuroState &neuro, TForecastView &view,
                         TUserInterface &ui)
{
    // With no cumulative results the message is shown and the compare memo is left as it was.
    if (neuro.CumulativeResults.empty()) {
        ui.ShowMessage(EmptyResultsRu());
        return;
    }
    view.ClearCompareMemo();
    view.SetAllPick(CountDistinctResults(neuro.CumulativeResults, game.EndOfBalls1));
}

namespace {

// The frame of a per-epoch picker: the cached input first, then the body. A
// missing input draw or any failure ends training after this epoch.
template <class Body>
bool RunPicker(TDataSet &table, const TGameState &game, TNeuroState &neuro, const TForecastChoices &choices,
               TForecastView &view, TUserInterface &ui, Body body)
{
    // Both a missing input draw and an exception set StopTeach, so training stops after the
    // current epoch.
    try {
        if (!EnsureCachedInput(table, game, neuro, choices, view, ui)) {
            neuro.Net.StopTeach = true;
            return false;
        }
        body();
        return true;
    } catch (const std::exception &) {
        ShowPredictError(ui);
        neuro.Net.StopTeach = true;
        return false;
    }
}

} // namespace

bool PickNumbers(TDataSet &table, const TGameState &game, TNeuroState &neuro, const TForecastChoices &choices,
                 TForecastView &view, TUserInterface &ui)
{
    return RunPicker(table, game, neuro, choices, view, ui, [&] {
        const std::int32_t width = ValuesPerVariant(choices.Encoding, game);
        // VariantCount is the slot for the next accepted variant; a rejected forecast stays in
        // that slot and the next epoch writes over it.
        const auto k = static_cast<std::size_t>(std::max(0, neuro.VariantCount));
        // The resize drops any rows past k, and every kept row is brought to the current width.
        neuro.Variants.resize(k + 1);
        for (auto &r : neuro.Variants)
            r.resize(static_cast<std::size_t>(std::max(0, width)), 0);
        std::vector<std::int32_t> &row = neuro.Variants[k];
        ForecastVariant(neuro, neuro.CachedInput, choices, false, row);
        if (!game.MultipleAppearance && !CheckDoubleNumber(neuro.Variants, k, choices.AllowCoin))
            return; // the row is overwritten next epoch
        view.AddLine(ResultLine(row, choices.Encoding == TEncodingKind::Binary));
        ++neuro.VariantCount;
        view.SetTotalPick(neuro.VariantCount);
        // A PickCount of 0 or less sets no limit; otherwise training stops once that many variants
        // have been accepted.
        if (choices.PickCount > 0 && neuro.VariantCount >= choices.PickCount)
            neuro.Net.StopTeach = true;
    });
}

bool PickOneVariant(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                    const TForecastChoices &choices, TForecastView &view, TUserInterface &ui)
{
    return RunPicker(table, game, neuro, choices, view, ui, [&] {
        const std::int32_t width = ValuesPerVariant(choices.Encoding, game);
        // A single variant row, refilled every epoch, with 0 forecasts raised to 1.
        neuro.Variants.resize(1);
        std::vector<std::int32_t> &row = neuro.Variants[0];
        row.resize(static_cast<std::size_t>(std::max(0, width)));
        ForecastVariant(neuro, neuro.CachedInput, choices, true, row);
        // The distinct numbers in ascending order.
        std::string line;
        std::int32_t distinct = 0;
        for (std::int32_t v = 1; v <= game.EndOfBalls1; ++v)
            if (InIntArray(v, row)) {
                ++distinct;
                line += std::to_string(v);
                line += ',';
            }
        // Stops training when the count of distinct numbers lies within the bounds, both
        // inclusive; with bounds 6 and 8, a forecast naming 7 distinct numbers is shown and ends
        // the run. Otherwise nothing is shown and the next epoch tries again.
        if (choices.NumInVariantGreat <= distinct && distinct <= choices.NumInVariantLess) {
            view.SetTotalPick(distinct);
            view.AddLine(line);
            neuro.Net.StopTeach = true;
        }
    });
}

bool ContinuousForecast(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                        const TForecastChoices &choices, TForecastView &view, TUserInterface &ui)
{
    try {
        const std::int32_t width = ValuesPerVariant(choices.Encoding, game);
        // One zeroed row per step; a Cont of 0 or less forecasts nothing but still returns true.
        ResetVariants(neuro, choices.Cont, width);
        view.ClearMemo();
        auto input = ForecastInput(table, game, neuro.Layout, choices, false, &ui);
        if (!input) {
            ui.ShowMessage(InputNotFoundRu());
            return false;
        }
        std::vector<double> window = std::move(*input);
        const TInputLayout &layout = neuro.Layout;
        const std::size_t rowWidth = static_cast<std::size_t>(std::max(1, layout.ValuesPerDraw));
        const std::size_t offset = static_cast<std::size_t>(std::clamp(layout.DateOffset, 0, layout.ValuesPerDraw));
        const double norm = choices.Norm == 0 ? 1.0 : choices.Norm;
        // One slot per ball value of a row, the slots after the date parts.
        std::vector<double> ballPart(rowWidth - offset);
        for (std::int32_t s = 0; s < choices.Cont; ++s) {
            std::vector<std::int32_t> &row = neuro.Variants[static_cast<std::size_t>(s)];
            ForecastVariant(neuro, window, choices, game.StartOfBalls1 >= 1, row);
            view.AddLine(ResultLine(row, game.StartOfBalls1 != 0));
            if (layout.OnlyDateInput)
                continue; // nothing of a forecast enters a date input
            // The forecast becomes the newest draw of the window.
            if (choices.Encoding == TEncodingKind::Single) {
                // Single layout: each forecast ball slides in as a row of its own, keeping the
                // date slots of the newest row.
                for (std::int32_t v : row) {
                    const double scaled = v / norm;
                    SlideWindow(window, rowWidth, offset, std::span<const double>(&scaled, 1));
                }
                continue;
            }
            // Rebuilds the encoded ball part: binary sets slot v-1 to 1/norm for each number v in
            // range, while the normalized layout stores each value / norm, e.g. 7 with norm 49
            // becomes 7/49.
            std::fill(ballPart.begin(), ballPart.end(), 0.0);
            for (std::size_t i = 0; i < row.size(); ++i) {
                const std::int32_t v = row[i];
                if (choices.Encoding == TEncodingKind::Binary) {
                    if (v >= 1 && static_cast<std::size_t>(v) <= ballPart.size())
                        ballPart[static_cast<std::size_t>(v) - 1] = 1.0 / norm;
                } else if (i < ballPart.size()) {
                    ballPart[i] = v / norm;
                }
            }
            SlideWindow(window, rowWidth, offset, ballPart);
        }
        return true;
    } catch (const std::exception &) {
        ShowPredictError(ui);
        return false;
    }
}

// One line per variant, with zeros left out.
std::vector<std::string> VariantLines(const TResultRows &variants)
{
    std::vector<std::string> lines;
    lines.reserve(variants.size());
    for (const auto &row : variants)
        lines.push_back(ResultLine(row, true));
    return lines;
}
