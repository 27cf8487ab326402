/*
 * Builds the data-set framework over primitives that concrete data sets supply: GetRecord, the
 * Internal* cursor operations, buffer allocation and bookmark access. TDataSet keeps three record
 * buffers. activeBuffer_ holds the current or edited record, tempBuffer_ receives each fetch and
 * is swapped in only when the fetch succeeds, and rowStore_ serves grid row reads. State changes,
 * scrolling and edits raise data events that pass from the data set to each attached TDataSource
 * and on to its TDataLinks. Temporary states and DisableControls hold those events back. Helpers
 * for field sizes, BCD values, streams and definition lists sit alongside.
 */
#include "platform/dataset/DataSet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/dataset/AnsiText.h"

namespace platform {

void DatabaseError(const std::string &msg) { throw EDatabaseError(msg); }

// Only the first "%s" is replaced, with arg inserted as it is; without "%s" the message is fmt
// unchanged.
void DatabaseErrorFmt(const std::string &fmt, const std::string &arg)
{
    std::string msg = fmt;
    const size_t p = msg.find("%s");
    if (p != std::string::npos) msg.replace(p, 2, arg);
    throw EDatabaseError(msg);
}

bool IsBlobType(TFieldType t)
{
    switch (t) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob:
        return true;
    default:
        return false;
    }
}

bool IsStringType(TFieldType t) { return t == ftString || t == ftFixedChar; }

// Bytes a field's value takes in a record buffer. Strings get one extra byte, so an ftString of
// size 20 takes 21. Zero marks a type with no fixed storage.
int FieldDataSize(TFieldType t, int size)
{
    switch (t) {
    case ftString: case ftFixedChar: return size + 1;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftDate: case ftTime: case ftAutoInc: return 4;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: return 34;
    case ftBytes: return size;
    case ftVarBytes: return size + 2;
    case ftWideString: return (size + 1) * 2;
    case ftVariant: return 16;
    case ftGuid: return 39;
    default: return 0;
    }
}

// Size 1 only asks whether the type has fixed storage at all.
bool HasFieldValue(TFieldType t) { return IsBlobType(t) || FieldDataSize(t, 1) > 0; }

// The layout is bcd[0] for the digit count and bcd[1] for the places, with 0x80 as the sign. The
// digits follow two per byte, high nibble first. For example, -12.5 at 2 places writes "12.50",
// giving 4, 2|0x80, 0x12, 0x50.
bool DoubleToBcd(double value, int places, unsigned char *bcd)
{
    std::memset(bcd, 0, 34);
    places = std::clamp(places, 0, 32);
    if (!std::isfinite(value))
        return false;
    // The digits of |value| rounded to the places, as text (whatever the
    // locale's decimal separator).
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed, places);
    if (written.ec != std::errc())
        return false;
    std::string digits;
    int intDigits = 0;
    bool point = false;
    bool nonZero = false;
    for (const char *p = text; p != written.ptr; ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        digits += *p;
        // The sign bit is set only when some digit is non-zero, so -0.001 at 2 places is stored
        // without a sign.
        nonZero = nonZero || *p != '0';
        if (!point)
            ++intDigits;
    }
    // Leading zeros of the whole part are no digits of the number.
    std::size_t lead = 0;
    // Removes zeros of the whole part but always keeps its last digit, so 0.05 at 2 places keeps
    // the digits "005".
    while (lead + 1 < static_cast<std::size_t>(intDigits) && digits[lead] == '0')
        ++lead;
    digits.erase(0, lead);
    // More than 32 digits fails and leaves the zeroed buffer from the memset.
    if (digits.size() > 32)
        return false;
    bcd[0] = static_cast<unsigned char>(digits.size());
    bcd[1] = static_cast<unsigned char>(places | (value < 0 && nonZero ? 0x80 : 0));
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const unsigned char d = static_cast<unsigned char>(digits[i] - '0');
        bcd[2 + i / 2] |= static_cast<unsigned char>(i % 2 == 0 ? d << 4 : d);
    }
    return true;
}

double BcdToDouble(const unsigned char *bcd)
{
    const int precision = std::min<int>(bcd[0], 64);
    // The 0x3F mask drops the sign bit. Places may not exceed the digit count, and the count is
    // capped at 64.
    const int places = std::min(bcd[1] & 0x3F, precision);
    std::string text;
    for (int i = 0; i < precision; ++i) {
        // The point goes before the last `places` digits, and a value with no whole digits gets
        // "0." in front. For example, "005" with 2 places reads as "0.05".
        if (i == precision - places)
            text += i == 0 ? "0." : ".";
        const unsigned char b = bcd[2 + i / 2];
        // A nibble above 9 is taken modulo 10.
        text += static_cast<char>('0' + ((i % 2 == 0 ? b >> 4 : b) & 0x0F) % 10);
    }
    double v = 0;
    if (text.empty() || std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc())
        return 0;
    return (bcd[1] & 0x80) ? -v : v;
}

// ---------------------------------------------------------------- TStream

int64_t TStream::Size()
{
    // Measures by seeking to the end and returns to the saved position, so Seek must return the
    // new position.
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

std::string TStream::ReadAll()
{
    std::string out;
    char buf[4096];
    for (;;) {
        // Reads from the current position until Read returns zero or a negative count.
        const int n = Read(buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// ---------------------------------------------------------------- field definitions

TFieldDef &TFieldDefs::Add(const std::string &name, TFieldType type, int size, bool required)
{
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    d.Required = required;
    // FieldNo is the 1-based position in the list.
    d.FieldNo = Count() + 1;
    defs_.push_back(d);
    return defs_.back();
}

int TFieldDefs::IndexOf(const std::string &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (AnsiCompare(defs_[static_cast<size_t>(i)].Name, name, true) == 0) return i;
    return -1;
}

TFieldDef *TFieldDefs::Find(const std::string &name)
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &defs_[static_cast<size_t>(i)];
}

TIndexDef &TIndexDefs::Add(const std::string &name, const std::string &fields, TIndexOptions options)
{
    TIndexDef d;
    d.Name = name;
    d.Options = options;
    // The one text becomes the Expression or the Fields list, depending on ixExpression.
    if (options & ixExpression) d.Expression = fields;
    else d.Fields = fields;
    defs_.push_back(d);
    return defs_.back();
}

int TIndexDefs::IndexOf(const std::string &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (AnsiCompare(defs_[static_cast<size_t>(i)].Name, name, true) == 0) return i;
    return -1;
}

TField *TFields::FindField(const std::string &name) const
{
    for (TField *f : list_)
        if (AnsiCompare(f->FieldName(), name, true) == 0) return f;
    return nullptr;
}

TField *TFields::FieldByName(const std::string &name) const
{
    TField *f = FindField(name);
    // DatabaseErrorFmt throws, so a returned pointer is never null.
    if (!f) DatabaseErrorFmt("Field '%s' not found", name);
    return f;
}

// ---------------------------------------------------------------- data links and sources

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource *source)
{
    // Keeps source_ and the source's links_ in step. Removal erases every copy of this link.
    if (source_ == source) return;
    if (source_) {
        auto &v = source_->links_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    source_ = source;
    if (source_) source_->links_.push_back(this);
}

TDataSet *TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

bool TDataLink::Active() const
{
    TDataSet *ds = DataSet();
    // A link counts as active only when its source is enabled and its data set is open.
    return ds && ds->Active() && source_->Enabled();
}

void TDataLink::DataEvent(TDataEvent, TField *) {}

TDataSource::~TDataSource()
{
    SetDataSet(nullptr);
    // Iterates over a copy and clears each link's pointer directly, so the links end up detached
    // without touching links_ again.
    for (TDataLink *l : std::vector<TDataLink *>(links_)) l->source_ = nullptr;
}

void TDataSource::SetDataSet(TDataSet *ds)
{
    if (dataSet_ == ds) return;
    if (dataSet_) {
        auto &v = dataSet_->sources_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    dataSet_ = ds;
    if (dataSet_) dataSet_->sources_.push_back(this);
    // A layout change is sent even when the data set is detached.
    Notify(deLayoutChange, nullptr);
}

void TDataSource::SetEnabled(bool v)
{
    if (enabled_ == v) return;
    enabled_ = v;
    Notify(deLayoutChange, nullptr);
}

TDataSetState TDataSource::State() const
{
    return dataSet_ && enabled_ ? dataSet_->State() : dsInactive;
}

bool TDataSource::IsLinkedTo(TDataSet *ds) const
{
    const TDataSource *src = this;
    // Walks the master chain through each data set's own data source. The depth limit of 1000 ends
    // the walk if the chain loops.
    for (int depth = 0; src && depth < 1000; ++depth) {
        TDataSet *d = src->DataSet();
        if (!d) return false;
        if (d == ds) return true;
        src = d->GetDataSource();
    }
    return false;
}

void TDataSource::Notify(TDataEvent event, TField *field)
{
    // A disabled source passes on nothing, neither to its links nor to its handlers.
    if (!enabled_) return;
    // Loops over a copy, so a handler may attach or detach links while it runs.
    for (TDataLink *l : std::vector<TDataLink *>(links_)) l->DataEvent(event, field);
    switch (event) {
    case deFieldChange: case deRecordChange: case deDataSetChange:
    case deDataSetScroll: case deLayoutChange:
        // Only a field change passes its field to OnDataChange; the other events pass null.
        if (OnDataChange) OnDataChange(*this, event == deFieldChange ? field : nullptr);
        break;
    case deUpdateState:
        if (OnStateChange) OnStateChange(*this);
        break;
    case deUpdateRecord:
        if (OnUpdateData) OnUpdateData(*this);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- TDataSet: life cycle

TDataSet::TDataSet() = default;

TDataSet::~TDataSet()
{
    // The concrete data set closes itself in its own destructor; here only
    // what the framework owns is released.
    for (TDataSource *s : std::vector<TDataSource *>(sources_)) s->dataSet_ = nullptr;
    fields_.list_.clear();
    ownedFields_.clear();
}

void TDataSet::CheckActive()
{
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive()
{
    if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::CheckCanModify()
{
    if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
}

void TDataSet::SetActive(bool value)
{
    if (value == Active()) return;
    if (value) {
        if (BeforeOpen) BeforeOpen(*this);
        OpenCursor();
        if (AfterOpen) AfterOpen(*this);
        // AfterScroll runs on open only when there is a record to show.
        if (!IsEmpty()) DoAfterScroll();
    } else {
        if (BeforeClose) BeforeClose(*this);
        CloseCursor();
        if (AfterClose) AfterClose(*this);
    }
}

void TDataSet::OpenCursor()
{
    // An empty field list before the open means the open creates the fields, so a failed open
    // destroys them again.
    defaultFields_ = fields_.Count() == 0;
    try {
        InternalOpen();
        activeBuffer_ = AllocRecordBuffer();
        tempBuffer_ = AllocRecordBuffer();
        rowStore_ = AllocRecordBuffer();
    } catch (...) {
        // Any failure frees the buffers made so far and closes the cursor, ignoring errors from
        // the close, before rethrowing.
        FreeBuffers();
        try { InternalClose(); } catch (...) {}
        if (defaultFields_) DestroyFields();
        throw;
    }
    state_ = dsBrowse;
    modified_ = false;
    // The cursor starts at the first record. bof_ is set, and eof_ is set too when there is no
    // record.
    ClearBuffers();
    InternalFirst();
    recordLoaded_ = FetchInto(gmNext);
    bof_ = true;
    eof_ = !recordLoaded_;
    DataEvent(deUpdateState);
}

void TDataSet::CloseCursor()
{
    // A pending edit is cancelled with its error swallowed so that the close goes on. An insert
    // needs no InternalCancel, as Cancel also shows.
    if (state_ == dsEdit) {
        try { InternalCancel(); } catch (...) {}
    }
    rowBuffer_ = nullptr;
    SetState(dsInactive);
    ClearBuffers();
    FreeBuffers();
    InternalClose();
    calcFieldsSize_ = 0;
}

void TDataSet::FreeBuffers()
{
    for (TRecordBuffer *b : {&activeBuffer_, &tempBuffer_, &rowStore_})
        if (*b) FreeRecordBuffer(*b);
    activeBuffer_ = tempBuffer_ = rowStore_ = nullptr;
}

void TDataSet::FreeFieldBuffers()
{
    // Clears only each field's modified flag; no memory is released.
    for (TField *f : fields_.list_) f->modified_ = false;
}

void TDataSet::ClearBuffers()
{
    recordLoaded_ = false;
    cursorOnActive_ = false;
    bof_ = eof_ = true;
}

void TDataSet::SetState(TDataSetState state)
{
    // Sends nothing when the state is already current. Any change of state resets modified_.
    if (state_ == state) return;
    state_ = state;
    modified_ = false;
    DataEvent(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState state)
{
    // Each temporary state raises tempStateDepth_, which keeps DataEvent from reaching the
    // sources. Every call must be paired with RestoreState, innermost first.
    const TDataSetState old = state_;
    state_ = state;
    ++tempStateDepth_;
    return old;
}

void TDataSet::RestoreState(TDataSetState state)
{
    state_ = state;
    --tempStateDepth_;
}

bool TDataSet::AskFilterRecord()
{
    if (!onFilterRecord_)
        return true;
    // The handler sees dsFilter, and the state is restored even when the handler throws.
    const TDataSetState saved = SetTempState(dsFilter);
    bool accept = true;
    try {
        onFilterRecord_(*this, accept);
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return accept;
}

// ---------------------------------------------------------------- fields

void TDataSet::AttachField(TField *f)
{
    f->dataSet_ = this;
    // index_ is the field's position in fields_. fieldsGeneration_ goes up on every change to the
    // field list or its binding.
    f->index_ = fields_.Count();
    fields_.list_.push_back(f);
    ++fieldsGeneration_;
}

TField *TDataSet::CreateField(const std::string &name, TFieldType type, int size, TFieldKind kind)
{
    // Fields can be added only while the data set is closed.
    CheckInactive();
    ownedFields_.push_back(std::make_unique<TField>(name, type, size, kind));
    TField *f = ownedFields_.back().get();
    AttachField(f);
    return f;
}

void TDataSet::ClearFields()
{
    CheckInactive();
    fields_.list_.clear();
    ownedFields_.clear();
    ++fieldsGeneration_;
}

void TDataSet::CreateFields()
{
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef &d = fieldDefs_[i];
        // Definitions with no storage that are not blobs get no field.
        if (FieldDataSize(d.DataType, d.Size) == 0 && !IsBlobType(d.DataType)) continue;
        ownedFields_.push_back(std::make_unique<TField>(d.Name, d.DataType, d.Size, fkData));
        TField *f = ownedFields_.back().get();
        // fieldNo_ matches the 1-based FieldNo of the definition.
        f->fieldNo_ = i + 1;
        f->required_ = d.Required;
        AttachField(f);
    }
}

void TDataSet::DestroyFields()
{
    fields_.list_.clear();
    ownedFields_.clear();
    ++fieldsGeneration_;
}

void TDataSet::BindFields(bool binding)
{
    calcFieldsSize_ = 0;
    for (TField *f : fields_.list_) {
        // Unbinding only resets calcFieldsSize_.
        if (!binding) continue;
        if (f->kind_ == fkData) {
            const int i = fieldDefs_.IndexOf(f->name_);
            // A data field must have a definition with its name, compared without regard to case.
            if (i < 0) DatabaseErrorFmt("Field '%s' not found", f->name_);
            f->fieldNo_ = i + 1;
        } else {
            f->fieldNo_ = -1;
            f->offset_ = calcFieldsSize_;
            // Every other field takes one byte plus its data size in the calculated area. For
            // example, ftInteger then ftFloat get offsets 0 and 5, and a size of 14.
            calcFieldsSize_ += 1 + f->DataSize();
        }
    }
    ++fieldsGeneration_;
}

void TDataSet::GetCalcFields(TRecordBuffer buffer)
{
    if (calcFieldsSize_ == 0) return;
    const TDataSetState saved = SetTempState(dsCalcFields);
    // modified_ and calcBuffer_ are saved and restored, even on a throw, so values written by
    // OnCalcFields do not mark the record modified.
    const bool savedModified = modified_;
    const TRecordBuffer savedBuffer = calcBuffer_;
    calcBuffer_ = buffer;
    try {
        ClearCalcFields(buffer);
        if (OnCalcFields) OnCalcFields(*this);
    } catch (...) {
        calcBuffer_ = savedBuffer;
        modified_ = savedModified;
        RestoreState(saved);
        throw;
    }
    calcBuffer_ = savedBuffer;
    modified_ = savedModified;
    RestoreState(saved);
}

void TDataSet::InitRecord(TRecordBuffer buffer)
{
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    // A fresh buffer is flagged as inserted; Insert and Append may override the flag.
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::ClearCalcFields(TRecordBuffer) {}

// ---------------------------------------------------------------- data events

void TDataSet::DataEvent(TDataEvent event, TField *field)
{
    if (event == deFieldChange && field) {
        // Only data and internally calculated fields mark the record modified.
        if (field->kind_ == fkData || field->kind_ == fkInternalCalc) modified_ = true;
        if (state_ != dsSetKey) {
            // While in set-key state there is no recalculation and no OnChange. Calculated fields
            // are recomputed only while editing or inserting.
            if (autoCalcFields_ && calcFieldsSize_ > 0 && field->kind_ == fkData && activeBuffer_ &&
                (state_ == dsEdit || state_ == dsInsert))
                GetCalcFields(activeBuffer_);
            if (field->OnChange) field->OnChange(*field);
        }
    }
    // Inside a temporary state nothing reaches the sources. While controls are disabled, the event
    // is only recorded as a pending change.
    if (tempStateDepth_ > 0) return;
    if (disableCount_ > 0) {
        disabledChange_ = true;
        return;
    }
    for (TDataSource *s : std::vector<TDataSource *>(sources_)) s->Notify(event, field);
}

void TDataSet::DisableControls()
{
    // Calls nest. The state at the outermost call is kept so that EnableControls can tell whether
    // it changed.
    if (disableCount_++ == 0) {
        disableState_ = state_;
        disabledChange_ = false;
    }
}

void TDataSet::EnableControls()
{
    // Extra calls at zero are ignored. At the outermost call, a state event is sent if the state
    // changed, and a data-set change is sent if anything was held back or the state changed,
    // unless the data set is closed.
    if (disableCount_ == 0 || --disableCount_ > 0) return;
    if (state_ != disableState_) DataEvent(deUpdateState);
    if (state_ != dsInactive && (disabledChange_ || state_ != disableState_)) DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------- navigation

void TDataSet::UpdateCursorPos()
{
    if (!recordLoaded_ || !activeBuffer_) return;
    // Moves the concrete cursor back to the record held in activeBuffer_, using its bookmark flag.
    // Inserted records use their stored bookmark.
    switch (GetBookmarkFlag(activeBuffer_)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(activeBuffer_); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
    }
    cursorOnActive_ = true;
}

bool TDataSet::FetchInto(TGetMode mode)
{
    // The cursor is re-placed first if other reads have moved it. Fetching into tempBuffer_ leaves
    // activeBuffer_ untouched when there is no record.
    if (recordLoaded_ && !cursorOnActive_) UpdateCursorPos();
    const TGetResult r = GetRecord(tempBuffer_, mode, true);
    if (r == grOK) {
        std::swap(tempBuffer_, activeBuffer_);
        recordLoaded_ = true;
        cursorOnActive_ = true;
        return true;
    }
    // After a failed fetch the cursor may have moved away, so it no longer counts as on the active
    // record.
    cursorOnActive_ = false;
    return false;
}

void TDataSet::First()
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalFirst();
        recordLoaded_ = FetchInto(gmNext);
    } catch (...) {
        bof_ = true;
        eof_ = !recordLoaded_;
        DataEvent(deDataSetChange);
        throw;
    }
    bof_ = true;
    eof_ = !recordLoaded_;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last()
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        recordLoaded_ = FetchInto(gmPrior);
    } catch (...) {
        eof_ = true;
        bof_ = !recordLoaded_;
        DataEvent(deDataSetChange);
        throw;
    }
    eof_ = true;
    bof_ = !recordLoaded_;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    // Moving forward at eof or backward at bof fetches nothing, sends no event and returns 0,
    // though BeforeScroll has already run. For example, with 3 records and the cursor on the
    // first, MoveBy(5) returns 2 and sets eof_.
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = eof_ = false;
        while (distance > 0) {
            if (!FetchInto(gmNext)) { eof_ = true; break; }
            ++result;
            --distance;
        }
        while (distance < 0) {
            if (!FetchInto(gmPrior)) { bof_ = true; break; }
            --result;
            ++distance;
        }
        DataEvent(deDataSetScroll);
        DoAfterScroll();
    }
    return result;
}

void TDataSet::ResyncBuffers(bool exact)
{
    TGetResult r;
    // An exact resync requires the current record and throws if it is gone. Otherwise it falls
    // back to the next record, then the previous one, and clears the buffers when none remains.
    if (exact) {
        r = GetRecord(tempBuffer_, gmCurrent, true);
        if (r != grOK) DatabaseError("Record not found");
    } else {
        r = GetRecord(tempBuffer_, gmCurrent, false);
        if (r != grOK) r = GetRecord(tempBuffer_, gmNext, false);
        if (r != grOK) r = GetRecord(tempBuffer_, gmPrior, false);
    }
    if (r == grOK) {
        std::swap(tempBuffer_, activeBuffer_);
        recordLoaded_ = true;
        cursorOnActive_ = true;
        bof_ = eof_ = false;
    } else {
        ClearBuffers();
    }
    DataEvent(deDataSetChange);
}

void TDataSet::Resync()
{
    CheckActive();
    if (state_ == dsEdit || state_ == dsInsert) return; // the active buffer holds the edit
    ResyncBuffers(false);
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode);
    // A pending edit or insert is posted if modified and cancelled otherwise. Set-key state ends
    // through Post.
    switch (state_) {
    case dsEdit:
    case dsInsert:
        UpdateRecord();
        if (modified_) Post();
        else Cancel();
        break;
    case dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::UpdateRecord()
{
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode");
    // Sources answer this event with OnUpdateData, which lets controls write their values into the
    // fields.
    DataEvent(deUpdateRecord);
}

void TDataSet::Edit()
{
    if (state_ == dsEdit || state_ == dsInsert) return;
    // With no record loaded, Edit starts an insert instead.
    if (!recordLoaded_) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    if (BeforeEdit) BeforeEdit(*this);
    // InternalEdit runs through CheckOperation so that OnEditError can retry or abort it. The
    // state changes only after it succeeds and the calculated fields are filled.
    CheckOperation(&TDataSet::InternalEdit, OnEditError);
    GetCalcFields(activeBuffer_);
    SetState(dsEdit);
    DataEvent(deRecordChange);
    if (AfterEdit) AfterEdit(*this);
}

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent &onError)
{
    // Retries for as long as the handler picks an action other than daFail or daAbort. daAbort
    // becomes EAbort, and exceptions other than EDatabaseError pass straight through. Each try
    // re-places the cursor first.
    for (;;) {
        try {
            UpdateCursorPos();
            (this->*operation)();
            return;
        } catch (EDatabaseError &e) {
            TDataAction action = daFail;
            if (onError) onError(*this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) throw EAbort();
        }
    }
}

void TDataSet::BeginInsertAppend()
{
    CheckBrowseMode();
    CheckCanModify();
    if (BeforeInsert) BeforeInsert(*this);
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend()
{
    SetState(dsInsert);
    try {
        if (OnNewRecord) OnNewRecord(*this);
    } catch (...) {
        // The half-made record is dropped: back to the record the cursor was on.
        UpdateCursorPos();
        FreeFieldBuffers();
        SetState(dsBrowse);
        ResyncBuffers(false);
        throw;
    }
    // Values set by OnNewRecord do not count as changes. If nothing else is set, CheckBrowseMode
    // cancels the record instead of posting it.
    modified_ = false;
    DataEvent(deDataSetChange);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert()
{
    BeginInsertAppend();
    const bool wasLoaded = recordLoaded_;
    // The current record's bookmark is copied into the new buffer, marking where the insert goes.
    // An empty data set marks the new buffer bfBOF instead.
    const TBookmark current = wasLoaded ? GetBookmarkData(activeBuffer_) : TBookmark();
    InitRecord(activeBuffer_);
    if (!wasLoaded) SetBookmarkFlag(activeBuffer_, bfBOF);
    else SetBookmarkData(activeBuffer_, current);
    recordLoaded_ = true;
    // The cursor is not yet on the new record, so the next UpdateCursorPos re-places it.
    cursorOnActive_ = false;
    EndInsertAppend();
}

void TDataSet::Append()
{
    BeginInsertAppend();
    // Append drops the current record, flags the new one bfEOF and puts the cursor at the end.
    ClearBuffers();
    InitRecord(activeBuffer_);
    SetBookmarkFlag(activeBuffer_, bfEOF);
    recordLoaded_ = true;
    bof_ = false;
    eof_ = true;
    InternalLast();
    cursorOnActive_ = true;
    EndInsertAppend();
}

void TDataSet::AddRecord(const std::vector<Variant> &values, bool append)
{
    if (append) Append();
    else Insert();
    try {
        // Values beyond the field count are ignored, and an Empty variant leaves that field as
        // initialised.
        for (size_t i = 0; i < values.size() && i < static_cast<size_t>(FieldCount()); ++i)
            if (values[i].type() != Variant::Type::Empty) fields_[static_cast<int>(i)]->SetValue(values[i]);
        UpdateRecord();
        DataEvent(deCheckBrowseMode);
        if (BeforePost) BeforePost(*this);
        UpdateCursorPos();
        // Unlike Post, this checks no required fields and has no error handler. Any failure
        // cancels the new record before rethrowing.
        InternalAddRecord(activeBuffer_, append);
    } catch (...) {
        Cancel();
        throw;
    }
    FreeFieldBuffers();
    SetState(dsBrowse);
    ResyncBuffers(false);
    if (AfterPost) AfterPost(*this);
}

void TDataSet::Post()
{
    UpdateRecord();
    // UpdateRecord has already thrown for any state other than edit, insert and set-key, so this
    // branch only ends set-key state.
    if (state_ != dsEdit && state_ != dsInsert) {
        if (state_ == dsSetKey) SetState(dsBrowse);
        return;
    }
    DataEvent(deCheckBrowseMode);
    if (BeforePost) BeforePost(*this);
    // A required data field that is not read-only must be non-null before InternalPost runs. The
    // error names the field's DisplayName.
    for (TField *f : fields_.list_)
        if (f->required_ && f->kind_ == fkData && !f->readOnly_ && f->IsNull())
            DatabaseErrorFmt("Field '%s' must have a value", f->DisplayName());
    CheckOperation(&TDataSet::InternalPost, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    ResyncBuffers(false);
    if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel()
{
    // Outside edit and insert, Cancel only ends set-key state and otherwise does nothing.
    if (state_ != dsEdit && state_ != dsInsert) {
        if (state_ == dsSetKey) SetState(dsBrowse);
        return;
    }
    DataEvent(deCheckBrowseMode);
    if (BeforeCancel) BeforeCancel(*this);
    const bool wasEdit = state_ == dsEdit;
    UpdateCursorPos();
    // A cancelled insert lives only in the buffer, so only an edit needs InternalCancel.
    if (wasEdit) InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    ResyncBuffers(false);
    if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete()
{
    CheckActive();
    // Deleting during an insert or set-key state cancels it instead.
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (!recordLoaded_) DatabaseError("Cannot perform this operation on an empty dataset");
    CheckCanModify();
    DataEvent(deCheckBrowseMode);
    if (BeforeDelete) BeforeDelete(*this);
    DoBeforeScroll();
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    ResyncBuffers(false);
    if (AfterDelete) AfterDelete(*this);
    DoAfterScroll();
}

void TDataSet::Refresh()
{
    CheckBrowseMode();
    UpdateCursorPos();
    InternalRefresh();
    ResyncBuffers(false);
}

// ---------------------------------------------------------------- bookmarks

bool TDataSet::BookmarkAvailable()
{
    // Only real records flagged bfCurrent have bookmarks; inserted, BOF and EOF buffers do not.
    return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && recordLoaded_ &&
           GetBookmarkFlag(activeBuffer_) == bfCurrent;
}

TBookmark TDataSet::GetBookmark()
{
    return BookmarkAvailable() ? GetBookmarkData(activeBuffer_) : TBookmark();
}

void TDataSet::GotoBookmark(const TBookmark &bookmark)
{
    // An empty bookmark is ignored. A bookmark whose record is gone makes ResyncBuffers(true)
    // throw "Record not found".
    if (bookmark.empty()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    UpdateCursorPos();
    InternalGotoBookmark(bookmark);
    ResyncBuffers(true);
    DoAfterScroll();
}

// Defaults for data sets without these features: no bookmark is valid, all bookmarks compare
// equal, Locate finds nothing, Lookup gives Null, there are no blob streams, text passes through
// unchanged, and there is no current record.
bool TDataSet::BookmarkValid(const TBookmark &) { return false; }

int TDataSet::CompareBookmarks(const TBookmark &, const TBookmark &) { return 0; }

bool TDataSet::Locate(const std::string &, const Variant &, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const std::string &, const Variant &, const std::string &) { return Variant::Null(); }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField *, TBlobStreamMode) { return nullptr; }

std::string TDataSet::Translate(const std::string &src, bool) { return src; }

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

// ---------------------------------------------------------------- grid support

bool TDataSet::ReadRecordByBookmark(const TBookmark &bookmark, TRecordBuffer buffer)
{
    // Reads into the caller's buffer and then returns the cursor to the active record. It succeeds
    // only when the record read has the requested bookmark, so a neighbour is never passed off as
    // the requested record.
    InternalGotoBookmark(bookmark);
    const TGetResult r = GetRecord(buffer, gmCurrent, false);
    cursorOnActive_ = false;
    UpdateCursorPos();
    return r == grOK && GetBookmarkData(buffer) == bookmark;
}

std::vector<TBookmark> TDataSet::GetRowBookmarks()
{
    std::vector<TBookmark> out;
    if (!Active()) return out;
    // Walks every record through tempBuffer_ without touching activeBuffer_, then re-places the
    // cursor.
    InternalFirst();
    while (GetRecord(tempBuffer_, gmNext, false) == grOK) out.push_back(GetBookmarkData(tempBuffer_));
    cursorOnActive_ = false;
    UpdateCursorPos();
    return out;
}

bool TDataSet::BeginRowRead(const TBookmark &bookmark)
{
    // rowBuffer_ points at rowStore_ only after a successful read, until EndRowRead or the next
    // BeginRowRead.
    rowBuffer_ = nullptr;
    if (state_ != dsBrowse && state_ != dsEdit && state_ != dsInsert) return false;
    if (bookmark.empty() || !ReadRecordByBookmark(bookmark, rowStore_)) return false;
    rowBuffer_ = rowStore_;
    return true;
}

void TDataSet::EndRowRead() { rowBuffer_ = nullptr; }

void TDataSet::InsertAnchor(TBookmark &bookmark, bool &atStart, bool &atEnd)
{
    bookmark.clear();
    atStart = atEnd = false;
    // Reports where a pending insert sits: at the start, at the end, or at the record whose
    // bookmark it holds. Outside insert state it reports nothing.
    if (state_ != dsInsert || !activeBuffer_) return;
    switch (GetBookmarkFlag(activeBuffer_)) {
    case bfBOF: atStart = true; break;
    case bfEOF: atEnd = true; break;
    default: bookmark = GetBookmarkData(activeBuffer_); break;
    }
}

} // namespace platform
