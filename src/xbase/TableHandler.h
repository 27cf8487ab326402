#pragma once
// The table handler: a table (field access of XBO_dBaseFld) with its index
// files and everything the data set drives through it.
//
//   * Up to 63 open index files (CDX, NTX, NDX, MDX), one tag of them the
//     master tag that sets the record order; none = record-number order.
//   * Navigation (GetRec with a move code) in the master tag's order,
//     through the filter (an expression whose results are kept as a bit set
//     of record numbers), the deleted-record rule (UseDeleted) and the
//     record hook RecordVisible. A record number always reads that record.
//   * Seek in the master tag, FindKeyInTag, Skip, a range on the master tag,
//     Locate (through a tag on exactly the fields sought, or by a scan).
//   * Index upkeep on every record write (RecordEvent xbevAfterWrite), with
//     every index file's header lock held around appends and writes; a lock
//     that cannot be had raises its error and writes nothing.
//   * Copying the visible records to a new table, emptying the table,
//     re-indexing, creating, changing and removing the table's password.
//
// Long operations report through StatusReport: start (-1, operation,
// total), progress (operation, record number, 0), end (0, 0, 0); copying
// is operation xbStatusCopy, index builds xbStatusReadKeys and then
// xbStatusWriteKeys (IndexCore.h).
//
// The read-ahead (SetReadAhead) is the table file's read window (see
// XBO_dBaseDBF::ReadAt): off while a master tag sets the order, on for
// natural order and for passes over the whole file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/Variant.h"
#include "xbase/Fields.h"
#include "xbase/FileSwap.h"
#include "xbase/IndexCore.h"

class TxbExpHandler;
class TxbHugeSet;

// Slots for open index files.
inline constexpr int xbMaxIndexFiles = 63;

// Status operation of CopyTable.
inline constexpr int xbStatusCopy = 6;

// Subcodes of the handler's errors (code 5: only for a table opened
// exclusively).
enum : int {
    xbscChangeKeyShared = 2105,
    xbscEmptyTableShared = 2106,
};

class XBO_dBHandler : public XBO_dBaseFld {
public:
    // key: the table's password ("" for none).
    XBO_dBHandler(const std::string &fileName, bool readWrite, bool shared, const std::string &key);
    ~XBO_dBHandler() override;

    // --- overridden table operations
    // Renames the table (and its memo), then every open index file whose
    // stem was the table's stem.
    bool Rename(const std::string &newName) override;
    // Both take the header lock of every open index file around the write;
    // when one cannot be had, they raise its error and write nothing.
    void AppendRec() override;
    void PutRec(std::int32_t n) override;
    // Before a record is written: every open index file must be sound, and
    // the filter, every key and every FOR condition are worked out on the
    // new record, the index files' changes kept in memory. Whatever raises
    // here leaves the table and every index file as they were.
    void PrepareWrite(std::int32_t recNo, bool append) override;
    // Once the record is written: every index file's change (CommitChange).
    void WriteAfterRecord() override;
    // Every index file put back as it was (DropChange); a file the disk
    // does not let put back is damaged and refuses every later write.
    void DropWrite() noexcept override;
    void EndWrite() noexcept override;
    // Every index file with a staged change joins the write's journal, and
    // clears its change mark once the table's header is written.
    void JoinWrite(TxbRollbackJournal &journal) override;
    void FinishWrite() override;
    // Every open index file takes back what a stopped writer left of it.
    void PutBackOwnFiles() override;
    // xbevAfterWrite (a record written) keeps the filter set in step and
    // works out whether the record is in view; xbevFlushed writes and
    // flushes the index files.
    void RecordEvent(std::uint8_t event, std::int32_t value) override;
    // A record number reads that record (blank beyond the count); a move
    // code (xbgrNext ... xbgrCurrent) moves in the current order to the next
    // visible record. See the top of this file.
    void GetRec(std::int32_t n) override;
    void SetLockProtocol(TxbLokProtocol protocol) override;
    // Closes every index file (its pages and headers written), then the
    // table; the first write that fails is raised once all are closed.
    void CloseTable() override;
    // True while index file slot 1 is taken (record locks move with it).
    bool HasIndex() override;

    // --- the handler's own virtual operations
    // Seeks the key (as text) in the master tag and reads the first visible
    // record at it; without exact matching a key that begins with the text
    // is found too. Not found (or no master tag): bottom record, end-of-file.
    virtual bool Seek(const std::string &key);
    // The record of the key in the named tag of the first file holding one
    // (exact match), or -1; the tag does not move.
    virtual std::int32_t FindKeyInTag(const std::string &tagName, const std::string &key);
    // Moves n visible records (0 reads the current one again).
    virtual void Skip(std::int32_t n);
    // The record hook: whether navigation may stop on the current record.
    virtual bool RecordVisible();
    // Takes the header lock of every open index file in slot order; when
    // one cannot be had, the ones taken are let go, last error
    // xbeLockViolation, false.
    virtual bool LockIndexFiles();
    // Re-scrambles the table, its memos and its index files with a new
    // password ("" removes it); only for a table opened exclusively.
    virtual void ChangeKey(const std::string &newKey);

    void UnlockIndexFiles();
    // Why the last LockIndexFiles failed (the lock error's message).
    const std::string &IndexLockError() const { return FIndexLockError; }

    // --- index files
    // Closes every index file, opens the files of the list (names separated
    // by blanks, commas or semicolons outside double quotes) and makes the
    // tag the master, keeping the position. A blank list only closes (1).
    // Result: 0, or the first failing OpenIndexFile result.
    int OpenIndexFiles(const std::string &list, const std::string &tagName);
    // Opens one file: the name without a directory is looked for in the
    // table's folder, without an extension it is an NDX file. Result 0;
    // -1 when a file of that name is open already; an unknown extension or
    // a missing file raises "File not found" (2), a file that cannot be used
    // 2112; a 64th file raises "Too many index files open". A file whose
    // change mark says a write to it was left unfinished (and that the
    // table's rollback journal does not put back) opens damaged
    // (IsDamaged): reads and writes through it are refused, naming it,
    // until Reindex builds it from the tags it holds.
    int OpenIndexFile(const std::string &name);
    void CloseIndexFiles();
    // The tag (any case) becomes the master and the table goes to its top,
    // or, with keepPosition, stays on its record when the record is in the
    // new order. An empty name: natural order. Result: the slot of the file
    // holding the tag, 0 for none. An unknown tag raises "Cannot find index
    // tag %s".
    int SetMasterTag(const std::string &name, bool keepPosition);
    // Tag n (1-based) counted through the files in slot order; none outside.
    XBobjIndexTag *TagByNumber(int n) const;
    int TagCount() const;
    // The last slot whose file has that name (no directory), 0 for none.
    int IndexFileNumber(const std::string &name) const;
    XBobjIndexFile *IndexFile(int slot) const
    {
        return slot >= 1 && slot <= xbMaxIndexFiles ? FIndexFiles[static_cast<size_t>(slot - 1)].get() : nullptr;
    }
    int IndexFileCount() const;
    XBobjIndexTag *MasterTag() const { return FMasterTag; }
    const std::string &MasterTagName() const { return FMasterTagName; }
    // Rebuilds every open index file, then goes to the top.
    void Reindex();

    // --- ranges
    // Texts of the bounds on the master tag (empty: open end) and the tag's
    // three range flags; goes to the top when the range changed. False
    // without a master tag or when nothing changed.
    bool SetRange(const std::string &lowKey, const std::string &highKey, bool firstFlag, bool partial,
                  bool secondFlag);
    void ClearRange();

    // --- filter
    // Compiles the filter (case-insensitive and partial-compare options on
    // its text comparisons) and marks every record that passes it. A text
    // that does not compile, or whose result is not logical ("Filter
    // expression must return boolean result"), raises and leaves the
    // filter that was in force.
    void SetFilterExpression(const std::string &text, bool caseInsensitive, bool partialCompare);
    void EnableFilter(bool on);
    // Marks the records again (after other programs changed the table).
    void RebuildFilterSet();
    bool FilterRequested() const { return FFilterRequested; }
    bool FilterActive() const { return FFilterActive; }
    const std::string &FilterText() const { return FFilterText; }
    const TxbHugeSet *FilterSet() const { return FFilterSet.get(); }
    TxbExpHandler *FilterExpression() const { return FFilterExpression.get(); }

    // --- searching, copying, emptying
    // The first visible record whose fields (';'-separated names) hold the
    // values; partial: the last field need only begin with its value.
    bool Locate(const std::string &fields, const platform::Variant &values, bool partial, bool caseInsensitive);
    // Writes the visible records, in the current order and with their memos,
    // as a new table of the same flavour (scrambled with key when it is not
    // empty). A file of that name is replaced once the copy is complete.
    void CopyTable(const std::string &newName, const std::string &key);
    // Removes every record and memo, then re-indexes; only for a table
    // opened exclusively.
    void EmptyTable();

    // --- read-ahead and state
    void SetReadAhead(bool on);
    bool ReadAhead() const { return FReadAhead; }
    bool Found() const { return FFound; }
    bool RecordValid() const { return FRecordValid; }
    bool OutOfView() const { return FOutOfView; }
    // The table's password in use ("" for none).
    const std::string &Key() const { return FReadPassword; }
    bool KeyInUse() const { return FScrambled; }

protected:
    // Whether the current record may be stopped on by navigation: not
    // deleted (unless deleted ones are shown), in the filter, visible.
    bool Passes();
    // Seeks a key value in the master tag (Seek's work).
    bool SeekKey(const XBobjIndexKeyData &key);
    // The master tag's step, repositioned first when another program
    // changed a shared file under it.
    std::int32_t MasterRead(int code);
    // Marks the filter set by a pass over every record.
    void FillFilterSet();
    // The tag on exactly the fields of the list (no FOR), or none.
    XBobjIndexTag *TagOnFields(const std::string &fields) const;
    // Fills the record buffer with blanks (a read past the end).
    void BlankBuffer();
    // Writes the memos of the current record into this table's memo file
    // anew, read from source (the memo file of the table this one is a copy
    // of, under that table's password) and written under this table's write
    // password (ChangeKey).
    void CopyMemosFrom(XBobjMemo &source, bool wasScrambled, bool willScramble);
    // Writes every record and the descriptors again under the new password,
    // in this file, and every memo into its memo file (empty: ChangeKey does
    // it to a copy of the table with an empty memo file, so that the memo
    // file holds the live memos only) from memoSource.
    void RekeyInPlace(const std::string &oldKey, const std::string &newKey, XBobjMemo *memoSource);
    // ChangeKey's steps. The table copied into the work folder beside an
    // empty memo file, and written again under the new password there with
    // its memos (the memo's move added to the swap).
    void RekeyedCopy(TxbSwap &swap, const std::filesystem::path &work, const std::string &oldKey,
                     const std::string &newKey);
    // Every open index file turned over to the new password into the work
    // folder, each move added to the swap and each file to `turned`.
    void TurnIndexFilesOver(TxbSwap &swap, const std::filesystem::path &work, std::vector<XBobjIndexFile *> &turned,
                            const std::string &oldKey, const std::string &newKey);
    // The swap finished and the table opened again on its new files.
    void OpenSwapped(TxbSwap &swap, const std::vector<XBobjIndexFile *> &turned, const std::string &newKey);

private:
    XBobjIndexTag *FMasterTag = nullptr;
    std::string FMasterTagName;
    std::array<std::unique_ptr<XBobjIndexFile>, xbMaxIndexFiles> FIndexFiles;
    bool FReadAhead = false;
    bool FFound = false;
    bool FRecordValid = false;
    bool FOutOfView = false;
    std::unique_ptr<TxbHugeSet> FFilterSet;
    std::unique_ptr<TxbExpHandler> FFilterExpression;
    std::string FFilterText;
    bool FFilterRequested = false;
    bool FFilterActive = false;
    std::string FIndexLockError;
    // A record write prepared (PrepareWrite) and not yet written: the
    // filter's answer for the record.
    bool FWritePrepared = false;
    bool FWritePasses = false;
    // GetRec's steps. A record number: that record, in view or not.
    void ReadByNumber(std::int32_t n);
    // A move code: steps in the current order (next: the step after the
    // first) until a record passes or an end is reached.
    void MoveToVisible(std::int32_t code);
    // One step of each way of moving: in the master tag's order (over keys
    // of records outside the filter), through the filter set's members, or
    // (the base's GetRec) in record-number order.
    void StepInTag(std::int32_t code, std::int32_t next);
    void StepInFilterSet(std::int32_t code);
    // A walk in the master tag's order asks for the records of the keys
    // ahead in the tag's leaf (code: the step just taken).
    void WillReadNextInOrder(std::int32_t code) const;
    // A forward walk through the filter set asks for the members ahead of
    // rec: FWalkAhead is the last one asked for, FWalkAheadCount how many
    // asked for lie ahead.
    void WillReadAheadInSet(std::int32_t code, std::int32_t rec);
    std::int32_t FWalkAhead = 0;
    int FWalkAheadCount = 0;
};
