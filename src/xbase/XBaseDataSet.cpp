/*
 * Connects an xBase table handler (DBFObject) to the generic TDataSet framework, so records,
 * fields, bookmarks, filters, indexes and master/detail ranges work through the dataset interface.
 * Each dataset record buffer holds the raw table record, then a calculated-field area, an 8-byte
 * info block and a bookmark. Reads and writes go through the single handler in FHandler, which a
 * RecordOn object points at the buffer being worked on for one scope. FAtStart and FAtEnd stand
 * for the positions before the first and after the last record until a real read happens. Locate,
 * Lookup and record counting move the handler's cursor and then tell the framework through
 * CursorPosChanged.
 */
#include "xbase/XBaseDataSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/Rounding.h"
#include "platform/Trim.h"
#include "platform/dataset/AnsiText.h"
#include "xbase/SystemLayer.h"
#include "xbase/TableLink.h"
#include "xbase/ErrorTable.h"
#include "xbase/Fields.h"
#include "xbase/BasicTypes.h"

using platform::Variant;

namespace {

// Size of the info block after the calculated fields: the record number as a uint32 at its start
// and the bookmark flag at kFlagOffset.
constexpr std::int32_t kInfoSize = 8;
// A bookmark is one length byte with this value, then the record number right-aligned in this many
// characters.
constexpr std::int32_t kBookmarkDigits = 10;
constexpr std::int32_t kFlagOffset = 5;   // of the bookmark flag inside the record info
// Days from the first day of year 1 (day 1) to the platform's day 0.
constexpr double kDateDelta = 693594;
// Milliseconds in one day; a 'T' field stores a count of milliseconds, and this turns it into
// days.
constexpr double kMsPerDay = 86400000;

// Compared against the upper-cased database name, so any letter case of this text selects the
// program directory.
const char *const kDefaultDirectory = "DEFAULT DIRECTORY";

// True only when a dot comes after the last '/', so "dir.v1/table" has no extension but
// "dir/table.dbf" has one.
bool HasExtension(const std::string &name)
{
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Only '/' counts as a separator here; a name with just backslashes is treated as having no
// directory.
bool HasDirectory(const std::string &name) { return name.find('/') != std::string::npos; }

// Walks the list with NextListItem from position 1 and drops empty items, so "A;;B" gives two
// names.
std::vector<std::string> SplitList(const std::string &text)
{
    std::vector<std::string> items;
    std::int32_t pos = 1;
    std::string item;
    while (XBO_dBaseFld::NextListItem(text, pos, item))
        if (!item.empty())
            items.push_back(item);
    return items;
}

// A number of a field as a whole number of the field's type; a value the
// type cannot hold is refused rather than wrapped.
std::int32_t WholeNumber(double v, double lo, double hi, const TField *field)
{
    // Rounds half to even first: 2.5 gives 2 and 3.5 gives 4. A NaN fails both comparisons below
    // and so is refused as well.
    const double r = platform::RoundHalfEven(v);
    if (!(r >= lo && r <= hi))
        DatabaseError("Value " + xbFloatToStr(v) + " of field '" + field->DisplayName() +
                      "' is out of the range of its type");
    return static_cast<std::int32_t>(r);
}

// memcpy copies the value whatever the alignment of the address, and record buffers give no
// alignment for the values inside them.
template <typename T> T Load(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> void Store(void *p, T v) { std::memcpy(p, &v, sizeof v); }

} // namespace

// ---------------------------------------------------------------- DBFObject

DBFObject::DBFObject(const std::string &fileName, TXBaseDataSet *owner, bool readWrite, bool shared,
                     const std::string &key)
    : XBO_dBHandler(fileName, readWrite, shared, key), FOwner(owner)
{
}

// A record shows only when the owning dataset's filter accepts it and the base handler's own
// visibility test (filter expression, deleted mark) also does. With no owner only the base test
// counts.
bool DBFObject::RecordVisible()
{
    const bool visible = FOwner ? FOwner->FilterRecord() : true;
    return visible && XBO_dBHandler::RecordVisible();
}

// Progress reports go to the owner's OnStatus event. If there is an owner but it has no handler
// set, the report is dropped and the base report is not used.
void DBFObject::StatusReport(int stat1, int stat2, int stat3)
{
    if (!FOwner) {
        XBO_dBHandler::StatusReport(stat1, stat2, stat3);
        return;
    }
    if (FOwner->OnStatus)
        FOwner->OnStatus(stat1, stat2, stat3);
}

// ---------------------------------------------------------------- life cycle

TXBaseDataSet::TXBaseDataSet() : FMasterLink(this)
{
    // The master link calls back into this dataset, which then sets or clears the detail range.
    FMasterLink.OnMasterChange = [this](TMasterDataLink &) { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this](TMasterDataLink &) { MasterDisabled(); };
}

TXBaseDataSet::~TXBaseDataSet()
{
    // No close events while the owner is being torn down.
    BeforeClose = nullptr;
    AfterClose = nullptr;
    try {
        Close();
    } catch (...) {
    }
    FHandler.reset();
}

void TXBaseDataSet::CheckHandler()
{
    if (!FHandler)
        DatabaseError("Cannot perform this operation on a closed dataset");
}

// Adds busy checks to the base check: FBusy 1 means an index is being built and 2 means a copy is
// running. Both are skipped while UpdateIndexDefs is running, so it can use the table while that
// work is under way.
void TXBaseDataSet::CheckActive()
{
    TDataSet::CheckActive();
    if (FIndexDefsUpdating)
        return;
    if (FBusy == 1)
        DatabaseError("Table is busy building an index");
    if (FBusy == 2)
        DatabaseError("Table is busy copying");
}

// ---------------------------------------------------------------- properties

void TXBaseDataSet::SetAutoFlush(bool value)
{
    // The setting is kept for the next open and also passed to an open handler at once.
    FAutoFlush = value;
    if (FHandler)
        FHandler->SetAutoFlush(value);
}

// A name other than the default-directory keyword loses one trailing slash, so "data/" becomes
// "data" while "/" stays as it is. If no alias of that name exists, one mapping the name to itself
// is added, so TableDirectory can resolve it.
void TXBaseDataSet::SetDatabaseName(const std::string &value)
{
    if (value == FDatabaseName)
        return;
    CheckInactive();
    std::string name = value;
    if (SysUpperCase(name) != kDefaultDirectory) {
        if (name.size() > 1 && (name.back() == '/' || name.back() == '\\'))
            name.pop_back();
        // The name then serves as its own folder.
        std::string folder;
        if (!name.empty() && !AliasValue(name, folder))
            AliasList().push_back(name + "=" + name);
    }
    // Folders keep their letter case: the file system tells "Data" from "DATA".
    FDatabaseName = name;
    DataEvent(dePropertyChange);
}

// The default keyword gives the program directory. A name with '/' is taken as a path, an alias
// gives its folder, and anything else is used as it stands. The result ends in '/' unless it is
// empty, so an empty database name gives a file name relative to the working directory.
std::string TXBaseDataSet::TableDirectory() const
{
    std::string dir;
    if (SysUpperCase(FDatabaseName) == kDefaultDirectory)
        dir = SysGetProgramDirectory();
    else if (HasDirectory(FDatabaseName) || !AliasValue(FDatabaseName, dir))
        dir = FDatabaseName;   // a path is a folder, not an alias
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

void TXBaseDataSet::SetEncryptionKey(const std::string &value)
{
    // The key is handed to the handler when the table opens, so it can change only while the
    // dataset is closed.
    CheckInactive();
    FEncryptionKey = value;
}

void TXBaseDataSet::SetLockProtocol(TxbLokProtocol value)
{
    FLockProtocol = value;
    if (FHandler)
        FHandler->SetLockProtocol(value);
}

// Refuses a source that already depends on this dataset, since the two datasets would then keep
// moving each other.
void TXBaseDataSet::SetMasterSource(TDataSource *value)
{
    if (value && value->IsLinkedTo(this))
        DatabaseError("Circular datalinks are not allowed");
    FMasterLink.SetDataSource(value);
}

// While open, read-only cannot be turned off on a handler that was opened without write access.
void TXBaseDataSet::SetReadOnly(bool value)
{
    if (!FHandler) {
        FReadOnly = value;
        return;
    }
    FReadOnly = value || !FHandler->ReadWrite();
}

void TXBaseDataSet::SetTableName(const std::string &value)
{
    // A new table name drops the index file list, because those files belong to the old table.
    CheckInactive();
    if (value != FTableName)
        FIndexFiles.clear();
    FTableName = value;
    DataEvent(dePropertyChange);
}

void TXBaseDataSet::SetUseDeleted(bool value)
{
    FUseDeleted = value;
    if (FHandler)
        FHandler->SetUseDeleted(value);
}

void TXBaseDataSet::SetUserID(int value)
{
    FUserID = value;
    // The ID is passed to the handler as unsigned 32 bits, so a negative value arrives there as a
    // large number.
    if (FHandler)
        FHandler->SetUserId(static_cast<std::uint32_t>(value));
}

// ---------------------------------------------------------------- record buffers

TRecordBuffer TXBaseDataSet::AllocRecordBuffer() { return new char[static_cast<size_t>(FBufferSize)](); }

void TXBaseDataSet::FreeRecordBuffer(TRecordBuffer &buffer)
{
    delete[] buffer;
    buffer = nullptr;
}

int TXBaseDataSet::GetRecordSize() { return FRecordLength; }

std::int32_t TXBaseDataSet::BufferRecNo(TRecordBuffer buffer) const
{
    // The record number is the first four bytes of the info block.
    return static_cast<std::int32_t>(Load<std::uint32_t>(buffer + FInfoOffset));
}

void TXBaseDataSet::SetBufferRecNo(TRecordBuffer buffer, std::int32_t recNo)
{
    Store<std::uint32_t>(buffer + FInfoOffset, static_cast<std::uint32_t>(recNo));
}

// Record 42 gives the length byte 10, then eight spaces and "42", then spaces up to BookmarkSize.
// The padding on the left makes byte order of two bookmarks match the order of their record
// numbers.
TBookmark TXBaseDataSet::MakeBookmark(std::int32_t recNo)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%*d", kBookmarkDigits, recNo);
    TBookmark b(static_cast<size_t>(BookmarkSize), ' ');
    b[0] = static_cast<char>(kBookmarkDigits);
    std::memcpy(b.data() + 1, digits, static_cast<size_t>(kBookmarkDigits));
    return b;
}

// Returns 0 for anything MakeBookmark would not produce: a wrong size, a wrong length byte, text
// that does not parse, or a number below 1 or above the int32 range. Callers treat 0 as no record.
std::int32_t TXBaseDataSet::BookmarkRecNo(const TBookmark &bookmark)
{
    if (bookmark.size() != static_cast<size_t>(BookmarkSize) || bookmark[0] != static_cast<char>(kBookmarkDigits))
        return 0;
    long long n = 0;
    if (!platform::ParseInteger(bookmark.substr(1), n) || n < 1 || n > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(n);
}

TBookmark TXBaseDataSet::GetBookmarkData(TRecordBuffer buffer)
{
    return TBookmark(buffer + FBookmarkOffset, static_cast<size_t>(BookmarkSize));
}

// Zero-fills first, so shorter data leaves the rest of the bookmark zero and longer data is cut at
// BookmarkSize.
void TXBaseDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark &data)
{
    std::memset(buffer + FBookmarkOffset, 0, static_cast<size_t>(BookmarkSize));
    std::memcpy(buffer + FBookmarkOffset, data.data(), std::min(data.size(), static_cast<size_t>(BookmarkSize)));
}

TBookmarkFlag TXBaseDataSet::GetBookmarkFlag(TRecordBuffer buffer)
{
    return static_cast<TBookmarkFlag>(buffer[FInfoOffset + kFlagOffset]);
}

void TXBaseDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag)
{
    buffer[FInfoOffset + kFlagOffset] = static_cast<char>(flag);
}

void TXBaseDataSet::ClearCalcFields(TRecordBuffer buffer)
{
    std::memset(buffer + FCalcOffset, 0, static_cast<size_t>(CalcFieldsSize()));
}

// Stamps a freshly read buffer with the handler's current record number, the current flag and its
// bookmark, then lets the framework fill the calculated fields. It must run after the read, while
// the handler still sits on that record.
void TXBaseDataSet::FinishRecord(TRecordBuffer buffer)
{
    const std::int32_t recNo = FHandler->RecNo();
    SetBufferRecNo(buffer, recNo);
    SetBookmarkFlag(buffer, bfCurrent);
    const TBookmark b = MakeBookmark(recNo);
    std::memcpy(buffer + FBookmarkOffset, b.data(), b.size());
    GetCalcFields(buffer);
}

// ---------------------------------------------------------------- opening and closing

void TXBaseDataSet::InternalInitFieldDefs()
{
    // FTableFieldNo maps dataset field number minus one to table field number. Table fields of an
    // unknown type are skipped, so with columns C, X, N the dataset fields 1 and 2 map to table
    // fields 1 and 3.
    FieldDefs().Clear();
    FTableFieldNo.clear();
    std::unique_ptr<DBFObject> temporary;
    XBO_dBaseFld *table = FHandler.get();
    // When the dataset is closed, the structure is read through a temporary read-only, shared
    // handler that is released when this method returns.
    if (!table) {
        if (FTableName.empty())
            DatabaseError("Table name missing");
        const std::string file = TableDirectory() + xbDefaultExt(FTableName, ".DBF");
        temporary = std::make_unique<DBFObject>(file, nullptr, false, true, FEncryptionKey);
        table = temporary.get();
    }
    const bool visual = table->Version() == xbDBFVisual;
    for (std::int32_t n = 1; n <= table->FieldCount(); ++n) {
        const char type = table->FieldType(n);
        const std::int32_t length = table->FieldLength(n);
        TFieldType ft;
        int size = 0;
        switch (type) {
        case 'C':
            ft = ftString;
            size = length;
            break;
        case 'N':
        case 'F':
            // Whole numbers shorter than 5 characters (at most "9999" or "-999") fit a 16-bit
            // Smallint; longer ones become Integer; any decimals make the field a Float.
            ft = table->FieldDecimals(n) > 0 ? ftFloat : length < 5 ? ftSmallint : ftInteger;
            break;
        case 'I': ft = ftInteger; break;
        case 'D': ft = ftDate; break;
        case 'L': ft = ftBoolean; break;
        case 'M': ft = ftMemo; break;
        // In a version 0x30 table B is a double, no memo.
        case 'B': ft = visual ? ftFloat : ftBlob; break;
        case 'G': ft = ftBlob; break;
        case 'T': ft = ftDateTime; break;
        default: continue;
        }
        FieldDefs().Add(table->FieldName(n), ft, size);
        FTableFieldNo.push_back(n);
    }
}

void TXBaseDataSet::InternalOpen()
{
    if (FTableName.empty())
        DatabaseError("Table name missing");
    // The extension is added to FTableName itself, so after an open the property reads "NAME.DBF".
    if (!HasExtension(FTableName))
        FTableName += ".DBF";
    const std::string file = TableDirectory() + FTableName;
    // The file is found ignoring letter case, so "Orders.dbf" matches a request for "ORDERS.DBF".
    if (!std::filesystem::is_regular_file(SysFindFileNoCase(file)))
        DatabaseErrorFmt("Cannot find file %s", file);
    FHandler = std::make_unique<DBFObject>(file, this, !FReadOnly, !FExclusive, FEncryptionKey);
    DBFObject &h = *FHandler;
    h.SetAutoFlush(FAutoFlush);
    h.SetUseDeleted(FUseDeleted);
    h.SetReadAhead(false);
    h.SetLockProtocol(FLockProtocol);
    h.SetUserId(static_cast<std::uint32_t>(FUserID));
    // A handler that could not open for writing makes the dataset read-only, whatever was asked
    // for.
    if (!h.ReadWrite())
        FReadOnly = true;

    InternalInitFieldDefs();
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    // The buffer layout depends on CalcFieldsSize, which is known only once the fields are bound.
    // With a record length of 100 and 20 bytes of calculated fields, the calculated area starts at
    // 101, the info block at 121 and the bookmark at 129.
    FRecordLength = h.RecordLength();
    FCalcOffset = FRecordLength + 1;
    FInfoOffset = FCalcOffset + CalcFieldsSize();
    FBookmarkOffset = FInfoOffset + kInfoSize;
    FBufferSize = FBookmarkOffset + BookmarkSize;
    FKeyBuffer.assign(static_cast<size_t>(FBufferSize), '\0');

    // The filter expression is installed before the first read, so the opening position already
    // honours it.
    if (Filtered()) {
        h.EnableFilter(true);
        ApplyFilter(Filter(), FilterOptions());
    }
    InternalFirst();
    OpenIndexList();
    if (!FIndexName.empty())
        h.SetMasterTag(FIndexName, false);
    FEditing = false;
    // At opening the master range is set directly on the handler, without the browse checks and
    // First call that SetRange makes.
    ApplyMasterRange(true);
}

void TXBaseDataSet::InternalClose()
{
    BindFields(false);
    if (DefaultFields())
        DestroyFields();
    // The handler is moved out first, so FHandler is already null while the table closes. If
    // CloseTable throws, the local unique_ptr still destroys the handler.
    const std::unique_ptr<DBFObject> handler = std::move(FHandler);
    FAtStart = FAtEnd = FEditing = false;
    FLookupBuffer = nullptr;
    // What cannot be written at closing goes to the caller; the table is
    // closed all the same.
    if (handler)
        handler->CloseTable();
}

// ---------------------------------------------------------------- navigation

void TXBaseDataSet::InternalFirst()
{
    // No read takes place here: GetRecord turns FAtStart into a read of the first record on the
    // next gmNext.
    FAtStart = true;
    FAtEnd = false;
}

void TXBaseDataSet::InternalLast()
{
    // The handler is moved to the last record with its own buffer, so no dataset buffer changes;
    // FAtEnd makes the next gmPrior read that record.
    RecordOn own(*FHandler, FHandler->RecordBuffer());
    FHandler->GetRec(xbgrLast);
    FAtEnd = true;
}

// gmCurrent fails at either end because no record has been read there. gmNext from the start reads
// the first record, and gmPrior from the end reads the last. The read goes straight into buffer,
// and only a read that lands on a record gets stamped by FinishRecord.
TGetResult TXBaseDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck)
{
    DBFObject &h = *FHandler;
    bool ok = true;
    {
        RecordOn on(h, buffer);
        switch (mode) {
        case gmCurrent:
            if (!FAtStart && !FAtEnd)
                h.GetRec(xbgrCurrent);
            else
                ok = false;
            break;
        case gmNext:
            h.GetRec(FAtStart ? xbgrFirst : xbgrNext);
            FAtStart = FAtEnd = false;
            break;
        case gmPrior:
            h.GetRec(FAtEnd ? xbgrLast : xbgrPrior);
            FAtEnd = false;
            break;
        }
    }
    if (!ok) {
        if (doCheck)
            DatabaseError("Record request beyond range of table");
        return grError;
    }
    if (h.Eof())
        return grEOF;
    if (h.Bof())
        return grBOF;
    FinishRecord(buffer);
    return grOK;
}

void TXBaseDataSet::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(GetBookmarkData(buffer)); }

// Bookmarks that do not parse are ignored and the position does not change.
void TXBaseDataSet::InternalGotoBookmark(const TBookmark &bookmark)
{
    const std::int32_t n = BookmarkRecNo(bookmark);
    if (n < 1)
        return;
    RecordOn own(*FHandler, FHandler->RecordBuffer());
    FHandler->GetRec(n);
}

// Reads into the caller's buffer without changing the active record. It is false when the handler
// lands at either end or on a record other than the one asked for.
bool TXBaseDataSet::ReadRecordByBookmark(const TBookmark &bookmark, TRecordBuffer buffer)
{
    const std::int32_t n = BookmarkRecNo(bookmark);
    if (n < 1 || !FHandler)
        return false;
    DBFObject &h = *FHandler;
    {
        RecordOn on(h, buffer);
        h.GetRec(n);
    }
    // The table's position is no longer the active record's.
    CursorPosChanged();
    if (h.Eof() || h.Bof() || h.RecNo() != n)
        return false;
    FinishRecord(buffer);
    return true;
}

// Walks every visible record in the current order, so the cost grows with the table and the
// handler is left past the end.
std::vector<TBookmark> TXBaseDataSet::GetRowBookmarks()
{
    std::vector<TBookmark> rows;
    if (!FHandler || !Active())
        return rows;
    DBFObject &h = *FHandler;
    {
        RecordOn own(h, h.RecordBuffer());
        h.GetRec(xbgrFirst);
        while (!h.Eof() && !h.Bof()) {
            rows.push_back(MakeBookmark(h.RecNo()));
            h.GetRec(xbgrNext);
        }
    }
    CursorPosChanged();
    return rows;
}

int TXBaseDataSet::GetRecordCount()
{
    CheckHandler();
    DBFObject &h = *FHandler;
    // Without FExactCount the handler's own count is returned as it is. With it, the visible
    // records are counted one by one, which moves the handler, hence the two cursor notices.
    if (!FExactCount)
        return h.RecordCount();
    int count = 0;
    {
        RecordOn own(h, h.RecordBuffer());
        h.GetRec(xbgrFirst);
        while (!h.Eof() && !h.Bof()) {
            ++count;
            h.GetRec(xbgrNext);
        }
    }
    CursorPosChanged();
    UpdateCursorPos();
    return count;
}

int TXBaseDataSet::GetRecNo()
{
    CheckHandler();
    // While calculated fields are being computed the record number comes from the calculation
    // buffer; otherwise 0 is returned when no record is loaded.
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (!buffer || (!RecordLoaded() && State() != dsCalcFields))
        return 0;
    return BufferRecNo(buffer);
}

void TXBaseDataSet::DoSetRecNo(int value)
{
    // Numbers below 1 are ignored; a number past the end goes to the handler as it stands and the
    // buffers are resynced from wherever it lands.
    CheckBrowseMode();
    if (value < 1)
        return;
    DoBeforeScroll();
    {
        RecordOn own(*FHandler, FHandler->RecordBuffer());
        FHandler->GetRec(value);
    }
    FAtStart = FAtEnd = false;
    ResyncBuffers(false);
    DoAfterScroll();
}

// Record numbers follow the row order only in file order: an active index tag or a filter breaks
// that.
bool TXBaseDataSet::GetIsSequenced() { return !(FHandler && FHandler->MasterTag()) && !Filtered(); }

bool TXBaseDataSet::BookmarkValid(const TBookmark &bookmark)
{
    CheckActive();
    const std::int32_t n = BookmarkRecNo(bookmark);
    return n >= 1 && n <= FHandler->RecordCount();
}

// An empty bookmark sorts before any other; two non-empty ones compare by bytes, which for
// MakeBookmark output follows record number order.
int TXBaseDataSet::CompareBookmarks(const TBookmark &b1, const TBookmark &b2)
{
    if (b1.empty() || b2.empty())
        return b1.empty() == b2.empty() ? 0 : b1.empty() ? -1 : 1;
    const int c = b1.compare(b2);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool TXBaseDataSet::GetCurrentRecord(TRecordBuffer buffer)
{
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
        return false;
    // The record as stored: GetRecordSize() bytes.
    std::memcpy(buffer, ActiveBuffer(), static_cast<size_t>(FRecordLength));
    return true;
}

// ---------------------------------------------------------------- editing

void TXBaseDataSet::InternalInitRecord(TRecordBuffer buffer)
{
    {
        // Fills the new buffer with a blank record through the handler.
        RecordOn on(*FHandler, buffer);
        FHandler->BlankRecord();
    }
    // For an insert the blank record also becomes the before image, so old values read blank.
    // Record number 0 marks the buffer as not yet stored.
    if (State() != dsEdit)
        std::memcpy(FHandler->BeforeImage(), buffer, static_cast<size_t>(FRecordLength));
    SetBufferRecNo(buffer, 0);
}

void TXBaseDataSet::InternalEdit()
{
    DBFObject &h = *FHandler;
    TRecordBuffer buffer = ActiveBuffer();
    // The first read only positions the handler on the record, so it can be locked.
    const std::int32_t n = BufferRecNo(buffer);
    {
        RecordOn on(h, buffer);
        h.GetRec(n);
    }
    // Fails at once instead of waiting when the lock cannot be had.
    if (!h.LockRecord())
        DatabaseError("Record is locked by another user");
    // Read once more under the lock: a change another user posted before it
    // was had is what this edit starts from.
    try {
        RecordOn on(h, buffer);
        h.GetRec(n);
    } catch (...) {
        h.ReleaseLock();
        throw;
    }
    FEditing = true;
}

// May run with no open handler or after a failed edit, so each step checks first; the lock is
// released only when InternalEdit took it.
void TXBaseDataSet::InternalCancel()
{
    // Memos put during the edit were never written: they go with it.
    if (FHandler)
        FHandler->DropPendingMemos();
    if (FEditing && FHandler)
        FHandler->ReleaseLock();
    FEditing = false;
}

void TXBaseDataSet::InternalPost()
{
    DBFObject &h = *FHandler;
    TRecordBuffer buffer = ActiveBuffer();
    {
        RecordOn on(h, buffer);
        // An insert appends the buffer as a new record. An edit writes it back to the record
        // number kept in the buffer's info block.
        if (State() == dsInsert) {
            h.AppendRec();
        } else {
            // Reads since the edit began (the grid's, the cursor's) cleared
            // the table's mark of a changed record; the index keys of the
            // record are brought up to date only with it.
            h.SetRecordModified();
            h.PutRec(BufferRecNo(buffer));
        }
    }
    // The lock is released only after the write, so no other user can change the record in
    // between.
    if (FEditing)
        h.ReleaseLock();
    FEditing = FAtStart = FAtEnd = false;
}

void TXBaseDataSet::InternalAddRecord(TRecordBuffer buffer, bool)
{
    {
        RecordOn on(*FHandler, buffer);
        FHandler->AppendRec();
    }
    FEditing = FAtStart = FAtEnd = false;
}

// The caller must have a RecordOn active, since the reads here replace the handler's current
// record. Deleted records are made reachable for the second read, and the caller's UseDeleted
// setting is restored and the lock released on both the normal and the error path.
void TXBaseDataSet::MarkDeleted(std::int32_t n, bool deleted)
{
    DBFObject &h = *FHandler;
    h.GetRec(n);
    // Another user editing the record would write it back with the old mark.
    if (!h.LockRecord())
        DatabaseError("Record is locked by another user");
    h.SetUseDeleted(true);
    try {
        h.GetRec(n);
        if (deleted)
            h.DeleteRec();
        else
            h.UndeleteRec();
    } catch (...) {
        h.SetUseDeleted(FUseDeleted);
        h.ReleaseLock();
        throw;
    }
    h.SetUseDeleted(FUseDeleted);
    h.ReleaseLock();
}

void TXBaseDataSet::InternalDelete()
{
    DBFObject &h = *FHandler;
    const std::int32_t n = BufferRecNo(ActiveBuffer());
    // Uses the handler's own buffer, so the active dataset buffer is not overwritten while the
    // record is marked.
    RecordOn own(h, h.RecordBuffer());
    MarkDeleted(n, true);
    // After the delete the handler rereads its position. A deleted record that has dropped out of
    // view leaves it at the end, and it then steps back to the prior record.
    h.GetRec(xbgrCurrent);
    if (h.Eof())
        h.GetRec(xbgrPrior);
    FAtStart = FAtEnd = false;
}

void TXBaseDataSet::RecallRecord()
{
    CheckActive();
    // Only a shown record in browse state can be recalled; otherwise the call does nothing.
    if (IsEmpty() || State() != dsBrowse)
        return;
    DBFObject &h = *FHandler;
    const std::int32_t n = BufferRecNo(ActiveBuffer());
    RecordOn own(h, h.RecordBuffer());
    MarkDeleted(n, false);
    // The first byte of a dBase record is its deletion mark; a space means not deleted, so the
    // shown row agrees with the file without a reread.
    ActiveBuffer()[0] = ' ';
}

// Rereads the shown record from disk and rebuilds the filter's record set, since other users may
// have changed either.
void TXBaseDataSet::InternalRefresh()
{
    if (RecordLoaded()) {
        RecordOn own(*FHandler, FHandler->RecordBuffer());
        FHandler->GetRec(BufferRecNo(ActiveBuffer()));
    }
    FHandler->RebuildFilterSet();
}

// ---------------------------------------------------------------- field data

std::int32_t TXBaseDataSet::TableFieldNo(const TField *field) const
{
    // Returns 0 for calculated fields and for any number outside the map, and callers treat 0 as
    // no table field.
    const int i = field->FieldNo() - 1;
    return i >= 0 && i < static_cast<int>(FTableFieldNo.size()) ? FTableFieldNo[static_cast<size_t>(i)] : 0;
}

TRecordBuffer TXBaseDataSet::GetActiveRecBuf()
{
    // During Lookup every field reads from the spare buffer holding the found record, whatever the
    // state.
    if (FLookupBuffer)
        return FLookupBuffer;
    switch (State()) {
    case dsBrowse: return RecordLoaded() ? ActiveBuffer() : nullptr;
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsSetKey: return FKeyBuffer.empty() ? nullptr : FKeyBuffer.data();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FHandler ? FHandler->Record() : nullptr;
    // Old values come from the before image only while an edit holds the record lock; otherwise
    // the active buffer already is the old record.
    case dsOldValue: return FEditing && FHandler ? FHandler->BeforeImage() : ActiveBuffer();
    default: return nullptr;
    }
}

bool TXBaseDataSet::GetFieldData(TField *field, void *buffer)
{
    TRecordBuffer record = GetActiveRecBuf();
    if (!record || !FHandler)
        return false;
    // Calculated and lookup fields (FieldNo below 1) live in the calculated area: one byte that is
    // nonzero when there is a value, then DataSize bytes of data.
    if (field->FieldNo() < 1) {
        const TDataSetState st = State();
        if (st != dsBrowse && st != dsEdit && st != dsInsert && st != dsCalcFields && !FLookupBuffer)
            return false;
        const char *p = record + FCalcOffset + field->Offset();
        if (!p[0])
            return false;
        if (buffer)
            std::memcpy(buffer, p + 1, static_cast<size_t>(field->DataSize()));
        return true;
    }
    const std::int32_t n = TableFieldNo(field);
    if (n == 0)
        return false;
    DBFObject &h = *FHandler;
    RecordOn on(h, record);
    if (buffer)
        std::memset(buffer, 0, static_cast<size_t>(field->DataSize()));
    switch (field->DataType()) {
    case ftString: {
        // The field translates what it reads and writes (Translate).
        const std::string text = h.StringGet(n);
        // An empty string reads as a null field.
        if (text.empty())
            return false;
        if (buffer)
            std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(field->Size())));
        return true;
    }
    case ftSmallint: {
        const std::int32_t v = WholeNumber(h.NumberGet(n), -32768, 32767, field);
        if (buffer)
            Store<std::int16_t>(buffer, static_cast<std::int16_t>(v));
        return true;
    }
    case ftInteger: {
        // Table numbers outside the target type's range raise an error through WholeNumber instead
        // of wrapping.
        const std::int32_t v = WholeNumber(h.NumberGet(n), -2147483648.0, 2147483647.0, field);
        if (buffer)
            Store<std::int32_t>(buffer, v);
        return true;
    }
    case ftBoolean:
        if (buffer)
            Store<std::int16_t>(buffer, h.LogicGet(n) ? 1 : 0);
        return true;
    case ftFloat:
        if (buffer)
            Store<double>(buffer, h.NumberGet(n));
        return true;
    case ftDateTime:
        if (buffer)
            Store<double>(buffer, h.NumberGet(n) / kMsPerDay - kDateDelta);
        return true;
    case ftDate: {
        std::string text = h.FieldGet(n);
        // Trailing spaces are cut, so an all-blank date becomes empty and reads as null, as does
        // "00000000".
        text.erase(platform::TrimRight(text).size());
        if (text.size() != 8 || text == "00000000")
            return false;
        // Eight characters that are not a date are a damaged field, not an
        // empty one.
        bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int y = digits ? std::stoi(text.substr(0, 4)) : 0;
        const int m = digits ? std::stoi(text.substr(4, 2)) : 0;
        const int d = digits ? std::stoi(text.substr(6, 2)) : 0;
        if (!digits || !platform::IsValidDate(y, m, d))
            xbError(xbeFieldType, xbNoSubCode,
                    "Invalid date in field " + xbFileStem(h.FileName()) + "->" + h.FieldName(n) + " (" + text + ")");
        if (buffer)
            Store<std::int32_t>(buffer, platform::DateNumber(y, m, d));
        return true;
    }
    case ftMemo:
    // A memo or blob counts as present when the field's number is nonzero; the contents are read
    // through THCBlobStream.
    case ftBlob:
        return h.NumberGet(n) != 0;
    default:
        return true;
    }
}

// True when the table field holds only spaces or nothing; calculated fields, a missing record or a
// closed table give false.
bool TXBaseDataSet::FieldBlank(TField *field)
{
    TRecordBuffer record = GetActiveRecBuf();
    const std::int32_t n = field ? TableFieldNo(field) : 0;
    if (!record || !FHandler || n == 0)
        return false;
    DBFObject &h = *FHandler;
    RecordOn on(h, record);
    const std::string text = h.FieldGet(n);
    return text.find_first_not_of(' ') == std::string::npos;
}

void TXBaseDataSet::SetFieldData(TField *field, const void *buffer)
{
    // Any state outside this list is refused before anything is written.
    const TDataSetState st = State();
    if (st != dsEdit && st != dsInsert && st != dsSetKey && st != dsCalcFields && st != dsFilter &&
        st != dsNewValue && st != dsInternalCalc)
        DatabaseError("Dataset not in edit or insert mode");
    // In set-key state only fields of the master index tag can be set, unless the table has no
    // fields.
    if (st == dsSetKey && (field->FieldNo() < 0 || (FHandler && FHandler->FieldCount() > 0 && !IsIndexField(field))))
        DatabaseErrorFmt("Field '%s' is not indexed and cannot be modified", field->DisplayName());
    TRecordBuffer record = GetActiveRecBuf();
    if (!record || !FHandler)
        return;
    if (field->FieldNo() > 0) {
        if (st == dsCalcFields)
            DatabaseError("Dataset not in edit or insert mode");
        if (field->ReadOnly() && st != dsSetKey && st != dsFilter)
            DatabaseErrorFmt("Field '%s' cannot be modified", field->DisplayName());
        // Validate runs before the write, so a value it refuses leaves the record unchanged.
        field->Validate(buffer);
        const std::int32_t n = TableFieldNo(field);
        // Internal calculated fields are validated but never written to the table.
        if (field->FieldKind() != fkInternalCalc && n > 0) {
            DBFObject &h = *FHandler;
            RecordOn on(h, record);
            const TFieldType type = field->DataType();
            if (type == ftString) {
                // A string buffer is read up to its first zero byte; no buffer writes an empty
                // string.
                h.StringPut(n, buffer ? std::string(static_cast<const char *>(buffer)) : std::string());
            } else if (!buffer) {
                // No value: a blank field (no date, no number).
                if (type != ftMemo && type != ftBlob)
                    h.FieldPut(n, std::string());
            } else {
                switch (type) {
                case ftSmallint: h.NumberPut(n, Load<std::int16_t>(buffer)); break;
                case ftInteger: h.NumberPut(n, Load<std::int32_t>(buffer)); break;
                case ftFloat: h.NumberPut(n, Load<double>(buffer)); break;
                // The reverse of the read: platform day 1.0 becomes (1 + 693594) * 86400000 ms,
                // rounded to a whole millisecond.
                case ftDateTime: h.NumberPut(n, std::round((Load<double>(buffer) + kDateDelta) * kMsPerDay)); break;
                case ftBoolean: h.LogicPut(n, Load<std::int16_t>(buffer) != 0); break;
                case ftDate: {
                    int y, m, d;
                    platform::DecodeDateNumber(Load<std::int32_t>(buffer), y, m, d);
                    // Only years 1 to 9999 fit the eight-digit form written below, so other years
                    // are refused.
                    if (y < 1 || y > 9999)
                        DatabaseErrorFmt("Date out of range for field '%s'", field->DisplayName());
                    char text[16];
                    std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
                    h.FieldPut(n, text);
                    break;
                }
                default: break;
                }
            }
        }
    } else {
        // Calculated values go to the field's slot in the calculated area; the first byte is set
        // to 1 when there is a value and 0 when there is none.
        char *p = record + FCalcOffset + field->Offset();
        p[0] = buffer ? 1 : 0;
        if (buffer)
            std::memcpy(p + 1, buffer, static_cast<size_t>(field->DataSize()));
    }
    // Only edit, insert and internal calculation states tell the fields about the change; key,
    // filter, calculation and new-value writes do not.
    if (st != dsSetKey && st != dsCalcFields && st != dsFilter && st != dsNewValue)
        DataEvent(deFieldChange, field);
}

std::string TXBaseDataSet::Translate(const std::string &src, bool toOem)
{
    // With translation off, or for an empty string, the input comes back as it is; otherwise the
    // output has the same length as the input.
    if (!FTranslateASCII || src.empty())
        return src;
    std::string out(src.size(), '\0');
    if (toOem)
        SysCharToOemBuff(src.data(), out.data(), static_cast<std::uint32_t>(src.size()));
    else
        SysOemToCharBuff(src.data(), out.data(), static_cast<std::uint32_t>(src.size()));
    return out;
}

// Converts the strings in a key value, including those nested in arrays, to the table's character
// set; other value types pass through as they are.
Variant TXBaseDataSet::ToOem(const Variant &value)
{
    if (!FTranslateASCII)
        return value;
    if (value.IsArray()) {
        std::vector<Variant> items;
        for (const Variant &v : value.Items())
            items.push_back(ToOem(v));
        return Variant(std::move(items));
    }
    if (value.type() == Variant::Type::String)
        return Variant(Translate(value.AsString(), true));
    return value;
}

std::unique_ptr<TStream> TXBaseDataSet::CreateBlobStream(TField *field, TBlobStreamMode mode)
{
    return std::make_unique<THCBlobStream>(field, mode);
}

// ---------------------------------------------------------------- searching

bool TXBaseDataSet::Locate(const std::string &keyFields, const Variant &keyValues, TLocateOptions options)
{
    CheckActive();
    CheckBrowseMode();
    DBFObject &h = *FHandler;
    // The record shown now is kept, so the handler can go back to it when the search fails.
    const std::int32_t saved = RecordLoaded() ? BufferRecNo(ActiveBuffer()) : 0;
    bool found;
    {
        RecordOn own(h, h.RecordBuffer());
        FAtStart = FAtEnd = false;
        // The position flags are cleared because the handler is about to sit on a real record.
        found = h.Locate(keyFields, ToOem(keyValues), (options & loPartialKey) != 0,
                         (options & loCaseInsensitive) != 0);
        if (!found && saved > 0)
            h.GetRec(saved);
    }
    // Only a match scrolls the dataset; a miss leaves the shown record, but the handler has moved,
    // so the cursor notice is still sent.
    if (found) {
        DoBeforeScroll();
        ResyncBuffers(true);
        DoAfterScroll();
    } else {
        CursorPosChanged();
    }
    return found;
}

Variant TXBaseDataSet::Lookup(const std::string &keyFields, const Variant &keyValues, const std::string &resultFields)
{
    CheckActive();
    CheckBrowseMode();
    DBFObject &h = *FHandler;
    const std::int32_t saved = RecordLoaded() ? BufferRecNo(ActiveBuffer()) : 0;
    // The found record is copied into the framework's temporary buffer, and FinishRecord stamps it
    // so calculated fields can be computed from it.
    TRecordBuffer spare = TempBuffer();
    Variant result;
    bool found;
    {
        RecordOn own(h, h.RecordBuffer());
        found = h.Locate(keyFields, ToOem(keyValues), false, false);
        if (found)
            std::memcpy(spare, h.Record(), static_cast<size_t>(FRecordLength));
    }
    if (found) {
        FinishRecord(spare);
        // While FLookupBuffer is set, field values come from the found record instead of the
        // active one; it is cleared on every path out.
        FLookupBuffer = spare;
        try {
            const std::vector<std::string> names = SplitList(resultFields);
            // One result field gives its value alone; several, or none, give an array of values.
            if (names.size() == 1) {
                result = FieldByName(names[0])->Value();
            } else {
                std::vector<Variant> values;
                for (const std::string &name : names)
                    values.push_back(FieldByName(name)->Value());
                result = Variant(std::move(values));
            }
        } catch (...) {
            FLookupBuffer = nullptr;
            throw;
        }
        FLookupBuffer = nullptr;
    }
    // The handler goes back to the record shown before the search, so the dataset position does
    // not change.
    if (saved > 0) {
        RecordOn own(h, h.RecordBuffer());
        h.GetRec(saved);
    }
    CursorPosChanged();
    return result;
}

// ---------------------------------------------------------------- filters

void TXBaseDataSet::ApplyFilter(const std::string &text, platform::TFilterOptions options)
{
    // The expression is converted to the table's character set. Partial comparison stays on unless
    // foNoPartialCompare is set.
    FHandler->SetFilterExpression(Translate(text, true), (options & foCaseInsensitive) != 0,
                                  (options & foNoPartialCompare) == 0);
}

// Asks the filter event only while the dataset is open, filtered and has an event set; in every
// other case records pass.
bool TXBaseDataSet::FilterRecord()
{
    if (!FHandler || !Active() || !Filtered() || !OnFilterRecord())
        return true;
    return AskFilterRecord();
}

// The expression is installed before the handler's filter is turned on, so it never filters with a
// stale expression. An open dataset always goes to the first record, even when the setting did not
// change.
void TXBaseDataSet::DoSetFiltered(bool value)
{
    if (!FHandler || !Active()) {
        TDataSet::DoSetFiltered(value);
        return;
    }
    CheckBrowseMode();
    if (value != Filtered()) {
        if (value)
            ApplyFilter(Filter(), FilterOptions());
        TDataSet::DoSetFiltered(value);
        FHandler->EnableFilter(value);
    }
    First();
}

void TXBaseDataSet::SetFilterText(const std::string &text)
{
    // On a filtered open dataset the new expression is applied before the property changes, so an
    // expression the handler refuses leaves the old text in place.
    if (FHandler && Active() && Filtered()) {
        CheckBrowseMode();
        ApplyFilter(text, FilterOptions());
        FHandler->EnableFilter(true);
        TDataSet::SetFilterText(text);
        First();
        return;
    }
    TDataSet::SetFilterText(text);
}

void TXBaseDataSet::DoSetFilterOptions(platform::TFilterOptions value)
{
    if (FHandler && Active() && Filtered()) {
        CheckBrowseMode();
        ApplyFilter(Filter(), value);
        FHandler->EnableFilter(true);
        TDataSet::DoSetFilterOptions(value);
        First();
        return;
    }
    TDataSet::DoSetFilterOptions(value);
}

void TXBaseDataSet::DoSetOnFilterRecord(TFilterRecordEvent ev)
{
    if (FHandler && Active() && Filtered()) {
        CheckBrowseMode();
        TDataSet::DoSetOnFilterRecord(std::move(ev));
        First();
        return;
    }
    TDataSet::DoSetOnFilterRecord(std::move(ev));
}

// ---------------------------------------------------------------- indexes

std::string TXBaseDataSet::IndexFileName(const std::string &name) const
{
    // An entry "cust" with no extension or directory becomes "cust.NDX" in the table's directory.
    std::string full = xbTrimSpaces(name);
    if (!HasExtension(full))
        full += ".NDX";
    if (!HasDirectory(full))
        full = TableDirectory() + full;
    return full;
}

void TXBaseDataSet::OpenIndexList()
{
    // Does nothing without entries, which leaves any index files already open on the handler.
    if (FIndexFiles.empty() || !FHandler)
        return;
    DBFObject &h = *FHandler;
    // All open index files are closed first, so the handler ends up with exactly the listed ones.
    // Blank entries are skipped, and a missing or failing file stops the loop with an error.
    h.CloseIndexFiles();
    for (const std::string &entry : FIndexFiles) {
        if (xbTrimSpaces(entry).empty())
            continue;
        const std::string full = IndexFileName(entry);
        if (!std::filesystem::is_regular_file(SysFindFileNoCase(full)))
            DatabaseErrorFmt("Cannot find file %s", full);
        const int result = h.OpenIndexFile(full);
        // The handler reports -1 for a file that is already open and any other nonzero value for
        // another failure.
        if (result == -1)
            DatabaseErrorFmt("Index file %s already open", full);
        if (result != 0)
            DatabaseErrorFmt("Error getting %s", full);
    }
    UpdateIndexDefs();
}

void TXBaseDataSet::SetIndexFiles(const std::vector<std::string> &value)
{
    // The index definitions are cleared and marked stale; an empty list also clears the index
    // name, since no tag can be selected.
    FIndexDefs.Clear();
    FIndexDefs.Updated = false;
    FIndexFiles = value;
    if (FIndexFiles.empty())
        FIndexName.clear();
    if (!FHandler || !Active())
        return;
    CheckBrowseMode();
    if (FIndexFiles.empty()) {
        // No index files: record order.
        FHandler->CloseIndexFiles();
        UpdateIndexDefs();
        First();
        return;
    }
    OpenIndexList();
    if (!FIndexName.empty())
        FHandler->SetMasterTag(FIndexName, false);
    First();
}

void TXBaseDataSet::SetIndexName(const std::string &value)
{
    if (!FHandler || !Active()) {
        FIndexName = value;
        return;
    }
    CheckBrowseMode();
    DBFObject &h = *FHandler;
    // The shown record is noted, so the same record can stay shown under the new order.
    const std::int32_t current = RecordLoaded() ? BufferRecNo(ActiveBuffer()) : 0;
    h.SetMasterTag(value, false);
    FIndexName = value;
    bool outOfView = true;
    if (current >= 1) {
        RecordOn own(h, h.RecordBuffer());
        h.GetRec(current);
        // The record must still be in view and inside the table under the new tag; otherwise, or
        // if the dataset was before the first record, it goes to the first record.
        outOfView = h.OutOfView() || h.Eof() || h.Bof();
    }
    // A new tag changes the key the master range is built on, so the range is set again.
    ApplyMasterRange(true);
    if (outOfView || FAtStart) {
        First();
        return;
    }
    FAtStart = FAtEnd = false;
    ResyncBuffers(true);
    DoAfterScroll();
}

std::string TXBaseDataSet::FieldList(XBobjIndexTag *tag) const
{
    // Gives the tag's key field names as one list, or an empty string when there is no tag or key
    // handler.
    return tag && tag->KeyHandler() ? tag->KeyHandler()->CollectNames(xbTableFieldVarKind) : std::string();
}

bool TXBaseDataSet::IsIndexField(TField *field)
{
    if (!FHandler || !FHandler->MasterTag())
        return false;
    // Names are compared without regard to case.
    const std::string name = SysUpperCase(field->FieldName());
    for (const std::string &item : SplitList(FieldList(FHandler->MasterTag())))
        if (SysUpperCase(item) == name)
            return true;
    return false;
}

void TXBaseDataSet::UpdateIndexDefs()
{
    // The flag lets CheckActive pass while busy, since the tags are read during index work.
    FIndexDefsUpdating = true;
    FIndexDefs.Clear();
    if (FHandler) {
        for (int n = 1;; ++n) {
            XBobjIndexTag *tag = FHandler->TagByNumber(n);
            if (!tag)
                break;
            const std::string expression = tag->KeyExpressionText();
            // A key containing '(' is treated as an expression index and kept as it is. Otherwise
            // spaces are dropped and '+' or '-' become ';', so "LAST + FIRST" becomes
            // "LAST;FIRST".
            if (expression.find('(') != std::string::npos) {
                FIndexDefs.Add(tag->TagName(), expression, ixExpression);
                continue;
            }
            std::string fields;
            for (char c : expression) {
                if (c == ' ')
                    continue;
                fields += c == '+' || c == '-' ? ';' : c;
            }
            FIndexDefs.Add(tag->TagName(), fields);
        }
    }
    FIndexDefs.Updated = true;
    FIndexDefsUpdating = false;
}

std::string TXBaseDataSet::IndexTagName(int n)
{
    CheckActive();
    XBobjIndexTag *tag = FHandler->TagByNumber(n);
    return tag ? tag->TagName() : std::string();
}

std::string TXBaseDataSet::IndexTagExpression(int n)
{
    CheckActive();
    XBobjIndexTag *tag = FHandler->TagByNumber(n);
    return tag ? tag->KeyExpressionText() : std::string();
}

// Tags are numbered from 1, and the first number with no tag ends the count.
int TXBaseDataSet::IndexTagCount()
{
    CheckActive();
    int n = 0;
    while (FHandler->TagByNumber(n + 1))
        ++n;
    return n;
}

// ---------------------------------------------------------------- ranges and master/detail

void TXBaseDataSet::SetRange(const std::string &low, const std::string &high, bool firstFlag, bool partial,
                             bool secondFlag)
{
    CheckBrowseMode();
    // Bounds come in the program's character set and are translated for the table.
    FHandler->SetRange(Translate(low, true), Translate(high, true), firstFlag, partial, secondFlag);
    First();
}

void TXBaseDataSet::CancelRange()
{
    CheckBrowseMode();
    // Empty bounds remove the range; the dataset moves to the first record only when the handler
    // reports that a range was removed.
    if (FHandler->SetRange(std::string(), std::string(), true, true, true))
        First();
}

// Builds the detail index key from the master's current link field values. It is false while the
// master is inserting, since its values are not stored yet.
bool TXBaseDataSet::MasterKey(std::string &key)
{
    DBFObject &h = *FHandler;
    XBobjIndexTag *tag = h.MasterTag();
    if (!tag)
        DatabaseErrorFmt("Master/Detail relation failed, no index open for %s", FTableName);
    TDataSet *master = FMasterLink.DataSet();
    if (master->State() == dsInsert)
        return false;
    std::vector<Variant> values;
    for (TField *f : FMasterLink.Fields())
        values.push_back(f->Value());
    // The link fields pair with the first key fields of the tag in order: two master fields
    // against tag fields "CUST;DATE;NO" use "CUST;DATE". Fewer key fields than link fields is an
    // error.
    const std::vector<std::string> keyFields = SplitList(FieldList(tag));
    if (keyFields.size() < values.size())
        DatabaseErrorFmt("Master/Detail relation failed, field missmatch for %s", FTableName);
    std::string names;
    for (size_t i = 0; i < values.size(); ++i)
        names += (i ? ";" : "") + keyFields[i];
    // The values go into a scratch record as the program sees them; the
    // range translates the key.
    std::vector<char> scratch(static_cast<size_t>(FRecordLength) + 1, ' ');
    h.FillRecord(scratch.data(), names, values.size() == 1 ? values[0] : Variant(values));
    XBobjIndexKeyData value(xbKeyRoom);
    {
        RecordOn on(h, scratch.data());
        tag->KeyEvaluate(value);
    }
    key = value.AsString();
    return true;
}

// Does nothing without an open handler, an active link with fields, or a master that has records.
// A false MasterKey also leaves the current range in place.
void TXBaseDataSet::ApplyMasterRange(bool atOpen)
{
    if (!FHandler || !FMasterLink.Active() || FMasterLink.Fields().empty())
        return;
    TDataSet *master = FMasterLink.DataSet();
    if (!master || master->IsEmpty())
        return;
    std::string key;
    if (!MasterKey(key))
        return;
    // At opening the key is translated here and goes straight to the handler. Later calls use
    // SetRange, which translates the key itself and moves to the first record.
    if (atOpen) {
        const std::string oem = Translate(key, true);
        FHandler->SetRange(oem, oem, true, true, true);
    } else {
        SetRange(key, key, true, true, true);
    }
}

void TXBaseDataSet::MasterChanged()
{
    if (!FHandler || !Active())
        return;
    ApplyMasterRange(false);
}

// When the master link is disabled the detail shows all its records again.
void TXBaseDataSet::MasterDisabled()
{
    if (!FHandler || !Active())
        return;
    CancelRange();
}

// ---------------------------------------------------------------- whole-table operations

void TXBaseDataSet::CopyTable(const std::string &fileName, const std::string &key)
{
    CheckBrowseMode();
    // FBusy 2 makes CheckActive refuse other work during the copy, and controls are off so nothing
    // repaints in between.
    FBusy = 2;
    DisableControls();
    try {
        FHandler->CopyTable(fileName, key);
    } catch (...) {
        FBusy = 0;
        EnableControls();
        try {
            First();
        } catch (...) {
        }
        throw;
    }
    FBusy = 0;
    EnableControls();
    First();
}

void TXBaseDataSet::EmptyTable()
{
    CheckBrowseMode();
    // The handler empties the table, and the dataset then moves to the first record of what is
    // left.
    FHandler->EmptyTable();
    First();
}
