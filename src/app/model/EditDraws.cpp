/*
 * Finds draws by date or by YEAR and DRAW, builds status texts, and drives editing of the draw
 * table through TDrawEditor. AttachTableEvents hooks four table events: BeforeInsert remembers the
 * current record when the cursor stands at one end, NewRecord fills the new record's draw number,
 * date and year from it, AfterPost marks the document modified, and AfterEdit hands a record-count
 * hint to the window. Each command first needs an open base and editing on. Every event skips its
 * work while the document is loading a base, so loading neither fills defaults nor marks the base
 * modified.
 */
#include "app/model/EditDraws.h"

#include <algorithm>

#include "app/model/DrawTable.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "components/MemoryData.h"
#include "platform/CodePage.h"

namespace {

// An empty field counts as 0, so a record without YEAR or DRAW compares as year or draw 0 in the
// searches and checks below.
std::int32_t IntOrZero(const TField *f) { return f->IsNull() ? 0 : static_cast<std::int32_t>(f->AsInteger()); }

std::string Spaced(std::string_view english, const std::string &name)
{
    return Translate(english) + " " + name;
}

} // namespace

// Tries from+1 to from+7 in turn. Example: from is a Monday and drawingDays is {3, 6}; k=1 gives
// Tuesday (2), not listed, and k=2 gives Wednesday (3), so from+2 is returned.
TDateTime NextDrawingDate(TDateTime from, const std::vector<std::int32_t> &drawingDays)
{
    for (int k = 1; k <= 7; ++k) {
        const TDateTime day = IncDay(from, k);
        const std::int32_t weekDay = DayOfWeek(day) - 1; // 0 = Sunday
        if (std::find(drawingDays.begin(), drawingDays.end(), weekDay) != drawingDays.end())
            return day;
    }
    // Reached only when no listed week day exists (for example an empty list), so the new record
    // would get the previous record's date.
    return from;
}

std::optional<TFoundDraw> FindDrawOnDate(TDataSet &table, TDateTime date)
{
    if (!table.Active())
        return std::nullopt;
    // A pending edit or insert is settled before the cursor moves, so the scan reads posted values
    // only.
    table.CheckBrowseMode();
    // The matching EnableControls also runs in the catch before rethrowing, so a failing field
    // read never leaves the bound grid frozen.
    table.DisableControls();
    std::optional<TFoundDraw> found;
    try {
        const TFields &fields = table.Fields();
        // The cursor stays on the match; unlike DateOfDraw, the old position is not restored.
        for (table.First(); !table.Eof(); table.Next()) {
            const TField *f = fields[DrawDateField];
            if (!f->IsNull() && f->AsDateTime() == date) {
                found = TFoundDraw{IntOrZero(fields[DrawYearField]), IntOrZero(fields[DrawNumberField])};
                break;
            }
        }
    } catch (...) {
        table.EnableControls();
        throw;
    }
    table.EnableControls();
    return found;
}

std::optional<TDateTime> DateOfDraw(TDataSet &table, std::int32_t year, std::int32_t draw)
{
    if (!table.Active())
        return std::nullopt;
    table.CheckBrowseMode();
    // The bookmark is taken after CheckBrowseMode so it names a posted record; it is restored only
    // when non-empty and still valid, otherwise the cursor stays at the match or at the end.
    const TBookmark here = table.GetBookmark();
    table.DisableControls();
    std::optional<TDateTime> date;
    try {
        const TFields &fields = table.Fields();
        for (table.First(); !table.Eof(); table.Next()) {
            // Because empty fields read as 0, asking for year 0, draw 0 matches a record whose
            // YEAR and DRAW are both empty.
            if (IntOrZero(fields[DrawYearField]) == year && IntOrZero(fields[DrawNumberField]) == draw) {
                if (!fields[DrawDateField]->IsNull())
                    date = fields[DrawDateField]->AsDateTime();
                // The first match ends the search even when its DATE is empty, so a later record
                // with the same YEAR and DRAW is never consulted.
                break;
            }
        }
        if (!here.empty() && table.BookmarkValid(here))
            table.GotoBookmark(here);
    } catch (...) {
        table.EnableControls();
        throw;
    }
    table.EnableControls();
    return date;
}

std::int32_t FindDrawByDate(TDataSet &table, TDateTime date)
{
    const std::optional<TFoundDraw> found = FindDrawOnDate(table, date);
    // A closed table also gives -1, while a matching record with an empty DRAW gives 0.
    return found ? found->Draw : -1;
}

std::string DrawNotFoundText(TDateTime date)
{
    return Translate(msgDraw) + " " + DateToStr(date) + " " + Translate(msgNotFound);
}

std::string GridRecordsHint(int recordCount)
{
    const std::string n = std::to_string(recordCount);
    return n + " " + Translate(platform::Cp1251("физических")) + ", " + n + " " +
           Translate(platform::Cp1251("логических записей"));
}

// ---------------------------------------------------------------- editor

TDrawEditor::TDrawEditor(TUserInterface &ui, TBaseDocument &document, TDataSet &table, const TGameState &game)
    : ui_(ui), document_(document), table_(table), game_(game)
{
}

// Only an editor whose AttachTableEvents ran clears the handlers, so a table whose events were set
// elsewhere is left untouched.
TDrawEditor::~TDrawEditor()
{
    if (!attached_)
        return;
    table_.BeforeInsert = nullptr;
    table_.OnNewRecord = nullptr;
    table_.AfterPost = nullptr;
    table_.AfterEdit = nullptr;
}

void TDrawEditor::AttachTableEvents(std::function<void(const std::string &)> onHint)
{
    attached_ = true;
    // The handlers capture this, which is why the destructor must clear them before the editor
    // goes away.
    table_.BeforeInsert = [this](TDataSet &) { BeforeInsert(); };
    table_.OnNewRecord = [this](TDataSet &) { NewRecord(); };
    table_.AfterPost = [this](TDataSet &) { AfterPost(); };
    // With no onHint given, the edit event does nothing.
    table_.AfterEdit = [this, onHint = std::move(onHint)](TDataSet &table) {
        if (document_.BaseLoading() || !onHint)
            return;
        onHint(GridRecordsHint(table.RecordCount()));
    };
}

// True when exactly one of Bof and Eof is set; on an empty table both are set, so BeforeInsert
// remembers nothing there.
bool TDrawEditor::AtOneEnd() const { return table_.Bof() != table_.Eof(); }

void TDrawEditor::BeforeInsert()
{
    // Cleared first, so a record remembered for an earlier insert is never reused when this insert
    // is skipped.
    remembered_ = false;
    if (document_.BaseLoading() || !AtOneEnd())
        return;
    remembered_ = true;
    const TFields &fields = table_.Fields();
    const TField *date = fields[DrawDateField];
    rememberedDate_ = date->IsNull() ? std::nullopt : std::optional<TDateTime>(date->AsDateTime());
    rememberedDraw_ = IntOrZero(fields[DrawNumberField]);
    rememberedYear_ = IntOrZero(fields[DrawYearField]);
}

void TDrawEditor::NewRecord()
{
    // Only with a record remembered for this very insert: appending to an
    // empty table passes the end test here but had nothing to remember.
    const bool remembered = remembered_;
    remembered_ = false;
    if (document_.BaseLoading() || !remembered || !AtOneEnd())
        return;
    TFields &fields = table_.Fields();
    // Example: remembered draw 57 gives the new record draw 58.
    fields[DrawNumberField]->SetAsInteger(rememberedDraw_ + 1);
    if (rememberedDate_) {
        // The year follows the date and is not advanced at a year's end; the
        // draw number keeps counting.
        fields[DrawDateField]->SetAsDateTime(NextDrawingDate(*rememberedDate_, game_.DrawingDays));
        int year = 0, month = 0, day = 0;
        DecodeDate(*rememberedDate_, year, month, day);
        fields[DrawYearField]->SetAsInteger(year);
    } else {
        // A base without dates: the date stays empty and the year is the
        // previous record's (the year of "no date" would be 1899).
        fields[DrawYearField]->SetAsInteger(rememberedYear_);
    }
}

// Only posts are covered here; deleting and clearing mark the document themselves.
void TDrawEditor::AfterPost()
{
    if (document_.BaseLoading())
        return;
    document_.SetModified(true);
}

// The caption is compared with the translated texts, so the window must pass back exactly the
// caption it shows.
std::optional<TEditSwitch> TDrawEditor::ToggleEditing(const std::string &caption)
{
    if (caption == Translate(msgLock)) {
        // A pending edit is posted, a new draw with only the values it was
        // given on insert as well: it is a draw like any other.
        if (table_.Active() && (table_.State() == dsEdit || table_.State() == dsInsert))
            table_.Post();
        return TEditSwitch{false, Translate(msgEdit)};
    }
    if (caption == Translate(msgEdit))
        return TEditSwitch{true, Translate(msgLock)};
    return std::nullopt;
}

void TDrawEditor::InsertCommand(bool editing)
{
    if (!document_.CheckOpened())
        return;
    if (!editing) {
        ui_.ShowMessage(Translate(msgBaseLocked));
        return;
    }
    // Insert fires BeforeInsert and then OnNewRecord, which fill the defaults when the events are
    // attached.
    table_.Insert();
}

void TDrawEditor::DeleteCommand(bool editing)
{
    if (!document_.CheckOpened())
        return;
    if (!editing) {
        ui_.ShowMessage(Translate(msgBaseLocked));
        return;
    }
    if (ui_.Ask(Translate(msgConfirmDelete), TQuestionButtons::YesNo) != TAnswer::Yes)
        return;
    // No after-delete event is hooked, so the document is marked modified here.
    table_.Delete();
    document_.SetModified(true);
}

void TDrawEditor::ClearCommand(bool editing)
{
    if (!document_.CheckOpened())
        return;
    if (!editing) {
        ui_.ShowMessage(Translate(msgBaseLocked));
        return;
    }
    if (ui_.Ask(Translate(msgConfirmClear), TQuestionButtons::YesNo) != TAnswer::Yes)
        return;
    // The memory table is emptied in one call; any other data set is settled and then deleted from
    // the first record until it is empty.
    if (auto *memory = dynamic_cast<TExMemoryData *>(&table_)) {
        memory->EmptyTable();
    } else {
        table_.CheckBrowseMode();
        for (table_.First(); !table_.IsEmpty();)
            table_.Delete();
    }
    document_.SetModified(true);
}

// The finding is counted before the warning; when the user cancels, the count so far is shown and
// false stops the check.
bool TDrawEditor::Finding(int &count, const std::string &text)
{
    ++count;
    if (ui_.Warn(text))
        return true;
    ui_.ShowMessage(std::to_string(count) + " " + Translate(msgErrors));
    return false;
}

// Returns the count found so far when cancelled. The first pass checks every field: zero is
// reported for all but DATE, negative for all, and ball values above EndOfBalls1 (with 45, a ball
// of 46 is reported).
int TDrawEditor::CheckBase()
{
    if (!document_.CheckOpened())
        return -1;
    table_.CheckBrowseMode();
    const TFields &fields = table_.Fields();
    const int fieldCount = fields.Count();
    int count = 0;

    for (table_.First(); !table_.Eof(); table_.Next()) {
        for (int p = 0; p < fieldCount; ++p) {
            const TField *f = fields[p];
            const std::string &name = f->FieldName();
            // An empty value is reported as empty only: it has no number
            // to be zero, negative or too large.
            if (f->IsNull()) {
                if (!Finding(count, Spaced(msgEmptyValueInField, name)))
                    return count;
                continue;
            }
            // DATE is read as its date-time number, so it goes through the same zero and negative
            // tests.
            const double v = f->AsFloat();
            if (p > DrawDateField && v == 0 && !Finding(count, Spaced(msgZeroValueInField, name)))
                return count;
            if (v < 0 && !Finding(count, Spaced(msgNegativeValueInField, name)))
                return count;
            if (p >= FirstBallField && v > game_.EndOfBalls1 &&
                !Finding(count, Translate(msgValue) + " " + f->AsString() + " " + Translate(msgInField) + " " +
                                    name + " " + Translate(msgGreater) + " " +
                                    std::to_string(game_.EndOfBalls1)))
                return count;
        }
    }

    // The years must not fall, and within one year the draw numbers must rise. Example: 2020/104
    // then 2021/1 passes; 2021/5 then 2021/5 is reported. Starting from 0/0, a first record with
    // year 0 and draw 0 is reported too.
    std::int32_t prevYear = 0, prevDraw = 0;
    for (table_.First(); !table_.Eof(); table_.Next()) {
        const std::int32_t year = IntOrZero(fields[DrawYearField]);
        const std::int32_t draw = IntOrZero(fields[DrawNumberField]);
        if (prevYear > year && !Finding(count, Translate(msgYearLessPrevious)))
            return count;
        if (draw <= prevDraw && year == prevYear && !Finding(count, Translate(msgDrawLessPrevious)))
            return count;
        prevYear = year;
        prevDraw = draw;
    }

    // The total is shown only when the check ran to its end.
    ui_.ShowMessage(Translate(msgTotalErrors) + ": " + std::to_string(count));
    return count;
}
