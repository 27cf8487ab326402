#include "app/model/Compare.h"

#include <algorithm>
#include <optional>

#include "app/model/DrawTable.h"
#include "app/model/UserInterface.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "platform/CodePage.h"

namespace {

// Russian texts of the window, or their entries in the language in use.
std::string EmptyResultsText() { return Translate(platform::Cp1251("Выходной массив результатов пустой")); }

// One draw of the compared range: its YEAR and DRAW and its balls. Empty
// balls and zeros are left out: they are no drawn number and must never
// coincide with the zero padding of a variant.
struct TRangeDraw {
    std::optional<std::int32_t> Year;
    std::optional<std::int32_t> Draw;
    std::vector<std::int32_t> Balls;
};

std::optional<std::int32_t> IntValue(const TField *f)
{
    if (f->IsNull())
        return std::nullopt;
    return static_cast<std::int32_t>(f->AsInteger());
}

std::string Text(const std::optional<std::int32_t> &v) { return v ? std::to_string(*v) : std::string(); }

// The draws from the current record on, up to and including the one with
// YEAR = YearTo and DRAW = DrawTo, or to the end of the table. More draws
// than the table holds records (a table that changes under the scan) is
// reported in the status bar and gives nothing.
std::optional<std::vector<TRangeDraw>> GatherRange(TDataSet &table, const TCompareChoices &choices,
                                                   TUserInterface &ui)
{
    const int recordCount = table.RecordCount();
    std::vector<TRangeDraw> draws;
    const TFields &fields = table.Fields();
    const int fieldCount = fields.Count();
    for (int index = 0; !table.Eof(); ++index) {
        if (index > recordCount - 1) {
            ui.ShowStatus(Translate(msgError) + ": " + std::to_string(index) + " > " +
                              std::to_string(recordCount - 1),
                          1);
            return std::nullopt;
        }
        TRangeDraw d;
        d.Year = IntValue(fields[DrawYearField]);
        d.Draw = IntValue(fields[DrawNumberField]);
        for (int i = FirstBallField; i < fieldCount; ++i) {
            const TField *f = fields[i];
            if (!f->IsNull()) {
                const auto ball = static_cast<std::int32_t>(f->AsInteger());
                if (ball != 0)
                    d.Balls.push_back(ball);
            }
        }
        const bool last = d.Year == choices.YearTo && d.Draw == choices.DrawTo;
        draws.push_back(std::move(d));
        if (last)
            break;
        table.Next();
    }
    return draws;
}

// How often each number occurs in a variant. Zeros are the padding of a
// binary variant, never a number, and are left out. Ball numbers are small:
// they are looked up in a table, anything else is counted by a scan.
class TVariantCounter {
public:
    void Assign(const std::int32_t *values, std::size_t count)
    {
        std::fill(table_.begin(), table_.end(), 0);
        others_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t v = values[i];
            if (v > 0 && v < TableSize) {
                if (static_cast<std::size_t>(v) >= table_.size())
                    table_.resize(static_cast<std::size_t>(v) + 1, 0);
                ++table_[static_cast<std::size_t>(v)];
            } else if (v != 0) {
                others_.push_back(v);
            }
        }
    }
    std::int32_t Occurrences(std::int32_t ball) const
    {
        if (ball > 0 && static_cast<std::size_t>(ball) < table_.size())
            return table_[static_cast<std::size_t>(ball)];
        if (others_.empty())
            return 0;
        return static_cast<std::int32_t>(std::count(others_.begin(), others_.end(), ball));
    }

private:
    static constexpr std::int32_t TableSize = 4096;
    std::vector<std::int32_t> table_;
    std::vector<std::int32_t> others_;
};

} // namespace

TCompareOutput CompareVariants(TDataSet &table, const TGameState &game, const TNeuroState &neuro,
                               const TCompareChoices &choices, TUserInterface &ui)
{
    TCompareOutput out;
    if (!table.Active())
        return out;
    const TResultRows &source = choices.CompareAll ? neuro.CumulativeResults : neuro.Variants;
    if (source.empty()) {
        ui.ShowMessage(EmptyResultsText());
        return out;
    }
    out.Started = true;

    TControlsOff quiet(table);
    // The range is the same for every variant: gather it once.
    if (!FindDrawByYearDraw(table, choices.YearFrom, choices.DrawFrom, &ui)) {
        ui.ShowMessage(Translate(msgFirstDrawNotFound));
        return out;
    }
    const auto draws = GatherRange(table, choices, ui);
    if (!draws)
        return out;

    // Labels: the draw's YEAR field, so bases without dates are labelled too.
    const std::string year = " " + Translate(msgYear) + " ";
    const std::string drawWord = " " + Translate(msgDraw);
    std::vector<std::string> labels;
    labels.reserve(draws->size());
    for (const TRangeDraw &d : *draws)
        labels.push_back(Text(d.Year) + year + Text(d.Draw) + drawWord);
    const std::string head = Translate(msgVariant) + " " + platform::Cp1251("№") + " ";
    const std::string middle = " " + Translate(platform::Cp1251("и")) + " ";
    const std::string tail = " " + Translate(msgCoincidences);

    const std::size_t perVariant =
        static_cast<std::size_t>(std::max(0, choices.Binary ? game.EndOfBalls1 : game.BallsPerDraw));
    TVariantCounter variant;
    for (std::size_t k = 0; k < source.size(); ++k) {
        const auto &row = source[k];
        variant.Assign(row.data(), std::min(perVariant, row.size()));
        for (std::size_t i = 0; i < draws->size(); ++i) {
            std::int32_t count = 0;
            for (std::int32_t ball : (*draws)[i].Balls)
                count += variant.Occurrences(ball);
            if (count >= choices.NumOfCoins)
                out.Lines.push_back(head + std::to_string(k) + middle + labels[i] + "-" + std::to_string(count) +
                                    tail);
        }
    }
    return out;
}

std::vector<std::int32_t> CumulativeUnion(const TResultRows &cumulative, std::int32_t endOfBalls)
{
    std::vector<std::int32_t> result;
    if (cumulative.empty() || endOfBalls < 1)
        return result;
    std::vector<bool> seen(static_cast<std::size_t>(endOfBalls) + 1, false);
    const std::size_t width = cumulative.front().size();
    for (const auto &row : cumulative) {
        const std::size_t n = std::min(width, row.size());
        for (std::size_t i = 0; i < n; ++i)
            if (row[i] >= 1 && row[i] <= endOfBalls)
                seen[static_cast<std::size_t>(row[i])] = true;
    }
    for (std::int32_t v = 1; v <= endOfBalls; ++v)
        if (seen[static_cast<std::size_t>(v)])
            result.push_back(v);
    return result;
}

TCompareOutput CompareCumulative(TDataSet &table, const TGameState &game, const TResultRows &cumulative,
                                 const TCompareChoices &choices, TUserInterface &ui)
{
    TCompareOutput out;
    if (!table.Active())
        return out;
    if (cumulative.empty()) {
        ui.ShowMessage(EmptyResultsText());
        return out;
    }
    const std::vector<std::int32_t> numbers = CumulativeUnion(cumulative, game.EndOfBalls1);
    out.Started = true;
    out.Lines.push_back(Translate(platform::Cp1251("Накопительный вариант")) + " ");

    TControlsOff quiet(table);
    if (!FindDrawByYearDraw(table, choices.YearFrom, choices.DrawFrom, &ui)) {
        ui.ShowMessage(Translate(platform::Cp1251("Начальный тираж не найден")));
        return out;
    }
    const auto draws = GatherRange(table, choices, ui);
    if (!draws)
        return out;
    const std::string year = " " + Translate(platform::Cp1251("год")) + " ";
    const std::string tail = " " + Translate(platform::Cp1251("совпадений"));
    const std::string drawWord = " " + Translate(platform::Cp1251("тираж"));
    for (const TRangeDraw &d : *draws) {
        std::int32_t count = 0;
        for (std::int32_t ball : d.Balls)
            if (std::binary_search(numbers.begin(), numbers.end(), ball))
                ++count;
        if (count >= choices.NumOfCoins)
            out.Lines.push_back(Text(d.Year) + year + Text(d.Draw) + drawWord + "-" + std::to_string(count) + tail);
    }
    return out;
}
