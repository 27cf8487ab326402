#include "xbase/DbfTable.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>

#include "xbase/SystemLayer.h"
#include "xbase/FileSwap.h"
#include "xbase/Messages.h"
#include "xbase/Encryption.h"
#include "xbase/ErrorTable.h"
#include "xbase/Common.h"
#include "xbase/BasicTypes.h"

namespace {

std::uint32_t GetU32(const std::uint8_t *p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t GetU16(const std::uint8_t *p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void PutU32(std::uint8_t *p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// A run of record reads is served from windows of up to this many bytes.
constexpr std::int32_t kReadWindow = 32768;

} // namespace

std::string TxbDBFFieldDesc::FieldName() const
{
    return std::string(Name, strnlen(Name, sizeof(Name)));
}

// ---------------------------------------------------------------- opening

XBO_dBaseDBF::XBO_dBaseDBF(const std::string &fileName, const std::string &password, bool readWrite,
                           bool shared)
    : XBO_DiskFile(xbDefaultExt(xbTrimSpaces(fileName), ".DBF"), readWrite, shared)
{
    FReadPassword = password;
    FWritePassword = password;
    XBO_dBaseDBF::SetLockProtocol(TxbLokProtocol::Default);
    // A swap of the table's files a stopped process left half done is
    // finished first: its table and memo belong together only afterwards.
    xbFinishSwap(FileName());
    XBO_dBaseDBF::OpenFile();
    // A record write a stopped process left half done goes back before
    // anything is read: the table's bytes first (its header among them),
    // then the memo's, once the header says which memo file it has.
    FJournal = std::make_unique<TxbRollbackJournal>(*this, FShared);
    const bool turn = FJournal->LookUnderTurn();
    try {
        PutBackLeftTable();
        Open();
        PutBackLeftMemo();
    } catch (...) {
        if (turn)
            FJournal->LeaveTurn();
        throw;
    }
    if (turn)
        FJournal->LeaveTurn();
}

void XBO_dBaseDBF::PutBackLeftTable()
{
    if (!FJournal->PendingFor(TxbRollbackJournal::kTableRole))
        return;
    try {
        FJournal->PutBack(*this, TxbRollbackJournal::kTableRole);
    } catch (const std::exception &e) {
        throw EXBaseError(xbFormat(SxbWriteCutShort, {FileName(), e.what()}));
    }
    InvalidateCache();
}

void XBO_dBaseDBF::PutBackLeftMemo()
{
    if (!FJournal->PendingFor(TxbRollbackJournal::kMemoRole))
        return;
    XBobjMemo *memo = nullptr;
    try {
        memo = MemoFile();
    } catch (const std::exception &) {
        // No memo file to take the bytes (it is gone since).
    }
    if (!memo) {
        FJournal->Forget(TxbRollbackJournal::kMemoRole);
        return;
    }
    try {
        FJournal->PutBack(*memo, TxbRollbackJournal::kMemoRole);
    } catch (const std::exception &e) {
        throw EXBaseError(xbFormat(SxbWriteCutShort, {FileName(), e.what()}));
    }
    memo->ForgetCached();
}

XBO_dBaseDBF::TxbWriteTurn::TxbWriteTurn(XBO_dBaseDBF &table) : FTable(table)
{
    TxbRollbackJournal *journal = table.FJournal.get();
    if (!journal)
        return;
    journal->TakeTurn();
    try {
        // A shared table: another writer may have stopped since the last
        // write; one held alone: only this process's own write that could
        // not be put back (LeftUnderWay).
        if (table.FShared || journal->LeftUnderWay()) {
            journal->Look();
            if (journal->Pending()) {
                table.PutBackLeftTable();
                table.PutBackLeftMemo();
                table.PutBackOwnFiles();
                table.Refresh();
            }
        }
    } catch (...) {
        journal->LeaveTurn();
        throw;
    }
}

XBO_dBaseDBF::TxbWriteTurn::~TxbWriteTurn()
{
    if (FTable.FJournal)
        FTable.FJournal->LeaveTurn();
}

XBO_dBaseDBF::~XBO_dBaseDBF()
{
    // A destructor cannot report: whatever fails here is lost, as it would be
    // for a program that ends without closing. CloseTable reports it.
    try {
        XBO_dBaseDBF::CloseTable();
    } catch (...) {
    }
}

void XBO_dBaseDBF::CloseTable()
{
    TxbFirstFailure failure;
    failure.Run([&] {
        if (FHeaderDirty && !Closed()) {
            FTableLocked = false;
            Refresh();
            WriteHeader();
        }
    });
    FHeaderDirty = 0;
    if (FMemo) {
        failure.Run([&] { FMemo->Close(); });
        FMemo.reset();
    }
    XBO_dBaseDBF::Close();
    if (FJournal)
        FJournal->Close();
    failure.Rethrow();
}

void XBO_dBaseDBF::Fail(int code, int subcode, const std::string &info)
{
    ReportError(code, subcode, info);
    xbRaiseError(code, subcode, info);
}

void XBO_dBaseDBF::OpenFile()
{
    InvalidateCache();
    FLastRead = -1;
    XBO_DiskFile::OpenFile();
}

void XBO_dBaseDBF::Open()
{
    ReadHeaderAndDescriptors();

    const std::int32_t n = FRecordLength + 1;
    FRecordBuffer.assign(static_cast<size_t>(n), ' ');
    FRecordBuffer[static_cast<size_t>(FRecordLength)] = 0x1A;
    FSavedRecord.assign(static_cast<size_t>(n), ' ');
    FScrambleBuffer.assign(static_cast<size_t>(n), ' ');
    FRecord = FRecordBuffer.data();
    FFieldChanged.assign(static_cast<size_t>(FFieldCount) + 1, 0);

    FRecNo = 0;
    FEOF = FBOF = false;
    FChanged = FRecordWritten = FRecordModified = false;
    FExactMatch = FNearMatch = false;
    FUseDeleted = true;
    FState = xbdsNormal;
    FHeaderDirty = 0;
    FSavedStale = false;
    FWindowOn = !FShared;
    MapFile(FileSize());
    FReadsReady = true;
    Refresh();
    RecordEvent(xbevOpened, 0);
}

void XBO_dBaseDBF::ReadHeaderAndDescriptors()
{
    const std::string name = FileName();
    ReadAt(0, FHeader.data(), 32);
    if (LastCount() < 32)
        Fail(1001, xbscDBFHeader, name);

    FVersion = FHeader[0];
    FWorkVersion = FVersion;
    if (FVersion != xbDBFPlain && FVersion != xbDBFVisual && FVersion != xbDBFMemo3 &&
        FVersion != xbDBFMemo4 && FVersion != xbDBFFoxMemo)
        Fail(1001, xbscDBFHeader, name);

    FHeaderLength = GetU16(&FHeader[8]);
    FRecordLength = GetU16(&FHeader[10]);
    FProdIndexFlag = FHeader[28] & 1;
    FMemoFlag = FHeader[28] & 2;
    FBit2Flag = FHeader[28] & 4;
    FStoredStamp = GetU32(&FHeader[16]);
    FScrambled = FHeader[15] != 0;

    if (FScrambled && FReadPassword.empty())
        throw EXBaseEncryption(xbFormat(SxbNoPasswordForEncrypted, {name}));
    if (!FScrambled && !FReadPassword.empty())
        throw EXBaseEncryption(xbFormat(SxbPasswordForUnencrypted, {name}));

    switch (FVersion) {
    case xbDBFMemo3:
    case xbDBFMemo4:
    case xbDBFFoxMemo:
        FHasMemo = true;
        break;
    case xbDBFVisual:
        FHasMemo = FMemoFlag != 0;
        break;
    default:
        FHasMemo = false;
    }

    // The header is checked before anything is sized from it: a zero record
    // length would divide by zero, a header length beyond the file or below
    // the fixed part would read descriptors that are not there.
    const std::int32_t fixedPart = 33 + (FVersion == xbDBFVisual ? xbVisualBacklink : 0);
    const std::int32_t maxRecord = FScrambled ? xbMaxScrambledRecordLength : xbMaxRecordLength;
    const std::int32_t fileSize = FileSize();
    if (FRecordLength < 1 || FRecordLength > maxRecord || FHeaderLength < fixedPart ||
        FHeaderLength > fileSize)
        Fail(1001, xbscDBFHeader, name);

    FDescriptorBytes = FHeaderLength - fixedPart;
    FDescriptors.assign(static_cast<size_t>((FDescriptorBytes + 31) / 32), TxbDBFFieldDesc{});
    std::uint8_t *area = DescriptorArea();
    if (FDescriptorBytes > 0) {
        ReadAt(32, area, FDescriptorBytes);
        if (LastCount() < FDescriptorBytes)
            Fail(1001, xbscDBFHeader, name);
        if (FScrambled)
            xbEncryptBuffer(FReadPassword, area, area, 0, FDescriptorBytes);
    }

    // Descriptors end at the 0x0D (some writers leave slack behind it).
    const std::int32_t room = FDescriptorBytes / 32;
    std::int32_t count = 0;
    while (count < room && area[count * 32] != 0x0D)
        ++count;
    if (count > xbMaxFields)
        Fail(1001, xbscDBFHeader, name);
    FFieldCount = count;

    std::int64_t offset = 1;
    for (std::int32_t i = 1; i <= FFieldCount; ++i) {
        TxbDBFFieldDesc &d = FDescriptors[static_cast<size_t>(i - 1)];
        d.FieldNo = static_cast<std::uint16_t>(i);
        d.Offset = static_cast<std::uint32_t>(offset);
        offset += d.Width();
    }
    if (offset > FRecordLength) {
        // Fields that do not fit the record: with a password this is what a
        // wrong password makes of the descriptors.
        if (FScrambled)
            throw EXBaseEncryption(xbFormat(SxbInvalidPassword, {name}));
        Fail(1001, xbscDBFHeader, name);
    }

    // Some writers of version 0x30 tables leave the memo flag clear although
    // the table has memo fields; their contents are in the .FPT all the same.
    if (FVersion == xbDBFVisual && !FHasMemo)
        for (std::int32_t i = 1; i <= FFieldCount; ++i) {
            const char type = FDescriptors[static_cast<size_t>(i - 1)].Type;
            if (type == 'M' || type == 'G' || type == 'W')
                FHasMemo = true;
        }

    FRecordCount = CountFromFileSize();
}

std::int32_t XBO_dBaseDBF::CountFromFileSize()
{
    const std::int64_t size = FileSize();
    if (size <= FHeaderLength || FRecordLength < 1)
        return 0;
    return static_cast<std::int32_t>((size - FHeaderLength) / FRecordLength);
}

// ---------------------------------------------------------------- descriptors

TxbDBFFieldDesc *XBO_dBaseDBF::FieldDesc(std::int32_t n)
{
    if (n < 1 || n > FFieldCount)
        return nullptr;
    return &FDescriptors[static_cast<size_t>(n - 1)];
}

const TxbDBFFieldDesc *XBO_dBaseDBF::FieldDesc(std::int32_t n) const
{
    if (n < 1 || n > FFieldCount)
        return nullptr;
    return &FDescriptors[static_cast<size_t>(n - 1)];
}

// ---------------------------------------------------------------- header

void XBO_dBaseDBF::Refresh()
{
    if (!FShared) {
        FChanged = false;
        return;
    }
    std::array<std::uint8_t, 32> image;
    ReadAt(0, image.data(), 32);
    if (LastCount() == 32)
        FHeader = image;
    const std::int32_t count = CountFromFileSize();
    const std::uint32_t stamp = GetU32(&FHeader[16]);
    FChanged = count != FRecordCount || stamp != FStoredStamp;
    if (FChanged)
        InvalidateCache();   // another writer was here
    FRecordCount = count;
    FStoredStamp = stamp;
}

void XBO_dBaseDBF::WriteHeader()
{
    if (!FReadWrite || !FHeaderDirty || FTableLocked)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    // The local time is worked out once a second: appends write the header
    // every time.
    thread_local std::time_t lastSecond = -1;
    thread_local std::tm lastTm{};
    if (t != lastSecond) {
        localtime_r(&t, &lastTm);
        lastSecond = t;
    }
    const std::tm &tm = lastTm;
    const std::uint32_t stamp =
        ((static_cast<std::uint32_t>(tm.tm_hour) * 64 + static_cast<std::uint32_t>(tm.tm_min)) * 64 +
         static_cast<std::uint32_t>(tm.tm_sec)) * 1024 + ms;
    FHeader[1] = static_cast<std::uint8_t>((tm.tm_year + 1900) % 100);
    FHeader[2] = static_cast<std::uint8_t>(tm.tm_mon + 1);
    FHeader[3] = static_cast<std::uint8_t>(tm.tm_mday);
    PutU32(&FHeader[4], static_cast<std::uint32_t>(FRecordCount));
    FHeader[28] = static_cast<std::uint8_t>(FProdIndexFlag | FMemoFlag | FBit2Flag);
    PutU32(&FHeader[16], stamp);
    FHeader[15] = FScrambled ? 1 : 0;
    PutU32(&FHeader[20], FUserId);
    WriteAt(0, FHeader.data(), 32);
    FHeaderDirty = 0;
    FStoredStamp = stamp;   // our own write is not another writer's change
}

void XBO_dBaseDBF::BringHeaderCountUp()
{
    if (!FReadWrite || FTableLocked)
        return;
    Refresh();
    if (GetU32(&FHeader[4]) >= static_cast<std::uint32_t>(FRecordCount))
        return;
    FHeaderDirty = 1;
    WriteHeader();
}

// ---------------------------------------------------------------- records

void XBO_dBaseDBF::RecordEvent(std::uint8_t event, std::int32_t)
{
    if (event == xbevAfterRead || event == xbevAfterWrite) {
        FRecordModified = false;
        if (FState != xbdsKeyChange)
            FState = xbdsNormal;
    }
}

void XBO_dBaseDBF::PrepareWrite(std::int32_t, bool) {}

void XBO_dBaseDBF::WriteBeforeRecord() {}

void XBO_dBaseDBF::WriteAfterRecord() {}

void XBO_dBaseDBF::DropWrite() noexcept {}

void XBO_dBaseDBF::EndWrite() noexcept {}

void XBO_dBaseDBF::JoinWrite(TxbRollbackJournal &) {}

void XBO_dBaseDBF::FinishWrite() {}

void XBO_dBaseDBF::PutBackOwnFiles() {}

void XBO_dBaseDBF::RefuseDamaged()
{
    if (Damaged())
        throw EXBaseError(xbFormat(SxbFileDamaged, {FileName()}));
    if (FMemo && FMemo->Damaged())
        throw EXBaseError(xbFormat(SxbFileDamaged, {FMemo->FileName()}));
}

namespace {

// The system's memory page, the unit a kill leaves whole of a write.
const std::int64_t kMemoryPage = std::max<long>(::sysconf(_SC_PAGESIZE), 512);

} // namespace

void XBO_dBaseDBF::WriteWhole(std::int32_t n, bool append)
{
    // What the header write changes in memory, put back with its bytes.
    const std::array<std::uint8_t, 32> header = FHeader;
    const std::uint8_t dirty = FHeaderDirty;
    const std::uint32_t stamp = FStoredStamp;
    const std::int32_t count = FRecordCount;
    const bool changed = FChanged;
    TxbRollbackJournal &journal = *FJournal;
    try {
        BeginUndo();
        journal.Begin(*this, FAutoFlush);
        JoinWrite(journal);
        // A record written over that straddles two memory pages may be cut
        // between them by a kill.
        const std::int64_t at = RecordOffset(n);
        if (!append && at / kMemoryPage != (at + FRecordLength - 1) / kMemoryPage)
            journal.Require();
        if (journal.Required()) {
            // The record's and the header's bytes join the journal's first
            // writing, with what the owner's files keep ahead.
            KeepAhead(at, FRecordLength + (append ? 1 : 0));
            KeepAhead(0, 32);
        }
        WriteBeforeRecord();
        FHeaderDirty = 1;
        WriteRecord(n, append);
        WriteAfterRecord();
        if (!append)
            Refresh();   // another program may have appended meanwhile
        WriteHeader();
        FinishWrite();
        journal.Commit();
    } catch (...) {
        DropWrite();
        // An append cut short leaves no record behind the count: the next
        // open counts records from the file's size.
        if (RollBack() != TxbUndone::Done)
            MarkDamaged();
        journal.Abandon();
        InvalidateCache();
        FHeader = header;
        FHeaderDirty = dirty;
        FStoredStamp = stamp;
        FRecordCount = count;
        FChanged = changed;
        throw;
    }
    EndUndo();
    EndWrite();
}

bool XBO_dBaseDBF::HasIndex()
{
    return false;
}

void XBO_dBaseDBF::GetRec(std::int32_t n)
{
    if (FRecordCount == 0) {
        Refresh();
        if (FRecordCount == 0) {
            FEOF = FBOF = true;
            return;
        }
    }
    if (n == 0)
        return;
    const std::int32_t argument = n;
    FEOF = FBOF = false;
    switch (n) {
    case xbgrCurrent:
        // Nothing read yet: there is no current record to read again.
        if (FRecNo < 1)
            Fail(1002, xbscDBFRecord, FileName());
        n = FRecNo;
        break;
    case xbgrLast:
        n = FRecordCount;
        break;
    case xbgrFirst:
        n = 1;
        break;
    case xbgrPrior:
        // Before the first record (also when none was read yet).
        if (FRecNo <= 1) {
            FBOF = true;
            return;
        }
        n = FRecNo - 1;
        break;
    case xbgrNext:
        n = FRecNo + 1;
        break;
    default:
        if (n < 1)
            Fail(1002, xbscDBFRecord, FileName());
    }
    if (n > FRecordCount) {
        Refresh();
        if (n > FRecordCount) {
            if (n > FRecordCount + 1)
                Fail(1002, xbscDBFRecord, FileName());
            FEOF = true;
            return;
        }
    }
    RecordEvent(xbevBeforeRead, argument);
    ReadRecord(n);
    FRecNo = n;
    RecordEvent(xbevAfterRead, n);
    // The before-image is the record as stored: read when someone asks.
    FSavedStale = true;
    FSavedRecNo = n;
}

void XBO_dBaseDBF::LoadBeforeImage()
{
    FSavedStale = false;
    char *saved = FSavedRecord.data();
    if (FSavedRecNo < 1 || FSavedRecNo > FRecordCount || RecordOffset(FSavedRecNo) + FRecordLength > INT32_MAX) {
        std::memset(saved, ' ', static_cast<size_t>(FRecordLength));
        return;
    }
    try {
        ReadAt(static_cast<std::int32_t>(RecordOffset(FSavedRecNo)), saved, FRecordLength);
        CheckError(xbscDBFRecord);
    } catch (...) {
        FSavedStale = true;
        throw;
    }
    if (FScrambled)
        xbEncryptBuffer(FReadPassword, saved, saved, 0, FRecordLength);
}

void XBO_dBaseDBF::ReadRecord(std::int32_t n)
{
    const std::int64_t offset = RecordOffset(n);
    if (offset + FRecordLength > INT32_MAX)
        Fail(1002, xbscDBFRecord, FileName());
    // The table file's own read path (ReadAt), called without a detour
    // through the virtual table: record reads are the hot loop of scans.
    XBO_dBaseDBF::ReadAt(static_cast<std::int32_t>(offset), FRecord, FRecordLength);
    if (FError != 0)
        CheckError(xbscDBFRecord);   // a short read raises code 221
    if (FScrambled)
        xbEncryptBuffer(FReadPassword, FRecord, FRecord, 0, FRecordLength);
}

// ---------------------------------------------------------------- record reads

std::int32_t XBO_dBaseDBF::ReadAt(std::int32_t offset, void *buffer, std::int32_t count)
{
    if (!FReadsReady || offset < FHeaderLength || count <= 0)
        return XBO_DiskFile::ReadAt(offset, buffer, count);
    if (FMap) {
        FLastRead = offset;
        return XBO_DiskFile::ReadAt(offset, buffer, count);
    }
    if (FWindowOn)
        return WindowRead(offset, buffer, count);
    FLastRead = offset;
    return XBO_DiskFile::ReadAt(offset, buffer, count);
}

std::int32_t XBO_dBaseDBF::WindowRead(std::int32_t offset, void *buffer, std::int32_t count)
{
    const std::int64_t from = offset;
    const std::int64_t to = from + count;
    const bool forward = FLastRead >= 0 && from == FLastRead + FRecordLength;
    const bool backward = FLastRead >= 0 && from == FLastRead - FRecordLength;
    // In a shared table only a run is served from the window: a record read
    // on its own (again, or by number) is read from the file.
    const bool run = forward || backward;
    FLastRead = offset;
    const std::int32_t size = std::max(FRecordLength, kReadWindow / FRecordLength * FRecordLength);
    if (count > size || (FShared && !run))
        return XBO_DiskFile::ReadAt(offset, buffer, count);
    if (!(from >= FCacheStart && to <= FCacheEnd)) {
        // Only a run of neighbouring reads fills a window; a random read would
        // pay for a whole window to use one record of it.
        if (!run)
            return XBO_DiskFile::ReadAt(offset, buffer, count);
        std::int64_t start = from;
        if (backward)
            start = std::max<std::int64_t>(FHeaderLength, to - size);
        if (start + size > INT32_MAX)
            return XBO_DiskFile::ReadAt(offset, buffer, count);
        FCache.resize(static_cast<size_t>(size));
        InvalidateCache();
        const std::int32_t got = XBO_DiskFile::ReadAt(static_cast<std::int32_t>(start), FCache.data(), size);
        FError = 0;   // a window cut short by the end of the file is no error
        FCacheStart = start;
        FCacheEnd = start + got;
        if (from < FCacheStart || from >= FCacheEnd)
            return XBO_DiskFile::ReadAt(offset, buffer, count);
    }
    // Only what the window holds is copied.
    const auto n = static_cast<std::int32_t>(std::min(to, FCacheEnd) - from);
    std::memcpy(buffer, FCache.data() + (from - FCacheStart), static_cast<size_t>(n));
    FError = n < count ? xbeShortRead : 0;
    FLastCount = n;
    FPosition = static_cast<std::int32_t>(to);
    return n;
}

void XBO_dBaseDBF::SetReadWindow(bool on)
{
    FWindowOn = on;
    if (!on) {
        InvalidateCache();
        std::vector<char>().swap(FCache);
    }
}

void XBO_dBaseDBF::WriteRecord(std::int32_t n, bool withEof)
{
    const std::int64_t offset = RecordOffset(n);
    if (offset + FRecordLength + 1 > INT32_MAX)
        Fail(1002, xbscDBFRecord, FileName());
    char *out = FScrambleBuffer.data();
    if (FScrambled)
        xbEncryptBuffer(FWritePassword, FRecord, out, 1, FRecordLength);
    else if (withEof)
        std::memcpy(out, FRecord, static_cast<size_t>(FRecordLength));
    else
        out = FRecord;
    if (withEof)
        out[FRecordLength] = 0x1A;
    WriteAt(static_cast<std::int32_t>(offset), out, FRecordLength + (withEof ? 1 : 0));
}

void XBO_dBaseDBF::AppendRec()
{
    // The append lock: another process appending at the same moment would
    // write at the same offset. Wait on it as for the memo header; a range
    // this table already holds itself (a record lock) can never be had, so
    // that fails at once.
    bool locked = LockAppend();
    if (!locked) {
        const TxbLockRange append = xbAppendLockRange(FLockProtocol);
        locked = WaitForRange(append.Offset, append.Length);
    }
    if (!locked)
        Fail(xbeLockViolation, xbscDiskWrite, FileName());

    const std::int32_t oldRecNo = FRecNo;
    try {
        const TxbWriteTurn turn(*this);
        RecordEvent(xbevBeforeWrite, 0);
        FRecordModified = true;
        Refresh();
        RefuseDamaged();
        const std::int32_t oldCount = FRecordCount;
        FRecord[0] = ' ';
        ++FRecordCount;
        FRecNo = FRecordCount;
        try {
            PrepareWrite(FRecNo, true);
            WriteWhole(FRecNo, true);
        } catch (...) {
            FRecordCount = oldCount;   // nothing was added
            FRecNo = oldRecNo;
            throw;
        }
    } catch (...) {
        ReleaseLock();
        throw;
    }
    // The record is written whole: a lock that cannot be let go is no
    // reason to tell the caller otherwise.
    try {
        ReleaseLock();
    } catch (...) {
    }

    FEOF = FBOF = false;
    RecordEvent(xbevAfterWrite, 0);
    if (FAutoFlush)
        Flush();
    std::memcpy(FSavedRecord.data(), FRecord, static_cast<size_t>(FRecordLength));
    FSavedStale = false;
    FSavedRecNo = FRecNo;
}

void XBO_dBaseDBF::PutRec(std::int32_t n)
{
    // A record number below 1 outside an append (a delete with no current
    // record) would otherwise add a record nobody asked for.
    if (n < 1 && FState != xbdsAppendPending)
        Fail(1002, xbscDBFRecord, FileName());
    if (n > FRecordCount)
        Refresh();   // another process may have appended it
    if (n < 1 || n > FRecordCount || FState == xbdsAppendPending) {
        if (FSavedStale || FSavedRecNo != n) {
            FSavedRecNo = n;
            LoadBeforeImage();
        }
        RecordEvent(xbevBeforeWrite, n);
        AppendRec();
        return;
    }
    // What a stopped writer left goes back before the record is read as
    // stored.
    const TxbWriteTurn turn(*this);
    if (n > FRecordCount)
        Fail(1002, xbscDBFRecord, FileName());   // a stopped writer's append, gone again
    // The record as stored, before it is written over (index upkeep and
    // memo runs compare with it): record n's, also when other records were
    // read since it was.
    if (FSavedStale || FSavedRecNo != n) {
        FSavedRecNo = n;
        LoadBeforeImage();
    }
    RecordEvent(xbevBeforeWrite, n);
    RefuseDamaged();
    PrepareWrite(n, false);
    WriteWhole(n, false);
    FRecNo = n;
    FRecordWritten = true;
    RecordEvent(xbevAfterWrite, n);
    if (FAutoFlush)
        Flush();
    std::memcpy(FSavedRecord.data(), FRecord, static_cast<size_t>(FRecordLength));
    FSavedStale = false;
    FSavedRecNo = n;
}

bool XBO_dBaseDBF::VisitMapped(std::int32_t first, std::int32_t last, void (*visit)(void *, std::int32_t),
                               void *context)
{
    struct Each {
        XBO_dBaseDBF *table;
        void (*visit)(void *, std::int32_t);
        void *context;
        static void Run(void *p, std::int32_t n, const char *record, std::int32_t count)
        {
            auto &e = *static_cast<Each *>(p);
            XBO_dBaseDBF &t = *e.table;
            // The record sixteen ahead is asked for while this one is
            // visited (an address past the records is only a hint).
            const std::ptrdiff_t ahead = 16 * static_cast<std::ptrdiff_t>(t.FRecordLength);
            for (std::int32_t k = 0; k < count; ++k, ++n, record += t.FRecordLength) {
                __builtin_prefetch(record + ahead);
                t.FRecord = const_cast<char *>(record);   // read only: visit reads fields
                t.FRecNo = n;
                e.visit(e.context, n);
            }
        }
    } each{this, visit, context};
    return VisitMappedRuns(first, last, Each::Run, &each);
}

bool XBO_dBaseDBF::VisitMappedRuns(std::int32_t first, std::int32_t last,
                                   void (*run)(void *, std::int32_t, const char *, std::int32_t), void *context)
{
    if (!FMap || FScrambled || !FReadsReady)
        return false;
    if (first < 1 || last > FRecordCount)
        Fail(1002, xbscDBFRecord, FileName());
    if (last < first)
        return true;
    const std::int64_t end = RecordOffset(last) + FRecordLength;
    if (end > FMapKnown)
        FMapKnown = FileSize();
    if (end > FMapLength && FMapKnown > FMapLength)
        MapFile(FMapKnown);
    if (!FMap || end > FMapKnown || end > FMapLength)
        return false;
    struct Walk {
        XBO_dBaseDBF *table;
        std::int32_t first, last;
        void (*run)(void *, std::int32_t, const char *, std::int32_t);
        void *context;
        static void Run(void *p)
        {
            auto &w = *static_cast<Walk *>(p);
            XBO_dBaseDBF &t = *w.table;
            const char *record = t.FMap + t.RecordOffset(w.first);
            // The pages of the records are made ready a megabyte at a time,
            // the next one while this one is walked.
            constexpr std::int64_t kReady = 1 << 20;
            const char *const end = t.FMap + t.RecordOffset(w.last) + t.FRecordLength;
            const char *ready = std::min(end, record + kReady);
            SysMappedWillRead(record, static_cast<size_t>(ready - record));
            // Runs stay well inside the megabyte made ready ahead.
            const std::int32_t size = std::clamp<std::int32_t>((kReady / 4) / t.FRecordLength, 1, kVisitRun);
            for (std::int32_t n = w.first; n <= w.last;) {
                const std::int32_t count = std::min(size, w.last - n + 1);
                const std::int64_t bytes = static_cast<std::int64_t>(count) * t.FRecordLength;
                if (record >= ready - kReady / 2 && ready < end) {
                    const char *next = std::min(end, ready + kReady);
                    SysMappedWillRead(ready, static_cast<size_t>(next - ready));
                    ready = next;
                }
                w.run(w.context, n, record, count);
                n += count;
                record += bytes;
            }
        }
    } walk{this, first, last, run, context};
    struct Restore {
        XBO_dBaseDBF *t;
        char *record;
        ~Restore() { t->FRecord = record; }
    } restore{this, FRecord};
    bool read = false;
    try {
        read = SysMappedRun(FMap, static_cast<size_t>(FMapLength), Walk::Run, &walk);
    } catch (...) {
        // What the visit choked on may be the zeros of a file cut behind
        // the mapping: then that is the error.
        if (!MappedStillInFile(end))
            MappedReadCut();
        throw;
    }
    if (!read || !MappedStillInFile(end)) {
        // The file was cut behind the mapping.
        MappedReadCut();
        return false;
    }
    return true;
}

void XBO_dBaseDBF::WillReadRecord(std::int32_t n) const
{
    if (!FMap || n < 1 || n > FRecordCount)
        return;
    const std::int64_t offset = RecordOffset(n);
    if (offset + FRecordLength > std::min(FMapKnown, FMapLength))
        return;
    for (std::int64_t at = 0; at < FRecordLength; at += 64)
        __builtin_prefetch(FMap + offset + at);
}

void XBO_dBaseDBF::ReadPhysical(std::int32_t n)
{
    if (n < 1 || n > FRecordCount)
        Fail(1002, xbscDBFRecord, FileName());
    ReadRecord(n);
    FRecNo = n;
}

void XBO_dBaseDBF::SetPasswords(const std::string &readPassword, const std::string &writePassword)
{
    FReadPassword = readPassword;
    FWritePassword = writePassword;
    if (FMemo)
        FMemo->SetPasswords(readPassword, writePassword);
}

void XBO_dBaseDBF::SetProductionIndex(bool on)
{
    FProdIndexFlag = on ? 1 : 0;
    FHeaderDirty = 1;
    WriteHeader();
}

// ---------------------------------------------------------------- locks

bool XBO_dBaseDBF::LockRecord()
{
    if (FTableLocked) {
        ++FLockCount;
        return true;
    }
    if (FRecNo < 1) {
        FError = 1002;
        return false;
    }
    const TxbLockRange r = xbRecordLockRange(FLockProtocol, FRecNo, HasIndex(), FHeaderLength, FRecordLength);
    return LockRange(r.Offset, r.Length);
}

bool XBO_dBaseDBF::LockAppend()
{
    if (FTableLocked) {
        ++FLockCount;
        return true;
    }
    const TxbLockRange r = xbAppendLockRange(FLockProtocol);
    return LockRange(r.Offset, r.Length);
}

bool XBO_dBaseDBF::LockHeader()
{
    if (FTableLocked) {
        ++FLockCount;
        return true;
    }
    const TxbLockRange r = xbHeaderLockRange(FLockProtocol);
    FTableLocked = LockRange(r.Offset, r.Length);
    if (FTableLocked)
        Refresh();
    return FTableLocked;
}

bool XBO_dBaseDBF::LockTable()
{
    if (FTableLocked) {
        ++FLockCount;
        return true;
    }
    const TxbLockRange r = xbTableLockRange();
    FTableLocked = LockRange(r.Offset, r.Length);
    if (FTableLocked)
        Refresh();
    return FTableLocked;
}

bool XBO_dBaseDBF::ReleaseLock()
{
    if (FTableLocked && FLockCount <= 1) {
        // The last release of a table lock: the deferred header goes out while
        // the lock still keeps other writers away, then the lock is dropped.
        FTableLocked = false;
        try {
            WriteHeader();
        } catch (...) {
            Unlock();
            if (FLockCount > 0)
                FTableLocked = true;
            throw;
        }
        const bool ok = Unlock();
        if (FLockCount > 0)
            FTableLocked = true;
        return ok;
    }
    return Unlock();
}

void XBO_dBaseDBF::SetLockProtocol(TxbLokProtocol protocol)
{
    FLockProtocol = protocol;
    if (FMemo)
        FMemo->SetLockProtocol(protocol);
}

// ---------------------------------------------------------------- files

XBobjMemo *XBO_dBaseDBF::MemoFile()
{
    if (!FMemo && FHasMemo) {
        const std::string name = FileName();
        switch (FVersion) {
        case xbDBFMemo3:
            FMemo = std::make_unique<XBobjMemo>(this, FVersion, FShared, FReadWrite, FReadPassword, name);
            break;
        case xbDBFMemo4:
            FMemo = std::make_unique<XBobjMemo4>(this, FVersion, FShared, FReadWrite, FReadPassword, name);
            break;
        case xbDBFFoxMemo:
        case xbDBFVisual:
            FMemo = std::make_unique<XBobjFXMemo20>(this, FVersion, FShared, FReadWrite, FReadPassword, name);
            break;
        default:
            return nullptr;
        }
        FMemo->SetLockProtocol(FLockProtocol);
        FMemo->SetPasswords(FReadPassword, FWritePassword);
        FMemo->SetScrambled(FScrambled);
    }
    return FMemo.get();
}

void XBO_dBaseDBF::Flush()
{
    if (FHasMemo)
        MemoFile()->Flush();
    XBO_DiskFile::Flush();
    RecordEvent(xbevFlushed, FRecNo);
}

bool XBO_dBaseDBF::Rename(const std::string &newName)
{
    if (FHasMemo)
        MemoFile();
    // The journal is named after the table: made anew under the new name,
    // with the index files it lists, and let go under the old one.
    std::unique_ptr<TxbRollbackJournal> old = std::move(FJournal);
    bool renamed = false;
    try {
        renamed = XBO_DiskFile::Rename(newName);
    } catch (...) {
        FJournal = std::move(old);
        throw;
    }
    FJournal = std::make_unique<TxbRollbackJournal>(*this, FShared);
    if (old) {
        old->HandOver(*FJournal);
        old->Close();
    }
    if (renamed && FMemo)
        FMemo->RenameWithTable(FileName());
    return renamed;
}

void XBO_dBaseDBF::WriteAt(std::int32_t offset, const void *buffer, std::int32_t count)
{
    try {
        XBO_DiskFile::WriteAt(offset, buffer, count);
    } catch (...) {
        InvalidateCache();
        throw;
    }
    if (FError != 0) {
        InvalidateCache();
        return;
    }
    // Keep the read window in step with what was written over it.
    const std::int64_t lo = std::max<std::int64_t>(offset, FCacheStart);
    const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(offset) + count, FCacheEnd);
    if (lo < hi)
        std::memcpy(FCache.data() + (lo - FCacheStart), static_cast<const char *>(buffer) + (lo - offset),
                    static_cast<size_t>(hi - lo));
}

void XBO_dBaseDBF::Truncate(std::int32_t size)
{
    InvalidateCache();
    XBO_DiskFile::Truncate(size);
}
