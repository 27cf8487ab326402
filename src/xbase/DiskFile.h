#pragma once
// The engine's one file class and the lock protocols shared with other
// programs that use the same tables.
//
// Sharing: a file is opened either exclusively or shared ("deny none"). On
// Linux the opening takes a whole-file flock, exclusive or shared, without
// waiting; an exclusive open therefore fails with "File access denied" while
// another open of this engine (in this or another process) holds the file,
// and a shared open fails while someone holds it exclusively. Programs that
// take no flock are not seen (locks on Linux are advisory).
//
// Byte-range locks are taken only in shared mode, through SysLockFile
// (open-file-description locks, see SystemLayer.h). A file opened for
// reading only is opened for writing as well where the permissions allow, so
// that its locks are write locks like everyone else's and it can finish
// what a stopped process left half done (WriteWhileReading); writing through
// it is otherwise refused (error 5). Where writing is not allowed its locks
// are read locks, which keep writers out but not other readers.
//
// File names: the name is made a full path but never upper-cased for opening;
// when the exact name does not exist, the file is looked up ignoring case (so
// "DRAWS.DBF" opens "draws.dbf"). FileName() is the path as found on disk;
// UpperFileName() the upper-case form kept for comparing names.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xbase/BasicTypes.h"

enum class TxbLokProtocol : std::uint8_t { Default = 0, DB4Lock = 1, ClipLock = 2, FoxLock = 3 };

struct TxbLockBounds {
    std::uint32_t Base, Top, Span;
};
struct TxbLockRange {
    std::uint32_t Offset, Length;
    bool operator==(const TxbLockRange &) const = default;
};

TxbLockBounds xbLockBounds(TxbLokProtocol protocol);
// Record n (the current record, at least 1) of a table; hasIndex says an
// index order is in use (it moves Default and FoxLock record locks).
TxbLockRange xbRecordLockRange(TxbLokProtocol protocol, std::int32_t recNo, bool hasIndex,
                               std::int32_t headerLength, std::int32_t recordLength);
TxbLockRange xbAppendLockRange(TxbLokProtocol protocol);
TxbLockRange xbHeaderLockRange(TxbLokProtocol protocol);
TxbLockRange xbTableLockRange();
// On the memo file.
TxbLockRange xbMemoHeaderLockRange(TxbLokProtocol protocol);
// On an index file: the same bytes as the memo header's.
TxbLockRange xbIndexHeaderLockRange(TxbLokProtocol protocol);

// Lock wait settings of the engine: total wait and retry interval in
// milliseconds. A waiting lock waits on the lock itself for the total time;
// xbLockTries() is the number of tries the interval makes of it, for callers
// that count.
extern std::uint16_t xbLockWaitTotal;     // 5000
extern std::uint16_t xbLockRetryInterval; // 50
int xbLockTries();

// The whole-file range (LockAll and the table lock).
inline constexpr std::uint32_t xbWholeFileLength = 0x7FFFFFFF;

// Full path of a name: relative names are taken from the current directory
// and "." and ".." resolved; names with two backslashes in a row or a ':'
// at the third character or later are left as they are.
std::string xbExpandFileName(const std::string &name);

// Test hook on the file layer: one process-wide probe, asked before every
// write, cut and growth of any XBO_DiskFile (Truncate and CreateNew's
// emptying are cuts or growths), so tests can make the disk fail where they
// choose. The probe gets the file, what is about to happen, the offset (the
// new size for a cut or growth) and the byte count (the bytes removed or
// added for a cut or growth). Its answer lets the call through (errno 0), or
// fails it with an errno as the disk would (ENOSPC, EIO, EFBIG, ...) after
// letting the first Partial bytes of a write through (a short write). A
// probe may also end the process (a kill at the n-th write). Nothing is
// asked while no probe is set.
enum class TxbWriteKind : std::uint8_t { Write, Cut, Grow };
struct TxbProbeAnswer {
    int Errno = 0;
    std::int32_t Partial = 0;
};
class XBO_DiskFile;
class TxbRollbackJournal;

// Which file an open is: its device and inode, and its birth time where the
// file system keeps one (0 otherwise), so that an inode number freed and
// given to a new file is not taken for the old file.
struct TxbFileIdentity {
    std::uint64_t Device = 0, Inode = 0, Birth = 0;
    bool operator==(const TxbFileIdentity &) const = default;
};
using TxbWriteProbe = TxbProbeAnswer (*)(void *context, const XBO_DiskFile &file, TxbWriteKind kind,
                                         std::int64_t offset, std::int64_t count);
// Sets the probe (nullptr removes it); the context is passed to every call.
void xbSetWriteProbe(TxbWriteProbe probe, void *context);

// What a file object opens. A user's file: a regular file, found ignoring
// case, links on its path followed. One of the engine's hidden files (a
// rebuild journal beside an index file): only under its exact name, no link
// followed, a regular file of one link or nothing; made anew, whatever else
// stood under its name is removed first (a folder excepted: that fails the
// making), and the new file is readable by its owner only. Neither kind
// waits at its open (a pipe is not a file).
enum class TxbFileKind : std::uint8_t { User, Hidden };

class XBO_DiskFile {
public:
    // Does not open the file.
    XBO_DiskFile(const std::string &fileName, bool readWrite, bool shared, TxbFileKind kind = TxbFileKind::User);
    XBO_DiskFile(const XBO_DiskFile &) = delete;
    XBO_DiskFile &operator=(const XBO_DiskFile &) = delete;
    // Closes the file. A descendant that overrides Close calls it in its own
    // destructor (a base destructor cannot reach the override).
    virtual ~XBO_DiskFile();

    virtual bool Close();
    // Passes the error to the engine's error routine (which raises).
    virtual void ReportError(int code, int subcode, const std::string &info);
    virtual std::int32_t FileSize();
    virtual void Flush();
    virtual bool LockAll();
    virtual bool LockRange(std::uint32_t offset, std::uint32_t length);
    virtual std::int32_t ReadAt(std::int32_t offset, void *buffer, std::int32_t count);
    virtual bool Rename(const std::string &newName);
    virtual void OpenFile();
    virtual void CreateNew();
    virtual void StatusReport(int stat1, int stat2, int stat3);
    virtual void Truncate(std::int32_t size);
    virtual bool Unlock();
    virtual void WriteAt(std::int32_t offset, const void *buffer, std::int32_t count);

    // LockRange that, while another holder has the range, waits on the lock
    // itself (not by sleeping between tries) up to xbLockWaitTotal ms. A range
    // this file cannot have because it holds another one fails at once.
    // Nothing is reported; the error is set as by LockRange.
    bool WaitForRange(std::uint32_t offset, std::uint32_t length);
    // WaitForRange that reports the file's error with the subcode when the
    // lock cannot be had (the memo header lock: 1112). Result: whether the
    // lock was had.
    bool LockRangeWait(std::uint32_t offset, std::uint32_t length, int subcode);

    int Handle() const { return FHandle; }          // -1 while closed
    int Error() const { return FError; }
    void SetError(int code) { FError = code; }
    bool Exists() const { return FExists; }
    const std::string &FileName() const { return FFileName; }
    std::string UpperFileName() const;
    std::int32_t Position() const { return FPosition; }
    bool Shared() const { return FShared; }
    bool ReadWrite() const { return FReadWrite; }
    std::int32_t LastCount() const { return FLastCount; }
    std::int32_t LockCount() const { return FLockCount; }
    std::uint64_t LockOffset() const { return FLockOffset; }
    std::uint64_t LockLength() const { return FLockLength; }
    bool Dirty() const { return FDirty; }
    bool Closed() const { return FClosed; }
    // Moves on with every write, cut, open and close of this file object and
    // is never the same for two objects: what was read while it stayed the
    // same is what the file still holds, for a file no other program has
    // open.
    std::uint64_t ChangeStamp() const { return FChangeStamp; }

    // --- undo of a write that must be whole or not at all
    // While an undo log is kept, every WriteAt and Truncate first keeps what
    // it changes of the file as it was when the log began: the bytes it
    // writes over (a growth needs nothing: the file is cut back to its size).
    // RollBack puts the changes back, latest first, then cuts the file to
    // its size at the start; it goes through the probe like any write, and
    // cuts a shared file without the whole-file lock (what it cuts was added
    // under the writer's own lock). EndUndo keeps the changes.
    enum class TxbUndone : std::uint8_t {
        Done,          // the file is as it was
        Longer,        // as it was, but longer: the cut failed
        Failed,        // a restoring write failed: what it should have put back is lost
    };
    // Starts a log; nothing when one is kept already (the outer one holds).
    void BeginUndo();
    // The file's size: for a file held alone and mapped, what this object
    // knows of it (all writes are its own), else asked of the system.
    std::int64_t CurrentSize();
    bool UndoKept() const { return FUndoKept; }
    // A point to roll back to: the changes kept so far.
    std::size_t UndoPoint() const;
    // Puts back the changes made after the point; the log stays. A restoring
    // write that fails stops it (what came before stays changed) and ends the
    // log.
    TxbUndone RollBackTo(std::size_t point) noexcept;
    // Puts back every change, cuts the file to its old size, ends the log.
    TxbUndone RollBack() noexcept;
    void EndUndo() noexcept;
    // Runs writes that the log does not keep (a rollback leaves them).
    template <class Writes> void WriteOutsideUndo(Writes writes)
    {
        const bool undoing = FUndoing;
        FUndoing = true;
        try {
            writes();
        } catch (...) {
            FUndoing = undoing;
            throw;
        }
        FUndoing = undoing;
    }
    // Runs writes through a file opened for reading, when its handle may be
    // written (see OpenHandle): what another process left half done is
    // finished for every reader of the file (a rebuild's journal copied
    // in), not changed by this open. False, nothing run, when it may not.
    template <class Writes> bool WriteWhileReading(Writes writes)
    {
        if (FReadWrite) {
            writes();
            return true;
        }
        if (!HandleWritable())
            return false;
        FReadWrite = true;
        try {
            writes();
        } catch (...) {
            FReadWrite = false;
            throw;
        }
        FReadWrite = false;
        return true;
    }
    // Keeps the bytes [offset, offset + count) as a write there would, ahead
    // of the writes (a change known before it is written, so that its
    // bytes go to the rollback journal at once); only inside an undo log.
    // Given the bytes that will replace them (replacing), only those that
    // differ are kept: the others are written back as they are. The writes
    // inside bytes kept ahead keep nothing more: a rollback to a point after
    // them leaves those writes.
    void KeepAhead(std::int64_t offset, std::int64_t count, const void *replacing = nullptr);
    // The undo log as kept so far, for the rollback journal: its runs in
    // the order they were kept, and the file's size when it began.
    struct TxbKeptRun {
        std::int64_t Offset;
        const char *Bytes;
        std::size_t Count;
    };
    std::size_t KeptRunCount() const { return FUndoKept ? FUndo.Runs.size() : 0; }
    TxbKeptRun KeptRun(std::size_t i) const
    {
        const TxbUndoLog::Run &run = FUndo.Runs[i];
        return {run.Offset, FUndo.Bytes.data() + run.Start, run.Count};
    }
    std::int64_t KeptSize() const { return FUndo.Size; }

    // --- the rollback journal of a record write (RollbackJournal.h)
    // A file that joined a journal hands it what its undo log keeps: the
    // journal writes it out, when it is wanted, before the write or cut
    // that changes the bytes (WriteAt and Truncate wait for it). None: the
    // file leaves its journal.
    void JoinJournal(TxbRollbackJournal *journal) { FJournal = journal; }
    TxbRollbackJournal *Journal() const { return FJournal; }
    // A write about to be made that a stop half-way would leave mixed with
    // the old bytes (a memo written over in place): the journal that the
    // file joined must be written first. Nothing outside a journal.
    void NeedJournal();
    // Which file is open (all 0 while closed): which file the journal's
    // bytes belong to.
    const TxbFileIdentity &Identity() const { return FIdentity; }
    // What the journal of a process that was stopped in a write puts back:
    // bytes at offset and a cut to size (only ever shorter), outside any
    // undo log and through a file opened for reading too (WriteWhileReading;
    // a handle that may not be written raises "File access denied").
    void PutBackAt(std::int64_t offset, const void *bytes, std::int32_t count);
    void CutBackTo(std::int64_t size);

    // A rollback of this file failed: it holds a change that was not put
    // back. Writers refuse it until it is built again (ClearDamage).
    bool Damaged() const { return FDamaged; }
    void MarkDamaged() { FDamaged = true; }
    void ClearDamage() { FDamaged = false; }

    // Reads can come out of a read-only mapping of the file: a copy from
    // memory instead of a call into the system. MapFile maps the file, whose
    // first size bytes are known to be there, with room to grow, and maps it
    // again whenever it is opened again; ReadAt then reads from the mapping
    // what lies in it and in the file, and WriteAt, Truncate and FileSize
    // keep what is known to be in the file current. A read past what is
    // known asks the system for the file's size first. The mapping shows
    // the system's cache of the file, so a shared file's reads see what
    // other programs wrote as soon as they wrote it, as reads from the file
    // do; one that another program cut shorter (under its lock on the whole
    // file) reads short past its new end. Nothing is mapped for a closed
    // file.
    void MapFile(std::int64_t size);
    bool Mapped() const { return FMap != nullptr; }
    // Asks the processor to bring count bytes of the mapping at offset
    // towards its caches, for a read that follows soon; nothing is read
    // (a hint never faults), nothing happens outside the mapping.
    void Prefetch(std::int64_t offset, std::int32_t count) const
    {
        if (!FMap || offset < 0 || count <= 0 || offset + count > FMapLength)
            return;
        for (std::int64_t at = offset & ~std::int64_t{63}; at < offset + count; at += 64)
            __builtin_prefetch(FMap + at);
    }

protected:
    // When error is set: makes it the thread's last error and reports it.
    void CheckError(int subcode);

    int FHandle = -1;
    int FError = 0;
    bool FExists = false;
    std::string FFileName;
    std::int32_t FPosition = 0;
    bool FShared = false;
    bool FReadWrite = false;
    std::int32_t FLastCount = 0;
    std::int32_t FLockCount = 0;
    std::uint64_t FLockOffset = 0;
    std::uint64_t FLockLength = 0;
    bool FDirty = false;
    bool FClosed = true;
    TxbFileKind FKind = TxbFileKind::User;
    TxbFileIdentity FIdentity;

    // Lets the mapping go: reads come from the file until MapFile.
    void Unmap();
    // ReadAt out of the mapping, mapped again when the file grew past it. A
    // mapping that cannot be read (the file cut behind it by a program that
    // ignores our locks, or a failing disk), or bytes known to be in a file
    // held alone that are gone, let the mapping go and fail the read ("Disk
    // read error"); a shared file reads short past its new end.
    std::int32_t MappedRead(std::int32_t offset, void *buffer, std::int32_t count);
    // Whether the bytes up to to, copied out of the mapping, are still in
    // the file. Another program may have cut it: every page past its new
    // end faults, but the rest of the page that holds the end reads as
    // zeros. So the page after the bytes answers (it can be read only while
    // the file reaches into it); near the end the file's size.
    bool MappedStillInFile(std::int64_t to);
    // Fails a read of bytes cut from behind the mapping: the mapping is let
    // go (reads come from the file until it is mapped again) and "Disk read
    // error" reported. Answers 0, the bytes read.
    std::int32_t MappedReadCut();
    // FMapLength bytes mapped, of which the first FMapKnown are known to be
    // in the file (by its size and by our own writes).
    char *FMap = nullptr;
    std::int64_t FMapLength = 0;
    std::int64_t FMapKnown = 0;
    bool FMapWanted = false;   // MapFile was asked for: mapped on every open

private:
    struct TxbUndoLog {
        // One run of the file's bytes as they were: Bytes[Start, Start + Count)
        // belong at Offset.
        struct Run {
            std::int64_t Offset;
            std::size_t Start;
            std::size_t Count;
        };
        std::int64_t Size = 0;   // the file's size when the log began
        std::vector<Run> Runs;
        // Bytes kept ahead (KeepAhead): [From, To), kept in runs from
        // FirstRun on.
        struct Covered {
            std::int64_t From, To;
            std::size_t FirstRun;
        };
        std::vector<Covered> Ahead;
        std::vector<char> Bytes;   // the runs' bytes, one after another
    };
    // Keeps the bytes [offset, offset + count) as the file holds them; with
    // onlyOld only those below its size when the log began (a rollback cuts
    // the rest).
    void KeepBefore(std::int64_t offset, std::int64_t count, bool onlyOld);
    // Whether the file holds these bytes at offset.
    bool Holds(std::int64_t offset, const char *bytes, std::size_t count) noexcept;
    // The log and whether one is kept: its buffers stay between logs, so
    // that a record write allocates nothing for it.
    TxbUndoLog FUndo;
    bool FUndoKept = false;
    bool FUndoing = false;   // a rollback writes: nothing is kept, a shared file may be cut
    bool FDamaged = false;
    TxbRollbackJournal *FJournal = nullptr;

    std::uint64_t FChangeStamp = NextChangeStamp();
    static std::uint64_t NextChangeStamp();
    friend void xbCloseAllFiles();
    void OpenHandle();
    bool HandleWritable() const;
    // Releases the OS lock and the handle without reporting (program end).
    void ShutdownClose();
};

// The registry of open files. It never frees a file object.
class XBobjFileColl : public TxbCollection<XBO_DiskFile> {
public:
    ~XBobjFileColl() override { Clear(); }
    void AddFile(XBO_DiskFile *file);
    int IndexOfFile(const XBO_DiskFile *file) const { return IndexOf(file); }
    void RemoveFile(XBO_DiskFile *file);

protected:
    void FreeItem(XBO_DiskFile *) override {}
};

// The process's registry; made on the first open, freed at program end.
extern XBobjFileColl *xbFileColl;

// Releases the lock and closes the handle of every registered file (run at
// program end; the file objects stay, closed).
void xbCloseAllFiles();
