/*
 * Moves draws between TDrawRecord values and the draw table, whose fields are DATE, YEAR and DRAW,
 * then P1 .. Pn at FirstBallField onwards. SetupTableFields builds and opens the table, and it
 * must run before the other functions find any fields. ReadDrawRecord and AppendDrawRecord convert
 * one record at the cursor. The grid columns and the caption are derived from the table's layout
 * and its first and last records. FirstAndLastDraws and FindDrawByYearDraw move the cursor, and
 * only the first of them puts it back.
 */
#include "app/model/DrawTable.h"

#include <cmath>

#include "app/model/UserInterface.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "platform/CodePage.h"

namespace {

std::optional<std::int32_t> IntValue(const TField *f)
{
    if (f->IsNull())
        return std::nullopt;
    return static_cast<std::int32_t>(f->AsInteger());
}

void SetInt(TField *f, const std::optional<std::int32_t> &v)
{
    if (v)
        f->SetAsInteger(*v);
    else
        f->Clear();
}

std::string OptText(const std::optional<std::int32_t> &v)
{
    return v ? std::to_string(*v) : std::string();
}

} // namespace

void SetupTableFields(TDataSet &table, TGameState &game)
{
    // The counts come from a text file; a mistyped one must not make the
    // program try to build millions of fields (or overflow the sum).
    const std::int64_t balls = std::int64_t{game.NumberOfBalls1} + game.NumberOfBalls2;
    // Negative counts are rejected on their own. The sum check alone would let a negative bonus
    // count hide part of a too-large main count.
    if (game.NumberOfBalls1 < 0 || game.NumberOfBalls2 < 0)
        DatabaseError("Negative number of balls per draw: " + std::to_string(game.NumberOfBalls1) + " and " +
                      std::to_string(game.NumberOfBalls2));
    if (balls > MaxBallFields)
        DatabaseError("Too many balls per draw: " + std::to_string(balls) + " (at most " +
                      std::to_string(MaxBallFields) + ")");
    // After the checks the sum fits in 32 bits. For example, 6 + 1 gives BallsPerDraw 7 and a
    // table of 10 fields, DATE, YEAR, DRAW and P1 .. P7.
    game.BallsPerDraw = static_cast<std::int32_t>(balls);
    TFieldDefs &defs = table.FieldDefs();
    defs.Clear();
    defs.Add("DATE", platform::ftDateTime);
    defs.Add("YEAR", platform::ftInteger);
    defs.Add("DRAW", platform::ftInteger);
    for (std::int32_t i = 1; i <= game.BallsPerDraw; ++i)
        defs.Add("P" + std::to_string(i), platform::ftInteger);
    // The field definitions must be complete before Open, which builds the fields from them.
    table.Open();
}

std::int32_t BallFieldCount(const TDataSet &table)
{
    // A table with fewer fields than FirstBallField gives 0, never a negative count.
    const int n = table.FieldCount() - FirstBallField;
    return n > 0 ? n : 0;
}

TDrawRecord ReadDrawRecord(const TDataSet &table)
{
    const TFields &fields = const_cast<TDataSet &>(table).Fields();
    TDrawRecord rec;
    const TField *date = fields[DrawDateField];
    if (!date->IsNull())
        rec.Date = static_cast<std::int32_t>(std::floor(date->AsDateTime()));
    rec.Year = IntValue(fields[DrawYearField]);
    rec.Draw = IntValue(fields[DrawNumberField]);
    const int count = fields.Count();
    rec.Balls.reserve(static_cast<std::size_t>(count > FirstBallField ? count - FirstBallField : 0));
    for (int i = FirstBallField; i < count; ++i)
        rec.Balls.push_back(IntValue(fields[i]));
    return rec;
}

void AppendDrawRecord(TDataSet &table, const TDrawRecord &draw)
{
    // Append leaves a new record being inserted. Any failure below cancels it before rethrowing,
    // so a half-filled record is never left pending or posted.
    table.Append();
    try {
        TFields &fields = table.Fields();
        if (draw.Date)
            fields[DrawDateField]->SetAsDateTime(*draw.Date);
        else
            fields[DrawDateField]->Clear();
        SetInt(fields[DrawYearField], draw.Year);
        SetInt(fields[DrawNumberField], draw.Draw);
        const int ballFields = fields.Count() - FirstBallField;
        // More balls than fields fail with the name of the first missing field. With 7 ball fields
        // and 8 balls, that is 'P8'.
        if (static_cast<int>(draw.Balls.size()) > ballFields)
            DatabaseErrorFmt("Field '%s' not found", "P" + std::to_string(ballFields + 1));
        for (int i = 0; i < ballFields; ++i) {
            // The new-record event may have filled defaults; the line's
            // values replace them, and balls it does not give stay empty.
            const auto idx = static_cast<std::size_t>(i);
            SetInt(fields[FirstBallField + i],
                   idx < draw.Balls.size() ? draw.Balls[idx] : std::optional<std::int32_t>());
        }
        table.Post();
    } catch (...) {
        table.Cancel();
        throw;
    }
}

std::vector<TGridColumn> DrawGridColumns(std::int32_t ballFields)
{
    std::vector<TGridColumn> cols;
    cols.push_back({"DATE", Translate(platform::Cp1251("Дата")), 60, 0x008000u, true});
    cols.push_back({"YEAR", Translate("Year"), 45, 0x0000FFu, true});
    cols.push_back({"DRAW", Translate("Draw"), 45, 0xFF0000u, true});
    for (std::int32_t i = 1; i <= ballFields; ++i) {
        const std::string name = "P" + std::to_string(i);
        cols.push_back({name, name, 25, std::nullopt, true});
    }
    return cols;
}

std::vector<TGridColumn> DrawGridColumns(const TDataSet &table)
{
    if (!table.Active())
        return {};
    // The columns are built for the ball count and then cut to the table's real field count, so a
    // table with fewer than three fields gets no column past its last field.
    std::vector<TGridColumn> cols = DrawGridColumns(BallFieldCount(table));
    // Titles and colours go by position; the names are those of the table.
    const TFields &fields = const_cast<TDataSet &>(table).Fields();
    cols.resize(static_cast<std::size_t>(std::min<int>(fields.Count(), static_cast<int>(cols.size()))));
    for (std::size_t i = 0; i < cols.size(); ++i)
        cols[i].FieldName = fields[static_cast<int>(i)]->FieldName();
    return cols;
}

std::string BaseCaption(std::string_view title, std::string_view gameName, const TDrawRecord *first,
                        const TDrawRecord *last)
{
    std::string s(title);
    if (!gameName.empty()) {
        s += " - ";
        s += gameName;
    }
    s += " :: ";
    // The caption shows the empty-base text when either end of the range is missing.
    if (!first || !last) {
        s += Translate(platform::Cp1251("пустая база"));
        return s;
    }
    // The range as one phrase, so that a language may order its words.
    s += TranslateArgs(platform::Cp1251("с %1 тиража %2 года по %3 тираж %4 года"),
                       {OptText(first->Draw), OptText(first->Year), OptText(last->Draw), OptText(last->Year)});
    return s;
}

std::string BaseCaption(std::string_view title, std::string_view gameName, TDataSet &table)
{
    const std::optional<TDrawSpan> span = FirstAndLastDraws(table);
    return span ? BaseCaption(title, gameName, &span->First, &span->Last) : BaseCaption(title, gameName, nullptr, nullptr);
}

std::optional<TDrawSpan> FirstAndLastDraws(TDataSet &table)
{
    if (!table.Active() || table.IsEmpty())
        return std::nullopt;
    // The table is brought to browse mode before its cursor moves.
    table.CheckBrowseMode();
    const TBookmark here = table.GetBookmark();
    table.First();
    const TDrawRecord first = ReadDrawRecord(table);
    table.Last();
    const TDrawRecord last = ReadDrawRecord(table);
    // The earlier position is restored only when its bookmark is still valid. Otherwise the cursor
    // stays on the last record.
    if (!here.empty() && table.BookmarkValid(here))
        table.GotoBookmark(here);
    return TDrawSpan{first, last};
}

bool FindDrawByYearDraw(TDataSet &table, std::int32_t year, std::int32_t draw, TUserInterface *ui)
{
    if (!table.Active()) {
        if (ui)
            ui->ShowStatus(Translate(msgBaseNotOpen), 1);
        return false;
    }
    // The cursor is left on the record that matched, or past the end when none matched. A null
    // YEAR or DRAW compares as empty and never matches.
    TControlsOff quiet(table);
    TField *yearField = table.Fields()[DrawYearField];
    TField *drawField = table.Fields()[DrawNumberField];
    for (table.First(); !table.Eof(); table.Next()) {
        if (IntValue(yearField) == year && IntValue(drawField) == draw)
            return true;
    }
    return false;
}
