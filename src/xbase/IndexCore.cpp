#include "xbase/IndexCore.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>

#include "xbase/SystemLayer.h"
#include "xbase/Dates.h"
#include "xbase/Messages.h"
#include "xbase/TableLink.h"
#include "xbase/Encryption.h"
#include "xbase/ErrorTable.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"
#include "xbase/KeySort.h"

namespace {

// Scrambling works on pieces of this size, each by itself.
constexpr std::int32_t kScrambleBlock = 512;

// "Leave this link as it is" for LinkPatch.
constexpr std::int32_t kKeepLink = -2;

bool SameKey(const TxbVariant &a, const TxbVariant &b)
{
    return a.Kind() == b.Kind() && a.Bytes() == b.Bytes();
}

// Room for one page's bytes: pages of the usual sizes on the stack, larger
// ones on the heap.
class TxbPageRoom {
public:
    explicit TxbPageRoom(std::int32_t size)
    {
        if (static_cast<size_t>(size) > FRoom.size()) {
            FLarge.resize(static_cast<size_t>(size));
            FData = FLarge.data();
        }
    }
    TxbPageRoom(const TxbPageRoom &) = delete;
    TxbPageRoom &operator=(const TxbPageRoom &) = delete;
    std::uint8_t *Data() { return FData; }

private:
    std::array<std::uint8_t, 4096> FRoom;
    std::vector<std::uint8_t> FLarge;
    std::uint8_t *FData = FRoom.data();
};

} // namespace

TxbCollation &xbCollation()
{
    static TxbCollation collation = [] {
        TxbCollation c{};
        for (int i = 0; i < 256; ++i)
            c.Order[i] = static_cast<unsigned char>(i);
        return c;
    }();
    return collation;
}

// ---------------------------------------------------------------- page

void XBobjIndexKey::InsertCopy(int index, const XBobjIndexKeyData &key)
{
    index = std::clamp(index, 0, Count());
    XBobjIndexKeyData *copy = NewKey();
    *copy = key;
    Insert(index, copy);
}

XBobjIndexKey::~XBobjIndexKey()
{
    Child.reset();
    Clear();
}

void XBobjIndexKey::Reuse(XBobjIndexKey *parent, std::int32_t pageNo)
{
    Child.reset();
    Clear();
    PageNo = pageNo;
    LeftLink = RightLink = -1;
    Parent = parent;
    Level = xbLeafLevel;
    CurrentIndex = -1;
    Changed = Split = AtFirst = AtLast = false;
    Generation = ParentGeneration = 0;
    Stored.clear();
}

int XBobjIndexKey::Add(XBobjIndexKeyData *item)
{
    Complete();
    return Base::Add(item);
}

void XBobjIndexKey::Insert(int index, XBobjIndexKeyData *item)
{
    Complete();
    Base::Insert(index, item);
}

int XBobjIndexKey::IndexOf(const XBobjIndexKeyData *item) const
{
    Complete();
    return Base::IndexOf(item);
}

XBobjIndexKeyData *XBobjIndexKey::Extract(int index)
{
    Complete();
    return Base::Extract(index);
}

void XBobjIndexKey::Remove(XBobjIndexKeyData *item)
{
    Complete();
    Base::Remove(item);
}

void XBobjIndexKey::Delete(int index)
{
    Complete();
    Base::Delete(index);
}

void XBobjIndexKey::Clear()
{
    // The bytes of a page decoded in part go with FWhole; their room stays
    // for the next page read into it.
    FWhole = -1;
    FSkipped = 0;
    FBorrowed = nullptr;
    Base::Clear();
}

void XBobjIndexKey::KeepRest(const std::uint8_t *bytes, std::int32_t size, int whole)
{
    if (bytes != FRest.data() || static_cast<size_t>(size) != FRest.size())
        FRest.assign(bytes, bytes + size);
    FBorrowed = nullptr;
    FWhole = whole;
}

void XBobjIndexKey::BorrowRest(const std::uint8_t *bytes, std::int32_t size, int whole)
{
    FBorrowed = bytes;
    FBorrowedSize = size;
    FWhole = whole;
}

void XBobjIndexKey::OwnRest()
{
    if (!FBorrowed)
        return;
    FRest.assign(FBorrowed, FBorrowed + FBorrowedSize);
    FBorrowed = nullptr;
}

std::uint8_t *XBobjIndexKey::RestRoom(std::int32_t size)
{
    // The room of the page's last bytes is used again as it is (a page
    // read over it needs no zeros first).
    if (FRest.size() != static_cast<size_t>(size))
        FRest.resize(static_cast<size_t>(size));
    return FRest.data();
}

void XBobjIndexKey::SkipKeys(int count)
{
    FSkipped = count;
}

void XBobjIndexKey::Complete() const
{
    if (FWhole < 0)
        return;
    auto &page = const_cast<XBobjIndexKey &>(*this);
    std::vector<std::uint8_t> bytes;
    const std::uint8_t *rest = FBorrowed;
    FBorrowed = nullptr;
    if (!rest) {
        bytes.swap(FRest);
        rest = bytes.data();
    }
    FWhole = -1;
    // Keys left out: the page is decoded from its first key, and the keys
    // decoded before take their places again (others may point at them).
    const int skipped = FSkipped;
    std::vector<XBobjIndexKeyData *> held;
    if (skipped > 0) {
        held.reserve(static_cast<size_t>(Base::Count()));
        while (Base::Count() > 0)
            held.push_back(page.Base::Extract(Base::Count() - 1));
        FSkipped = 0;
    }
    // The bytes were checked whole when the page was read: what fails now
    // is the program's own fault, reported as a damaged file without
    // touching the pages (one of them is this one).
    if (!Tag->DecodeSome(rest, page, Base::Count(), nullptr) ||
        Base::Count() < skipped + static_cast<int>(held.size())) {
        for (XBobjIndexKeyData *key : held)
            page.FreeItem(key);
        XBobjIndexFile *file = Tag->IndexFile();
        file->MarkDamaged();
        file->Fail(xbeIndexUnusable, xbNoSubCode, file->DiskFile() ? file->DiskFile()->FileName() : file->FileName());
    }
    // held runs from the last key decoded before to the first.
    for (int i = skipped; !held.empty(); ++i) {
        page.Base::Delete(i);
        page.Base::Insert(i, held.back());
        held.pop_back();
    }
    // The room stays for the next page read into it.
    if (FRest.empty())
        FRest.swap(bytes);
}

XBobjIndexKeyData *XBobjIndexKey::NewKey()
{
    return Tag ? Tag->TakeSpareKey() : new XBobjIndexKeyData();
}

void XBobjIndexKey::FreeItem(XBobjIndexKeyData *key)
{
    if (!key)
        return;
    if (Tag)
        Tag->KeepSpareKey(key);
    else
        delete key;
}

int XBobjIndexKey::Depth() const
{
    int depth = 0;
    for (const XBobjIndexKey *p = Parent; p; p = p->Parent)
        ++depth;
    return depth;
}

// ---------------------------------------------------------------- bytes and key numbers

std::string xbTextAt(const std::uint8_t *p, std::int32_t limit)
{
    const auto *c = reinterpret_cast<const char *>(p);
    return std::string(c, strnlen(c, static_cast<size_t>(limit)));
}

double xbKeyNumberFromText(const TxbVariant &key, char keyType)
{
    const std::string text = xbTrimSpaces(key.AsString());
    if (keyType == 'D') {
        try {
            return xbDBFDate().FromText(text);
        } catch (const EXBaseError &) {
            return 0;
        }
    }
    bool ok = false;
    const double v = xbStrToFloat(text, ok);
    return ok ? v : 0;
}

double xbKeyNumber(const TxbVariant &key, char keyType)
{
    switch (key.Kind()) {
    case xbvkNumeric:
        return key.AsDouble();
    case xbvkDate:
        return key.AsDate();
    case xbvkCharacter:
        return xbKeyNumberFromText(key, keyType);
    default:
        return key.AsBoolean() ? 1 : 0;
    }
}

// ---------------------------------------------------------------- stored pages

void TxbStoredPages::Clear()
{
    // Only the places taken are cleared (found before any is cleared: a
    // place may be on the way to another).
    std::vector<std::size_t> taken;
    taken.reserve(FFacts.size());
    const std::size_t mask = FTable.empty() ? 0 : FTable.size() - 1;
    for (const Facts &f : FFacts) {
        std::size_t i = Place(f.PageNo) & mask;
        while (FTable[i] != 0 && FFacts[static_cast<std::size_t>(FTable[i] - 1)].PageNo != f.PageNo)
            i = (i + 1) & mask;
        taken.push_back(i);
    }
    for (const std::size_t i : taken)
        FTable[i] = 0;
    FFacts.clear();
}

const std::uint8_t *TxbStoredPages::Add(const Facts &page, const std::uint8_t *bytes, std::int32_t size,
                                        const Facts *&facts)
{
    if (size != FSize) {
        FFacts.clear();
        FChunks.clear();
        std::fill(FTable.begin(), FTable.end(), 0);
        FSize = size;
    }
    const std::size_t slot = FFacts.size();
    // The table at most half full.
    if ((slot + 1) * 2 > FTable.size()) {
        FTable.assign(std::max<std::size_t>(64, FTable.size() * 2), 0);
        const std::size_t mask = FTable.size() - 1;
        for (std::size_t s = 0; s < slot; ++s) {
            std::size_t i = Place(FFacts[s].PageNo) & mask;
            while (FTable[i] != 0)
                i = (i + 1) & mask;
            FTable[i] = static_cast<std::int32_t>(s + 1);
        }
    }
    if (slot / kChunkPages >= FChunks.size())
        FChunks.push_back(std::make_unique<std::uint8_t[]>(kChunkPages * static_cast<std::size_t>(size)));
    FFacts.push_back(page);
    auto *copy = const_cast<std::uint8_t *>(Bytes(slot));
    std::memcpy(copy, bytes, static_cast<std::size_t>(size));
    const std::size_t mask = FTable.size() - 1;
    std::size_t i = Place(page.PageNo) & mask;
    while (FTable[i] != 0)
        i = (i + 1) & mask;
    FTable[i] = static_cast<std::int32_t>(slot + 1);
    facts = &FFacts.back();
    return copy;
}

// ---------------------------------------------------------------- tag: basics

XBobjIndexTag::XBobjIndexTag(XBobjIndexFile *file, const std::string &tagName, std::int32_t headerPage)
    : FTagName(tagName), FIndexFile(file), FHeaderPage(headerPage), FCurrentKey(xbKeyRoom), FSought(xbKeyRoom)
{
}

XBobjIndexTag::~XBobjIndexTag()
{
    FRoot.reset();   // its keys come back to FSpareKeys, which goes after
    FKeptPages.clear();
    FSparePage.reset();
}

XBobjIndexKeyData *XBobjIndexTag::TakeSpareKey()
{
    if (FSpareKeys.empty())
        return new XBobjIndexKeyData();
    XBobjIndexKeyData *key = FSpareKeys.back().release();
    FSpareKeys.pop_back();
    key->TieRecNo = key->Reference = 0;
    key->SetLength(0);
    return key;
}

void XBobjIndexTag::KeepSpareKey(XBobjIndexKeyData *key)
{
    // Enough for the pages of a deep path; more go back to the heap.
    if (FSpareKeys.size() < 2048)
        FSpareKeys.emplace_back(key);
    else
        delete key;
}

void XBobjIndexTag::KeyForm(XBobjIndexKeyData &key, bool trim)
{
    if (key.Kind() != xbvkCharacter)
        key.SetAsString(key.AsString());
    if (trim)
        key.TrimRight();
}

bool XBobjIndexTag::TagCreate(const std::string &keyExpression, bool unique, bool ascending,
                              const std::string &forExpression)
{
    if (!Define(keyExpression, unique, ascending, forExpression))
        return false;
    Create();
    return true;
}

void XBobjIndexTag::Create() {}

bool XBobjIndexTag::Define(const std::string &keyExpression, bool unique, bool ascending,
                           const std::string &forExpression)
{
    FIndexFile->CheckTagDefinition(FTagName, keyExpression, forExpression);
    FKeyExpression = keyExpression;
    FUnique = unique;
    FAscending = ascending;
    FForExpression = forExpression;
    FHasFor = !forExpression.empty();
    CompileKey();
    CompileFor();
    return true;
}

std::int32_t XBobjIndexTag::RootPage()
{
    // No other program changes a file opened for this one alone: its root
    // is the one the tag last read or wrote.
    XBO_DiskFile *disk = FIndexFile->DiskFile();
    if (FRootPage > 0 && disk && !disk->Shared())
        return FRootPage;
    std::int32_t headerAt = 0, field = 0;
    std::uint8_t b[512];
    if (RootField(headerAt, field) && field >= 0 && field + 4 <= static_cast<std::int32_t>(sizeof b) &&
        FIndexFile->BlockRead(headerAt, b, sizeof b))
        FRootPage = static_cast<std::int32_t>(xbGetLE32(b + field));
    return FRootPage;
}

bool XBobjIndexTag::HeaderRead()
{
    FHeaderChanged = false;
    return false;
}

bool XBobjIndexTag::HeaderWrite()
{
    FHeaderChanged = false;
    return false;
}

void XBobjIndexTag::CompileKey()
{
    FKeyHandler.reset();
    if (XBO_dBaseFld *table = FIndexFile->Table())
        FKeyHandler = std::make_unique<TxbExpHandler>(table->ExpLink(), false, FKeyExpression);
}

void XBobjIndexTag::CompileFor()
{
    FForHandler.reset();
    XBO_dBaseFld *table = FIndexFile->Table();
    if (table && !FForExpression.empty())
        FForHandler = std::make_unique<TxbExpHandler>(table->ExpLink(), false, FForExpression);
}

bool XBobjIndexTag::KeyEvaluate(XBobjIndexKeyData &key)
{
    if (!FKeyHandler)
        return false;
    FKeyHandler->EvaluateTo(key);
    return FKeyHandler->ResultType() != xbrtNone;
}

bool XBobjIndexTag::ForEvaluate()
{
    if (!FForHandler)
        return false;
    TxbExpValue value;
    FForHandler->Evaluate(value);
    return FForHandler->ResultType() == xbrtBoolean && value.AsBoolean();
}

std::string XBobjIndexTag::KeyExpressionText() const
{
    return FKeyHandler ? FKeyHandler->ExpressionText() : std::string();
}

int XBobjIndexTag::KeyCompare(const TxbVariant &a, const TxbVariant &b, int mode) const
{
    return CoreCompare(a, b, mode);
}

void XBobjIndexTag::StoreForm(XBobjIndexKeyData &key, bool trim)
{
    KeyForm(key, trim);
    // A value longer than the key is cut to it, as the page would cut it.
    if (FKeyLength > 0 && key.Length() > FKeyLength &&
        (key.Kind() == xbvkCharacter || key.Kind() == xbvkRaw))
        key.SetLength(FKeyLength);
}

bool XBobjIndexTag::BuildKey(XBobjIndexKeyData &key)
{
    if (!KeyEvaluate(key))
        return false;
    StoreForm(key, true);
    return true;
}

void XBobjIndexTag::Damaged()
{
    FRoot.reset();
    ForgetKeptPages();
    FCurrentKey.Reference = 0;
    FBOF = FEOF = true;
    FIndexFile->MarkDamaged();
    XBO_DiskFile *disk = FIndexFile->DiskFile();
    FIndexFile->Fail(xbeIndexUnusable, xbNoSubCode, disk ? disk->FileName() : FIndexFile->FileName());
}

void XBobjIndexTag::SaveState()
{
    FSaved.CurrentKey = FCurrentKey;
    FSaved.RootPage = FRootPage;
    FSaved.Open = FRoot != nullptr;
    FSaved.HeaderChanged = FHeaderChanged;
    FSaved.Bof = FBOF;
    FSaved.Eof = FEOF;
}

void XBobjIndexTag::RestoreState()
{
    // The pages in memory hold the change: they go unwritten.
    FRoot.reset();
    FRootPage = FSaved.RootPage;
    FHeaderChanged = FSaved.HeaderChanged;
    FCurrentKey = FSaved.CurrentKey;
    FBOF = FSaved.Bof;
    FEOF = FSaved.Eof;
    if (!FSaved.Open)
        return;
    // Back on the key the tag stood on, read from disk; a tag that cannot
    // be read stays let go (the next step opens it again).
    try {
        FRoot = ReadPage(RootPage(), nullptr);
        if (FSaved.CurrentKey.Reference > 0 &&
            Seek(FSaved.CurrentKey, FSaved.CurrentKey.Reference, xbcmFull) == 0)
            TakeCurrent();
    } catch (const std::exception &) {
        FRoot.reset();
        FCurrentKey.Reference = 0;
    }
}

bool XBobjIndexTag::ReadHeaderAgain(std::int32_t headerPage)
{
    FRoot.reset();
    ForgetKeptPages();
    FCurrentKey.Reference = 0;
    FBOF = FEOF = false;
    FHeaderPage = headerPage;
    try {
        return HeaderRead();
    } catch (const std::exception &) {
        return false;
    }
}

// ---------------------------------------------------------------- tag: page I/O

bool XBobjIndexTag::DecodePage(const std::uint8_t *, XBobjIndexKey &)
{
    return false;
}

void XBobjIndexTag::EncodePage(const XBobjIndexKey &, int, int, const TxbIndexPageFacts &, std::uint8_t *) {}

bool XBobjIndexTag::PageFits(const XBobjIndexKey &, int, int count)
{
    return FKeysPerPage == 0 || count <= FKeysPerPage;
}

std::int32_t XBobjIndexTag::AllocatePage()
{
    return FIndexFile->PageAllocate();
}

int XBobjIndexTag::SplitCount(const XBobjIndexKey &, int, int count)
{
    return count - count / 2;
}

bool XBobjIndexTag::BuildAccepts(XBobjIndexKey &page, const XBobjIndexKeyData &key)
{
    XBobjIndexKeyData *trial = page.NewKey();
    *trial = key;
    page.Add(trial);
    const bool fits = PageFits(page, 0, page.Count());
    page.Delete(page.Count() - 1);
    return fits;
}

bool XBobjIndexTag::PageBytes(std::int32_t pageNo, std::uint8_t *buffer)
{
    const std::int32_t size = FIndexFile->PageSize();
    const std::int64_t offset = FIndexFile->PageOffset(pageNo);
    // A page beyond the end of the file reads short (no need to ask the
    // file's size on every read).
    return FIndexFile->DiskFile() && pageNo > 0 && size > 0 && offset > 0 && offset + size <= INT32_MAX &&
           FIndexFile->BlockRead(static_cast<std::int32_t>(offset), buffer, size);
}

bool XBobjIndexTag::PageRead(std::int32_t pageNo, XBobjIndexKey &page)
{
    const std::int32_t size = FIndexFile->PageSize();
    page.Clear();
    page.Reserve(FKeysPerPage + 1);
    // A leaf a seek decodes in part keeps its bytes for the rest: they are
    // read where it keeps them.
    const bool inPart = FLeafSeek && DecodesInPart();
    TxbPageRoom room(inPart ? 0 : size);
    std::uint8_t *buffer = inPart ? page.RestRoom(size) : room.Data();
    if (!PageBytes(pageNo, buffer))
        return false;
    const bool decoded = inPart ? DecodeSome(buffer, page, 0, FLeafSeek) : DecodePage(buffer, page);
    // What a shared file's page is kept for is compared with it later.
    if (decoded && FIndexFile->DiskFile()->Shared() && (!page.IsLeaf() || !page.Parent))
        page.Stored.assign(buffer, buffer + size);
    else
        page.Stored.clear();
    return decoded;
}

std::unique_ptr<XBobjIndexKey> XBobjIndexTag::ReadPage(std::int32_t pageNo, XBobjIndexKey *parent)
{
    std::unique_ptr<XBobjIndexKey> page;
    if (FSparePage) {
        page = std::move(FSparePage);
        page->Reuse(parent, pageNo);
    } else {
        page = std::make_unique<XBobjIndexKey>(this, parent, pageNo);
    }
    if (!PageRead(pageNo, *page))
        Damaged();
    page->Changed = false;
    page->CurrentIndex = -1;
    page->Generation = ++FReadings;
    page->ParentGeneration = parent ? parent->Generation : 0;
    return page;
}

void XBobjIndexTag::EncodeAndWrite(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts)
{
    const std::int32_t size = FIndexFile->PageSize();
    const std::int64_t offset = FIndexFile->PageOffset(facts.PageNo);
    if (facts.PageNo <= 0 || offset <= 0 || offset + size > INT32_MAX)
        Damaged();
    if (FWriteBehind) {
        // A build writes its pages one after another: they go out together.
        TxbWriteBehind &w = *FWriteBehind;
        if (!w.Bytes.empty() && (offset != w.Start + static_cast<std::int64_t>(w.Bytes.size()) ||
                                 w.Bytes.size() + static_cast<size_t>(size) > TxbWriteBehind::Limit))
            FlushWriteBehind();
        if (w.Bytes.empty())
            w.Start = offset;
        const size_t at = w.Bytes.size();
        w.Bytes.resize(at + static_cast<size_t>(size), 0);
        EncodePage(page, first, count, facts, w.Bytes.data() + at);
        return;
    }
    std::vector<std::uint8_t> buffer(static_cast<size_t>(size), 0);
    EncodePage(page, first, count, facts, buffer.data());
    FIndexFile->BlockWrite(static_cast<std::int32_t>(offset), buffer.data(), size);
}

void XBobjIndexTag::FlushWriteBehind()
{
    if (!FWriteBehind || FWriteBehind->Bytes.empty())
        return;
    TxbWriteBehind &w = *FWriteBehind;
    FIndexFile->BlockWrite(static_cast<std::int32_t>(w.Start), w.Bytes.data(),
                           static_cast<std::int32_t>(w.Bytes.size()));
    w.Bytes.clear();
}

bool XBobjIndexTag::PageWrite(XBobjIndexKey &page)
{
    if (page.PageNo <= 0)
        page.PageNo = AllocatePage();
    const bool chains = ChainsSiblings();
    int n;
    while ((n = page.Count()) > 1 && !PageFits(page, 0, n)) {
        // The root first moves down under a new root that keeps its number.
        if (!page.Parent)
            GrowRoot(page);
        int k = std::clamp(SplitCount(page, 0, n), 1, n - 1);
        // A page far over the size (read from a file whose header asks for
        // fewer keys a page than its pages hold) gives away pages that fit.
        while (k > 1 && !PageFits(page, 0, k))
            --k;
        const std::int32_t left = AllocatePage();
        TxbIndexPageFacts facts;
        facts.PageNo = left;
        facts.LeftLink = chains ? page.LeftLink : -1;
        facts.RightLink = chains ? page.PageNo : -1;
        facts.Level = page.Level;
        EncodeAndWrite(page, 0, k, facts);
        if (chains) {
            if (page.LeftLink > 0)
                FIndexFile->LinkPatch(page.LeftLink, kKeepLink, left);
            page.LeftLink = left;
        }
        XBobjIndexKeyData separator(*page.Items(k - 1));
        separator.Reference = left;
        for (int i = 0; i < k; ++i)
            page.Delete(0);
        page.CurrentIndex = std::max(0, page.CurrentIndex - k);
        PostSplitKey(page, separator);
    }
    if (page.PageNo <= 0)
        Damaged();
    TxbIndexPageFacts facts;
    facts.PageNo = page.PageNo;
    facts.LeftLink = page.LeftLink;
    facts.RightLink = page.RightLink;
    facts.Level = page.Level;
    facts.Root = page.Parent == nullptr;
    facts.Rightmost = OnRightmostPath(page);
    EncodeAndWrite(page, 0, page.Count(), facts);
    page.Changed = false;
    return true;
}

int XBobjIndexTag::EntryIndex(const XBobjIndexKey &parent, const XBobjIndexKey &page)
{
    // A page below a parent held as its bytes was reached through the
    // parent's current entry: whether it is the parent's last (a leaf's
    // bound depends on it) is known without decoding the parent.
    if (parent.Undecoded() && parent.CurrentIndex >= 0 && parent.CurrentIndex < parent.Count())
        return parent.CurrentIndex;
    const XBobjIndexKeyData *current = parent.CurrentKey();
    if (current && current->Reference == page.PageNo)
        return parent.CurrentIndex;
    for (int i = 0; i < parent.Count(); ++i)
        if (parent.Items(i)->Reference == page.PageNo)
            return i;
    return -1;
}

void XBobjIndexTag::SetTextSentinel(XBobjIndexKeyData &key) const
{
    key.SetAsString(std::string(static_cast<size_t>(FKeyLength) + 1, '\xFF'));
}

bool XBobjIndexTag::KeyTypeFromTrial(XBobjIndexKeyData &trial)
{
    if (!KeyEvaluate(trial))
        return false;
    FKeyType = trial.Kind() == xbvkNumeric ? 'N' : trial.Kind() == xbvkDate ? 'D' : 'C';
    return true;
}

bool XBobjIndexTag::KeyTypeFromTrial()
{
    XBobjIndexKeyData trial(xbKeyRoom);
    return KeyTypeFromTrial(trial);
}

bool XBobjIndexTag::SizeFromTrial(std::int16_t numberLength, std::int32_t mostText)
{
    XBobjIndexKeyData trial(xbKeyRoom);
    if (!KeyTypeFromTrial(trial))
        return false;
    switch (FKeyType) {
    case 'N':
        FKeyLength = numberLength;
        break;
    case 'D':
        FKeyLength = 8;
        break;
    default: {
        const std::int32_t length =
            trial.Kind() == xbvkCharacter ? trial.Length() : static_cast<std::int32_t>(trial.AsString().size());
        if (length < 1 || length > mostText)
            throw EXBaseError(xbFormat(SxbIndexKeyLength, {std::to_string(length), std::to_string(mostText)}));
        FKeyLength = static_cast<std::int16_t>(length);
        break;
    }
    }
    return true;
}

bool XBobjIndexTag::KeylessBound(const XBobjIndexKey &page, XBobjIndexKeyData &key) const
{
    if (!page.Parent) {
        SetSentinel(key);
        return true;
    }
    const XBobjIndexKeyData *bound = ParentEntry(page);
    if (!bound)
        return false;
    key = *bound;
    return true;
}

const XBobjIndexKeyData *XBobjIndexTag::ParentEntry(const XBobjIndexKey &page)
{
    if (!page.Parent)
        return nullptr;
    const int i = EntryIndex(*page.Parent, page);
    return i < 0 ? nullptr : page.Parent->Items(i);
}

bool XBobjIndexTag::OnRightmostPath(const XBobjIndexKey &page)
{
    for (const XBobjIndexKey *p = &page; p->Parent; p = p->Parent)
        if (EntryIndex(*p->Parent, *p) != p->Parent->Count() - 1)
            return false;
    return true;
}

void XBobjIndexTag::PostSplitKey(XBobjIndexKey &page, const XBobjIndexKeyData &key)
{
    if (!page.Parent)
        GrowRoot(page);
    XBobjIndexKey &parent = *page.Parent;
    const int index = EntryIndex(parent, page);
    if (index < 0)
        Damaged();
    parent.InsertCopy(index, key);
    parent.Changed = true;
    if (parent.CurrentIndex >= index)
        ++parent.CurrentIndex;
    page.Split = true;
    ++FSplits;
}

void XBobjIndexTag::GrowRoot(XBobjIndexKey &page)
{
    if (FRoot.get() != &page)
        throw std::logic_error("index page without parent is not the tag's root");
    auto root = std::make_unique<XBobjIndexKey>(this, nullptr, page.PageNo);
    root->Level = xbInteriorLevel;
    const std::int32_t moved = AllocatePage();
    if (moved <= 0)
        Damaged();
    XBobjIndexKeyData entry;
    if (page.LastKey())
        entry = *page.LastKey();
    entry.Reference = moved;
    root->Add(new XBobjIndexKeyData(entry));
    root->CurrentIndex = 0;
    root->Changed = true;
    page.PageNo = moved;
    page.Changed = true;
    page.Parent = root.get();
    root->Child = std::move(FRoot);
    FRoot = std::move(root);
    FHeaderChanged = true;
}

void XBobjIndexTag::WritePages(XBobjIndexKey *top)
{
    XBobjIndexKey *p = top ? top : FRoot.get();
    if (!p)
        return;
    while (p->Child)
        p = p->Child.get();
    // From the deepest page up: a page's split keys go into its parent,
    // which is written after it (a root that grows puts a new root above).
    for (;;) {
        if (p->Changed)
            PageWrite(*p);
        if (p == top || !p->Parent)
            break;
        p = p->Parent;
    }
}

// ---------------------------------------------------------------- tag: stack

XBobjIndexKey *XBobjIndexTag::Deepest() const
{
    XBobjIndexKey *p = FRoot.get();
    while (p && p->Child)
        p = p->Child.get();
    return p;
}

XBobjIndexKey &XBobjIndexTag::Descend(XBobjIndexKey &page, int index)
{
    const XBobjIndexKeyData *entry = page.Key(index);
    if (!entry || page.IsLeaf())
        Damaged();
    const std::int32_t target = entry->Reference;
    page.CurrentIndex = index;
    if (page.Child && (page.Child->PageNo != target || page.Child->Split)) {
        // The page below is written before it is let go; a split it posts
        // moves this page's entries, and CurrentIndex with them.
        WritePages(page.Child.get());
        KeepPage(std::move(page.Child));
    }
    if (!page.Child) {
        if (page.Depth() + 1 >= xbIndexMaxDepth)
            Damaged();
        for (const XBobjIndexKey *p = &page; p; p = p->Parent)
            if (p->PageNo == target)
                Damaged();   // a child that leads back up the path
        page.Child = TakePage(target, page);
        if (!page.Child)
            page.Child = ReadPage(target, &page);
    } else {
        // A leaf an earlier seek decoded in part is whole for this one.
        page.Child->Complete();
    }
    return *page.Child;
}

bool XBobjIndexTag::PagesKeepable(const XBobjIndexKey &page)
{
    // Only pages as the file holds them: nothing staged, no page on the path
    // changed in memory (a page's keyless bound or separator comes from its
    // parent's entry).
    XBO_DiskFile *disk = FIndexFile->DiskFile();
    if (!disk || FIndexFile->Staging() || FIndexFile->IsDamaged())
        return false;
    for (const XBobjIndexKey *p = &page; p; p = p->Parent)
        if (p->Changed || p->Split)
            return false;
    const std::string &key = FIndexFile->ReadKey();
    if (FKeptStamp != disk->ChangeStamp() || FKeptReadKey != key) {
        ForgetKeptPages();
        FKeptStamp = disk->ChangeStamp();
        FKeptReadKey = key;
    }
    return true;
}

void XBobjIndexTag::KeepPage(std::unique_ptr<XBobjIndexKey> page)
{
    // Enough for the upper levels of a large tag (some megabytes); leaves
    // are many and each is seldom met again.
    constexpr std::size_t kKeptKeys = 1 << 16;
    // The stored pages they may borrow bytes from go with the kept ones.
    for (XBobjIndexKey *p = page.get(); p; p = p->Child.get())
        p->OwnRest();
    bool keepable = page && PagesKeepable(*page);
    while (page) {
        std::unique_ptr<XBobjIndexKey> below = std::move(page->Child);
        keepable = keepable && !page->Changed && !page->Split;
        // Once full, the pages kept are those met first: the upper levels,
        // which every seek goes through.
        if (keepable && !page->IsLeaf() && FKeptKeys + static_cast<std::size_t>(page->Count()) <= kKeptKeys) {
            page->Parent = nullptr;
            page->CurrentIndex = -1;
            page->AtFirst = page->AtLast = false;
            FKeptKeys += static_cast<std::size_t>(page->Count());
            // The place of the page taken last is used again: a seek keeps
            // and takes pages all the time.
            if (FSparePlace.empty())
                FSparePlace = FKeptPages.extract(FKeptPages.emplace(page->PageNo, nullptr).first);
            FSparePlace.key() = page->PageNo;
            FSparePlace.mapped() = std::move(page);
            auto placed = FKeptPages.insert(std::move(FSparePlace));
            if (!placed.inserted) {
                FKeptKeys -= static_cast<std::size_t>(placed.position->second->Count());
                std::swap(placed.position->second, placed.node.mapped());
                FSparePlace = std::move(placed.node);
                FSparePlace.mapped().reset();
            }
        }
        // A page not kept (a leaf, mostly) serves the next page read.
        if (page && !FSparePage) {
            page->Reuse(nullptr, 0);
            FSparePage = std::move(page);
        }
        page = std::move(below);
        if (page)
            page->Parent = nullptr;
    }
}

std::unique_ptr<XBobjIndexKey> XBobjIndexTag::TakePage(std::int32_t pageNo, XBobjIndexKey &parent)
{
    if (FKeptPages.empty() || !PagesKeepable(parent))
        return nullptr;
    const auto at = FKeptPages.find(pageNo);
    if (at == FKeptPages.end())
        return nullptr;
    FSparePlace = FKeptPages.extract(at);
    std::unique_ptr<XBobjIndexKey> page = std::move(FSparePlace.mapped());
    FKeptKeys -= static_cast<std::size_t>(page->Count());
    // Read under another reading of the parent (whose entry may bound it
    // differently now), or no longer what a shared file holds: read again.
    if (page->ParentGeneration != parent.Generation || !StillStored(*page))
        return nullptr;
    page->Parent = &parent;
    page->CurrentIndex = -1;
    return page;
}

bool XBobjIndexTag::StillStored(const XBobjIndexKey &page)
{
    XBO_DiskFile *disk = FIndexFile->DiskFile();
    if (!disk->Shared())
        return true;   // nobody else writes it; this program's writes let kept pages go
    const std::int32_t size = FIndexFile->PageSize();
    if (page.Stored.size() != static_cast<size_t>(size))
        return false;
    TxbPageRoom room(size);
    std::uint8_t *buffer = room.Data();
    const std::int64_t offset = FIndexFile->PageOffset(page.PageNo);
    return offset > 0 && offset + size <= INT32_MAX &&
           FIndexFile->BlockRead(static_cast<std::int32_t>(offset), buffer, size) &&
           std::memcmp(buffer, page.Stored.data(), static_cast<size_t>(size)) == 0;
}

bool XBobjIndexTag::RootStillValid(std::int32_t root)
{
    XBO_DiskFile *disk = FIndexFile->DiskFile();
    if (!FRoot || !disk || FRoot->PageNo != root)
        return false;
    if (!disk->Shared())
        return true;   // nobody else writes a file opened exclusively
    for (const XBobjIndexKey *p = FRoot.get(); p; p = p->Child.get())
        if (p->Changed || p->Split)
            return false;
    return PagesKeepable(*FRoot) && StillStored(*FRoot);
}

int XBobjIndexTag::Seek(const XBobjIndexKeyData &key, std::int32_t recNo, int mode)
{
    if (!FRoot)
        return 1;
    int answer;
    if (SeekThroughStored(key, recNo, mode, answer))
        return answer;
    return SeekPage(*FRoot, key, recNo, mode);
}

void XBobjIndexTag::ForgetKeptPages()
{
    // Pages on the stack that still borrow stored bytes keep a copy.
    for (XBobjIndexKey *p = FRoot.get(); p; p = p->Child.get())
        p->OwnRest();
    FKeptPages.clear();
    FKeptKeys = 0;
    FStoredPages.Clear();
}

const std::uint8_t *XBobjIndexTag::StoredPage(std::int32_t pageNo, std::int32_t size,
                                              const TxbStoredPages::Facts *&facts)
{
    if (const std::uint8_t *bytes = FStoredPages.Find(pageNo, facts))
        return bytes;
    // Pages of another size (the file's geometry read anew) take the
    // place of those kept.
    if (FStoredPages.PageSize() != size)
        ForgetKeptPages();
    if (FStoredPages.Full(size))
        return nullptr;
    // Read and checked as PageRead reads a page; the keys are let go again.
    TxbPageRoom room(size);
    std::uint8_t *buffer = room.Data();
    if (!PageBytes(pageNo, buffer))
        Damaged();
    TxbStoredPages::Facts page;
    {
        XBobjIndexKey checked(this, nullptr, pageNo);
        if (!DecodePage(buffer, checked))
            Damaged();
        if (checked.IsLeaf())
            return nullptr;
        page.PageNo = pageNo;
        page.Entries = checked.Count();
        page.LeftLink = checked.LeftLink;
        page.RightLink = checked.RightLink;
        page.Level = checked.Level;
    }
    return FStoredPages.Add(page, buffer, size, facts);
}

bool XBobjIndexTag::SeekThroughStored(const XBobjIndexKeyData &key, std::int32_t recNo, int mode, int &answer)
{
    XBO_DiskFile *disk = FIndexFile->DiskFile();
    // A file another program may write is read as the core reads it; a
    // record sought among equal keys that are not ordered by it may lie in
    // any child whose bound equals the key (SeekPage looks through them).
    if (!disk || disk->Shared() || FRoot->IsLeaf() || !SearchesStored() ||
        !(recNo == xbSeekFirst || recNo == xbSeekPastEqual || FIndexFile->OrdersByRecNo()))
        return false;
    // Nothing staged or changed in memory, the kept pages those of the
    // file as it is now. A seek right after a write (most often one that
    // is about to change the pages it goes through) reads them as the core
    // does: the kept pages serve seeks that follow seeks.
    const bool unwritten = FKeptStamp == disk->ChangeStamp();
    if (!PagesKeepable(*Deepest()) || !unwritten)
        return false;
    const std::int32_t size = FIndexFile->PageSize();
    const TxbLeafSeek seek{this, &key, recNo, mode};
    // The pages below the first page of this path that the last one did
    // not go through: taken again for this path's pages.
    std::unique_ptr<XBobjIndexKey> spare;
    const auto takeSpare = [&]() {
        std::unique_ptr<XBobjIndexKey> page;
        if (spare) {
            page = std::move(spare);
            spare = std::move(page->Child);
        } else if (FSparePage) {
            page = std::move(FSparePage);
        } else {
            page = std::make_unique<XBobjIndexKey>(this, nullptr, 0);
        }
        return page;
    };
    XBobjIndexKey *page = FRoot.get();
    bool lastEntries = true;   // every page above stands on its last entry
    for (int depth = 0;; ++depth) {
        const TxbStoredPages::Facts *facts = nullptr;
        const std::uint8_t *bytes = StoredPage(page->PageNo, size, facts);
        int index;
        std::int32_t target;
        if (!bytes || facts->Entries <= 0 || !SeekStored(bytes, facts->Entries, seek, index, target))
            return false;
        if (index < 0 || index >= facts->Entries || target <= 0)
            Damaged();
        page->CurrentIndex = index;
        lastEntries = lastEntries && index == facts->Entries - 1;
        // A leaf comes from the file (most often from memory far off): on
        // its way while the pages on the stack are made ready.
        if (depth + 1 >= FLeafDepth)
            disk->Prefetch(FIndexFile->PageOffset(target), size);
        XBobjIndexKey *child = page->Child.get();
        const bool same =
            child && child->PageNo == target && !child->Split && child->ParentGeneration == page->Generation;
        if (!same) {
            if (child)
                spare = std::move(page->Child);
            if (depth + 1 >= xbIndexMaxDepth)
                Damaged();
            for (const XBobjIndexKey *p = page; p; p = p->Parent)
                if (p->PageNo == target)
                    Damaged();   // a child that leads back up the path
            const TxbStoredPages::Facts *below = nullptr;
            const std::uint8_t *stored = FStoredPages.Find(target, below);
            if (!stored && depth + 1 < FLeafDepth)
                stored = StoredPage(target, size, below);
            if (stored) {
                std::unique_ptr<XBobjIndexKey> next = takeSpare();
                next->Reuse(page, target);
                next->Level = below->Level;
                next->LeftLink = below->LeftLink;
                next->RightLink = below->RightLink;
                next->BorrowRest(stored, size, below->Entries);
                next->Generation = ++FReadings;
                next->ParentGeneration = page->Generation;
                page->Child = std::move(next);
                page = page->Child.get();
                continue;
            }
            // The leaf: read into a page let go, decoded up to the key the
            // seek stops at.
            if (spare && !FSparePage) {
                std::unique_ptr<XBobjIndexKey> next = takeSpare();
                next->Reuse(nullptr, 0);
                FSparePage = std::move(next);
            }
            spare.reset();
            {
                const TxbScopedValue<const TxbLeafSeek *> leafSeek(FLeafSeek, &seek);
                page->Child = ReadPage(target, page);
            }
            child = page->Child.get();
            FLeafDepth = child->IsLeaf() ? depth + 1 : xbIndexMaxDepth;
        } else if (!child->IsLeaf()) {
            page = child;
            continue;
        } else {
            // A leaf an earlier seek decoded in part is whole for this one.
            child->Complete();
        }
        answer = SeekPage(*child, key, recNo, mode);
        // Above every key of a page that is not the tag's last: the key
        // may go on in a page further on (SeekPage walks there).
        if (answer == 1 && !(lastEntries && child->IsLeaf()))
            answer = SeekPage(*FRoot, key, recNo, mode);
        return true;
    }
}

int XBobjIndexTag::SeekOrder(const XBobjIndexKeyData &key, const XBobjIndexKeyData &k, std::int32_t recNo, int mode,
                             bool &equal) const
{
    return TieOrder(KeyCompare(key, k, mode), k.TieRecNo, recNo, equal);
}

bool TxbLeafSeek::Passes(const XBobjIndexKeyData &k) const
{
    bool equal;
    return Tag->SeekOrder(*Key, k, RecNo, Mode, equal) > 0;
}

int XBobjIndexTag::SeekPage(XBobjIndexKey &page, const XBobjIndexKeyData &key, std::int32_t recNo, int mode)
{
    page.CurrentIndex = 0;
    if (page.Count() == 0)
        return 1;
    const bool byRecNo = FIndexFile->OrdersByRecNo();
    auto order = [&](const XBobjIndexKeyData &k, bool &equal) { return SeekOrder(key, k, recNo, mode, equal); };
    // The keys the sought key passes (all before the first it does not, in
    // a page in order) are skipped by halving; a leaf decoded in part holds
    // that first key, and those before it unless it left them out.
    int first = page.Skipped();
    // The halving often ends on a key it has compared: that comparison is
    // not made again.
    int known = -1, knownOrder = 0;
    bool knownEqual = false;
    for (int hi = page.Decoded() - 1; first < hi;) {
        const int mid = first + (hi - first) / 2;
        bool equal;
        const int c = order(*page.Items(mid), equal);
        if (c > 0) {
            first = mid + 1;
        } else {
            hi = mid;
            known = mid;
            knownOrder = c;
            knownEqual = equal;
        }
    }
    for (int i = first; i < page.Count(); ++i) {
        const XBobjIndexKeyData &k = *page.Items(i);
        bool equal = knownEqual;
        int c = i == known ? knownOrder : order(k, equal);
        known = -1;
        page.CurrentIndex = i;
        const bool last = i == page.Count() - 1;
        if (c > 0 && !last)
            continue;
        if (!page.IsLeaf()) {
            // A leaf below need only be decoded up to the key this seek
            // stops at, unless equal keys are looked through for a record.
            const TxbLeafSeek seek{this, &key, recNo, mode};
            const bool inPart = recNo == xbSeekFirst || recNo == xbSeekPastEqual || byRecNo;
            XBobjIndexKey *below;
            {
                const TxbScopedValue<const TxbLeafSeek *> leafSeek(FLeafSeek, inPart ? &seek : nullptr);
                below = &Descend(page, i);
            }
            XBobjIndexKey &child = *below;
            i = page.CurrentIndex;
            const int answer = SeekPage(child, key, recNo, mode);
            // A run of keys equal to this entry may go on in the next child:
            // a record sought among them is looked for there too.
            if (answer == 1 && equal && recNo != xbSeekPastEqual && i < page.Count() - 1)
                continue;
            return answer;
        }
        if (c == 0 && recNo != xbSeekFirst && !byRecNo && k.Reference != recNo)
            c = 1;
        if (c < 1)
            return c;
    }
    page.CurrentIndex = page.Count() - 1;
    return 1;
}

bool XBobjIndexTag::Walk(XBobjIndexKey *p, int index, int step)
{
    for (;;) {
        if (index >= 0 && index < p->Count()) {
            p->CurrentIndex = index;
            if (p->IsLeaf())
                return true;
            p = &Descend(*p, index);
            index = step > 0 ? 0 : p->Count() - 1;
            continue;
        }
        if (!p->Parent)
            return false;
        p = p->Parent;
        index = p->CurrentIndex + step;
    }
}

bool XBobjIndexTag::DescendFirst(XBobjIndexKey &page)
{
    return Walk(&page, 0, 1);
}

bool XBobjIndexTag::DescendLast(XBobjIndexKey &page)
{
    return Walk(&page, page.Count() - 1, -1);
}

bool XBobjIndexTag::StepForward()
{
    XBobjIndexKey *p = Deepest();
    if (!p)
        return false;
    // A stack that does not reach a leaf is not positioned yet.
    return Walk(p, p->IsLeaf() ? p->CurrentIndex + 1 : 0, 1);
}

bool XBobjIndexTag::StepBackward()
{
    XBobjIndexKey *p = Deepest();
    if (!p)
        return false;
    return Walk(p, p->IsLeaf() ? p->CurrentIndex - 1 : p->Count() - 1, -1);
}

bool XBobjIndexTag::TakeCurrent()
{
    XBobjIndexKey *leaf = Deepest();
    const XBobjIndexKeyData *key = leaf && leaf->IsLeaf() ? leaf->CurrentKey() : nullptr;
    if (!key)
        return false;
    FCurrentKey = *key;
    bool first = true, last = true;
    for (const XBobjIndexKey *p = FRoot.get(); p; p = p->Child.get()) {
        first = first && p->CurrentIndex == 0;
        last = last && p->CurrentIndex == p->Count() - 1;
    }
    for (XBobjIndexKey *p = FRoot.get(); p; p = p->Child.get()) {
        p->AtFirst = first;
        p->AtLast = last;
    }
    return true;
}

bool XBobjIndexTag::AboveHigh(const TxbVariant &key) const
{
    return FRangeHigh.Length() > 0 && KeyCompare(FRangeHigh, key, HighBoundMode()) < 0;
}

bool XBobjIndexTag::BelowLow(const TxbVariant &key) const
{
    return FRangeLow.Length() > 0 && KeyCompare(FRangeLow, key, LowBoundMode()) > 0;
}

void XBobjIndexTag::PropagateLast(XBobjIndexKey &page)
{
    for (XBobjIndexKey *p = &page; p->Parent && p->Count() > 0; p = p->Parent) {
        XBobjIndexKey &parent = *p->Parent;
        const int index = EntryIndex(parent, *p);
        if (index < 0)
            return;
        XBobjIndexKeyData &entry = *parent.Items(index);
        const std::int32_t reference = entry.Reference;
        entry = *p->LastKey();
        entry.Reference = reference;
        parent.Changed = true;
        if (index != parent.Count() - 1)
            return;
    }
}

void XBobjIndexTag::InsertAtStack(const XBobjIndexKeyData &key, bool after)
{
    XBobjIndexKey *leaf = Deepest();
    if (!leaf)
        return;
    if (!leaf->IsLeaf()) {
        if (leaf->Count() > 0 || leaf->Parent)
            Damaged();
        leaf->Level = xbLeafLevel;   // an emptied root takes keys again
    }
    const int index = after ? leaf->Count() : std::clamp(leaf->CurrentIndex, 0, leaf->Count());
    leaf->InsertCopy(index, key);
    leaf->CurrentIndex = index;
    leaf->Changed = true;
    if (index == leaf->Count() - 1)
        PropagateLast(*leaf);
}

void XBobjIndexTag::DeleteAtStack()
{
    XBobjIndexKey *leaf = Deepest();
    if (!leaf || !leaf->IsLeaf() || !leaf->CurrentKey())
        return;
    const int index = leaf->CurrentIndex;
    const bool wasLast = index == leaf->Count() - 1;
    leaf->Delete(index);
    leaf->Changed = true;
    leaf->CurrentIndex = std::min(index, leaf->Count() - 1);
    if (!wasLast)
        return;
    if (leaf->Count() > 0) {
        PropagateLast(*leaf);
        return;
    }
    // An emptied page leaves its parent (and a parent it empties, upwards);
    // it is dropped unwritten: nothing refers to it any more.
    XBobjIndexKey *p = leaf;
    bool lastLeft = false;
    while (p->Parent && p->Count() == 0) {
        lastLeft = EntryIndex(*p->Parent, *p) == p->Parent->Count() - 1;
        p = LeaveParent(*p);
    }
    if (lastLeft && InteriorKeysAreEntries() && !p->IsLeaf() && p->Count() > 0 && OnRightmostPath(*p))
        KeepLastBound(*p);
    p = MendInterior(p);
    if (!p->Parent && p->Count() == 0) {
        p->Level = xbLeafLevel;
        p->Changed = true;
        return;
    }
    // Stand on a leaf again: the key after the deleted ones, else the one
    // before them.
    if (!p->IsLeaf()) {
        const int at = p->CurrentIndex;
        if (!Walk(p, at, 1))
            Walk(p, p->Count() - 1, -1);
    }
}

void XBobjIndexTag::KeepLastBound(XBobjIndexKey &page)
{
    // The pages below hold the key as their bound (read under this entry),
    // all but the leaf, which is the last of the tree and was read without
    // one: the leaf takes it as its last key.
    const XBobjIndexKeyData bound(*page.LastKey());
    XBobjIndexKey *leaf = &page;
    while (!leaf->IsLeaf())
        leaf = &Descend(*leaf, leaf->Count() - 1);
    XBobjIndexKeyData *key = leaf->NewKey();
    *key = bound;
    key->Reference = bound.TieRecNo;
    leaf->Add(key);
    leaf->CurrentIndex = leaf->Count() - 1;
    leaf->Changed = true;
    // Written now (a full leaf splits into this subtree): the page is the
    // deepest of the stack again for what follows.
    WritePages(page.Child.get());
    page.Child.reset();
    page.CurrentIndex = page.Count() - 1;
}

XBobjIndexKey *XBobjIndexTag::LeaveParent(XBobjIndexKey &page)
{
    XBobjIndexKey &parent = *page.Parent;
    const int entry = EntryIndex(parent, page);
    if (entry < 0)
        Damaged();
    if (ChainsSiblings()) {
        if (page.LeftLink > 0)
            FIndexFile->LinkPatch(page.LeftLink, kKeepLink, page.RightLink);
        if (page.RightLink > 0)
            FIndexFile->LinkPatch(page.RightLink, page.LeftLink, kKeepLink);
    }
    const bool lastEntry = entry == parent.Count() - 1;
    if (parent.Child.get() == &page)
        parent.Child.reset();   // frees page
    parent.Delete(entry);
    parent.Changed = true;
    parent.CurrentIndex = std::min(entry, parent.Count() - 1);
    if (parent.Count() > 0 && lastEntry)
        PropagateLast(parent);
    return &parent;
}

XBobjIndexKey *XBobjIndexTag::MendInterior(XBobjIndexKey *p)
{
    const int need = MinInteriorEntries();
    while (!p->IsLeaf() && p->Count() > 0 && p->Count() < need) {
        if (!p->Parent) {
            if (p->Count() != 1)
                break;
            RootTakesChild(*p);
            continue;
        }
        XBobjIndexKey &parent = *p->Parent;
        const int at = EntryIndex(parent, *p);
        if (at < 0)
            Damaged();
        const int other = at > 0 ? at - 1 : at + 1;
        if (other >= parent.Count())
            break;   // no neighbour under this parent
        const bool left = other < at;
        const std::unique_ptr<XBobjIndexKey> sibling = ReadNeighbour(*p, at, other);
        if (GiveAllToNeighbour(*p, *sibling, at, other)) {
            p = LeaveParent(*p);
            p->CurrentIndex = std::min(left ? other : at, p->Count() - 1);
            continue;
        }
        TakeFromNeighbour(*p, *sibling, at, other, need);
        break;
    }
    return p;
}

void XBobjIndexTag::RootTakesChild(XBobjIndexKey &root)
{
    // The child's keys move up into the root's page (the root keeps its
    // page number); the child's page is no longer used.
    XBobjIndexKey &child = Descend(root, 0);
    std::vector<XBobjIndexKeyData *> keys;
    while (child.Count() > 0)
        keys.push_back(child.Extract(0));
    const std::uint8_t level = child.Level;
    root.Child.reset();
    root.Clear();
    for (XBobjIndexKeyData *key : keys)
        root.Add(key);
    root.Level = level;
    root.LeftLink = root.RightLink = -1;
    root.CurrentIndex = 0;
    root.Changed = true;
}

std::unique_ptr<XBobjIndexKey> XBobjIndexTag::ReadNeighbour(XBobjIndexKey &page, int at, int other)
{
    XBobjIndexKey &parent = *page.Parent;
    const std::int32_t siblingNo = parent.Items(other)->Reference;
    for (const XBobjIndexKey *q = &parent; q; q = q->Parent)
        if (q->PageNo == siblingNo)
            Damaged();
    // The neighbour reads its place from the parent; the parent stands on
    // the page again afterwards.
    parent.CurrentIndex = other;
    std::unique_ptr<XBobjIndexKey> sibling = ReadPage(siblingNo, &parent);
    parent.CurrentIndex = at;
    if (sibling->Level != page.Level)
        Damaged();
    return sibling;
}

void XBobjIndexTag::BoundByLast(XBobjIndexKey &parent, int entry, const XBobjIndexKey &page)
{
    XBobjIndexKeyData &bound = *parent.Items(entry);
    const std::int32_t reference = bound.Reference;
    bound = *page.LastKey();
    bound.Reference = reference;
    parent.Changed = true;
}

bool XBobjIndexTag::GiveAllToNeighbour(XBobjIndexKey &page, XBobjIndexKey &sibling, int at, int other)
{
    XBobjIndexKey &parent = *page.Parent;
    const bool left = other < at;
    const int moving = page.Count();
    const int before = sibling.Count();
    for (int i = 0; i < moving; ++i) {
        if (left)
            sibling.Add(page.Extract(0));
        else
            sibling.Insert(i, page.Extract(0));
    }
    if (PageFits(sibling, 0, sibling.Count())) {
        PageWrite(sibling);
        if (left)
            BoundByLast(parent, other, sibling);
        return true;
    }
    for (int i = 0; i < moving; ++i) {
        if (left)
            page.Add(sibling.Extract(before));
        else
            page.Add(sibling.Extract(0));
    }
    return false;
}

void XBobjIndexTag::TakeFromNeighbour(XBobjIndexKey &page, XBobjIndexKey &sibling, int at, int other, int need)
{
    XBobjIndexKey &parent = *page.Parent;
    const bool left = other < at;
    const int taking = need - page.Count();
    for (int i = 0; i < taking; ++i) {
        if (left)
            page.Insert(0, sibling.Extract(sibling.Count() - 1));
        else
            page.Add(sibling.Extract(0));
    }
    PageWrite(sibling);
    page.Changed = true;
    page.CurrentIndex = left ? taking : 0;
    if (left)
        BoundByLast(parent, other, sibling);
    else
        PropagateLast(page);
}

// ---------------------------------------------------------------- tag: operations

void XBobjIndexTag::TagRelease()
{
    WriteChanges();
    FRoot.reset();
    ForgetKeptPages();
    FCurrentKey.Reference = 0;
}

void XBobjIndexTag::WriteChanges()
{
    if (FRoot) {
        try {
            WritePages(nullptr);
        } catch (...) {
            FRoot.reset();
            FCurrentKey.Reference = 0;
            throw;
        }
    }
    if (FHeaderChanged)
        HeaderWrite();
}

void XBobjIndexTag::FlushPages()
{
    const std::int32_t splits = FSplits;
    WriteChanges();
    // A page that gave keys to a new page no longer holds the key the tag
    // stood on: find it again.
    if (FRoot && FSplits != splits && FCurrentKey.Reference > 0) {
        const XBobjIndexKeyData key(FCurrentKey);
        if (Seek(key, key.Reference, xbcmFull) == 0)
            TakeCurrent();
    }
}

void XBobjIndexTag::TagOpen(int mode)
{
    // Nobody else writes a file opened exclusively: the pages in memory are
    // the pages on disk once the changed ones are written, and the walk
    // down from the root reads only what differs from them. A shared file
    // keeps its root while it holds the same bytes; the pages below it are
    // kept and checked against the file again on the way down.
    std::int32_t root = RootPage();
    if (RootStillValid(root)) {
        WriteChanges();
        if (FIndexFile->DiskFile()->Shared())
            KeepPage(std::move(FRoot->Child));
        FCurrentKey.Reference = 0;
        FRoot->CurrentIndex = -1;
    } else {
        TagRelease();
        // Another process may have rebuilt a shared file: its headers (the
        // root's too) lie elsewhere now. Nothing of this tag is unwritten.
        if (FIndexFile->DiskFile()->Shared() && !FIndexFile->Staging() && FIndexFile->FollowRebuild())
            root = RootPage();
        FRoot = ReadPage(root, nullptr);
    }
    if (mode == xbtoRootOnly)
        return;
    if (mode == xbtoRecord) {
        XBO_dBaseFld *table = FIndexFile->Table();
        if (FKeyHandler && table && table->RecNo() >= 1 && table->RecNo() <= table->RecordCount() &&
            FRoot->Count() > 0) {
            XBobjIndexKeyData key(xbKeyRoom);
            if (BuildKey(key) && Seek(key, table->RecNo(), xbcmFull) == 0 && TakeCurrent() &&
                KeyRead(xbkrCurrent) != 0)
                return;
        }
    }
    KeyRead(xbkrTop);
}

bool XBobjIndexTag::IntoRange(bool forward, bool ranged)
{
    if (!ranged)
        return true;
    // Keys short of the range's near end are passed over.
    while (forward ? BelowLow(FCurrentKey) : AboveHigh(FCurrentKey))
        if (!(forward ? StepForward() : StepBackward()) || !TakeCurrent())
            return false;
    return !(forward ? AboveHigh(FCurrentKey) : BelowLow(FCurrentKey));
}

std::int32_t XBobjIndexTag::KeyRead(int mode)
{
    FCurrentKey.Reference = 0;
    if (!FRoot)
        return 0;
    if (FReversed) {
        switch (mode) {
        case xbkrTop: mode = xbkrBottom; break;
        case xbkrBottom: mode = xbkrTop; break;
        case xbkrNext: mode = xbkrPrior; break;
        case xbkrPrior: mode = xbkrNext; break;
        default: break;
        }
    }
    FBOF = FEOF = false;
    const bool ranged = !FUpdating;
    switch (mode) {
    case xbkrTop:
        TagOpen(xbtoRootOnly);
        if (!ranged || FRangeLow.Length() == 0) {
            if (DescendFirst(*FRoot))
                TakeCurrent();
            else
                FBOF = true;
        } else if (Seek(FRangeLow, xbSeekFirst, LowBoundMode()) == 1) {
            FEOF = true;
        } else {
            TakeCurrent();
        }
        if (ranged && !FEOF && !FBOF && AboveHigh(FCurrentKey))
            FEOF = true;
        FBOF = FBOF || FEOF;
        FEOF = FBOF;
        break;
    case xbkrBottom: {
        TagOpen(xbtoRootOnly);
        bool found;
        if (!ranged || FRangeHigh.Length() == 0) {
            found = DescendLast(*FRoot);
        } else {
            const int answer = Seek(FRangeHigh, xbSeekPastEqual, HighBoundMode());
            if (answer == -1)
                found = StepBackward();
            else if (answer == 0)
                found = true;
            else
                found = DescendLast(*FRoot);
        }
        // Walking down from the high bound.
        FEOF = !found || !TakeCurrent() || !IntoRange(false, ranged);
        FBOF = FEOF;
        break;
    }
    case xbkrNext:
        FEOF = !StepForward() || !TakeCurrent() || !IntoRange(true, ranged);
        break;
    case xbkrPrior:
        FBOF = !StepBackward() || !TakeCurrent() || !IntoRange(false, ranged);
        break;
    case xbkrCurrent:
        if (!TakeCurrent())
            FEOF = true;
        else if (ranged && AboveHigh(FCurrentKey))
            FEOF = true;
        else if (ranged && BelowLow(FCurrentKey))
            FBOF = true;
        break;
    default:
        break;
    }
    if (FBOF || FEOF)
        FCurrentKey.Reference = 0;
    if (FReversed)
        std::swap(FBOF, FEOF);
    return FCurrentKey.Reference;
}

std::int32_t XBobjIndexTag::KeyFind(const XBobjIndexKeyData &key)
{
    if (XBO_dBaseFld *table = FIndexFile->Table())
        FIndexFile->FExactMatch = table->ExactMatch();
    FCurrentKey.Reference = 0;
    TagOpen(xbtoRootOnly);
    if (!FRoot)
        return 0;
    XBobjIndexKeyData &sought = FSought;
    sought = key;
    StoreForm(sought, true);
    FBOF = FEOF = false;
    const int mode = FIndexFile->FExactMatch || FUpdating ? xbcmFull : xbcmPartial;
    // Record numbers start at 1: anything below asks for the first equal key.
    const std::int32_t recNo = key.Reference > 0 ? key.Reference : xbSeekFirst;
    // A reversed walk meets the last of equal keys first, and after the
    // sought key the keys below it.
    const bool backward = FReversed && recNo == xbSeekFirst;
    int answer = Seek(sought, backward ? xbSeekPastEqual : recNo, mode);
    if (backward) {
        const bool on = answer == 1 ? DescendLast(*FRoot) : StepBackward();
        const XBobjIndexKey *leaf = Deepest();
        answer = !on ? 1 : KeyCompare(sought, *leaf->CurrentKey(), mode) == 0 ? 0 : -1;
    }
    std::int32_t result = 0;
    if (answer == 1) {
        FEOF = true;
    } else if (TakeCurrent()) {
        // A key update looks for the old key wherever it stands: ranges are
        // for navigation only.
        const bool beyond = backward ? BelowLow(FCurrentKey) : AboveHigh(FCurrentKey);
        const bool outside =
            !FUpdating && (beyond || (answer == 0 && (AboveHigh(FCurrentKey) || BelowLow(FCurrentKey))));
        if (outside)
            FEOF = true;
        else if (answer == 0)
            result = FCurrentKey.Reference;
    } else {
        FEOF = true;
    }
    return result;
}

std::int32_t XBobjIndexTag::KeyLocate(const XBobjIndexKeyData &key)
{
    const XBobjIndexKeyData saved(FCurrentKey);
    const bool bof = FBOF, eof = FEOF;
    const bool open = FRoot != nullptr;
    TagRelease();
    const std::int32_t result = KeyFind(key);
    TagRelease();
    if (open) {
        TagOpen(xbtoRootOnly);
        if (saved.Reference > 0 && Seek(saved, saved.Reference, xbcmFull) == 0)
            TakeCurrent();
    }
    FCurrentKey = saved;
    FBOF = bof;
    FEOF = eof;
    return result;
}

std::int32_t XBobjIndexTag::KeySync(std::int32_t recNo)
{
    if (FRoot && recNo > 0 && FCurrentKey.Reference == recNo)
        return recNo;
    TagOpen(xbtoRecord);
    return FCurrentKey.Reference;
}

bool XBobjIndexTag::KeyAdd(XBobjIndexKeyData &key)
{
    if (!FUpdating)
        TagOpen(xbtoRootOnly);
    if (!FRoot)
        return false;
    XBobjIndexKeyData copy(key);
    copy.TieRecNo = KeyTie(key);
    StoreForm(copy, true);
    FBOF = FEOF = false;
    const bool byRecNo = FIndexFile->OrdersByRecNo();
    const std::int32_t recNo = byRecNo ? key.Reference : (FDescending ? 0 : xbSeekPastEqual);
    if (FUnique && Seek(copy, xbSeekFirst, xbcmFull) == 0)
        return false;
    if (Seek(copy, recNo, xbcmFull) < 1) {
        InsertAtStack(copy, false);
    } else {
        // Above every key: after the tag's last key, whatever the range says.
        DescendLast(*FRoot);
        InsertAtStack(copy, true);
    }
    if (!FUpdating) {
        // Stand on the key just added.
        TagOpen(xbtoRootOnly);
        const int answer = Seek(copy, recNo, xbcmFull);
        if (answer == 1)
            DescendLast(*FRoot);
        else if (!byRecNo)
            StepBackward();   // equal keys were passed over
        TakeCurrent();
        FBOF = FRoot->AtFirst;
        FEOF = FRoot->AtLast;
        if (FReversed)
            std::swap(FBOF, FEOF);
    }
    return true;
}

bool XBobjIndexTag::KeyUpdate(std::int32_t recNo, bool append)
{
    TxbFlagScope updating(FUpdating, true);
    FKeyWritten = false;
    XBO_dBaseFld *table = FIndexFile->Table();
    if (!table || (!FHasFor && !table->RecordModified()))
        return false;
    bool include = FHasFor ? ForEvaluate() : true;
    XBobjIndexKeyData newKey(xbKeyRoom);
    const bool hasNew = KeyEvaluate(newKey);
    newKey.Reference = newKey.TieRecNo = recNo;
    const bool open = FRoot != nullptr;

    // Nothing stays unwritten after a record write: another user may read
    // the file as soon as the table lets go of its locks.
    const auto written = [this, open] {
        FKeyWritten = true;
        if (open)
            FlushPages();
        else
            TagRelease();
        return true;
    };
    if (append) {
        if (!include || !hasNew)
            return FKeyWritten;
        TagOpen(xbtoRootOnly);
        KeyAdd(newKey);
        return written();
    }

    // The old key, from the record as it was last read or written.
    XBobjIndexKeyData oldKey(xbKeyRoom);
    bool hasOld;
    char *record = table->Record();
    table->SetRecordPointer(table->BeforeImage());
    try {
        hasOld = KeyEvaluate(oldKey);
    } catch (...) {
        table->SetRecordPointer(record);
        throw;
    }
    table->SetRecordPointer(record);
    oldKey.Reference = oldKey.TieRecNo = recNo;

    const bool found = hasOld && KeyFind(oldKey) != 0;
    XBobjIndexKeyData oldForm(oldKey), newForm(newKey);
    StoreForm(oldForm, true);
    StoreForm(newForm, true);
    if (hasOld && hasNew && include && KeyCompare(oldForm, newForm, xbcmFull) == 0) {
        include = !found;   // an unchanged key that is there stays
    } else if (found) {
        DeleteAtStack();
    }
    if (include && hasNew) {
        if (!FRoot)
            TagOpen(xbtoRootOnly);
        KeyAdd(newKey);
    }
    return written();
}

bool XBobjIndexTag::TagSetRange(const std::string &lowKey, bool firstFlag, bool partial, bool secondFlag,
                                const std::string &highKey)
{
    auto form = [this](const std::string &text, XBobjIndexKeyData &out) {
        size_t end = text.size();
        while (end > 0 && text[end - 1] == ' ')
            --end;
        out.Clear();
        if (end == 0)
            return;   // an open end
        out.SetAsString(std::string_view(text).substr(0, end));
        StoreForm(out, true);
    };
    XBobjIndexKeyData low, high;
    form(lowKey, low);
    form(highKey, high);
    // The range is the keys between the two values, whichever comes first
    // and whatever the tag's order: the bounds are kept in the order of the
    // tag's comparison, where a descending one meets the higher value (or
    // the open end above the values) first.
    const bool both = low.Length() > 0 && high.Length() > 0;
    if (both ? KeyCompare(low, high, xbcmFull) > 0 : FDescending) {
        std::swap(low, high);
        std::swap(firstFlag, secondFlag);
    }
    // A change of the compare mode alone changes the range too: the same
    // bounds in whole keys are a different range than in prefixes.
    const int compare = partial ? xbcmPartial : xbcmFull;
    if (SameKey(low, FRangeLow) && SameKey(high, FRangeHigh) && (compare == FRangeCompare || !HasRange()))
        return false;
    FRangeLow = low;
    FRangeHigh = high;
    FRangeCompare = compare;
    FRangeFirst = firstFlag;
    FRangeSecond = secondFlag;
    KeyRead(xbkrTop);
    return true;
}

// ---------------------------------------------------------------- tag: builds

void XBobjIndexTag::FeedRecords(const std::function<void(XBobjIndexKeyData &, std::int32_t)> &take)
{
    XBO_dBaseFld *table = FIndexFile->Table();
    if (!table)
        return;
    // The table's place and record go back as they were, whatever happens.
    struct Restore {
        XBO_dBaseFld &table;
        std::int32_t recNo;
        std::vector<char> record;
        ~Restore()
        {
            std::memcpy(table.Record(), record.data(), record.size());
            table.SetRecNo(recNo);
        }
    } restore{*table, table->RecNo(),
              std::vector<char>(table->Record(), table->Record() + table->RecordLength())};

    const std::int32_t count = table->RecordCount();
    table->StatusReport(-1, xbStatusReadKeys, count);
    XBobjIndexKeyData key(xbKeyRoom);
    for (std::int32_t n = 1; n <= count; ++n) {
        table->ReadPhysical(n);
        table->StatusReport(xbStatusReadKeys, n, 0);
        if (FHasFor && !ForEvaluate())
            continue;
        if (!BuildKey(key))
            continue;
        key.Reference = n;
        key.TieRecNo = FIndexFile->OrdersByRecNo() ? n : 0;
        take(key, n);
    }
    table->StatusReport(0, 0, 0);
}

void XBobjIndexTag::FeedSort(TxbSort &sort)
{
    FeedRecords([&sort](XBobjIndexKeyData &key, std::int32_t recNo) { sort.InsertKey(key, recNo); });
}

void XBobjIndexTag::FeedAndBuild(TxbSort &sort,
                                 const std::function<std::int64_t(const std::function<void(std::int32_t)> &)> &build)
{
    XBO_dBaseFld *table = FIndexFile->Table();
    FeedSort(sort);
    table->StatusReport(-1, xbStatusWriteKeys, sort.KeyCount());
    FRootPage = static_cast<std::int32_t>(build([table](std::int32_t n) { table->StatusReport(xbStatusWriteKeys, n, 0); }));
    table->StatusReport(0, 0, 0);
}

namespace {

// A bottom-up build: the sorted keys go into one open page per level; a
// page that takes no more is written and its last key goes up as the
// entry of the level above.
class TxbTreeBuild {
public:
    explicit TxbTreeBuild(XBobjIndexTag &tag) : FTag(tag) {}

    // Adds the key to the level's open page, writing that page first when
    // it takes no more (BuildAccepts).
    void Add(size_t level, const XBobjIndexKeyData &key)
    {
        if (level >= static_cast<size_t>(xbIndexMaxDepth))
            FTag.Damaged();
        while (FLevels.size() <= level)
            FLevels.emplace_back();
        Level &l = FLevels[level];
        if (l.Open && l.Open->Count() > 0 && !FTag.BuildAccepts(*l.Open, key))
            Close(level, false);
        if (!l.Open)
            Start(level);
        XBobjIndexKeyData *copy = l.Open->NewKey();
        *copy = key;
        l.Open->Add(copy);
    }

    // Writes every level's open page from the bottom up; the top one,
    // alone on its level, is the root: its page number is the answer. No
    // keys at all give an empty root leaf.
    std::int32_t Finish()
    {
        if (FLevels.empty()) {
            XBobjIndexKey root(&FTag, nullptr, Allocate());
            return WriteRoot(root);
        }
        // Closing a level adds an entry above it, which may close that
        // level's page too and so add a level.
        for (size_t level = 0;; ++level) {
            if (level + 1 == FLevels.size())
                return WriteRoot(*FLevels[level].Open);
            Balance(level);
            Close(level, true);
        }
    }

private:
    struct Level {
        std::unique_ptr<XBobjIndexKey> Open;
        std::int32_t LastWritten = -1;   // the level's last page, for left links
        std::int32_t Reserved = 0;       // a number taken for the level's next page
        // The level's last page written, kept with where it went, for the
        // one case that needs it again (Balance).
        std::unique_ptr<XBobjIndexKey> Closed;
        TxbIndexPageFacts ClosedFacts;
    };

    std::int32_t Allocate()
    {
        const std::int32_t page = FTag.AllocatePage();
        if (page <= 0)
            FTag.Damaged();
        return page;
    }

    // A new open page for the level, after the level's last page.
    void Start(size_t level)
    {
        Level &l = FLevels[level];
        auto page = std::make_unique<XBobjIndexKey>(&FTag, nullptr, 0);
        page->Level = level == 0 ? xbLeafLevel : xbInteriorLevel;
        page->LeftLink = l.LastWritten;
        if (FTag.BuildAllocatesOnStart())
            page->PageNo = l.Reserved > 0 ? l.Reserved : Allocate();
        l.Reserved = 0;
        l.Open = std::move(page);
    }

    // Writes the level's open page (the last of its level when finishing)
    // and adds its entry to the level above.
    void Close(size_t level, bool finishing)
    {
        Level &l = FLevels[level];
        XBobjIndexKey &page = *l.Open;
        if (page.PageNo <= 0)
            page.PageNo = Allocate();
        TxbIndexPageFacts facts;
        facts.PageNo = page.PageNo;
        facts.LeftLink = page.LeftLink;
        facts.Level = page.Level;
        facts.Rightmost = finishing;
        if (!finishing && FTag.BuildAllocatesOnStart())
            facts.RightLink = l.Reserved = Allocate();
        FTag.EncodeAndWrite(page, 0, page.Count(), facts);
        XBobjIndexKeyData up(*page.LastKey());
        up.Reference = page.PageNo;
        l.LastWritten = page.PageNo;
        l.ClosedFacts = facts;
        l.Closed = std::move(l.Open);
        Add(level + 1, up);
    }

    // The last page of an interior level may end with fewer entries than
    // the format allows (a full page closed by the very last entry leaves
    // that entry alone on a new page). It takes entries from the end of the
    // level's page before it, which is written again; the entry for that
    // page is still the last one of the open page above.
    void Balance(size_t level)
    {
        Level &l = FLevels[level];
        XBobjIndexKey &page = *l.Open;
        const int need = FTag.MinInteriorEntries();
        XBobjIndexKey *before = l.Closed.get();
        if (level == 0 || page.Count() >= need || !before || level + 1 >= FLevels.size() ||
            !FLevels[level + 1].Open)
            return;
        XBobjIndexKeyData *entry = FLevels[level + 1].Open->LastKey();
        const int moving = need - page.Count();
        if (!entry || entry->Reference != before->PageNo || before->Count() - moving < need)
            return;
        for (int i = 0; i < moving; ++i)
            page.Insert(0, before->Extract(before->Count() - 1));
        FTag.EncodeAndWrite(*before, 0, before->Count(), l.ClosedFacts);
        const std::int32_t reference = entry->Reference;
        *entry = *before->LastKey();
        entry->Reference = reference;
    }

    std::int32_t WriteRoot(XBobjIndexKey &root)
    {
        if (root.PageNo <= 0)
            root.PageNo = Allocate();
        TxbIndexPageFacts facts;
        facts.PageNo = root.PageNo;
        facts.LeftLink = -1;
        facts.Level = root.Level;
        facts.Root = facts.Rightmost = true;
        FTag.EncodeAndWrite(root, 0, root.Count(), facts);
        return root.PageNo;
    }

    XBobjIndexTag &FTag;
    std::deque<Level> FLevels;   // a level stays where it is while levels are added
};

} // namespace

void XBobjIndexTag::BuildFromSort(TxbSort &sort)
{
    if (FRoot)
        TagRelease();
    XBO_dBaseFld *table = FIndexFile->Table();
    // Pages are gathered and written in runs; whatever happens, none stays
    // behind.
    TxbWriteBehind writes;
    struct Writes {
        XBobjIndexTag &tag;
        ~Writes()
        {
            try {
                tag.FlushWriteBehind();
            } catch (...) {
            }
            tag.FWriteBehind = nullptr;
        }
    } scope{*this};
    FWriteBehind = &writes;

    TxbTreeBuild build(*this);
    const std::int32_t count = sort.KeyCount();
    if (table)
        table->StatusReport(-1, xbStatusWriteKeys, count);
    XBobjIndexKeyData key;
    std::int32_t recNo = 0;
    std::int32_t taken = 0;
    for (bool more = sort.FirstKey(key, recNo); more; more = sort.NextKey(key, recNo)) {
        key.Reference = recNo;
        key.TieRecNo = FIndexFile->OrdersByRecNo() ? recNo : 0;
        ++taken;
        if (table)
            table->StatusReport(xbStatusWriteKeys, taken, 0);
        build.Add(0, key);
    }
    if (table)
        table->StatusReport(0, 0, 0);
    FRootPage = build.Finish();
    FlushWriteBehind();
    FHeaderChanged = true;
}

// ---------------------------------------------------------------- file

XBobjIndexFile::XBobjIndexFile(XBO_dBaseFld *table) : FTable(table)
{
    XBobjIndexFile::SetLockProtocol(TxbLokProtocol::Default);
}

XBobjIndexFile::~XBobjIndexFile() = default;

int XBobjIndexFile::TagAdd(const std::string &, const std::string &, bool, bool, const std::string &)
{
    return 0;
}

int XBobjIndexFile::TagDelete(const std::string &)
{
    return 0;
}

void XBobjIndexFile::ReportError(int code, int subcode, const std::string &name)
{
    if (FTable)
        FTable->ReportError(code, subcode, name);
    xbError(code, subcode, name);
}

void XBobjIndexFile::Fail(int code, int subcode, const std::string &name)
{
    ReportError(code, subcode, name);
    xbRaiseError(code, subcode, name);
}

std::int32_t XBobjIndexFile::PageAllocate()
{
    return -1;
}

std::int32_t XBobjIndexFile::NextFreeRead()
{
    return -1;
}

std::int64_t XBobjIndexFile::FileSize() const
{
    const std::int64_t size = FDisk ? FDisk->FileSize() : 0;
    return FStage ? std::max(size, FStage->End) : size;
}

std::int32_t XBobjIndexFile::FileUnits(std::int32_t unitBytes)
{
    const std::int64_t size = FileSize();
    return static_cast<std::int32_t>((size + unitBytes - 1) / unitBytes);
}

std::int32_t XBobjIndexFile::FileEnd(std::int32_t alignBytes)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{FileUnits(alignBytes)} * alignBytes,
                                                             INT32_MAX));
}

std::int32_t XBobjIndexFile::TakeNextFree(std::int32_t step, std::int32_t last)
{
    if (FNextFree < 0)
        NextFreeRead();
    if (FNextFree > last)
        Fail(xbeIndexUnusable, xbNoSubCode, FFileName);
    const std::int32_t page = FNextFree;
    FNextFree += step;
    return page;
}

std::uint32_t XBobjIndexFile::NextFreeForHeader()
{
    return static_cast<std::uint32_t>(std::max(FNextFree, FileUnits(PageSize())));
}

void XBobjIndexFile::KeepNextFree(std::int32_t headerAt, std::int32_t field)
{
    XBO_DiskFile *disk = DiskFile();
    // A file this program has not written to is left as it is.
    if (!disk || !disk->ReadWrite() || !FWritten || FDamaged)
        return;
    // A file held alone grows only by the pages taken here.
    if (!disk->Shared() && FNextFree < 0 && FNextFreeKept)
        return;
    const std::uint32_t next = NextFreeForHeader();
    std::uint8_t b[512];
    // Another program may have moved it on.
    if (disk->Shared()) {
        if (!BlockRead(headerAt, b, sizeof b))
            return;
        FHeaderNextFree = xbGetLE32(b + field);
    }
    FNextFreeKept = true;
    if (FHeaderNextFree >= next)
        return;
    if (!disk->Shared() && !BlockRead(headerAt, b, sizeof b))
        return;
    xbPutLE32(b + field, next);
    BlockWrite(headerAt, b, sizeof b);
    FHeaderNextFree = next;
}

bool XBobjIndexFile::OpenOnlyOrder(std::unique_ptr<XBobjIndexTag> tag)
{
    if (FDisk->FileSize() == 0) {
        FNextFree = 0;
        FOpened = true;
        return true;
    }
    try {
        XBobjIndexTag *t = tag.release();
        FTags.Add(t);
        if (!t->HeaderRead())
            return false;
        NextFreeRead();
        FOpened = true;
    } catch (const std::exception &) {
        FOpened = false;
    }
    return false;
}

int XBobjIndexFile::ReplaceOnlyOrder(std::unique_ptr<XBobjIndexTag> tag, const std::string &keyExpression,
                                     bool unique, bool ascending, const std::string &forExpression,
                                     const std::function<void()> &emptied)
{
    if (!FDisk)
        return 0;
    if (!tag->Define(keyExpression, unique, ascending, forExpression))
        return 0;
    // A damaged file's pages go unwritten.
    if (!FDamaged && FOpened)
        for (XBobjIndexTag *old : FTags)
            old->TagRelease();
    // The new order is built aside from an empty file and replaces the old
    // one whole; should the build fail, the old order stays, in the file and
    // in memory (RebuildAside reads it again).
    std::vector<std::unique_ptr<XBobjIndexTag>> former;
    RebuildAside(0, [&] {
        while (FTags.Count() > 0)
            former.emplace_back(FTags.Extract(0));
        XBobjIndexTag *t = tag.release();
        FTags.Add(t);
        FNextFree = 0;
        FHeaderNextFree = 0;
        try {
            if (emptied)
                emptied();
            t->Create();
        } catch (...) {
            FTags.Clear();
            for (auto &old : former)
                FTags.Add(old.release());
            former.clear();
            throw;
        }
    });
    FOpened = true;
    return 1;
}

const std::string &XBobjIndexFile::ReadKey() const
{
    static const std::string none;
    return FTable ? FTable->ReadPassword() : none;
}

std::string XBobjIndexFile::WriteKey() const
{
    return FWriteWithReadKey ? ReadKey() : (FTable ? FTable->WritePassword() : std::string());
}

bool XBobjIndexFile::BlockRead(std::int32_t position, void *buffer, std::int32_t length)
{
    if (!FDisk || position < 0 || length < 0)
        return false;
    std::int32_t got = FDisk->ReadAt(position, buffer, length);
    if (FStage) {
        // What the change wrote over the file, and past its end.
        auto *bytes = static_cast<std::uint8_t *>(buffer);
        got = std::max(got, 0);
        std::memset(bytes + got, 0, static_cast<size_t>(length - got));
        const std::int64_t from = position, to = from + length;
        for (const auto &[at, written] : FStage->Writes) {
            const std::int64_t lo = std::max<std::int64_t>(from, at);
            const std::int64_t hi = std::min<std::int64_t>(to, at + static_cast<std::int64_t>(written.size()));
            if (lo >= hi)
                continue;
            std::memcpy(bytes + (lo - from), written.data() + (lo - at), static_cast<size_t>(hi - lo));
            if (lo <= from + got)
                got = std::max(got, static_cast<std::int32_t>(hi - from));
        }
    }
    const std::string &key = ReadKey();
    if (!key.empty()) {
        auto *bytes = static_cast<std::uint8_t *>(buffer);
        for (std::int32_t at = 0; at < length; at += kScrambleBlock)
            xbEncryptBuffer(key, bytes + at, bytes + at, 0, std::min(kScrambleBlock, length - at));
    }
    return got == length;
}

bool XBobjIndexFile::BlockWrite(std::int32_t position, const void *buffer, std::int32_t length)
{
    if (!FDisk || position < 0 || length < 0)
        return false;
    // Nothing more goes into a file found damaged.
    if (FDamaged)
        Fail(xbeIndexUnusable, xbNoSubCode, FDisk->FileName());
    const std::string key = WriteKey();
    const auto *bytes = static_cast<const std::uint8_t *>(buffer);
    if (key.empty()) {
        RawWrite(position, bytes, length);
        return true;
    }
    std::vector<std::uint8_t> copy(static_cast<size_t>(length));
    for (std::int32_t at = 0; at < length; at += kScrambleBlock)
        xbEncryptBuffer(key, bytes + at, copy.data() + at, 1, std::min(kScrambleBlock, length - at));
    RawWrite(position, copy.data(), length);
    return true;
}

void XBobjIndexFile::RawWrite(std::int32_t position, const std::uint8_t *bytes, std::int32_t length)
{
    FWritten = true;
    // A page holding the mark's byte carries a session's mark.
    if (FSessionMarked) [[unlikely]] {
        const std::int32_t markAt = ChangeMarkOffset();
        if (markAt >= position && markAt < position + length) {
            std::vector<std::uint8_t> carried(bytes, bytes + length);
            PutChangeMark(carried.data(), position, length, true);
            const TxbFlagScope plain(FSessionMarked, false);
            RawWrite(position, carried.data(), length);
            return;
        }
    }
    if (!FStage) {
        FDisk->WriteAt(position, bytes, length);
        return;
    }
    // A page written again in the same change replaces what it wrote.
    auto &writes = FStage->Writes;
    auto same = std::find_if(writes.begin(), writes.end(), [&](const auto &w) {
        return w.first == position && static_cast<std::int32_t>(w.second.size()) == length;
    });
    if (same != writes.end())
        same->second.assign(bytes, bytes + length);
    else
        writes.emplace_back(position, std::vector<std::uint8_t>(bytes, bytes + length));
    FStage->End = std::max<std::int64_t>(FStage->End, static_cast<std::int64_t>(position) + length);
}

void XBobjIndexFile::SaveState()
{
    FStage->NextFree = FNextFree;
    FStage->HeaderNextFree = FHeaderNextFree;
    FStage->NextFreeKept = FNextFreeKept;
    FStage->Written = FWritten;
    for (XBobjIndexTag *tag : FTags)
        tag->SaveState();
}

void XBobjIndexFile::RestoreState()
{
    FNextFree = FStage->NextFree;
    FHeaderNextFree = FStage->HeaderNextFree;
    FNextFreeKept = FStage->NextFreeKept;
    FWritten = FStage->Written;
    for (XBobjIndexTag *tag : FTags)
        tag->RestoreState();
}

void XBobjIndexFile::StageChange()
{
    if (!FDisk)
        return;
    if (!FOpened)
        Fail(xbeIndexUnusable, xbNoSubCode, FDisk->FileName());
    // A shared file is looked at again under its header lock: another
    // writer's change that was never finished or put back left its mark.
    if (!FDamaged && FDisk->Shared() && ChangeMarked())
        MarkDamaged();
    if (FDamaged)
        throw EXBaseError(xbFormat(SxbIndexDamaged, {FDisk->FileName()}));
    FStage = std::make_unique<TxbStagedChange>();
    SaveState();
}

namespace {

// The staged writes as runs that do not overlap, in file order, each holding
// what the last write to its bytes put there.
std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>
MergeWrites(const std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> &writes)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const auto &[at, bytes] : writes)
        if (!bytes.empty())
            spans.emplace_back(at, at + static_cast<std::int64_t>(bytes.size()));
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> runs;
    std::int64_t runEnd = -1;
    for (const auto &[from, to] : spans) {
        if (runs.empty() || from > runEnd) {
            runs.emplace_back(from, std::vector<std::uint8_t>());
            runEnd = from;
        }
        runEnd = std::max(runEnd, to);
        runs.back().second.resize(static_cast<size_t>(runEnd - runs.back().first));
    }
    for (const auto &[at, bytes] : writes) {
        if (bytes.empty())
            continue;
        auto run = std::upper_bound(runs.begin(), runs.end(), static_cast<std::int64_t>(at),
                                    [](std::int64_t v, const auto &r) { return v < r.first; });
        --run;
        std::memcpy(run->second.data() + (at - run->first), bytes.data(), bytes.size());
    }
    return runs;
}

} // namespace

void XBobjIndexFile::JoinWrite(TxbRollbackJournal &journal, int role)
{
    if (!FStage || !FDisk || FStage->Committed || FStage->Writes.empty())
        return;
    XBO_DiskFile &disk = *FDisk;
    disk.BeginUndo();
    journal.Join(disk, role);
    FStage->Runs = MergeWrites(FStage->Writes);
    FStage->Merged = true;
    FStage->Journaled = true;
    const std::int64_t size = disk.CurrentSize();
    const bool overwrites = std::any_of(FStage->Runs.begin(), FStage->Runs.end(),
                                        [&](const auto &run) { return run.first < size; });
    if (!overwrites)
        return;
    const std::int32_t markAt = ChangeMarkOffset();
    if (markAt >= 0 && markAt < size) {
        // A file held alone takes its mark for the session with this
        // change: the journal lists it first (before its first writing).
        if (!disk.Shared() && !FSessionMarked) {
            journal.List(disk);
            FStage->ListedForMark = true;
        }
        // The mark's byte, or the scrambled piece that holds it, as the
        // commit will write it: first, whole (the pages below keep only
        // the bytes they change).
        if (WriteKey().empty()) {
            disk.KeepAhead(markAt, 1);
        } else {
            const std::int64_t piece = markAt / kScrambleBlock * kScrambleBlock;
            disk.KeepAhead(piece, std::min<std::int64_t>(kScrambleBlock, size - piece));
        }
    }
    for (const auto &[at, bytes] : FStage->Runs)
        if (at < size)
            disk.KeepAhead(at, std::min<std::int64_t>(size, at + static_cast<std::int64_t>(bytes.size())) - at,
                           bytes.data());
    journal.Require();
}

void XBobjIndexFile::CommitChange()
{
    if (!FStage || FStage->Committed)
        return;
    FStage->Committed = true;
    const auto runs = FStage->Merged ? std::move(FStage->Runs) : MergeWrites(FStage->Writes);
    FStage->Runs.clear();
    FStage->Writes.clear();
    FStage->End = 0;
    if (runs.empty())
        return;
    XBO_DiskFile &disk = *FDisk;
    disk.BeginUndo();
    const std::int64_t size = disk.CurrentSize();
    const auto write = [&](std::int64_t at, const std::uint8_t *bytes, std::int64_t count) {
        disk.WriteAt(static_cast<std::int32_t>(at), bytes, static_cast<std::int32_t>(count));
    };
    // First the pages the file did not have: nothing points at them yet, and
    // a disk that is full or a file that may not grow fails here, before
    // anything is written over.
    for (const auto &[at, bytes] : runs) {
        const std::int64_t to = at + static_cast<std::int64_t>(bytes.size());
        if (to > size) {
            const std::int64_t from = std::max(at, size);
            write(from, bytes.data() + (from - at), to - from);
        }
    }
    // Then, with the mark set that says a change is being written, the pages
    // written over, and the mark cleared (under the journal: once the whole
    // record write is, FinishChange). Mark and clearing are writes of their
    // own, a byte each (a byte is never written in part); a page that holds
    // the mark's byte (a header) carries the mark, so that one written in
    // part never clears it.
    const std::int32_t markAt = ChangeMarkOffset();
    bool overwrites = false;
    for (const auto &run : runs)
        overwrites = overwrites || run.first < size;
    bool marked = overwrites && markAt >= 0 && markAt < size;
    if (FStage->Journaled && !disk.Shared()) {
        // Held alone: the mark is set once, listed by the journal first,
        // and stays until the file is closed.
        if (marked && !FSessionMarked) {
            WriteChangeMark(true);
            FSessionMarked = FStage->SessionMarkSet = true;
            FMarkedFile = disk.Identity();
        }
        marked = FSessionMarked;
    } else {
        if (marked)
            WriteChangeMark(true);
        FStage->Marked = marked;
    }
    for (const auto &[at, bytes] : runs) {
        if (at >= size)
            continue;
        const std::int64_t count = std::min<std::int64_t>(size, at + static_cast<std::int64_t>(bytes.size())) - at;
        if (marked && markAt >= at && markAt < at + count) {
            std::vector<std::uint8_t> carried(bytes.begin(), bytes.begin() + count);
            PutChangeMark(carried.data(), at, count, true);
            write(at, carried.data(), count);
        } else {
            write(at, bytes.data(), count);
        }
    }
    if (marked && !FStage->Journaled)
        WriteChangeMark(false);
}

void XBobjIndexFile::RefuseIfDamaged() const
{
    if (FDamaged)
        throw EXBaseError(xbFormat(SxbIndexDamagedRead, {FDisk ? FDisk->FileName() : FFileName}));
}

void XBobjIndexFile::FinishChange()
{
    if (!FStage || !FStage->Journaled || !FStage->Marked)
        return;
    WriteChangeMark(false);
    FStage->Marked = false;
}

void XBobjIndexFile::TakeBackLeftWrite(bool readTags)
{
    if (!FDisk || !FTable)
        return;
    TxbRollbackJournal *journal = FTable->RollbackJournal();
    if (!journal)
        return;
    // A mark the journal vouches for (a session's, its bytes back) is
    // cleared as part of the putting back.
    const bool put = journal->PutBackIndex(
        *FDisk, [this] { return ChangeMarked(); },
        [this] {
            if (ChangeMarked())
                WriteChangeMark(false, true);
        });
    if (put && readTags)
        ReadTagsAgain();
}

void XBobjIndexFile::UndoChange() noexcept
{
    if (!FStage)
        return;
    // The bytes go back first: the tags find their places again in the
    // file as it was.
    bool lost = false;
    if (FStage->Committed && FDisk && FDisk->UndoKept()) {
        // The mark goes on first: a change written whole and not let put
        // back is no more sound than one written in part (the table goes
        // back without it). Putting everything back clears it again: the
        // first byte the change wrote over was the mark's. A change that
        // wrote over nothing (it failed while the file grew) needs none.
        if (ChangeMarkOffset() >= 0 && FDisk->UndoPoint() > 0) {
            try {
                FDisk->WriteOutsideUndo([&] { WriteChangeMark(true); });
            } catch (...) {
            }
        }
        lost = FDisk->RollBack() == XBO_DiskFile::TxbUndone::Failed;
    }
    FStage->Writes.clear();
    FStage->End = 0;
    try {
        RestoreState();
    } catch (...) {
    }
    // The session mark this change set went back with its bytes.
    if (FStage->ListedForMark && !lost) {
        FSessionMarked = false;
        if (FDisk && FDisk->Journal())
            FDisk->Journal()->Unlist(FDisk->Identity());
    }
    FStage.reset();
    // What could not be put back leaves the change mark set on disk as well.
    if (lost)
        MarkDamaged();
}

void XBobjIndexFile::DropChange() noexcept
{
    UndoChange();
}

void XBobjIndexFile::EndChange() noexcept
{
    if (FDisk)
        FDisk->EndUndo();
    FStage.reset();
}

void XBobjIndexFile::PutChangeMark(std::uint8_t *bytes, std::int64_t at, std::int64_t count, bool on)
{
    const std::int64_t markAt = ChangeMarkOffset();
    const std::uint8_t mark = on ? kChangeMark : 0;
    const std::string writeKey = WriteKey();
    if (writeKey.empty()) {
        bytes[markAt - at] = mark;
        return;
    }
    // Scrambled: the 512-byte piece that holds it (pieces start at the
    // page), unscrambled and scrambled again.
    const std::int64_t piece = at + (markAt - at) / kScrambleBlock * kScrambleBlock;
    const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(kScrambleBlock, at + count - piece));
    std::uint8_t *p = bytes + (piece - at);
    if (const std::string readKey = ReadKey(); !readKey.empty())
        xbEncryptBuffer(readKey, p, p, 0, length);
    p[markAt - piece] = mark;
    xbEncryptBuffer(writeKey, p, p, 1, length);
}

void XBobjIndexFile::WriteChangeMark(bool on, bool putBack)
{
    const std::int32_t markAt = ChangeMarkOffset();
    const auto write = [&](std::int32_t at, const std::uint8_t *bytes, std::int32_t count) {
        if (putBack)
            FDisk->PutBackAt(at, bytes, count);
        else
            FDisk->WriteAt(at, bytes, count);
    };
    if (WriteKey().empty()) {
        const std::uint8_t mark = on ? kChangeMark : 0;
        write(markAt, &mark, 1);
        return;
    }
    const std::int32_t piece = markAt / kScrambleBlock * kScrambleBlock;
    std::uint8_t b[kScrambleBlock] = {};
    const std::int32_t got = std::max(FDisk->ReadAt(piece, b, kScrambleBlock), 0);
    PutChangeMark(b, piece, got, on);
    write(piece, b, got);
}

void XBobjIndexFile::EndSession()
{
    if (WritesBack() && !FStage)
        EndSessionMark(true);
}

void XBobjIndexFile::EndSessionMark(bool clearMark)
{
    if (!FSessionMarked)
        return;
    if (clearMark)
        WriteChangeMark(false);
    FSessionMarked = false;
    if (FTable && FTable->RollbackJournal())
        FTable->RollbackJournal()->Unlist(FMarkedFile);
}

void XBobjIndexFile::ClearChangeMark()
{
    if (!FDisk || !FDisk->ReadWrite())
        return;
    FDisk->ClearDamage();
    if (ChangeMarked())
        WriteChangeMark(false);
}

bool XBobjIndexFile::ChangeMarked()
{
    const std::int32_t markAt = ChangeMarkOffset();
    if (!FDisk || markAt < 0)
        return false;
    const std::int32_t piece = markAt / kScrambleBlock * kScrambleBlock;
    std::uint8_t b[kScrambleBlock] = {};
    const std::int32_t got = std::max(FDisk->ReadAt(piece, b, kScrambleBlock), 0);
    if (markAt - piece >= got)
        return false;
    if (const std::string readKey = ReadKey(); !readKey.empty())
        xbEncryptBuffer(readKey, b, b, 0, got);
    return b[markAt - piece] == kChangeMark;
}

void XBobjIndexFile::Rebuild() {}

bool XBobjIndexFile::FileRename(const std::string &newName)
{
    if (!FDisk)
        return false;
    namespace fs = std::filesystem;
    fs::path target(newName);
    target.replace_extension(fs::path(FFileName).extension());
    if (!target.has_parent_path())
        target = fs::path(FDisk->FileName()).parent_path() / target;
    if (!FDisk->Rename(target.string()))
        return false;
    FFileName = fs::path(FDisk->FileName()).filename().string();
    FJournalPath = xbIndexJournalPath(FDisk->FileName());
    return true;
}

bool XBobjIndexFile::RecordChanged(std::int32_t recNo, bool append)
{
    FNextFree = -1;
    for (XBobjIndexTag *tag : FTags)
        tag->KeyUpdate(recNo, append);
    return true;
}

bool XBobjIndexFile::ChangedByOther()
{
    return false;
}

void XBobjIndexFile::SetLockProtocol(TxbLokProtocol protocol)
{
    FLockProtocol = protocol;
}

void XBobjIndexFile::LinkPatch(std::int32_t, std::int32_t, std::int32_t) {}

void XBobjIndexFile::Close()
{
    UndoChange();
    if (WritesBack())
        for (XBobjIndexTag *tag : FTags)
            tag->TagRelease();
    // A file found damaged keeps its mark, and the journal its word on it.
    if (WritesBack())
        EndSessionMark(true);
    FSessionMarked = false;
    FDisk.reset();
}

void XBobjIndexFile::MarkProduction()
{
    if (!FTable || !FTable->ReadWrite() || FTable->ProductionIndex())
        return;
    if (SysCompareText(xbFileStem(FFileName), xbFileStem(FTable->FileName()), true) == 0)
        FTable->SetProductionIndex(true);
}

void XBobjIndexFile::CloseQuietly() noexcept
{
    try {
        Close();
    } catch (...) {
    }
}

bool XBobjIndexFile::OpenDiskFile(const std::string &fileName, bool overwrite, bool create, bool readWrite,
                                  bool shared, const std::string &defaultExtension)
{
    namespace fs = std::filesystem;
    fs::path path(xbTrimSpaces(fileName));
    std::string name = xbAsciiUpper(path.filename().string());
    name = xbDefaultExt(name, defaultExtension);
    FFileName = name;
    fs::path full = path.parent_path() / name;
    if (!path.has_parent_path() && FTable)
        full = fs::path(FTable->FileName()).parent_path() / name;
    std::error_code ec;
    if (create && !overwrite && fs::exists(full, ec))
        create = false;
    FDisk = std::make_unique<XBO_DiskFile>(full.string(), readWrite || create, shared);
    if (create) {
        FDisk->CreateNew();
        FJournalPath = xbIndexJournalPath(FDisk->FileName());
        // What a rebuild of the file it replaces left goes with it.
        std::filesystem::remove(FJournalPath, ec);
    } else if (FDisk->Exists()) {
        FDisk->OpenFile();
        FJournalPath = xbIndexJournalPath(FDisk->FileName());
        SettleJournal();
        // A record write of the table stopped half-way goes back before
        // the file is read.
        TakeBackLeftWrite(false);
    } else {
        FDisk.reset();
    }
    // Pages are read through a mapping: a seek reads a page at every level
    // of the tree.
    if (FDisk)
        FDisk->MapFile(FDisk->FileSize());
    return FDisk != nullptr;
}

TxbLockRange XBobjIndexFile::HeaderLockRange() const
{
    return xbIndexHeaderLockRange(FLockProtocol);
}

bool XBobjIndexFile::LockHeader()
{
    if (!FDisk || !FDisk->Shared())
        return true;
    const TxbLockRange range = HeaderLockRange();
    if (!FDisk->WaitForRange(range.Offset, range.Length))
        LockFailed();
    // Another process's rebuild that ended part-way is finished before
    // anything is written on top of it, and a record write it left half
    // done put back; the tags then take the file as it is now.
    try {
        TakeBackLeftWrite(true);
    } catch (...) {
        FDisk->Unlock();
        throw;
    }
    if (JournalLeft()) {
        FDisk->Unlock();
        if (SettleJournal())
            ReadTagsAgain();
        if (!FDisk->WaitForRange(range.Offset, range.Length))
            LockFailed();
    } else {
        FollowRebuild();
    }
    return true;
}

bool XBobjIndexFile::FollowRebuild()
{
    if (FFollowing)
        return false;
    const TxbFlagScope following(FFollowing, true);
    return FindMovedTags();
}

void XBobjIndexFile::LockFailed()
{
    SysSetLastError(FDisk->Error());
    throw EXBaseError(xbFormat(SxbLockError, {std::to_string(FDisk->Error()), FDisk->FileName()}));
}

void XBobjIndexFile::ReadTagsAgain()
{
    FNextFree = -1;
    for (XBobjIndexTag *tag : FTags)
        if (!tag->ReadHeaderAgain(tag->HeaderPage()))
            FDamaged = true;
}

bool XBobjIndexFile::UnlockHeader()
{
    return !FDisk || FDisk->Unlock();
}

XBobjIndexTag *XBobjIndexFile::TagByIndex(int index) const
{
    return index >= 0 && index < FTags.Count() ? FTags.Items(index) : nullptr;
}

XBobjIndexTag *XBobjIndexFile::TagByName(const std::string &name) const
{
    for (XBobjIndexTag *tag : FTags)
        if (SysCompareText(tag->TagName(), name, true) == 0)
            return tag;
    return nullptr;
}

bool XBobjIndexFile::NameMatches(const std::string &fileName) const
{
    const std::string name = std::filesystem::path(xbTrimSpaces(fileName)).filename().string();
    return SysCompareText(name, FFileName, true) == 0;
}

void XBobjIndexFile::CheckTagDefinition(const std::string &tagName, const std::string &keyExpression,
                                        const std::string &forExpression) const
{
    const TxbIndexTagLimits limits = TagLimits();
    if (limits.TagName > 0 && static_cast<std::int32_t>(tagName.size()) > limits.TagName)
        throw EXBaseError(xbFormat(SxbTagNameTooLong, {tagName, std::to_string(limits.TagName)}));
    if (limits.KeyExpression > 0 && static_cast<std::int32_t>(keyExpression.size()) > limits.KeyExpression)
        throw EXBaseError(xbFormat(SxbKeyExprTooLong, {std::to_string(limits.KeyExpression), keyExpression}));
    if (limits.ForExpression > 0 && static_cast<std::int32_t>(forExpression.size()) > limits.ForExpression)
        throw EXBaseError(xbFormat(SxbForExprTooLong, {std::to_string(limits.ForExpression), forExpression}));
}

void xbLockIndexFiles(const std::vector<XBobjIndexFile *> &files)
{
    size_t taken = 0;
    try {
        for (; taken < files.size(); ++taken)
            files[taken]->LockHeader();
    } catch (...) {
        for (size_t i = 0; i < taken; ++i) {
            try {
                files[i]->UnlockHeader();
            } catch (...) {
            }
        }
        SysSetLastError(xbeLockViolation);
        throw;
    }
}

void xbUnlockIndexFiles(const std::vector<XBobjIndexFile *> &files)
{
    for (XBobjIndexFile *file : files)
        file->UnlockHeader();
}
