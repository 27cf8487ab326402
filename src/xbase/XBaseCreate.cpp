// The alias list, the memo and blob stream and the table creator of the DBF
// data set.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "platform/Events.h"
#include "platform/Trim.h"
#include "xbase/XBaseDataSet.h"
#include "xbase/SystemLayer.h"
#include "xbase/DiskFile.h"
#include "xbase/FileSwap.h"
#include "xbase/TableBuilders.h"
#include "xbase/ErrorTable.h"
#include "xbase/BasicTypes.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------- aliases

namespace {

// The alias entries, each "NAME=folder", and whether the configuration file has been read.
struct AliasStore {
    std::vector<std::string> list;
    bool loaded = false;
};

AliasStore &Aliases()
{
    // One store for the whole process, made on first use.
    static AliasStore store;
    return store;
}

// Blanks of a line of a hand-written file, its line end included.
bool IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(std::string_view text)
{
    return std::string(platform::Trim(text, IsLineBlank));
}

} // namespace

std::vector<std::string> &AliasList()
{
    AliasStore &store = Aliases();
    // The file is read lazily, on the first request for the list.
    if (!store.loaded)
        LoadAliases();
    return store.list;
}

void LoadAliases() { LoadAliases(SysGetWindowsDirectory()); }

void LoadAliases(const std::string &folder)
{
    AliasStore &store = Aliases();
    // The store is marked loaded and emptied before the file is opened, so a missing file leaves
    // an empty list that is not looked for again; calling LoadAliases again reloads from scratch.
    store.loaded = true;
    store.list.clear();
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    // The configuration file is found whatever the letter case of its name.
    std::ifstream in(SysFindFileNoCase(path + "xbase.cfg"), std::ios::binary);
    if (!in)
        return;
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = Trimmed(line);
        // Blank lines and lines starting with ';' are comments.
        if (text.empty() || text[0] == ';')
            continue;
        if (text[0] == '[') {
            const size_t close = text.find(']');
            // A section header switches the alias section on only for ALIAS in any case, with
            // blanks allowed inside the brackets ("[ alias ]" counts); a '[' without ']' switches
            // it off.
            inSection = close != std::string::npos && SysUpperCase(Trimmed(text.substr(1, close - 1))) == "ALIAS";
            continue;
        }
        const size_t eq = text.find('=');
        // Lines outside the alias section, or without '=', are skipped.
        if (!inSection || eq == std::string::npos)
            continue;
        const std::string name = Trimmed(text.substr(0, eq));
        if (!name.empty())
            store.list.push_back(SysUpperCase(name) + "=" + Trimmed(text.substr(eq + 1)));
    }
}

bool AliasValue(const std::string &name, std::string &folder)
{
    const std::string wanted = SysUpperCase(name);
    // The comparison ignores case and the first matching entry wins; with no match folder is left
    // untouched and the result is false.
    for (const std::string &entry : AliasList()) {
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && SysUpperCase(entry.substr(0, eq)) == wanted) {
            folder = entry.substr(eq + 1);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- blob stream

namespace {
// The most bytes a memo can hold (its terminating zero still counted in 32 bits).
constexpr std::int32_t kMaxBlobSize = std::numeric_limits<std::int32_t>::max() - 1;
} // namespace

THCBlobStream::THCBlobStream(TField *field, TBlobStreamMode mode) : FField(field)
{
    // Only fields of a TXBaseDataSet can be streamed; any other data set raises.
    FDataSet = dynamic_cast<TXBaseDataSet *>(field->DataSet());
    if (!FDataSet)
        DatabaseErrorFmt("Field '%s' has no dataset", field->FieldName());
    // Writing needs a field that is not read-only and a data set in edit or insert mode.
    if (mode != bmRead) {
        if (field->ReadOnly())
            DatabaseErrorFmt("Field '%s' cannot be modified", field->DisplayName());
        if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert)
            DatabaseError("Dataset not in edit or insert mode");
    }
    FRecordBuffer = FDataSet->Handler() ? FDataSet->GetActiveRecBuf() : nullptr;
    FFieldNo = FDataSet->TableFieldNo(field);
    // Without a handler, a record buffer or a table field, the stream starts empty.
    if (!FRecordBuffer || FFieldNo == 0)
        return;
    if (mode == bmWrite) {
        // A write-mode stream starts empty yet is marked modified, so closing it writes back even
        // when nothing was written, leaving the memo empty.
        FModified = true;
        return;
    }
    DBFObject &h = *FDataSet->Handler();
    TXBaseDataSet::RecordOn on(h, FRecordBuffer);
    const std::int32_t length = h.MemoSize(FFieldNo);
    if (length <= 0)
        return;
    // The buffer is one byte longer than the memo, and the count MemoGet reports is clamped into
    // 0..length: a 10-byte memo reported as 7 leaves 8 bytes with the zero at index 7.
    FData.assign(static_cast<size_t>(length) + 1, '\0');
    std::int32_t got = length;
    h.MemoGet(FFieldNo, FData.data(), got);
    got = std::clamp(got, 0, length);
    FData.resize(static_cast<size_t>(got) + 1);
    FData[static_cast<size_t>(got)] = '\0';
    FSize = got;
    // Memo text is translated and written over the bytes just read; blob fields keep their raw
    // bytes.
    if (FField->DataType() == ftMemo && FSize > 0) {
        const std::string text = FDataSet->Translate(std::string(FData.data(), static_cast<size_t>(FSize)), false);
        std::memcpy(FData.data(), text.data(), text.size());
    }
    if (FSize == 0)
        FData.clear();
}

THCBlobStream::~THCBlobStream()
{
    if (!FModified)
        return;
    // Write-back happens only when something changed.
    try {
        WriteBack();
    } catch (...) {
        // Nothing may leave a destructor: the error is shown instead.
        platform::HandleException();
    }
}

int THCBlobStream::Read(void *buffer, int count)
{
    if (FData.empty() || count <= 0 || FPosition >= FSize)
        return 0;
    // Reads stop at the end of the data: with size 10, position 8 and count 5, two bytes are
    // copied.
    const std::int32_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int THCBlobStream::Write(const void *buffer, int count)
{
    if (count <= 0)
        return 0;
    // The count is clamped so the end of the write never passes kMaxBlobSize; a write at that
    // limit writes nothing.
    count = static_cast<int>(std::min<std::int64_t>(count, static_cast<std::int64_t>(kMaxBlobSize) - FPosition));
    if (count <= 0)
        return 0;
    // What lay behind the bytes written goes; a gap behind the old end is
    // zeros.
    const size_t end = static_cast<size_t>(FPosition) + static_cast<size_t>(count);
    // The data now ends at the last byte written: with 10 bytes, position 4 and 3 bytes written,
    // the size becomes 7. After a seek past the end, the gap is filled with zeros.
    FData.resize(end + 1, '\0');
    if (FPosition > FSize)
        std::fill(FData.begin() + FSize, FData.begin() + FPosition, '\0');
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FData[end] = '\0';
    FSize = static_cast<std::int32_t>(end);
    FPosition = FSize;
    FModified = true;
    return count;
}

int64_t THCBlobStream::Seek(int64_t offset, platform::TSeekOrigin origin)
{
    int64_t position = offset;
    if (origin == soCurrent)
        position += FPosition;
    else if (origin == soEnd)
        position += FSize;
    // The position is clamped into 0..kMaxBlobSize and may lie beyond the data; soEnd with -3 on
    // 10 bytes gives 7.
    FPosition = static_cast<std::int32_t>(std::clamp<int64_t>(position, 0, kMaxBlobSize));
    return FPosition;
}

void THCBlobStream::Flush()
{
    // WriteBack clears the modified flag, so the destructor does not write the same data again.
    if (FModified)
        WriteBack();
}

void THCBlobStream::WriteBack()
{
    // The flag is cleared before anything else, so a write-back that raises is not tried again by
    // the destructor.
    FModified = false;
    DBFObject *h = FDataSet->Handler();
    const TDataSetState state = FDataSet->State();
    // Without a handler or field, or once the data set has left edit and insert mode, the data is
    // dropped without a write.
    if (!h || FFieldNo == 0 || (state != dsEdit && state != dsInsert))
        return;
    std::string data;
    // Empty data writes a memo of size 0.
    if (!FData.empty()) {
        data.assign(FData.data(), static_cast<size_t>(FSize));
        if (FField->DataType() == ftMemo)
            data = FDataSet->Translate(data, true);
    }
    {
        // The memo goes into the record buffer that is active at write-back time.
        TXBaseDataSet::RecordOn on(*h, FDataSet->ActiveBuffer());
        h->MemoPut(FFieldNo, data.data(), static_cast<std::int32_t>(data.size()));
    }
    FField->SetModified(true);
    // The field is marked modified and the data set is told of the change.
    FDataSet->DataEvent(deFieldChange, FField);
}

// ---------------------------------------------------------------- creator

namespace {

bool ParseInt(const std::string &text, std::int32_t &value)
{
    // Blanks are trimmed, one sign is allowed, and only digits may follow: " -12 " gives -12,
    // while "1e3", "+" and "" are rejected.
    const std::string t = Trimmed(text);
    if (t.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i == t.size())
        return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        v = v * 10 + (t[i] - '0');
        // Magnitudes above the int32 maximum are rejected, so "-2147483648" fails as well.
        if (v > std::numeric_limits<std::int32_t>::max())
            return false;
    }
    value = static_cast<std::int32_t>(negative ? -v : v);
    return true;
}

// A line as the creator reads it: trailing blanks and semicolons cut, and
// leading blanks.
std::string CleanLine(const std::string &line)
{
    // "NAME;C;20;0;;  " becomes "NAME;C;20;0".
    return Trimmed(platform::TrimRight(line, [](char c) { return c == ';' || IsLineBlank(c); }));
}

// Holds a file exclusively (as the engine's opens ask for it) so that no one
// has it open while it is replaced.
class ExclusiveHold {
public:
    explicit ExclusiveHold(const std::string &fileName)
    {
        // A missing file is not held and raises nothing.
        if (!fs::exists(fileName))
            return;
        fd_ = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            xbError(SysErrnoToCode(errno), xbscDiskCreate, fileName);
        // The exclusive lock is asked for without waiting: a file locked elsewhere raises
        // xbeSharingViolation. The lock lasts until the descriptor is closed.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno == EWOULDBLOCK ? xbeSharingViolation : SysErrnoToCode(errno);
            ::close(fd_);
            fd_ = -1;
            xbError(code, xbscDiskCreate, fileName);
        }
    }
    ~ExclusiveHold()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ExclusiveHold(const ExclusiveHold &) = delete;
    ExclusiveHold &operator=(const ExclusiveHold &) = delete;

private:
    int fd_ = -1;
};

} // namespace

bool TCreateXBaseDataSet::ParseFieldSpec(const std::string &line, std::string &name, char &type,
                                         std::int32_t &length, std::int32_t &decimals)
{
    // The line is "name;type;length;decimals", as in "AMOUNT;N;10;2". The type must be exactly one
    // character after trimming.
    const size_t p1 = line.find(';');
    if (p1 == std::string::npos)
        return false;
    name = Trimmed(line.substr(0, p1));
    const size_t p2 = line.find(';', p1 + 1);
    if (p2 == std::string::npos)
        return false;
    const std::string t = Trimmed(line.substr(p1 + 1, p2 - p1 - 1));
    if (t.size() != 1)
        return false;
    type = t[0];
    const size_t p3 = line.find(';', p2 + 1);
    if (p3 == std::string::npos || !ParseInt(line.substr(p2 + 1, p3 - p2 - 1), length))
        return false;
    // Only three characters after the third ';' are read: "1234" gives 123, and "2;x" is rejected.
    return ParseInt(line.substr(p3 + 1, 3), decimals);
}

bool TCreateXBaseDataSet::ExecuteCreate()
{
    // A table must be assigned and closed, and it must have a name.
    if (!DBFTable)
        DatabaseError("A table is not assigned to this object");
    if (DBFTable->Active())
        DatabaseError("Cannot perform this operation on an open table");
    if (xbTrimSpaces(DBFTable->TableName()).empty())
        DatabaseError("Table name missing");
    // The file the builder makes: ".DBF" added when the name has none, an
    // existing file of the name in another letter case replaced.
    const std::string wanted = xbDefaultExt(xbTrimSpaces(DBFTable->TableDirectory() + DBFTable->TableName()), ".DBF");
    // An existing file whose name differs only in letter case is the one replaced.
    const fs::path target = SysFindFileNoCase(wanted);
    // Unless AutoOverwrite is set, the user is asked; declining returns false with nothing
    // changed.
    if (fs::exists(target) && !AutoOverwrite && !platform::ConfirmWarning("Table exists.  Do you want to overwrite?"))
        return false;
    if (CreateFields.empty())
        DatabaseError("Field list is invalid");

    struct FieldDef {
        std::string name;
        char type;
        std::int32_t length, decimals;
    };
    std::vector<FieldDef> defs;
    std::vector<std::string> names;
    for (const std::string &line : CreateFields) {
        const std::string text = CleanLine(line);
        if (text.empty())
            continue;   // a blank line adds nothing
        FieldDef s;
        if (!ParseFieldSpec(text, s.name, s.type, s.length, s.decimals))
            DatabaseError("Field list is invalid");
        // Names are compared upper-cased on their first ten characters, so "CustomerName1" and
        // "CUSTOMERNAME2" clash as "CUSTOMERNA".
        const std::string upper = SysUpperCase(s.name).substr(0, 10);
        if (std::find(names.begin(), names.end(), upper) != names.end())
            DatabaseError("Field list is invalid");
        names.push_back(upper);
        defs.push_back(s);
    }
    // A list of nothing but blank lines is invalid too.
    if (defs.empty())
        DatabaseError("Field list is invalid");

    // The new files are made in a folder of their own beside the target and
    // then take the target's place, so a failure leaves the old table as it
    // was. A swap of the old table's files that a stopped process left is
    // finished first (one that is not the engine's stays, and the new list
    // takes its place).
    xbFinishSwap(target.string());
    TxbWorkFolder folder(target, "new");
    const fs::path built = folder.Path() / target.filename();
    std::unique_ptr<XBO_DBFBuild> builder;
    // The builder's flavour follows DBFType; any other type builds the plain table.
    switch (DBFType) {
    case TxbDBFTypes::DBaseIV: builder = std::make_unique<XBO_DB4Build>(built.string()); break;
    case TxbDBFTypes::FoxPro2: builder = std::make_unique<XBO_DBFoxBuild>(built.string()); break;
    default: builder = std::make_unique<XBO_DBFBuild>(built.string()); break;
    }
    for (const FieldDef &s : defs)
        builder->InsertField(s.name, s.type, s.length, s.decimals);
    builder->Complete();
    // Whether a memo is needed, and its file name, are read before the builder is released, so its
    // files are done with before they move.
    const bool memo = builder->NeedsMemo();
    const std::string builtMemo = XBobjMemo::MemoFileName(built.string(), builder->MemoVersion());
    builder.reset();

    {
        // The table and its memo take their places together (TxbSwap): a stop
        // between the two leaves no old table beside the new, empty memo.
        const ExclusiveHold table(target.string());
        // The new memo goes beside the table's real path, under the name the builder chose.
        const fs::path memoTarget = xbRealTablePath(target).parent_path() / fs::path(builtMemo).filename();
        TxbSwap swap(target, folder.Path());
        std::unique_ptr<ExclusiveHold> oldMemo;
        if (memo) {
            // The old memo is held as well, and its replacement is added before the table.
            oldMemo = std::make_unique<ExclusiveHold>(SysFindFileNoCase(memoTarget.string()));
            swap.Add(builtMemo, SysFindFileNoCase(memoTarget.string()));
        }
        swap.Add(built, target);
        swap.Commit();
        folder.Keep();
        swap.Finish();
    }
    // The holds end with the block above, so the table is opened only once they are let go.
    DBFTable->Open();
    return true;
}
