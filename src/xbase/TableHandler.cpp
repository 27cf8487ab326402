#include "xbase/TableHandler.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "platform/Trim.h"
#include "xbase/SystemLayer.h"
#include "xbase/TableBuilders.h"
#include "xbase/CdxIndex.h"
#include "xbase/Messages.h"
#include "xbase/TableLink.h"
#include "xbase/Encryption.h"
#include "xbase/ErrorTable.h"
#include "xbase/Common.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"
#include "xbase/Expression.h"
#include "xbase/BasicTypes.h"

namespace fs = std::filesystem;

namespace {

// The extension of a file name ("" for none), upper-cased, dot included.
std::string UpperExtension(const std::string &name)
{
    return SysUpperCase(fs::path(name).extension().string());
}

// Lets go of the index files' header locks a ClipLock reader took, when
// the scope ends (`on` false: nothing was taken).
struct IndexLockRelease {
    XBO_dBHandler *h;
    bool on;
    ~IndexLockRelease()
    {
        if (on)
            h->UnlockIndexFiles();
    }
};

} // namespace

// ---------------------------------------------------------------- life

XBO_dBHandler::XBO_dBHandler(const std::string &fileName, bool readWrite, bool shared, const std::string &key)
    : XBO_dBaseFld(fileName, key, readWrite, shared)
{
    SetReadWindow(false);
}

XBO_dBHandler::~XBO_dBHandler()
{
    // A destructor cannot report: an index file that cannot be written now
    // keeps what it had.
    FMasterTag = nullptr;
    for (auto &file : FIndexFiles) {
        if (!file)
            continue;
        try {
            file->Close();
        } catch (...) {
        }
        file.reset();
    }
    FFilterExpression.reset();
    FFilterSet.reset();
}

// ---------------------------------------------------------------- index files

int XBO_dBHandler::IndexFileCount() const
{
    return static_cast<int>(std::count_if(FIndexFiles.begin(), FIndexFiles.end(), [](const auto &f) { return f != nullptr; }));
}

void XBO_dBHandler::CloseIndexFiles()
{
    FMasterTag = nullptr;
    FMasterTagName.clear();
    // Every file is closed even when one of them fails; the first failure
    // is reported afterwards.
    TxbFirstFailure failure;
    for (auto &file : FIndexFiles) {
        if (!file)
            continue;
        failure.Run([&] { file->Close(); });
        file.reset();
    }
    failure.Rethrow();
}

void XBO_dBHandler::CloseTable()
{
    TxbFirstFailure failure;
    failure.Run([&] { CloseIndexFiles(); });
    failure.Run([&] { XBO_dBaseFld::CloseTable(); });
    failure.Rethrow();
}

int XBO_dBHandler::IndexFileNumber(const std::string &name) const
{
    for (int slot = xbMaxIndexFiles; slot >= 1; --slot)
        if (XBobjIndexFile *file = IndexFile(slot); file && file->NameMatches(name))
            return slot;
    return 0;
}

int XBO_dBHandler::OpenIndexFiles(const std::string &list, const std::string &tagName)
{
    CloseIndexFiles();
    std::string text = list;
    while (!text.empty() && (text.back() == ' ' || text.back() == ',' || text.back() == ';'))
        text.pop_back();
    if (xbTrimSpaces(text).empty())
        return 1;
    // Blanks, commas and semicolons separate the names, except inside
    // double quotes (which are no part of a name).
    std::vector<std::string> names;
    std::string name;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == ',' || c == ';')) {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty())
        names.push_back(name);
    for (const std::string &n : names)
        if (const int result = OpenIndexFile(n); result != 0)
            return result;
    SetMasterTag(tagName, true);
    return 0;
}

int XBO_dBHandler::OpenIndexFile(const std::string &name)
{
    fs::path path(xbTrimSpaces(name));
    std::string file = SysUpperCase(path.filename().string());
    if (!fs::path(file).has_extension())
        file += ".NDX";
    fs::path full = path.has_parent_path() ? path.parent_path() / file : fs::path(FileName()).parent_path() / file;
    if (IndexFileNumber(file) != 0)
        return -1;
    const auto slot = std::find(FIndexFiles.begin(), FIndexFiles.end(), nullptr);
    if (slot == FIndexFiles.end())
        throw EXBaseError(xbFormat(SxbTooManyIndexFiles, {full.string(), std::to_string(xbMaxIndexFiles)}));

    const std::string ext = UpperExtension(file).substr(0, 4);
    std::unique_ptr<XBobjIndexFile> index;
    if (ext == ".CDX")
        index = std::make_unique<XBobjCDXFile>(this, full.string(), false, false, FReadWrite, FShared);
    else if (ext == ".NTX")
        index = std::make_unique<XBobjNTXFile>(this, full.string(), false, false, FReadWrite, FShared);
    else if (ext == ".MDX")
        index = std::make_unique<XBobjMDXFile>(this, full.string(), false, false, FReadWrite, FShared);
    else if (ext == ".NDX")
        index = std::make_unique<XBobjNDXFile>(this, full.string(), false, false, FReadWrite, FShared);
    if (!index || !index->Opened()) {
        const bool known = index != nullptr;
        const std::string found = SysFindFileNoCase(full.string());
        std::error_code ec;
        const bool exists = fs::exists(found, ec);
        index.reset();
        if (!exists || !known)
            Fail(xbeFileNotFound, xbNoSubCode, full.string());
        Fail(xbeIndexUnusable, xbNoSubCode, full.string());
    }
    index->SetLockProtocol(FLockProtocol);
    // A file that says a change was being written to it, and that the
    // table's rollback journal did not put back as it opened (one that
    // failed and could not be put back, a journal lost), is not taken for
    // sound. A shared file's writer holds the header lock while it writes:
    // its mark is looked at again once the lock is had, and what a writer
    // stopped since left is put back first. Such a file opens damaged: only
    // to be built again (Reindex), from the tags it holds; until then reads
    // and writes through it are refused, naming it.
    bool marked = index->ChangeMarked();
    if (marked && FShared) {
        index->LockHeader();
        marked = index->ChangeMarked();
        index->UnlockHeader();
    }
    if (marked)
        index->MarkDamaged();
    *slot = std::move(index);
    return 0;
}

XBobjIndexTag *XBO_dBHandler::TagByNumber(int n) const
{
    if (n < 1)
        return nullptr;
    for (const auto &file : FIndexFiles) {
        if (!file)
            continue;
        if (n <= file->TagCount())
            return file->TagByIndex(n - 1);
        n -= file->TagCount();
    }
    return nullptr;
}

int XBO_dBHandler::TagCount() const
{
    int count = 0;
    for (const auto &file : FIndexFiles)
        if (file)
            count += file->TagCount();
    return count;
}

int XBO_dBHandler::SetMasterTag(const std::string &name, bool keepPosition)
{
    const std::string wanted = SysUpperCase(xbTrimSpaces(name));
    if (wanted.empty()) {
        ClearRange();
        if (FMasterTag)
            FMasterTag->TagRelease();
        FMasterTag = nullptr;
        FMasterTagName.clear();
        SetReadAhead(true);
        if (!keepPosition)
            GetRec(xbgrFirst);
        return 0;
    }
    XBobjIndexTag *tag = nullptr;
    int slot = 0;
    for (int s = 1; s <= xbMaxIndexFiles && !tag; ++s)
        if (XBobjIndexFile *file = IndexFile(s))
            if ((tag = file->TagByName(wanted)))
                slot = s;
    if (!tag)
        throw EXBaseError(xbFormat(SxbCannotFindTag, {name}));
    tag->IndexFile()->RefuseIfDamaged();
    ClearRange();
    if (FMasterTag)
        FMasterTag->TagRelease();
    FMasterTag = nullptr;
    SetReadAhead(false);
    FMasterTagName = wanted;
    // A range the tag kept from an earlier time as master goes too.
    tag->TagSetRange("", false, false, false, "");
    FMasterTag = tag;
    tag->TagOpen(xbtoRecord);
    if (keepPosition && RecNo() >= 1 && RecNo() <= RecordCount()) {
        GetRec(RecNo());
        if (FOutOfView || !FRecordValid)
            GetRec(xbgrFirst);
    } else {
        GetRec(xbgrFirst);
    }
    return slot;
}

bool XBO_dBHandler::HasIndex()
{
    return FIndexFiles[0] != nullptr;
}

void XBO_dBHandler::SetLockProtocol(TxbLokProtocol protocol)
{
    XBO_dBaseFld::SetLockProtocol(protocol);
    for (auto &file : FIndexFiles)
        if (file)
            file->SetLockProtocol(protocol);
}

bool XBO_dBHandler::Rename(const std::string &newName)
{
    const std::string oldStem = SysUpperCase(xbFileStem(FileName()));
    if (!XBO_dBaseFld::Rename(newName))
        return false;
    const std::string newStem = xbFileStem(FileName());
    for (auto &file : FIndexFiles)
        if (file && SysUpperCase(xbFileStem(file->FileName())) == oldStem)
            file->FileRename(newStem);
    return true;
}

// ---------------------------------------------------------------- index locks

bool XBO_dBHandler::LockIndexFiles()
{
    FIndexLockError.clear();
    for (int slot = 1; slot <= xbMaxIndexFiles; ++slot) {
        XBobjIndexFile *file = IndexFile(slot);
        if (!file || !file->DiskFile())
            continue;
        try {
            file->LockHeader();
        } catch (const std::exception &e) {
            FIndexLockError = e.what();
            for (int s = 1; s < slot; ++s)
                if (XBobjIndexFile *taken = IndexFile(s); taken && taken->DiskFile())
                    taken->UnlockHeader();
            SysSetLastError(xbeLockViolation);
            return false;
        }
    }
    return true;
}

void XBO_dBHandler::UnlockIndexFiles()
{
    for (auto &file : FIndexFiles)
        if (file && file->DiskFile())
            file->UnlockHeader();
}

// ---------------------------------------------------------------- writes

void XBO_dBHandler::AppendRec()
{
    // A post whose edit cannot reach the indexes must not look like one that
    // did: the lock's error goes to the caller and nothing is written.
    if (!LockIndexFiles())
        throw EXBaseError(FIndexLockError);
    try {
        XBO_dBaseFld::AppendRec();
    } catch (...) {
        UnlockIndexFiles();
        throw;
    }
    UnlockIndexFiles();
}

void XBO_dBHandler::PutRec(std::int32_t n)
{
    FOutOfView = false;
    if (!LockIndexFiles())
        throw EXBaseError(FIndexLockError);
    try {
        XBO_dBaseFld::PutRec(n);
    } catch (...) {
        UnlockIndexFiles();
        throw;
    }
    UnlockIndexFiles();
}

void XBO_dBHandler::PrepareWrite(std::int32_t recNo, bool append)
{
    DropWrite();
    // While the password changes, records are written back unchanged under
    // the new password: the index files are re-keyed as a whole afterwards,
    // and touching them now would mix pages of both passwords.
    if (FState == xbdsKeyChange)
        return;
    FWritePasses = false;
    if (FFilterExpression && FFilterSet && FFilterExpression->HasTree()) {
        TxbExpValue result;
        FFilterExpression->Evaluate(result);
        FWritePasses = result.kind == TxbExpValue::vkBoolean && result.boolean;
    }
    // A file found damaged before takes no change, and neither does the
    // table.
    for (auto &file : FIndexFiles)
        if (file && file->IsDamaged())
            throw EXBaseError(
                xbFormat(SxbIndexDamaged, {file->DiskFile() ? file->DiskFile()->FileName() : file->FileName()}));
    FWritePrepared = true;
    try {
        for (auto &file : FIndexFiles) {
            if (!file)
                continue;
            file->StageChange();
            file->RecordChanged(recNo, append);
        }
    } catch (...) {
        DropWrite();
        throw;
    }
}

void XBO_dBHandler::WriteAfterRecord()
{
    XBO_dBaseFld::WriteAfterRecord();
    if (!FWritePrepared)
        return;
    for (auto &file : FIndexFiles)
        if (file)
            file->CommitChange();
}

void XBO_dBHandler::JoinWrite(TxbRollbackJournal &journal)
{
    XBO_dBaseFld::JoinWrite(journal);
    if (!FWritePrepared)
        return;
    for (int slot = 1; slot <= xbMaxIndexFiles; ++slot)
        if (XBobjIndexFile *file = IndexFile(slot))
            file->JoinWrite(journal, TxbRollbackJournal::kFirstIndexRole + slot - 1);
}

void XBO_dBHandler::FinishWrite()
{
    XBO_dBaseFld::FinishWrite();
    if (!FWritePrepared)
        return;
    for (auto &file : FIndexFiles)
        if (file)
            file->FinishChange();
}

void XBO_dBHandler::PutBackOwnFiles()
{
    XBO_dBaseFld::PutBackOwnFiles();
    for (auto &file : FIndexFiles)
        if (file)
            file->TakeBackLeftWrite(true);
}

void XBO_dBHandler::DropWrite() noexcept
{
    // Every file goes back as it was, those written last first.
    if (FWritePrepared) {
        FWritePrepared = false;
        for (auto file = FIndexFiles.rbegin(); file != FIndexFiles.rend(); ++file)
            if (*file)
                (*file)->DropChange();
    }
    XBO_dBaseFld::DropWrite();
}

void XBO_dBHandler::EndWrite() noexcept
{
    for (auto &file : FIndexFiles)
        if (file)
            file->EndChange();
    XBO_dBaseFld::EndWrite();
}

void XBO_dBHandler::RecordEvent(std::uint8_t event, std::int32_t value)
{
    if (event == xbevAfterWrite && FWritePrepared) {
        FWritePrepared = false;
        const std::int32_t recNo = value == 0 ? FRecNo : value;
        if (FFilterSet && FFilterExpression && FFilterExpression->HasTree())
            FFilterSet->Set(recNo, FWritePasses ? TxbHugeSet::opSet : TxbHugeSet::opClear);
        FOutOfView = false;
        if (FMasterTag) {
            FMasterTag->KeySync(recNo);
            FOutOfView = FMasterTag->KeyRead(xbkrCurrent) != recNo;
            FEOF = FMasterTag->Eof();
            FBOF = FMasterTag->Bof();
        }
        if (FFilterActive && !FOutOfView)
            FOutOfView = !FFilterSet->Test(recNo);
    } else if (event == xbevFlushed) {
        if (FMasterTag)
            FMasterTag->TagRelease();
        // Flushed, the index files are as sound as closed ones: a copy
        // taken now carries no mark of this program's.
        for (auto &file : FIndexFiles) {
            if (file && file->DiskFile()) {
                file->EndSession();
                file->DiskFile()->Flush();
            }
        }
        FOutOfView = false;
        if (FMasterTag) {
            FMasterTag->TagOpen(xbtoRecord);
            FOutOfView = FRecNo >= 1 && FMasterTag->RecNo() != FRecNo;
        }
    }
    XBO_dBaseFld::RecordEvent(event, value);
}

// ---------------------------------------------------------------- navigation

void XBO_dBHandler::BlankBuffer()
{
    std::memset(FRecord, ' ', static_cast<size_t>(FRecordLength));
}

bool XBO_dBHandler::RecordVisible()
{
    return true;
}

bool XBO_dBHandler::Passes()
{
    if (Deleted() && !FUseDeleted)
        return false;
    if (FFilterActive && !FFilterSet->Test(FRecNo))
        return false;
    return RecordVisible();
}

std::int32_t XBO_dBHandler::MasterRead(int code)
{
    XBobjIndexTag *tag = FMasterTag;
    XBobjIndexFile *file = tag->IndexFile();
    file->RefuseIfDamaged();
    XBO_DiskFile *disk = file->DiskFile();
    // A tag let go (its pages written by a flush or a check) is opened again
    // on the table's record first.
    if (!tag->Root())
        tag->TagOpen(xbtoRecord);
    // Another program changed a shared file under the pages the tag holds:
    // find the key it stood on again before stepping from it.
    if ((code == xbkrNext || code == xbkrPrior || code == xbkrCurrent) && disk && disk->Shared() && tag->Root() &&
        tag->RecNo() > 0 && file->ChangedByOther()) {
        const XBobjIndexKeyData key(tag->CurrentKey());
        tag->TagOpen(xbtoRootOnly);
        const int answer = tag->Seek(key, key.Reference, xbcmFull);
        // Whether the step goes up the stored key order.
        const bool upward = code == xbkrCurrent || ((code == xbkrNext) != tag->Reversed());
        if (answer == -1 && upward)
            return tag->KeyRead(xbkrCurrent);   // the key is gone: the next one is where the seek stands
        if (answer == 1) {
            // Every key is below the one the tag stood on.
            const std::int32_t last = tag->KeyRead(tag->Reversed() ? xbkrTop : xbkrBottom);
            return upward && code != xbkrCurrent ? tag->KeyRead(code) : last;
        }
    }
    return tag->KeyRead(code);
}

void XBO_dBHandler::WillReadNextInOrder(std::int32_t code) const
{
    // The records of the keys after this one in the tag's leaf are read
    // next: the one four keys on is asked for (all four at a walk's start).
    XBobjIndexKey *leaf = FMasterTag->Root();
    if (!leaf)
        return;
    while (leaf->Child)
        leaf = leaf->Child.get();
    const bool start = code == xbgrFirst || code == xbgrLast;
    const bool up = (code == xbgrNext || code == xbgrFirst) != FMasterTag->Reversed();
    if (!start && code != xbgrNext && code != xbgrPrior)
        return;
    for (int k = start ? 1 : 4; k <= 4; ++k) {
        const int i = leaf->CurrentIndex + (up ? k : -k);
        if (i < 0 || i >= leaf->Count())
            break;
        WillReadRecord(leaf->Items(i)->Reference);
    }
}

void XBO_dBHandler::GetRec(std::int32_t n)
{
    if (FState != xbdsNormal) {
        XBO_dBaseFld::GetRec(n);
        return;
    }
    FOutOfView = false;
    FRecordValid = false;
    FEOF = FBOF = false;

    // ClipLock readers hold the index files' header locks while they read.
    const bool clip = FLockProtocol == TxbLokProtocol::ClipLock && IndexFileCount() > 0;
    if (clip && !LockIndexFiles())
        throw EXBaseError(FIndexLockError);
    const IndexLockRelease unlock{this, clip};

    if (n >= xbgrCurrent && n <= xbgrNext)
        MoveToVisible(n);
    else
        ReadByNumber(n);
}

void XBO_dBHandler::ReadByNumber(std::int32_t n)
{
    XBO_dBaseFld::GetRec(n);
    if (n == 0 || n > FRecordCount) {
        // Past the end (or nothing asked for): a blank record.
        BlankBuffer();
        return;
    }
    if (FEOF || FBOF)
        return;
    FRecordValid = true;
    if (FMasterTag) {
        FMasterTag->KeySync(n);
        FOutOfView = FMasterTag->RecNo() != n;
    }
    if (FFilterActive && !FOutOfView)
        FOutOfView = !FFilterSet->Test(n);
}

void XBO_dBHandler::MoveToVisible(std::int32_t code)
{
    // From the ends and from the current record the walk goes on forward,
    // from the bottom backward, until a record passes.
    const std::int32_t next =
        code == xbgrLast ? xbgrPrior : (code == xbgrFirst || code == xbgrCurrent) ? xbgrNext : code;
    bool passed = false;
    for (std::int32_t step = code;; step = next) {
        if (FMasterTag)
            StepInTag(step, next);
        else if (FFilterActive)
            StepInFilterSet(step);
        else
            XBO_dBaseFld::GetRec(step);
        if (FEOF || FBOF)
            break;
        if (FRecNo < 1 || FRecNo > FRecordCount) {
            BlankBuffer();
            return;
        }
        if (Passes()) {
            passed = true;
            break;
        }
    }
    // Nothing to stop on from either end: the view is empty.
    if (!passed && (code == xbgrFirst || code == xbgrLast))
        FEOF = FBOF = true;
    FRecordValid = passed && !FEOF && !FBOF;
}

void XBO_dBHandler::StepInTag(std::int32_t code, std::int32_t next)
{
    // Keys of records the filter leaves out are passed over in the tag,
    // without reading their records.
    std::int32_t rec = 0;
    for (;;) {
        rec = MasterRead(code);
        FEOF = FMasterTag->Eof();
        FBOF = FMasterTag->Bof();
        if (FEOF || FBOF || rec == 0 || !FFilterActive || FFilterSet->Test(rec))
            break;
        code = next;
    }
    if (!FEOF && !FBOF && rec == 0)
        FEOF = true;
    if (FEOF || FBOF)
        return;
    WillReadNextInOrder(code);
    XBO_dBaseFld::GetRec(rec);   // end-of-file when the tag points past the table's end
}

void XBO_dBHandler::StepInFilterSet(std::int32_t code)
{
    const TxbHugeSet &set = *FFilterSet;
    if (set.NextMember(1) < 1 || FRecordCount == 0) {
        FEOF = FBOF = true;
        return;
    }
    std::int32_t rec = -1;
    switch (code) {
    case xbgrFirst: rec = set.NextMember(1); break;
    case xbgrLast: rec = set.PriorMember(FRecordCount); break;
    case xbgrNext: rec = set.NextMember(FRecNo + 1); break;
    case xbgrPrior: rec = FRecNo > 1 ? set.PriorMember(FRecNo - 1) : -1; break;
    default: rec = FRecNo; break;
    }
    if (rec > FRecordCount)
        rec = -1;
    if (rec < 1) {
        if (code == xbgrPrior || code == xbgrLast)
            FBOF = true;
        else
            FEOF = true;
        return;
    }
    if (code == xbgrNext || code == xbgrFirst)
        WillReadAheadInSet(code, rec);
    XBO_dBaseFld::GetRec(rec);
}

void XBO_dBHandler::WillReadAheadInSet(std::int32_t code, std::int32_t rec)
{
    // A forward walk reads the next records of the set after this one: a
    // few are asked for while this one is read.
    const TxbHugeSet &set = *FFilterSet;
    if (code == xbgrFirst || FWalkAhead <= rec) {
        FWalkAhead = rec;
        FWalkAheadCount = 0;
    } else if (FWalkAheadCount > 0) {
        --FWalkAheadCount;
    }
    for (; FWalkAheadCount < 4; ++FWalkAheadCount) {
        const std::int32_t ahead = set.NextMember(FWalkAhead + 1);
        if (ahead < 1 || ahead > FRecordCount)
            break;
        WillReadRecord(ahead);
        FWalkAhead = ahead;
    }
}

void XBO_dBHandler::Skip(std::int32_t n)
{
    if (n == 0) {
        GetRec(xbgrCurrent);
        return;
    }
    const int step = n > 0 ? xbgrNext : xbgrPrior;
    const std::int64_t steps = n > 0 ? static_cast<std::int64_t>(n) : -static_cast<std::int64_t>(n);
    if (!FFilterRequested && FUseDeleted) {
        // Every record is visible: move there at once.
        bool clamped = false;
        if (!FMasterTag) {
            std::int64_t target = static_cast<std::int64_t>(FRecNo) + n;
            if (FRecordCount == 0) {
                GetRec(xbgrFirst);
                return;
            }
            if (target < 1 || target > FRecordCount) {
                clamped = true;
                target = std::clamp<std::int64_t>(target, 1, FRecordCount);
            }
            GetRec(static_cast<std::int32_t>(target));
        } else {
            for (std::int64_t i = 0; i < steps; ++i) {
                if (MasterRead(step) == 0) {
                    clamped = true;
                    FMasterTag->KeyRead(n > 0 ? xbkrBottom : xbkrTop);
                    break;
                }
            }
            const std::int32_t rec = FMasterTag->RecNo();
            FEOF = FBOF = false;
            if (rec == 0) {
                FEOF = FBOF = true;
                FRecordValid = false;
                return;
            }
            XBO_dBaseFld::GetRec(rec);
            FRecordValid = !FEOF && !FBOF;
            FOutOfView = false;
        }
        if (clamped) {
            if (n > 0)
                FEOF = true;
            else
                FBOF = true;
        }
        return;
    }
    for (std::int64_t i = 0; i < steps; ++i) {
        GetRec(step);
        if (FEOF || FBOF)
            break;
    }
}

// ---------------------------------------------------------------- seek

bool XBO_dBHandler::SeekKey(const XBobjIndexKeyData &key)
{
    XBobjIndexTag *tag = FMasterTag;
    tag->IndexFile()->RefuseIfDamaged();
    const std::int32_t rec = tag->KeyFind(key);
    if (rec == 0) {
        GetRec(xbgrLast);
        FEOF = true;
        return false;
    }
    XBO_dBaseFld::GetRec(rec);
    FRecordValid = !FEOF && !FBOF;
    if (!FEOF && !FBOF && !Passes())
        GetRec(xbgrNext);
    if (FEOF)
        return false;
    // The record's key against the key sought: equal, or (without exact
    // matching) beginning with it.
    XBobjIndexKeyData have(xbKeyRoom), sought(key);
    tag->StoreForm(sought, true);
    if (tag->BuildKey(have)) {
        FFound = tag->KeyCompare(sought, have, xbcmFull) == 0;
        if (!FFound && !FExactMatch)
            FFound = tag->KeyCompare(sought, have, xbcmPartial) == 0;
    }
    if (!FFound) {
        GetRec(xbgrLast);
        FEOF = true;
    }
    return FFound;
}

bool XBO_dBHandler::Seek(const std::string &key)
{
    FFound = false;
    if (FRecordCount == 0)
        Refresh();
    if (FRecordCount == 0) {
        FEOF = FBOF = true;
        return false;
    }
    const bool clip = FLockProtocol == TxbLokProtocol::ClipLock && IndexFileCount() > 0;
    if (clip && !LockIndexFiles())
        return false;
    const IndexLockRelease unlock{this, clip};
    if (!FMasterTag) {
        GetRec(xbgrLast);
        FEOF = true;
        return false;
    }
    XBobjIndexKeyData sought(xbKeyRoom);
    sought.SetAsString(key);
    sought.Reference = -1;
    return SeekKey(sought);
}

std::int32_t XBO_dBHandler::FindKeyInTag(const std::string &tagName, const std::string &key)
{
    const bool clip = FLockProtocol == TxbLokProtocol::ClipLock && IndexFileCount() > 0;
    if (clip && !LockIndexFiles())
        return -1;
    const IndexLockRelease unlock{this, clip};
    XBobjIndexTag *tag = nullptr;
    for (auto &file : FIndexFiles)
        if (file && (tag = file->TagByName(xbTrimSpaces(tagName))))
            break;
    if (!tag)
        return -1;
    tag->IndexFile()->RefuseIfDamaged();
    TxbFlagScope exact(FExactMatch, true);
    XBobjIndexKeyData sought(xbKeyRoom);
    sought.SetAsString(key);
    sought.Reference = -1;
    const std::int32_t rec = tag->KeyLocate(sought);
    return rec > 0 ? rec : -1;
}

// ---------------------------------------------------------------- ranges

bool XBO_dBHandler::SetRange(const std::string &lowKey, const std::string &highKey, bool firstFlag, bool partial,
                             bool secondFlag)
{
    if (!FMasterTag)
        return false;
    const bool changed = FMasterTag->TagSetRange(lowKey, firstFlag, partial, secondFlag, highKey);
    if (changed)
        GetRec(xbgrFirst);
    if (FBOF)
        BlankBuffer();
    return changed;
}

void XBO_dBHandler::ClearRange()
{
    if (FMasterTag && FMasterTag->HasRange())
        FMasterTag->TagSetRange("", false, false, false, "");
}

// ---------------------------------------------------------------- read-ahead

void XBO_dBHandler::SetReadAhead(bool on)
{
    if (on && FReadAhead)
        return;
    FReadAhead = on;
    SetReadWindow(on);
}

// ---------------------------------------------------------------- filter

void XBO_dBHandler::EnableFilter(bool on)
{
    FFilterRequested = on;
    FFilterActive = on && FFilterExpression && FFilterExpression->HasTree() && FFilterSet;
}

void XBO_dBHandler::SetFilterExpression(const std::string &text, bool caseInsensitive, bool partialCompare)
{
    if (!FFilterSet) {
        FFilterSet = std::make_unique<TxbHugeSet>();
        FFilterExpression = std::make_unique<TxbExpHandler>(ExpLink());
        FFilterExpression->PartialCompare = partialCompare;
    }
    if (text == FFilterText && FFilterExpression->IgnoreCase == caseInsensitive &&
        FFilterExpression->PartialCompare == partialCompare) {
        EnableFilter(FFilterRequested);
        return;
    }
    // The new expression is compiled and tried on its own: one that does not
    // compile or gives no logical result leaves the filter in force as it
    // was.
    auto expression = std::make_unique<TxbExpHandler>(ExpLink());
    expression->IgnoreCase = caseInsensitive;
    expression->PartialCompare = partialCompare;
    expression->Compile(text);
    if (expression->HasTree()) {
        TxbExpValue value;
        expression->Evaluate(value);
        if (expression->ResultType() != xbrtBoolean)
            throw EXBaseError(SxbFilterNotBoolean);
    }
    FFilterExpression = std::move(expression);
    FFilterText = text;
    FFilterSet->ClearAll();
    if (FFilterExpression->HasTree())
        FillFilterSet();
    EnableFilter(FFilterRequested);
}

void XBO_dBHandler::FillFilterSet()
{
    FFilterSet->ClearAll();
    // Every record is marked, in natural order, straight from the file: the
    // set is the same whatever order, range or deletion rule is in force
    // when it is walked.
    const std::int32_t recNo = FRecNo;
    const bool eof = FEOF, bof = FBOF;
    std::vector<char> image(FRecord, FRecord + FRecordLength + 1);
    const bool readAhead = FReadAhead;
    SetReadAhead(true);
    struct Restore {
        XBO_dBHandler *h;
        std::int32_t recNo;
        bool eof, bof, readAhead;
        std::vector<char> &image;
        ~Restore()
        {
            std::memcpy(h->FRecord, image.data(), image.size());
            h->FRecNo = recNo;
            h->FEOF = eof;
            h->FBOF = bof;
            h->SetReadAhead(readAhead);
        }
    } restore{this, recNo, eof, bof, readAhead, image};
    Refresh();
    ForgetReadWindow();
    TxbExpHandler &expression = *FFilterExpression;
    TxbHugeSet &set = *FFilterSet;
    TxbExpValue value;
    const std::int32_t count = FRecordCount;
    // A typed filter reads nothing but fields: on a mapped table it reads
    // them where they lie, without copying a record; the usual comparisons
    // of number fields with constants take whole runs of records at a time.
    if (expression.TestsRecordsAt(RecordSlot()) && count > 0) {
        struct Runs {
            XBO_dBHandler &table;
            TxbExpValue &value;
            static void Run(void *p, std::int32_t n, const char *record, std::int32_t count)
            {
                auto &r = *static_cast<Runs *>(p);
                XBO_dBHandler &t = r.table;
                TxbExpHandler &expression = *t.FFilterExpression;
                TxbHugeSet &set = *t.FFilterSet;
                const std::int32_t length = t.FRecordLength;
                while (count > 0) {
                    std::uint64_t passed;
                    const std::int32_t done = expression.TestRecords(record, length, count, passed);
                    for (; passed; passed &= passed - 1)
                        set.Set(n + std::countr_zero(passed));
                    n += done;
                    record += static_cast<std::int64_t>(done) * length;
                    count -= done;
                    if (count > 0) {
                        // A field the quick reader does not take: this record
                        // is evaluated as the current one.
                        t.SetRecordPointer(const_cast<char *>(record));
                        t.SetRecNo(n);
                        expression.Evaluate(r.value);
                        if (r.value.kind == TxbExpValue::vkBoolean && r.value.boolean)
                            set.Set(n);
                        ++n;
                        record += length;
                        --count;
                    }
                }
            }
        } runs{*this, value};
        if (VisitMappedRuns(1, count, Runs::Run, &runs))
            return;
    }
    if (expression.IsTyped() && count > 0) {
        struct Mark {
            TxbExpHandler &expression;
            TxbHugeSet &set;
            TxbExpValue &value;
            static void Visit(void *p, std::int32_t n)
            {
                auto &m = *static_cast<Mark *>(p);
                m.expression.Evaluate(m.value);
                if (m.value.kind == TxbExpValue::vkBoolean && m.value.boolean)
                    m.set.Set(n);
            }
        } mark{expression, set, value};
        if (VisitMapped(1, count, Mark::Visit, &mark))
            return;
    }
    for (std::int32_t n = 1; n <= count; ++n) {
        ReadPhysical(n);
        expression.Evaluate(value);
        if (value.kind == TxbExpValue::vkBoolean && value.boolean)
            set.Set(n);
    }
}

void XBO_dBHandler::RebuildFilterSet()
{
    if (FFilterActive)
        FillFilterSet();
}

// ---------------------------------------------------------------- re-indexing

void XBO_dBHandler::Reindex()
{
    XBobjIndexTag *master = FMasterTag;
    if (master)
        master->TagRelease();
    FMasterTag = nullptr;
    const bool readAhead = FReadAhead;
    SetReadAhead(true);
    SetState(xbdsReindex);
    try {
        for (auto &file : FIndexFiles) {
            if (!file)
                continue;
            file->Rebuild();
            file->ClearChangeMark();
        }
        // Records another program's stop left behind the header's count
        // are in the indexes now: every reader is told of them.
        BringHeaderCountUp();
    } catch (...) {
        SetState(xbdsNormal);
        SetReadAhead(readAhead);
        FMasterTag = master;
        throw;
    }
    SetState(xbdsNormal);
    SetReadAhead(readAhead);
    FMasterTag = master;
    if (master)
        master->TagOpen(xbtoTop);
    GetRec(xbgrFirst);
}

// ---------------------------------------------------------------- locate

XBobjIndexTag *XBO_dBHandler::TagOnFields(const std::string &fields) const
{
    // "NAME;BORN;" from the list, without blanks.
    std::string list;
    std::int32_t position = 1;
    std::string item;
    while (NextListItem(fields, position, item))
        if (!item.empty())
            list += SysUpperCase(item) + ";";
    if (list.empty())
        return nullptr;
    const auto fits = [&list](XBobjIndexTag *tag) {
        if (!tag || tag->HasFor() || tag->IndexFile()->IsDamaged())
            return false;
        std::string form;
        for (char c : tag->KeyExpressionText())
            if (c != ' ')
                form += (c == '+' || c == '-') ? ';' : c;
        form = SysUpperCase(form) + ";";
        // The tag orders by exactly these fields: a key of more fields would
        // be sought with blanks for the ones not given.
        return form == list;
    };
    if (fits(FMasterTag))
        return FMasterTag;
    for (int n = 1;; ++n) {
        XBobjIndexTag *tag = TagByNumber(n);
        if (!tag)
            return nullptr;
        if (fits(tag))
            return tag;
    }
}

bool XBO_dBHandler::Locate(const std::string &fields, const platform::Variant &values, bool partial,
                           bool caseInsensitive)
{
    GetRec(xbgrFirst);
    if (FEOF || FBOF)
        return false;
    std::vector<char> search(static_cast<size_t>(FRecordLength) + 1, ' ');
    FillRecord(search.data(), fields, values);

    XBobjIndexTag *master = FMasterTag;
    struct RestoreMaster {
        XBO_dBHandler *h;
        XBobjIndexTag *master;
        ~RestoreMaster() { h->FMasterTag = master; }
    } restoreMaster{this, master};
    bool found = false;

    XBobjIndexTag *tag = nullptr;
    if ((!master || !master->HasRange()) && !caseInsensitive)
        tag = TagOnFields(fields);
    if (tag) {
        FMasterTag = tag;
        XBobjIndexKeyData key(xbKeyRoom);
        bool made;
        {
            const TxbRecordOn on(*this, search.data());
            made = tag->KeyEvaluate(key);
        }
        key.Reference = -1;
        TxbFlagScope exact(FExactMatch, !partial);
        FFound = false;
        found = made && SeekKey(key);
        if (tag != master)
            tag->TagRelease();
    } else {
        const bool readAhead = FReadAhead;
        if (!master || !master->HasRange()) {
            SetReadAhead(true);
            FMasterTag = nullptr;
        }
        struct RestoreAhead {
            XBO_dBHandler *h;
            bool on;
            ~RestoreAhead() { h->SetReadAhead(on); }
        } restoreAhead{this, readAhead};
        // Names and the values as the fields hold them in the search record.
        std::vector<std::int32_t> numbers;
        std::vector<std::string> wanted;
        std::int32_t position = 1;
        std::string name;
        {
            const TxbRecordOn on(*this, search.data());
            while (NextListItem(fields, position, name)) {
                if (name.empty())
                    continue;
                FieldDescriptor(name);   // an unknown name raises here
                const std::int32_t n = FieldNumber(name);
                numbers.push_back(n);
                std::string text = FieldGet(n);
                wanted.push_back(caseInsensitive ? SysUpperCase(text) : text);
            }
        }
        if (partial && !wanted.empty())
            wanted.back().erase(platform::TrimRight(wanted.back()).size());
        GetRec(xbgrFirst);
        while (!FEOF && !FBOF && !found) {
            bool all = true;
            for (size_t i = 0; i < numbers.size() && all; ++i) {
                std::string text = FieldGet(numbers[i]);
                if (caseInsensitive)
                    text = SysUpperCase(text);
                if (partial && i + 1 == numbers.size())
                    all = text.compare(0, wanted[i].size(), wanted[i]) == 0;
                else
                    all = text == wanted[i];
            }
            if (all)
                found = true;
            else
                GetRec(xbgrNext);
        }
    }
    FMasterTag = master;
    if (found)
        GetRec(FRecNo);
    FFound = found;
    return found;
}

// ---------------------------------------------------------------- password

void XBO_dBHandler::CopyMemosFrom(XBobjMemo &source, bool wasScrambled, bool willScramble)
{
    XBobjMemo *memo = MemoFile();
    if (!memo)
        return;
    // A dBase III memo of a scrambled table is laid out differently (a
    // length in front of the text instead of end marks): the source reads
    // its own layout, the copy writes the new one.
    const bool layoutChanges = memo->BlockHeaderSize() == 0 && wasScrambled != willScramble;
    std::vector<char> buffer;
    for (std::int32_t n = 1; n <= FFieldCount; ++n) {
        if (!MemoOf(n))
            continue;
        const std::int32_t block = MemoBlock(n);
        NumberPut(n, 0);
        const std::int32_t size = block > 0 ? source.MemoLength(block) : 0;
        if (size <= 0)
            continue;
        buffer.resize(static_cast<size_t>(size) + 1);
        std::int32_t got = size;
        source.Read(block, buffer.data(), got);
        memo->SetScrambled(willScramble || !layoutChanges);
        MemoPut(n, buffer.data(), got);
    }
    memo->SetScrambled(true);
}

void XBO_dBHandler::RekeyInPlace(const std::string &oldKey, const std::string &newKey, XBobjMemo *memoSource)
{
    const bool wasScrambled = !oldKey.empty();
    const bool willScramble = !newKey.empty();
    const bool readAhead = FReadAhead;
    SetReadAhead(true);
    const std::uint8_t state = FState;
    SetState(xbdsKeyChange);
    // Records are read with the old password and written with the new one;
    // the routine runs both ways (with an empty password it copies).
    SetPasswords(oldKey, newKey);
    FScrambled = true;
    XBobjMemo *memo = nullptr;
    for (std::int32_t n = 1; n <= FFieldCount && !memo; ++n)
        if (MemoOf(n))
            memo = MemoFile();
    if (memo) {
        memo->SetPasswords(oldKey, newKey);
        memo->SetScrambled(true);
    }
    struct Finish {
        XBO_dBHandler *h;
        XBobjMemo *memo;
        const std::string &key;
        std::uint8_t state;
        bool readAhead;
        ~Finish()
        {
            h->SetPasswords(key, key);
            h->FScrambled = !key.empty();
            if (memo)
                memo->SetScrambled(!key.empty());
            h->SetState(state);
            h->SetReadAhead(readAhead);
        }
    } finish{this, memo, newKey, state, readAhead};
    const std::int32_t count = FRecordCount;
    for (std::int32_t n = 1; n <= count; ++n) {
        XBO_dBaseFld::GetRec(n);
        if (memo && memoSource)
            CopyMemosFrom(*memoSource, wasScrambled, willScramble);
        PutRec(n);
    }
    // The descriptors as stored (other programs' bytes kept), under the
    // new password.
    const std::int32_t size = DescriptorAreaSize();
    if (size > 0) {
        std::vector<std::uint8_t> area(static_cast<size_t>(size));
        ReadAt(32, area.data(), size);
        CheckError(xbscDBFHeader);
        if (wasScrambled)
            xbEncryptBuffer(oldKey, area.data(), area.data(), 0, size);
        if (willScramble)
            xbEncryptBuffer(newKey, area.data(), area.data(), 1, size);
        WriteAt(32, area.data(), size);
    }
    FScrambled = willScramble;
    SetHeaderDirty();
    WriteHeader();
    if (memo)
        memo->Flush();
}

void XBO_dBHandler::ChangeKey(const std::string &newKey)
{
    if (FShared || !FReadWrite) {
        ReportError(xbeAccessDenied, xbscChangeKeyShared, FileName());
        return;
    }
    const std::string oldKey = FScrambled ? FReadPassword : std::string();
    if ((FScrambled && newKey == oldKey) || (!FScrambled && newKey.empty()))
        return;
    // A scrambled record goes through a buffer of at most 32767 bytes: a
    // longer one could not be opened again.
    if (!newKey.empty() && FRecordLength > xbMaxScrambledRecordLength)
        throw EXBaseError(xbFormat(SxbRecordTooLongForPassword, {FileName(), std::to_string(FRecordLength),
                                                                 std::to_string(xbMaxScrambledRecordLength)}));

    // Every record is written again: that is done to a copy of the table
    // (and its memo file) in a folder beside it; every index file is turned
    // over to the new password into its journal. Then they all take the
    // places of the old files at once (TxbSwap): a stop before leaves every
    // file as it was, a stop after is finished by the table's next open, so
    // a table never stands beside a memo or an index file under another
    // password. The files could be made in place one by one, but a stop
    // part-way would then leave pages or blocks under two passwords. They
    // must all lie in the table's folder, where the swap's list stands.
    const fs::path table = xbRealTablePath(FileName());
    if (FHasMemo)
        xbCheckSwapFolder(table, SysFindFileNoCase(XBobjMemo::MemoFileName(FileName(), FVersion)));
    for (auto &file : FIndexFiles)
        if (file && file->DiskFile())
            xbCheckSwapFolder(table, file->DiskFile()->FileName());
    TxbWorkFolder folder(table, "key");
    TxbSwap swap(table, folder.Path());
    RekeyedCopy(swap, folder.Path(), oldKey, newKey);
    XBobjIndexTag *master = FMasterTag;
    if (master)
        master->TagRelease();
    FMasterTag = nullptr;
    std::vector<XBobjIndexFile *> turned;
    try {
        TurnIndexFilesOver(swap, folder.Path(), turned, oldKey, newKey);
        swap.Add(folder.Path() / table.filename(), table);
        swap.Commit();
        folder.Keep();
    } catch (...) {
        SetPasswords(oldKey, oldKey);
        for (XBobjIndexFile *file : turned)
            file->DropTurnedOver();
        FMasterTag = master;
        throw;
    }
    OpenSwapped(swap, turned, newKey);

    // Built again under the new password, so that the index files are sound
    // whatever they held.
    FMasterTag = master;
    Reindex();
}

void XBO_dBHandler::RekeyedCopy(TxbSwap &swap, const fs::path &work, const std::string &oldKey,
                                const std::string &newKey)
{
    if (FHeaderDirty) {
        const bool tableLocked = FTableLocked;
        FTableLocked = false;
        WriteHeader();
        FTableLocked = tableLocked;
    }
    if (FMemo)
        FMemo->Flush();
    const fs::path table = xbRealTablePath(FileName());
    const std::string memoName = FHasMemo ? XBobjMemo::MemoFileName(FileName(), FVersion) : std::string();
    const fs::path memo = memoName.empty() ? fs::path() : fs::path(SysFindFileNoCase(memoName));
    const fs::path workTable = work / table.filename();
    fs::copy_file(table, workTable);
    std::error_code ec;
    XBobjMemo *source = nullptr;
    if (!memo.empty() && fs::exists(memo, ec) && (source = MemoFile())) {
        // The copy's memo file is found by its table's name; it gets the
        // live memos only, not the blocks earlier versions left.
        const fs::path workMemo = work / fs::path(XBobjMemo::MemoFileName(workTable.string(), FVersion)).filename();
        source->WriteEmptyCopy(workMemo.string());
        swap.Add(workMemo, memo);
    }
    XBO_dBHandler copy(workTable.string(), true, false, oldKey);
    copy.RekeyInPlace(oldKey, newKey, source);
}

void XBO_dBHandler::TurnIndexFilesOver(TxbSwap &swap, const fs::path &work, std::vector<XBobjIndexFile *> &turned,
                                       const std::string &oldKey, const std::string &newKey)
{
    SetPasswords(oldKey, newKey);
    for (auto &file : FIndexFiles) {
        if (!file || !file->DiskFile())
            continue;
        const fs::path index = xbRealTablePath(file->DiskFile()->FileName());
        const std::string aside = file->TurnOverAside((work / index.filename()).string());
        turned.push_back(file.get());
        swap.Add(aside, index);
    }
    SetPasswords(oldKey, oldKey);
}

void XBO_dBHandler::OpenSwapped(TxbSwap &swap, const std::vector<XBobjIndexFile *> &turned,
                                const std::string &newKey)
{
    // The new files take the old ones' places; the table's handle and memo
    // object are opened again on them. Should a move fail, what is left is
    // finished by the table's next open: the index files write nothing more.
    FMemo.reset();
    XBO_dBaseDBF::Close();
    try {
        swap.Finish();
    } catch (...) {
        for (XBobjIndexFile *file : turned)
            file->MarkDamaged();
        throw;
    }
    OpenFile();
    CheckError(xbscDiskOpen);
    ReadAt(0, FHeader.data(), 32);
    CheckError(xbscDBFHeader);
    std::memcpy(&FStoredStamp, &FHeader[16], 4);
    FScrambled = !newKey.empty();
    SetPasswords(newKey, newKey);
    for (XBobjIndexFile *file : turned)
        file->TakeTurnedOver();
}

// ---------------------------------------------------------------- copy and empty

void XBO_dBHandler::CopyTable(const std::string &newName, const std::string &key)
{
    // The whole file for the copy's duration: wait for it, then give up
    // with the lock error.
    bool locked = LockAll();
    if (!locked && FShared && FLockCount == 0)
        locked = WaitForRange(0, xbWholeFileLength);
    if (!locked)
        Fail(xbeLockViolation, xbNoSubCode, FileName());
    struct Release {
        XBO_dBHandler *h;
        bool shared;
        ~Release()
        {
            if (shared) {
                try {
                    h->ReleaseLock();
                } catch (...) {
                }
            }
        }
    } release{this, FShared};

    // The builders write dBase III, dBase IV and FoxPro 2 tables: the binary
    // fields of a version 0x30 table have no place in them.
    if (FVersion == xbDBFVisual)
        for (std::int32_t n = 1; n <= FFieldCount; ++n)
            if (IsBinary(*FieldDesc(n)))
                throw EXBaseError(xbFormat(SxbCannotCopyField, {FileName(), FieldName(n)}));

    Refresh();
    StatusReport(-1, xbStatusCopy, FRecordCount);
    const std::int32_t current = FRecNo;
    // Every start of a report has its end, also when the copy fails.
    struct End {
        XBO_dBHandler *h;
        bool done = false;
        ~End()
        {
            if (!done) {
                try {
                    h->StatusReport(0, 0, 0);
                } catch (...) {
                }
            }
        }
    } end{this};

    // The copy is made in a folder of its own beside the target and moved
    // over it when complete, so a table of that name is never left half
    // written.
    const fs::path target = xbRealTablePath(xbDefaultExt(xbTrimSpaces(newName), ".DBF"));
    TxbWorkFolder folder(target, "copy");
    const fs::path &work = folder.Path();
    const fs::path staged = work / target.filename();

    std::unique_ptr<XBO_DBFBuild> build;
    if (FVersion == xbDBFMemo4)
        build = std::make_unique<XBO_DB4Build>(staged.string());
    else if (FVersion == xbDBFFoxMemo)
        build = std::make_unique<XBO_DBFoxBuild>(staged.string());
    else
        build = std::make_unique<XBO_DBFBuild>(staged.string());
    for (std::int32_t n = 1; n <= FFieldCount; ++n)
        build->InsertField(FieldName(n), FieldType(n), FieldLength(n), FieldDecimals(n));
    build->Complete();
    const std::string memoName = build->NeedsMemo() ? XBobjMemo::MemoFileName(build->FileName(), build->MemoVersion()) : "";
    build.reset();

    {
        XBO_dBHandler copy(staged.string(), true, false, "");
        // Records are copied byte for byte: every field must have kept its
        // width.
        for (std::int32_t n = 1; n <= FFieldCount; ++n)
            if (copy.FieldOffset(n) != FieldOffset(n) || copy.FieldLength(n) != FieldLength(n))
                throw EXBaseError(xbFormat(SxbCannotCopyField, {FileName(), FieldName(n)}));
        copy.ChangeKey(key);
        copy.LockTable();
        const bool memos = HasMemo() && copy.HasMemo();
        std::vector<char> buffer;
        GetRec(xbgrFirst);
        while (!FEOF && !FBOF) {
            StatusReport(xbStatusCopy, FRecNo, 0);
            std::memcpy(copy.Record(), FRecord, static_cast<size_t>(FRecordLength) + 1);
            for (std::int32_t n = 1; n <= FFieldCount; ++n) {
                // A memo goes to a block of the new memo file; a field that
                // refers to none stays as it is.
                if (!MemoOf(n) || static_cast<std::int32_t>(NumberGet(n)) == 0)
                    continue;
                const std::int32_t size = memos ? MemoSize(n) : 0;
                copy.NumberPut(n, 0);
                if (size <= 0)
                    continue;
                buffer.resize(static_cast<size_t>(size) + 1);
                std::int32_t got = size;
                MemoGet(n, buffer.data(), got);
                copy.MemoPut(n, buffer.data(), got);
            }
            copy.AppendRec();
            GetRec(xbgrNext);
        }
        copy.ReleaseLock();
    }
    // The copy and its memo take their places together: a stop between the
    // two leaves no table of that name beside a memo not its own.
    TxbSwap swap(target, work);
    swap.Add(staged, target);
    if (!memoName.empty())
        swap.Add(work / fs::path(memoName).filename(), target.parent_path() / fs::path(memoName).filename());
    swap.Commit();
    folder.Keep();
    swap.Finish();
    end.done = true;
    StatusReport(0, 0, 0);
    if (current >= 1 && current <= FRecordCount)
        GetRec(current);
}

void XBO_dBHandler::EmptyTable()
{
    if (FShared || !FReadWrite) {
        ReportError(xbeAccessDenied, xbscEmptyTableShared, FileName());
        return;
    }
    if (FHasMemo) {
        if (XBobjMemo *memo = MemoFile()) {
            memo->FlushHeader();
            std::uint8_t head[512] = {};
            memo->ReadAt(0, head, 512);
            std::memset(head, 0, 4);
            if (FVersion == xbDBFFoxMemo || FVersion == xbDBFVisual) {
                // The first block behind the 512 header bytes, big-endian.
                const std::int32_t size = memo->BlockSize() > 0 ? memo->BlockSize() : 64;
                const std::uint32_t next = static_cast<std::uint32_t>((512 + size - 1) / size);
                head[0] = static_cast<std::uint8_t>(next >> 24);
                head[1] = static_cast<std::uint8_t>(next >> 16);
                head[2] = static_cast<std::uint8_t>(next >> 8);
                head[3] = static_cast<std::uint8_t>(next);
            } else {
                head[0] = 1;
            }
            memo->WriteAt(0, head, 512);
            memo->Truncate(512);
        }
    }
    FRecordCount = 0;
    FRecNo = 0;
    SetHeaderDirty();
    const char eof = 0x1A;
    WriteAt(FHeaderLength, &eof, 1);
    Truncate(FHeaderLength + 1);
    WriteHeader();
    if (FFilterSet)
        FFilterSet->ClearAll();
    GetRec(xbgrFirst);
    Reindex();
}
