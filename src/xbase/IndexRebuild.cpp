// Rebuilding an index file whole or not at all.
//
// A rebuild (Reindex; a compound file that loses its last tag; TagAdd of a
// file of one order) never writes over the file while it builds. The new
// contents go to a journal beside it, "." + the file's name + ".journal" in
// the folder of the file (links followed), made empty and opened alone by
// the rebuilding process (the open's exclusive lock says a living process
// works on it). It starts as the file's first bytes that the format keeps
// (headers it does not write anew). Meanwhile the rebuilding process holds
// the file: alone, or, when it is shared, under its whole-file lock, on
// which every other writer waits (the header lock lies inside it).
//
// Then the new contents take the file's place:
//   * a file held alone: the journal is renamed over it (flushed first and
//     given the old file's permissions: platform::ReplaceFileBy), and its
//     open becomes the file's; no other process has the file open;
//   * a shared file: the other processes keep the file open and would go on
//     writing to the old one after a rename, so the journal gets a trailer
//     that says it is whole and is flushed; then its contents are copied
//     over the file, which is cut to their length and flushed; the journal
//     is removed last.
//
// The trailer, the journal's last 32 bytes: "XBINDEXJ", the length of the
// new contents (u64 LE), their FNV-1a hash (u64 LE), 8 zero bytes.
//
// Invariant: the file is written only once the journal is whole. A process
// killed at any point leaves the old file whole, the new one whole, or a
// whole journal being copied in. Whoever takes the file next settles what
// is left (SettleJournal), under the file's whole-file lock and before
// anything reads or writes it: the next open, a process that had the shared
// file open when it next takes the header lock to write, the next rebuild.
// A whole journal is copied in again, in full; any other was still being
// built (the file untouched) and is removed.
//
// A change of password (TurnOverAside) writes the file's bytes turned over
// to the new password into the same journal, without a trailer, and leaves
// the file alone: the caller renames the journal over the file together
// with the table's own files. Until then a stop leaves the file as it was
// and a journal the next open removes.
//
// A build that fails leaves the file as it was, and the tags in memory are
// read again from it (ReadTagsAgain). The new contents never carry a change
// mark the kept bytes brought along. A process that had a shared file open
// while another rebuilt it finds its tags' moved headers again before it
// reads or writes (FollowRebuild, in IndexCore).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/FileReplace.h"
#include "xbase/Common.h"
#include "xbase/Encryption.h"
#include "xbase/ErrorTable.h"
#include "xbase/Fields.h"
#include "xbase/IndexCore.h"
#include "xbase/Messages.h"

namespace {

constexpr char kTrailerMark[8] = {'X', 'B', 'I', 'N', 'D', 'E', 'X', 'J'};
constexpr std::int32_t kTrailerSize = 32;
// Bytes moved at a time between the journal and the file: whole pieces of
// the scrambling's 512 bytes.
constexpr std::int32_t kCopyChunk = 1 << 18;
constexpr std::int32_t kScrambleBlock = 512;

// The journal's own disk file: one of the engine's hidden files (no link
// followed, a regular file or nothing, see TxbFileKind). Opened alone (a
// living rebuild's journal cannot be opened by another); once renamed over
// the index file it is the index file's open, known by that file's name.
class TxbJournalFile : public XBO_DiskFile {
public:
    TxbJournalFile(const std::string &path, bool readWrite) : XBO_DiskFile(path, readWrite, false, TxbFileKind::Hidden)
    {
    }
    // The index file it is built for: its errors name that file first (the
    // user knows it; the journal is hidden).
    void SetFor(const std::string &index) { FFor = index; }
    void ReportError(int code, int subcode, const std::string &info) override
    {
        XBO_DiskFile::ReportError(code, subcode, FFor.empty() ? info : FFor + " (" + info + ")");
    }
    // Renamed over the index file: from now on it is that file.
    void TakeName(const std::string &name)
    {
        FFileName = name;
        FFor.clear();
    }

private:
    std::string FFor;
};

// Whether a journal of the engine's stands at path: a regular file of one
// link. Anything else under its name (a link, a pipe, a folder) never held
// what a rebuild wrote, and is no journal: the index file is taken as it
// stands, and the name is not opened.
bool JournalThere(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

std::uint64_t GetLE64(const std::uint8_t *p)
{
    return static_cast<std::uint64_t>(xbGetLE32(p)) | static_cast<std::uint64_t>(xbGetLE32(p + 4)) << 32;
}

void PutLE64(std::uint8_t *p, std::uint64_t v)
{
    xbPutLE32(p, static_cast<std::uint32_t>(v));
    xbPutLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Moves length bytes from the start of one file to the start of another, a
// chunk at a time; hash (FNV-1a) of what was moved. Without to, only the
// hash. False when from is shorter.
bool Pass(XBO_DiskFile &from, std::int64_t length, XBO_DiskFile *to, std::uint64_t &hash)
{
    hash = 0xCBF29CE484222325ull;
    std::vector<std::uint8_t> chunk(static_cast<size_t>(std::min<std::int64_t>(length, kCopyChunk)));
    for (std::int64_t at = 0; at < length;) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(length - at, kCopyChunk));
        const auto position = static_cast<std::int32_t>(at);
        if (from.ReadAt(position, chunk.data(), n) != n)
            return false;
        for (std::int32_t i = 0; i < n; ++i)
            hash = (hash ^ chunk[static_cast<size_t>(i)]) * 0x100000001B3ull;
        if (to)
            to->WriteAt(position, chunk.data(), n);
        at += n;
    }
    return true;
}

// The length of the new contents of a journal that is whole, -1 for any
// other.
std::int64_t WholeLength(XBO_DiskFile &journal)
{
    const std::int64_t size = journal.FileSize();
    if (size < kTrailerSize)
        return -1;
    std::uint8_t trailer[kTrailerSize];
    if (journal.ReadAt(static_cast<std::int32_t>(size - kTrailerSize), trailer, kTrailerSize) != kTrailerSize ||
        std::memcmp(trailer, kTrailerMark, sizeof kTrailerMark) != 0)
        return -1;
    const std::uint64_t length = GetLE64(trailer + 8);
    std::uint64_t hash = 0;
    if (length != static_cast<std::uint64_t>(size - kTrailerSize) ||
        !Pass(journal, static_cast<std::int64_t>(length), nullptr, hash) || hash != GetLE64(trailer + 16))
        return -1;
    return static_cast<std::int64_t>(length);
}

// Marks the journal whole: the trailer after its contents, flushed.
void MarkWhole(XBO_DiskFile &journal)
{
    const std::int64_t length = journal.FileSize();
    std::uint64_t hash = 0;
    if (!Pass(journal, length, nullptr, hash))
        xbError(xbeDiskRead, xbscDiskRead, journal.FileName());
    std::uint8_t trailer[kTrailerSize] = {};
    std::memcpy(trailer, kTrailerMark, sizeof kTrailerMark);
    PutLE64(trailer + 8, static_cast<std::uint64_t>(length));
    PutLE64(trailer + 16, hash);
    journal.WriteAt(static_cast<std::int32_t>(length), trailer, kTrailerSize);
    journal.Flush();
}

// The journal's contents over the file, which ends where they end.
void CopyIn(XBO_DiskFile &journal, std::int64_t length, XBO_DiskFile &file)
{
    std::uint64_t hash = 0;
    if (!Pass(journal, length, &file, hash))
        xbError(xbeDiskRead, xbscDiskRead, journal.FileName());
    file.Truncate(static_cast<std::int32_t>(length));
    file.Flush();
}

// The whole-file lock of a shared index file, for a scope (a file held
// alone needs none).
class TxbWholeFileLock {
public:
    TxbWholeFileLock(XBO_DiskFile &disk, const std::function<void()> &failed) : FDisk(disk)
    {
        if (!disk.Shared())
            return;
        if (!disk.WaitForRange(0, xbWholeFileLength))
            failed();
        FHeld = true;
    }
    ~TxbWholeFileLock()
    {
        if (FHeld)
            FDisk.Unlock();
    }
    TxbWholeFileLock(const TxbWholeFileLock &) = delete;
    TxbWholeFileLock &operator=(const TxbWholeFileLock &) = delete;

private:
    XBO_DiskFile &FDisk;
    bool FHeld = false;
};

} // namespace

std::string xbIndexJournalPath(const std::string &indexPath)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path real = fs::canonical(indexPath, ec);
    if (ec)
        real = indexPath;
    return (real.parent_path() / ("." + real.filename().string() + ".journal")).string();
}

bool XBobjIndexFile::JournalLeft() const
{
    return FDisk && !FJournalPath.empty() && JournalThere(FJournalPath);
}

bool XBobjIndexFile::SettleJournal()
{
    if (!JournalLeft())
        return false;
    XBO_DiskFile &file = *FDisk;
    const TxbWholeFileLock lock(file, [this] { LockFailed(); });
    // Settled by another while this one waited for the lock.
    const std::string path = FJournalPath;
    if (!JournalThere(path))
        return false;
    TxbJournalFile journal(path, false);
    try {
        journal.OpenFile();
    } catch (const std::exception &) {
        // Held by a living rebuild (which holds the file too: it cannot be
        // here), or not to be read: whether the file is whole is unknown.
        if (journal.Error() == xbeSharingViolation)
            LockFailed();
        Fail(xbeIndexUnusable, xbNoSubCode, file.FileName());
    }
    if (journal.Closed())
        Fail(xbeIndexUnusable, xbNoSubCode, file.FileName());
    const std::int64_t length = WholeLength(journal);
    const bool whole = length >= 0;
    if (whole) {
        // The file may hold part of the new contents: it cannot be read
        // until they are all in. An open for reading finishes them too, as
        // long as the file may be written: that changes nothing a reader
        // could see of the index, which is the new one from the moment the
        // journal was whole.
        bool copied = false;
        try {
            copied = file.WriteWhileReading([&] { CopyIn(journal, length, file); });
        } catch (...) {
            FDamaged = true;
            throw;
        }
        if (!copied)
            throw EXBaseError(xbFormat(SxbRebuildUnfinished, {file.FileName(), path}));
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return whole;
}

void XBobjIndexFile::RebuildAside(std::int32_t keep, const std::function<void()> &build)
{
    if (!FDisk)
        return;
    if (!FDisk->ReadWrite())
        Fail(xbeAccessDenied, xbscDiskTruncate, FDisk->FileName());
    XBO_DiskFile &index = *FDisk;
    const TxbWholeFileLock lock(index, [this] { LockFailed(); });
    // A journal left by a rebuild that ended part-way goes first: the part
    // of the file this one keeps must be whole; so does a record write of
    // the table's left half done (its bytes must not go back over the new
    // contents later).
    SettleJournal();
    TakeBackLeftWrite(false);
    // What the table's journal says of the file as it is: nothing, once it
    // is made anew.
    const TxbFileIdentity was = FDisk->Identity();
    const auto madeAnew = [&] {
        EndSessionMark(false);
        if (FTable && FTable->RollbackJournal())
            FTable->RollbackJournal()->Unlist(was);
    };

    const std::string path = FJournalPath;
    const auto removeJournal = [&path] {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    };
    auto journal = std::make_unique<TxbJournalFile>(path, true);
    journal->SetFor(index.FileName());
    try {
        journal->CreateNew();
    } catch (...) {
        removeJournal();
        throw;
    }
    if (journal->Closed()) {
        removeJournal();
        Fail(xbeIndexUnusable, xbNoSubCode, index.FileName());
    }

    // What a failed build changes in memory goes back with the file.
    const bool damaged = FDamaged;
    const std::uint32_t headerNextFree = FHeaderNextFree;
    const bool nextFreeKept = FNextFreeKept;
    const bool written = FWritten;
    std::unique_ptr<XBO_DiskFile> old = std::move(FDisk);
    FDisk = std::move(journal);
    const auto giveBack = [&] {
        std::unique_ptr<XBO_DiskFile> aside = std::move(FDisk);
        FDisk = std::move(old);
        aside->Close();
        removeJournal();
        FDamaged = damaged;
        FHeaderNextFree = headerNextFree;
        FNextFreeKept = nextFreeKept;
        FWritten = written;
        ReadTagsAgain();
    };
    try {
        // The journal starts as the bytes of the file the format keeps.
        const std::int64_t kept = std::min<std::int64_t>(keep, old->FileSize());
        if (kept > 0) {
            std::vector<std::uint8_t> bytes(static_cast<size_t>(kept));
            const auto n = static_cast<std::int32_t>(kept);
            if (old->ReadAt(0, bytes.data(), n) != n)
                xbError(xbeDiskRead, xbscDiskRead, old->FileName());
            FDisk->WriteAt(0, bytes.data(), n);
        }
        // Built anew from the table: damage found before goes with the pages,
        // and so does a change mark the bytes kept carry.
        FDamaged = false;
        build();
        ClearChangeMark();
        if (!old->Shared()) {
            // Nobody else has the file open: the journal takes its place.
            try {
                platform::ReplaceFileBy(old->FileName(), path);
            } catch (const platform::EFileReplaceError &e) {
                throw EXBaseError(old->FileName() + ": " + e.what());
            }
        } else {
            MarkWhole(*FDisk);
        }
    } catch (...) {
        giveBack();
        throw;
    }

    if (!old->Shared()) {
        static_cast<TxbJournalFile &>(*FDisk).TakeName(old->FileName());
        old->Close();
        FDisk->MapFile(FDisk->FileSize());
        madeAnew();
        return;
    }
    // The others wait on the whole-file lock while the new contents are
    // copied in. Should that fail, the journal stays for whoever takes the
    // file next.
    journal = std::unique_ptr<TxbJournalFile>(static_cast<TxbJournalFile *>(FDisk.release()));
    FDisk = std::move(old);
    try {
        CopyIn(*journal, journal->FileSize() - kTrailerSize, *FDisk);
    } catch (...) {
        FDamaged = true;
        throw;
    }
    removeJournal();
    madeAnew();
}

std::string XBobjIndexFile::TurnOverAside(const std::string &aside)
{
    if (!FDisk)
        return {};
    if (!FDisk->ReadWrite() || FDisk->Shared())
        Fail(xbeAccessDenied, xbscDiskTruncate, FDisk->FileName());
    DropTurnedOver();
    // A rebuild's journal left beside the file holds its newer contents.
    SettleJournal();
    // Pages still in memory go out under the old password first, so that
    // the pass below turns them over with the rest.
    {
        TxbFlagScope oldKey(FWriteWithReadKey, true);
        for (XBobjIndexTag *tag : FTags)
            tag->TagRelease();
    }
    const std::string path = aside.empty() ? FJournalPath : aside;
    auto journal = std::make_unique<TxbJournalFile>(path, true);
    journal->SetFor(FDisk->FileName());
    try {
        journal->CreateNew();
        if (journal->Closed())
            Fail(xbeIndexUnusable, xbNoSubCode, FDisk->FileName());
        const std::string readKey = ReadKey();
        const std::string writeKey = WriteKey();
        const std::int64_t size = FDisk->FileSize();
        std::vector<std::uint8_t> chunk(static_cast<size_t>(std::min<std::int64_t>(size, kCopyChunk)));
        for (std::int64_t at = 0; at < size;) {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(size - at, kCopyChunk));
            const auto position = static_cast<std::int32_t>(at);
            if (FDisk->ReadAt(position, chunk.data(), n) != n)
                xbError(xbeDiskRead, xbscDiskRead, FDisk->FileName());
            // A piece shorter than 512 bytes at the end stays as it is.
            for (std::int32_t b = 0; b + kScrambleBlock <= n; b += kScrambleBlock) {
                xbEncryptBuffer(readKey, chunk.data() + b, chunk.data() + b, 0, kScrambleBlock);
                xbEncryptBuffer(writeKey, chunk.data() + b, chunk.data() + b, 1, kScrambleBlock);
            }
            journal->WriteAt(position, chunk.data(), n);
            at += n;
        }
        journal->Flush();
    } catch (...) {
        journal->Close();
        std::error_code ec;
        std::filesystem::remove(path, ec);
        throw;
    }
    FTurnedOver = std::move(journal);
    FTurnedOverPath = path;
    return path;
}

void XBobjIndexFile::TakeTurnedOver()
{
    if (!FTurnedOver)
        return;
    static_cast<TxbJournalFile &>(*FTurnedOver).TakeName(FDisk->FileName());
    FDisk->Close();
    FDisk = std::move(FTurnedOver);
    FDisk->MapFile(FDisk->FileSize());
}

void XBobjIndexFile::DropTurnedOver() noexcept
{
    if (!FTurnedOver)
        return;
    try {
        FTurnedOver->Close();
    } catch (...) {
    }
    FTurnedOver.reset();
    std::error_code ec;
    std::filesystem::remove(FTurnedOverPath, ec);
}

void XBobjIndexFile::ChangeKey()
{
    if (!FDisk)
        return;
    const std::string path = TurnOverAside();
    try {
        platform::ReplaceFileBy(FDisk->FileName(), path);
    } catch (const platform::EFileReplaceError &e) {
        DropTurnedOver();
        throw EXBaseError(FDisk->FileName() + ": " + e.what());
    }
    TakeTurnedOver();
}
