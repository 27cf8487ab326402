#pragma once
// The in-memory table: a data set that keeps every record in memory, in
// table order. The program holds the draws of the open base in one of them.
//
// Record buffer layout: the data part (per field definition a slot of one
// null-flag byte followed by the value in its stored form; a variant takes 16
// bytes, its kind and its number; blob fields and types with no value have no
// slot), the calculated fields, the bookmark part (4-byte record ID, 1-byte
// bookmark flag, padding to 8) and the side part (one string per blob field,
// then one per variant field for the text of a string variant). Child
// definitions of a structured field are laid out after it as parent.child.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/DataSet.h"

class TExMemoryData;

class TMemoryRecord {
public:
    // A record with its data part and side strings in one piece of memory (a
    // table holds many of them: those of its list come from the table's own
    // blocks, no allocation each). Adds itself to the end of the table's list
    // and takes the next record ID; with addToList false it stays outside the
    // list, has no ID and must be deleted before the table is closed.
    static TMemoryRecord *Create(TExMemoryData *table, bool addToList = true);
    ~TMemoryRecord(); // leaves the list
    TMemoryRecord(const TMemoryRecord &) = delete;
    TMemoryRecord &operator=(const TMemoryRecord &) = delete;
    // Gives the memory back where it came from (the table's blocks or the heap).
    static void operator delete(TMemoryRecord *p, std::destroying_delete_t);

    TExMemoryData *MemoryData() const { return table_; }
    int32_t ID() const { return id_; }
    // Position in the table's list, -1 when outside it.
    int Index() const;
    void SetIndex(int value);
    char *Data() { return reinterpret_cast<char *>(this + 1); }
    const char *Data() const { return reinterpret_cast<const char *>(this + 1); }
    // The side strings (blob values, then the texts of variant fields); null
    // when the table has none.
    std::string *Blobs();
    const std::string *Blobs() const { return const_cast<TMemoryRecord *>(this)->Blobs(); }

private:
    friend class TExMemoryData;
    TMemoryRecord(TExMemoryData *table, bool addToList, bool pooled);
    // A record the loader appends to the list with the given ID: in the
    // table's blocks, without side strings, its data part left for the
    // loader to write, every byte of it.
    struct TLoaded {};
    TMemoryRecord(TExMemoryData *table, int32_t id, TLoaded) : table_(table), id_(id), inList_(true), pooled_(true) {}

    TExMemoryData *table_;
    int32_t id_ = std::numeric_limits<int32_t>::min();
    bool inList_ = false;
    bool pooled_ = false; // in one of the table's blocks
    // The data part (the table's record size in bytes) follows the object,
    // then the side strings.
};

// Stream over a blob field of the table: reads and writes the value held in
// the record buffer (cached) or reads the stored record at the cursor.
class TMemBlobStream : public platform::TStream {
public:
    TMemBlobStream(TField *field, platform::TBlobStreamMode mode);
    ~TMemBlobStream() override;

    int Read(void *buffer, int count) override;
    int Write(const void *buffer, int count) override;
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
    void Truncate();

private:
    std::string *CachedBlob() const;
    const std::string *StoredBlob() const;
    int64_t BlobSize() const;

    TField *field_;
    TExMemoryData *table_;
    TRecordBuffer buffer_ = nullptr;
    platform::TBlobStreamMode mode_;
    bool opened_ = false;
    bool modified_ = false;
    int64_t position_ = 0;
    bool cached_ = false;
};

class TExMemoryData : public TDataSet {
public:
    // Record ID of no record: after create, close and the deletion of the last record.
    static constexpr int32_t NoRecordID = std::numeric_limits<int32_t>::min();

    TExMemoryData();
    ~TExMemoryData() override;

    // Finishes or cancels the pending edit, frees every record and shows the
    // empty table; nothing happens while the table is closed.
    void EmptyTable();

    int Capacity() const { return static_cast<int>(records_.capacity()); }
    void SetCapacity(int value);

    bool Locate(const std::string &keyFields, const platform::Variant &keyValues,
                TLocateOptions options) override;
    bool BookmarkValid(const TBookmark &bookmark) override;
    int CompareBookmarks(const TBookmark &b1, const TBookmark &b2) override;
    std::unique_ptr<TStream> CreateBlobStream(TField *field, TBlobStreamMode mode) override;
    bool GetFieldData(TField *field, void *buffer) override;
    void SetFieldData(TField *field, const void *buffer) override;
    bool GetCurrentRecord(TRecordBuffer buffer) override;
    std::vector<TBookmark> GetRowBookmarks() override;

    // Records in table order (the list the cursor walks).
    int RecordListCount() const { return static_cast<int>(records_.size()); }
    TMemoryRecord *Records(int index) const { return records_[static_cast<size_t>(index)]; }
    // Index of the current record in the list; -1 before the first.
    int RecordPosition() const { return recordPos_; }
    int32_t LastID() const { return lastID_; }
    int32_t AutoIncValue() const { return autoInc_; }
    static TBookmark BookmarkOf(int32_t id);

    // Sorting support: the fields CompareRecords compares (none unless set).
    std::vector<TField *> &SortFields() { return sortFields_; }
    bool CaseInsensitiveSort = false;
    bool DescendingSort = false;
    bool IsIndexField(TField *field) const;
    virtual int CompareRecords(const TMemoryRecord *item1, const TMemoryRecord *item2);

    // Buffer of the current state: browse with records, edit and insert the
    // active buffer, calculated fields the calculation buffer, filter the
    // filter buffer; otherwise none.
    virtual TRecordBuffer GetActiveRecBuf();

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer &buffer) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    int GetRecordSize() override { return recordSize_; }
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InitRecord(TRecordBuffer buffer) override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() override { return active_; }
    void InternalInitFieldDefs() override {}
    void InternalFirst() override { recordPos_ = -1; }
    void InternalLast() override { recordPos_ = RecordListCount(); }
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void InternalGotoBookmark(const TBookmark &bookmark) override;
    TBookmark GetBookmarkData(TRecordBuffer buffer) override;
    void SetBookmarkData(TRecordBuffer buffer, const TBookmark &data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    int GetRecordCount() override;
    int GetRecNo() override;
    void DoSetRecNo(int value) override;
    bool GetIsSequenced() override { return !Filtered(); }
    bool ReadRecordByBookmark(const TBookmark &bookmark, TRecordBuffer buffer) override;
    void DoSetFiltered(bool value) override;
    void DoSetOnFilterRecord(TFilterRecordEvent ev) override;
    // The exception being handled goes to the application's display of
    // errors (platform::HandleException).
    void InternalHandleException() override;

    // Stores a buffer into the record at index (data part and blob strings).
    virtual void SetMemoryRecordData(TRecordBuffer buffer, int index);
    // Gives every auto-increment field of the buffer the next value.
    virtual void SetAutoIncFields(TRecordBuffer buffer);
    int CompareFields(const char *data1, const char *data2, TFieldType type, bool caseInsensitive) const;

private:
    friend class TMemoryRecord;
    friend class TMemBlobStream;
    bool RecordFilter(int index);
    void CopyRecordToBuffer(const TMemoryRecord *rec, TRecordBuffer buffer, bool calc);
    void ClearRecords();
    std::string *BlobOf(TRecordBuffer buffer, int blobIndex) const;
    int32_t BufferID(TRecordBuffer buffer) const;
    int FindRecordIndex(int32_t id) const;
    int SlotOf(const TField *field) const; // index of the field definition, -1 when none
    platform::Variant ReadVariant(TRecordBuffer rec, int slot) const;
    void WriteVariant(TRecordBuffer rec, int slot, const platform::Variant *value);

    int recordPos_ = -1;
    int recordSize_ = 0;
    int bookmarkOffset_ = 0;
    int blobOffset_ = 0;
    int recordBufferSize_ = 0;
    // Offsets are full integers: large string fields must not wrap around.
    std::vector<int> fieldOffsets_;
    std::vector<int> blobIndex_; // per definition: blob slot, or -1
    std::vector<int> variantIndex_; // per definition: side string of a variant's text, or -1
    int blobCount_ = 0;
    int sideCount_ = 0; // side strings per record: the blobs, then the variants' texts
    int32_t lastID_ = NoRecordID;
    int32_t autoInc_ = 1;
    bool active_ = false;
    std::vector<TMemoryRecord *> records_;
    // Records by ID: entry id - (NoRecordID + 1), null once deleted. IDs are
    // handed out in order and start again when the table is emptied.
    std::vector<TMemoryRecord *> byID_;
    TMemoryRecord *RecordByID(int32_t id) const;
    std::vector<TField *> sortFields_;
    TRecordBuffer filterBuffer_ = nullptr;

    // Memory of the records: blocks of slots of slotSize_ bytes (a record,
    // its data part, its side strings), taken in order; a freed slot goes to
    // a list of its own and is taken first. All of it is given back when the
    // records are cleared.
    friend class TMemoryLoader;
    // Counts every open and close: a loader made before takes nothing after.
    std::uint32_t layoutVersion_ = 0;
    // A record of the table's blocks appended to the list, its data part
    // left unwritten: the loader writes every byte of it.
    char *AppendUnwritten();
    void *TakeSlot()
    {
        if (freeSlots_) {
            void *slot = freeSlots_;
            std::memcpy(&freeSlots_, slot, sizeof freeSlots_);
            return slot;
        }
        if (static_cast<std::size_t>(blockEnd_ - blockNext_) < slotSize_)
            NewBlock();
        void *slot = blockNext_;
        blockNext_ += slotSize_;
        return slot;
    }
    void NewBlock();
    void GiveSlot(void *slot);
    void FreeSlots();
    // Until a layout is known: room for a record with a byte of data.
    std::size_t slotSize_ = sizeof(TMemoryRecord) + 8;
    std::size_t sideOffset_ = sizeof(TMemoryRecord) + 8; // of the side strings within a slot
    std::vector<void *> blocks_;
    char *blockNext_ = nullptr; // next unused slot of the last block
    char *blockEnd_ = nullptr;
    std::size_t blockBytes_ = 0; // size of the last block
    void *freeSlots_ = nullptr;
};

// Fills the table as a reader fills it from its file: records appended at
// the end straight from their values, without the editing states (no
// insert, scroll or post events run). What that needs is checked once, when
// the loader is made: the table open in browse state, not filtered and
// modifiable, no calculated fields, every field a data field of integer,
// float or date-time type that is neither read-only nor required and has no
// events. Ready() says whether it holds; when it does not, records go
// through Append and Post. The loader relies on nothing else changing the
// table's fields while it loads (make a new one after anything has); a
// table closed or opened again since takes nothing.
class TMemoryLoader {
public:
    explicit TMemoryLoader(TExMemoryData &table);
    bool Ready() const { return ready_; }
    // Appends a record: values[i] is field i's value (a date-time in whole
    // days), empty when absent, one per field. False, with nothing appended,
    // when the loader is not ready or the table was closed or opened since.
    bool Append(const std::optional<std::int32_t> *values);
    // The same in steps, for a reader that writes a record as it reads it:
    // AppendRecord appends a record and gives its data part (null when
    // Append would give false), in which the reader then writes every field
    // once, a value (Put) or empty (PutEmpty).
    char *AppendRecord();
    void Put(char *data, std::size_t field, std::int32_t value) const
    {
        char *p = data + slots_[field].offset;
        p[0] = 1;
        if (slots_[field].integer) {
            std::memcpy(p + 1, &value, sizeof value);
        } else {
            const double d = value;
            std::memcpy(p + 1, &d, sizeof d);
        }
    }
    void PutEmpty(char *data, std::size_t field) const
    {
        char *p = data + slots_[field].offset;
        p[0] = 0;
        if (slots_[field].integer) {
            const std::int32_t zero = 0;
            std::memcpy(p + 1, &zero, sizeof zero);
        } else {
            const double zero = 0;
            std::memcpy(p + 1, &zero, sizeof zero);
        }
    }
    // Puts the cursor on the last record, as a Post would; nothing happens
    // when the table is empty or the loader takes nothing.
    void Finish();

private:
    bool Usable() const { return ready_ && table_.active_ && table_.layoutVersion_ == version_; }

    TExMemoryData &table_;
    std::uint32_t version_ = 0;
    bool ready_ = false;
    bool whole_ = false; // the slots fill the data part: nothing to clear first
    struct Slot {
        int offset;   // of the null flag in the data part
        bool integer; // 32-bit integer; else a double
    };
    std::vector<Slot> slots_; // one per field, in field order
};

inline std::string *TMemoryRecord::Blobs()
{
    return table_->sideCount_ > 0 ? reinterpret_cast<std::string *>(reinterpret_cast<char *>(this) + table_->sideOffset_)
                                  : nullptr;
}
