#pragma once
// The DBF table file: header and field descriptors, one current record in
// memory, record reads by number or by move, overwrite and append, the
// header's record count, date and change stamp, the protocol locks, and the
// memo file that goes with the table.
//
// File layout (little-endian): a 32-byte header, 32-byte field descriptors,
// one 0x0D (for version 0x30 followed by 263 more bytes), then the records,
// each a deletion flag (' ' or '*') and the fields in descriptor order; the
// engine writes one 0x1A behind the last record.
//
// Field access, the table builders and the expression link live in this unit
// too and build on the layout below: a record is FRecordLength bytes at
// FRecord (the deletion flag at 0, field n at its descriptor's Offset), and
// FDescriptors holds FFieldCount TxbDBFFieldDesc entries.
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/DiskFile.h"
#include "xbase/MemoFile.h"
#include "xbase/RollbackJournal.h"

static_assert(std::endian::native == std::endian::little,
              "the stored header and descriptors are read in place as little-endian");

// Header versions the engine opens.
enum : std::uint8_t {
    xbDBFPlain = 0x03,       // no memo
    xbDBFVisual = 0x30,      // memo flag in header byte 28 says whether an .FPT exists
    xbDBFMemo3 = 0x83,       // dBase III, .DBT
    xbDBFMemo4 = 0x8B,       // dBase IV, .DBT with free-block list
    xbDBFFoxMemo = 0xF5,     // FoxPro 2, .FPT
};

// Subcodes of table errors.
enum : int {
    xbscDBFHeader = 1204,   // reading or checking the header and descriptors
    xbscDBFRecord = 1207,   // reading a record, bad record numbers
};

// Table states (FState).
enum : std::uint8_t {
    xbdsNormal = 1,
    xbdsAppendPending = 3,   // PutRec appends
    xbdsReindex = 4,
    xbdsKeyChange = 5,
};

// Events passed to RecordEvent.
enum : std::uint8_t {
    xbevBlanked = 0,
    xbevOpened = 2,
    xbevBeforeRead = 4,
    xbevBeforeWrite = 5,
    xbevAfterRead = 6,
    xbevAfterWrite = 7,
    xbevFlushed = 8,
};

// Move codes of GetRec.
enum : std::int32_t {
    xbgrNext = -1,
    xbgrPrior = -2,
    xbgrFirst = -3,
    xbgrLast = -4,
    xbgrCurrent = -5,
};

// Limits the engine opens: at most 4096 fields, records up to 65519 bytes
// (32767 for a scrambled table).
inline constexpr std::int32_t xbMaxFields = 4096;
inline constexpr std::int32_t xbMaxRecordLength = 65519;
inline constexpr std::int32_t xbMaxScrambledRecordLength = 32767;
// The bytes behind the 0x0D of a version 0x30 header.
inline constexpr std::int32_t xbVisualBacklink = 263;

// One field descriptor as stored (32 bytes). Offset and FieldNo are filled
// in at open; the stored file keeps whatever another program put there.
struct TxbDBFFieldDesc {
    char Name[11];              // upper case, NUL-padded
    char Type;                  // 'C', 'N', 'F', 'D', 'L', 'M', 'B', 'G', 'I', 'T', 'Y', ...
    std::uint32_t Offset;       // in the record; the first field is at 1
    std::uint8_t Length;
    std::uint8_t Decimals;      // for 'C' the high byte of the length
    std::uint8_t Reserved1[8];
    std::uint16_t FieldNo;      // 1 for the first field
    std::uint8_t Reserved2[4];

    // Length in the record ('C' fields carry the high byte in Decimals).
    std::int32_t Width() const { return Type == 'C' ? Length + 256 * Decimals : Length; }
    std::string FieldName() const;
};
static_assert(sizeof(TxbDBFFieldDesc) == 32);

class XBO_dBaseDBF : public XBO_DiskFile {
public:
    // Opens the table. The name gets ".DBF" when it has no extension. A
    // password opens a scrambled table; one given for a plain table, or none
    // for a scrambled one, raises EXBaseEncryption.
    XBO_dBaseDBF(const std::string &fileName, const std::string &password, bool readWrite, bool shared);
    ~XBO_dBaseDBF() override;

    // --- overridden disk-file operations
    // Reads at or past the header length are record reads, and all of them
    // come through here: they are served from a mapping of the file, which
    // shows what is stored, also what other programs sharing the table
    // wrote (a file cut behind the mapping of a table opened exclusively, by
    // a program that ignores the lock, raises "Disk read error"). A table
    // that could not be mapped, while its read window is on, serves a run
    // of neighbouring reads from one window of up to 32 KB read in one go; a
    // read that is not the neighbour of the last one goes to the file, so
    // that a record read again (before an edit) is what is stored. Only what
    // the window or the file holds is copied; less than count is a short
    // read (error 221), as from the file.
    std::int32_t ReadAt(std::int32_t offset, void *buffer, std::int32_t count) override;
    // Closes the table for good: a dirty header is written, the memo file
    // and the table closed; what fails is raised once everything is closed
    // (destroying a table closes it too, but cannot report).
    virtual void CloseTable();
    void Flush() override;
    bool Rename(const std::string &newName) override;
    void WriteAt(std::int32_t offset, const void *buffer, std::int32_t count) override;
    void Truncate(std::int32_t size) override;
    void OpenFile() override;

    // --- table operations (the handler overrides several of them)
    virtual void AppendRec();
    virtual void RecordEvent(std::uint8_t event, std::int32_t value);
    // A record number, or a move code (xbgrNext ... xbgrCurrent).
    virtual void GetRec(std::int32_t n);
    virtual bool LockAppend();
    virtual bool LockHeader();
    virtual bool LockTable();
    virtual bool ReleaseLock();
    virtual bool LockRecord();
    virtual void PutRec(std::int32_t n);
    virtual void SetLockProtocol(TxbLokProtocol protocol);
    virtual bool HasIndex();
    // A record write (AppendRec, PutRec) is whole or not at all, with the
    // files an owner keeps in step with the table (memos, indexes):
    //   PrepareWrite  once the record's number is known, before any byte is
    //                 written: whatever can fail is settled (filter, keys,
    //                 FOR conditions, locks); raising leaves every file as
    //                 it was.
    //   WriteBeforeRecord  what the record points at (its memos).
    //   the record's bytes
    //   WriteAfterRecord   what points at the record (its index keys).
    //   the header (last: its count and change stamp tell other programs
    //                 that the table changed).
    // Each writer keeps the bytes it writes over (undo logs of the disk
    // files). When any step raises, DropWrite puts back what the owner
    // prepared and wrote, the table's own bytes go back (an append cuts the
    // file to its old size), and the error is raised: the table and its
    // files are as they were. A file whose bytes the disk does not let put
    // back is marked damaged, and every later write is refused. When every
    // step went through, EndWrite forgets what was kept and RecordEvent
    // (xbevAfterWrite) follows. Nothing here.
    //
    // A stop of the process half-way is covered by the table's rollback
    // journal (RollbackJournal.h): JoinWrite, before the first step, joins
    // the owner's files to it (one whose change writes over bytes requires
    // it); FinishWrite, after the header, ends what the owner's files keep
    // set while the write is under way (the index files' change marks).
    // Before the write, whatever a stopped writer left is put back: by the
    // table's own files here, by the owner's in PutBackOwnFiles.
    virtual void PrepareWrite(std::int32_t recNo, bool append);
    virtual void WriteBeforeRecord();
    virtual void WriteAfterRecord();
    virtual void DropWrite() noexcept;
    virtual void EndWrite() noexcept;
    virtual void JoinWrite(TxbRollbackJournal &journal);
    virtual void FinishWrite();
    virtual void PutBackOwnFiles();
    // The table's rollback journal (none once the table is closed).
    TxbRollbackJournal *RollbackJournal() const { return FJournal.get(); }
    // Raises, naming the file, when the table or its memo file was left
    // damaged by a write that could not be put back.
    void RefuseDamaged();

    // Re-reads the header of a shared table: the record count from the file
    // size and whether another writer changed the table (Changed()).
    void Refresh();
    // Writes the header when it is dirty, the file writable and no table lock
    // defers it.
    void WriteHeader();
    // Writes the header when its record count is below the records the file
    // holds (a writer stopped between a record and the header): other
    // programs take the count from the header.
    void BringHeaderCountUp();

    // The memo object, made on first use; none when the table has no memo.
    XBobjMemo *MemoFile();
    bool HasMemo() const { return FHasMemo; }

    bool Deleted() const { return FRecord && FRecord[0] == '*'; }
    void SetUserId(std::uint32_t id) { FUserId = id; }

    // --- state
    std::int32_t RecordCount() const { return FRecordCount; }
    std::int32_t HeaderLength() const { return FHeaderLength; }
    std::int32_t RecordLength() const { return FRecordLength; }
    std::int32_t FieldCount() const { return FFieldCount; }
    std::int32_t RecNo() const { return FRecNo; }
    bool Eof() const { return FEOF; }
    bool Bof() const { return FBOF; }
    std::uint8_t Version() const { return FVersion; }
    std::uint8_t State() const { return FState; }
    void SetState(std::uint8_t state) { FState = state; }
    bool Changed() const { return FChanged; }
    bool Scrambled() const { return FScrambled; }
    bool TableLocked() const { return FTableLocked; }
    bool HeaderDirty() const { return FHeaderDirty != 0; }
    void SetHeaderDirty() { FHeaderDirty = 1; }
    bool RecordModified() const { return FRecordModified; }
    // For an owner that edits a record in a buffer of its own and reads
    // other records meanwhile: the record it writes next is a changed one.
    void SetRecordModified() { FRecordModified = true; }
    bool RecordWritten() const { return FRecordWritten; }
    bool AutoFlush() const { return FAutoFlush; }
    void SetAutoFlush(bool on) { FAutoFlush = on; }
    bool UseDeleted() const { return FUseDeleted; }
    void SetUseDeleted(bool on) { FUseDeleted = on; }
    TxbLokProtocol LockProtocol() const { return FLockProtocol; }
    const std::array<std::uint8_t, 32> &HeaderImage() const { return FHeader; }

    // --- what index files use of the table
    bool ExactMatch() const { return FExactMatch; }
    void SetExactMatch(bool on) { FExactMatch = on; }
    const std::string &ReadPassword() const { return FReadPassword; }
    const std::string &WritePassword() const { return FWritePassword; }
    // The two differ while the table's password changes: records are read
    // with the old one and written with the new one (the memo file follows).
    void SetPasswords(const std::string &readPassword, const std::string &writePassword);
    // The copy of the current record as it was last read or written
    // (RecordLength() + 1 bytes); index upkeep points the current record at
    // it (SetRecordPointer) to evaluate a record's old key. A read does not
    // copy the record: the copy is taken from the file when it is first
    // asked for, and before the record is written over.
    char *BeforeImage()
    {
        if (FSavedStale)
            LoadBeforeImage();
        return FSavedRecord.data();
    }
    bool ProductionIndex() const { return FProdIndexFlag != 0; }
    // Sets or clears header flag bit 0 and writes the header.
    void SetProductionIndex(bool on);
    // Reads record n (1..RecordCount()) straight from the file into the
    // current record, unscrambled, and makes it the current record number;
    // no events, the before-image stays. Index builds read records this way
    // so that no filter, range or deletion rule drops one.
    void ReadPhysical(std::int32_t n);
    // For records first..last (1..RecordCount()) calls visit(context, n)
    // with the current record (and number) on record n where it lies in the
    // file's mapping, nothing copied: visit may only read fields. False,
    // with nothing visited, for a table that is not mapped or is scrambled.
    // A file cut behind the mapping raises "Disk read error"; the current
    // record is the one it was before afterwards.
    bool VisitMapped(std::int32_t first, std::int32_t last, void (*visit)(void *, std::int32_t), void *context);
    // The same walk in runs of neighbouring records, for callers that read
    // fields at known offsets themselves: run(context, n, record, count)
    // gets the bytes of record n where they lie, and the count - 1 records
    // after it (count at most kVisitRun) follow RecordLength() bytes apart.
    // Neither the current record nor its number moves.
    static constexpr std::int32_t kVisitRun = 64;
    bool VisitMappedRuns(std::int32_t first, std::int32_t last,
                         void (*run)(void *, std::int32_t, const char *, std::int32_t), void *context);
    // Puts the current record number back after such reads.
    void SetRecNo(std::int32_t n) { FRecNo = n; }

    // The read window of record reads of a table without a mapping (see
    // ReadAt); on by default for a table opened exclusively, off for a
    // shared one.
    void SetReadWindow(bool on);
    bool ReadWindow() const { return FWindowOn; }
    // Forgets what the read window holds: the next reads go to the file
    // (a pass that must see what other programs wrote).
    void ForgetReadWindow() { InvalidateCache(); }
    // A hint that record n is read next: a mapped table asks for its bytes
    // while the caller goes on (nothing happens otherwise, or for n outside
    // the file).
    void WillReadRecord(std::int32_t n) const;

    // The current record (normally RecordBuffer()); field access works on it.
    char *Record() const { return FRecord; }
    // Where the pointer to the current record is kept: a reader that follows
    // the current record as it moves (compiled expressions) reads through it.
    char *const *RecordSlot() const { return &FRecord; }
    // Points the current record at a caller's buffer of RecordLength() + 1
    // bytes (none: back to the table's own buffer).
    void SetRecordPointer(char *buffer) { FRecord = buffer ? buffer : FRecordBuffer.data(); }
    char *RecordBuffer() { return FRecordBuffer.data(); }
    const char *SavedRecord() { return BeforeImage(); }
    // Field n (1..FieldCount), none out of range.
    TxbDBFFieldDesc *FieldDesc(std::int32_t n);
    const TxbDBFFieldDesc *FieldDesc(std::int32_t n) const;
    // The whole descriptor area as stored (header length - 33 bytes, 263
    // fewer for version 0x30), unscrambled.
    std::uint8_t *DescriptorArea() { return reinterpret_cast<std::uint8_t *>(FDescriptors.data()); }
    std::int32_t DescriptorAreaSize() const { return FDescriptorBytes; }

protected:
    // Reports through ReportError; raises even when the routine returns.
    [[noreturn]] void Fail(int code, int subcode, const std::string &info);

    // Reads record n (1..count) into the current record.
    void ReadRecord(std::int32_t n);
    // Writes the current record as record n; withEof adds the 0x1A behind it.
    void WriteRecord(std::int32_t n, bool withEof);
    // The steps of a record write (see PrepareWrite) after PrepareWrite:
    // all of them, or none of them and the error raised.
    void WriteWhole(std::int32_t n, bool append);
    // The scope of a record write: a shared table's writers' turn taken
    // (RollbackJournal.h) and what a stopped writer left put back first.
    class TxbWriteTurn {
    public:
        explicit TxbWriteTurn(XBO_dBaseDBF &table);
        ~TxbWriteTurn();
        TxbWriteTurn(const TxbWriteTurn &) = delete;
        TxbWriteTurn &operator=(const TxbWriteTurn &) = delete;

    private:
        XBO_dBaseDBF &FTable;
    };
    std::int64_t RecordOffset(std::int32_t n) const
    {
        return FHeaderLength + static_cast<std::int64_t>(n - 1) * FRecordLength;
    }
    std::int32_t CountFromFileSize();

    std::array<std::uint8_t, 32> FHeader{};
    std::uint8_t FHeaderDirty = 0;
    std::uint8_t FState = xbdsNormal;
    std::int32_t FRecordCount = 0;
    std::int32_t FHeaderLength = 0;
    std::int32_t FRecordLength = 0;
    std::int32_t FFieldCount = 0;
    std::vector<TxbDBFFieldDesc> FDescriptors;   // the area, in whole entries
    std::int32_t FDescriptorBytes = 0;
    std::int32_t FRecNo = 0;
    char *FRecord = nullptr;
    std::vector<char> FRecordBuffer;
    std::vector<char> FSavedRecord;
    std::vector<char> FScrambleBuffer;
    std::vector<std::uint8_t> FFieldChanged;   // entry 0: the deletion flag
    bool FEOF = false;
    bool FBOF = false;
    std::uint8_t FVersion = 0;
    std::uint8_t FWorkVersion = 0;
    bool FTableLocked = false;
    std::uint8_t FProdIndexFlag = 0;
    std::uint8_t FMemoFlag = 0;
    std::uint8_t FBit2Flag = 0;
    std::uint32_t FStoredStamp = 0;
    bool FChanged = false;
    bool FRecordWritten = false;
    bool FRecordModified = false;
    bool FUseDeleted = true;
    bool FExactMatch = false;
    bool FNearMatch = false;
    bool FAutoFlush = false;
    bool FScrambled = false;
    std::string FReadPassword;
    std::string FWritePassword;
    std::uint32_t FUserId = 0;
    bool FHasMemo = false;
    TxbLokProtocol FLockProtocol = TxbLokProtocol::Default;
    std::unique_ptr<XBobjMemo> FMemo;

private:
    void Open();
    // What a writer stopped half-way left in the table and its memo file,
    // put back (the table's at its open: before its header is read).
    void PutBackLeftTable();
    void PutBackLeftMemo();
    void ReadHeaderAndDescriptors();
    void InvalidateCache() { FCacheStart = FCacheEnd = 0; }
    std::int32_t WindowRead(std::int32_t offset, void *buffer, std::int32_t count);
    void LoadBeforeImage();

    // The read window: a run of neighbouring record reads is served from
    // one larger read; writes through WriteAt keep it current.
    bool FWindowOn = false;
    std::vector<char> FCache;
    std::int64_t FCacheStart = 0;
    std::int64_t FCacheEnd = 0;
    std::int64_t FLastRead = -1;   // offset of the last record read
    bool FReadsReady = false;      // the header is read: record reads may be served
    // The before-image waits to be read: record FSavedRecNo as stored.
    bool FSavedStale = false;
    std::int32_t FSavedRecNo = 0;
    std::unique_ptr<TxbRollbackJournal> FJournal;
};

// Points a table's current record at a buffer until the scope ends, then
// back at the one it pointed at before.
class TxbRecordOn {
public:
    TxbRecordOn(XBO_dBaseDBF &table, char *buffer) : table_(table), saved_(table.Record())
    {
        table_.SetRecordPointer(buffer);
    }
    ~TxbRecordOn() { table_.SetRecordPointer(saved_); }
    TxbRecordOn(const TxbRecordOn &) = delete;
    TxbRecordOn &operator=(const TxbRecordOn &) = delete;

private:
    XBO_dBaseDBF &table_;
    char *saved_;
};
