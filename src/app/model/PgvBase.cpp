#include "app/model/PgvBase.h"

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

std::string Decimal(const std::optional<std::int32_t> &v)
{
    return v ? std::to_string(*v) : std::string();
}

} // namespace

bool SplitPgvLines(const TTextLines &raw, const TKeyNames &keys, std::vector<std::string> &options,
                   std::vector<std::size_t> &dataLines)
{
    options.clear();
    dataLines.clear();
    dataLines.reserve(raw.size());
    bool inOptions = false;
    bool inData = false;
    bool started = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::string_view line = raw[i];
        if (LineHasKey(keys.OptionsStart, line) > 0) {
            inOptions = true;
            inData = false;
            started = true;
        } else if (LineHasKey(keys.OptionsEnd, line) > 0) {
            inOptions = false;
        } else if (LineHasKey(keys.DataEnd, line) > 0) {
            inData = false;
        } else if (LineHasKey(keys.DataStart, line) > 0) {
            inData = true;
            inOptions = false;
            started = true;
        } else {
            if (inOptions)
                options.emplace_back(line);
            if (inData)
                dataLines.push_back(i);
        }
    }
    return started;
}

TDrawRecord ParsePgvDataLine(std::string_view line, std::int32_t ballFields)
{
    TDrawRecord rec;
    ParsePgvDataLine(line, ballFields, rec);
    return rec;
}

void ParsePgvDataLine(std::string_view line, std::int32_t ballFields, TDrawRecord &rec)
{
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

    std::vector<std::size_t> dataLines;
    state.IntReadData.clear();
    // A file without either start marker (empty, or some other text) is no
    // base at all: said so, and the game of the previous base is not shown
    // as if it were this file's.
    const bool anyMarker = SplitPgvLines(rawLines, state.Keys, state.IntReadOptions, dataLines);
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
    if (auto *memory = dynamic_cast<TExMemoryData *>(&table))
        memory->SetCapacity(memory->RecordCount() + static_cast<int>(dataLines.size()));
    TDrawRecord draw; // one record's room, used for every line
    for (const std::size_t i : dataLines) {
        const std::string_view line = rawLines[i];
        try {
            ParsePgvDataLine(line, ballFields, draw);
            AppendDrawRecord(table, draw);
        } catch (const std::exception &e) {
            throw EPgvError("Line " + std::to_string(i + 1) + " " + Quoted(line) + ": " + e.what());
        }
        ++state.Base.DrawsRead;
    }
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
