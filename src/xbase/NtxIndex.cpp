#include "xbase/NtxIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/Trim.h"
#include "xbase/Dates.h"
#include "xbase/Messages.h"
#include "xbase/TableLink.h"
#include "xbase/ErrorTable.h"
#include "xbase/Fields.h"

// ---------------------------------------------------------------- geometry and header

TxbNTXGeometry TxbNTXGeometry::ForKeyLength(std::int32_t keyLength)
{
    TxbNTXGeometry g;
    g.KeyLength = keyLength;
    g.ItemSize = keyLength + 8;
    g.MaxKeys = 2 * (((1020 / (g.ItemSize + 2)) - 1) / 2);
    g.HalfPage = g.MaxKeys / 2;
    return g;
}

bool TxbNTXGeometry::Usable() const
{
    return KeyLength > 0 && ItemSize == KeyLength + 8 && MaxKeys >= 2 &&
           SlotOffset(MaxKeys + 1) <= xbNTXPageSize;
}

void TxbNTXHeader::Encode(std::uint8_t *page) const
{
    std::memset(page, 0, xbNTXPageSize);
    const bool hasFor = !ForExpression.empty();
    xbPutLE16(page + xbNTXHdrSignature, hasFor ? xbNTXSignatureFor : xbNTXSignature);
    xbPutLE16(page + xbNTXHdrVersion, Version);
    xbPutLE32(page + xbNTXHdrRoot, Root);
    xbPutLE16(page + xbNTXHdrItemSize, static_cast<std::uint32_t>(Geometry.ItemSize));
    xbPutLE16(page + xbNTXHdrKeyLength, static_cast<std::uint32_t>(Geometry.KeyLength));
    xbPutLE16(page + xbNTXHdrDecimals, Decimals);
    xbPutLE16(page + xbNTXHdrMaxKeys, static_cast<std::uint32_t>(Geometry.MaxKeys));
    xbPutLE16(page + xbNTXHdrHalfPage, static_cast<std::uint32_t>(Geometry.HalfPage));
    std::memcpy(page + xbNTXHdrExpression, KeyExpression.data(),
                std::min<size_t>(KeyExpression.size(), xbNTXMaxExpression));
    page[xbNTXHdrUnique] = Unique ? 1 : 0;
    page[xbNTXHdrDescending] = Descending ? 1 : 0;
    if (hasFor)
        std::memcpy(page + xbNTXHdrFor, ForExpression.data(),
                    std::min<size_t>(ForExpression.size(), xbNTXMaxForExpression));
}

void TxbNTXHeader::Decode(const std::uint8_t *page)
{
    Signature = xbGetLE16(page + xbNTXHdrSignature);
    Version = xbGetLE16(page + xbNTXHdrVersion);
    Root = xbGetLE32(page + xbNTXHdrRoot);
    Geometry.ItemSize = xbGetLE16(page + xbNTXHdrItemSize);
    Geometry.KeyLength = xbGetLE16(page + xbNTXHdrKeyLength);
    Decimals = xbGetLE16(page + xbNTXHdrDecimals);
    Geometry.MaxKeys = xbGetLE16(page + xbNTXHdrMaxKeys);
    Geometry.HalfPage = xbGetLE16(page + xbNTXHdrHalfPage);
    KeyExpression = xbTextAt(page + xbNTXHdrExpression, xbNTXMaxExpression + 1);
    Unique = (page[xbNTXHdrUnique] & 1) != 0;
    Descending = ((page[xbNTXHdrDescending] | page[xbNTXHdrDescendingOld]) & 1) != 0;
    ForExpression = (Signature & 1) ? xbTextAt(page + xbNTXHdrFor, xbNTXMaxForExpression + 1) : std::string();
}

// ---------------------------------------------------------------- pages

void xbNTXPageInit(const TxbNTXGeometry &g, std::uint8_t *page)
{
    std::memset(page, 0, xbNTXPageSize);
    for (std::int32_t i = 0; i <= g.MaxKeys; ++i)
        xbPutLE16(page + 2 + 2 * i, static_cast<std::uint32_t>(g.SlotOffset(i)));
}

void xbNTXPutItem(const TxbNTXGeometry &g, std::uint8_t *page, std::int32_t slot, std::uint32_t child,
                  std::uint32_t recNo, std::string_view key)
{
    std::uint8_t *p = page + g.SlotOffset(slot);
    xbPutLE32(p, child);
    xbPutLE32(p + 4, recNo);
    const size_t n = std::min(key.size(), static_cast<size_t>(g.KeyLength));
    if (n)
        std::memcpy(p + 8, key.data(), n);
    std::memset(p + 8 + n, ' ', static_cast<size_t>(g.KeyLength) - n);
}

void xbNTXSetCount(std::uint8_t *page, std::int32_t count)
{
    xbPutLE16(page, static_cast<std::uint32_t>(count));
}

std::int32_t xbNTXCount(const std::uint8_t *page)
{
    return xbGetLE16(page);
}

const std::uint8_t *xbNTXItem(const TxbNTXGeometry &g, const std::uint8_t *page, std::int32_t i)
{
    const std::int32_t offset = xbGetLE16(page + 2 + 2 * i);
    if (offset < 2 || offset + g.ItemSize > xbNTXPageSize)
        return nullptr;
    return page + offset;
}

bool xbNTXOffsetsInside(const TxbNTXGeometry &g, const std::uint8_t *page, std::int32_t items)
{
    // Each offset o must hold 2 <= o <= last. Four at a time in one word:
    // a lane of 1024 or more shows in its top six bits; below that, adding
    // 0x8000 - (last + 1) sets a lane's top bit exactly when o > last, and
    // taking 2 from the lane with its top bit set clears it exactly when
    // o < 2 (no lane carries into the next).
    const std::int32_t last = xbNTXPageSize - g.ItemSize;
    if (last < 2)
        return items == 0;
    std::int32_t i = 0;
    if (std::endian::native == std::endian::little && last < xbNTXPageSize) {
        constexpr std::uint64_t ones = 0x0001000100010001ULL, tops = 0x8000800080008000ULL;
        static_assert(xbNTXPageSize == 1024);
        const std::uint64_t above = static_cast<std::uint64_t>(0x8000 - (last + 1)) * ones;
        std::uint64_t bad = 0;
        for (; i + 4 <= items; i += 4) {
            std::uint64_t w;
            std::memcpy(&w, page + 2 + 2 * i, 8);
            bad |= (w & 0xFC00FC00FC00FC00ULL) | ((w + above) & tops) | (~((w | tops) - 2 * ones) & tops);
        }
        if (bad)
            return false;
    }
    for (; i < items; ++i) {
        const std::int32_t offset = xbGetLE16(page + 2 + 2 * i);
        if (offset < 2 || offset > last)
            return false;
    }
    return true;
}

std::string_view xbNTXItemKey(const TxbNTXGeometry &g, const std::uint8_t *item)
{
    return platform::TrimRight(
        std::string_view(reinterpret_cast<const char *>(item + 8), static_cast<size_t>(g.KeyLength)));
}

bool xbNTXPageRead(const TxbNTXGeometry &g, const std::uint8_t *page, bool &interior, std::uint32_t &rightChild,
                   const TxbNTXItemVisitor &each)
{
    interior = false;
    rightChild = 0;
    const std::int32_t count = xbGetLE16(page);
    if (!g.Usable() || count > g.MaxKeys)
        return false;
    const std::uint8_t *first = xbNTXItem(g, page, 0);
    if (!first) {
        // A page of zero bytes, as some programs write an empty root: no
        // offsets, no keys.
        return count == 0;
    }
    interior = xbGetLE32(first) != 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t *p = xbNTXItem(g, page, i);
        if (!p || !each(xbNTXItemKey(g, p), xbGetLE32(p), xbGetLE32(p + 4)))
            return false;
    }
    if (interior) {
        const std::uint8_t *p = xbNTXItem(g, page, count);
        if (!p)
            return false;
        rightChild = xbGetLE32(p);
    }
    return true;
}

bool xbNTXPageDecode(const TxbNTXGeometry &g, const std::uint8_t *page, TxbNTXPage &out)
{
    out.Items.clear();
    return xbNTXPageRead(g, page, out.Interior, out.RightChild,
                         [&out](std::string_view key, std::uint32_t child, std::uint32_t recNo) {
                             out.Items.push_back({child, recNo, std::string(key)});
                             return true;
                         });
}

// ---------------------------------------------------------------- key forms

std::string xbNTXNumericKey(double value, std::int32_t width, std::int32_t decimals)
{
    if (width <= 0)
        return std::string();
    decimals = std::max(0, decimals);
    char text[xbMaxFormatLength + 2];
    int length = std::isnan(value) ? -1 : xbFormatFixedTo(std::fabs(value), decimals, text);
    const bool negative =
        value < 0 && length > 0 && std::any_of(text, text + length, [](char c) { return c != '0' && c != '.'; });
    if (length < 0 && !std::isinf(value))
        length = xbFormatFixedTo(0.0, decimals, text);
    std::string key(static_cast<size_t>(width), '0');
    if (length <= 0 || length > width) {
        // Too wide for the key: the highest value the key can show, so that
        // the order is kept.
        key.assign(static_cast<size_t>(width), '9');
        if (decimals > 0 && decimals + 1 < width)
            key[static_cast<size_t>(width - decimals - 1)] = '.';
    } else {
        std::memcpy(key.data() + (width - length), text, static_cast<size_t>(length));
    }
    if (negative)
        for (char &c : key)
            if (c >= '0' && c <= '9')
                c = static_cast<char>(92 - c);
    return key;
}

std::string xbNTXDateKey(std::int32_t julianDay)
{
    // Eight blanks for no date, as other programs of this format write it.
    return xbDBFDate().ToStorage(julianDay);
}

// ---------------------------------------------------------------- build

XBobjSortNTX::XBobjSortNTX(const TxbNTXGeometry &geometry, bool unique, bool ascending,
                           const unsigned char *collation)
    : TxbSort(geometry.KeyLength + 1, unique, ascending, collation), FGeometry(geometry)
{
}

std::int32_t XBobjSortNTX::PageFill(std::int32_t n, std::int32_t m)
{
    if (m <= 0)
        return 1;
    const std::int32_t pages = n / m + 1;
    return n / pages + (n % pages ? 1 : 0);
}

XBobjSortNTX::Level &XBobjSortNTX::LevelAt(std::int32_t level)
{
    if (level >= xbNTXMaxLevels)
        throw EXBaseError("Index tree deeper than " + std::to_string(xbNTXMaxLevels) + " levels");
    while (static_cast<std::int32_t>(FLevels.size()) <= level) {
        Level l;
        l.Page.resize(xbNTXPageSize);
        xbNTXPageInit(FGeometry, l.Page.data());
        FLevels.push_back(std::move(l));
    }
    return FLevels[static_cast<size_t>(level)];
}

void XBobjSortNTX::Place(Level &l, std::uint32_t child, std::uint32_t recNo, std::string_view key)
{
    xbNTXPutItem(FGeometry, l.Page.data(), l.Count, child, recNo, key);
    ++l.Count;
}

std::int32_t XBobjSortNTX::WritePage(Level &l, std::int32_t count)
{
    const std::int32_t position = FSink->NTXPageAllocate();
    xbNTXSetCount(l.Page.data(), count);
    FSink->NTXPageWrite(position, l.Page.data());
    xbNTXPageInit(FGeometry, l.Page.data());
    l.Count = 0;
    return position;
}

void XBobjSortNTX::AddAt(std::int32_t level, std::uint32_t child, std::uint32_t recNo, std::string_view key,
                         bool last)
{
    Level &l = LevelAt(level);
    if (level == 0) {
        if (l.Count < FFill || (last && l.Count < FGeometry.MaxKeys)) {
            Place(l, child, recNo, key);
            return;
        }
        if (last) {
            // The final key must not become a separator, or the last leaf
            // would stay empty: the leaf's own last key moves up instead.
            const std::uint8_t *item = l.Page.data() + FGeometry.SlotOffset(l.Count - 1);
            const std::uint32_t sepRec = xbGetLE32(item + 4);
            const std::string sep(reinterpret_cast<const char *>(item + 8), static_cast<size_t>(FGeometry.KeyLength));
            --l.Count;
            const std::int32_t page = WritePage(l, l.Count);
            AddAt(1, static_cast<std::uint32_t>(page), sepRec, sep, false);
            Place(FLevels[0], 0, recNo, key);
            return;
        }
        // A full leaf: written, and the incoming key is its separator.
        const std::int32_t page = WritePage(l, l.Count);
        AddAt(1, static_cast<std::uint32_t>(page), recNo, key, false);
        return;
    }
    if (l.Count < FFill || last) {
        // While finishing, a page takes the key of the page below it even
        // when full: it has room for one item more than the fill, and
        // closing it would leave a new page with no key but one child.
        Place(l, child, recNo, key);
        return;
    }
    // A full interior page: its last item becomes the rightmost pointer and
    // its key goes one level up.
    std::uint8_t *item = l.Page.data() + FGeometry.SlotOffset(l.Count - 1);
    const std::uint32_t upRec = xbGetLE32(item + 4);
    const std::string up(reinterpret_cast<const char *>(item + 8), static_cast<size_t>(FGeometry.KeyLength));
    std::memset(item + 4, 0, 4);
    const std::int32_t page = WritePage(l, l.Count - 1);
    AddAt(level + 1, static_cast<std::uint32_t>(page), upRec, up, false);
    Place(FLevels[static_cast<size_t>(level)], child, recNo, key);
}

std::int32_t XBobjSortNTX::Build(TxbNTXPageSink &sink, const std::function<void(std::int32_t)> &progress)
{
    FSink = &sink;
    FLevels.clear();
    const std::int32_t total = KeyCount();
    FFill = PageFill(total, FGeometry.MaxKeys);

    // One key of look-ahead tells the last key from the others.
    TxbVariant keys[2] = {TxbVariant(static_cast<std::uint16_t>(FGeometry.KeyLength + 8)),
                          TxbVariant(static_cast<std::uint16_t>(FGeometry.KeyLength + 8))};
    std::int32_t recs[2] = {0, 0};
    int cur = 0;
    if (!FirstKey(keys[cur], recs[cur])) {
        Level &l = LevelAt(0);
        return WritePage(l, 0);
    }
    for (std::int32_t taken = 1;; ++taken) {
        const bool more = NextKey(keys[1 - cur], recs[1 - cur]);
        const std::string_view bytes = keys[cur].Bytes();
        AddAt(0, 0, static_cast<std::uint32_t>(recs[cur]),
              bytes.substr(0, std::min(bytes.size(), static_cast<size_t>(FGeometry.KeyLength))), !more);
        if (progress)
            progress(taken);
        if (!more)
            break;
        cur = 1 - cur;
    }

    // Finishing: every level's page is written; each passes its last key up
    // as the rightmost pointer of the level above; the top one is the root.
    std::int32_t root = 0;
    const std::int32_t top = static_cast<std::int32_t>(FLevels.size()) - 1;
    for (std::int32_t level = 0; level <= top; ++level) {
        Level &l = FLevels[static_cast<size_t>(level)];
        std::uint8_t *item = l.Page.data() + FGeometry.SlotOffset(l.Count - 1);
        const std::uint32_t lastRec = xbGetLE32(item + 4);
        const std::string lastKey(reinterpret_cast<const char *>(item + 8), static_cast<size_t>(FGeometry.KeyLength));
        std::int32_t count = l.Count;
        if (level > 0) {
            std::memset(item + 4, 0, 4);
            --count;
        }
        const std::int32_t page = WritePage(l, count);
        if (level == top)
            root = page;
        else
            AddAt(level + 1, static_cast<std::uint32_t>(page), lastRec, lastKey, true);
    }
    FLevels.clear();
    return root;
}

// ---------------------------------------------------------------- tag

namespace {

bool AllDigits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

XBobjNTXTag::XBobjNTXTag(XBobjNTXFile *file, const std::string &tagName, std::int32_t headerPage)
    : XBobjIndexTag(file, tagName, headerPage)
{
    FKindName = "NTX";
}

XBobjNTXFile &XBobjNTXTag::File() const
{
    return *static_cast<XBobjNTXFile *>(FIndexFile);
}

int XBobjNTXTag::KeyCompare(const TxbVariant &a, const TxbVariant &b, int mode) const
{
    return CompareTextSentinel(a, b, mode);
}

void XBobjNTXTag::KeyForm(XBobjIndexKeyData &key, bool trim)
{
    switch (FKeyType) {
    case 'N':
        if (key.Kind() == xbvkNumeric || key.Kind() == xbvkDate || key.Kind() == xbvkLogical) {
            key.SetAsString(xbNTXNumericKey(key.Kind() == xbvkNumeric ? key.AsDouble() : key.AsDate(),
                                            FGeometry.KeyLength, FDecimals));
        } else if (key.Kind() == xbvkCharacter) {
            // A sought number given as text.
            bool ok = false;
            const double v = xbStrToFloat(key.AsString(), ok);
            if (ok)
                key.SetAsString(xbNTXNumericKey(v, FGeometry.KeyLength, FDecimals));
        }
        break;
    case 'D':
        if (key.Kind() == xbvkDate || key.Kind() == xbvkNumeric) {
            key.SetAsString(xbNTXDateKey(key.AsDate()));
        } else if (key.Kind() == xbvkCharacter) {
            // Storage text stays; a date in the user's display form is
            // turned into it.
            const std::string text(platform::TrimRight(key.AsString()));
            if (text == xbNTXZeroDate) {
                key.SetAsString(xbNTXDateKey(0));
            } else if (!text.empty() && !(text.size() == 8 && AllDigits(text))) {
                try {
                    key.SetAsString(xbNTXDateKey(xbDBFDate().FromText(text)));
                } catch (const EXBaseError &) {
                }
            }
        }
        break;
    default:
        if (key.Kind() != xbvkCharacter && key.Kind() != xbvkRaw)
            key.SetAsString(key.AsString());
        key.SetKind(xbvkCharacter);
        break;
    }
    XBobjIndexTag::KeyForm(key, trim);
}

void XBobjNTXTag::CompileKey()
{
    XBobjIndexTag::CompileKey();
    if (XBO_dBaseFld *table = FIndexFile->Table())
        if (TxbDBFExpUserLink *link = table->ExpLink())
            link->DefaultWidth = -1;
}

bool XBobjNTXTag::SizeKey()
{
    XBobjIndexKeyData trial(xbKeyRoom);
    if (!KeyTypeFromTrial(trial))
        return false;
    FDecimals = 0;
    switch (FKeyType) {
    case 'N': {
        FKeyLength = 18;
        FDecimals = 4;
        XBO_dBaseFld *table = FIndexFile->Table();
        const std::int32_t field = table ? table->FieldNumber(xbTrimSpaces(FKeyExpression)) : 0;
        if (field > 0) {
            FKeyLength = static_cast<std::int16_t>(table->FieldLength(field));
            FDecimals = table->FieldDecimals(field);
        }
        break;
    }
    case 'D':
        FKeyLength = 8;
        break;
    default:
        FKeyLength = static_cast<std::int16_t>(std::min<std::int32_t>(trial.AsString().size(), 32767));
        break;
    }
    return true;
}

bool XBobjNTXTag::Define(const std::string &keyExpression, bool unique, bool ascending,
                         const std::string &forExpression)
{
    XBobjIndexTag::Define(keyExpression, unique, ascending, forExpression);
    FDescending = !ascending;
    if (!SizeKey())
        return false;
    // The sort that builds the tag holds keys of up to 239 bytes (it is
    // given the key length + 1).
    if (FKeyLength < 1 || FKeyLength >= TxbSort::MaxKeyLength)
        throw EXBaseError(xbFormat(SxbIndexKeyLength,
                                   {std::to_string(FKeyLength), std::to_string(TxbSort::MaxKeyLength - 1)}));
    FGeometry = TxbNTXGeometry::ForKeyLength(FKeyLength);
    FEntrySize = static_cast<std::uint16_t>(FGeometry.ItemSize);
    FKeysPerPage = static_cast<std::uint16_t>(FGeometry.MaxKeys);
    return true;
}

void XBobjNTXTag::Create()
{
    XBobjIndexFile &file = *FIndexFile;
    if (FHeaderPage < 0)
        FHeaderPage = file.PageAllocate();
    std::vector<std::uint8_t> page(xbNTXPageSize, 0);
    file.BlockWrite(FHeaderPage, page.data(), xbNTXPageSize);
    // The tree follows the header.
    File().SetNextFree(FHeaderPage + xbNTXPageSize);
    XBO_dBaseFld *table = file.Table();
    if (table && table->RecordCount() > 0) {
        XBobjSortNTX sort(FGeometry, FUnique, FAscending, xbCollation().Order);
        FeedAndBuild(sort, [&](const auto &progress) { return sort.Build(*this, progress); });
    } else {
        FRootPage = file.PageAllocate();
        xbNTXPageInit(FGeometry, page.data());
        file.BlockWrite(FRootPage, page.data(), xbNTXPageSize);
    }
    FHeaderChanged = true;
    HeaderWrite();
}

std::int32_t XBobjNTXTag::NTXPageAllocate()
{
    return FIndexFile->PageAllocate();
}

void XBobjNTXTag::NTXPageWrite(std::int32_t position, const std::uint8_t *page)
{
    FIndexFile->BlockWrite(position, page, xbNTXPageSize);
}

bool XBobjNTXTag::RootField(std::int32_t &headerAt, std::int32_t &field) const
{
    headerAt = FHeaderPage;
    field = xbNTXHdrRoot;
    return FHeaderPage >= 0;
}

bool XBobjNTXTag::HeaderRead()
{
    FHeaderChanged = false;
    std::vector<std::uint8_t> b(xbNTXPageSize);
    XBO_DiskFile *disk = FIndexFile->DiskFile();
    if (!disk || FHeaderPage < 0 || !FIndexFile->BlockRead(FHeaderPage, b.data(), xbNTXPageSize))
        return false;
    TxbNTXHeader h;
    h.Decode(b.data());
    // Sizes that would lead page reads astray make the file unusable.
    const std::int64_t size = disk->FileSize();
    if (!h.Geometry.Usable() || h.Root == 0 || h.Root % xbNTXPageSize != 0 ||
        static_cast<std::int64_t>(h.Root) + xbNTXPageSize > size || h.KeyExpression.empty())
        return false;
    FRootPage = static_cast<std::int32_t>(h.Root);
    File().SetVersion(h.Version);
    FGeometry = h.Geometry;
    FKeyLength = static_cast<std::int16_t>(h.Geometry.KeyLength);
    FEntrySize = static_cast<std::uint16_t>(h.Geometry.ItemSize);
    FKeysPerPage = static_cast<std::uint16_t>(h.Geometry.MaxKeys);
    FDecimals = h.Decimals;
    FUnique = h.Unique;
    FAscending = !h.Descending;
    FDescending = h.Descending;
    if (h.KeyExpression != FKeyExpression || !FKeyHandler) {
        FKeyExpression = h.KeyExpression;
        CompileKey();
    }
    if (h.ForExpression != FForExpression || (!h.ForExpression.empty() && !FForHandler)) {
        FForExpression = h.ForExpression;
        CompileFor();
    }
    FHasFor = !FForExpression.empty();
    KeyTypeFromTrial();
    return true;
}

bool XBobjNTXTag::HeaderWrite()
{
    if (!FHeaderChanged)
        return false;
    TxbNTXHeader h;
    h.Version = File().Version();
    h.Root = static_cast<std::uint32_t>(FRootPage);
    h.Geometry = FGeometry;
    h.Decimals = static_cast<std::uint16_t>(FDecimals);
    h.Unique = FUnique;
    h.Descending = FDescending;
    h.KeyExpression = FKeyExpression;
    h.ForExpression = FHasFor ? FForExpression : std::string();
    std::vector<std::uint8_t> b(xbNTXPageSize);
    h.Encode(b.data());
    FIndexFile->BlockWrite(FHeaderPage, b.data(), xbNTXPageSize);
    FHeaderChanged = false;
    return true;
}

bool XBobjNTXTag::DecodePage(const std::uint8_t *buffer, XBobjIndexKey &page)
{
    return DecodeSome(buffer, page, 0, nullptr);
}

std::string_view XBobjNTXTag::StoredKey(const std::uint8_t *item) const
{
    const std::string_view text = xbNTXItemKey(FGeometry, item);
    return FKeyType == 'D' && text == xbNTXZeroDate ? std::string_view() : text;
}

bool XBobjNTXTag::StoredKeyPassed(const TxbLeafSeek &seek, const std::uint8_t *item) const
{
    return seek.PassesStored(StoredKey(item), xbvkCharacter, static_cast<std::int32_t>(xbGetLE32(item + 4)));
}

bool XBobjNTXTag::DecodeSome(const std::uint8_t *buffer, XBobjIndexKey &page, int from, const TxbLeafSeek *seek)
{
    // What xbNTXPageRead checks, item by item, for every item of the page
    // (also those left for later): the count, each item inside the page,
    // and in an interior page each child, the right one included.
    const TxbNTXGeometry &g = FGeometry;
    const std::int32_t count = xbNTXCount(buffer);
    if (!g.Usable() || count > g.MaxKeys)
        return false;
    const std::uint8_t *first = xbNTXItem(g, buffer, 0);
    // A page of zero bytes, as some programs write an empty root: no
    // offsets, no keys.
    if (!first && count != 0)
        return false;
    const bool interior = first && xbGetLE32(first) != 0;
    const std::int32_t items = interior ? count + 1 : count;
    if (!xbNTXOffsetsInside(g, buffer, items))
        return false;
    if (interior)
        for (std::int32_t i = 0; i < items; ++i) {
            const std::uint32_t child = xbGetLE32(buffer + xbGetLE16(buffer + 2 + 2 * i));
            if (child == 0 || child % xbNTXPageSize != 0)
                return false;
        }
    const auto item = [&](std::int32_t i) { return buffer + xbGetLE16(buffer + 2 + 2 * i); };
    page.Level = interior ? xbInteriorLevel : xbLeafLevel;
    page.LeftLink = page.RightLink = -1;
    // The key that bounds the page from above: for a page with a parent
    // the parent's entry for it (the separator kept there), except on the
    // rightmost leaf, which has none; for the root, when interior, a key
    // above every key. An interior page's bound carries its right pointer.
    const bool bounded = page.Parent ? interior || !OnRightmostPath(page) : interior;
    const std::int32_t entries = bounded ? count + 1 : count;
    // A seek needs only a leaf's first stored key it does not pass, found
    // by halving (the keys are in order, in the core's order of their
    // bytes unless the sought key is the one above every key); the others,
    // and the bound, wait until asked for.
    std::int32_t end = entries;
    if (seek && !interior && from == 0 && count > 0) {
        from = SeekInLeaf(
            page, *seek, count, !IsTextSentinel(*seek->Key),
            [&](std::int32_t i) { return StoredKeyPassed(*seek, item(i)); },
            [&](std::int32_t i, XBobjIndexKeyData &key) { DecodeItem(item(i), false, key); });
        end = from + 1;
    }
    for (std::int32_t i = from; i < end; ++i) {
        XBobjIndexKeyData *key = page.NewKey();
        if (i < count) {
            DecodeItem(item(i), interior, *key);
        } else if (!page.Parent) {
            SetTextSentinel(*key);
            key->Reference = static_cast<std::int32_t>(xbGetLE32(item(count)));
        } else {
            if (!Separator(page, *key)) {
                page.Add(key);
                return false;
            }
            key->Reference = interior ? static_cast<std::int32_t>(xbGetLE32(item(count))) : key->TieRecNo;
        }
        page.Add(key);
    }
    if (end < entries || page.Skipped() > 0)
        page.KeepRest(buffer, xbNTXPageSize, entries);
    return true;
}

bool XBobjNTXTag::Separator(const XBobjIndexKey &page, XBobjIndexKeyData &key) const
{
    // A parent a seek put on the stack as its bytes, which it went down
    // through its current entry: the separator is read there, the parent
    // left undecoded (a seek that stops on a leaf's bound would decode
    // every page above it).
    const XBobjIndexKey &parent = *page.Parent;
    if (const std::uint8_t *bytes = parent.Undecoded() ? parent.RestBytes() : nullptr) {
        const int at = parent.CurrentIndex;
        if (at >= 0 && at < xbNTXCount(bytes)) {
            DecodeItem(bytes + xbGetLE16(bytes + 2 + 2 * at), true, key);
            return true;
        }
    }
    const XBobjIndexKeyData *entry = ParentEntry(page);
    if (!entry)
        return false;
    key = *entry;
    return true;
}

void XBobjNTXTag::DecodeItem(const std::uint8_t *item, bool interior, XBobjIndexKeyData &key) const
{
    key.SetAsString(StoredKey(item));
    key.TieRecNo = static_cast<std::int32_t>(xbGetLE32(item + 4));
    key.Reference = static_cast<std::int32_t>(xbGetLE32(item + (interior ? 0 : 4)));
}

bool XBobjNTXTag::SeekStored(const std::uint8_t *bytes, int entries, const TxbLeafSeek &seek, int &index,
                             std::int32_t &child) const
{
    // The counted items' keys, as a leaf's are halved; past them all, the
    // item that gives only the right child.
    const std::int32_t count = xbNTXCount(bytes);
    if (count + 1 != entries || IsTextSentinel(*seek.Key))
        return false;
    const auto item = [&](std::int32_t i) { return bytes + xbGetLE16(bytes + 2 + 2 * i); };
    index = xbFirstNotPassed(0, count, [&](std::int32_t i) { return StoredKeyPassed(seek, item(i)); });
    child = static_cast<std::int32_t>(xbGetLE32(item(index)));
    return true;
}

bool XBobjNTXTag::PageFits(const XBobjIndexKey &page, int first, int count)
{
    // Stored keys: an interior page keeps its last entry as the right
    // pointer only; a leaf drops its bound unless it is the last leaf.
    int stored = count - 1;
    if (page.IsLeaf() && first == 0 && count == page.Count() && OnRightmostPath(page))
        stored = count;
    return stored <= FGeometry.MaxKeys;
}

void XBobjNTXTag::EncodePage(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts,
                             std::uint8_t *buffer)
{
    xbNTXPageInit(FGeometry, buffer);
    const bool leaf = facts.Level >= xbLeafLevel;
    const auto keyText = [this](const XBobjIndexKeyData &k) {
        return IsTextSentinel(k) ? std::string_view() : k.Bytes();
    };
    if (leaf) {
        const int stored = std::max(0, facts.Rightmost ? count : count - 1);
        for (int i = 0; i < stored; ++i) {
            const XBobjIndexKeyData &k = *page.Items(first + i);
            xbNTXPutItem(FGeometry, buffer, i, 0, static_cast<std::uint32_t>(k.Reference), keyText(k));
        }
        xbNTXSetCount(buffer, stored);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const XBobjIndexKeyData &k = *page.Items(first + i);
        const bool right = i == count - 1;
        xbNTXPutItem(FGeometry, buffer, i, static_cast<std::uint32_t>(k.Reference),
                     right ? 0 : static_cast<std::uint32_t>(k.TieRecNo), keyText(k));
    }
    xbNTXSetCount(buffer, std::max(0, count - 1));
}

// ---------------------------------------------------------------- file

XBobjNTXFile::XBobjNTXFile(XBO_dBaseFld *table, const std::string &fileName, bool overwrite, bool create,
                           bool readWrite, bool shared)
    : XBobjIndexFile(table)
{
    // A new file counts its changes from 1.
    if (OpenDiskFile(fileName, overwrite, create, readWrite, shared, ".NTX") &&
        OpenOnlyOrder(std::make_unique<XBobjNTXTag>(this, xbFileStem(FFileName), 0)))
        FVersion = 1;
}

XBobjNTXFile::~XBobjNTXFile()
{
    CloseQuietly();
}

int XBobjNTXFile::TagAdd(const std::string &tagName, const std::string &keyExpression, bool unique, bool ascending,
                         const std::string &forExpression)
{
    // The old order's count of changes stays with it should the build fail.
    const auto version = FVersion;
    try {
        return ReplaceOnlyOrder(std::make_unique<XBobjNTXTag>(this, tagName, -1), keyExpression, unique, ascending,
                                forExpression, [this] { FVersion = 1; });
    } catch (...) {
        FVersion = version;
        throw;
    }
}

std::int32_t XBobjNTXFile::NextFreeRead()
{
    FNextFree = FileEnd(xbNTXPageSize);
    return FNextFree;
}

std::int32_t XBobjNTXFile::PageAllocate()
{
    return TakeNextFree(xbNTXPageSize, INT32_MAX - xbNTXPageSize);
}

void XBobjNTXFile::EmptyIndex()
{
    XBobjNTXTag *tag = Tag();
    if (!tag)
        return;
    DiskFile()->LockAll();
    tag->TagRelease();
    DiskFile()->Truncate(2 * xbNTXPageSize);
    FNextFree = xbNTXPageSize;
    const std::int32_t root = PageAllocate();
    std::vector<std::uint8_t> page(xbNTXPageSize);
    xbNTXPageInit(tag->Geometry(), page.data());
    BlockWrite(root, page.data(), xbNTXPageSize);
    tag->SetRoot(root);
    FVersion = 1;
    tag->HeaderWrite();
    DiskFile()->Unlock();
}

void XBobjNTXFile::Rebuild()
{
    XBobjNTXTag *tag = Tag();
    if (!tag || !DiskFile())
        return;
    RebuildAside(2 * xbNTXPageSize, [this, tag] {
        EmptyIndex();
        const std::string key = tag->KeyExpression(), condition = tag->ForExpression();
        tag->TagCreate(key, tag->Unique(), tag->Ascending(), condition);
    });
}

bool XBobjNTXFile::FindMovedTags()
{
    XBobjNTXTag *tag = Tag();
    std::uint8_t b[8];
    if (!tag || !BlockRead(0, b, sizeof b) || static_cast<std::int32_t>(xbGetLE32(b + xbNTXHdrRoot)) == tag->RootPageNo())
        return false;
    ReadTagsAgain();
    return true;
}

bool XBobjNTXFile::RecordChanged(std::int32_t recNo, bool append)
{
    if (XBobjNTXTag *tag = Tag()) {
        // A shared file counts on from what the other writers left (the
        // header lock is held): a change of theirs and one of ours never
        // give the same count.
        ChangedByOther();
        if (FVersion > 32766)
            FVersion = 0;
        ++FVersion;
        // Others read the counter of a shared file: it goes to disk at once.
        // A file opened for this program alone gets it when it is closed.
        if (DiskFile() && DiskFile()->Shared()) {
            tag->MarkHeaderChanged();
            tag->HeaderWrite();
        } else {
            FVersionUnwritten = true;
        }
    }
    return XBobjIndexFile::RecordChanged(recNo, append);
}

void XBobjNTXFile::Close()
{
    if (FVersionUnwritten && Tag() && WritesBack())
        Tag()->MarkHeaderChanged();
    FVersionUnwritten = false;
    XBobjIndexFile::Close();
}

void XBobjNTXFile::SaveState()
{
    XBobjIndexFile::SaveState();
    FSavedVersion = FVersion;
    FSavedVersionUnwritten = FVersionUnwritten;
}

void XBobjNTXFile::RestoreState()
{
    FVersion = FSavedVersion;
    FVersionUnwritten = FSavedVersionUnwritten;
    XBobjIndexFile::RestoreState();
}

bool XBobjNTXFile::ChangedByOther()
{
    XBO_DiskFile *disk = DiskFile();
    if (!disk || !disk->Shared() || !Tag())
        return false;
    std::vector<std::uint8_t> b(xbNTXPageSize);
    if (!BlockRead(0, b.data(), xbNTXPageSize))
        return false;
    // Each change of another is told once: its count becomes ours.
    const std::uint16_t version = xbGetLE16(b.data() + xbNTXHdrVersion);
    if (version == FVersion)
        return false;
    FVersion = version;
    return true;
}

TxbLockRange XBobjNTXFile::HeaderLockRange() const
{
    // Where other programs of this format lock the header.
    if (FLockProtocol == TxbLokProtocol::Default || FLockProtocol == TxbLokProtocol::FoxLock)
        return {0x7FFFFFFE, 1};
    return XBobjIndexFile::HeaderLockRange();
}
