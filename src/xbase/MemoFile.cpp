#include "xbase/MemoFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "xbase/SystemLayer.h"
#include "xbase/DbfTable.h"
#include "xbase/Encryption.h"
#include "xbase/ErrorTable.h"
#include "xbase/BasicTypes.h"

namespace {

std::uint32_t GetLE32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLE32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetBE32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

void PutBE32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

bool IsFoxVersion(std::uint8_t version)
{
    return version == xbDBFFoxMemo || version == xbDBFVisual;
}

// The byte range where a FoxPro file's header lives: the first 512 bytes.
constexpr std::int64_t kFoxHeaderBytes = 512;
// What a memo read looks at first when it knows nothing better: the size of
// the last memo read (most memos of a table are alike), at least this much.
constexpr std::int32_t kPeekBytes = 1024;
constexpr std::int32_t kMaxPeekBytes = 65536;

} // namespace

// ---------------------------------------------------------------- XBobjMemo

void XBobjMemo::WriteEmptyCopy(const std::string &path)
{
    // The header: dBase III's and FoxPro's 512 bytes, dBase IV's block 0.
    // Its next free block becomes the first block after it.
    const bool fox = FVersion == xbDBFFoxMemo || FVersion == xbDBFVisual;
    const bool dbase4 = !fox && FBlockHeaderSize == 8;
    const std::int32_t headerSize = dbase4 ? FBlockSize : static_cast<std::int32_t>(kFoxHeaderBytes);
    std::vector<std::uint8_t> header(static_cast<size_t>(headerSize), 0);
    ReadExact(0, header.data(), static_cast<std::int32_t>(std::min<std::int64_t>(headerSize, KnownSize())));
    if (fox)
        PutBE32(header.data(), static_cast<std::uint32_t>((kFoxHeaderBytes + FBlockSize - 1) / FBlockSize));
    else
        PutLE32(header.data(), 1);
    XBO_DiskFile empty(path, true, false);
    empty.CreateNew();
    empty.WriteAt(0, header.data(), headerSize);
    empty.Flush();
    empty.Close();
}

std::string XBobjMemo::MemoFileName(const std::string &tableFileName, std::uint8_t version)
{
    std::filesystem::path p(tableFileName);
    const std::string ext = p.extension().string();
    // Follow the table's own spelling: "draws.dbf" goes with "draws.dbt".
    const bool lower = !ext.empty() && ext == SysLowerCase(ext) && ext != SysUpperCase(ext);
    std::string memoExt = IsFoxVersion(version) ? ".FPT" : ".DBT";
    if (lower)
        memoExt = SysLowerCase(memoExt);
    p.replace_extension(memoExt);
    return p.string();
}

XBobjMemo::XBobjMemo(XBO_dBaseDBF *owner, std::uint8_t version, bool shared, bool readWrite,
                     const std::string &password, const std::string &tableFileName)
    : XBO_DiskFile(MemoFileName(tableFileName, version), readWrite, shared), FOwner(owner), FVersion(version)
{
    SetLockProtocol(owner ? owner->LockProtocol() : TxbLokProtocol::Default);
    if (!Exists())
        Fail(xbeFileNotFound, xbscMemoNotFound, FileName());
    OpenFile();
    FBlockSize = 512;
    FBlockHeaderSize = 0;
    FCurrentBlock = 0;
    FScrambled = !password.empty();
    FReadPassword = password;
    FWritePassword = password;
}

void XBobjMemo::ReportError(int code, int subcode, const std::string &info)
{
    if (FOwner)
        FOwner->ReportError(code, subcode, info);
    else
        XBO_DiskFile::ReportError(code, subcode, info);
}

void XBobjMemo::Fail(int code, int subcode, const std::string &info)
{
    ReportError(code, subcode, info);
    xbRaiseError(code, subcode, info);
}

void XBobjMemo::FormatError()
{
    Fail(1005, xbscMemoFormat, FileName());
}

void XBobjMemo::ReadExact(std::int64_t offset, void *buffer, std::int32_t count)
{
    if (offset < 0 || offset + count > INT32_MAX)
        FormatError();
    ReadAt(static_cast<std::int32_t>(offset), buffer, count);
    if (LastCount() < count)
        FormatError();
}

std::int32_t XBobjMemo::DataSkip() const
{
    if (FBlockHeaderSize == 0 && FScrambled)
        return 4;
    return FBlockHeaderSize;
}

std::int64_t XBobjMemo::StoredSize(std::int32_t size) const
{
    // dBase III ends the text with two end marks; the others store the length.
    return static_cast<std::int64_t>(DataSkip()) + size + (FBlockHeaderSize == 0 ? 2 : 0);
}

void XBobjMemo::SetLockProtocol(TxbLokProtocol protocol)
{
    FLockProtocol = protocol;
}

std::int64_t XBobjMemo::BlockLength(const std::uint8_t *)
{
    return 0;
}

void XBobjMemo::FreeBlocks() {}

void XBobjMemo::PutEndMarks(char *data, std::int32_t size)
{
    data[size] = 0x1A;
    data[size + 1] = 0x1A;
}

void XBobjMemo::WriteAt(std::int32_t offset, const void *buffer, std::int32_t count)
{
    FPeekBlock = 0;
    FPeekSize = 0;
    try {
        XBO_DiskFile::WriteAt(offset, buffer, count);
    } catch (...) {
        FSizeKnown = FHeadKnown = false;
        throw;
    }
    if (FError != 0) {
        FSizeKnown = FHeadKnown = false;
        return;
    }
    if (FSizeKnown)
        FSize = std::max<std::int64_t>(FSize, static_cast<std::int64_t>(offset) + count);
    // Keep the copy of the header in step with what was written over it.
    if (FHeadKnown && offset < kHeadBytes) {
        const std::int32_t n = std::min(count, kHeadBytes - offset);
        std::memcpy(FHead + offset, buffer, static_cast<size_t>(n));
    }
}

void XBobjMemo::OpenFile()
{
    FSizeKnown = FHeadKnown = false;
    FPeekBlock = FPeekSize = 0;
    XBO_DiskFile::OpenFile();
}

void XBobjMemo::Truncate(std::int32_t size)
{
    FSizeKnown = FHeadKnown = false;
    FPeekBlock = FPeekSize = 0;
    XBO_DiskFile::Truncate(size);
}

bool XBobjMemo::Close()
{
    if (!Closed())
        FlushHeader();
    return XBO_DiskFile::Close();
}

void XBobjMemo::Flush()
{
    if (!Closed())
        FlushHeader();
    XBO_DiskFile::Flush();
}

XBobjMemo::~XBobjMemo()
{
    // A destructor cannot report; the header is written if it can be.
    try {
        XBobjMemo::Close();
    } catch (...) {
    }
}

std::int64_t XBobjMemo::KnownSize()
{
    // Only this object writes a file it holds exclusively.
    if (FShared || !FSizeKnown) {
        FSize = FileSize();
        FSizeKnown = !FShared;
    }
    return FSize;
}

void XBobjMemo::ReadHead(std::uint8_t *out, std::int32_t count)
{
    if (FShared || !FHeadKnown) {
        if (FShared || KnownSize() < kHeadBytes) {
            ReadExact(0, out, count);
            return;
        }
        ReadExact(0, FHead, kHeadBytes);
        FHeadKnown = true;
    }
    std::memcpy(out, FHead, static_cast<size_t>(count));
}

void XBobjMemo::FlushHeader()
{
    if (!FHeaderPending)
        return;
    FHeaderPending = false;
    WriteAt(0, FHeaderBuf, 4);
}

std::int32_t XBobjMemo::Peek(std::int32_t block)
{
    const std::int64_t start = BlockOffset(block);
    if (start >= INT32_MAX)
        FormatError();
    FPeek.resize(static_cast<size_t>(FPeekWant));
    FPeekBlock = 0;
    FPeekSize = 0;
    const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(FPeekWant, INT32_MAX - start));
    const std::int32_t got = ReadAt(static_cast<std::int32_t>(start), FPeek.data(), want);
    FPeekBlock = block;
    FPeekSize = got;
    FPeekFull = got == want;
    return got;
}

std::int32_t XBobjMemo::LengthAt(std::int32_t block, bool reusePeek)
{
    const std::int32_t length = MeasureAt(block, reusePeek);
    // The next look takes in a memo of this size at once.
    if (block != 0) {
        const std::int64_t stored = StoredSize(length);
        FPeekWant = static_cast<std::int32_t>(std::clamp<std::int64_t>((stored + 63) / 64 * 64, kPeekBytes, kMaxPeekBytes));
    }
    return length;
}

std::int32_t XBobjMemo::MeasureAt(std::int32_t block, bool reusePeek)
{
    if (block == 0)
        return 0;
    // A block number from a damaged field or link: not a block of this file.
    if (block < 0)
        FormatError();
    const std::int32_t got = reusePeek && FPeekBlock == block && FPeekSize > 0 ? FPeekSize : Peek(block);
    if (got == 0)
        FormatError();
    const auto *head = reinterpret_cast<const std::uint8_t *>(FPeek.data());
    const std::int64_t start = BlockOffset(block);

    // A length that reaches past what was read is checked against the file.
    const auto checked = [&](std::int64_t skip, std::int64_t length) {
        if (skip + length > got && skip + length > KnownSize() - start)
            FormatError();
        return static_cast<std::int32_t>(length);
    };

    if (FBlockHeaderSize == 0) {
        if (FScrambled) {
            if (got < 4)
                FormatError();
            return checked(4, GetLE32(head));
        }
        // The text runs to the first end mark, or to the end of the file when
        // another program left none. Most memos end within the first piece.
        if (const void *mark = std::memchr(FPeek.data(), 0x1A, static_cast<size_t>(got)))
            return static_cast<std::int32_t>(static_cast<const char *>(mark) - FPeek.data());
        if (!FPeekFull)
            return got;   // the end of the file
        const std::int64_t fileSize = KnownSize();
        std::int64_t pos = start + got;
        std::int64_t piece = 16384;
        while (pos < fileSize) {
            const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(piece, fileSize - pos));
            piece = std::min<std::int64_t>(piece * 4, 262144);
            FScratch.resize(static_cast<size_t>(want));
            const std::int32_t n = ReadAt(static_cast<std::int32_t>(pos), FScratch.data(), want);
            if (const void *mark = std::memchr(FScratch.data(), 0x1A, static_cast<size_t>(n)))
                return static_cast<std::int32_t>(pos - start + (static_cast<const char *>(mark) - FScratch.data()));
            if (n < want)
                break;
            pos += n;
        }
        return static_cast<std::int32_t>(std::min<std::int64_t>(fileSize, pos) - start);
    }

    if (got < FBlockHeaderSize)
        FormatError();
    const std::int64_t stored = BlockLength(head);
    if (stored < FBlockHeaderSize)
        FormatError();
    return checked(FBlockHeaderSize, stored - FBlockHeaderSize);
}

std::int32_t XBobjMemo::MemoLength(std::int32_t block)
{
    return LengthAt(block, false);
}

void XBobjMemo::Read(std::int32_t block, void *buffer, std::int32_t &size)
{
    if (size <= 0) {
        size = 0;
        return;
    }
    if (block == 0) {
        size = 0;
        if (buffer)
            static_cast<char *>(buffer)[0] = 0;
        return;
    }
    // An exclusive file may use what MemoLength just read: nobody else
    // writes it in between.
    const std::int32_t length = LengthAt(block, !FShared);
    size = std::min(length, size);
    const std::int32_t skip = DataSkip();
    if (size > 0) {
        char *out = static_cast<char *>(buffer);
        const std::int32_t have = std::clamp(FPeekSize - skip, 0, size);
        std::memcpy(out, FPeek.data() + skip, static_cast<size_t>(have));
        if (have < size)
            ReadExact(BlockOffset(block) + skip + have, out + have, size - have);
        if (FScrambled)
            xbEncryptBuffer(FReadPassword, buffer, buffer, 0, size);
    }
    FBlockCount = static_cast<std::int32_t>((static_cast<std::int64_t>(size) + skip + FBlockSize - 1) / FBlockSize);
}

bool XBobjMemo::LockHeader()
{
    if (!FShared)
        return false;
    const TxbLockRange r = xbMemoHeaderLockRange(FLockProtocol);
    if (!LockRangeWait(r.Offset, r.Length, xbscMemoHeaderLock))
        Fail(Error() ? Error() : xbeLockViolation, xbscMemoHeaderLock, FileName());
    return true;
}

template <class Work> void XBobjMemo::UnderHeaderLock(Work work)
{
    const bool locked = LockHeader();
    try {
        work();
    } catch (...) {
        if (locked)
            Unlock();
        throw;
    }
    if (locked)
        Unlock();
}

std::int32_t XBobjMemo::Write(std::int32_t &block, const void *buffer, std::int32_t &size)
{
    if (size < 0)
        size = 0;
    if (size == 0 && block == 0)
        return 0;

    FReplacedBlock = FReplacedCount = 0;
    UnderHeaderLock([&] {
        FCurrentBlock = block;
        // Blocks the old memo occupies, block header included; for dBase III
        // the end marks are left out, since another program may have written
        // only one of them.
        std::int64_t old = LengthAt(block, false);
        if (block != 0)
            old += DataSkip();
        FBlockCount = static_cast<std::int32_t>((old + FBlockSize - 1) / FBlockSize);
        const std::int32_t oldBlock = block;
        const std::int32_t oldCount = FBlockCount;

        const std::int64_t stored = StoredSize(size);
        const std::int64_t blocks = (stored + FBlockSize - 1) / FBlockSize;
        if (blocks > 65535)
            FormatError();   // a block count the format cannot hold
        ChooseBlocks(size);

        const auto total = static_cast<size_t>(blocks * FBlockSize);
        FScratch.resize(total);
        char *out = FScratch.data();
        auto *head = reinterpret_cast<std::uint8_t *>(out);
        if (FBlockHeaderSize == 0) {
            if (FScrambled)
                PutLE32(head, static_cast<std::uint32_t>(size));
        } else if (IsFoxVersion(FVersion)) {
            PutBE32(head, 1);
            PutBE32(head + 4, static_cast<std::uint32_t>(size));
        } else {
            head[0] = 0xFF;
            head[1] = 0xFF;
            head[2] = 0x08;
            head[3] = 0x00;
            PutLE32(head + 4, static_cast<std::uint32_t>(size) + 8);
        }
        const std::int32_t skip = DataSkip();
        char *data = out + skip;
        if (size > 0) {
            if (FScrambled)
                xbEncryptBuffer(FWritePassword, buffer, data, 1, size);
            else
                std::memcpy(data, buffer, static_cast<size_t>(size));
        }
        std::memset(out + skip + size, 0, total - static_cast<size_t>(skip + size));
        PutEndMarks(data, size);
        const std::int64_t at = BlockOffset(FCurrentBlock);
        if (at + static_cast<std::int64_t>(total) > INT32_MAX)
            FormatError();
        // Written over its old text in place: a stop before its record is
        // written must find the old text, which the journal keeps.
        if (oldBlock != 0 && FCurrentBlock == oldBlock)
            NeedJournal();
        WriteAt(static_cast<std::int32_t>(at), out, static_cast<std::int32_t>(total));
        // The new next free block goes out after the memo: a stop in between
        // leaves the header at the end of what is in use. A file nobody else
        // has open keeps it until a record is about to point at the memo
        // (FlushHeader), so that a run of memo writes writes it once.
        if (FShared)
            FlushHeader();
        if (oldBlock != 0 && FCurrentBlock != oldBlock) {
            FReplacedBlock = oldBlock;
            FReplacedCount = oldCount;
        }
        FBlockCount = static_cast<std::int32_t>(blocks);
        block = FCurrentBlock;
    });
    return block;
}

void XBobjMemo::BeginRecordWrite()
{
    if (UndoKept())
        return;
    FHeldLock = LockHeader();
    try {
        BeginUndo();
    } catch (...) {
        if (FHeldLock)
            Unlock();
        FHeldLock = false;
        throw;
    }
}

void XBobjMemo::EndRecordWrite(bool keep) noexcept
{
    if (keep) {
        EndUndo();
    } else if (UndoKept()) {
        // A file cut back, or left longer than before, holds only blocks no
        // record points at: only bytes not put back make it damaged.
        RollBack();
        ForgetCached();
    }
    if (FHeldLock)
        Unlock();
    FHeldLock = false;
}

void XBobjMemo::ForgetCached() noexcept
{
    FHeaderPending = false;
    FSizeKnown = FHeadKnown = false;
    FPeekBlock = FPeekSize = 0;
}

void XBobjMemo::FreeRun(std::int32_t block, std::int32_t count)
{
    if (block <= 0 || count < 0)
        return;
    UnderHeaderLock([&] {
        FCurrentBlock = block;
        FBlockCount = count;
        FreeBlocks();
    });
}

std::int32_t XBobjMemo::NextFreeChecked(std::uint32_t next, std::int64_t firstUsable)
{
    // The next free block lies at the end of the file (other writers leave
    // a stray 0x1A or a partly written block there). Far beyond it is
    // damage: a write there would make a huge file.
    const std::int64_t fileBlocks = (KnownSize() + FBlockSize - 1) / FBlockSize;
    if (next < firstUsable || static_cast<std::int64_t>(next) > std::max(fileBlocks, firstUsable) + 1)
        FormatError();
    return static_cast<std::int32_t>(next);
}

void XBobjMemo::ChooseBlocks(std::int32_t size)
{
    const std::int32_t needed = static_cast<std::int32_t>((StoredSize(size) + FBlockSize - 1) / FBlockSize);
    if (FCurrentBlock != 0 && FBlockCount >= needed)
        return;   // rewritten in its old blocks
    ReadHead(FHeaderBuf, 4);
    // Block 0 is the header: a next free block of 0 would write over it.
    const std::int32_t next = NextFreeChecked(GetLE32(FHeaderBuf), 1);
    if (static_cast<std::int64_t>(next) + needed > INT32_MAX / FBlockSize)
        FormatError();
    FCurrentBlock = next;
    PutLE32(FHeaderBuf, static_cast<std::uint32_t>(next + needed));
    SetPendingHeader();
}

void XBobjMemo::RenameWithTable(const std::string &tableFileName)
{
    Rename(MemoFileName(tableFileName, FVersion));
    if (!ReadWrite())
        return;   // a table open for reading keeps the old stem in the header
    std::uint8_t header[32];
    ReadExact(0, header, 32);
    std::memset(header + 8, 0, 9);
    const std::string stem = SysUpperCase(xbFileStem(tableFileName)).substr(0, 8);
    std::memcpy(header + 8, stem.data(), stem.size());
    WriteAt(0, header, 32);
}

// ---------------------------------------------------------------- XBobjMemo4

XBobjMemo4::XBobjMemo4(XBO_dBaseDBF *owner, std::uint8_t version, bool shared, bool readWrite,
                       const std::string &password, const std::string &tableFileName)
    : XBobjMemo(owner, version, shared, readWrite, password, tableFileName)
{
    ReadExact(0, FHeaderBuf, 24);
    FBlockSize = FHeaderBuf[20] | FHeaderBuf[21] << 8;
    if (FBlockSize < 32)
        FormatError();   // too small to hold a block header and a free-run link
    FBlockHeaderSize = 8;
    // A file the builder left as its 24 header bytes gets block 0 in full,
    // so that the first memo starts at block 1; only a writer may do that.
    if (ReadWrite() && FileSize() < FBlockSize) {
        std::vector<std::uint8_t> block0(static_cast<size_t>(FBlockSize), 0);
        const std::int32_t have = std::min(FileSize(), FBlockSize);
        ReadExact(0, block0.data(), have);
        WriteAt(0, block0.data(), FBlockSize);
    }
}

std::int64_t XBobjMemo4::BlockLength(const std::uint8_t *header)
{
    if (header[0] != 0xFF || header[1] != 0xFF)
        return -1;
    return GetLE32(header + 4);
}

void XBobjMemo4::PutEndMarks(char *, std::int32_t) {}

void XBobjMemo4::FreeBlocks()
{
    if (FCurrentBlock <= 0 || FBlockCount < 0)
        return;
    // Only a run that still holds a memo of that many blocks is given back:
    // freeing a run twice would link the free list into a circle.
    const std::int64_t fileBlocks = (KnownSize() + FBlockSize - 1) / FBlockSize;
    if (FCurrentBlock >= fileBlocks)
        return;
    std::uint8_t run[8];
    ReadExact(BlockOffset(FCurrentBlock), run, 8);
    const std::int64_t stored = BlockLength(run);
    if (stored < 8)
        return;
    const std::int64_t blocks = (stored + FBlockSize - 1) / FBlockSize;
    if (FBlockCount == 0)
        FBlockCount = static_cast<std::int32_t>(blocks);   // as the memo says
    if (blocks != FBlockCount || FCurrentBlock + blocks > fileBlocks + 1)
        return;
    ReadHead(FHeaderBuf, 8);
    std::memcpy(run, FHeaderBuf, 4);   // the old first free run
    PutLE32(run + 4, static_cast<std::uint32_t>(FBlockCount));
    WriteAt(static_cast<std::int32_t>(BlockOffset(FCurrentBlock)), run, 8);
    PutLE32(FHeaderBuf, static_cast<std::uint32_t>(FCurrentBlock));
    PutLE32(FHeaderBuf + 4, 0);
    WriteAt(0, FHeaderBuf, 8);
}

void XBobjMemo4::ChooseBlocks(std::int32_t size)
{
    // New blocks always: the old memo keeps its blocks until its record no
    // longer points at them (FreeRun).
    const auto needed = static_cast<std::uint32_t>((StoredSize(size) + FBlockSize - 1) / FBlockSize);

    const std::int64_t fileSize = KnownSize();
    const std::int64_t fileBlocks = fileSize / FBlockSize;
    ReadHead(FHeaderBuf, 8);
    std::int64_t linkAt = 0;   // where the link to the run being looked at is stored
    std::uint32_t link = GetLE32(FHeaderBuf);
    // A link of 0 would name the header: it is taken as the end of the list
    // (and replaced below). A list longer than the file has blocks goes round
    // in a circle.
    std::int64_t steps = 0;
    while (link != 0 && link < fileBlocks) {
        if (++steps > fileBlocks)
            FormatError();
        std::uint8_t run[8];
        ReadExact(BlockOffset(static_cast<std::int32_t>(link)), run, 8);
        const std::uint32_t next = GetLE32(run);
        const std::uint32_t count = GetLE32(run + 4);
        // A run must lie within the file.
        if (count == 0 || link + static_cast<std::int64_t>(count) > fileBlocks + 1)
            FormatError();
        if (count >= needed) {
            std::uint32_t successor = next;
            if (count > needed) {
                successor = link + needed;
                std::uint8_t rest[8];
                PutLE32(rest, next);
                PutLE32(rest + 4, count - needed);
                WriteAt(static_cast<std::int32_t>(BlockOffset(static_cast<std::int32_t>(successor))), rest, 8);
            }
            std::uint8_t l[4];
            PutLE32(l, successor);
            WriteAt(static_cast<std::int32_t>(linkAt), l, 4);
            FCurrentBlock = static_cast<std::int32_t>(link);
            return;
        }
        linkAt = BlockOffset(static_cast<std::int32_t>(link));
        link = next;
    }
    // No run fits: the end of the file, rounded up so that a partly used last
    // block is never shared.
    const std::int64_t end = std::max<std::int64_t>(1, (fileSize + FBlockSize - 1) / FBlockSize);
    if ((end + needed) * FBlockSize > INT32_MAX)
        FormatError();
    std::uint8_t l[4];
    PutLE32(l, static_cast<std::uint32_t>(end + needed));
    WriteAt(static_cast<std::int32_t>(linkAt), l, 4);
    FCurrentBlock = static_cast<std::int32_t>(end);
}

// ---------------------------------------------------------------- XBobjFXMemo20

XBobjFXMemo20::XBobjFXMemo20(XBO_dBaseDBF *owner, std::uint8_t version, bool shared, bool readWrite,
                             const std::string &password, const std::string &tableFileName)
    : XBobjMemo(owner, version, shared, readWrite, password, tableFileName)
{
    ReadExact(0, FHeaderBuf, 8);
    FBlockSize = FHeaderBuf[6] << 8 | FHeaderBuf[7];
    if (FBlockSize < 1)
        FormatError();
    FBlockHeaderSize = 8;
}

std::int64_t XBobjFXMemo20::BlockLength(const std::uint8_t *header)
{
    // 0 picture, 1 text, 2 object (what other writers put in general fields).
    const std::uint32_t type = GetBE32(header);
    if (type > 2)
        return -1;
    return static_cast<std::int64_t>(GetBE32(header + 4)) + 8;
}

void XBobjFXMemo20::PutEndMarks(char *, std::int32_t) {}

void XBobjFXMemo20::ChooseBlocks(std::int32_t size)
{
    const std::int64_t needed = (StoredSize(size) + FBlockSize - 1) / FBlockSize;
    if (FCurrentBlock != 0 && FBlockCount >= needed)
        return;
    ReadHead(FHeaderBuf, 8);
    // The next free block lies behind the 512-byte header.
    const std::int32_t next = NextFreeChecked(GetBE32(FHeaderBuf), (kFoxHeaderBytes + FBlockSize - 1) / FBlockSize);
    if ((static_cast<std::int64_t>(next) + needed) * FBlockSize > INT32_MAX)
        FormatError();
    FCurrentBlock = next;
    PutBE32(FHeaderBuf, static_cast<std::uint32_t>(next + needed));
    SetPendingHeader();
}

void XBobjFXMemo20::RenameWithTable(const std::string &tableFileName)
{
    Rename(MemoFileName(tableFileName, FVersion));
}
