#include "xbase/DiskFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "xbase/SystemLayer.h"
#include "xbase/RollbackJournal.h"
#include "xbase/Common.h"
#include "xbase/ErrorTable.h"

std::uint16_t xbLockWaitTotal = 5000;
std::uint16_t xbLockRetryInterval = 50;

XBobjFileColl *xbFileColl = nullptr;

namespace {

// The bytes an undo log's buffer keeps between logs; more goes back.
constexpr std::size_t kKeptUndoBytes = 64 * 1024;

TxbWriteProbe writeProbe = nullptr;
void *writeProbeContext = nullptr;

// The engine's code of a failed write or size change: an I/O error is
// "Disk write error" (101), as a full disk is.
int WriteErrorCode(int err)
{
    return err == EIO ? 101 : SysErrnoToCode(err);
}

// Asks the probe about a cut or growth of an open handle to size; the answer's
// errno, 0 to go on.
int ProbeResize(const XBO_DiskFile &file, int handle, std::int64_t size)
{
    struct stat st;
    const std::int64_t now = fstat(handle, &st) == 0 ? st.st_size : 0;
    if (now == size)
        return 0;
    const TxbWriteKind kind = size < now ? TxbWriteKind::Cut : TxbWriteKind::Grow;
    return writeProbe(writeProbeContext, file, kind, size, size < now ? now - size : size - now).Errno;
}

// Unit end: unlock and close whatever is still open, then free the registry.
struct UnitEnd {
    ~UnitEnd()
    {
        xbCloseAllFiles();
        delete xbFileColl;
        xbFileColl = nullptr;
    }
} unitEnd;

TxbFileIdentity IdentityOf(int fd)
{
    TxbFileIdentity id;
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) == 0) {
        id.Device = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
        id.Inode = sx.stx_ino;
        if (sx.stx_mask & STATX_BTIME)
            id.Birth = static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec;
        return id;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        id.Device = st.st_dev;
        id.Inode = st.st_ino;
    }
    return id;
}

bool SameFile(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool PathExists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Error code of a failed open: a missing folder is "Path not found", as
// distinct from a missing file.
int OpenErrorCode(int err, const std::string &path)
{
    if (err == ENOENT) {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty() && !PathExists(parent.string()))
            return 3;
    }
    return SysErrnoToCode(err);
}

// Opens the file of a file object (see TxbFileKind); -1 with errno set.
// What is not a regular file (of one link, for a hidden file) is not opened
// at all, or closed again: a pipe would make the open wait, a device may do
// something when opened, a link to a hidden file is not the engine's.
int OpenRegular(const std::string &path, int flags, TxbFileKind kind, mode_t mode = 0)
{
    const bool hidden = kind == TxbFileKind::Hidden;
    const auto notFile = [](const struct stat &st) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : ENXIO;
        return -1;
    };
    struct stat st{};
    if ((hidden ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) == 0 && !S_ISREG(st.st_mode))
        return notFile(st);
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (hidden ? O_NOFOLLOW : 0), mode);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (hidden && st.st_nlink != 1)) {
        ::close(fd);
        if (S_ISREG(st.st_mode))
            errno = EMLINK;
        return notFile(st);
    }
    return fd;
}

// The engine's code of an open that failed: what is no file to open (a
// folder, a pipe, a link where none may be) is "File access denied".
int OpenFailureCode(int err, const std::string &path)
{
    return err == EISDIR || err == ENXIO || err == ELOOP || err == EMLINK ? 5 : OpenErrorCode(err, path);
}

} // namespace

void xbSetWriteProbe(TxbWriteProbe probe, void *context)
{
    writeProbeContext = context;
    writeProbe = probe;
}

// ---------------------------------------------------------------- protocols

TxbLockBounds xbLockBounds(TxbLokProtocol protocol)
{
    switch (protocol) {
    case TxbLokProtocol::DB4Lock:
        return {0x40000000u, 0xEFFFFFFFu, 0xB0000000u};
    case TxbLokProtocol::ClipLock:
        return {1000000000u, 1000000000u, 1000000000u};
    case TxbLokProtocol::Default:
    case TxbLokProtocol::FoxLock:
    default:
        return {0x40000000u, 0x7FFFFFFEu, 0x3FFFFFFFu};
    }
}

TxbLockRange xbRecordLockRange(TxbLokProtocol protocol, std::int32_t recNo, bool hasIndex,
                               std::int32_t headerLength, std::int32_t recordLength)
{
    const TxbLockBounds b = xbLockBounds(protocol);
    const std::uint32_t n = static_cast<std::uint32_t>(recNo);
    switch (protocol) {
    case TxbLokProtocol::DB4Lock:
        return {b.Top - n - 1, 1};
    case TxbLokProtocol::ClipLock:
        return {b.Base + n, 1};
    default:
        if (hasIndex)
            return {b.Top - n, 1};
        return {static_cast<std::uint32_t>(b.Base + static_cast<std::uint32_t>(headerLength) +
                                           (n - 1) * static_cast<std::uint32_t>(recordLength)),
                1};
    }
}

TxbLockRange xbAppendLockRange(TxbLokProtocol protocol)
{
    return {xbLockBounds(protocol).Top, 1};
}

TxbLockRange xbHeaderLockRange(TxbLokProtocol protocol)
{
    const TxbLockBounds b = xbLockBounds(protocol);
    return {b.Base, b.Span};
}

TxbLockRange xbTableLockRange()
{
    return {0, xbWholeFileLength};
}

TxbLockRange xbMemoHeaderLockRange(TxbLokProtocol protocol)
{
    const TxbLockBounds b = xbLockBounds(protocol);
    switch (protocol) {
    case TxbLokProtocol::DB4Lock:
        return {b.Top - 1, 2};
    case TxbLokProtocol::ClipLock:
        return {b.Top, 1};
    default:
        return {b.Top - 1, 1};
    }
}

TxbLockRange xbIndexHeaderLockRange(TxbLokProtocol protocol)
{
    return xbMemoHeaderLockRange(protocol);
}

int xbLockTries()
{
    const int interval = xbLockRetryInterval ? xbLockRetryInterval : 1;
    const int tries = xbLockWaitTotal / interval;
    return tries > 0 ? tries : 1;
}

std::string xbExpandFileName(const std::string &name)
{
    const size_t colon = name.find(':');
    if (name.find("\\\\") != std::string::npos || (colon != std::string::npos && colon >= 2))
        return name;
    if (name.empty())
        return name;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(name, ec);
    if (ec)
        return name;
    std::string out = p.lexically_normal().string();
    // A folder name keeps no trailing slash (the root excepted).
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// ---------------------------------------------------------------- registry

void XBobjFileColl::AddFile(XBO_DiskFile *file)
{
    if (IndexOf(file) < 0)
        Add(file);
}

void XBobjFileColl::RemoveFile(XBO_DiskFile *file)
{
    const int i = IndexOf(file);
    if (i >= 0)
        Extract(i);
}

void xbCloseAllFiles()
{
    if (!xbFileColl)
        return;
    while (xbFileColl->Count() > 0) {
        XBO_DiskFile *f = xbFileColl->Extract(xbFileColl->Count() - 1);
        f->ShutdownClose();
    }
}

// ---------------------------------------------------------------- XBO_DiskFile

XBO_DiskFile::XBO_DiskFile(const std::string &fileName, bool readWrite, bool shared, TxbFileKind kind)
    : FShared(shared), FReadWrite(readWrite), FKind(kind)
{
    if (kind == TxbFileKind::Hidden) {
        FFileName = xbExpandFileName(fileName);
        struct stat st;
        FExists = ::lstat(FFileName.c_str(), &st) == 0;
        return;
    }
    FFileName = SysFindFileNoCase(xbExpandFileName(fileName));
    FExists = PathExists(FFileName);
}

XBO_DiskFile::~XBO_DiskFile()
{
    XBO_DiskFile::Close();
}

namespace {

// The system's memory page, a mapping's unit (a power of two): its size
// less 1.
const std::int64_t kOsPageMask = std::max<long>(::sysconf(_SC_PAGESIZE), 1) - 1;

// Room a mapping leaves for the file to grow before it is made again.
std::int64_t MapRoom(std::int64_t size)
{
    const std::int64_t page = 65536;
    const std::int64_t want = size + size / 4 + (1 << 20);
    return std::min<std::int64_t>((want + page - 1) / page * page, static_cast<std::int64_t>(INT32_MAX) + 1);
}

} // namespace

void XBO_DiskFile::MapFile(std::int64_t size)
{
    Unmap();
    FMapWanted = true;
    if (FClosed)
        return;
    const std::int64_t length = MapRoom(size);
    FMap = static_cast<char *>(SysMapFile(FHandle, static_cast<std::uint64_t>(length)));
    FMapLength = FMap ? length : 0;
    FMapKnown = size;
}

void XBO_DiskFile::Unmap()
{
    SysUnmapFile(FMap, static_cast<std::uint64_t>(FMapLength));
    FMap = nullptr;
    FMapLength = 0;
}

std::int32_t XBO_DiskFile::MappedRead(std::int32_t offset, void *buffer, std::int32_t count)
{
    FError = 0;
    const std::int64_t from = offset;
    const std::int64_t to = from + count;
    const std::int64_t known = FMapKnown;
    FMapKnown = FileSize();
    // Bytes known to be in the file that are gone were cut behind the
    // mapping. Held alone, by a program that ignores our locks: the read
    // fails. A shared file reads short past its new end, as a read from
    // the file would.
    if (!FShared && FMapKnown < std::min(to, known))
        return MappedReadCut();
    if (to > FMapLength && FMapKnown > FMapLength) {
        // The file grew past the mapping: map it again, with room to grow.
        MapFile(FMapKnown);
        if (!FMap)
            return ReadAt(offset, buffer, count);
    }
    auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::min(FMapKnown, FMapLength) - from, 0, count));
    bool copied = SysMappedCopy(buffer, FMap + from, static_cast<size_t>(n));
    if (!copied && FShared) {
        // Another program cut the file shorter meanwhile: read up to its new
        // end, as a read from the file would.
        FMapKnown = FileSize();
        n = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::min(FMapKnown, FMapLength) - from, 0, count));
        copied = SysMappedCopy(buffer, FMap + from, static_cast<size_t>(n));
    }
    if (!copied)
        return MappedReadCut();
    FLastCount = n;
    FPosition = static_cast<std::int32_t>(to);
    if (n < count)
        FError = xbeShortRead;
    return n;
}

bool XBO_DiskFile::MappedStillInFile(std::int64_t to)
{
    const std::int64_t next = (to + kOsPageMask) & ~kOsPageMask;
    if (next < std::min(FMapKnown, FMapLength))
        return SysMappedTouch(FMap + next);
    struct stat st;
    return ::fstat(FHandle, &st) == 0 && st.st_size >= to;
}

std::int32_t XBO_DiskFile::MappedReadCut()
{
    Unmap();
    FLastCount = 0;
    FError = xbeDiskRead;
    CheckError(xbscDiskRead);
    return 0;
}

std::string XBO_DiskFile::UpperFileName() const
{
    return SysUpperCase(FFileName);
}

void XBO_DiskFile::CheckError(int subcode)
{
    if (FError != 0) {
        SysSetLastError(FError);
        ReportError(FError, subcode, FFileName);
    }
}

void XBO_DiskFile::ReportError(int code, int subcode, const std::string &info)
{
    if (xbErrorProc)
        xbErrorProc(code, subcode, info);
    else
        xbRaiseError(code, subcode, info);
}

void XBO_DiskFile::OpenHandle()
{
    if (FKind == TxbFileKind::User)
        FFileName = SysFindFileNoCase(FFileName);
    int fd = -1;
    if (!FReadWrite)
        fd = OpenRegular(FFileName, O_RDWR, FKind);   // for write locks; see the header
    if (fd < 0)
        fd = OpenRegular(FFileName, FReadWrite ? O_RDWR : O_RDONLY, FKind);
    if (fd < 0) {
        FError = OpenFailureCode(errno, FFileName);
        return;
    }
    FIdentity = IdentityOf(fd);
    int rc;
    do
        rc = flock(fd, (FShared ? LOCK_SH : LOCK_EX) | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        FError = errno == EWOULDBLOCK ? 32 : SysErrnoToCode(errno);
        close(fd);
        return;
    }
    FHandle = fd;
    FExists = true;
    FPosition = 0;
    FLockCount = 0;
    if (!xbFileColl)
        xbFileColl = new XBobjFileColl;
    xbFileColl->AddFile(this);
    FClosed = false;
}

bool XBO_DiskFile::HandleWritable() const
{
    return !FClosed && (::fcntl(FHandle, F_GETFL) & O_ACCMODE) == O_RDWR;
}

std::uint64_t XBO_DiskFile::NextChangeStamp()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void XBO_DiskFile::OpenFile()
{
    FChangeStamp = NextChangeStamp();
    if (!FClosed)
        Close();
    FError = 0;
    OpenHandle();
    CheckError(xbscDiskOpen);
    if (FMapWanted)
        MapFile(FileSize());
}

void XBO_DiskFile::CreateNew()
{
    FChangeStamp = NextChangeStamp();
    if (!FClosed)
        Close();
    FError = 0;
    const bool hidden = FKind == TxbFileKind::Hidden;
    if (hidden) {
        // Only a file of the engine's is emptied and used again.
        struct stat st;
        if (::lstat(FFileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
            (!S_ISREG(st.st_mode) || st.st_nlink != 1))
            ::unlink(FFileName.c_str());
    } else {
        FFileName = SysFindFileNoCase(FFileName);
    }
    const int fd = OpenRegular(FFileName, O_RDWR | O_CREAT, FKind, hidden ? 0600 : 0666);
    if (fd < 0) {
        FError = OpenFailureCode(errno, FFileName);
    } else {
        // Emptying a file someone else has open would pull it from under
        // them: ask for it exclusively first.
        int probed = 0;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            FError = errno == EWOULDBLOCK ? 32 : SysErrnoToCode(errno);
        else if (writeProbe && (probed = ProbeResize(*this, fd, 0)) != 0)
            FError = WriteErrorCode(probed);
        else if (ftruncate(fd, 0) != 0)
            FError = SysErrnoToCode(errno);
        close(fd);
        FExists = true;
    }
    if (FError == 0) {
        OpenFile();
        return;
    }
    CheckError(xbscDiskCreate);
}

void XBO_DiskFile::ShutdownClose()
{
    if (FClosed)
        return;
    if (FLockCount > 0 && FShared && FLockLength > 0)
        SysUnlockFile(FHandle, FLockOffset, FLockLength);
    close(FHandle);
    FLockCount = 0;
    FHandle = -1;
    FPosition = 0;
    FClosed = true;
}

bool XBO_DiskFile::Close()
{
    FChangeStamp = NextChangeStamp();
    EndUndo();
    // The mapping goes with the handle (it would keep the file's lock).
    Unmap();
    if (FClosed)
        return true;
    if (FLockCount > 0) {
        FLockCount = 1;
        Unlock();
    }
    FError = 0;
    if (xbFileColl)
        xbFileColl->RemoveFile(this);
    FIdentity = {};
    close(FHandle);   // also drops any lock left, and the open's flock
    FLockCount = 0;
    FClosed = true;
    FPosition = 0;
    FHandle = -1;
    return true;
}

std::int32_t XBO_DiskFile::FileSize()
{
    FError = 0;
    struct stat st;
    std::int64_t size = 0;
    if (fstat(FHandle, &st) != 0)
        FError = SysErrnoToCode(errno);
    else if (st.st_size > INT32_MAX)
        FError = SysErrnoToCode(EFBIG);   // beyond the engine's 2 GB
    else
        size = st.st_size;
    // What the mapping may be read for (a shared file may have grown or
    // been cut by another program since).
    if (FMap && FError == 0)
        FMapKnown = size;
    CheckError(xbscDiskSize);
    return static_cast<std::int32_t>(size);
}

void XBO_DiskFile::Flush()
{
    FError = 0;
    if (!FClosed && !SysFlushFileBuffers(FHandle))
        FError = SysGetLastError();
    FDirty = false;
    CheckError(xbscDiskFlush);
}

std::int32_t XBO_DiskFile::ReadAt(std::int32_t offset, void *buffer, std::int32_t count)
{
    if (FMap && offset >= 0 && count > 0) {
        // The usual case first: the bytes lie inside the mapping and the file.
        const std::int64_t to = static_cast<std::int64_t>(offset) + count;
        if (to <= FMapKnown && to <= FMapLength) {
            // A byte that is not zero from the last one read to the end of
            // its page says the file still reaches past the bytes read (a
            // cut would have left zeros there); a few are looked at.
            const std::int64_t pageEnd = ((to - 1) | kOsPageMask) + 1;
            const auto peek = static_cast<size_t>(std::min<std::int64_t>(pageEnd - (to - 1), 64));
            const int seen = SysMappedCopyPeek(buffer, FMap + offset, static_cast<size_t>(count), peek);
            if (seen > 0 || (seen == 0 && MappedStillInFile(to))) {
                FError = 0;
                FLastCount = count;
                FPosition = static_cast<std::int32_t>(to);
                return count;
            }
        }
        return MappedRead(offset, buffer, count);
    }
    FError = 0;
    if (count < 0)
        count = 0;
    std::int32_t done = 0;
    if (offset < 0) {
        FError = SysErrnoToCode(EINVAL);
    } else {
        char *p = static_cast<char *>(buffer);
        while (done < count) {
            const ssize_t n = pread(FHandle, p + done, static_cast<size_t>(count - done),
                                    static_cast<off_t>(offset) + done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                FError = errno == EIO ? 100 : SysErrnoToCode(errno);
                break;
            }
            if (n == 0)
                break;   // end of file
            done += static_cast<std::int32_t>(n);
        }
    }
    FLastCount = done;
    if (FError == 0)
        FPosition = static_cast<std::int32_t>(static_cast<std::int64_t>(offset) + count);
    CheckError(xbscDiskRead);
    if (done < count && FError == 0)
        FError = xbeShortRead;
    return done;
}

void XBO_DiskFile::WriteAt(std::int32_t offset, const void *buffer, std::int32_t count)
{
    if (FUndoKept && !FUndoing && !FClosed && FReadWrite && offset >= 0 && count > 0)
        KeepBefore(offset, count, true);
    // What the journal must hold before these bytes change goes to it first.
    if (FJournal && !FUndoing) [[unlikely]]
        FJournal->BeforeWrite();
    FChangeStamp = NextChangeStamp();
    FError = 0;
    if (count < 0)
        count = 0;
    std::int32_t done = 0;
    if (FClosed)
        FError = xbeFileNotOpen;
    else if (!FReadWrite)
        FError = xbeAccessDenied;
    else if (offset < 0)
        FError = SysErrnoToCode(EINVAL);
    else {
        // A probe's failure lets its first Partial bytes through, then fails.
        std::int32_t upTo = count;
        int failWith = 0;
        if (writeProbe) [[unlikely]] {
            const TxbProbeAnswer answer = writeProbe(writeProbeContext, *this, TxbWriteKind::Write, offset, count);
            if (answer.Errno != 0) {
                failWith = answer.Errno;
                upTo = std::clamp(answer.Partial, 0, count);
            }
        }
        const char *p = static_cast<const char *>(buffer);
        while (done < upTo) {
            const ssize_t n = pwrite(FHandle, p + done, static_cast<size_t>(upTo - done),
                                     static_cast<off_t>(offset) + done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                FError = WriteErrorCode(errno);
                break;
            }
            if (n == 0) {   // nothing more could be written: the disk is full
                FError = xbeDiskWrite;
                break;
            }
            done += static_cast<std::int32_t>(n);
        }
        if (FError == 0 && failWith != 0)
            FError = WriteErrorCode(failWith);
    }
    FLastCount = done;
    FPosition = static_cast<std::int32_t>(static_cast<std::int64_t>(offset) + count);
    if (FError == 0)
        FDirty = true;
    if (FMap)
        FMapKnown = std::max<std::int64_t>(FMapKnown, static_cast<std::int64_t>(offset) + done);
    CheckError(xbscDiskWrite);
}

bool XBO_DiskFile::Rename(const std::string &newName)
{
    FError = 0;
    bool renamed = false;
    int renameError = 0;
    if (!Close()) {
        renameError = xbeNotClosed;
    } else {
        const std::string target = xbExpandFileName(newName);
        if (target == FFileName) {
            renamed = true;
        } else {
            // Never replace another file, not even one whose name differs only
            // in case (the engine finds files ignoring case).
            const std::string existing = SysFindFileNoCase(target);
            if (PathExists(existing) && !SameFile(existing, FFileName)) {
                renameError = xbeAlreadyExists;
            } else if (renameat2(AT_FDCWD, FFileName.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
                renamed = true;
            } else if (errno == EINVAL || errno == ENOSYS) {
                // A file system without the no-replace rename: a hard link
                // refuses an existing target as well.
                if (link(FFileName.c_str(), target.c_str()) == 0) {
                    unlink(FFileName.c_str());
                    renamed = true;
                } else {
                    renameError = SysErrnoToCode(errno);
                }
            } else {
                renameError = SysErrnoToCode(errno);
            }
            if (renamed)
                FFileName = target;
        }
    }
    OpenFile();
    FError = renameError;
    CheckError(xbscDiskRename);
    return renamed;
}

void XBO_DiskFile::Truncate(std::int32_t size)
{
    FChangeStamp = NextChangeStamp();
    FError = 0;
    const bool exclusiveUse =
        !FShared || FUndoing || (FLockCount >= 1 && FLockOffset == 0 && FLockLength == xbWholeFileLength);
    if (FUndoKept && !FUndoing && FReadWrite && exclusiveUse && size >= 0) {
        // Everything cut goes back on a rollback to a point before the cut.
        struct stat st;
        if (fstat(FHandle, &st) == 0 && st.st_size > size)
            KeepBefore(size, st.st_size - size, false);
        FError = 0;
    }
    if (FJournal && !FUndoing)
        FJournal->BeforeWrite();
    if (!FReadWrite || !exclusiveUse)
        FError = xbeAccessDenied;
    else if (size < 0)
        FError = SysErrnoToCode(EINVAL);
    else if (int probed = writeProbe ? ProbeResize(*this, FHandle, size) : 0; probed != 0)
        FError = WriteErrorCode(probed);
    else if (lseek(FHandle, size, SEEK_SET) < 0)
        FError = SysErrnoToCode(errno);
    else if (!SysSetEndOfFile(FHandle))
        FError = SysGetLastError();
    // A cut or growth that went through leaves the file exactly that long.
    if (FMap)
        FMapKnown = FError == 0 && size >= 0 ? size : std::min<std::int64_t>(FMapKnown, size);
    CheckError(xbscDiskTruncate);
}

void XBO_DiskFile::StatusReport(int, int, int) {}

// ---------------------------------------------------------------- undo

void XBO_DiskFile::BeginUndo()
{
    if (FUndoKept)
        return;
    FUndo.Size = CurrentSize();
    FUndo.Runs.clear();
    FUndo.Bytes.clear();
    FUndo.Ahead.clear();
    FUndoKept = true;
    if (FJournal)
        FJournal->Kept();
}

void XBO_DiskFile::KeepAhead(std::int64_t offset, std::int64_t count, const void *replacing)
{
    if (!FUndoKept || FClosed || !FReadWrite || offset < 0 || count <= 0)
        return;
    const std::int64_t to = std::min(offset + count, FUndo.Size);
    if (offset >= to)
        return;
    const std::size_t first = FUndo.Runs.size();
    if (!replacing) {
        KeepBefore(offset, count, true);
    } else {
        // The bytes as they are, then the spans that differ (near ones
        // together: a run costs more than a few bytes).
        const std::size_t start = FUndo.Bytes.size();
        const auto n = static_cast<std::size_t>(to - offset);
        FUndo.Bytes.resize(start + n);
        const std::int32_t got = XBO_DiskFile::ReadAt(static_cast<std::int32_t>(offset), FUndo.Bytes.data() + start,
                                                      static_cast<std::int32_t>(n));
        if (got != static_cast<std::int32_t>(n)) {
            FUndo.Bytes.resize(start);
            KeepBefore(offset, count, true);
        } else {
            // Eight bytes at a time: a span of words that differ, joined to
            // the next one across fewer than three equal words.
            const char *old = FUndo.Bytes.data() + start;
            const auto *now = static_cast<const char *>(replacing);
            const std::size_t words = (n + 7) / 8;
            const auto differs = [&](std::size_t w) {
                const std::size_t at = w * 8;
                if (n - at < 8)
                    return std::memcmp(old + at, now + at, n - at) != 0;
                std::uint64_t a, b;
                std::memcpy(&a, old + at, 8);
                std::memcpy(&b, now + at, 8);
                return a != b;
            };
            std::size_t kept = start;   // where the next kept span's bytes go
            for (std::size_t w = 0; w < words;) {
                if (!differs(w)) {
                    ++w;
                    continue;
                }
                std::size_t end = w + 1;
                for (std::size_t k = end; k < words && k < end + 3; ++k)
                    if (differs(k))
                        end = k + 1;
                const std::size_t from = w * 8, upTo = std::min(end * 8, n);
                std::memmove(FUndo.Bytes.data() + kept, old + from, upTo - from);
                FUndo.Runs.push_back({offset + static_cast<std::int64_t>(from), kept, upTo - from});
                kept += upTo - from;
                w = end;
            }
            FUndo.Bytes.resize(kept);
            if (FJournal)
                FJournal->Kept();
        }
    }
    FUndo.Ahead.push_back({offset, to, first});
}

void XBO_DiskFile::NeedJournal()
{
    if (FJournal)
        FJournal->Require();
}

std::int64_t XBO_DiskFile::CurrentSize()
{
    if (FMap && !FShared)
        return FMapKnown;
    return FileSize();
}

std::size_t XBO_DiskFile::UndoPoint() const
{
    return FUndoKept ? FUndo.Runs.size() : 0;
}

void XBO_DiskFile::KeepBefore(std::int64_t offset, std::int64_t count, bool onlyOld)
{
    const std::int64_t to = onlyOld ? std::min(offset + count, FUndo.Size) : offset + count;
    if (offset >= to)
        return;
    // Inside bytes kept ahead: those are what the file had.
    for (const TxbUndoLog::Covered &c : FUndo.Ahead)
        if (c.From <= offset && to <= c.To)
            return;
    const std::size_t start = FUndo.Bytes.size();
    FUndo.Bytes.resize(start + static_cast<size_t>(to - offset));
    // The file's own read (a descendant's may serve it from a cache).
    const std::int32_t got = XBO_DiskFile::ReadAt(static_cast<std::int32_t>(offset), FUndo.Bytes.data() + start,
                                                  static_cast<std::int32_t>(to - offset));
    const std::size_t kept = static_cast<size_t>(std::max(got, 0));
    FUndo.Bytes.resize(start + kept);
    FUndo.Runs.push_back({offset, start, kept});
    if (FJournal)
        FJournal->Kept();
}

void XBO_DiskFile::PutBackAt(std::int64_t offset, const void *bytes, std::int32_t count)
{
    if (offset < 0 || offset + count > INT32_MAX)
        xbError(SysErrnoToCode(EINVAL), xbscDiskWrite, FFileName);
    if (!WriteWhileReading([&] { WriteOutsideUndo([&] { WriteAt(static_cast<std::int32_t>(offset), bytes, count); }); }))
        xbError(xbeAccessDenied, xbscDiskWrite, FFileName);
}

void XBO_DiskFile::CutBackTo(std::int64_t size)
{
    if (size < 0 || size > INT32_MAX || FileSize() <= size)
        return;
    // Outside an undo log a shared file may be cut too: what is cut was
    // added by the writer that stopped.
    if (!WriteWhileReading([&] { WriteOutsideUndo([&] { Truncate(static_cast<std::int32_t>(size)); }); }))
        xbError(xbeAccessDenied, xbscDiskTruncate, FFileName);
}

bool XBO_DiskFile::Holds(std::int64_t offset, const char *bytes, std::size_t count) noexcept
{
    try {
        std::vector<char> now(count);
        const std::int32_t got =
            XBO_DiskFile::ReadAt(static_cast<std::int32_t>(offset), now.data(), static_cast<std::int32_t>(count));
        return got == static_cast<std::int32_t>(count) && std::equal(now.begin(), now.end(), bytes);
    } catch (...) {
        return false;
    }
}

XBO_DiskFile::TxbUndone XBO_DiskFile::RollBackTo(std::size_t point) noexcept
{
    if (!FUndoKept)
        return TxbUndone::Done;
    FUndoing = true;
    auto &runs = FUndo.Runs;
    bool failed = false;
    while (runs.size() > point && !failed) {
        const TxbUndoLog::Run run = runs.back();
        const char *bytes = FUndo.Bytes.data() + run.Start;
        try {
            if (run.Count > 0)
                WriteAt(static_cast<std::int32_t>(run.Offset), bytes, static_cast<std::int32_t>(run.Count));
        } catch (...) {
            // A write refused before it changed anything (the one that
            // failed often is) needs no putting back.
            failed = !Holds(run.Offset, bytes, run.Count);
        }
        if (!failed) {
            runs.pop_back();
            FUndo.Bytes.resize(run.Start);
            while (!FUndo.Ahead.empty() && FUndo.Ahead.back().FirstRun >= runs.size())
                FUndo.Ahead.pop_back();
        }
    }
    FUndoing = false;
    if (!failed)
        return TxbUndone::Done;
    EndUndo();
    FDamaged = true;
    return TxbUndone::Failed;
}

XBO_DiskFile::TxbUndone XBO_DiskFile::RollBack() noexcept
{
    if (!FUndoKept)
        return TxbUndone::Done;
    const std::int64_t size = FUndo.Size;
    if (RollBackTo(0) == TxbUndone::Failed)
        return TxbUndone::Failed;
    EndUndo();
    FUndoing = true;
    TxbUndone result = TxbUndone::Done;
    try {
        if (FileSize() > size)
            Truncate(static_cast<std::int32_t>(size));
    } catch (...) {
        result = TxbUndone::Longer;
    }
    FUndoing = false;
    return result;
}

void XBO_DiskFile::EndUndo() noexcept
{
    FUndoKept = false;
    FUndo.Runs.clear();
    FUndo.Ahead.clear();
    // A log that kept much (a cut file's tail) gives its memory back.
    if (FUndo.Bytes.capacity() > kKeptUndoBytes)
        std::vector<char>().swap(FUndo.Bytes);
    else
        FUndo.Bytes.clear();
}

bool XBO_DiskFile::LockAll()
{
    if (!FShared)
        return true;
    return LockRange(0, xbWholeFileLength);
}

bool XBO_DiskFile::LockRange(std::uint32_t offset, std::uint32_t length)
{
    if (FShared) {
        if (FLockCount < 1) {
            FLockOffset = offset;
            FLockLength = length;
            if (!SysLockFile(FHandle, offset, length)) {
                FError = SysGetLastError();
                return false;
            }
        } else if (offset != FLockOffset || length != FLockLength) {
            FError = xbeLockViolation;
            return false;
        }
    } else {
        FLockOffset = offset;
        FLockLength = length;
    }
    FError = 0;
    ++FLockCount;
    return true;
}

bool XBO_DiskFile::Unlock()
{
    FError = 0;
    if (FLockCount > 0) {
        if (FShared && FLockCount == 1 && !SysUnlockFile(FHandle, FLockOffset, FLockLength))
            FError = SysGetLastError();
        if (FError == 0)
            --FLockCount;
    }
    return FError == 0;
}

bool XBO_DiskFile::WaitForRange(std::uint32_t offset, std::uint32_t length)
{
    if (LockRange(offset, length))
        return true;
    // Only a range someone else holds is worth waiting for; one this file
    // holds itself (another range) never comes free while it waits.
    if (!FShared || FLockCount > 0 || FError != xbeLockViolation)
        return false;
    if (!SysLockFileWait(FHandle, offset, length, xbLockWaitTotal)) {
        FError = SysGetLastError();
        return false;
    }
    FLockOffset = offset;
    FLockLength = length;
    FError = 0;
    ++FLockCount;
    return true;
}

bool XBO_DiskFile::LockRangeWait(std::uint32_t offset, std::uint32_t length, int subcode)
{
    if (WaitForRange(offset, length))
        return true;
    CheckError(subcode);
    return false;
}
