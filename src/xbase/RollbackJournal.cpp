#include "xbase/RollbackJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "xbase/Common.h"
#include "xbase/DiskFile.h"
#include "xbase/ErrorTable.h"
#include "xbase/Messages.h"
#include "xbase/SystemLayer.h"

namespace {

constexpr char kMagic[8] = {'X', 'B', 'R', 'O', 'L', 'L', 'B', 'K'};
constexpr std::uint32_t kVersion = 1;
constexpr std::int64_t kHeaderSize = 80;
// The list of index files marked for a session follows the header: a
// count, the files, a check; the journal's entries start after it (where
// the header says).
constexpr std::int64_t kListAt = kHeaderSize;
constexpr int kMostMarked = 64;
constexpr std::int64_t kMarkedEntry = 32;
constexpr std::int64_t ListSize(std::size_t files)
{
    return 16 + static_cast<std::int64_t>(files) * kMarkedEntry;
}
constexpr std::uint32_t kFileTag = 0x454C4946;   // "FILE"
constexpr std::uint32_t kRunTag = 0x204E5552;    // "RUN "
constexpr std::int64_t kFileEntry = 40;           // tag to size, check not counted
constexpr std::int64_t kRunHead = 24;             // tag to the bytes
constexpr int kRoles = 128;                       // the settled bits
// Bounds on what a look reads of a journal: a record write keeps a few
// runs per file; a file with more entries is not the engine's.
constexpr std::size_t kMostEntries = 1 << 20;
// Bytes put back at a time.
constexpr std::int32_t kPutBackChunk = 1 << 20;

std::uint64_t GetU64(const char *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint32_t GetU32(const char *p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutU64(std::vector<char> &out, std::uint64_t v)
{
    const auto *p = reinterpret_cast<const char *>(&v);
    out.insert(out.end(), p, p + 8);
}

TxbFileIdentity IdentityAt(const char *p)
{
    return {GetU64(p), GetU64(p + 8), GetU64(p + 16)};
}

void PutU32(std::vector<char> &out, std::uint32_t v)
{
    const auto *p = reinterpret_cast<const char *>(&v);
    out.insert(out.end(), p, p + 4);
}

void PutIdentity(std::vector<char> &out, const TxbFileIdentity &id)
{
    PutU64(out, id.Device);
    PutU64(out, id.Inode);
    PutU64(out, id.Birth);
}

// The check of a journal's bytes: it tells a torn or foreign entry from the
// engine's own, nothing more (a forged one gains nothing: what it puts back
// stays within the table's own files). Words runs over a multiple of 32
// bytes, four words at a time in four lanes, and may go on piece by piece;
// Check ends it over the rest.
constexpr std::uint64_t kCheckFactor = 0x9E3779B97F4A7C15ull;

struct TxbCheck {
    std::uint64_t Lane[4];
    explicit TxbCheck(std::uint64_t seed) : Lane{seed, seed ^ 1, seed ^ 2, seed ^ 3} {}
};

void Words(TxbCheck &c, const char *p, std::size_t n)
{
    for (; n >= 32; p += 32, n -= 32)
        for (int i = 0; i < 4; ++i) {
            const std::uint64_t h = (c.Lane[i] ^ GetU64(p + 8 * i)) * kCheckFactor;
            c.Lane[i] = h ^ (h >> 32);
        }
}

std::uint64_t Check(TxbCheck c, const char *p, std::size_t n)
{
    const std::size_t whole = n / 32 * 32;
    Words(c, p, whole);
    std::uint64_t h = c.Lane[0] ^ (c.Lane[1] * 3) ^ (c.Lane[2] * 5) ^ (c.Lane[3] * 7);
    for (std::size_t at = whole; at < n; at += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + at, std::min<std::size_t>(8, n - at));
        h = (h ^ w) * kCheckFactor;
        h ^= h >> 32;
    }
    h = (h ^ (n & 31)) * kCheckFactor;   // the same however the bytes came in pieces of 32
    return h ^ (h >> 29);
}

std::uint64_t Check(std::uint64_t seed, const char *p, std::size_t n)
{
    return Check(TxbCheck(seed), p, n);
}

std::uint64_t NewSalt()
{
    static std::atomic<std::uint64_t> counter{
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 40)};
    // splitmix64: consecutive writes never share a salt.
    std::uint64_t z = (counter += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The journal's own open: one of the engine's hidden files (DiskFile.h),
// opened shared (every process that uses it holds a shared flock on it),
// whose errors name the table first.
class TxbJournalDisk : public XBO_DiskFile {
public:
    TxbJournalDisk(const std::string &path, const std::string &table, bool writable)
        : XBO_DiskFile(path, writable, true, TxbFileKind::Hidden), FTableName(table)
    {
    }
    ~TxbJournalDisk() override { XBO_DiskFile::Close(); }
    void ReportError(int code, int subcode, const std::string &info) override
    {
        XBO_DiskFile::ReportError(code, subcode, FTableName + " (" + info + ")");
    }
    // Opens (or, create, makes anew) without raising: 0, or the open's error
    // (32: another process holds the file alone, the last user removing it).
    int TryOpen(bool create)
    {
        try {
            if (create)
                CreateNew();
            else
                OpenFile();
        } catch (const std::exception &) {
        }
        return !Closed() ? 0 : Error() ? Error() : xbeAccessDenied;
    }
    // Whether the name still leads to this very file (not removed, or
    // removed and made again, while it was being opened).
    bool StillNamed() const
    {
        struct stat st;
        if (::fstat(Handle(), &st) != 0 || st.st_nlink == 0 || ::lstat(FileName().c_str(), &st) != 0)
            return false;
        return static_cast<std::uint64_t>(st.st_ino) == Identity().Inode;
    }

private:
    std::string FTableName;
};

} // namespace

TxbRollbackJournal::TxbRollbackJournal(XBO_DiskFile &table, bool shared) : FTable(table), FShared(shared)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path real = fs::canonical(table.FileName(), ec);
    if (ec)
        real = fs::absolute(table.FileName(), ec).lexically_normal();
    FFolder = real.parent_path().string();
    FPath = FFolder + "/." + real.filename().string() + ".rollback";
}

TxbRollbackJournal::~TxbRollbackJournal()
{
    Close();
}

// ---------------------------------------------------------------- the file

bool TxbRollbackJournal::OpenExisting()
{
    if (FDisk)
        return true;
    if (FFound == TxbFound::Foreign || FClosed)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(xbLockWaitTotal);
    do {
        struct stat st;
        if (::lstat(FPath.c_str(), &st) != 0)
            return false;
        // A link, a pipe, a folder, a second name of a file elsewhere: not
        // the engine's, left where it is.
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
            FFound = TxbFound::Foreign;
            return false;
        }
        auto disk = std::make_unique<TxbJournalDisk>(FPath, FTable.FileName(), true);
        int error = disk->TryOpen(false);
        if (error == xbeAccessDenied) {
            // A journal this process may only read.
            disk = std::make_unique<TxbJournalDisk>(FPath, FTable.FileName(), false);
            error = disk->TryOpen(false);
        }
        if (error == 0 && disk->StillNamed()) {
            FDisk = std::move(disk);
            return true;
        }
        if (error != 0 && error != xbeSharingViolation) {
            if (error != xbeFileNotFound)
                FFound = TxbFound::Foreign;
            return false;
        }
        // The last user removing it holds it alone for a moment: once more.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    xbError(xbeLockViolation, xbscDiskOpen, FTable.FileName());
}

bool TxbRollbackJournal::Create()
{
    if (FDisk || OpenExisting())
        return true;
    if (FClosed)
        return false;
    // Made anew, whatever stood under its name removed first (a folder
    // excepted, which stays in the way).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(xbLockWaitTotal);
    do {
        auto disk = std::make_unique<TxbJournalDisk>(FPath, FTable.FileName(), true);
        const int error = disk->TryOpen(true);
        if (error == 0 && disk->StillNamed()) {
            FDisk = std::move(disk);
            FFound = TxbFound::Clear;
            FCreatedUnsynced = true;
            return true;
        }
        if (error != 0 && error != xbeSharingViolation)
            return false;
        // Another process has it open (use it), or removed it meanwhile.
        FFound = TxbFound::None;
        if (OpenExisting())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void TxbRollbackJournal::CloseFile() noexcept
{
    FDisk.reset();
    if (FFound != TxbFound::Foreign)
        FFound = TxbFound::None;
}

bool TxbRollbackJournal::UnderWayOnDisk()
{
    if (!FDisk)
        return false;
    char header[kHeaderSize];
    const std::int32_t got = FDisk->ReadAt(0, header, kHeaderSize);
    if (got == 0)
        return false;
    // What is not a whole clear header is kept.
    return got != kHeaderSize || std::memcmp(header, kMagic, 8) != 0 || GetU32(header + 12) != 0;
}

void TxbRollbackJournal::Close() noexcept
{
    if (FClosed)
        return;
    FClosed = true;
    try {
        if (FTurns > 0) {
            FTurns = 1;
            LeaveTurn();
        }
        // No other process uses it (their shared flocks): it goes, the very
        // file this one has open.
        if (FDisk && !FStarted && FMarked.empty() && !UnderWayOnDisk() &&
            ::flock(FDisk->Handle(), LOCK_EX | LOCK_NB) == 0 && static_cast<TxbJournalDisk &>(*FDisk).StillNamed())
            ::unlink(FPath.c_str());
    } catch (...) {
    }
    CloseFile();
}

[[noreturn]] void TxbRollbackJournal::InTheWay() const
{
    throw EXBaseError(xbFormat(SxbJournalInTheWay, {FPath, FTable.FileName()}));
}

// ---------------------------------------------------------------- the turn

void TxbRollbackJournal::TakeTurn()
{
    if (!FShared)
        return;
    if (FTurns++ > 0)
        return;
    try {
        if (!Create())
            return;   // a file not the engine's in the way: no journal to share
        if (!SysLockFileWait(FDisk->Handle(), 0, 1, xbLockWaitTotal))
            xbError(SysGetLastError() ? SysGetLastError() : xbeLockViolation, xbscDiskWrite, FTable.FileName());
    } catch (...) {
        FTurns = 0;
        throw;
    }
    FTurnLocked = true;
}

void TxbRollbackJournal::LeaveTurn() noexcept
{
    if (FTurns == 0 || --FTurns > 0)
        return;
    if (FTurnLocked && FDisk)
        SysUnlockFile(FDisk->Handle(), 0, 1);
    FTurnLocked = false;
    FLookedInTurn = false;
}

// ---------------------------------------------------------------- a write

void TxbRollbackJournal::Begin(XBO_DiskFile &table, bool synchronous)
{
    Detach();
    FRequired = synchronous;
    FSynchronous = synchronous;
    FDirty = false;
    FStarted = false;
    Join(table, kTableRole);
}

void TxbRollbackJournal::Join(XBO_DiskFile &file, int role)
{
    FJoined.push_back({&file, role, false, 0});
    file.JoinJournal(this);
    FDirty = true;
}

void TxbRollbackJournal::Require()
{
    FRequired = true;
}

void TxbRollbackJournal::Flush()
{
    if (!Create())
        InTheWay();
    if (!FDisk->ReadWrite())
        xbError(xbeAccessDenied, xbscDiskWrite, FDisk->FileName());
    FBuffer.clear();
    const bool first = !FStarted;
    if (first) {
        // What a stopped writer left and this process could not put back
        // (index files it does not have open) goes with this write: those
        // files stay refused (their marks, and the list's word on them).
        if (FPending) {
            for (const Section &section : FSections) {
                if (section.Role < kFirstIndexRole || (FSettled[section.Role / 64] >> (section.Role % 64) & 1))
                    continue;
                for (Marked &m : FMarked)
                    if (m.Identity == section.Identity)
                        m.Damaged = true;
            }
            FPending = false;
            FSections.clear();
        }
        // The header (what a look needs to tell the write and its table)
        // and the list, the entries behind them.
        FSalt = NewSalt();
        FSettled[0] = FSettled[1] = 0;
        FEntriesAt = kListAt + ListSize(FMarked.size());
        EncodeHead(1, FSalt, FTable.Identity());
        FListDirty = false;
    }
    for (std::size_t k = 0; k < FJoined.size(); ++k) {
        Joined &j = FJoined[k];
        XBO_DiskFile &file = *j.File;
        const std::size_t runs = file.KeptRunCount();
        if (runs == 0 && !file.UndoKept())
            continue;
        if (!j.Described) {
            const std::size_t at = FBuffer.size();
            PutU32(FBuffer, kFileTag);
            PutU32(FBuffer, static_cast<std::uint32_t>(j.Role));
            PutIdentity(FBuffer, file.Identity());
            PutU64(FBuffer, static_cast<std::uint64_t>(file.KeptSize()));
            PutU64(FBuffer, Check(FSalt, FBuffer.data() + at, kFileEntry));
            j.Described = true;
        }
        for (std::size_t i = j.Journaled; i < runs; ++i) {
            const XBO_DiskFile::TxbKeptRun run = file.KeptRun(i);
            const std::int64_t to = run.Offset + static_cast<std::int64_t>(run.Count);
            // Bytes written out already hold what the file had before.
            if (run.Count == 0 || std::any_of(FCovered.begin(), FCovered.end(), [&](const Covered &c) {
                    return c.Joined == k && c.From <= run.Offset && to <= c.To;
                }))
                continue;
            const std::size_t at = FBuffer.size();
            PutU32(FBuffer, kRunTag);
            PutU32(FBuffer, static_cast<std::uint32_t>(j.Role));
            PutU64(FBuffer, static_cast<std::uint64_t>(run.Offset));
            PutU32(FBuffer, static_cast<std::uint32_t>(run.Count));
            PutU32(FBuffer, 0);
            FBuffer.insert(FBuffer.end(), run.Bytes, run.Bytes + run.Count);
            FBuffer.resize((FBuffer.size() + 7) / 8 * 8, 0);
            PutU64(FBuffer, Check(FSalt, FBuffer.data() + at, FBuffer.size() - at));
            FCovered.push_back({k, run.Offset, to});
        }
        j.Journaled = runs;
    }
    if (!FBuffer.empty()) {
        const std::int64_t at = first ? 0 : FEnd;
        // From its first byte on the file may say the write is under way,
        // also when the writing fails part-way: it is to be cleared.
        FStarted = true;
        if (first)
            FFound = TxbFound::UnderWay;
        FDisk->WriteAt(static_cast<std::int32_t>(at), FBuffer.data(), static_cast<std::int32_t>(FBuffer.size()));
        if (FSynchronous) {
            FDisk->Flush();
            if (FCreatedUnsynced) {
                // Its name too, once.
                if (const int folder = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
                    ::fsync(folder);
                    ::close(folder);
                }
                FCreatedUnsynced = false;
            }
        }
        FEnd = at + static_cast<std::int64_t>(FBuffer.size());
    }
    FDirty = false;
}

void TxbRollbackJournal::EncodeHead(std::uint32_t state, std::uint64_t salt, const TxbFileIdentity &table)
{
    FBuffer.insert(FBuffer.end(), kMagic, kMagic + 8);
    PutU32(FBuffer, kVersion);
    PutU32(FBuffer, state);
    PutU64(FBuffer, salt);
    PutIdentity(FBuffer, table);
    PutU64(FBuffer, state ? FSettled[0] : 0);
    PutU64(FBuffer, state ? FSettled[1] : 0);
    PutU64(FBuffer, static_cast<std::uint64_t>(FEntriesAt));
    PutU64(FBuffer, Check(0, FBuffer.data(), FBuffer.size()));
    const std::size_t at = FBuffer.size();
    PutU32(FBuffer, static_cast<std::uint32_t>(FMarked.size()));
    PutU32(FBuffer, 0);
    for (const Marked &m : FMarked) {
        PutIdentity(FBuffer, m.Identity);
        PutU64(FBuffer, m.Damaged ? 1 : 0);
    }
    PutU64(FBuffer, Check(0, FBuffer.data() + at, FBuffer.size() - at));
}

void TxbRollbackJournal::WriteHead(std::uint32_t state, std::uint64_t salt, const TxbFileIdentity &table)
{
    // A clear journal's entries are nothing: the list may take their room.
    if (state == 0)
        FEntriesAt = kListAt + ListSize(FMarked.size());
    FBuffer.clear();
    EncodeHead(state, salt, table);
    FDisk->WriteAt(0, FBuffer.data(), static_cast<std::int32_t>(FBuffer.size()));
    FListDirty = false;
}

void TxbRollbackJournal::List(const XBO_DiskFile &file)
{
    if (Listed(file))
        return;
    // The list lies before the entries: it grows only before a write's
    // first writing (JoinWrite), never over entries.
    if (FMarked.size() >= static_cast<std::size_t>(kMostMarked) || FStarted)
        xbError(xbeAccessDenied, xbscDiskWrite, FTable.FileName());
    FMarked.push_back({file.Identity(), false});
    FListDirty = true;
    FDirty = true;
}

void TxbRollbackJournal::Unlist(const TxbFileIdentity &file)
{
    // While a write this process could not clear may hold the file's
    // bytes, their putting back may bring its mark back: it stays listed.
    if (FLeftUnderWay)
        return;
    const auto gone = std::remove_if(FMarked.begin(), FMarked.end(),
                                     [&](const Marked &m) { return m.Identity == file; });
    if (gone == FMarked.end())
        return;
    FMarked.erase(gone, FMarked.end());
    FListDirty = true;
    // Under way with bytes still to put back (a look's): the list shrinks
    // in the room it has.
    if (FDisk && FDisk->ReadWrite() && !FStarted) {
        if (FPending)
            WriteHead(1, FFoundSalt, FFoundTable);
        else
            WriteHead(0, FSalt, FTable.Identity());
    }
}

void TxbRollbackJournal::HandOver(TxbRollbackJournal &to)
{
    to.FMarked = std::move(FMarked);
    to.FListDirty = !to.FMarked.empty();
    FMarked.clear();
}

bool TxbRollbackJournal::Vouches(const XBO_DiskFile &file) const
{
    if (SectionOf(-1, file) >= 0)
        return false;
    return std::any_of(FMarked.begin(), FMarked.end(), [&](const Marked &m) {
        return m.Identity == file.Identity() && !m.Damaged;
    });
}

bool TxbRollbackJournal::Listed(const XBO_DiskFile &file) const
{
    return std::any_of(FMarked.begin(), FMarked.end(),
                       [&](const Marked &m) { return m.Identity == file.Identity(); });
}

void TxbRollbackJournal::Commit()
{
    if (FStarted) {
        if (FSynchronous)
            for (const Joined &j : FJoined)
                j.File->XBO_DiskFile::Flush();
        FSettled[0] = FSettled[1] = 0;
        WriteHead(0, FSalt, FTable.Identity());
        FStarted = false;
        FPending = false;
        FSections.clear();
        FLeftUnderWay = false;
        FFound = TxbFound::Clear;
    }
    Detach();
}

void TxbRollbackJournal::Abandon() noexcept
{
    bool whole = true;
    for (const Joined &j : FJoined)
        whole = whole && !j.File->Damaged();
    Detach();
    if (!FStarted)
        return;
    FStarted = false;
    FPending = false;
    FSections.clear();
    if (whole) {
        try {
            FSettled[0] = FSettled[1] = 0;
            WriteHead(0, FSalt, FTable.Identity());
            FLeftUnderWay = false;
            FFound = TxbFound::Clear;
            return;
        } catch (...) {
        }
    }
    // What could not be put back stays for whoever takes the table next
    // (this process too, before its next write).
    FLeftUnderWay = true;
}

void TxbRollbackJournal::Detach() noexcept
{
    for (const Joined &j : FJoined)
        j.File->JoinJournal(nullptr);
    FJoined.clear();
    FCovered.clear();
}

// ---------------------------------------------------------------- a look

void TxbRollbackJournal::Look()
{
    FLookedInTurn = FTurns > 0;
    FSections.clear();
    FPending = false;
    FSettled[0] = FSettled[1] = 0;
    if (!OpenExisting())
        return;
    FFound = TxbFound::Clear;
    const std::int64_t size = FDisk->FileSize();
    if (size == 0)
        return;
    char header[kHeaderSize];
    if (size < kHeaderSize || FDisk->ReadAt(0, header, kHeaderSize) != kHeaderSize ||
        std::memcmp(header, kMagic, 8) != 0 || GetU32(header + 8) != kVersion || GetU32(header + 12) > 1 ||
        GetU64(header + kHeaderSize - 8) != Check(0, header, kHeaderSize - 8)) {
        FFound = TxbFound::Foreign;
        CloseFile();
        FFound = TxbFound::Foreign;
        return;
    }
    // The header and the list go out in one writing, before any entry: a
    // header without a whole list is the engine's writing cut short before
    // anything it covers changed (nothing to put back; the list lost, the
    // files it named stay refused by their marks).
    char count[4];
    std::vector<char> list;
    const std::int64_t entriesAt = static_cast<std::int64_t>(GetU64(header + 64));
    bool whole = FDisk->ReadAt(static_cast<std::int32_t>(kListAt), count, 4) == 4 &&
                 GetU32(count) <= static_cast<std::uint32_t>(kMostMarked);
    if (whole) {
        list.resize(static_cast<std::size_t>(ListSize(GetU32(count))));
        whole = kListAt + ListSize(GetU32(count)) <= std::min(entriesAt, size) &&
                FDisk->ReadAt(static_cast<std::int32_t>(kListAt), list.data(), static_cast<std::int32_t>(list.size())) ==
                    static_cast<std::int32_t>(list.size()) &&
                GetU64(list.data() + list.size() - 8) == Check(0, list.data(), list.size() - 8);
    }
    if (!whole) {
        FMarked.clear();
        FListDirty = true;
        FLeftUnderWay = false;
        return;
    }
    FListDirty = false;
    // A journal of another file than this table: nothing in it is this
    // table's (the next write uses the name).
    if (IdentityAt(header + 24) != FTable.Identity()) {
        FMarked.clear();
        FLeftUnderWay = false;
        return;
    }
    FMarked.clear();
    for (std::uint32_t i = 0; i < GetU32(count); ++i) {
        const char *m = list.data() + 8 + i * kMarkedEntry;
        FMarked.push_back({IdentityAt(m), GetU64(m + 24) != 0});
    }
    if (GetU32(header + 12) == 0) {
        FLeftUnderWay = false;
        return;
    }
    FFound = TxbFound::UnderWay;
    FFoundSalt = GetU64(header + 16);
    FFoundTable = IdentityAt(header + 24);
    FSettled[0] = GetU64(header + 48);
    FSettled[1] = GetU64(header + 56);
    FEntriesAt = entriesAt;

    // The entries, up to the first that does not check.
    std::vector<char> chunk;
    std::int64_t at = entriesAt;
    std::size_t entries = 0;
    while (at + 8 <= size && entries++ < kMostEntries) {
        char head[kFileEntry];
        if (FDisk->ReadAt(static_cast<std::int32_t>(at), head, 8) != 8)
            break;
        const std::uint32_t tag = GetU32(head);
        const std::uint32_t role = GetU32(head + 4);
        if (role >= kRoles)
            break;
        if (tag == kFileTag) {
            char check[8];
            if (at + kFileEntry + 8 > size || FDisk->ReadAt(static_cast<std::int32_t>(at), head, kFileEntry) != kFileEntry ||
                FDisk->ReadAt(static_cast<std::int32_t>(at + kFileEntry), check, 8) != 8 ||
                GetU64(check) != Check(FFoundSalt, head, kFileEntry))
                break;
            const auto known = std::find_if(FSections.begin(), FSections.end(),
                                            [&](const Section &s) { return s.Role == static_cast<int>(role); });
            const auto fileSize = static_cast<std::int64_t>(GetU64(head + 32));
            if (known != FSections.end() || fileSize < 0)
                break;
            FSections.push_back({static_cast<int>(role), IdentityAt(head + 8), fileSize, {}});
            at += kFileEntry + 8;
            continue;
        }
        if (tag != kRunTag || at + kRunHead > size ||
            FDisk->ReadAt(static_cast<std::int32_t>(at), head, kRunHead) != kRunHead)
            break;
        const auto offset = static_cast<std::int64_t>(GetU64(head + 8));
        const std::int64_t count = GetU32(head + 16);
        const std::int64_t padded = (count + 7) / 8 * 8;
        const auto section = std::find_if(FSections.begin(), FSections.end(),
                                           [&](const Section &s) { return s.Role == static_cast<int>(role); });
        if (section == FSections.end() || offset < 0 || offset + count > INT32_MAX ||
            at + kRunHead + padded + 8 > size)
            break;
        // Its check, over its bytes read a piece at a time (whole pieces of
        // 32 bytes until the last).
        std::vector<char> &bytes = chunk;
        bytes.assign(head, head + kRunHead);
        TxbCheck lanes(FFoundSalt);
        bool read = true;
        for (std::int64_t done = 0; done < padded && read;) {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(padded - done, kPutBackChunk));
            const std::size_t had = bytes.size();
            bytes.resize(had + static_cast<std::size_t>(n));
            read = FDisk->ReadAt(static_cast<std::int32_t>(at + kRunHead + done), bytes.data() + had, n) == n;
            done += n;
            if (done < padded) {
                // Whole pieces of 32 go into the check; the rest waits.
                const std::size_t whole = bytes.size() / 32 * 32;
                Words(lanes, bytes.data(), whole);
                bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
            }
        }
        if (!read)
            break;
        const std::uint64_t h = Check(lanes, bytes.data(), bytes.size());
        char check[8];
        if (FDisk->ReadAt(static_cast<std::int32_t>(at + kRunHead + padded), check, 8) != 8 || GetU64(check) != h)
            break;
        section->Runs.push_back({offset, static_cast<std::int32_t>(count), at + kRunHead});
        at += kRunHead + padded + 8;
    }
    std::vector<char>().swap(chunk);
    for (const Section &s : FSections)
        FPending = FPending || !(FSettled[s.Role / 64] >> (s.Role % 64) & 1);
}

bool TxbRollbackJournal::LookUnderTurn()
{
    if (!FShared) {
        Look();
        return false;
    }
    if (FTurns > 0 && FLookedInTurn) {
        ++FTurns;
        return true;
    }
    // No journal there: nothing was left (a writer holds the file open, so
    // one that is filling it cannot vanish meanwhile).
    struct stat st;
    if (!FDisk && (FClosed || ::lstat(FPath.c_str(), &st) != 0)) {
        FPending = false;
        FSections.clear();
        return false;
    }
    TakeTurn();
    try {
        Look();
    } catch (...) {
        LeaveTurn();
        throw;
    }
    return true;
}

bool TxbRollbackJournal::PendingFor(int role) const
{
    if (!FPending)
        return false;
    return std::any_of(FSections.begin(), FSections.end(), [&](const Section &s) {
        return s.Role == role && !(FSettled[s.Role / 64] >> (s.Role % 64) & 1);
    });
}

int TxbRollbackJournal::SectionOf(int role, const XBO_DiskFile &file) const
{
    for (std::size_t i = 0; i < FSections.size(); ++i) {
        const Section &s = FSections[i];
        if (FSettled[s.Role / 64] >> (s.Role % 64) & 1)
            continue;
        const bool wanted = role >= 0 ? s.Role == role : s.Role >= kFirstIndexRole;
        if (wanted && s.Identity == file.Identity())
            return static_cast<int>(i);
    }
    return -1;
}

void TxbRollbackJournal::PutBack(XBO_DiskFile &file, int role)
{
    if (!FPending)
        return;
    const int section = SectionOf(role, file);
    if (section >= 0)
        PutBackSection(section, file);
    if (PendingFor(role))
        Settle(role);   // not this file's bytes: nothing of it to put back here
}

bool TxbRollbackJournal::PutBackIndex(XBO_DiskFile &file, const std::function<bool()> &marked,
                                      const std::function<void()> &clearMark)
{
    if (!FShared && !FPending && FMarked.empty())
        return false;
    const bool turn = LookUnderTurn();
    bool put = false;
    try {
        if (const int section = SectionOf(-1, file); section >= 0) {
            PutBackSection(section, file);
            put = true;
        }
        // A listed file whose mark is cleared already needs no word.
        if (Listed(file) && (Vouches(file) || !marked())) {
            clearMark();
            Unlist(file.Identity());
        }
    } catch (...) {
        if (turn)
            LeaveTurn();
        throw;
    }
    if (turn)
        LeaveTurn();
    return put;
}

void TxbRollbackJournal::Forget(int role)
{
    if (PendingFor(role))
        Settle(role);
}

void TxbRollbackJournal::PutBackSection(int index, XBO_DiskFile &file)
{
    const Section &s = FSections[static_cast<std::size_t>(index)];
    // Only within what the file holds: a write only ever grows a file, so
    // bytes beyond it, or a size above it, are not this write's.
    const std::int64_t now = file.FileSize();
    const bool inside = s.Size <= now && std::all_of(s.Runs.begin(), s.Runs.end(), [&](const RunRef &r) {
                            return r.Offset + r.Count <= now;
                        });
    if (inside) {
        std::vector<char> bytes;
        for (auto run = s.Runs.rbegin(); run != s.Runs.rend(); ++run) {
            for (std::int32_t done = 0; done < run->Count;) {
                const std::int32_t n = std::min(run->Count - done, kPutBackChunk);
                bytes.resize(static_cast<std::size_t>(n));
                if (FDisk->ReadAt(static_cast<std::int32_t>(run->At + done), bytes.data(), n) != n)
                    xbError(xbeDiskRead, xbscDiskRead, FDisk->FileName());
                file.PutBackAt(run->Offset + done, bytes.data(), n);
                done += n;
            }
        }
        file.CutBackTo(s.Size);
    }
    Settle(s.Role);
}

void TxbRollbackJournal::Settle(int role)
{
    FSettled[role / 64] |= std::uint64_t{1} << (role % 64);
    bool all = true;
    for (const Section &s : FSections)
        all = all && (FSettled[s.Role / 64] >> (s.Role % 64) & 1);
    WriteHead(all ? 0 : 1, FFoundSalt, FFoundTable);
    if (all) {
        FPending = false;
        FSections.clear();
        FFound = TxbFound::Clear;
        FLeftUnderWay = false;
    }
}
