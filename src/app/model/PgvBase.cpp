#include "app/model/PgvBase.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "app/model/BaseDocument.h"
#include "app/model/PgvCommonLine.h"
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
    // Inside the data block: a text line now is a data line.
    bool InData() const { return inData_; }
    // No marker name can be found in a line of digits, dots and ";" only:
    // such a line inside the data block is a data line without a look.
    bool PlainLinesAreText() const { return !screen_.MayHold("0123456789.;"); }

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

namespace {

// Any data line: what the common reader does not take, with the reason
// when it fails.
void ParseAnyDataLine(std::string_view line, std::int32_t ballFields, TDrawRecord &rec)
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
        throw EPgvError(TranslateArgs("there is no date %1", {std::to_string(day) + "." + std::to_string(month) +
                                                              "." + std::to_string(year)}));
    rec.Date = static_cast<std::int32_t>(date);
    rec.Year = NumberField(yearText, "draw year");
    rec.Draw = NumberField(drawText, "draw number");
    if (ballCount > static_cast<std::size_t>(ballFields < 0 ? 0 : ballFields))
        throw EPgvError(TranslateArgs("the line holds %1 balls, the game has %2",
                                      {std::to_string(ballCount), std::to_string(ballFields < 0 ? 0 : ballFields)}));
    rec.Balls.resize(ballCount);
    for (std::size_t i = 0; i < ballCount; ++i) {
        if (balls[i].size == 0) {
            rec.Balls[i].reset();
            continue;
        }
        std::int32_t v = 0;
        if (!TryParseInt32(balls[i], v))
            throw EPgvError(
                TranslateArgs("ball %1 %2 is not a whole number", {std::to_string(i + 1), Quoted(balls[i])}));
        rec.Balls[i] = v;
    }
}

} // namespace

TDrawRecord ParsePgvDataLine(std::string_view line, std::int32_t ballFields)
{
    TDrawRecord rec;
    ParsePgvDataLine(line, ballFields, rec);
    return rec;
}

void ParsePgvDataLine(std::string_view line, std::int32_t ballFields, TDrawRecord &rec)
{
    const auto room = static_cast<std::size_t>(ballFields < 0 ? 0 : ballFields);
    if (room <= static_cast<std::size_t>(MaxBallFields)) {
        std::optional<std::int32_t> values[FirstBallField + MaxBallFields];
        std::size_t balls = 0;
        if (TPgvCommonLine(room).Read(line, values, balls)) {
            rec.Date = values[DrawDateField];
            rec.Year = values[DrawYearField];
            rec.Draw = values[DrawNumberField];
            rec.Balls.assign(values + FirstBallField, values + FirstBallField + balls);
            return;
        }
    }
    ParseAnyDataLine(line, ballFields, rec);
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
        const char *what = !draw.Date ? "date" : !draw.Year ? "draw year" : "draw number";
        throw EPgvError(TranslateArgs("the draw has no %1", {Translate(what)}));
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

namespace {

// Puts data lines into the table, one record each. The in-memory table
// takes them through its loader; any other table, or a record the loader
// does not take, through Append and Post.
class TDrawLoader {
public:
    TDrawLoader(TDataSet &table, std::int32_t ballFields)
        : table_(table), memory_(dynamic_cast<TExMemoryData *>(&table)), ballFields_(ballFields),
          common_(static_cast<std::size_t>(ballFields)),
          values_(static_cast<std::size_t>(FirstBallField + ballFields))
    {
        if (memory_)
            loader_.emplace(*memory_);
    }

    // True when the loader alone can take the draws.
    bool Direct() const { return loader_ && loader_->Ready(); }

    // A common line straight into the table; false, with nothing appended,
    // when the line is not common or the loader does not take it.
    bool LoadCommon(std::string_view line)
    {
        std::size_t balls = 0;
        return loader_ && common_.Read(line, values_.data(), balls) && loader_->Append(values_.data());
    }
    // The same for the line that starts at p in a text that ends at end:
    // where the line ends when it was loaded, else null.
    const char *LoadCommon(const char *p, const char *end)
    {
        return loader_ ? common_.Read(p, end, *loader_) : nullptr;
    }

    // Any data line (line i of the file); EPgvError naming the line when it
    // cannot be read or stored, and nothing of it stays in the table.
    void Load(std::size_t i, std::string_view line)
    {
        try {
            if (LoadCommon(line))
                return;
            ParsePgvDataLine(line, ballFields_, draw_);
            if (loader_ && draw_.Balls.size() <= static_cast<std::size_t>(ballFields_)) {
                values_[DrawDateField] = draw_.Date;
                values_[DrawYearField] = draw_.Year;
                values_[DrawNumberField] = draw_.Draw;
                for (std::size_t k = 0; FirstBallField + k < values_.size(); ++k)
                    values_[FirstBallField + k] = k < draw_.Balls.size() ? draw_.Balls[k] : std::nullopt;
                if (loader_->Append(values_.data()))
                    return;
            }
            AppendDrawRecord(table_, draw_);
            // The table's events ran: what the loader checked may have changed.
            if (memory_)
                loader_.emplace(*memory_);
        } catch (const std::exception &e) {
            throw EPgvError(TranslateArgs("Line %1 %2: %3", {std::to_string(i + 1), Quoted(line), e.what()}));
        }
    }

    // The cursor on the last record, as after a Post.
    void Finish()
    {
        if (loader_)
            loader_->Finish();
    }

private:
    TDataSet &table_;
    TExMemoryData *memory_;
    std::int32_t ballFields_;
    TPgvCommonLine common_;
    std::optional<TMemoryLoader> loader_;
    std::vector<std::optional<std::int32_t>> values_; // one record's values, used for every line
    TDrawRecord draw_;                                // the same for lines read in full
};

// Where the data lines of a file are: runs of consecutive line indexes
// [first, end), kept rather than the lines themselves.
class TDataRuns {
public:
    [[gnu::always_inline]] void Add(std::size_t i)
    {
        if (!runs_.empty() && runs_.back().second == i)
            runs_.back().second = i + 1;
        else
            runs_.emplace_back(i, i + 1);
    }
    const std::vector<std::pair<std::size_t, std::size_t>> &Runs() const { return runs_; }

private:
    std::vector<std::pair<std::size_t, std::size_t>> runs_;
};

// Keeps the controls of the table still while it is filled and puts its
// cursor on the last record at the end, whatever happens.
class TFilling {
public:
    TFilling(TDataSet &table, std::int32_t ballFields) : table_(table), loader_(table, ballFields)
    {
        table.DisableControls();
    }
    ~TFilling()
    {
        try {
            loader_.Finish();
        } catch (...) {
        }
        table_.EnableControls();
    }
    TFilling(const TFilling &) = delete;
    TFilling &operator=(const TFilling &) = delete;
    TDrawLoader &Loader() { return loader_; }

private:
    TDataSet &table_;
    TDrawLoader loader_;
};

// Loading while the file is walked the first time, from its first data
// line on, with the game of the description lines before it: a base whose
// description comes before its data (as every base this program writes)
// is read in one walk. A description line after the data would have
// changed the game the lines were read for: what was loaded is then dropped
// (the table closed again, as it was) and the base is read in two walks, as
// is any whose description alone the table cannot hold. Only a closed
// in-memory table whose loader takes every draw is filled so, so no event
// runs for records dropped. The first line that fails ends the loading;
// the walk goes on to see whether the failure stands.
class TEarlyLoad {
public:
    TEarlyLoad(TDrawBaseState &state, TDataSet &table)
        : state_(state), table_(table), possible_(dynamic_cast<TExMemoryData *>(&table) && !table.Active())
    {
    }
    // A walk ended by an error other than a line's (the file cannot be read
    // on): the table goes back to as it was, as when that happens before
    // the data.
    ~TEarlyLoad()
    {
        if (Loading()) {
            try {
                Drop();
            } catch (...) {
            }
        }
    }
    TEarlyLoad(const TEarlyLoad &) = delete;
    TEarlyLoad &operator=(const TEarlyLoad &) = delete;

    bool Loading() const { return filling_.has_value(); }
    bool Failed() const { return failure_.has_value(); }
    TDrawLoader &Loader() { return filling_->Loader(); }

    // At the first data line: the game of the description so far, the table
    // laid out for it. False when the base is not read so.
    bool Start(const std::vector<std::string> &options)
    {
        if (!possible_)
            return false;
        possible_ = false;
        game_ = state_.Game;
        page_ = state_.Page;
        for (const std::string &line : options)
            ParseOptionLine(line, state_.Keys, game_, page_);
        if (GameRangeError(game_, state_.Keys))
            return false;
        defs_ = table_.FieldDefs();
        try {
            SetupTableFields(table_, game_);
            filling_.emplace(table_, BallFieldCount(table_));
        } catch (...) {
            Drop();
            return false;
        }
        if (!Loader().Direct()) {
            Drop();
            return false;
        }
        return true;
    }

    // A data line (line i of the file), unless a line has failed before.
    void Load(std::size_t i, std::string_view line)
    {
        if (failure_)
            return;
        try {
            Loader().Load(i, line);
            ++state_.Base.DrawsRead;
        } catch (const EPgvError &e) {
            failure_ = e;
        }
    }

    // A description line came after the data: nothing of it was read.
    void Drop()
    {
        filling_.reset();
        state_.Base.DrawsRead = 0;
        failure_.reset();
        table_.Close();
        table_.FieldDefs() = defs_;
    }

    // The walk is over: the game goes to the program, and the failure of a
    // line is raised.
    void Finish()
    {
        state_.Game = std::move(game_);
        state_.Page = page_;
        filling_.reset();
        if (failure_)
            throw *failure_;
    }

private:
    TDrawBaseState &state_;
    TDataSet &table_;
    bool possible_;
    TGameState game_;
    TOptionsPageValues page_;
    TFieldDefs defs_;
    std::optional<TFilling> filling_;
    std::optional<EPgvError> failure_;
};

} // namespace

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
    // consecutive line indexes), kept rather than the lines themselves; the
    // draws too when they can be (TEarlyLoad).
    std::vector<std::string> options;
    TDataRuns dataRuns;
    bool anyMarker = false;
    TEarlyLoad early(state, table);
    {
        TPgvBlocks blocks(state.Keys);
        const bool plainIsText = blocks.PlainLinesAreText();
        bool dataSeen = false;
        // Every line but the common data lines loaded straight from the text.
        const auto visit = [&](std::size_t i, std::string_view line) {
            const TPgvBlocks::Place place = blocks.Next(line);
            if (place.option) {
                options.emplace_back(line);
                if (early.Loading())
                    early.Drop();
            }
            if (place.data) {
                dataRuns.Add(i);
                if (!dataSeen) {
                    dataSeen = true;
                    early.Start(options);
                }
                if (early.Loading())
                    early.Load(i, line);
            }
        };
        std::size_t index = 0;
        rawLines.ForEachPiece([&](std::string_view piece, bool oneLine) {
            if (oneLine) {
                visit(index++, piece);
                return true;
            }
            const char *const end = piece.data() + piece.size();
            for (TTextLines::TPieceLines lines(piece); !lines.Done(); ++index) {
                // Most lines: a common data line inside the data block, read
                // where it stands and loaded without a look for markers.
                if (plainIsText && early.Loading() && !early.Failed() && blocks.InData()) {
                    if (const char *stop = early.Loader().LoadCommon(lines.Position(), end)) {
                        ++state.Base.DrawsRead;
                        dataRuns.Add(index);
                        lines.MoveTo(stop == end ? end : TTextLines::NextLine(stop, end));
                        continue;
                    }
                }
                visit(index, lines.Next());
            }
            return true;
        });
        anyMarker = blocks.Started();
    }
    if (early.Loading()) {
        state.IntReadOptions = std::move(options);
        early.Finish();
        return;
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
    TFilling filling(table, BallFieldCount(table));
    // Second walk: the data lines, parsed where they stand.
    std::size_t run = 0;
    const auto &runs = dataRuns.Runs();
    rawLines.ForEachLine([&](std::size_t i, std::string_view line) {
        while (run < runs.size() && runs[run].second <= i)
            ++run;
        if (run == runs.size())
            return false;
        if (i < runs[run].first)
            return true;
        filling.Loader().Load(i, line);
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
