/*
 * Reads, writes and builds NDX index files, which hold a single order. XBobjNDXTag converts
 * between 512-byte pages and the core's in-memory key pages: HeaderRead checks and loads page 0,
 * DecodeSome and SeekStored read tree pages, and EncodePage writes them back. A new order goes
 * through Define, which sizes the key from a trial value and refuses FOR and descending, then
 * Create, which writes an empty root leaf or builds the tree through XBobjSortNdx. XBobjNDXFile
 * keeps the page counter FNextFree that PageAllocate, EmptyIndex and Rebuild share, and brings the
 * header's next-free field up to date after record changes and on close.
 */
#include "xbase/NdxIndex.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "xbase/Dates.h"
#include "xbase/Messages.h"
#include "xbase/ErrorTable.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"

namespace {

// Entries start after the page's 4-byte lead that holds the key count.
constexpr std::int32_t kEntriesStart = 4;
constexpr std::int32_t kPageRoom = xbNDXPageSize - kEntriesStart;   // 504

} // namespace

// ---------------------------------------------------------------- sizes and header

std::int32_t xbNDXEntrySize(std::int32_t keyLength)
{
    // The key plus 8 bytes for the child and record numbers, rounded up to a multiple of 4: key
    // length 10 gives (10 + 11) / 4 * 4 = 20, and 12 also gives 20.
    return (keyLength + 8 + 3) / 4 * 4;
}

std::int32_t xbNDXKeysPerPage(std::int32_t entrySize)
{
    // Whole entries that fit in 504 bytes: entry 20 gives 25. A size of zero or less gives 0
    // instead of dividing by zero.
    return entrySize > 0 ? kPageRoom / entrySize : 0;
}

void TxbNDXHeader::Encode(std::uint8_t *page) const
{
    // Zeroing first leaves every unused header byte zero and ends a shorter expression with a NUL.
    std::memset(page, 0, xbNDXPageSize);
    xbPutLE32(page + xbNDXHdrRoot, Root);
    xbPutLE32(page + xbNDXHdrNextFree, NextFree);
    xbPutLE16(page + xbNDXHdrKeyLength, KeyLength);
    xbPutLE16(page + xbNDXHdrKeysPerPage, KeysPerPage);
    xbPutLE16(page + xbNDXHdrKeyType, KeyType);
    xbPutLE16(page + xbNDXHdrEntrySize, EntrySize);
    page[xbNDXHdrUnique] = Unique ? 1 : 0;
    // At most 487 bytes are copied from byte 24 on, so the page's last byte, 511, stays zero as a
    // terminator.
    std::memcpy(page + xbNDXHdrExpression, KeyExpression.data(),
                std::min<size_t>(KeyExpression.size(), xbNDXMaxExpression));
}

void TxbNDXHeader::Decode(const std::uint8_t *page)
{
    Root = xbGetLE32(page + xbNDXHdrRoot);
    NextFree = xbGetLE32(page + xbNDXHdrNextFree);
    KeyLength = xbGetLE16(page + xbNDXHdrKeyLength);
    KeysPerPage = xbGetLE16(page + xbNDXHdrKeysPerPage);
    KeyType = xbGetLE16(page + xbNDXHdrKeyType);
    EntrySize = xbGetLE16(page + xbNDXHdrEntrySize);
    Unique = (page[xbNDXHdrUnique] & 1) != 0;
    const auto *text = reinterpret_cast<const char *>(page + xbNDXHdrExpression);
    // strnlen stops at the page's end, so an expression with no NUL is cut at 488 bytes instead of
    // reading past the buffer.
    KeyExpression.assign(text, strnlen(text, xbNDXPageSize - xbNDXHdrExpression));
}

// ---------------------------------------------------------------- tag

XBobjNDXTag::XBobjNDXTag(XBobjNDXFile *file, const std::string &tagName, std::int32_t headerPage)
    : XBobjIndexTag(file, tagName, headerPage)
{
    FKindName = "NDX";
    FFormatField = 1;
}

XBobjNDXFile &XBobjNDXTag::File() const
{
    // The constructor takes only an XBobjNDXFile, so this downcast of the base's file pointer
    // holds.
    return *static_cast<XBobjNDXFile *>(FIndexFile);
}

void XBobjNDXTag::KeyForm(XBobjIndexKeyData &key, bool trim)
{
    switch (FKeyType) {
    case 'N':
        // A key in another form is converted through xbKeyNumber; a numeric key is kept as it is.
        if (key.Kind() != xbvkNumeric)
            key.SetAsDouble(xbKeyNumber(key, 'N'));
        break;
    case 'D': {
        double day = 0;
        switch (key.Kind()) {
        case xbvkNumeric:
            day = key.AsDouble();
            break;
        case xbvkDate:
            day = key.AsDate();
            break;
        case xbvkCharacter:
            day = xbKeyNumberFromText(key, 'D');
            break;
        default:
            break;
        }
        // Anything below 0.1 becomes the blank-date key, so it sorts after every date. This
        // includes a kind not listed above, which keeps day at 0.
        key.SetAsDouble(day < 0.1 ? xbNDXBlankDate : day);
        break;
    }
    default:
        // Text keys use the core's forming, trimming included.
        XBobjIndexTag::KeyForm(key, trim);
        break;
    }
}

void XBobjNDXTag::SetSentinel(XBobjIndexKeyData &key) const
{
    // Text orders use the core's text sentinel. Number and date orders use 1.7e308, which lies
    // above the blank-date key 1e100.
    if (FKeyType == 'C')
        SetTextSentinel(key);
    else
        key.SetAsDouble(xbNDXHighest);
}

int XBobjNDXTag::KeyCompare(const TxbVariant &a, const TxbVariant &b, int mode) const
{
    // Only text needs the sentinel-aware compare; for doubles, 1.7e308 already sorts last in the
    // plain compare.
    return FKeyType == 'C' ? CompareTextSentinel(a, b, mode) : CoreCompare(a, b, mode);
}

bool XBobjNDXTag::SizeKey()
{
    // 12 bytes size a number's entries; the header says 8.
    if (!SizeFromTrial(12, xbNDXMaxKeyLength))
        return false;
    // Entry and page sizes come from the trial length (12 for a number, giving entry 20 and 25
    // keys a page). Only afterwards is the stored key length set to 8, so the sizes keep the
    // 12-byte count.
    FEntrySize = static_cast<std::uint16_t>(xbNDXEntrySize(FKeyLength));
    FKeysPerPage = static_cast<std::uint16_t>(xbNDXKeysPerPage(FEntrySize));
    if (FKeyType != 'C')
        FKeyLength = 8;
    return true;
}

bool XBobjNDXTag::Define(const std::string &keyExpression, bool unique, bool ascending,
                         const std::string &forExpression)
{
    // The file has room for neither.
    if (!forExpression.empty())
        throw EXBaseError(xbFormat(SxbNDXNoForCondition, {FIndexFile->FileName()}));
    if (!ascending)
        throw EXBaseError(xbFormat(SxbNDXAscendingOnly, {FIndexFile->FileName()}));
    // Ascending is passed as true and the FOR expression as empty, since both were refused above
    // otherwise.
    XBobjIndexTag::Define(keyExpression, unique, true, std::string());
    return SizeKey();
}

void XBobjNDXTag::Create()
{
    XBobjIndexFile &file = *FIndexFile;
    // A tag made by TagAdd has header page -1 and takes a fresh page here; the tag opened with the
    // file uses page 0.
    if (FHeaderPage < 0) {
        FHeaderPage = file.PageAllocate();
        FHeaderChanged = true;
    }
    std::uint8_t page[xbNDXPageSize] = {};
    // The header page is zeroed on disk before any tree page is written.
    file.BlockWrite(FHeaderPage * xbNDXPageSize, page, xbNDXPageSize);
    XBO_dBaseFld *table = file.Table();
    // A table with records needs the full build; with none, an empty leaf at the next free page
    // becomes the root.
    if (table && table->RecordCount() > 0) {
        Build();
        return;
    }
    FRootPage = file.PageAllocate();
    file.BlockWrite(FRootPage * xbNDXPageSize, page, xbNDXPageSize);
    // Setting the flag keeps HeaderWrite from returning without writing.
    FHeaderChanged = true;
    HeaderWrite();
}

void XBobjNDXTag::Build()
{
    {
        // The sort sits in its own block, so it is destroyed before the header is written.
        XBobjSortNdx sort(*this);
        sort.Build();
    }
    FHeaderChanged = true;
    HeaderWrite();
}

bool XBobjNDXTag::RootField(std::int32_t &headerAt, std::int32_t &field) const
{
    headerAt = FHeaderPage * xbNDXPageSize;
    field = xbNDXHdrRoot;
    // The root pointer sits at byte 0 of the header page; the result is false while the tag has no
    // header page yet.
    return FHeaderPage >= 0;
}

bool XBobjNDXTag::HeaderRead()
{
    FHeaderChanged = false;
    XBO_DiskFile *disk = FIndexFile->DiskFile();
    std::uint8_t b[xbNDXPageSize];
    // A missing disk file, no header page or a failed read all count as an unusable header.
    if (!disk || FHeaderPage < 0 || !FIndexFile->BlockRead(FHeaderPage * xbNDXPageSize, b, xbNDXPageSize))
        return false;
    TxbNDXHeader h;
    h.Decode(b);
    // Sizes that would lead page reads astray make the file unusable.
    const std::int64_t pages = disk->FileSize() / xbNDXPageSize;
    // Each entry must hold the key plus its 8 bytes of numbers, and the entries must fit after the
    // 4-byte lead; entry 20 with 25 keys gives 4 + 500 = 504, within 512. The root must also be a
    // page other than the header, inside the file.
    if (h.KeyLength < 1 || h.KeyLength > TxbSort::MaxKeyLength - 1 || h.EntrySize < h.KeyLength + 8 ||
        h.KeysPerPage < 1 ||
        kEntriesStart + std::int64_t{h.KeysPerPage} * h.EntrySize > xbNDXPageSize || h.Root < 1 ||
        h.Root >= pages || h.KeyExpression.empty())
        return false;
    // The header's next-free value is noted as what the disk now holds.
    File().NoteHeaderNextFree(h.NextFree);
    FRootPage = static_cast<std::int32_t>(h.Root);
    FKeyLength = static_cast<std::int16_t>(h.KeyLength);
    FKeysPerPage = h.KeysPerPage;
    FEntrySize = h.EntrySize;
    FUnique = h.Unique;
    FAscending = true;
    FDescending = false;
    // The key is compiled again only when the expression differs or none is compiled yet.
    if (h.KeyExpression != FKeyExpression || !FKeyHandler) {
        FKeyExpression = h.KeyExpression;
        CompileKey();
    }
    // An NDX file holds no FOR condition, so any earlier one is dropped.
    FForExpression.clear();
    FForHandler.reset();
    FHasFor = false;
    // The key's type from its value; from the header when it gives none.
    if (!KeyTypeFromTrial())
        FKeyType = h.KeyType != 0 ? 'N' : 'C';
    // Numbers and dates are doubles.
    if (FKeyType != 'C' && h.KeyLength != 8)
        return false;
    return true;
}

bool XBobjNDXTag::HeaderWrite()
{
    // Nothing is written when no change was marked.
    if (!FHeaderChanged)
        return false;
    TxbNDXHeader h;
    h.Root = static_cast<std::uint32_t>(FRootPage);
    h.NextFree = File().NextFreeForHeader();
    // Number and date orders always store 8 as the key length, whatever trial length sized the
    // entries.
    h.KeyLength = static_cast<std::uint16_t>(FKeyType == 'C' ? FKeyLength : 8);
    h.KeysPerPage = FKeysPerPage;
    h.KeyType = FKeyType == 'C' ? 0 : 1;
    h.EntrySize = FEntrySize;
    h.Unique = FUnique;
    h.KeyExpression = FKeyExpression;
    std::uint8_t b[xbNDXPageSize];
    h.Encode(b);
    FIndexFile->BlockWrite(FHeaderPage * xbNDXPageSize, b, xbNDXPageSize);
    File().NoteHeaderNextFree(h.NextFree);
    FHeaderChanged = false;
    return true;
}

bool XBobjNDXTag::DecodePage(const std::uint8_t *buffer, XBobjIndexKey &page)
{
    // The whole page, from entry 0, with no seek.
    return DecodeSome(buffer, page, 0, nullptr);
}

bool XBobjNDXTag::DecodeSome(const std::uint8_t *buffer, XBobjIndexKey &page, int from, const TxbLeafSeek *seek)
{
    const std::int32_t count = xbGetLE16(buffer);
    const std::int32_t entry = FEntrySize;
    // A leaf's first entry has child 0, so a nonzero child marks an interior page.
    const bool interior = xbGetLE32(buffer + kEntriesStart) != 0;
    const std::int32_t entries = interior ? count + 1 : count;
    // An entry must hold its 8 number bytes and at least one key byte, and all entries must fit
    // the page, the keyless one included; otherwise the page is refused.
    if (entry < 9 || kEntriesStart + entries * entry > xbNDXPageSize)
        return false;
    const auto at = [&](std::int32_t i) { return buffer + kEntriesStart + i * entry; };
    // Every entry of an interior page leads to a page, every leaf entry to
    // a record: all are checked now, also those left for later.
    for (std::int32_t i = 0; i < entries; ++i) {
        const std::uint32_t reference = xbGetLE32(at(i) + (interior ? 0 : 4));
        // A zero reference, or one too large for a signed 32-bit number, is refused.
        if (reference == 0 || reference > INT32_MAX)
            return false;
    }
    // Text keys read at most the key length and never past the entry; numbers read 8 bytes.
    const std::int32_t keyBytes = std::min<std::int32_t>(FKeyType == 'C' ? FKeyLength : 8, entry - 8);
    const auto decode = [&](std::int32_t i, XBobjIndexKeyData &key) {
        const std::uint8_t *e = at(i);
        if (FKeyType == 'C') {
            key.SetAsString(xbEntryText(e + 8, keyBytes));
        } else {
            double value;
            std::memcpy(&value, e + 8, 8);
            key.SetAsDouble(value);
        }
        // Entries hold no tie record number.
        key.TieRecNo = 0;
        key.Reference = static_cast<std::int32_t>(xbGetLE32(e + (interior ? 0 : 4)));
    };
    // A seek needs only a leaf's first key it does not pass, found by
    // halving (the keys are in order); the others wait until asked for.
    std::int32_t end = entries;
    // Only a seek into a whole leaf of two or more keys uses halving; for a 25-key leaf that tests
    // about 5 keys. Interior pages and partial decodes read every entry from `from` on.
    if (seek && !interior && from == 0 && count > 1) {
        // No entry is the key above every key: unless the sought key is, the
        // core's order of the entries' bytes is the tag's.
        const auto storedPassed = [&](std::int32_t i) {
            const std::uint8_t *e = at(i) + 8;
            if (FKeyType == 'C')
                return seek->PassesStored(xbEntryText(e, keyBytes), xbvkCharacter, 0);
            return seek->PassesStored(std::string_view(reinterpret_cast<const char *>(e), 8), xbvkNumeric, 0);
        };
        // The fourth argument says whether the stored bytes may be compared directly: always for
        // numbers, and for text unless the sought key is the sentinel.
        from = SeekInLeaf(page, *seek, count, FKeyType != 'C' || !IsTextSentinel(*seek->Key), storedPassed, decode);
        // Only the found entry is decoded.
        end = from + 1;
    }
    for (std::int32_t i = from; i < end; ++i) {
        XBobjIndexKeyData *key = page.NewKey();
        // In an interior page the entry at index count is the keyless one.
        if (interior && i == count) {
            // The keyless entry: bounded by the parent's entry for the page,
            // the root's by a key above every key.
            if (!KeylessBound(page, *key)) {
                // The key is handed to the page before the failure is returned.
                page.Add(key);
                return false;
            }
            key->TieRecNo = 0;
            key->Reference = static_cast<std::int32_t>(xbGetLE32(at(i)));
        } else {
            decode(i, *key);
        }
        page.Add(key);
    }
    // When entries were left undecoded or the page reports skipped ones, the raw page is kept so
    // that the rest can be decoded later.
    if (end < entries || page.Skipped() > 0)
        page.KeepRest(buffer, xbNDXPageSize, entries);
    page.Level = interior ? xbInteriorLevel : xbLeafLevel;
    // NDX pages have no sibling links.
    page.LeftLink = page.RightLink = -1;
    return true;
}

bool XBobjNDXTag::SeekStored(const std::uint8_t *bytes, int entries, const TxbLeafSeek &seek, int &index,
                             std::int32_t &child) const
{
    // The entries' keys in the core's order of their bytes (as in a leaf),
    // unless the sought key is the one above every key.
    const std::int32_t count = xbGetLE16(bytes);
    const std::int32_t entry = FEntrySize;
    // Only an interior page, which holds one entry more than its count, is searched this way, and
    // only when the sought key is not the text sentinel.
    if (count + 1 != entries || (FKeyType == 'C' && IsTextSentinel(*seek.Key)))
        return false;
    const std::int32_t keyBytes = std::min<std::int32_t>(FKeyType == 'C' ? FKeyLength : 8, entry - 8);
    const auto at = [&](std::int32_t i) { return bytes + kEntriesStart + i * entry; };
    // The first key the seek does not pass; past them all, the keyless
    // last entry.
    index = xbFirstNotPassed(0, count, [&](std::int32_t i) {
        const std::uint8_t *e = at(i) + 8;
        return FKeyType == 'C'
                   ? seek.PassesStored(xbEntryText(e, keyBytes), xbvkCharacter, 0)
                   : seek.PassesStored(std::string_view(reinterpret_cast<const char *>(e), 8), xbvkNumeric, 0);
    });
    // With count 3 and all three keys passed, index is 3, and the child comes from the keyless
    // last entry.
    child = static_cast<std::int32_t>(xbGetLE32(at(index)));
    return true;
}

void XBobjNDXTag::EncodePage(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts,
                             std::uint8_t *buffer)
{
    const bool leaf = facts.Level >= xbLeafLevel;
    const std::int32_t entry = FEntrySize;
    // The count is cut to the whole entries that fit in 504 bytes, so a larger request never
    // writes past the page.
    count = std::min(count, kPageRoom / std::max<std::int32_t>(entry, 1));
    for (int i = 0; i < count; ++i) {
        const XBobjIndexKeyData &k = *page.Items(first + i);
        std::uint8_t *e = buffer + kEntriesStart + i * entry;
        // Leaves put the record number at byte 4 and interior pages the child at byte 0; the other
        // field is not written here.
        xbPutLE32(e + (leaf ? 4 : 0), static_cast<std::uint32_t>(k.Reference));
        if (FKeyType == 'C') {
            // Blanks pad the key; at most the key length is copied.
            std::memset(e + 8, ' ', static_cast<size_t>(FKeyLength));
            if (k.Length() > 0)
                std::memcpy(e + 8, k.Buffer(), static_cast<size_t>(std::min<std::int32_t>(k.Length(), FKeyLength)));
        } else {
            // A key not held as a number is written as 1.7e308, the key above every key.
            const double value = k.Kind() == xbvkNumeric ? k.AsDouble() : xbNDXHighest;
            std::memcpy(e + 8, &value, 8);
        }
    }
    // An interior page's count leaves out its keyless last entry: 4 entries written give a count
    // of 3, never below 0.
    xbPutLE16(buffer, static_cast<std::uint32_t>(leaf ? count : std::max(count - 1, 0)));
}

// ---------------------------------------------------------------- sort

XBobjSortNdx::XBobjSortNdx(XBobjNDXTag &tag)
    : TxbSort(tag.KeyType() == 'C' ? tag.KeyLength() + 1 : 9, tag.Unique(), true, xbCollation().Order), FTag(tag)
{
}

void XBobjSortNdx::Build()
{
    // Every record's key is fed before the tree is laid out from the sorted result.
    FTag.FeedSort(*this);
    FTag.BuildFromSort(*this);
}

// ---------------------------------------------------------------- file

XBobjNDXFile::XBobjNDXFile(XBO_dBaseFld *table, const std::string &fileName, bool overwrite, bool create,
                           bool readWrite, bool shared)
    : XBobjIndexFile(table)
{
    // The single order is attached only when the disk file opened; its header is at page 0, and it
    // takes the file's stem as its name.
    if (OpenDiskFile(fileName, overwrite, create, readWrite, shared, ".NDX"))
        OpenOnlyOrder(std::make_unique<XBobjNDXTag>(this, xbFileStem(FFileName), 0));
}

XBobjNDXFile::~XBobjNDXFile()
{
    CloseQuietly();
}

int XBobjNDXFile::TagAdd(const std::string &tagName, const std::string &keyExpression, bool unique, bool ascending,
                         const std::string &forExpression)
{
    // Header page -1 makes Create take a new page for the header.
    return ReplaceOnlyOrder(std::make_unique<XBobjNDXTag>(this, tagName, -1), keyExpression, unique, ascending,
                            forExpression);
}

std::int32_t XBobjNDXFile::NextFreeRead()
{
    // The next free page is the file's size in 512-byte pages, not the header's field.
    FNextFree = FileUnits(xbNDXPageSize);
    return FNextFree;
}

std::int32_t XBobjNDXFile::PageAllocate()
{
    // The bounds keep every page's byte offset within a signed 32-bit number.
    return TakeNextFree(1, INT32_MAX / xbNDXPageSize - 2);
}


void XBobjNDXFile::KeepNextFree()
{
    XBobjNDXTag *tag = Tag();
    // Without a header page there is no field to update.
    if (tag && tag->HeaderPage() >= 0)
        XBobjIndexFile::KeepNextFree(tag->HeaderPage() * xbNDXPageSize, xbNDXHdrNextFree);
}

void XBobjNDXFile::EmptyIndex()
{
    XBobjNDXTag *tag = Tag();
    if (!tag || !DiskFile())
        return;
    // The whole file stays locked while it is cut and rewritten.
    DiskFile()->LockAll();
    tag->TagRelease();
    // Page 0 keeps the header, page 1 becomes an empty leaf, and the next free page is 2.
    DiskFile()->Truncate(2 * xbNDXPageSize);
    std::uint8_t page[xbNDXPageSize] = {};
    BlockWrite(xbNDXPageSize, page, xbNDXPageSize);
    FNextFree = 2;
    tag->SetRoot(1);
    tag->HeaderWrite();
    DiskFile()->Unlock();
}

void XBobjNDXFile::Rebuild()
{
    XBobjNDXTag *tag = Tag();
    if (!tag || !DiskFile())
        return;
    // After emptying, FNextFree goes back to 1, so the build's first page reuses page 1 instead of
    // leaving the empty leaf behind.
    RebuildAside(2 * xbNDXPageSize, [this, tag] {
        EmptyIndex();
        FNextFree = 1;
        tag->Build();
    });
}

bool XBobjNDXFile::RecordChanged(std::int32_t recNo, bool append)
{
    XBobjIndexFile::RecordChanged(recNo, append);
    // The header's next-free field is brought up after the core has handled the change.
    KeepNextFree();
    return true;
}

void XBobjNDXFile::Close()
{
    // Only a file that writes back releases its tags and updates the header's next-free field
    // before the core closes it.
    if (WritesBack()) {
        for (XBobjIndexTag *tag : FTags)
            tag->TagRelease();
        KeepNextFree();
    }
    XBobjIndexFile::Close();
}
