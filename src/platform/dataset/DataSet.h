#pragma once
// Our data-set framework: a data set keeps one active record buffer and
// fetches records through a small virtual protocol that each concrete data
// set (the in-memory table, the DBF data set) overrides. On top of it sit the
// navigation and editing API the program calls, the fields, the data sources
// and data links through which windows follow the data set.
//
// Stored forms of field values (the bytes exchanged by GetFieldData and
// SetFieldData, the same in every data set):
//   string, fixed string  Size + 1 bytes, zero-terminated 8-bit text
//   smallint, Boolean     int16 (Boolean: 0 or 1)      word  uint16
//   integer, auto-inc     int32
//   date                  int32, the date number (days since 30.12.1899)
//   time                  int32, milliseconds since midnight
//   float, currency, date-time   double (date-time: the platform's date number)
//   large integer         int64
//   BCD                   34 bytes: precision, sign (bit 7) and decimal places
//                         (bits 0-5), then 32 decimal digits packed two a byte,
//                         high digit first, the number's digits from the first
//   bytes                 Size bytes        variable bytes  uint16 length + Size bytes
//   wide string           Size + 1 UTF-16 units, zero-terminated
//   GUID                  39 bytes: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" and a zero
//   variant               a platform::Variant object (the data set copies it)
//   memo, blob            no bytes; the value goes through CreateBlobStream
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/Variant.h"

namespace platform {

class TDataSet;
class TDataSource;
class TField;

class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const std::string &msg) : std::runtime_error(msg) {}
};

// Raises EDatabaseError; the second form puts arg in place of "%s".
[[noreturn]] void DatabaseError(const std::string &msg);
[[noreturn]] void DatabaseErrorFmt(const std::string &fmt, const std::string &arg);

enum TDataSetState {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter,
    dsNewValue, dsOldValue, dsInternalCalc
};
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataEvent {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
    deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange
};
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
    ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
    ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar,
    ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob,
    ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
// What an error event decides about a failed edit, post or delete.
enum TDataAction { daFail, daAbort, daRetry };

// The silent exception: ends an operation without a message.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};
enum TSeekOrigin { soBeginning, soCurrent, soEnd };
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;
enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;

using TRecordBuffer = char *;
// A bookmark is the data set's bookmark bytes; empty means no bookmark.
using TBookmark = std::string;

bool IsBlobType(TFieldType t);
bool IsStringType(TFieldType t);
// Bytes a field's value takes in its stored form (see above; a variant takes
// 16 in a record); 0 for blobs, structured fields and the types the framework
// knows only by name.
int FieldDataSize(TFieldType t, int size);
// Fields the framework gives a value of its own (blobs included); the others
// (cursor, array, reference, data set, interface, time stamp, FMT BCD, and a
// structured field itself) have no value.
bool HasFieldValue(TFieldType t);
// The 34-byte BCD form of a number with the given decimal places (0..32),
// and back. False when the number does not fit in 32 digits.
bool DoubleToBcd(double value, int places, unsigned char *bcd);
double BcdToDouble(const unsigned char *bcd);

// A byte stream (blob values).
class TStream {
public:
    virtual ~TStream() = default;
    virtual int Read(void *buffer, int count) = 0;
    virtual int Write(const void *buffer, int count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    // Hands what was written on to where the stream keeps it; streams that
    // do so as they write do nothing. Errors raise here, not when the stream
    // goes.
    virtual void Flush() {}
    int64_t Position() { return Seek(0, soCurrent); }
    int64_t Size();
    std::string ReadAll(); // from the current position to the end
};

struct TFieldDef {
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    // The fields of a structured (ADT) field, stored after it.
    std::vector<TFieldDef> ChildDefs;
    bool Required = false;
    int FieldNo = 0; // 1-based position among the definitions
};

class TFieldDefs {
public:
    void Clear() { defs_.clear(); }
    TFieldDef &Add(const std::string &name, TFieldType type, int size = 0, bool required = false);
    int Count() const { return static_cast<int>(defs_.size()); }
    TFieldDef &operator[](int i) { return defs_[static_cast<size_t>(i)]; }
    const TFieldDef &operator[](int i) const { return defs_[static_cast<size_t>(i)]; }
    int IndexOf(const std::string &name) const; // case-insensitive, -1 when absent
    TFieldDef *Find(const std::string &name);

private:
    std::vector<TFieldDef> defs_;
};

// Index definitions a data set reports (name, ';'-separated fields or a key
// expression).
enum TIndexOption : unsigned { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16 };
using TIndexOptions = unsigned;

struct TIndexDef {
    std::string Name;
    std::string Fields;
    std::string Expression;
    TIndexOptions Options = 0;
};

class TIndexDefs {
public:
    void Clear() { defs_.clear(); }
    TIndexDef &Add(const std::string &name, const std::string &fields, TIndexOptions options = 0);
    int Count() const { return static_cast<int>(defs_.size()); }
    TIndexDef &operator[](int i) { return defs_[static_cast<size_t>(i)]; }
    const TIndexDef &operator[](int i) const { return defs_[static_cast<size_t>(i)]; }
    int IndexOf(const std::string &name) const; // case-insensitive, -1 when absent
    // False after a change of the data set's indexes until the list is rebuilt.
    bool Updated = false;

private:
    std::vector<TIndexDef> defs_;
};

class TField {
public:
    using TFieldNotifyEvent = std::function<void(TField &)>;

    TField(const std::string &name, TFieldType type, int size = 0, TFieldKind kind = fkData);

    TDataSet *DataSet() const { return dataSet_; }
    const std::string &FieldName() const { return name_; }
    const std::string &FullName() const { return name_; }
    TFieldType DataType() const { return type_; }
    TFieldKind FieldKind() const { return kind_; }
    int Size() const { return size_; }
    int DataSize() const { return FieldDataSize(type_, size_); }
    // 1-based position of the field's definition; 0 or less for calculated fields.
    int FieldNo() const { return fieldNo_; }
    int Index() const { return index_; }
    // Start of a calculated field's slot inside the calculated part.
    int Offset() const { return offset_; }
    bool IsBlob() const { return IsBlobType(type_); }

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool Required() const { return required_; }
    void SetRequired(bool v) { required_ = v; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    bool Modified() const { return modified_; }
    void SetModified(bool v) { modified_ = v; }
    const std::string &DisplayLabel() const { return displayLabel_.empty() ? name_ : displayLabel_; }
    void SetDisplayLabel(const std::string &v) { displayLabel_ = v; }
    const std::string &DisplayName() const { return DisplayLabel(); }

    bool IsNull() const;
    void Clear();
    Variant Value() const;
    void SetValue(const Variant &v);
    std::string AsString() const;
    void SetAsString(const std::string &v);
    int AsInteger() const;
    void SetAsInteger(int v);
    double AsFloat() const;
    void SetAsFloat(double v);
    double AsDateTime() const;
    void SetAsDateTime(double v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);
    // Text for editing, and for display (the same here: no display formats).
    std::string Text() const { return AsString(); }
    void SetText(const std::string &v) { SetAsString(v); }
    std::string DisplayText() const { return AsString(); }

    // Raw access in the stored form; false when the field is empty.
    bool GetData(void *buffer) const;
    void SetData(const void *buffer);
    // Checks a new value (OnValidate); called by the data sets before they store it.
    void Validate(const void *buffer);

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

private:
    friend class TDataSet;
    void CheckDataSet() const;
    std::string ReadBlob() const;
    void WriteBlob(const std::string &v);
    void SetStringValue(const std::string &v);
    void SetNumber(double v, bool integral);
    void SetLargeint(long long v);
    // The value of a field stored as text or bytes of its own form (wide
    // string, GUID, bytes, variable bytes), and back; true when handled.
    bool ReadSpecialText(std::string &out) const;
    bool WriteSpecialText(const std::string &v);
    [[noreturn]] void RangeError(double v, double lo, double hi) const;

    TDataSet *dataSet_ = nullptr;
    std::string name_;
    TFieldType type_;
    int size_;
    TFieldKind kind_;
    int fieldNo_ = 0;
    int index_ = -1;
    int offset_ = 0;
    bool readOnly_ = false;
    bool required_ = false;
    bool visible_ = true;
    bool modified_ = false;
    std::string displayLabel_;
};

class TFields {
public:
    int Count() const { return static_cast<int>(list_.size()); }
    TField *operator[](int i) const { return list_[static_cast<size_t>(i)]; }
    TField *FindField(const std::string &name) const;
    TField *FieldByName(const std::string &name) const; // raises "Field '%s' not found"

private:
    friend class TDataSet;
    std::vector<TField *> list_;
};

// A window or other consumer that follows a data set through a data source.
class TDataLink {
public:
    virtual ~TDataLink();
    TDataSource *DataSource() const { return source_; }
    void SetDataSource(TDataSource *source);
    TDataSet *DataSet() const;
    bool Active() const;

protected:
    friend class TDataSource;
    // field is set for deFieldChange; the default does nothing.
    virtual void DataEvent(TDataEvent event, TField *field);

private:
    TDataSource *source_ = nullptr;
};

class TDataSource {
public:
    TDataSource() = default;
    explicit TDataSource(TDataSet *ds) { SetDataSet(ds); }
    ~TDataSource();
    TDataSource(const TDataSource &) = delete;
    TDataSource &operator=(const TDataSource &) = delete;

    TDataSet *DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet *ds);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    TDataSetState State() const;
    // True when this source leads back to the data set through its chain of
    // master sources (a link that would go round in a circle).
    bool IsLinkedTo(TDataSet *ds) const;

    std::function<void(TDataSource &, TField *)> OnDataChange;
    std::function<void(TDataSource &)> OnStateChange;
    std::function<void(TDataSource &)> OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;
    void Notify(TDataEvent event, TField *field);

    TDataSet *dataSet_ = nullptr;
    bool enabled_ = true;
    std::vector<TDataLink *> links_;
};

class TDataSet {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet &)>;
    using TFilterRecordEvent = std::function<void(TDataSet &, bool &accept)>;
    using TDataSetErrorEvent = std::function<void(TDataSet &, EDatabaseError &, TDataAction &)>;

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet &) = delete;
    TDataSet &operator=(const TDataSet &) = delete;

    // --- life cycle and state ---
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Active() const { return state_ != dsInactive; }
    void SetActive(bool value);
    TDataSetState State() const { return state_; }
    bool Modified() const { return modified_; }
    bool CanModify() { return GetCanModify(); }

    // --- navigation ---
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return !recordLoaded_; }
    int RecordCount() { return GetRecordCount(); }
    int RecNo() { return GetRecNo(); }
    void SetRecNo(int value) { DoSetRecNo(value); }
    bool IsSequenced() { return GetIsSequenced(); }

    // --- editing ---
    void Append();
    void Insert();
    void Edit();
    virtual void Post();
    void Cancel();
    void Delete();
    // A whole new record in one call: values by field position (an empty
    // variant leaves its field alone), stored through InternalAddRecord.
    void AppendRecord(const std::vector<Variant> &values) { AddRecord(values, true); }
    void InsertRecord(const std::vector<Variant> &values) { AddRecord(values, false); }
    void CheckBrowseMode();
    void UpdateRecord();
    void Refresh();
    void Resync();

    // --- bookmarks ---
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark &bookmark);
    bool BookmarkAvailable();
    virtual bool BookmarkValid(const TBookmark &bookmark);
    virtual int CompareBookmarks(const TBookmark &b1, const TBookmark &b2);

    // --- searching ---
    virtual bool Locate(const std::string &keyFields, const Variant &keyValues, TLocateOptions options);
    virtual Variant Lookup(const std::string &keyFields, const Variant &keyValues, const std::string &resultFields);

    // The source this data set takes its master values from, if any.
    virtual TDataSource *GetDataSource() { return nullptr; }

    // --- controls ---
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // --- fields ---
    TFieldDefs &FieldDefs() { return fieldDefs_; }
    TFields &Fields() { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField *FindField(const std::string &name) const { return fields_.FindField(name); }
    TField *FieldByName(const std::string &name) const { return fields_.FieldByName(name); }
    Variant GetFieldValue(const std::string &name) const { return FieldByName(name)->Value(); }
    // A persistent field, owned by the data set; only while it is closed.
    TField *CreateField(const std::string &name, TFieldType type, int size = 0, TFieldKind kind = fkData);
    // Frees persistent fields (only while closed).
    void ClearFields();
    bool DefaultFields() const { return defaultFields_; }
    // Fills the field definitions from the data set's source.
    void InitFieldDefs() { InternalInitFieldDefs(); }
    int CalcFieldsSize() const { return calcFieldsSize_; }
    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool v) { autoCalcFields_ = v; }

    // --- filtering ---
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool value) { DoSetFiltered(value); }
    const std::string &Filter() const { return filterText_; }
    void SetFilter(const std::string &text) { SetFilterText(text); }
    TFilterOptions FilterOptions() const { return filterOptions_; }
    void SetFilterOptions(TFilterOptions v) { DoSetFilterOptions(v); }
    const TFilterRecordEvent &OnFilterRecord() const { return onFilterRecord_; }
    void SetOnFilterRecord(TFilterRecordEvent ev) { DoSetOnFilterRecord(std::move(ev)); }

    // --- blobs and text ---
    virtual std::unique_ptr<TStream> CreateBlobStream(TField *field, TBlobStreamMode mode);
    // Converts text between the program's code page and the one the data set
    // holds (toOem: program -> data set); the default copies.
    virtual std::string Translate(const std::string &src, bool toOem);

    // --- field data (the stored forms above); false when the field is empty ---
    virtual bool GetFieldData(TField *field, void *buffer) = 0;
    virtual void SetFieldData(TField *field, const void *buffer) = 0;
    virtual bool GetCurrentRecord(TRecordBuffer buffer);

    // --- grid support: reading rows without moving the cursor ---
    // Bookmarks of every visible record in order.
    virtual std::vector<TBookmark> GetRowBookmarks();
    // Makes field reads see the record of the bookmark (false when it cannot
    // be read) until EndRowRead. Only in browse, edit and insert states; the
    // cursor and the active buffer stay as they are.
    bool BeginRowRead(const TBookmark &bookmark);
    void EndRowRead();
    // Where a record being inserted shows: before the record of bookmark, or at
    // the end (atEnd), or first (atStart).
    void InsertAnchor(TBookmark &bookmark, bool &atStart, bool &atEnd);

    // --- events ---
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

    void DataEvent(TDataEvent event, TField *field = nullptr);
    // Grows whenever fields are created or destroyed, so holders of TField
    // pointers know when to look them up again.
    unsigned FieldsGeneration() const { return fieldsGeneration_; }

protected:
    // --- the protocol the concrete data sets override ---
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer &buffer) = 0;
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual int GetRecordSize() = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void ClearCalcFields(TRecordBuffer buffer);
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalPost() = 0;
    virtual void InternalEdit() {}
    virtual void InternalCancel() {}
    virtual void InternalDelete() = 0;
    virtual void InternalRefresh() {}
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual void InternalGotoBookmark(const TBookmark &bookmark) = 0;
    virtual void InternalHandleException() {}
    virtual TBookmark GetBookmarkData(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark &data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
    virtual int GetRecordCount() { return -1; }
    virtual int GetRecNo() { return -1; }
    virtual void DoSetRecNo(int) {}
    virtual bool GetIsSequenced() { return false; }
    virtual bool GetCanModify() { return true; }
    virtual void CheckActive();
    // Reads the record of a bookmark into buffer without moving the cursor;
    // the default goes there and puts the cursor back on the active record.
    virtual bool ReadRecordByBookmark(const TBookmark &bookmark, TRecordBuffer buffer);
    virtual void DoSetFiltered(bool value) { filtered_ = value; }
    virtual void SetFilterText(const std::string &text) { filterText_ = text; }
    virtual void DoSetFilterOptions(TFilterOptions v) { filterOptions_ = v; }
    virtual void DoSetOnFilterRecord(TFilterRecordEvent ev) { onFilterRecord_ = std::move(ev); }

    // --- helpers for the concrete data sets ---
    TRecordBuffer ActiveBuffer() const { return rowBuffer_ ? rowBuffer_ : activeBuffer_; }
    TRecordBuffer CalcBuffer() const { return calcBuffer_; }
    TRecordBuffer TempBuffer() const { return tempBuffer_; }
    bool RecordLoaded() const { return recordLoaded_; }
    void CreateFields();  // default fields from the definitions
    void DestroyFields(); // default fields only
    void BindFields(bool binding);
    void GetCalcFields(TRecordBuffer buffer);
    TDataSetState SetTempState(TDataSetState state);
    void RestoreState(TDataSetState state);
    // What the OnFilterRecord handler says of the record the data set shows
    // now, asked in the dsFilter state (true when there is no handler).
    bool AskFilterRecord();
    void SetState(TDataSetState state);
    void SetModifiedFlag(bool v) { modified_ = v; }
    void ClearBuffers();
    void CursorPosChanged() { cursorOnActive_ = false; }
    void UpdateCursorPos();
    void CheckInactive();
    virtual void DoAfterInsert() { if (AfterInsert) AfterInsert(*this); }
    // Re-reads the active record from the cursor (exact: it must be there,
    // else "Record not found"; otherwise the next or prior one will do).
    void ResyncBuffers(bool exact);
    void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(*this); }
    void DoAfterScroll() { if (AfterScroll) AfterScroll(*this); }
    void SetFilteredFlag(bool v) { filtered_ = v; }
    void SetOnFilterRecordValue(TFilterRecordEvent ev) { onFilterRecord_ = std::move(ev); }

private:
    friend class TDataSource;
    friend class TField;
    void OpenCursor();
    void CloseCursor();
    void FreeBuffers();
    bool FetchInto(TGetMode mode);
    void AddRecord(const std::vector<Variant> &values, bool append);
    void BeginInsertAppend();
    void EndInsertAppend();
    void CheckCanModify();
    void FreeFieldBuffers();
    void AttachField(TField *f);
    void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent &onError);

    TDataSetState state_ = dsInactive;
    bool bof_ = true, eof_ = true;
    bool modified_ = false;
    bool recordLoaded_ = false;
    bool cursorOnActive_ = false;
    bool defaultFields_ = false;
    bool autoCalcFields_ = true;
    bool filtered_ = false;
    std::string filterText_;
    TFilterOptions filterOptions_ = 0;
    TFilterRecordEvent onFilterRecord_;
    int disableCount_ = 0;
    int tempStateDepth_ = 0;
    unsigned fieldsGeneration_ = 0;
    TDataSetState disableState_ = dsInactive;
    bool disabledChange_ = false;
    int calcFieldsSize_ = 0;
    TRecordBuffer activeBuffer_ = nullptr;
    TRecordBuffer tempBuffer_ = nullptr;
    TRecordBuffer calcBuffer_ = nullptr;
    TRecordBuffer rowBuffer_ = nullptr;    // set while a grid reads another row
    TRecordBuffer rowStore_ = nullptr;
    TFieldDefs fieldDefs_;
    TFields fields_;
    std::vector<std::unique_ptr<TField>> ownedFields_;
    std::vector<TDataSource *> sources_;
};

// Keeps a data set's controls from following every step of a scan, for the
// length of a scope.
class TControlsOff {
public:
    explicit TControlsOff(TDataSet &table) : table_(table) { table_.DisableControls(); }
    ~TControlsOff() { table_.EnableControls(); }
    TControlsOff(const TControlsOff &) = delete;
    TControlsOff &operator=(const TControlsOff &) = delete;

private:
    TDataSet &table_;
};

} // namespace platform

// The framework's names are used unqualified throughout the program.
using platform::DatabaseError;
using platform::DatabaseErrorFmt;
using platform::EAbort;
using platform::EDatabaseError;
using platform::TBlobStreamMode;
using platform::TBookmark;
using platform::TControlsOff;
using platform::TBookmarkFlag;
using platform::TDataAction;
using platform::TDataEvent;
using platform::TDataLink;
using platform::TDataSet;
using platform::TDataSetState;
using platform::TDataSource;
using platform::TField;
using platform::TFieldDef;
using platform::TFieldDefs;
using platform::TFieldKind;
using platform::TFields;
using platform::TFieldType;
using platform::TGetMode;
using platform::TGetResult;
using platform::TIndexDef;
using platform::TIndexDefs;
using platform::TLocateOptions;
using platform::TRecordBuffer;
using platform::TStream;
using enum platform::TDataSetState;
using enum platform::TGetMode;
using enum platform::TGetResult;
using enum platform::TBookmarkFlag;
using enum platform::TDataEvent;
using enum platform::TFieldKind;
using enum platform::TFieldType;
using enum platform::TBlobStreamMode;
using enum platform::TSeekOrigin;
using enum platform::TLocateOption;
using enum platform::TFilterOption;
using enum platform::TIndexOption;
using enum platform::TDataAction;

