/*
 * Keeps a dataset's rows in memory as TMemoryRecord objects carved from blocks the table owns:
 * each slot holds the record itself, a packed data part of one has-value flag byte plus value
 * bytes per field, and one std::string per blob or variant text. TExMemoryData lays that data part
 * out when it opens and copies rows between stored records and the framework's record buffers,
 * which hold the data part, calculated fields, a 4-byte ID with a flag byte, and pointers to heap
 * strings. It also moves a cursor, recordPos_, over the records_ list for fetching, filtering,
 * editing and sort comparisons. Each listed record gets a rising ID that serves as its bookmark
 * and indexes byID_, so a bookmark look-up needs no search. TMemoryLoader appends rows of plain
 * integer and float columns straight into record slots when the layout allows it, and
 * TMemBlobStream reads and writes a blob field's string in a record buffer or in the stored record
 * at the cursor.
 */
#include "components/MemoryData.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "components/DataSetUtils.h"
#include "platform/CodePage.h"
#include "platform/Events.h"
#include "platform/dataset/AnsiText.h"

using platform::FieldDataSize;
using platform::IsBlobType;
using platform::IsStringType;

namespace {

// A bookmark is the record's 32-bit ID copied as raw bytes; in a record buffer the bookmark flag
// byte sits right after these 4 bytes.
const int kBookmarkSize = 4;
const int kBookmarkPartSize = 8; // ID, flag, padding

// Types with a slot in the data part (a structured field's slot is its null
// flag alone) or a blob string.
bool IsSupportedType(TFieldType t) { return platform::HasFieldValue(t) || t == ftADT; }

// The definitions with their child definitions laid out after each parent,
// named parent.child, as one flat list.
void Flatten(const TFieldDef &def, const std::string &prefix, std::vector<TFieldDef> &out)
{
    // Each definition is copied without its children, which follow it with the parent's dotted
    // path in front: a Person holding Addr holding City comes out as Person, Person.Addr,
    // Person.Addr.City.
    TFieldDef flat = def;
    flat.Name = prefix + def.Name;
    flat.ChildDefs.clear();
    out.push_back(std::move(flat));
    for (const TFieldDef &child : def.ChildDefs)
        Flatten(child, prefix + def.Name + ".", out);
}

// The slot of a variant: its kind, then the number; the text of a string
// variant lives in a side string of the record, like a blob.
enum class TVariantSlot : char { Empty = 0, Boolean, Integer, Float, DateTime, String };

// Values in a data part follow a one-byte flag and so are usually misaligned; memcpy reads them
// without relying on alignment or breaking aliasing rules.
template <typename T> T Load(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// ---------------------------------------------------------------- TMemoryRecord

TMemoryRecord *TMemoryRecord::Create(TExMemoryData *table, bool addToList)
{
    // Listed records come from the table's slot pool; a record made outside the list gets its own
    // allocation of the same slot size, and pooled_ later tells the destroying delete which way to
    // give the memory back.
    void *slot = addToList ? table->TakeSlot() : ::operator new(table->slotSize_);
    try {
        // If the constructor throws (a list push failing), the memory is returned the same way it
        // was taken and the exception goes on.
        return ::new (slot) TMemoryRecord(table, addToList, addToList);
    } catch (...) {
        if (addToList)
            table->GiveSlot(slot);
        else
            ::operator delete(slot);
        throw;
    }
}

TMemoryRecord::TMemoryRecord(TExMemoryData *table, bool addToList, bool pooled) : table_(table), pooled_(pooled)
{
    // The data part is zeroed, so every field starts without a value; at least one byte is cleared
    // because a table with no value fields still reserves a one-byte data part (sideOffset_ uses
    // the same max).
    std::memset(Data(), 0, static_cast<size_t>(std::max(table->recordSize_, 1)));
    if (addToList) {
        // The record joins records_ and then byID_; if the second push fails the first is undone,
        // so the record ends up in neither list and takes no ID.
        table->records_.push_back(this);
        try {
            table->byID_.push_back(this);
        } catch (...) {
            table->records_.pop_back();
            throw;
        }
        inList_ = true;
        // IDs start at NoRecordID + 1 after a clear and only grow, so an ID minus (NoRecordID + 1)
        // is the record's index in byID_.
        id_ = ++table->lastID_;
    }
    // Last: nothing after them can fail.
    std::string *side = Blobs();
    for (int i = 0; i < table->sideCount_; ++i)
        ::new (side + i) std::string();
}

// The table and pooled_ are read before the destructor runs, since the object may not be touched
// afterwards; the slot then goes back to the free list or is freed.
void TMemoryRecord::operator delete(TMemoryRecord *p, std::destroying_delete_t)
{
    TExMemoryData *table = p->table_;
    const bool pooled = p->pooled_;
    p->~TMemoryRecord();
    if (pooled)
        table->GiveSlot(p);
    else
        ::operator delete(p);
}

// The side strings were placement-constructed, so they are destroyed by hand, counted by the
// table's sideCount_ as when they were built.
TMemoryRecord::~TMemoryRecord()
{
    std::string *side = Blobs();
    for (int i = 0; i < table_->sideCount_; ++i)
        side[i].~basic_string();
    // A record outside the list, including one that ClearRecords marks before deleting it, leaves
    // records_ and byID_ alone.
    if (!inList_) return;
    auto &list = table_->records_;
    const int pos = table_->recordPos_;
    // A record deleted at the cursor is erased by position without a search; any other is found by
    // value.
    if (pos >= 0 && pos < static_cast<int>(list.size()) && list[static_cast<size_t>(pos)] == this)
        list.erase(list.begin() + pos);
    else
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The byID_ entry is nulled rather than erased so later IDs keep their indexes: the record
    // with ID NoRecordID + 3 clears byID_[2].
    const auto slot = static_cast<std::size_t>(static_cast<int64_t>(id_) - (TExMemoryData::NoRecordID + 1));
    if (slot < table_->byID_.size())
        table_->byID_[slot] = nullptr;
}

// Tries the cursor position and the last entry first, where edits and appends land, before a
// linear search; -1 for a record not in the list.
int TMemoryRecord::Index() const
{
    if (!inList_) return -1;
    const auto &list = table_->records_;
    const int pos = table_->recordPos_;
    if (pos >= 0 && pos < static_cast<int>(list.size()) && list[static_cast<size_t>(pos)] == this) return pos;
    if (!list.empty() && list.back() == this) return static_cast<int>(list.size()) - 1;
    const auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Moves the record to value, clamped to the list, by a rotate that shifts the records in between
// by one: in [A,B,C,D] moving D from 3 to 1 gives [A,D,B,C], and moving B from 1 to 3 gives
// [A,C,D,B].
void TMemoryRecord::SetIndex(int value)
{
    const int cur = Index();
    if (cur < 0 || value == cur) return;
    auto &list = table_->records_;
    value = std::clamp(value, 0, static_cast<int>(list.size()) - 1);
    if (value < cur)
        std::rotate(list.begin() + value, list.begin() + cur, list.begin() + cur + 1);
    else
        std::rotate(list.begin() + cur, list.begin() + cur + 1, list.begin() + value + 1);
}

// ---------------------------------------------------------------- TExMemoryData

TExMemoryData::TExMemoryData() = default;

TExMemoryData::~TExMemoryData()
{
    // No close events while the owner is being torn down.
    BeforeClose = nullptr;
    AfterClose = nullptr;
    // Close can raise through the dataset's handlers; nothing may leave a destructor, so it is
    // swallowed and ClearRecords releases the records and blocks either way.
    try {
        Close();
    } catch (...) {
    }
    ClearRecords();
    if (filterBuffer_) FreeRecordBuffer(filterBuffer_);
}

// Reserves room for value records in records_ and as many new entries in byID_, which keeps null
// entries for deleted records and can be longer: 10 records with 12 byID_ entries and value 100
// reserve 100 and 102.
void TExMemoryData::SetCapacity(int value)
{
    if (value > static_cast<int>(records_.size())) {
        byID_.reserve(byID_.size() + (static_cast<size_t>(value) - records_.size()));
        records_.reserve(static_cast<size_t>(value));
    }
    else if (value <= 0 && records_.empty()) records_.shrink_to_fit();
}

// ---------------------------------------------------------------- TMemoryLoader

TMemoryLoader::TMemoryLoader(TExMemoryData &table) : table_(table), version_(table.layoutVersion_)
{
    // The loader stays unready and appends nothing unless the table is open, browsing, unfiltered
    // and modifiable, with no calculated fields and a layout entry for each field.
    if (!table.active_ || table.State() != dsBrowse || table.Filtered() || !table.CanModify() ||
        table.CalcFieldsSize() != 0 || table.FieldCount() != static_cast<int>(table.fieldOffsets_.size()))
        return;
    slots_.reserve(static_cast<std::size_t>(table.FieldCount()));
    int filled = 0; // bytes of the data part the slots cover, when laid out one after another
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField *f = table.Fields()[i];
        const TFieldType t = f->DataType();
        const auto d = static_cast<std::size_t>(i);
        // Each field must be a plain data field in definition order, of type ftInteger, ftFloat or
        // ftDateTime, with a slot and no blob or variant text, and with nothing the usual field
        // path would check or notify: no read-only or required flag, no OnValidate or OnChange.
        // One failing field leaves the whole loader unready.
        if (f->FieldKind() != fkData || f->FieldNo() != i + 1 || !(t == ftInteger || t == ftFloat || t == ftDateTime) ||
            table.FieldDefs()[i].DataType != t || table.fieldOffsets_[d] < 0 || table.variantIndex_[d] >= 0 ||
            table.blobIndex_[d] >= 0 || f->ReadOnly() || f->Required() || f->OnValidate || f->OnChange)
            return;
        const bool integer = t == ftInteger;
        // filled follows the data part while each slot starts where the last ended, a slot being a
        // flag byte plus 4 value bytes for an integer or 8 otherwise; an integer then a float sit
        // at 0 and 5 and give 14. After a gap filled stays -1.
        if (filled == table.fieldOffsets_[d])
            filled += 1 + (integer ? 4 : 8);
        else
            filled = -1;
        slots_.push_back({table.fieldOffsets_[d], integer});
    }
    // whole_ holds only when the slots cover the data part exactly and there are no side strings,
    // such as that 14 against a recordSize_ of 14; only then do rows go through AppendUnwritten.
    whole_ = filled == table.recordSize_ && table.sideCount_ == 0;
    ready_ = true;
}

// values must hold one entry per slot in field order; each present value goes through Put and each
// absent one through PutEmpty. False means the loader is not usable and nothing was appended.
bool TMemoryLoader::Append(const std::optional<std::int32_t> *values)
{
    char *data = AppendRecord();
    if (!data)
        return false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (values[i])
            Put(data, i, *values[i]);
        else
            PutEmpty(data, i);
    }
    return true;
}

// Returns the new record's data part, or null when the loader is not usable; on the Create path
// the record starts zeroed, so bytes no slot covers stay valueless.
char *TMemoryLoader::AppendRecord()
{
    if (!Usable())
        return nullptr;
    return whole_ ? table_.AppendUnwritten() : TMemoryRecord::Create(&table_)->Data();
}

// The appends bypassed the usual insert path, so afterwards the cursor goes to the last record and
// Resync refreshes the dataset's buffers.
void TMemoryLoader::Finish()
{
    if (!Usable() || table_.State() != dsBrowse || table_.records_.empty())
        return;
    table_.recordPos_ = table_.RecordListCount() - 1;
    table_.Resync();
}

char *TExMemoryData::AppendUnwritten()
{
    // Room in both lists first: nothing after the slot is taken can fail.
    if (records_.size() == records_.capacity())
        records_.reserve(std::max<std::size_t>(16, records_.size() * 2));
    if (byID_.size() == byID_.capacity())
        byID_.reserve(std::max<std::size_t>(16, byID_.size() * 2));
    // The TLoaded constructor takes the ID lastID_ + 1 as an argument, and lastID_ is raised only
    // once it has returned; both push_backs then stay within the capacity reserved above.
    auto *rec = ::new (TakeSlot()) TMemoryRecord(this, lastID_ + 1, TMemoryRecord::TLoaded{});
    ++lastID_;
    records_.push_back(rec);
    byID_.push_back(rec);
    return rec->Data();
}

void TExMemoryData::NewBlock()
{
    // Blocks grow from 4 KiB to 1 MiB: a small table stays small, a large
    // one costs a block per thousands of records.
    constexpr std::size_t kFirstBlock = 4096, kLargestBlock = 1 << 20;
    // blockBytes_ goes 0, 4096, 8192 and so on up to 1 MiB, but never below one slot, so a slot
    // larger than 1 MiB gets a block of its own size.
    blockBytes_ = std::max(std::clamp(blockBytes_ * 2, kFirstBlock, kLargestBlock), slotSize_);
    // Room in blocks_ is made before the allocation so a failing push_back cannot lose the new
    // block.
    blocks_.reserve(blocks_.size() + 1);
    char *block = static_cast<char *>(::operator new(blockBytes_));
    blocks_.push_back(block);
    blockNext_ = block;
    // blockEnd_ stops at the last whole slot: 48-byte slots fill 85 slots of a 4096-byte block and
    // leave its last 16 bytes unused.
    blockEnd_ = block + blockBytes_ / slotSize_ * slotSize_;
}

// Freed slots form a singly linked list threaded through their own first bytes, each holding the
// previous head; the memory stays in its block until FreeSlots.
void TExMemoryData::GiveSlot(void *slot)
{
    std::memcpy(slot, &freeSlots_, sizeof freeSlots_);
    freeSlots_ = slot;
}

// Releases every block at once; records living in them must be destroyed first, which ClearRecords
// does before calling it.
void TExMemoryData::FreeSlots()
{
    for (void *block : blocks_)
        ::operator delete(block);
    blocks_.clear();
    blockNext_ = blockEnd_ = nullptr;
    blockBytes_ = 0;
    freeSlots_ = nullptr;
}

// The ID's bytes in native order; the look-ups and CompareBookmarks read them back the same way.
TBookmark TExMemoryData::BookmarkOf(int32_t id)
{
    TBookmark b(kBookmarkSize, '\0');
    std::memcpy(b.data(), &id, kBookmarkSize);
    return b;
}

// At blobOffset_ a record buffer holds one pointer per side string; this reads the blobIndex-th of
// them.
std::string *TExMemoryData::BlobOf(TRecordBuffer buffer, int blobIndex) const
{
    return Load<std::string *>(buffer + blobOffset_ + blobIndex * static_cast<int>(sizeof(std::string *)));
}

int32_t TExMemoryData::BufferID(TRecordBuffer buffer) const { return Load<int32_t>(buffer + bookmarkOffset_); }

// A data field's FieldNo is its 1-based definition index; calculated fields and numbers beyond the
// layout give -1.
int TExMemoryData::SlotOf(const TField *field) const
{
    const int i = field->FieldNo() - 1;
    return i >= 0 && i < static_cast<int>(fieldOffsets_.size()) ? i : -1;
}

// ---------------------------------------------------------------- opening and closing

void TExMemoryData::InternalOpen()
{
    if (!DefaultFields()) {
        // Persistent fields: the definitions are rebuilt from them.
        for (int i = 0; i < FieldCount(); ++i) {
            TField *f = Fields()[i];
            if (f->FieldKind() == fkData && !IsSupportedType(f->DataType()))
                DatabaseErrorFmt("Field '%s' is of an unknown type", f->DisplayName());
        }
        FieldDefs().Clear();
        for (int i = 0; i < FieldCount(); ++i) {
            TField *f = Fields()[i];
            if (f->FieldKind() == fkData) FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
        }
    } else {
        // The owner's definitions as they are; child definitions take their
        // places after their parents, named parent.child. A definition of a
        // type with no value gets no slot and its field reads as empty.
        bool nested = false;
        for (int i = 0; i < FieldDefs().Count(); ++i)
            nested = nested || !FieldDefs()[i].ChildDefs.empty();
        if (nested) {
            std::vector<TFieldDef> flat;
            for (int i = 0; i < FieldDefs().Count(); ++i) Flatten(FieldDefs()[i], "", flat);
            FieldDefs().Clear();
            for (const TFieldDef &d : flat) FieldDefs().Add(d.Name, d.DataType, d.Size, d.Required);
        }
    }

    // Layout pass: a blob gets the next side-string index and no bytes, a type without a value
    // gets neither, and any other field gets its offset and 1 + FieldDataSize bytes, the first
    // being its has-value flag; fields of 4 and 8 value bytes sit at 0 and 5 in a 14-byte data
    // part.
    const int n = FieldDefs().Count();
    fieldOffsets_.assign(static_cast<size_t>(n), -1);
    blobIndex_.assign(static_cast<size_t>(n), -1);
    variantIndex_.assign(static_cast<size_t>(n), -1);
    blobCount_ = 0;
    int variants = 0;
    long long offset = 0;
    for (int i = 0; i < n; ++i) {
        const TFieldDef &d = FieldDefs()[i];
        if (IsBlobType(d.DataType)) {
            blobIndex_[static_cast<size_t>(i)] = blobCount_++;
            continue;
        }
        if (!IsSupportedType(d.DataType)) continue;
        if (d.DataType == ftVariant) variantIndex_[static_cast<size_t>(i)] = variants++;
        fieldOffsets_[static_cast<size_t>(i)] = static_cast<int>(offset);
        offset += 1 + FieldDataSize(d.DataType, d.Size);
        // Keeps the data part within 1 GiB so offsets and the int buffer sizes computed from it
        // fit.
        if (offset > (1 << 30)) DatabaseError("Record size is too large");
    }
    // The texts of the variants follow the blobs in the side strings.
    for (int &v : variantIndex_)
        if (v >= 0) v += blobCount_;
    // With two blobs and one variant, the variant's text is side string 2 and sideCount_ is 3.
    sideCount_ = blobCount_ + variants;
    recordSize_ = static_cast<int>(offset);
    // layoutVersion_ changes on every open and close; a TMemoryLoader keeps in version_ the layout
    // it was built for.
    ++layoutVersion_;
    // A record slot: the record, its data part, its side strings, each
    // part aligned for what it holds.
    constexpr std::size_t align = std::max(alignof(TMemoryRecord), alignof(std::string));
    // Rounds up to the alignment: with 8, a 38-byte total becomes 40.
    const auto roundUp = [](std::size_t n) { return (n + align - 1) / align * align; };
    sideOffset_ = roundUp(sizeof(TMemoryRecord) + static_cast<std::size_t>(std::max(recordSize_, 1)));
    slotSize_ = roundUp(sideOffset_ + static_cast<std::size_t>(sideCount_) * sizeof(std::string));

    // Fields must exist and be bound before CalcFieldsSize is known, so the buffer offsets are
    // computed after them.
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Record buffer: data part, then calculated fields, then the 8-byte bookmark part, then the
    // side-string pointers.
    bookmarkOffset_ = recordSize_ + CalcFieldsSize();
    blobOffset_ = bookmarkOffset_ + kBookmarkPartSize;
    recordBufferSize_ = blobOffset_ + sideCount_ * static_cast<int>(sizeof(std::string *));
    // The filter buffer is made only once recordBufferSize_ and sideCount_ are final, since
    // AllocRecordBuffer sizes itself from them.
    filterBuffer_ = AllocRecordBuffer();
    recordPos_ = -1;
    active_ = true;
}

void TExMemoryData::InternalClose()
{
    // The version moves first so a loader made before the close no longer matches; the
    // auto-increment counter restarts at 1 and the filter buffer is freed while sideCount_ still
    // matches it.
    ++layoutVersion_;
    ClearRecords();
    autoInc_ = 1;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    sortFields_.clear();
    if (filterBuffer_) FreeRecordBuffer(filterBuffer_);
    recordPos_ = -1;
    active_ = false;
}

void TExMemoryData::ClearRecords()
{
    // The list is swapped out first, so records_ is already empty while the records die; inList_
    // false makes each destructor skip list removal.
    std::vector<TMemoryRecord *> list;
    list.swap(records_);
    // The records of the list live in the table's blocks; with no side
    // strings there is nothing to destroy one by one.
    if (sideCount_ > 0) {
        for (TMemoryRecord *r : list) {
            r->inList_ = false;
            // delete goes through the destroying delete, which puts the slot on the free list;
            // FreeSlots then drops the whole pool.
            delete r;
        }
    }
    FreeSlots();
    byID_.clear();
    // IDs restart after a clear, so a bookmark taken before it can match a new record.
    lastID_ = NoRecordID;
    recordPos_ = -1;
}

void TExMemoryData::EmptyTable()
{
    // Only an open table; CheckBrowseMode settles any edit or insert first, then the cached
    // buffers are dropped and linked controls told.
    if (!Active()) return;
    CheckBrowseMode();
    ClearRecords();
    ClearBuffers();
    DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------- buffers

TRecordBuffer TExMemoryData::AllocRecordBuffer()
{
    // new[] with () zero-fills the buffer, so it starts with no values and a zero ID and flag;
    // each side string is a separate heap string whose pointer is stored, and FreeRecordBuffer
    // deletes them with the same sideCount_.
    TRecordBuffer b = new char[static_cast<size_t>(std::max(recordBufferSize_, 1))]();
    for (int i = 0; i < sideCount_; ++i) {
        std::string *s = new std::string();
        std::memcpy(b + blobOffset_ + i * static_cast<int>(sizeof s), &s, sizeof s);
    }
    return b;
}

void TExMemoryData::FreeRecordBuffer(TRecordBuffer &buffer)
{
    // Takes a null buffer, and nulls the caller's pointer after freeing.
    if (!buffer) return;
    for (int i = 0; i < sideCount_; ++i) delete BlobOf(buffer, i);
    delete[] buffer;
    buffer = nullptr;
}

void TExMemoryData::InternalInitRecord(TRecordBuffer buffer)
{
    // Clears the data part and calculated fields (bookmarkOffset_ is recordSize_ + CalcFieldsSize)
    // and empties the side strings, leaving the bookmark part for InitRecord.
    std::memset(buffer, 0, static_cast<size_t>(bookmarkOffset_));
    for (int i = 0; i < sideCount_; ++i) BlobOf(buffer, i)->clear();
}

void TExMemoryData::InitRecord(TRecordBuffer buffer)
{
    TDataSet::InitRecord(buffer);
    // A new buffer carries NoRecordID, which no record has, and bfInserted, which GetCurrentRecord
    // refuses.
    const int32_t id = NoRecordID;
    std::memcpy(buffer + bookmarkOffset_, &id, sizeof id);
    SetBookmarkFlag(buffer, bfInserted);
}

void TExMemoryData::ClearCalcFields(TRecordBuffer buffer)
{
    std::memset(buffer + recordSize_, 0, static_cast<size_t>(CalcFieldsSize()));
}

TBookmark TExMemoryData::GetBookmarkData(TRecordBuffer buffer) { return BookmarkOf(BufferID(buffer)); }

void TExMemoryData::SetBookmarkData(TRecordBuffer buffer, const TBookmark &data)
{
    // A bookmark of any other size leaves the buffer unchanged.
    if (data.size() == kBookmarkSize) std::memcpy(buffer + bookmarkOffset_, data.data(), kBookmarkSize);
}

TBookmarkFlag TExMemoryData::GetBookmarkFlag(TRecordBuffer buffer)
{
    return static_cast<TBookmarkFlag>(buffer[bookmarkOffset_ + kBookmarkSize]);
}

void TExMemoryData::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag)
{
    buffer[bookmarkOffset_ + kBookmarkSize] = static_cast<char>(flag);
}

void TExMemoryData::CopyRecordToBuffer(const TMemoryRecord *rec, TRecordBuffer buffer, bool calc)
{
    // Fills a buffer from a stored record: data part, ID, bfCurrent and a copy of each side
    // string; calculated fields are computed only with calc, which the filter path leaves off.
    std::memcpy(buffer, rec->Data(), static_cast<size_t>(recordSize_));
    const int32_t id = rec->ID();
    std::memcpy(buffer + bookmarkOffset_, &id, sizeof id);
    SetBookmarkFlag(buffer, bfCurrent);
    for (int i = 0; i < sideCount_; ++i) *BlobOf(buffer, i) = rec->Blobs()[i];
    if (calc) GetCalcFields(buffer);
}

void TExMemoryData::SetMemoryRecordData(TRecordBuffer buffer, int index)
{
    // Stores the buffer's data part and side strings into the record at index, which must be
    // valid; calculated fields and the bookmark part are not kept in the record.
    if (State() == dsFilter) DatabaseError("Dataset not in edit or insert mode");
    TMemoryRecord *rec = records_[static_cast<size_t>(index)];
    std::memcpy(rec->Data(), buffer, static_cast<size_t>(recordSize_));
    for (int i = 0; i < sideCount_; ++i) rec->Blobs()[i] = *BlobOf(buffer, i);
}

void TExMemoryData::SetAutoIncFields(TRecordBuffer buffer)
{
    // Every ftAutoInc field of the buffer gets the same counter value with its flag set, and the
    // counter advances once per record: at 5, two such fields both get 5 and the next record 6.
    bool any = false;
    for (int i = 0; i < FieldCount(); ++i) {
        TField *f = Fields()[i];
        const int slot = SlotOf(f);
        if (f->FieldKind() != fkData || f->DataType() != ftAutoInc || slot < 0) continue;
        char *p = buffer + fieldOffsets_[static_cast<size_t>(slot)];
        p[0] = 1;
        std::memcpy(p + 1, &autoInc_, sizeof autoInc_);
        any = true;
    }
    if (any) ++autoInc_;
}

// ---------------------------------------------------------------- fetching

bool TExMemoryData::RecordFilter(int index)
{
    // With no filter event every record passes; otherwise the record is copied, without calculated
    // fields, into filterBuffer_, which GetActiveRecBuf hands to field reads in dsFilter state.
    if (!OnFilterRecord()) return true;
    if (index < 0 || index >= RecordListCount()) return false;
    CopyRecordToBuffer(records_[static_cast<size_t>(index)], filterBuffer_, false);
    return AskFilterRecord();
}

TGetResult TExMemoryData::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck)
{
    const int count = RecordListCount();
    const bool filtered = Filtered();
    TGetResult result = grOK;
    switch (mode) {
    case gmCurrent:
        if (recordPos_ < 0 || recordPos_ >= count || (filtered && !RecordFilter(recordPos_))) result = grError;
        break;
    case gmNext:
        // Steps forward to the next record the filter accepts; with none left the cursor rests on
        // the last record and the result is grEOF: with 5 records, the cursor at 2 and records 3
        // and 4 rejected, it ends at 4.
        if (recordPos_ < count - 1) {
            bool accepted = false;
            while (!accepted && recordPos_ < count - 1) {
                ++recordPos_;
                accepted = !filtered || RecordFilter(recordPos_);
            }
            if (!accepted) {
                result = grEOF;
                recordPos_ = count - 1;
            }
        } else {
            result = grEOF;
        }
        break;
    case gmPrior:
        // Stepping back ends before the first record (-1) with grBOF when nothing earlier passes.
        if (recordPos_ > 0) {
            bool accepted = false;
            while (!accepted && recordPos_ >= 0) {
                --recordPos_;
                accepted = recordPos_ >= 0 && (!filtered || RecordFilter(recordPos_));
            }
            if (!accepted) {
                result = grBOF;
                recordPos_ = -1;
            }
        } else {
            result = grBOF;
            recordPos_ = -1;
        }
        break;
    }
    // Only an accepted position is copied, with calculated fields; grError raises only when
    // doCheck is set.
    if (result == grOK) CopyRecordToBuffer(records_[static_cast<size_t>(recordPos_)], buffer, true);
    else if (result == grError && doCheck) DatabaseError("No data found");
    return result;
}

bool TExMemoryData::GetCurrentRecord(TRecordBuffer buffer)
{
    if (IsEmpty() || recordPos_ < 0 || recordPos_ >= RecordListCount()) return false;
    // Refuses while the active buffer holds a record being inserted, since its flag is then not
    // bfCurrent.
    if (GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    CopyRecordToBuffer(records_[static_cast<size_t>(recordPos_)], buffer, false);
    return true;
}

int TExMemoryData::FindRecordIndex(int32_t id) const
{
    const int count = RecordListCount();
    // The cursor record is checked first; RecordByID then rules out deleted or unknown IDs without
    // a scan before the linear search over records_.
    if (recordPos_ >= 0 && recordPos_ < count && records_[static_cast<size_t>(recordPos_)]->ID() == id)
        return recordPos_;
    if (!RecordByID(id)) return -1;
    for (int i = 0; i < count; ++i)
        if (records_[static_cast<size_t>(i)]->ID() == id) return i;
    return -1;
}

void TExMemoryData::InternalGotoBookmark(const TBookmark &bookmark)
{
    // A wrongly sized bookmark or unknown ID leaves the cursor; a record the filter rejects puts
    // it back where it was.
    if (bookmark.size() != kBookmarkSize) return;
    const int i = FindRecordIndex(Load<int32_t>(bookmark.data()));
    if (i < 0) return;
    const int old = recordPos_;
    recordPos_ = i;
    if (Filtered() && !RecordFilter(recordPos_)) recordPos_ = old;
}

void TExMemoryData::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(GetBookmarkData(buffer)); }

bool TExMemoryData::ReadRecordByBookmark(const TBookmark &bookmark, TRecordBuffer buffer)
{
    // Reads a record by bookmark, with calculated fields, without moving the cursor.
    if (bookmark.size() != kBookmarkSize) return false;
    const TMemoryRecord *rec = RecordByID(Load<int32_t>(bookmark.data()));
    if (!rec) return false;
    CopyRecordToBuffer(rec, buffer, true);
    return true;
}

std::vector<TBookmark> TExMemoryData::GetRowBookmarks()
{
    std::vector<TBookmark> out;
    if (!Active()) return out;
    out.reserve(records_.size());
    // Filtering counts only when a filter event is set; otherwise every record gives a bookmark in
    // list order.
    const bool filtered = Filtered() && OnFilterRecord();
    if (!filtered) {
        for (const TMemoryRecord *r : records_) out.push_back(BookmarkOf(r->ID()));
        return out;
    }
    // The filter event sees the record it judges as the one at the cursor.
    const int saved = recordPos_;
    // The cursor is put back on both the normal and the exception path.
    try {
        for (recordPos_ = 0; recordPos_ < RecordListCount(); ++recordPos_)
            if (RecordFilter(recordPos_)) out.push_back(BookmarkOf(records_[static_cast<size_t>(recordPos_)]->ID()));
    } catch (...) {
        recordPos_ = saved;
        throw;
    }
    recordPos_ = saved;
    return out;
}

// ---------------------------------------------------------------- editing

void TExMemoryData::InternalAddRecord(TRecordBuffer buffer, bool append)
{
    // Create appends the record with a new ID; appending leaves it last, inserting rotates it to
    // the cursor (0 before the first) and shifts the rest down. Auto-increment values go into the
    // buffer before it is stored.
    TMemoryRecord *rec = TMemoryRecord::Create(this);
    if (append) {
        recordPos_ = RecordListCount() - 1;
    } else {
        const int at = std::max(recordPos_, 0);
        rec->SetIndex(at);
        recordPos_ = rec->Index();
    }
    SetAutoIncFields(buffer);
    SetMemoryRecordData(buffer, recordPos_);
}

void TExMemoryData::InternalPost()
{
    TRecordBuffer buffer = ActiveBuffer();
    // Posting an edit writes back to the cursor record, which must exist.
    if (State() == dsEdit) {
        if (recordPos_ < 0 || recordPos_ >= RecordListCount()) DatabaseError("No data found");
        SetMemoryRecordData(buffer, recordPos_);
        return;
    }
    SetAutoIncFields(buffer);
    const int count = RecordListCount();
    TMemoryRecord *rec = TMemoryRecord::Create(this);
    // count is taken before Create appends, so recordPos_ < count means the cursor is on a record
    // (or -1, giving place 0) and the new one goes there; otherwise it stays last.
    if (recordPos_ < count) {
        const int at = std::max(recordPos_, 0);
        rec->SetIndex(at);
        recordPos_ = at;
    } else {
        recordPos_ = RecordListCount() - 1;
    }
    SetMemoryRecordData(buffer, recordPos_);
}

void TExMemoryData::InternalDelete()
{
    if (recordPos_ < 0 || recordPos_ >= RecordListCount()) return;
    // The destructor removes the record from records_ at the cursor and clears its byID_ entry,
    // and the slot returns to the pool.
    delete records_[static_cast<size_t>(recordPos_)];
    // Deleting the last record moves the cursor onto the new last one; otherwise the next record
    // slides under it. Filtered, it then walks back to an accepted record or -1.
    if (recordPos_ >= RecordListCount()) --recordPos_;
    if (Filtered())
        while (recordPos_ >= 0 && !RecordFilter(recordPos_)) --recordPos_;
    // With no records left IDs restart and byID_ drops its null entries.
    if (records_.empty()) {
        lastID_ = NoRecordID;
        byID_.clear();
    }
}

TMemoryRecord *TExMemoryData::RecordByID(int32_t id) const
{
    // 64-bit arithmetic keeps the subtraction from overflowing for any int32 ID; IDs below the
    // first give a negative slot and null, deleted ones a null entry.
    const int64_t slot = static_cast<int64_t>(id) - (NoRecordID + 1);
    return slot >= 0 && static_cast<uint64_t>(slot) < byID_.size() ? byID_[static_cast<size_t>(slot)] : nullptr;
}

// ---------------------------------------------------------------- record numbers and bookmarks

// Both read the record list directly: a closed table has none and gives 0.
int TExMemoryData::GetRecordCount() { return RecordListCount(); }

int TExMemoryData::GetRecNo()
{
    // Before the first record this reports 1 when there are records and 0 when empty.
    if (recordPos_ == -1) return RecordListCount() > 0 ? 1 : 0;
    return recordPos_ + 1;
}

void TExMemoryData::DoSetRecNo(int value)
{
    // Numbers out of range are ignored; otherwise the dataset must be browsing, and the scroll
    // events surround the move.
    if (value < 1 || value > RecordListCount()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    recordPos_ = value - 1;
    Resync();
    DoAfterScroll();
}

bool TExMemoryData::BookmarkValid(const TBookmark &bookmark)
{
    // Checks the range only: any ID handed out since the last clear counts, including one of a
    // deleted record.
    if (!active_ || bookmark.size() != kBookmarkSize) return false;
    const int32_t id = Load<int32_t>(bookmark.data());
    return id > NoRecordID && id <= lastID_;
}

int TExMemoryData::CompareBookmarks(const TBookmark &b1, const TBookmark &b2)
{
    const bool has1 = b1.size() == kBookmarkSize, has2 = b2.size() == kBookmarkSize;
    // Wrongly sized bookmarks equal each other and order before proper ones; proper ones compare
    // by ID, which is creation order.
    if (!has1 || !has2) return has1 == has2 ? 0 : (has1 ? 1 : -1);
    const int32_t i1 = Load<int32_t>(b1.data()), i2 = Load<int32_t>(b2.data());
    return i1 == i2 ? 0 : (i1 > i2 ? 1 : -1);
}

// ---------------------------------------------------------------- field data

TRecordBuffer TExMemoryData::GetActiveRecBuf()
{
    // An empty table in browse state gives no buffer, so field reads report no value.
    switch (State()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filterBuffer_;
    default: return nullptr;
    }
}

bool TExMemoryData::GetFieldData(TField *field, void *buffer)
{
    TRecordBuffer rec = GetActiveRecBuf();
    if (!rec) return false;
    // Calculated fields live after the data part at their Offset, each as a flag byte and DataSize
    // bytes.
    if (field->FieldNo() < 1) {
        const TDataSetState s = State();
        if (s != dsBrowse && s != dsEdit && s != dsInsert && s != dsCalcFields) return false;
        if (field->DataType() == ftVariant) return false; // no variants among calculated fields
        const char *p = rec + recordSize_ + field->Offset();
        if (!p[0]) return false;
        if (buffer) std::memcpy(buffer, p + 1, static_cast<size_t>(field->DataSize()));
        return true;
    }
    const int slot = SlotOf(field);
    if (slot < 0) return false;
    const int blob = blobIndex_[static_cast<size_t>(slot)];
    // A blob has a value exactly when its side string is non-empty; no bytes are copied.
    if (blob >= 0) return !BlobOf(rec, blob)->empty();
    const int offset = fieldOffsets_[static_cast<size_t>(slot)];
    if (offset < 0) return false; // a type with no value
    const TFieldDef &def = FieldDefs()[slot];
    const char *p = rec + offset;
    bool has = p[0] != 0;
    // Empty text counts as no value.
    if (has && (IsStringType(def.DataType) || def.DataType == ftGuid) && p[1] == 0) has = false;
    // A wide string is empty when its first 16-bit unit is zero.
    if (has && def.DataType == ftWideString && p[1] == 0 && p[2] == 0) has = false;
    if (def.DataType == ftVariant) {
        // For a variant field buffer points to a platform::Variant, not raw bytes; with no value
        // it receives an empty variant.
        if (buffer) *static_cast<platform::Variant *>(buffer) = has ? ReadVariant(rec, slot) : platform::Variant();
        return has;
    }
    if (has && buffer) std::memcpy(buffer, p + 1, static_cast<size_t>(FieldDataSize(def.DataType, def.Size)));
    return has;
}

platform::Variant TExMemoryData::ReadVariant(TRecordBuffer rec, int slot) const
{
    // After the flag a variant slot holds its kind byte, seven unused bytes and an 8-byte number
    // at p + 8 (int64 for Integer, double otherwise); a string's text sits in its side string.
    const char *p = rec + fieldOffsets_[static_cast<size_t>(slot)] + 1;
    const double number = Load<double>(p + 8);
    switch (static_cast<TVariantSlot>(p[0])) {
    case TVariantSlot::Boolean: return platform::Variant(number != 0);
    case TVariantSlot::Integer: return platform::Variant(Load<int64_t>(p + 8));
    case TVariantSlot::Float: return platform::Variant(number);
    case TVariantSlot::DateTime: return platform::Variant::DateTime(number);
    case TVariantSlot::String: return platform::Variant(*BlobOf(rec, variantIndex_[static_cast<size_t>(slot)]));
    default: return platform::Variant::Null();
    }
}

void TExMemoryData::WriteVariant(TRecordBuffer rec, int slot, const platform::Variant *value)
{
    char *p = rec + fieldOffsets_[static_cast<size_t>(slot)];
    std::string *text = BlobOf(rec, variantIndex_[static_cast<size_t>(slot)]);
    // All 17 bytes and the text are cleared first, so a null value leaves the field without one.
    std::memset(p, 0, 17);
    text->clear();
    if (!value || value->IsNull()) return; // Null and Empty are no value
    using VT = platform::Variant::Type;
    TVariantSlot kind;
    switch (value->type()) {
    case VT::Boolean: kind = TVariantSlot::Boolean; break;
    case VT::Integer: kind = TVariantSlot::Integer; break;
    case VT::Float: kind = TVariantSlot::Float; break;
    case VT::DateTime: kind = TVariantSlot::DateTime; break;
    case VT::String: kind = TVariantSlot::String; break;
    // Variant types other than these five raise.
    default: DatabaseErrorFmt("Invalid variant type for field '%s'", FieldDefs()[slot].Name);
    }
    p[0] = 1;
    p[1] = static_cast<char>(kind);
    if (kind == TVariantSlot::Integer) {
        const int64_t v = value->AsInteger();
        std::memcpy(p + 9, &v, sizeof v);
    } else if (kind == TVariantSlot::String) {
        *text = value->AsString();
    } else {
        // A boolean is kept as 1.0 or 0.0 and read back as number != 0.
        const double v = kind == TVariantSlot::Boolean ? (value->AsBoolean() ? 1.0 : 0.0) : value->AsFloat();
        std::memcpy(p + 9, &v, sizeof v);
    }
}

void TExMemoryData::SetFieldData(TField *field, const void *buffer)
{
    const TDataSetState s = State();
    // Writes are refused outside editing, key, calculation, filter and new-value states.
    if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter &&
        s != dsNewValue && s != dsInternalCalc)
        DatabaseError("Dataset not in edit or insert mode");
    TRecordBuffer rec = GetActiveRecBuf();
    if (field->FieldNo() < 1) {
        // Calculated fields are written into their region after the data part; without a buffer,
        // or for a variant, nothing is stored.
        if (!rec || field->DataType() == ftVariant) return;
        char *p = rec + recordSize_ + field->Offset();
        const size_t size = static_cast<size_t>(field->DataSize());
        p[0] = buffer ? 1 : 0;
        if (buffer) std::memcpy(p + 1, buffer, size);
        else std::memset(p + 1, 0, size);
    } else {
        // Data fields cannot be set while calculating or filtering; a read-only one still takes a
        // value while a search key is set.
        if (s == dsCalcFields || s == dsFilter) DatabaseError("Dataset not in edit or insert mode");
        if (field->ReadOnly() && s != dsSetKey && s != dsFilter)
            DatabaseErrorFmt("Field '%s' cannot be modified", field->DisplayName());
        // Validate runs before anything is stored, so a raising validator leaves the buffer
        // unchanged; an internally calculated field stops after validation.
        field->Validate(buffer);
        if (field->FieldKind() == fkInternalCalc) return;
        const int slot = SlotOf(field);
        if (!rec || slot < 0) return;
        const int blob = blobIndex_[static_cast<size_t>(slot)];
        if (blob >= 0) {
            // A blob's content arrives through CreateBlobStream; here only a null buffer, which
            // empties it, changes anything.
            if (!buffer) BlobOf(rec, blob)->clear();
        } else if (fieldOffsets_[static_cast<size_t>(slot)] < 0) {
            // A type with no value stores nothing.
        } else if (variantIndex_[static_cast<size_t>(slot)] >= 0) {
            WriteVariant(rec, slot, static_cast<const platform::Variant *>(buffer));
        } else {
            const TFieldDef &def = FieldDefs()[slot];
            char *p = rec + fieldOffsets_[static_cast<size_t>(slot)];
            const size_t size = static_cast<size_t>(FieldDataSize(def.DataType, def.Size));
            p[0] = buffer ? 1 : 0;
            if (buffer) std::memcpy(p + 1, buffer, size);
            else std::memset(p + 1, 0, size);
            // Text is always terminated.
            if (buffer && (IsStringType(def.DataType) || def.DataType == ftGuid)) p[size] = 0;
            if (buffer && def.DataType == ftWideString) p[size - 1] = p[size] = 0;
        }
    }
    // Only edits are announced to linked controls, not writes made while calculating, filtering or
    // setting new values.
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue) DataEvent(deFieldChange, field);
}

std::unique_ptr<TStream> TExMemoryData::CreateBlobStream(TField *field, TBlobStreamMode mode)
{
    return std::make_unique<TMemBlobStream>(field, mode);
}

void TExMemoryData::InternalHandleException() { platform::HandleException(); }

// ---------------------------------------------------------------- filtering and locating

void TExMemoryData::DoSetFiltered(bool value)
{
    // A closed table only stores the flag; an open one must be browsing, and a real change goes to
    // First so the cursor lands on a record the filter accepts.
    if (!Active()) {
        SetFilteredFlag(value);
        return;
    }
    CheckBrowseMode();
    if (value != Filtered()) {
        SetFilteredFlag(value);
        First();
    }
}

void TExMemoryData::DoSetOnFilterRecord(TFilterRecordEvent ev)
{
    if (!Active()) {
        SetOnFilterRecordValue(std::move(ev));
        return;
    }
    CheckBrowseMode();
    // Changing the event reopens at First only when filtering is on, since the event is ignored
    // otherwise.
    SetOnFilterRecordValue(std::move(ev));
    if (Filtered()) First();
}

bool TExMemoryData::Locate(const std::string &keyFields, const platform::Variant &keyValues,
                           TLocateOptions options)
{
    // On success linked controls are told the whole dataset changed and the after-scroll event
    // runs; a failed search sends neither.
    const bool found = LocateThrough(*this, keyFields, keyValues, options);
    if (found) {
        DataEvent(deDataSetChange);
        DoAfterScroll();
    }
    return found;
}

// ---------------------------------------------------------------- sorting support

bool TExMemoryData::IsIndexField(TField *field) const
{
    // sortFields_ is emptied on close.
    return std::find(sortFields_.begin(), sortFields_.end(), field) != sortFields_.end();
}

int TExMemoryData::CompareFields(const char *d1, const char *d2, TFieldType type, bool caseInsensitive) const
{
    auto sign = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
    // Compares two value parts, the bytes after their flags; plain and fixed-char text honours
    // caseInsensitive, GUIDs always ignore case, and types not listed compare equal.
    switch (type) {
    case ftString: case ftFixedChar:
        return platform::AnsiCompare(d1, d2, caseInsensitive);
    case ftGuid:
        return platform::AnsiCompare(d1, d2, true);
    case ftWideString: {
        // Compared as the program's text.
        auto text = [](const char *p) {
            std::string s;
            for (char16_t u; (u = Load<char16_t>(p)) != 0; p += 2) {
                const int b = platform::UnicodeToByte(u, platform::CodePage::Cp1251);
                s += static_cast<char>(b < 0 ? '?' : b);
            }
            return s;
        };
        return platform::AnsiCompare(text(d1).c_str(), text(d2).c_str(), caseInsensitive);
    }
    case ftSmallint: return sign(Load<int16_t>(d1), Load<int16_t>(d2));
    case ftLargeint: return sign(Load<int64_t>(d1), Load<int64_t>(d2));
    case ftWord: return sign(Load<uint16_t>(d1), Load<uint16_t>(d2));
    // Booleans are 16-bit values; any non-zero is true, and false sorts before true.
    case ftBoolean: return sign(Load<int16_t>(d1) != 0, Load<int16_t>(d2) != 0);
    case ftInteger: case ftDate: case ftTime: case ftAutoInc:
        return sign(Load<int32_t>(d1), Load<int32_t>(d2));
    case ftFloat: case ftCurrency: case ftDateTime:
        return sign(Load<double>(d1), Load<double>(d2));
    default:
        return 0;
    }
}

int TExMemoryData::CompareRecords(const TMemoryRecord *item1, const TMemoryRecord *item2)
{
    int result = 0;
    // Sort fields are compared in order, skipping blobs and types without a value; a field without
    // a value sorts before one with.
    for (TField *f : sortFields_) {
        const int slot = SlotOf(f);
        if (slot < 0 || blobIndex_[static_cast<size_t>(slot)] >= 0) continue;
        const int off = fieldOffsets_[static_cast<size_t>(slot)];
        if (off < 0) continue;
        const char *p1 = item1->Data() + off, *p2 = item2->Data() + off;
        const bool h1 = p1[0] != 0, h2 = p2[0] != 0;
        if (h1 && h2) result = CompareFields(p1 + 1, p2 + 1, f->DataType(), CaseInsensitiveSort);
        else if (h1) result = 1;
        else if (h2) result = -1;
        else result = 0;
        if (DescendingSort) result = -result;
        if (result != 0) return result;
    }
    // Ties fall to the IDs, so two records never compare equal and equal keys keep creation order:
    // IDs 7 and 9 give -1, or 1 with DescendingSort, which reverses both parts.
    result = item1->ID() == item2->ID() ? 0 : (item1->ID() > item2->ID() ? 1 : -1);
    return DescendingSort ? -result : result;
}

// ---------------------------------------------------------------- TMemBlobStream

TMemBlobStream::TMemBlobStream(TField *field, platform::TBlobStreamMode mode)
    : field_(field), table_(static_cast<TExMemoryData *>(field->DataSet())), mode_(mode)
{
    buffer_ = table_->GetActiveRecBuf();
    // Without a buffer the stream stays unopened and reads and writes nothing.
    if (!buffer_) return;
    // For reading, or for a field already modified, the stream works on the buffer's string only
    // when that is the active buffer, else on the stored record at the cursor; a fresh write needs
    // an editable field in edit or insert state and always works on the buffer.
    if (field_->Modified() || mode_ == bmRead) {
        cached_ = buffer_ == table_->ActiveBuffer();
    } else {
        if (field_->ReadOnly()) DatabaseErrorFmt("Field '%s' cannot be modified", field_->DisplayName());
        if (table_->State() != dsEdit && table_->State() != dsInsert)
            DatabaseError("Dataset not in edit or insert mode");
        cached_ = true;
    }
    opened_ = true;
    // Opening for bmWrite empties the value at position 0, so writing starts from nothing.
    if (mode_ == bmWrite) Truncate();
}

TMemBlobStream::~TMemBlobStream()
{
    // Only a stream that changed the value marks the field modified and sends a field-change
    // notice, on destruction.
    if (!modified_) return;
    try {
        field_->SetModified(true);
        table_->DataEvent(deFieldChange, field_);
    } catch (...) {
        // A handler failing here must not escape a destructor.
    }
}

std::string *TMemBlobStream::CachedBlob() const
{
    // The side string of this field in buffer_; null for a field that is not a blob.
    const int slot = table_->SlotOf(field_);
    if (slot < 0) return nullptr;
    const int blob = table_->blobIndex_[static_cast<size_t>(slot)];
    return blob < 0 ? nullptr : table_->BlobOf(buffer_, blob);
}

const std::string *TMemBlobStream::StoredBlob() const
{
    // The stored record at the cursor; an empty table has none.
    const int count = table_->RecordListCount();
    if (count == 0) return nullptr;
    // The cursor is clamped into the list, so before the first record (-1) the first record's
    // string is read.
    const int pos = std::clamp(table_->recordPos_, 0, count - 1);
    const int slot = table_->SlotOf(field_);
    if (slot < 0) return nullptr;
    const int blob = table_->blobIndex_[static_cast<size_t>(slot)];
    return blob < 0 ? nullptr : &table_->records_[static_cast<size_t>(pos)]->Blobs()[blob];
}

int64_t TMemBlobStream::BlobSize() const
{
    const std::string *s = cached_ ? CachedBlob() : StoredBlob();
    return s ? static_cast<int64_t>(s->size()) : 0;
}

int TMemBlobStream::Read(void *buffer, int count)
{
    if (!opened_ || count <= 0) return 0;
    const std::string *s = cached_ ? CachedBlob() : StoredBlob();
    // Reads from position_ up to the end; at or past the end nothing is read.
    if (!s || position_ >= static_cast<int64_t>(s->size())) return 0;
    const int n = static_cast<int>(std::min<int64_t>(count, static_cast<int64_t>(s->size()) - position_));
    std::memcpy(buffer, s->data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int TMemBlobStream::Write(const void *buffer, int count)
{
    // Writes go only to the buffer's string; writing past the end grows it and zero-fills the gap:
    // a 3-byte value written 2 bytes at position 5 becomes 7 bytes, bytes 3 and 4 zero.
    if (!opened_ || !cached_ || mode_ == bmRead || count <= 0) return 0;
    std::string *s = CachedBlob();
    if (!s) return 0;
    const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    if (s->size() < end) s->resize(end);
    std::memcpy(s->data() + position_, buffer, static_cast<size_t>(count));
    position_ = static_cast<int64_t>(end);
    modified_ = true;
    return count;
}

int64_t TMemBlobStream::Seek(int64_t offset, platform::TSeekOrigin origin)
{
    switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    // soEnd counts from the current value's size; position_ may go past the end but is held at 0
    // or above.
    case soEnd: position_ = BlobSize() + offset; break;
    }
    if (position_ < 0) position_ = 0;
    return position_;
}

void TMemBlobStream::Truncate()
{
    if (!opened_ || !cached_ || mode_ == bmRead) return;
    std::string *s = CachedBlob();
    if (!s) return;
    // Emptying a value that held something is a change like any write.
    if (static_cast<int64_t>(s->size()) > position_) {
        s->resize(static_cast<size_t>(position_));
        modified_ = true;
    }
}
