#pragma once
// A DBF table behind the data-set framework, and what goes with it: the data
// set TXBaseDataSet, its table object DBFObject, the memo and blob stream
// THCBlobStream, the table creator TCreateXBaseDataSet and the alias list
// that turns a DatabaseName into a folder.
//
// Record buffer of the data set (one per framework record slot):
//   record image   the table's record as stored (deletion flag included),
//                  plus one byte the table may use behind it
//   calculated     per calculated field a has-data byte, then the value
//   record info    8 bytes: 0-3 the record number (unsigned), 5 the
//                  bookmark flag
//   bookmark       11 bytes: the record number as a text of 10 characters,
//                  right-aligned and padded with blanks, behind a length
//                  byte of 10; compared as text they order by record number
//
// Field types: C text; N and F numbers (with decimals a float, without a
// small integer below 5 characters, else an integer); I integer; D date; L
// Boolean; M memo; B and G blobs (B of a version 0x30 table is a double: a
// float); T date and time. Other types get no field.
//
// With TranslateASCII (the default) the table holds its text in the OEM code
// page (CP866) and the program sees CP1251: every string and memo read and
// write, locate values, filters and range keys are converted.
//
// Errors are EDatabaseError with the fixed English texts below, or the
// engine's own errors passed through unchanged.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/MasterDataLink.h"
#include "xbase/TableHandler.h"

class TXBaseDataSet;

// Flavours of a new table.
enum class TxbDBFTypes { Clipper, DBaseIII, DBaseIV, FoxPro2 };

// A status report of a long table operation: start (-1, operation, total),
// progress (operation, record number, 0), end (0, 0, 0); copying is
// operation 6.
using TxbStatusReport = std::function<void(int stat1, int stat2, int stat3)>;

// ---------------------------------------------------------------- aliases

// The alias list: entries "NAME=folder", shared by every data set of the
// program, names matched without regard to case. Loaded from the section
// "Alias" of "xbase.cfg" in the engine's settings folder
// (SysGetWindowsDirectory) on first use.
std::vector<std::string> &AliasList();
// Replaces the list by the aliases of "xbase.cfg" in the settings folder (a
// missing file leaves the list empty).
void LoadAliases();
// The same from the "xbase.cfg" in the given folder.
void LoadAliases(const std::string &folder);
// The folder of an alias; false when the list has no such name.
bool AliasValue(const std::string &name, std::string &folder);

// ---------------------------------------------------------------- table object

// The table of an open data set: reports its status and asks the data set's
// record filter.
class DBFObject : public XBO_dBHandler {
public:
    DBFObject(const std::string &fileName, TXBaseDataSet *owner, bool readWrite, bool shared,
              const std::string &key);

    bool RecordVisible() override;
    void StatusReport(int stat1, int stat2, int stat3) override;
    TXBaseDataSet *Owner() const { return FOwner; }

private:
    TXBaseDataSet *FOwner;
};

// ---------------------------------------------------------------- blob stream

// The stream of a memo or blob field: holds the field's memo in memory, and
// when it was written writes it back to the memo file at Flush (or when it
// goes, while the data set still edits the record).
class THCBlobStream : public platform::TStream {
public:
    THCBlobStream(TField *field, TBlobStreamMode mode);
    ~THCBlobStream() override;

    int Read(void *buffer, int count) override;
    // Writes at the position: the memo ends behind the bytes written; a
    // position past the end fills the gap with zero bytes.
    int Write(const void *buffer, int count) override;
    // The position stays between 0 and the largest memo size.
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
    // Writes a changed memo back into the record being edited (errors raise).
    void Flush() override;

private:
    void WriteBack();

    TField *FField;
    TXBaseDataSet *FDataSet;
    TRecordBuffer FRecordBuffer = nullptr;
    std::int32_t FFieldNo = 0;
    bool FModified = false;
    std::vector<char> FData;   // the memo's bytes; empty: no memo
    std::int32_t FSize = 0;
    std::int32_t FPosition = 0;
};

// ---------------------------------------------------------------- data set

class TXBaseDataSet : public TDataSet {
public:
    // Bytes of a bookmark: a length byte and ten characters.
    static constexpr std::int32_t BookmarkSize = 11;

    TXBaseDataSet();
    ~TXBaseDataSet() override;

    // --- properties
    std::string About() const { return "XBase Engine Version 1.0"; }
    void SetAbout(const std::string &) {}
    bool AutoFlush() const { return FAutoFlush; }
    void SetAutoFlush(bool value);
    // A folder, an alias of the alias list, or "Default Directory" (any
    // letter case: the program's folder). One trailing slash is dropped.
    const std::string &DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string &value);
    // Password of a scrambled table; only while closed.
    const std::string &EncryptionKey() const { return FEncryptionKey; }
    void SetEncryptionKey(const std::string &value);
    // RecordCount counts the visible records (a pass over the table)
    // instead of taking the header's count.
    bool ExactCount() const { return FExactCount; }
    void SetExactCount(bool value) { FExactCount = value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value) { FExclusive = value; }
    TIndexDefs &IndexDefs() { return FIndexDefs; }
    void SetIndexDefs(const TIndexDefs &value) { FIndexDefs = value; }
    // Index files opened with the table (".NDX" when a name has no
    // extension, the table's folder when it has none).
    const std::vector<std::string> &IndexFiles() const { return FIndexFiles; }
    void SetIndexFiles(const std::vector<std::string> &value);
    // The tag that orders the records; empty: record order.
    const std::string &IndexName() const { return FIndexName; }
    void SetIndexName(const std::string &value);
    TxbLokProtocol LockProtocol() const { return FLockProtocol; }
    void SetLockProtocol(TxbLokProtocol value);
    const std::string &MasterFields() const { return FMasterLink.FieldNames(); }
    void SetMasterFields(const std::string &value) { FMasterLink.SetFieldNames(value); }
    TDataSource *MasterSource() const { return FMasterLink.DataSource(); }
    void SetMasterSource(TDataSource *value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // The table's file name inside the folder; ".DBF" is added at open when
    // it has no extension.
    const std::string &TableName() const { return FTableName; }
    void SetTableName(const std::string &value);
    bool TranslateASCII() const { return FTranslateASCII; }
    void SetTranslateASCII(bool value) { FTranslateASCII = value; }
    // Deleted records are shown.
    bool UseDeleted() const { return FUseDeleted; }
    void SetUseDeleted(bool value);
    int UserID() const { return FUserID; }
    void SetUserID(int value);
    TxbStatusReport OnStatus;

    // The folder of the table: the program's folder for "Default Directory",
    // else the alias's folder or DatabaseName itself; with a trailing slash
    // unless empty.
    std::string TableDirectory() const;
    // The table while open, else none.
    DBFObject *Handler() const { return FHandler.get(); }

    // --- table operations
    // Writes the visible records in the current order into a new table of
    // the same flavour (scrambled with key when it is not empty).
    void CopyTable(const std::string &fileName, const std::string &key);
    // Deletes every record of a table opened exclusively.
    void EmptyTable();
    // Limits the records to the keys of the master tag between low and high
    // (an empty text: open end).
    void SetRange(const std::string &low, const std::string &high, bool firstFlag, bool partial, bool secondFlag);
    void CancelRange();
    // The open tags, numbered from 1 over all index files.
    std::string IndexTagName(int n);
    std::string IndexTagExpression(int n);
    int IndexTagCount();
    // True when the field is part of the master tag's key.
    bool IsIndexField(TField *field);
    // Takes the deletion mark off the current record.
    virtual void RecallRecord();

    // --- framework operations
    bool Locate(const std::string &keyFields, const platform::Variant &keyValues,
                TLocateOptions options) override;
    platform::Variant Lookup(const std::string &keyFields, const platform::Variant &keyValues,
                             const std::string &resultFields) override;
    TDataSource *GetDataSource() override { return FMasterLink.DataSource(); }
    bool BookmarkValid(const TBookmark &bookmark) override;
    int CompareBookmarks(const TBookmark &b1, const TBookmark &b2) override;
    std::unique_ptr<TStream> CreateBlobStream(TField *field, TBlobStreamMode mode) override;
    std::string Translate(const std::string &src, bool toOem) override;
    bool GetFieldData(TField *field, void *buffer) override;
    void SetFieldData(TField *field, const void *buffer) override;
    bool GetCurrentRecord(TRecordBuffer buffer) override;
    std::vector<TBookmark> GetRowBookmarks() override;

    // True when the current record stores nothing in a data field (its bytes
    // are all blanks): a number field reads as 0 then, yet holds no number.
    bool FieldBlank(TField *field);
    // The buffer field values of the current state live in; none when there
    // is no record.
    TRecordBuffer GetActiveRecBuf();
    // The table's field number of a data field, 0 for none.
    std::int32_t TableFieldNo(const TField *field) const;
    // The record number a bookmark names, 0 for none.
    static std::int32_t BookmarkRecNo(const TBookmark &bookmark);
    static TBookmark MakeBookmark(std::int32_t recNo);

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer &buffer) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    int GetRecordSize() override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() override { return FHandler != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalPost() override;
    void InternalEdit() override;
    void InternalCancel() override;
    void InternalDelete() override;
    void InternalRefresh() override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void InternalGotoBookmark(const TBookmark &bookmark) override;
    void InternalHandleException() override {}
    TBookmark GetBookmarkData(TRecordBuffer buffer) override;
    void SetBookmarkData(TRecordBuffer buffer, const TBookmark &data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    int GetRecordCount() override;
    int GetRecNo() override;
    void DoSetRecNo(int value) override;
    bool GetIsSequenced() override;
    bool GetCanModify() override { return !FReadOnly; }
    void CheckActive() override;
    bool ReadRecordByBookmark(const TBookmark &bookmark, TRecordBuffer buffer) override;
    void DoSetFiltered(bool value) override;
    void SetFilterText(const std::string &text) override;
    void DoSetFilterOptions(platform::TFilterOptions value) override;
    void DoSetOnFilterRecord(TFilterRecordEvent ev) override;

private:
    friend class DBFObject;
    friend class THCBlobStream;

    // Points the table's current record at a buffer until the scope ends.
    using RecordOn = TxbRecordOn;

    // Deletes or recalls record n under its record lock, with deleted
    // records in view; the table's record must point at a buffer of its own
    // (a RecordOn).
    void MarkDeleted(std::int32_t n, bool deleted);
    std::int32_t BufferRecNo(TRecordBuffer buffer) const;
    void SetBufferRecNo(TRecordBuffer buffer, std::int32_t recNo);
    // Fills the record info, bookmark and calculated fields of a buffer the
    // table has just read.
    void FinishRecord(TRecordBuffer buffer);
    bool FilterRecord();
    void ApplyFilter(const std::string &text, platform::TFilterOptions options);
    void OpenIndexList();
    void UpdateIndexDefs();
    void MasterChanged();
    void MasterDisabled();
    // The master key for the current master record; false when the range
    // must stay as it is.
    bool MasterKey(std::string &key);
    void ApplyMasterRange(bool atOpen);
    std::string IndexFileName(const std::string &name) const;
    std::string FieldList(XBobjIndexTag *tag) const;
    platform::Variant ToOem(const platform::Variant &value);
    void CheckHandler();

    std::unique_ptr<DBFObject> FHandler;
    TMasterDataLink FMasterLink;
    TIndexDefs FIndexDefs;
    std::vector<std::string> FIndexFiles;
    std::string FIndexName;
    std::string FDatabaseName;
    std::string FTableName;
    std::string FEncryptionKey;
    bool FAutoFlush = false;
    bool FExactCount = false;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FTranslateASCII = true;
    bool FUseDeleted = false;
    int FUserID = 0;
    TxbLokProtocol FLockProtocol = TxbLokProtocol::Default;
    int FBusy = 0;                 // 1 building an index, 2 copying
    bool FAtStart = false;
    bool FAtEnd = false;
    bool FEditing = false;
    bool FIndexDefsUpdating = false;
    // Buffer layout.
    std::int32_t FRecordLength = 0;
    std::int32_t FCalcOffset = 0;
    std::int32_t FInfoOffset = 0;
    std::int32_t FBookmarkOffset = 0;
    std::int32_t FBufferSize = 0;
    std::vector<std::int32_t> FTableFieldNo;   // per field definition
    std::vector<char> FKeyBuffer;              // the set-key state's record
    TRecordBuffer FLookupBuffer = nullptr;     // Lookup's found record
};

// ---------------------------------------------------------------- creator

// Creates a new table (and its empty memo file) from field definitions
// "NAME;T;LEN;DEC" and opens it through DBFTable.
class TCreateXBaseDataSet {
public:
    TCreateXBaseDataSet() = default;

    // Replace an existing table without asking.
    bool AutoOverwrite = false;
    // One field definition per line; blank lines are skipped.
    std::vector<std::string> CreateFields;
    // Names the new file (DatabaseName and TableName) and opens it.
    TXBaseDataSet *DBFTable = nullptr;
    TxbDBFTypes DBFType = TxbDBFTypes::Clipper;

    // True when the table was created and DBFTable opened; false when the
    // question about an existing table was answered Cancel.
    bool ExecuteCreate();

    // Reads one field definition; false when it is not one (the name is kept
    // as written).
    static bool ParseFieldSpec(const std::string &line, std::string &name, char &type, std::int32_t &length,
                               std::int32_t &decimals);
};
