#pragma once
// Memo files: the contents of a table's memo fields, kept in fixed-size
// blocks of a second file; the field holds the number of the memo's first
// block (block n starts at n x block size, block 0 is the file header).
//
//   dBase III ".DBT": 512-byte blocks; u32 LE next free block at 0, the file
//     stem at 8. A memo is its text ended by 0x1A 0x1A (a scrambled table's
//     memo starts with a u32 LE length). Blocks are never reused.
//   dBase IV ".DBT": u32 LE first free block at 0, stem at 8, bytes 18-19 =
//     2, 1, u16 LE block size at 20. A memo block starts FF FF 08 00 and the
//     u32 LE length + 8; a free run starts with the u32 LE next free run and
//     its u32 LE number of blocks. The list ends at a link not below the
//     number of blocks in the file.
//   FoxPro ".FPT": u32 BE next free block at 0, u16 BE block size at 6; a
//     memo block starts with u32 BE type (1 text, 0 picture) and u32 BE length.
//
// Every length, block number, next free block and link read from the file is
// checked against the file's size before it is used; a memo that does not fit
// raises "dBase memo record has format error" (code 1005) rather than reading
// or writing out of place.
//
// Rewriting a memo never frees its old blocks: the new text goes to blocks of
// its own (or, for dBase III and FoxPro, over the old text when it fits, as
// those formats never reuse blocks), and the old run is reported
// (ReplacedBlock). Who points records at memos frees the old run once no
// record points at it any more (FreeRun), so a stop at any moment leaves the
// record with its old memo or its new one, never with blocks another memo
// may take. A memo written over in place asks for the table's rollback
// journal first (NeedJournal): its old text is kept there until the record
// is written.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "xbase/DiskFile.h"

class XBO_dBaseDBF;

// Subcodes of memo errors.
enum : int {
    xbscMemoNotFound = 6101,
    xbscMemoFormat = 6199,
};

class XBobjMemo : public XBO_DiskFile {
public:
    // Opens the memo file of the table tableFileName (its extension replaced
    // by ".DBT" for versions 0x83 and 0x8B, ".FPT" for 0x30 and 0xF5). A
    // missing file raises "File not found" (2).
    XBobjMemo(XBO_dBaseDBF *owner, std::uint8_t version, bool shared, bool readWrite,
              const std::string &password, const std::string &tableFileName);

    // Errors go to the owner table's ReportError.
    void ReportError(int code, int subcode, const std::string &info) override;

    // Chooses the first block of a memo of size bytes that replaces the one
    // at FCurrentBlock (FBlockCount blocks); sets FCurrentBlock. A free list
    // is updated before the memo is written (its runs' first bytes would be
    // written over), a next free block after it (FHeaderPending).
    virtual void ChooseBlocks(std::int32_t size);
    // Gives the current memo's blocks back (dBase IV only).
    virtual void FreeBlocks();
    // Puts the end marks behind size data bytes at data.
    virtual void PutEndMarks(char *data, std::int32_t size);
    // The stored length of a block from its header bytes, block header
    // included; -1 when the header is not a memo block header.
    virtual std::int64_t BlockLength(const std::uint8_t *header);
    virtual void SetLockProtocol(TxbLokProtocol protocol);
    // Renames the memo file after its table (new table name, memo extension).
    virtual void RenameWithTable(const std::string &tableFileName);

    // Length of the memo at block (0 for block 0), its block header excluded.
    std::int32_t MemoLength(std::int32_t block);
    // Reads up to size bytes of the memo at block; size becomes the bytes
    // read. Size 0 does nothing; block 0 gives size 0.
    void Read(std::int32_t block, void *buffer, std::int32_t &size);
    // Writes size bytes as the memo that replaces the one at block (0 for a
    // new memo); block becomes where it was written. Result: that block. The
    // old memo's blocks stay as they are (see ReplacedBlock).
    std::int32_t Write(std::int32_t &block, const void *buffer, std::int32_t &size);
    // After a Write that moved a memo: the first block and the block count of
    // the run it left behind; 0 when it stayed in place or was new.
    std::int32_t ReplacedBlock() const { return FReplacedBlock; }
    std::int32_t ReplacedBlockCount() const { return FReplacedCount; }
    // Gives a run left behind back to the file (dBase IV; the others never
    // reuse blocks), under the header lock of a shared file; count 0: as many
    // blocks as the memo there occupies. A run that no longer holds a memo of
    // that size (freed already, or damaged) is left alone.
    void FreeRun(std::int32_t block, std::int32_t count);

    // The memos of a record are written as part of its write (whole or not
    // at all): BeginRecordWrite keeps the bytes the memo writes change (the
    // undo log) and, for a shared file, holds the header lock until
    // EndRecordWrite, so that no other writer takes blocks meanwhile and the
    // file can be put back. EndRecordWrite keeps what was written, or puts
    // the file back as it was (a file the disk does not let put back is
    // damaged); the lock is let go either way.
    void BeginRecordWrite();
    void EndRecordWrite(bool keep) noexcept;
    // Forgets what it knows of the file (its header, size, the last memo
    // looked at): the file was changed behind it.
    void ForgetCached() noexcept;

    std::int32_t BlockSize() const { return FBlockSize; }
    std::int32_t BlockHeaderSize() const { return FBlockHeaderSize; }
    std::int32_t CurrentBlock() const { return FCurrentBlock; }
    std::int32_t BlockCount() const { return FBlockCount; }
    std::uint8_t Version() const { return FVersion; }
    bool Scrambled() const { return FScrambled; }
    void SetScrambled(bool on) { FScrambled = on; }
    void SetPasswords(const std::string &readPassword, const std::string &writePassword)
    {
        FReadPassword = readPassword;
        FWritePassword = writePassword;
    }
    TxbLokProtocol LockProtocol() const { return FLockProtocol; }

    // Makes path an empty memo file of this one's kind: its header (block
    // size and the bytes other programs keep there) with no memo after it.
    void WriteEmptyCopy(const std::string &path);

    // The memo file name for a table file name and version.
    static std::string MemoFileName(const std::string &tableFileName, std::uint8_t version);

protected:
    [[noreturn]] void FormatError();
    [[noreturn]] void Fail(int code, int subcode, const std::string &info);
    // Reads count bytes at offset; anything short of count is a format error.
    void ReadExact(std::int64_t offset, void *buffer, std::int32_t count);
    // Bytes in front of the data of a memo block (8, or 4 for a scrambled
    // dBase III memo).
    std::int32_t DataSkip() const;
    // Bytes a memo of size bytes occupies with its header and end marks.
    std::int64_t StoredSize(std::int32_t size) const;
    std::int64_t BlockOffset(std::int32_t block) const
    {
        return static_cast<std::int64_t>(block) * FBlockSize;
    }
    // Takes the header lock of a shared file (raising when it cannot be had);
    // false when the file is not shared and no lock was needed.
    bool LockHeader();
    // Runs work under the header lock (LockHeader), letting it go whether
    // work ends or raises.
    template <class Work> void UnderHeaderLock(Work work);
    // Reads the start of the memo at block into the peek buffer (as much as
    // the last memo measured took, at least a kilobyte; less at the end of
    // the file); result: the bytes read.
    std::int32_t Peek(std::int32_t block);
    // Length of the memo at block; reusePeek lets it take what the last look
    // at the same block read.
    std::int32_t LengthAt(std::int32_t block, bool reusePeek);
    std::int32_t MeasureAt(std::int32_t block, bool reusePeek);
    // The file's size: asked of the file while it is shared, else known
    // from the last ask and this object's own writes.
    std::int64_t KnownSize();
    // The first count (at most 32) bytes of the file: read while it is
    // shared, else kept from the first read and this object's writes.
    void ReadHead(std::uint8_t *out, std::int32_t count);
    // A next free block of a dBase III or FoxPro header waiting in
    // FHeaderBuf: marked so, and kept in the copy of the header.
    void SetPendingHeader()
    {
        FHeaderPending = true;
        if (FHeadKnown)
            std::memcpy(FHead, FHeaderBuf, 4);
    }
    // The next free block of a dBase III or FoxPro header checked against
    // the file: at least firstUsable, at most one block past its end.
    std::int32_t NextFreeChecked(std::uint32_t next, std::int64_t firstUsable);

    // The start of the last memo looked at, kept for the read that usually
    // follows (exclusive files only; any write drops it).
    std::vector<char> FPeek;
    std::int32_t FPeekBlock = 0;
    std::int32_t FPeekSize = 0;
    std::vector<char> FScratch;   // the blocks of the memo being written
    std::int32_t FReplacedBlock = 0;
    std::int32_t FReplacedCount = 0;
    // ChooseBlocks of dBase III and FoxPro leave the new next free block in
    // FHeaderBuf; Write puts it out once the memo is written (a shared file),
    // FlushHeader before a record points at it (a file held exclusively).
    bool FHeaderPending = false;
    std::int32_t FPeekWant = 1024;
    bool FPeekFull = false;
    static constexpr std::int32_t kHeadBytes = 32;
    std::uint8_t FHead[kHeadBytes] = {};
    bool FHeadKnown = false;
    std::int64_t FSize = 0;
    bool FSizeKnown = false;
    bool FHeldLock = false;   // the header lock held for a record write

    XBO_dBaseDBF *FOwner = nullptr;
    std::uint8_t FVersion = 0;
    std::int32_t FCurrentBlock = 0;
    std::int32_t FBlockCount = 0;
    std::int32_t FBlockSize = 512;
    std::uint8_t FHeaderBuf[32] = {};
    TxbLokProtocol FLockProtocol = TxbLokProtocol::Default;
    std::int32_t FBlockHeaderSize = 0;
    bool FScrambled = false;
    std::string FReadPassword;
    std::string FWritePassword;

public:
    ~XBobjMemo() override;
    void WriteAt(std::int32_t offset, const void *buffer, std::int32_t count) override;
    void OpenFile() override;
    void Truncate(std::int32_t size) override;
    // Both write a next free block still waiting first.
    bool Close() override;
    void Flush() override;
    // Writes the next free block a file held exclusively keeps waiting after
    // a memo write; the table calls it before any record is written.
    void FlushHeader();
    bool HeaderPending() const { return FHeaderPending; }
};

class XBobjMemo4 : public XBobjMemo {
public:
    XBobjMemo4(XBO_dBaseDBF *owner, std::uint8_t version, bool shared, bool readWrite,
               const std::string &password, const std::string &tableFileName);
    void ChooseBlocks(std::int32_t size) override;
    void FreeBlocks() override;
    void PutEndMarks(char *data, std::int32_t size) override;
    std::int64_t BlockLength(const std::uint8_t *header) override;
};

class XBobjFXMemo20 : public XBobjMemo {
public:
    XBobjFXMemo20(XBO_dBaseDBF *owner, std::uint8_t version, bool shared, bool readWrite,
                  const std::string &password, const std::string &tableFileName);
    void ChooseBlocks(std::int32_t size) override;
    void PutEndMarks(char *data, std::int32_t size) override;
    std::int64_t BlockLength(const std::uint8_t *header) override;
    void RenameWithTable(const std::string &tableFileName) override;
};
