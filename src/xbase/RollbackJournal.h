#pragma once
// The rollback journal of a table: a record write stays whole when the
// process making it is stopped half-way (killed, out of memory, the user
// logging out).
//
// A record write (WriteWhole, DbfTable.cpp) spans the table, its memo file
// and its open index files. Each of them keeps, in its undo log, the bytes
// the write changes as they were, and its size when the write began
// (DiskFile.h); a write that fails puts them back. The journal makes that
// log outlive the process: before the first byte it covers is changed, what
// the logs hold goes to a file beside the table, ".<table file>.rollback"
// (in the folder of the table as found on disk, links followed), and once
// the write is whole the journal's header says it is clear. A process
// stopped in between leaves the journal under way, and the next process to
// take the table puts the files back from it:
//   * the table and its memo when it opens the table, or, sharing it, at
//     its next write;
//   * an index file when it opens it, or holds it open at its next write.
//
// Which writes need it. A write each of whose prefixes leaves the old state
// or the new one needs none: an append, and an edit whose record lies in
// one memory page (a kill leaves one write to one page whole), with memos
// in blocks of their own (memo blocks no record points at yet, then the
// record, then the header). A record that straddles two pages, a memo
// written over in place (dBase III, FoxPro), any index change, and a table
// that asks for every write to be flushed (AutoFlush) need it (Require):
// it is written out before the first byte such a write changes.
//
// Index files carry their change mark (IndexCore.h) while the journal may
// hold bytes of theirs, so that one whose bytes are not put back is never
// taken for sound: a shared file from the first byte a write changes until
// the journal is cleared; a file held alone from its first change until it
// is closed (the mark's two writes a change would cost as much as the
// journal's own), listed meanwhile in the journal, which vouches for it
// once its bytes are put back (List). Every writer of an index file puts
// back what waits for it first (its open, its header lock, a rebuild), so
// the bytes never go back over a later change. Where the journal cannot
// put a file back (lost, or used for another write before that index file
// was opened again), the mark leaves it refused as damaged until it is
// built again.
//
// The file (little-endian; an identity is u64 device, u64 inode, u64 birth
// time, see DiskFile.h):
//   header, 80 bytes: "XBROLLBK", u32 version 1, u32 state (1 under way,
//     0 clear), u64 salt (new for every write), the table's identity, two
//     u64 of settled roles (bit r: role r put back already), u64 where the
//     entries start, u64 check of the 72 bytes before;
//   the list of index files marked for a session (see List), from byte
//     80: u32 count (at most 64), 4 zero bytes, for each an identity and
//     u64 1 when the file's bytes were dropped (else 0), u64 check of it
//     all; it grows only before a write's first writing;
//   entries from where the header says, each ending in a u64 check of its
//     bytes seeded
//     with the salt (an entry of another write, or one cut short, ends the
//     list):
//     "FILE" u32 role, an identity, i64 size: a file of the write (role 0
//       the table, 1 its memo, 2 and up index files) and its size before it;
//     "RUN " u32 role, i64 offset, u32 count, 4 zero bytes, the bytes as
//       they were at offset, padded to 8.
// Putting back: a role's runs latest first, then a cut to its size (never a
// growth), then its bit; once every role is settled the state is clear.
// What it puts back goes only into the files the process has open as the
// table, its memo and its index files, each known by its identity, and only
// within what they hold now (a write only ever grows them): the
// journal names no path.
//
// A file at the journal's name is the engine's only as the engine writes
// it: one of its hidden files (a regular file of one link, opened without
// following a link or waiting, DiskFile.h), whose header and entries check.
// Anything else is left where it is, nothing is put back from it and the
// table opens as it stands, which is safe because a journal is only ever
// written whole up to its last entry before the bytes it covers change: one
// not in that form was never the engine's. A write that needs the journal
// makes it anew, as the engine makes every hidden file: what stood under
// its name removed first (the name only: a link's target, a second name's
// file stay as they are); a folder stays in the way and the write is
// refused naming it. A journal under way for another table (its identity
// is not the table's: the folder was copied, the table replaced) describes
// no file here: it is not applied and the next write uses the name.
//
// Locks. A table held alone keeps every other process out: nobody else can
// be filling its journal. Sharing, every writer takes a write lock on the
// journal's first byte (an open-file-description lock) for its whole write,
// after putting back what a stopped process left: a journal under way whose
// lock is free was left by a process that stopped. Every process that uses
// the journal holds a shared flock on it while it has the table open; the
// last one to close it removes it when it is clear.
//
// A power cut. A kill keeps what reached the system's cache, in the order
// written; the disk gets the cache in any order unless it is flushed.
// Without AutoFlush, a power cut can leave any mix of a write's bytes, the
// journal's included: the journal lost while the data reached the disk, or
// its clearing on the disk before the data. An index file's change mark then
// still refuses what it can, and the table may hold a record its index
// files lack. With AutoFlush the journal is flushed before the first byte it
// covers changes and every file is flushed before the journal is cleared:
// a power cut then leaves a write whole, as a kill does.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xbase/DiskFile.h"

class TxbRollbackJournal {
public:
    static constexpr int kTableRole = 0;
    static constexpr int kMemoRole = 1;
    static constexpr int kFirstIndexRole = 2;

    // The journal of the table open as table (its folder and name taken
    // from the file's name as found on disk); nothing is opened yet.
    TxbRollbackJournal(XBO_DiskFile &table, bool shared);
    ~TxbRollbackJournal();
    TxbRollbackJournal(const TxbRollbackJournal &) = delete;
    TxbRollbackJournal &operator=(const TxbRollbackJournal &) = delete;

    // --- a record write
    // Begin: a write starts, the table joining it (role 0); synchronous
    // flushes as AutoFlush asks (see above) and needs the journal. Join: a
    // file of the write (its undo log kept before it changes anything).
    // Require: the write needs the journal. Kept and BeforeWrite come from
    // the files (DiskFile.h): the journal is written, when it is required,
    // before the write that changes what the files kept. Commit: the write
    // is whole, the journal cleared (raises when that fails: the write is
    // then to be put back). Abandon: the write failed and the files were
    // put back; a journal the files could not all be put back from stays
    // under way, for whoever takes the table next.
    void Begin(XBO_DiskFile &table, bool synchronous);
    void Join(XBO_DiskFile &file, int role);
    void Require();
    bool Required() const { return FRequired; }
    void Kept() { FDirty = true; }
    void BeforeWrite()
    {
        if (FRequired && FDirty)
            Flush();
    }
    void Commit();
    void Abandon() noexcept;

    // --- the turn of a shared table's writers (nothing for a table held
    // alone): held through a whole write, and while a stopped writer's
    // bytes are put back. Taking it makes the journal when there is none;
    // it waits as long as a record lock does, then raises.
    void TakeTurn();
    void LeaveTurn() noexcept;

    // --- what a stopped process left
    // Reads the journal again (a shared table: under the turn): what it
    // holds to put back. LookUnderTurn: a shared table's look, the turn
    // taken first when there is a journal to look at (true: the caller
    // leaves it); a table held alone looks only.
    void Look();
    bool LookUnderTurn();
    // Whether the last look found bytes to put back (in a role; none: in
    // any), or this process left some (Abandon).
    bool Pending() const { return FPending; }
    bool PendingFor(int role) const;
    bool LeftUnderWay() const { return FLeftUnderWay; }
    // Puts back the table's or its memo's bytes (role) into file, when the
    // journal holds them for this very file. Raises the engine's error when
    // a write fails: the journal stays as it was.
    void PutBack(XBO_DiskFile &file, int role);
    // Forgets a role's bytes: its file is not there to take them.
    void Forget(int role);
    // Puts back an index file's bytes, found by the file's identity; true
    // when there were some. A file listed for a session (below) that the
    // journal then vouches for has its mark cleared (clearMark) and leaves
    // the list, as does one whose mark (marked) is clear already. A shared table looks again under the turn first. Every
    // writer of an index file calls this before it writes to it (the
    // file's open, its header lock, a rebuild), so the bytes are never put
    // back over a later change.
    bool PutBackIndex(XBO_DiskFile &file, const std::function<bool()> &marked,
                      const std::function<void()> &clearMark);

    // --- index files held alone, marked for a whole session
    // An index file held alone keeps its change mark set from its first
    // change under the journal until it is closed (IndexCore.h), and the
    // journal lists it meanwhile (List before the mark is written, Unlist
    // once it is cleared). A listed file found marked by a later open is
    // sound once its bytes in the journal, if any, are put back (Vouches);
    // one whose bytes could not be put back (its section dropped for a new
    // write before it was opened again) is listed damaged. The journal
    // stays while it lists a file, so a lost journal leaves marked files
    // refused. List raises for a 65th file.
    void List(const XBO_DiskFile &file);
    void Unlist(const TxbFileIdentity &file);
    // The files listed go to the journal of the table's new name (a
    // renamed table); this one lists none afterwards.
    void HandOver(TxbRollbackJournal &to);
    bool Listed(const XBO_DiskFile &file) const;
    bool Vouches(const XBO_DiskFile &file) const;

    // Lets the journal go; removes it when it is clear, lists no file and no
    // other process uses it.
    void Close() noexcept;

private:
    struct Joined {
        XBO_DiskFile *File;
        int Role;
        bool Described;
        std::size_t Journaled;   // runs of its undo log written out
    };
    // Bytes of a joined file (its index in FJoined) written out already.
    struct Covered {
        std::size_t Joined;
        std::int64_t From, To;
    };
    struct RunRef {
        std::int64_t Offset;
        std::int32_t Count;
        std::int64_t At;   // where its bytes lie in the journal
    };
    struct Section {
        int Role;
        TxbFileIdentity Identity;
        std::int64_t Size;
        std::vector<RunRef> Runs;
    };
    enum class TxbFound : std::uint8_t { None, Clear, UnderWay, Foreign };
    struct Marked {
        TxbFileIdentity Identity;
        bool Damaged;
    };

    void Flush();
    void Detach() noexcept;
    // Opens the file at the journal's name when it is there and the
    // engine's kind of file (FFound Foreign otherwise); false without one.
    bool OpenExisting();
    // Makes the journal (owner-only); false when a file not the engine's
    // is in the way.
    bool Create();
    void CloseFile() noexcept;
    // Whether a section of this file (by role, or by identity for index
    // files) waits; its index, or -1.
    int SectionOf(int role, const XBO_DiskFile &file) const;
    void PutBackSection(int index, XBO_DiskFile &file);
    void Settle(int role);
    // The header and the list (the head): appended to the buffer, or
    // written at the start of the file.
    void EncodeHead(std::uint32_t state, std::uint64_t salt, const TxbFileIdentity &table);
    void WriteHead(std::uint32_t state, std::uint64_t salt, const TxbFileIdentity &table);
    [[noreturn]] void InTheWay() const;
    bool UnderWayOnDisk();

    XBO_DiskFile &FTable;
    bool FShared;
    std::string FFolder;   // the table's folder, links followed
    std::string FPath;     // the journal in it
    bool FClosed = false;
    std::unique_ptr<XBO_DiskFile> FDisk;
    TxbFound FFound = TxbFound::None;
    int FTurns = 0;
    bool FTurnLocked = false;
    bool FLookedInTurn = false;   // looked since the turn was taken: what it found holds

    // The write under way.
    std::vector<Joined> FJoined;
    std::vector<Covered> FCovered;
    std::vector<char> FBuffer;
    std::uint64_t FSalt = 0;
    std::int64_t FEnd = 0;
    bool FRequired = false;
    bool FDirty = false;
    bool FStarted = false;
    bool FSynchronous = false;
    bool FCreatedUnsynced = false;
    bool FLeftUnderWay = false;
    std::vector<Marked> FMarked;
    bool FListDirty = false;
    std::int64_t FEntriesAt = 0;   // where the write's entries start

    // What the last look found.
    std::vector<Section> FSections;
    std::uint64_t FSettled[2] = {0, 0};
    std::uint64_t FFoundSalt = 0;
    TxbFileIdentity FFoundTable;
    bool FPending = false;
};

