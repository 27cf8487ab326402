#include "app/model/PgvBase.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/model/BaseDocument.h"
#include "app/model/UserInterface.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"

namespace {

std::int32_t NumberField(std::string_view text, const char *what)
{
    std::int32_t v = 0;
    std::string why;
    if (!ReadNumberField(text, what, v, why))
        throw EPgvError(why);
    return v;
}

// The draw as one record of the table's values (DATE, YEAR, DRAW, the
// balls), loaded straight into the in-memory table; false when the table
// does not take it so.
bool LoadDraw(TExMemoryData &table, const TDrawRecord &draw, std::vector<std::optional<double>> &values)
{
    if (draw.Balls.size() + FirstBallField > values.size())
        return false;
    const auto number = [](const std::optional<std::int32_t> &v) {
        return v ? std::optional<double>(*v) : std::nullopt;
    };
    values[DrawDateField] = number(draw.Date);
    values[DrawYearField] = number(draw.Year);
    values[DrawNumberField] = number(draw.Draw);
    for (std::size_t i = 0; FirstBallField + i < values.size(); ++i)
        values[FirstBallField + i] = i < draw.Balls.size() ? number(draw.Balls[i]) : std::nullopt;
    return table.LoadRecord(values.data(), static_cast<int>(values.size()));
}

std::string Decimal(const std::optional<std::int32_t> &v)
{
    return v ? std::to_string(*v) : std::string();
}

} // namespace

namespace {

// The marker lines of a base and where its description and data lines are;
// SplitPgvLines and the reader share it, so both sort lines alike.
class TPgvBlocks {
public:
    enum Kind { Text, OptionsStart, OptionsEnd, DataEnd, DataStart };

    explicit TPgvBlocks(const TKeyNames &keys)
        : keys_(keys), screen_{keys.OptionsStart, keys.OptionsEnd, keys.DataEnd, keys.DataStart}
    {
    }

    // What the line is; a line holding a marker name anywhere (any case) is
    // that marker, the first of them in this order.
    Kind KindOf(std::string_view line) const
    {
        if (!screen_.MayHold(line))
            return Text;
        if (LineHasKey(keys_.OptionsStart, line) > 0)
            return OptionsStart;
        if (LineHasKey(keys_.OptionsEnd, line) > 0)
            return OptionsEnd;
        if (LineHasKey(keys_.DataEnd, line) > 0)
            return DataEnd;
        if (LineHasKey(keys_.DataStart, line) > 0)
            return DataStart;
        return Text;
    }

    // Takes the next line: a marker opens or closes its block; a text line
    // is a description line and/or a data line of the blocks open.
    struct Place {
        bool option = false;
        bool data = false;
    };
    Place Next(std::string_view line)
    {
        switch (KindOf(line)) {
        case OptionsStart:
            inOptions_ = true;
            inData_ = false;
            started_ = true;
            return {};
        case OptionsEnd:
            inOptions_ = false;
            return {};
        case DataEnd:
            inData_ = false;
            return {};
        case DataStart:
            inData_ = true;
            inOptions_ = false;
            started_ = true;
            return {};
        case Text:
            break;
        }
        return {inOptions_, inData_};
    }
    // True once a start marker was seen.
    bool Started() const { return started_; }

private:
    const TKeyNames &keys_;
    TKeyScreen screen_;
    bool inOptions_ = false;
    bool inData_ = false;
    bool started_ = false;
};

} // namespace

bool SplitPgvLines(const TTextLines &raw, const TKeyNames &keys, std::vector<std::string> &options,
                   std::vector<std::size_t> &dataLines)
{
    options.clear();
    dataLines.clear();
    TPgvBlocks blocks(keys);
    raw.ForEachLine([&](std::size_t i, std::string_view line) {
        const TPgvBlocks::Place place = blocks.Next(line);
        if (place.option)
            options.emplace_back(line);
        if (place.data)
            dataLines.push_back(i);
        return true;
    });
    return blocks.Started();
}

TDrawRecord ParsePgvDataLine(std::string_view line, std::int32_t ballFields)
{
    TDrawRecord rec;
    ParsePgvDataLine(line, ballFields, rec);
    return rec;
}

namespace {

// The common line, read in one pass: the date as three runs of digits
// joined by dots, then runs of digits (or nothing, an empty ball) between
// ";", each run at most nine digits. Anything else (a sign, a longer
// number, a stray character, no such date, more balls than fields) is left
// to the full reader, which gives the same values or says what is wrong.
bool ParseCommonDataLine(std::string_view line, std::int32_t ballFields, TDrawRecord &rec)
{
    const char *p = line.data();
    const char *const end = p + line.size();
    const auto number = [&p, end](std::int32_t &v) {
        const char *const start = p;
        v = 0;
        while (p < end && static_cast<unsigned char>(*p - '0') < 10 && p - start < 9)
            v = v * 10 + (*p++ - '0');
        return p > start && (p == end || static_cast<unsigned char>(*p - '0') >= 10);
    };
    const auto next = [&p, end](char c) { return p < end && *p == c ? (++p, true) : false; };
    std::int32_t day = 0, month = 0, year = 0, yearNo = 0, draw = 0;
    if (!number(day) || !next('.') || !number(month) || !next('.') || !number(year) || !next(';') ||
        !number(yearNo) || !next(';') || !number(draw))
        return false;
    std::size_t balls = 0, empty = 0; // balls so far; empty fields since the last ball
    const auto room = static_cast<std::size_t>(ballFields < 0 ? 0 : ballFields);
    if (rec.Balls.size() < room)
        rec.Balls.resize(room);
    while (p < end) {
        if (!next(';'))
            return false;
        if (p == end || *p == ';') {
            ++empty;
            continue;
        }
        std::int32_t v = 0;
        if (balls + empty >= room || !number(v))
            return false;
        for (; empty > 0; --empty)
            rec.Balls[balls++].reset();
        rec.Balls[balls++] = v;
    }
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date))
        return false;
    rec.Balls.resize(balls);
    rec.Date = static_cast<std::int32_t>(date);
    rec.Year = yearNo;
    rec.Draw = draw;
    return true;
}

} // namespace

void ParsePgvDataLine(std::string_view line, std::int32_t ballFields, TDrawRecord &rec)
{
    if (ParseCommonDataLine(line, ballFields, rec))
        return;
    // Field 0 is split further by its dots into day, month and year; text
    // after a third dot is dropped. Fields from 3 on are balls; a ball text
    // comes into being when a character of its field arrives, so a trailing
    // ";" adds no ball while ";;" between two balls is an empty ball. The
    // texts of the first MaxBallFields balls are kept: a line with more fails
    // whatever they hold.
    std::string_view dateParts[3];
    std::string_view yearText, drawText;
    // Left uninitialised: only the first ballCount entries are ever set and read.
    struct Text {
        const char *data;
        std::size_t size;
        operator std::string_view() const { return {data, size}; }
    } balls[MaxBallFields];
    std::size_t ballCount = 0;

    std::size_t field = 0;
    std::size_t start = 0;
    const std::size_t n = line.size();
    for (std::size_t pos = 0; pos <= n; ++pos) {
        if (pos < n && line[pos] != ';')
            continue;
        const std::string_view text = line.substr(start, pos - start);
        if (field == 0) {
            std::size_t partStart = 0;
            for (int part = 0; part < 3; ++part) {
                const std::size_t dot = text.find('.', partStart);
                const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
                dateParts[part] = text.substr(partStart, end - partStart);
                if (dot == std::string_view::npos)
                    break;
                partStart = dot + 1;
            }
        } else if (field == 1) {
            yearText = text;
        } else if (field == 2) {
            drawText = text;
        } else if (!text.empty()) {
            const std::size_t index = field - 3;
            for (std::size_t k = ballCount; k < index && k < MaxBallFields; ++k)
                balls[k] = {nullptr, 0};
            if (index < MaxBallFields)
                balls[index] = {text.data(), text.size()};
            ballCount = index + 1;
        }
        ++field;
        start = pos + 1;
    }

    const std::int32_t day = NumberField(dateParts[0], "day");
    const std::int32_t month = NumberField(dateParts[1], "month");
    const std::int32_t year = NumberField(dateParts[2], "year of the date");
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date))
        throw EPgvError("there is no date " + std::to_string(day) + "." + std::to_string(month) +
                        "." + std::to_string(year));
    rec.Date = static_cast<std::int32_t>(date);
    rec.Year = NumberField(yearText, "year");
    rec.Draw = NumberField(drawText, "draw number");
    if (ballCount > static_cast<std::size_t>(ballFields < 0 ? 0 : ballFields))
        throw EPgvError("the line holds " + std::to_string(ballCount) +
                        " balls, the game has " + std::to_string(ballFields < 0 ? 0 : ballFields));
    rec.Balls.resize(ballCount);
    for (std::size_t i = 0; i < ballCount; ++i) {
        if (balls[i].size == 0) {
            rec.Balls[i].reset();
            continue;
        }
        std::int32_t v = 0;
        if (!TryParseInt32(balls[i], v))
            throw EPgvError("ball " + std::to_string(i + 1) + " " + Quoted(balls[i]) +
                            " is not a whole number");
        rec.Balls[i] = v;
    }
}

std::string PgvDateText(std::int32_t date)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y);
}

std::string FormatPgvDataLine(const TDrawRecord &draw)
{
    if (!draw.Date || !draw.Year || !draw.Draw) {
        const char *what = !draw.Date ? "date" : !draw.Year ? "year" : "draw number";
        throw EPgvError(std::string("the draw has no ") + what);
    }
    std::string s = PgvDateText(*draw.Date);
    s += ';';
    s += std::to_string(*draw.Year);
    s += ';';
    s += std::to_string(*draw.Draw);
    for (const auto &ball : draw.Balls) {
        s += ';';
        s += Decimal(ball);
    }
    return s;
}

std::vector<std::string> ComposePgvLines(const std::vector<std::string> &options,
                                         const std::vector<std::string> &dataLines)
{
    std::vector<std::string> out;
    out.reserve(options.size() + dataLines.size() + 4);
    out.emplace_back(PgvOptionsStartLine);
    out.insert(out.end(), options.begin(), options.end());
    out.emplace_back(PgvOptionsEndLine);
    out.emplace_back(PgvDataStartLine);
    out.insert(out.end(), dataLines.begin(), dataLines.end());
    out.emplace_back(PgvDataEndLine);
    return out;
}

std::string JoinPgvText(const std::vector<std::string> &lines)
{
    std::size_t size = 0;
    for (const auto &l : lines)
        size += l.size() + 2;
    std::string s;
    s.reserve(size);
    for (const auto &l : lines) {
        s += l;
        s += "\r\n";
    }
    return s;
}

void ReadPgvBase(TDrawBaseState &state, TDataSet &table, const TTextLines &rawLines)
{
    state.Base.BaseType = 0;
    state.Base.FromTextBase = true;
    state.Base.DrawsRead = 0;
    state.Game.DrawingDays.clear();
    state.Page.clbxDrawingDates.fill(false);
    SetPgvKeyNames(state.Keys);

    state.IntReadData.clear();
    // First walk: the description, and where the data lines are (runs of
    // consecutive line indexes), kept rather than the lines themselves.
    std::vector<std::string> options;
    std::vector<std::pair<std::size_t, std::size_t>> dataRuns; // [first, end)
    std::size_t dataCount = 0;
    bool anyMarker = false;
    {
        TPgvBlocks blocks(state.Keys);
        rawLines.ForEachLine([&](std::size_t i, std::string_view line) {
            const TPgvBlocks::Place place = blocks.Next(line);
            if (place.option)
                options.emplace_back(line);
            if (place.data) {
                if (!dataRuns.empty() && dataRuns.back().second == i)
                    dataRuns.back().second = i + 1;
                else
                    dataRuns.emplace_back(i, i + 1);
                ++dataCount;
            }
            return true;
        });
        anyMarker = blocks.Started();
    }
    state.IntReadOptions = std::move(options);
    // A file without either start marker (empty, or some other text) is no
    // base at all: said so, and the game of the previous base is not shown
    // as if it were this file's.
    if (!anyMarker) {
        state.Game.GameName.clear();
        state.Page.edtGameName.clear();
        throw EPgvError(Translate(msgNoDrawBase));
    }
    // The description is applied to copies: a game the table cannot hold
    // (a negative or huge count from a mistyped file) is refused before any
    // of its values reaches the program.
    TGameState game = state.Game;
    TOptionsPageValues page = state.Page;
    for (const std::string &line : state.IntReadOptions)
        ParseOptionLine(line, state.Keys, game, page);
    if (const auto error = GameRangeError(game, state.Keys))
        throw EPgvError(*error);
    state.Game = std::move(game);
    state.Page = page;

    SetupTableFields(table, state.Game);
    const std::int32_t ballFields = BallFieldCount(table);

    table.DisableControls();
    struct Enable {
        TDataSet &t;
        ~Enable() { t.EnableControls(); }
    } enable{table};
    // The in-memory table takes the draws as a loader fills it; any other
    // table (or a record it will not take so) through Append and Post.
    auto *memory = dynamic_cast<TExMemoryData *>(&table);
    if (memory)
        memory->SetCapacity(memory->RecordCount() + static_cast<int>(std::min<std::size_t>(dataCount, INT32_MAX / 2)));
    struct Finish {
        TExMemoryData *m;
        ~Finish()
        {
            if (m) {
                try {
                    m->FinishLoad();
                } catch (...) {
                }
            }
        }
    } finish{memory};
    std::vector<std::optional<double>> values(static_cast<std::size_t>(FirstBallField + ballFields));
    // Second walk: the data lines, parsed where they stand.
    TDrawRecord draw; // one record's room, used for every line
    std::size_t run = 0;
    rawLines.ForEachLine([&](std::size_t i, std::string_view line) {
        while (run < dataRuns.size() && dataRuns[run].second <= i)
            ++run;
        if (run == dataRuns.size())
            return false;
        if (i < dataRuns[run].first)
            return true;
        try {
            ParsePgvDataLine(line, ballFields, draw);
            if (!memory || !LoadDraw(*memory, draw, values))
                AppendDrawRecord(table, draw);
        } catch (const std::exception &e) {
            throw EPgvError("Line " + std::to_string(i + 1) + " " + Quoted(line) + ": " + e.what());
        }
        ++state.Base.DrawsRead;
        return true;
    });
}

bool WritePgvBase(TDrawBaseState &state, TDataSet &table, const std::string &fileName,
                  TUserInterface *ui)
{
    SetPgvKeyNames(state.Keys);
    RefreshOptionLines(state.IntReadOptions, state.Keys, state.Page);

    std::vector<std::string> data;
    if (table.Active()) {
        table.DisableControls();
        struct Enable {
            TDataSet &t;
            ~Enable() { t.EnableControls(); }
        } enable{table};
        table.First();
        int recNo = 1;
        while (!table.Eof()) {
            const TDrawRecord draw = ReadDrawRecord(table);
            const char *empty = !draw.Date ? "DATE" : !draw.Year ? "YEAR" : !draw.Draw ? "DRAW" : nullptr;
            if (empty) {
                // Written, the line would stop every later read at this draw
                // and a save after that would drop all the draws behind it.
                if (ui) {
                    std::string where = "#" + std::to_string(recNo);
                    if (draw.Draw)
                        where += ", " + Translate(msgDraw) + " " + std::to_string(*draw.Draw);
                    if (draw.Year)
                        where += ", " + Translate(msgYear) + " " + std::to_string(*draw.Year);
                    ui->ShowMessage(Translate("The base was not saved") + ": " + where + ": " +
                                    Translate(msgEmptyValueInField) + " " + empty);
                }
                return false;
            }
            data.push_back(FormatPgvDataLine(draw));
            table.Next();
            ++recNo;
        }
    }
    SaveTextFile(fileName, JoinPgvText(ComposePgvLines(state.IntReadOptions, data)));
    return true;
}
