/*
 * Reads the read-only .pdb text base. The raw lines are split by the pdb key markers into an
 * option block and a data block. The options are parsed into a copy of the game, range-checked and
 * only then committed. The table's fields are set from that game, and each data line becomes one
 * appended draw record, numbered in order. Errors are raised as EPdbError, and a data line's error
 * carries the line's 1-based number in the file. PdbDescriptionToPgv later turns options read
 * under pdb keys into .pgv option lines.
 */
#include "app/model/PdbBase.h"

#include <array>

#include "app/model/GameDescription.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "components/DateUtils.h"

namespace {

// Reads one number with ReadNumberField and turns its failure text into an EPdbError; "what" names
// the part inside that text.
std::int32_t NumberPart(std::string_view text, const std::string &what)
{
    std::int32_t v = 0;
    std::string why;
    if (!ReadNumberField(text, what, v, why))
        throw EPdbError(why);
    return v;
}

// An empty key never matches, so a key the key set leaves empty is never found.
bool Has(std::string_view key, std::string_view line) { return !key.empty() && LineHasKey(key, line) > 0; }

// A value that does not parse as int32 keeps the one already there.
void ApplyInt(std::string_view line, std::int32_t &value)
{
    std::int32_t v = 0;
    if (TryParseInt32(ExtractOptionValue(line), v))
        value = v;
}

} // namespace

void SplitPdbLines(const std::vector<std::string> &raw, const TKeyNames &keys,
                   std::vector<std::string> &options, std::vector<std::string> &data,
                   std::vector<std::size_t> *dataLineNumbers)
{
    options.clear();
    data.clear();
    if (dataLineNumbers)
        dataLineNumbers->clear();
    bool description = false;
    bool inData = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::string &line = raw[i];
        // Marker lines are never stored, and lines before the first marker are dropped. The first
        // options-end or data-end marker stops the whole scan, so nothing after it is read.
        if (Has(keys.OptionsStart, line)) {
            description = true;
        } else if (Has(keys.OptionsEnd, line) || Has(keys.DataEnd, line)) {
            break;
        } else if (Has(keys.DataStart, line)) {
            // The draws are no part of the game's description.
            inData = true;
            description = false;
        } else if (inData) {
            data.push_back(line);
            if (dataLineNumbers)
                dataLineNumbers->push_back(i + 1);
        } else if (description) {
            options.push_back(line);
        }
    }
}

// Every key is tested on every line, so one line may set several values, and a later line
// overrides an earlier one. Numbers and flags that do not parse are ignored, while the game name
// is taken as it stands.
void ParsePdbOptionLine(std::string_view line, const TKeyNames &keys, TGameState &game)
{
    if (Has(keys.NumberOfBalls1, line))
        ApplyInt(line, game.NumberOfBalls1);
    if (Has(keys.NumberOfBalls2, line))
        ApplyInt(line, game.NumberOfBalls2);
    if (Has(keys.EndOfBalls1, line))
        ApplyInt(line, game.EndOfBalls1);
    if (Has(keys.GameName, line))
        game.GameName = ExtractOptionValue(line);
    if (Has(keys.MultipleAppearance, line)) {
        bool b = false;
        if (TryParseBool(ExtractOptionValue(line), b))
            game.MultipleAppearance = b;
    }
    if (Has(keys.StartOfBalls1, line))
        ApplyInt(line, game.StartOfBalls1);
}

TDrawRecord ParsePdbDataLine(std::string_view line, std::int32_t ballFields, std::int32_t draw)
{
    // Field 0 is split by its slashes into month, day and year (text after a
    // third slash is dropped); fields 1 to 4 are skipped; a character of
    // field f >= 5 belongs to ball f-4, so a ball text comes into being when
    // a character of its field arrives: a space at the end adds no ball,
    // while two spaces in a row leave an empty ball between.
    std::array<std::string, 3> date;
    std::vector<std::string> balls;
    std::size_t field = 0;
    std::size_t slash = 0;
    // '[' restarts the record, dropping anything before it, and ']' ends the line. Trace
    // "[3/15/2020 a b c d 7 12]": field 0 gives month 3, day 15, year 2020; a to d are fields 1 to
    // 4 and are skipped; 7 becomes ball 1 and 12 becomes ball 2.
    for (const char c : line) {
        if (c == ']')
            break;
        if (c == '[') {
            field = 0;
            slash = 0;
            date = {};
            balls.clear();
        } else if (c == ' ') {
            ++field;
        } else if (field == 0) {
            if (c == '/')
                ++slash;
            else if (slash < 3)
                date[slash] += c;
        } else if (field >= 5) {
            const std::size_t ball = field - 4;
            if (balls.size() < ball)
                balls.resize(ball);
            balls[ball - 1] += c;
        }
    }

    const std::int32_t month = NumberPart(date[0], "month");
    const std::int32_t day = NumberPart(date[1], "day");
    const std::int32_t year = NumberPart(date[2], "year of the date");
    TDateTime value = 0;
    // A calendar date that does not exist, such as 2/30, is refused with the date as read.
    if (!TryEncodeDate(year, month, day, value))
        throw EPdbError(TranslateArgs("there is no date %1", {std::to_string(month) + "/" + std::to_string(day) +
                                                              "/" + std::to_string(year)}));
    // A negative field count is treated as zero. More balls than fields is refused, while fewer is
    // accepted.
    const std::size_t fields = static_cast<std::size_t>(ballFields < 0 ? 0 : ballFields);
    if (balls.size() > fields)
        throw EPdbError(TranslateArgs("the line holds %1 balls, the game has %2",
                                      {std::to_string(balls.size()), std::to_string(fields)}));

    TDrawRecord rec;
    rec.Date = static_cast<std::int32_t>(value);
    rec.Year = year;
    rec.Draw = draw;
    rec.Balls.reserve(balls.size());
    for (std::size_t i = 0; i < balls.size(); ++i) {
        // An empty ball text, left by two spaces in a row, becomes a default entry instead of
        // being parsed, so later balls keep their positions.
        if (balls[i].empty())
            rec.Balls.emplace_back();
        else
            rec.Balls.emplace_back(NumberPart(balls[i], TranslateArgs("ball %1", {std::to_string(i + 1)})));
    }
    return rec;
}

void ReadPdbBase(TDrawBaseState &state, TDataSet &table, const std::vector<std::string> &rawLines)
{
    // DrawsRead starts at zero and is the source of each record's draw number.
    state.Base.BaseType = 1;
    state.Base.FromTextBase = true;
    state.Base.DrawsRead = 0;
    SetPdbKeyNames(state.Keys);

    std::vector<std::size_t> lineNumbers;
    SplitPdbLines(rawLines, state.Keys, state.IntReadOptions, state.IntReadData, &lineNumbers);
    // A file with neither an options-start nor a data-start marker is not a draw base; the game
    // name is cleared before the error is raised.
    bool anyMarker = false;
    for (const std::string &line : rawLines) {
        if (Has(state.Keys.OptionsStart, line) || Has(state.Keys.DataStart, line)) {
            anyMarker = true;
            break;
        }
    }
    if (!anyMarker) {
        state.Game.GameName.clear();
        throw EPdbError(Translate(msgNoDrawBase));
    }
    // Applied to a copy: a game no draw table can hold is refused before any
    // of its values reaches the program.
    TGameState game = state.Game;
    for (const std::string &line : state.IntReadOptions)
        ParsePdbOptionLine(line, state.Keys, game);
    if (const auto error = GameRangeError(game, state.Keys))
        throw EPdbError(*error);
    state.Game = std::move(game);

    SetupTableFields(table, state.Game);
    // The ball limit comes from the table that was just set up, so a line with more balls than the
    // table holds is refused.
    const std::int32_t ballFields = BallFieldCount(table);

    TControlsOff quiet(table);
    for (std::size_t i = 0; i < state.IntReadData.size(); ++i) {
        const std::string &line = state.IntReadData[i];
        try {
            // The draw number is DrawsRead + 1, and DrawsRead grows only after a successful
            // append. Any exception is rethrown with the line's file number and quoted text, so
            // the read stops at the first bad line, and records already appended stay in the
            // table.
            AppendDrawRecord(table, ParsePdbDataLine(line, ballFields, state.Base.DrawsRead + 1));
        } catch (const std::exception &e) {
            throw EPdbError(
                TranslateArgs("Line %1 %2: %3", {std::to_string(lineNumbers[i]), Quoted(line), e.what()}));
        }
        ++state.Base.DrawsRead;
    }
}

bool DescriptionFromPdb(const TDrawBaseState &state)
{
    TKeyNames pdb;
    SetPdbKeyNames(pdb);
    // Only two key names are compared to decide whether the state's keys are the pdb set.
    return state.Keys.OptionsStart == pdb.OptionsStart && state.Keys.NumberOfBalls1 == pdb.NumberOfBalls1;
}

void PdbDescriptionToPgv(TDrawBaseState &state)
{
    // Bases that were not read under pdb keys are left unchanged.
    if (!DescriptionFromPdb(state))
        return;
    const TKeyNames &pdb = state.Keys;
    TKeyNames pgv;
    SetPgvKeyNames(pgv);
    const TGameState &game = state.Game;

    TOptionsPageValues &page = state.Page;
    page.edtGameName = game.GameName;
    page.speNumberOfBalls1 = game.NumberOfBalls1;
    page.speNumberOfBalls2 = game.NumberOfBalls2;
    page.speEndOfBalls1 = game.EndOfBalls1;
    page.speStartOfBalls1 = game.StartOfBalls1;
    page.speStartOfBalls2 = game.StartOfBalls2;
    page.cbxMultipleAppearance = game.MultipleAppearance;
    page.clbxDrawingDates.fill(false);
    // Days outside 0..6 are ignored.
    for (const std::int32_t day : game.DrawingDays)
        if (day >= 0 && day < 7)
            page.clbxDrawingDates[static_cast<std::size_t>(day)] = true;

    std::vector<std::string> lines = {
        MakeOptionLine(pgv.GameName, page.edtGameName),
        MakeOptionLine(pgv.DrawingDates, DrawingDatesText(page)),
        MakeOptionLine(pgv.MultipleAppearance, page.cbxMultipleAppearance ? "true" : "false"),
    };
    for (std::string &line : BallOptionLines(pgv, page))
        lines.push_back(std::move(line));
    // Old option lines that carry any of the six pdb game keys are dropped, because those values
    // have already been written above under pgv keys; every other line is kept after them.
    for (const std::string &line : state.IntReadOptions) {
        const bool gameKey = Has(pdb.NumberOfBalls1, line) || Has(pdb.NumberOfBalls2, line) ||
                             Has(pdb.EndOfBalls1, line) || Has(pdb.GameName, line) ||
                             Has(pdb.MultipleAppearance, line) || Has(pdb.StartOfBalls1, line);
        if (!gameKey)
            lines.push_back(line);
    }
    state.IntReadOptions = std::move(lines);
}
