#include "app/model/VdrBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/model/BaseDocument.h"
#include "app/model/PdbBase.h"
#include "app/model/PgvBase.h"
#include "app/model/UserInterface.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"
#include "platform/CodePage.h"
#include "platform/FileReplace.h"
#include "xbase/DiskFile.h"
#include "xbase/SystemLayer.h"
#include "xbase/XBaseDataSet.h"

namespace fs = std::filesystem;

namespace {

// A path inside a CP1251 message.
std::string PathText(const std::string &path) { return "\"" + platform::FromUtf8(path) + "\""; }

bool IsNone(const std::string &field) { return field == VdrNoField; }

// The names a base state holds.
TVdrTableNames NamesOf(const TBaseState &base)
{
    TVdrTableNames n;
    n.DataFileName = base.DbfDataFileName;
    n.YearField = base.DbfYearField;
    n.DrawField = base.DbfDrawField;
    n.DateField = base.DbfDateField;
    n.BallPrefix = base.DbfBallPrefix;
    return n;
}

void SetNames(TBaseState &base, const TVdrTableNames &n)
{
    base.DbfDataFileName = n.DataFileName;
    base.DbfYearField = n.YearField;
    base.DbfDrawField = n.DrawField;
    base.DbfDateField = n.DateField;
    base.DbfBallPrefix = n.BallPrefix;
}

// The defaults of a description that lacks a key.
TBaseState DefaultNames(std::string_view baseName)
{
    TVdrTableNames n;
    n.DataFileName = AddDbfExt(baseName);
    TBaseState base;
    SetNames(base, n);
    return base;
}

std::optional<std::int32_t> IntOf(TXBaseDataSet &dbf, TField *field)
{
    if (field->IsNull() || dbf.FieldBlank(field))
        return std::nullopt;
    return static_cast<std::int32_t>(field->AsInteger());
}

void PutInt(TField *field, const std::optional<std::int32_t> &v)
{
    if (v)
        field->SetAsInteger(*v);
    else
        field->Clear();
}

// The folder of a path as the data set takes it: absolute, so that it never
// reads as an alias name.
std::string FolderOf(const std::string &path)
{
    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
    return (ec ? folder : absolute).lexically_normal().string();
}

std::string NameOf(const std::string &path) { return fs::path(path).filename().string(); }

// Opens the data set on a table to read it.
void OpenForReading(TXBaseDataSet &dbf, const std::string &path)
{
    dbf.Close();
    dbf.SetExclusive(false);
    dbf.SetReadOnly(true);
    dbf.SetDatabaseName(FolderOf(path));
    dbf.SetTableName(NameOf(path));
    dbf.Open();
}

// The file the data set has open; empty while closed.
std::string OpenTablePath(const TXBaseDataSet &dbf)
{
    return dbf.Active() ? dbf.TableDirectory() + dbf.TableName() : std::string();
}

bool SameFile(const std::string &a, const std::string &b)
{
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec) && !ec;
}

// The fields of the open table as field definitions, those a table
// without a memo file can hold (character, number, float, date, logical),
// with the fields a draw table needs: a table saved over keeps the layout
// other programs made it with. A needed field the table holds keeps its
// place and width when it is of the kind written there (a date, a number),
// else it takes the needed definition; needed fields it lacks are added.
std::vector<std::string> KeptLayout(TXBaseDataSet &dbf, const std::vector<std::string> &needed)
{
    const auto nameOf = [](std::string_view def) {
        return SysUpperCase(def.substr(0, def.find(';'))).substr(0, 10);
    };
    const auto sameKind = [](char kept, char wanted) {
        return kept == wanted || (wanted == 'N' && kept == 'F');
    };
    std::vector<std::string> fields;
    std::vector<bool> placed(needed.size(), false);
    if (DBFObject *h = dbf.Handler()) {
        for (std::int32_t n = 1; n <= h->FieldCount(); ++n) {
            const TxbDBFFieldDesc *d = h->FieldDesc(n);
            if (!d || std::string_view("CNFDL").find(d->Type) == std::string_view::npos)
                continue;
            const std::string name = SysUpperCase(d->FieldName());
            const std::int32_t decimals = d->Type == 'C' ? 0 : d->Decimals;
            std::string def =
                name + ";" + d->Type + ";" + std::to_string(d->Width()) + ";" + std::to_string(decimals);
            for (std::size_t i = 0; i < needed.size(); ++i) {
                if (placed[i] || nameOf(needed[i]) != name)
                    continue;
                placed[i] = true;
                if (!sameKind(d->Type, needed[i][needed[i].find(';') + 1]))
                    def = needed[i];
                break;
            }
            fields.push_back(std::move(def));
        }
    }
    for (std::size_t i = 0; i < needed.size(); ++i)
        if (!placed[i])
            fields.push_back(needed[i]);
    return fields;
}

std::string RewriteQuestion(const std::string &tableName)
{
    return Translate(msgFile) + " " + platform::FromUtf8(tableName) + " " + Translate(msgAlreadyExistsRewrite);
}

} // namespace

TVdrTableNames VdrTableNames(const std::vector<std::string> &lines, const TKeyNames &keys,
                             std::string_view baseName)
{
    TGameState game;
    TOptionsPageValues page;
    TBaseState base = DefaultNames(baseName);
    for (const std::string &line : lines)
        ParseVdrOptionLine(line, keys, game, page, base);
    return NamesOf(base);
}

std::string VdrTablePath(const std::string &vdrFile, const std::string &dataFileName, const std::string &keyName)
{
    std::error_code ec;
    const fs::path vdr = fs::is_symlink(vdrFile, ec) ? fs::canonical(vdrFile, ec) : fs::path(vdrFile);
    const fs::path folder = vdr.parent_path();
    const auto outside = [&] {
        return EVdrError(TranslateArgs(msgVdrTableOutside, {PathText(vdrFile), keyName, "\"" + dataFileName + "\""}));
    };
    // A '\' separates folders where such descriptions are written too.
    if (dataFileName == "." || dataFileName == ".." ||
        dataFileName.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        throw outside();
    const std::string path = SysFindFileNoCase(folder.empty() ? dataFileName : (folder / dataFileName).string());
    // A link reaches another folder's table just as well as a path.
    if (fs::is_symlink(path, ec)) {
        const fs::path real = fs::canonical(path, ec);
        if (ec || real.parent_path() != fs::canonical(folder.empty() ? fs::path(".") : folder, ec) || ec)
            throw outside();
    }
    return path;
}

std::vector<std::string> DrawTableFields(const TVdrTableNames &names, std::int32_t ballCount)
{
    std::vector<std::string> fields;
    if (!IsNone(names.DateField))
        fields.push_back(names.DateField + ";D;8;0");
    if (!IsNone(names.YearField))
        fields.push_back(names.YearField + ";N;9;0");
    if (!IsNone(names.DrawField))
        fields.push_back(names.DrawField + ";N;9;0");
    for (std::int32_t i = 1; i <= ballCount; ++i)
        fields.push_back(names.BallPrefix + std::to_string(i) + ";N;15;0");
    return fields;
}

namespace {

// reason (when given) gets why the table could not be created.
bool CreateTable(TXBaseDataSet &dbf, TCreateXBaseDataSet &creator, const std::string &dir,
                 const std::string &tableName, bool askOverwrite, const std::vector<std::string> &fields,
                 TUserInterface *ui, std::string *why = nullptr)
{
    dbf.Close();
    std::error_code ec;
    if (askOverwrite && fs::exists(SysFindFileNoCase((fs::path(dir) / tableName).string()), ec) &&
        (!ui || ui->Ask(RewriteQuestion(tableName), TQuestionButtons::YesNo) != TAnswer::Yes))
        return false;
    creator.CreateFields = fields;
    creator.DBFTable = &dbf;
    dbf.SetReadOnly(false);
    dbf.SetExclusive(true);
    dbf.SetDatabaseName(dir);
    dbf.SetTableName(tableName);
    std::string reason;
    bool created = false;
    try {
        created = creator.ExecuteCreate();
    } catch (const std::exception &e) {
        reason = e.what();
    }
    if (!created && ui)
        ui->ShowMessage(Translate(msgCreateTableFailed) + (reason.empty() ? std::string() : ": " + reason));
    if (why)
        *why = reason;
    return created;
}

} // namespace

bool CreateDrawTable(TXBaseDataSet &dbf, TCreateXBaseDataSet &creator, const std::string &dir,
                     const std::string &tableName, bool askOverwrite, const TVdrTableNames &names,
                     std::int32_t ballCount, TUserInterface *ui)
{
    return CreateTable(dbf, creator, dir, tableName, askOverwrite, DrawTableFields(names, ballCount), ui);
}

void ReadVdrBase(TDrawBaseState &state, TDataSet &table, TXBaseDataSet &dbf, const std::string &fileName,
                 const TTextLines &rawLines)
{
    dbf.Close();
    state.Base.BaseType = 2;
    state.Base.FromTextBase = false;
    state.Base.DrawsRead = 0;
    state.Base.NoDrawDates = false;
    state.Game.DrawingDays.clear();
    state.Page.clbxDrawingDates.fill(false);
    SetVdrKeyNames(state.Keys);
    state.IntReadData.clear();
    state.IntReadOptions = rawLines.Lines();

    // Applied to copies: a game no draw table can hold is refused before any
    // of its values reaches the program. A key the file lacks means its
    // default, not what the base opened before said.
    TGameState game = state.Game;
    game.NumberOfBalls1 = 0;
    game.NumberOfBalls2 = 0;
    TOptionsPageValues page = state.Page;
    TBaseState base = DefaultNames(BaseFileName(fileName));
    for (const std::string &line : state.IntReadOptions)
        ParseVdrOptionLine(line, state.Keys, game, page, base);
    if (const auto error = GameRangeError(game, state.Keys))
        throw EVdrError(*error);
    state.Game = std::move(game);
    state.Page = std::move(page);
    SetNames(state.Base, NamesOf(base));

    SetupTableFields(table, state.Game);

    const std::string path = VdrTablePath(fileName, state.Base.DbfDataFileName, state.Keys.DataFileName);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw EVdrError(
            TranslateArgs("The table %1 named by %2 does not exist", {PathText(path), state.Keys.DataFileName}));
    try {
        OpenForReading(dbf, path);
    } catch (const std::exception &e) {
        throw EVdrError(WithFileName(path, e.what()));
    }
    ImportDbfRows(state, table, dbf);
}

void ImportDbfRows(TDrawBaseState &state, TDataSet &table, TXBaseDataSet &dbf)
{
    state.Base.DrawsRead = 0;
    TControlsOff quiet(table);
    TControlsOff quietDbf(dbf);
    const TBaseState &b = state.Base;
    const std::string tableName = platform::FromUtf8(dbf.TableName());
    const auto failed = [&](const std::string &where, const std::exception &e) {
        throw EBaseReadError(Translate(msgVdrParseError), where + ": " + e.what());
    };

    TField *dateField = nullptr, *yearField = nullptr, *drawField = nullptr;
    std::vector<TField *> balls;
    try {
        if (!IsNone(b.DbfDateField))
            dateField = dbf.FieldByName(b.DbfDateField);
        if (!IsNone(b.DbfYearField))
            yearField = dbf.FieldByName(b.DbfYearField);
        if (!IsNone(b.DbfDrawField))
            drawField = dbf.FieldByName(b.DbfDrawField);
        for (std::int32_t i = 1; i <= BallFieldCount(table); ++i)
            balls.push_back(dbf.FieldByName(b.DbfBallPrefix + std::to_string(i)));
    } catch (const std::exception &e) {
        failed(tableName, e);
    }
    if (!dateField)
        state.Base.NoDrawDates = true;
    const std::int32_t today = static_cast<std::int32_t>(std::floor(CurrentDate()));

    if (auto *memory = dynamic_cast<TExMemoryData *>(&table))
        memory->SetCapacity(memory->RecordCount() + std::max(0, dbf.RecordCount()));
    TDrawRecord draw;
    draw.Balls.resize(balls.size());
    std::int32_t row = 0;
    dbf.First();
    while (!dbf.Eof()) {
        ++row;
        try {
            if (dateField) {
                if (dateField->IsNull())
                    draw.Date.reset();
                else
                    draw.Date = static_cast<std::int32_t>(std::floor(dateField->AsDateTime()));
            } else {
                draw.Date = today;
            }
            if (yearField) {
                draw.Year = IntOf(dbf, yearField);
            } else if (draw.Date) {
                int y = 0, m = 0, d = 0;
                DecodeDate(*draw.Date, y, m, d);
                draw.Year = y;
            } else {
                draw.Year.reset();
            }
            draw.Draw = drawField ? IntOf(dbf, drawField) : std::optional<std::int32_t>(row);
            for (std::size_t i = 0; i < balls.size(); ++i)
                draw.Balls[i] = IntOf(dbf, balls[i]);
            AppendDrawRecord(table, draw);
        } catch (const std::exception &e) {
            failed(tableName + ", record " + std::to_string(dbf.RecNo()), e);
        }
        ++state.Base.DrawsRead;
        dbf.Next();
    }
}

namespace {

// What a save writes, worked out on a copy of the base: nothing of the base
// changes unless it is written.
struct TVdrSave {
    TDrawBaseState Work;
    TVdrTableNames Names;
    std::string Target;              // the table's file
    std::vector<std::string> Fields; // the table's layout
    std::int32_t BallCount = 0;
};

// The description refreshed from the options page (a base read from a text
// file gets the default one first) and the table's layout it names.
TVdrSave VdrSaveLayout(const TDrawBaseState &state, TDataSet &table, TXBaseDataSet &dbf,
                       const std::string &fileName, const std::string &readTable,
                       const std::function<void(std::string_view)> &status)
{
    TVdrSave save{state, {}, {}, {}, 0};
    TDrawBaseState &work = save.Work;
    const std::string baseName = BaseFileName(fileName);
    if (work.Base.FromTextBase) {
        // The game of a .pdb base is on the options page only once it has
        // been turned into a description of the program's own keys.
        PdbDescriptionToPgv(work);
        if (!WriteDefaultOptions(work.IntReadOptions, baseName))
            status(msgVdrSaveDefaultOptionsError);
        SetVdrKeyNames(work.Keys);
        if (work.Page.edtDBFFileName.empty())
            work.Page.edtDBFFileName = AddDbfExt(baseName);
        // Draws dated in the text keep their dates: the table gets a date
        // field unless the options page names another.
        if (!work.Base.NoDrawDates && work.Page.edtDateFieldName.empty())
            work.Page.edtDateFieldName = "DATE";
    }
    if (!RefreshVdrOptionLines(work.IntReadOptions, work.Keys, work.Page))
        status(msgVdrSaveOptionsError);

    save.Names = VdrTableNames(work.IntReadOptions, work.Keys, baseName);
    save.Target = VdrTablePath(fileName, save.Names.DataFileName, work.Keys.DataFileName);

    // As many ball fields as the table holds, or as the description now
    // asks for when that is more: no ball is dropped.
    TGameState described;
    TOptionsPageValues page;
    TBaseState base;
    described.NumberOfBalls1 = described.NumberOfBalls2 = 0;
    for (const std::string &line : work.IntReadOptions)
        ParseVdrOptionLine(line, work.Keys, described, page, base);
    save.BallCount = BallFieldCount(table);
    if (!GameRangeError(described, work.Keys))
        save.BallCount = std::max(save.BallCount, described.NumberOfBalls1 + described.NumberOfBalls2);

    // Saved over the table read, the table keeps its own fields (those the
    // description does not name are left blank); a new table has the
    // description's fields.
    save.Fields = DrawTableFields(save.Names, save.BallCount);
    if (SameFile(save.Target, readTable) && dbf.Active())
        save.Fields = KeptLayout(dbf, save.Fields);
    return save;
}

// Every draw of the table into the open dbf, one row each.
void CopyDrawRows(TDataSet &table, TXBaseDataSet &dbf, const TVdrTableNames &names, std::int32_t ballCount)
{
    TControlsOff quiet(table);
    TControlsOff quietDbf(dbf);
    const auto fieldOf = [&](const std::string &name) { return IsNone(name) ? nullptr : dbf.FieldByName(name); };
    TField *dateField = fieldOf(names.DateField);
    TField *yearField = fieldOf(names.YearField);
    TField *drawField = fieldOf(names.DrawField);
    std::vector<TField *> balls;
    for (std::int32_t i = 1; i <= ballCount; ++i)
        balls.push_back(dbf.FieldByName(names.BallPrefix + std::to_string(i)));
    if (!table.Active())
        return;
    std::int32_t recNo = 1;
    for (table.First(); !table.Eof(); table.Next(), ++recNo) {
        const TDrawRecord draw = ReadDrawRecord(table);
        dbf.Append();
        try {
            if (dateField) {
                if (draw.Date)
                    dateField->SetAsDateTime(*draw.Date);
                else
                    dateField->Clear();
            }
            if (yearField)
                PutInt(yearField, draw.Year);
            if (drawField)
                PutInt(drawField, draw.Draw);
            for (std::size_t i = 0; i < balls.size(); ++i)
                PutInt(balls[i], i < draw.Balls.size() ? draw.Balls[i] : std::nullopt);
            dbf.Post();
        } catch (const std::exception &e) {
            dbf.Cancel();
            throw EVdrError("#" + std::to_string(recNo) + ": " + e.what());
        }
    }
}

// Why a file of the save cannot be written, naming the user's file (never
// the hidden temporary one that stood for it): "Cannot write file <file>:
// <reason>".
EVdrError CannotWrite(const std::string &path, std::string reason, const std::string &temporary = {})
{
    if (!temporary.empty()) {
        const std::string hidden = platform::FromUtf8(NameOf(temporary)), shown = platform::FromUtf8(NameOf(path));
        for (std::size_t at = reason.find(hidden); at != std::string::npos;
             at = reason.find(hidden, at + shown.size()))
            reason.replace(at, hidden.size(), shown);
    }
    if (reason.find(platform::FromUtf8(path)) != std::string::npos)
        return EVdrError(reason);
    return EVdrError(Translate("Cannot write file") + " " + platform::FromUtf8(path) + ": " + Translate(reason));
}

// The table a save replaces, held alone from before the new table is
// written until it has taken the old one's place: opened exclusively through
// the engine (which no other program of this engine may have open, shared or
// not) and locked whole (against the record and table locks of any other
// program). Another program that holds it makes the save refuse: it would go
// on with the old file and one side's changes would be lost without a word.
class TTableHold {
public:
    explicit TTableHold(const std::string &path) : file_(path, true, false)
    {
        std::error_code ec;
        if (!fs::exists(path, ec))
            return;
        try {
            file_.OpenFile();
        } catch (const std::exception &e) {
            if (file_.Error() == 32)
                throw CannotWrite(path, std::string(msgFileInUse));
            throw CannotWrite(path, e.what());
        }
        if (!SysLockFile(file_.Handle(), 0, static_cast<std::uint64_t>(INT64_MAX)))
            throw CannotWrite(path, std::string(msgFileInUse));
    }
    ~TTableHold() { file_.Close(); }
    TTableHold(const TTableHold &) = delete;
    TTableHold &operator=(const TTableHold &) = delete;

private:
    XBO_DiskFile file_;
};

// The new table takes the old one's place, then the option file is
// replaced; should that fail, the old table goes back, so that a failure at
// any step leaves the old pair.
void PutInPlace(const std::string &fileName, const TVdrSave &save, platform::TemporaryFile &temporary)
{
    std::optional<platform::KeptFile> old;
    try {
        temporary.Hold();
        old.emplace(save.Target);
        platform::ReplaceFileBy(save.Target, temporary.Path());
    } catch (const platform::EFileReplaceError &e) {
        throw CannotWrite(save.Target, e.what());
    }
    temporary.Keep();
    try {
        SaveTextFile(fileName, JoinPgvText(save.Work.IntReadOptions));
    } catch (const std::exception &) {
        try {
            old->Restore();
        } catch (const platform::EFileReplaceError &e) {
            throw CannotWrite(save.Target, e.what());
        }
        throw;
    }
}

// The base takes what was written: its names and description.
void TakeWritten(TDrawBaseState &state, TVdrSave &save)
{
    TDrawBaseState &work = save.Work;
    const TVdrTableNames &names = save.Names;
    work.Base.FromTextBase = false;
    SetNames(work.Base, names);
    work.Page.edtDBFFileName = names.DataFileName;
    work.Page.edtYearFieldName = names.YearField;
    work.Page.edtDrawFieldName = names.DrawField;
    work.Page.edtDateFieldName = names.DateField;
    work.Page.edtBallFieldName = names.BallPrefix;
    state.Keys = std::move(work.Keys);
    state.Base = std::move(work.Base);
    state.Page = std::move(work.Page);
    state.IntReadOptions = std::move(work.IntReadOptions);
}

} // namespace

bool WriteVdrBase(TDrawBaseState &state, TDataSet &table, TXBaseDataSet &dbf, TCreateXBaseDataSet &creator,
                  const std::string &fileName, TUserInterface *ui)
{
    const auto status = [&](std::string_view text, const std::string &reason = {}) {
        if (ui)
            ui->ShowStatus(Translate(text) + (reason.empty() ? std::string() : ": " + reason), 2);
    };
    // The table read before, open again whatever becomes of the write.
    const std::string readTable = OpenTablePath(dbf);
    bool dbfOnReadTable = !readTable.empty();
    const auto reopen = [&](const std::string &path) {
        try {
            OpenForReading(dbf, path);
        } catch (const std::exception &) {
            dbf.Close();
        }
    };

    try {
        TVdrSave save = VdrSaveLayout(state, table, dbf, fileName, readTable,
                                      [&](std::string_view text) { status(text); });
        for (const std::string &path : {fileName, save.Target}) {
            try {
                platform::CheckReplaceable(path);
            } catch (const platform::EFileReplaceError &e) {
                throw CannotWrite(path, e.what());
            }
        }
        std::error_code ec;
        if (!SameFile(save.Target, readTable) && fs::exists(save.Target, ec) &&
            (!ui || ui->Ask(RewriteQuestion(NameOf(save.Target)), TQuestionButtons::YesNo) != TAnswer::Yes))
            return false;

        // The table is let go by this program and held alone before
        // anything is written.
        dbf.Close();
        dbfOnReadTable = false;
        const TTableHold hold(save.Target);

        // Into a new temporary table beside the target, locked by the table
        // engine while it is written.
        std::optional<platform::TemporaryFile> temporary;
        try {
            temporary.emplace(save.Target, ".dbf");
        } catch (const platform::EFileReplaceError &e) {
            throw CannotWrite(save.Target, e.what());
        }
        temporary->Release();
        try {
            std::string reason;
            if (!CreateTable(dbf, creator, FolderOf(temporary->Path()), NameOf(temporary->Path()), false, save.Fields,
                             nullptr, &reason))
                throw EVdrError(Translate(msgCreateTableFailed) + (reason.empty() ? "" : ": " + reason));
            CopyDrawRows(table, dbf, save.Names, save.BallCount);
            dbf.Close();
        } catch (const std::exception &e) {
            throw CannotWrite(save.Target, e.what(), temporary->Path());
        }

        PutInPlace(fileName, save, *temporary);
        TakeWritten(state, save);
        // The base keeps its table open, as after a read; the file is
        // written either way.
        reopen(save.Target);
        return true;
    } catch (const std::exception &e) {
        if (!dbfOnReadTable) {
            try {
                dbf.Close();
            } catch (...) {
            }
            if (!readTable.empty())
                reopen(readTable);
        }
        status(msgVdrSaveDataError, e.what());
        return false;
    }
}
