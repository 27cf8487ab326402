/*
 * Reads and writes the pages of a B-tree index file and builds such a tree bottom-up from sorted
 * keys. TxbNTXGeometry derives the item size and page capacity from the key length, and
 * TxbNTXHeader packs and unpacks the header page. The page helpers lay out a 2-byte count, a table
 * of slot offsets, and items holding a child page, a record number and a space-padded key.
 * XBobjSortNTX is itself the key sort. Its Build pulls keys in order through FirstKey and NextKey,
 * fills leaves to an even fill, pushes separators up through one open page per level, writes each
 * page to the sink as it closes and returns the root position.
 */
#include "xbase/xb_ntx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "xbase/xb_Date.h"
#include "xbase/xb_fld.h"

namespace {

std::uint16_t GetLE16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t GetLE32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLE16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLE32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A zero-terminated text of at most limit bytes.
std::string TextAt(const std::uint8_t *p, std::int32_t limit)
{
    const auto *c = reinterpret_cast<const char *>(p);
    return std::string(c, strnlen(c, static_cast<size_t>(limit)));
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

// ---------------------------------------------------------------- geometry and header

TxbNTXGeometry TxbNTXGeometry::ForKeyLength(std::int32_t keyLength)
{
    TxbNTXGeometry g;
    g.KeyLength = keyLength;
    g.ItemSize = keyLength + 8;
    // Each item also takes a 2-byte offset slot, hence ItemSize + 2, and the count is rounded down
    // to an even number. Example: key length 10 gives ItemSize 18, then 1020 / 20 = 51 and (51 -
    // 1) / 2 = 25, so MaxKeys is 50 and HalfPage is 25.
    g.MaxKeys = 2 * (((1020 / (g.ItemSize + 2)) - 1) / 2);
    g.HalfPage = g.MaxKeys / 2;
    return g;
}

bool TxbNTXGeometry::Usable() const
{
    // Checks geometry read from a header: the item size must match the key length, a page must
    // hold two keys or more, and the offset computed for the slot after slot MaxKeys (the
    // right-child slot) must not pass the page size.
    return KeyLength > 0 && ItemSize == KeyLength + 8 && MaxKeys >= 2 &&
           SlotOffset(MaxKeys + 1) <= xbNTXPageSize;
}

void TxbNTXHeader::Encode(std::uint8_t *page) const
{
    std::memset(page, 0, xbNTXPageSize);
    // Only the signature records a FOR expression; Decode reads one back only when the signature's
    // low bit is set.
    const bool hasFor = !ForExpression.empty();
    PutLE16(page + xbNTXHdrSignature, hasFor ? xbNTXSignatureFor : xbNTXSignature);
    PutLE16(page + xbNTXHdrVersion, Version);
    PutLE32(page + xbNTXHdrRoot, Root);
    PutLE16(page + xbNTXHdrItemSize, static_cast<std::uint32_t>(Geometry.ItemSize));
    PutLE16(page + xbNTXHdrKeyLength, static_cast<std::uint32_t>(Geometry.KeyLength));
    PutLE16(page + xbNTXHdrDecimals, Decimals);
    PutLE16(page + xbNTXHdrMaxKeys, static_cast<std::uint32_t>(Geometry.MaxKeys));
    PutLE16(page + xbNTXHdrHalfPage, static_cast<std::uint32_t>(Geometry.HalfPage));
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
    Signature = GetLE16(page + xbNTXHdrSignature);
    Version = GetLE16(page + xbNTXHdrVersion);
    Root = GetLE32(page + xbNTXHdrRoot);
    Geometry.ItemSize = GetLE16(page + xbNTXHdrItemSize);
    Geometry.KeyLength = GetLE16(page + xbNTXHdrKeyLength);
    Decimals = GetLE16(page + xbNTXHdrDecimals);
    Geometry.MaxKeys = GetLE16(page + xbNTXHdrMaxKeys);
    Geometry.HalfPage = GetLE16(page + xbNTXHdrHalfPage);
    KeyExpression = TextAt(page + xbNTXHdrExpression, xbNTXMaxExpression + 1);
    Unique = (page[xbNTXHdrUnique] & 1) != 0;
    // An odd byte at either descending-flag position marks the index descending.
    Descending = ((page[xbNTXHdrDescending] | page[xbNTXHdrDescendingOld]) & 1) != 0;
    ForExpression = (Signature & 1) ? TextAt(page + xbNTXHdrFor, xbNTXMaxForExpression + 1) : std::string();
}

// ---------------------------------------------------------------- pages

void xbNTXPageInit(const TxbNTXGeometry &g, std::uint8_t *page)
{
    std::memset(page, 0, xbNTXPageSize);
    // Writes MaxKeys + 1 offsets after the count, one per item slot plus the slot for the
    // rightmost child; the count itself stays 0.
    for (std::int32_t i = 0; i <= g.MaxKeys; ++i)
        PutLE16(page + 2 + 2 * i, static_cast<std::uint32_t>(g.SlotOffset(i)));
}

void xbNTXPutItem(const TxbNTXGeometry &g, std::uint8_t *page, std::int32_t slot, std::uint32_t child,
                  std::uint32_t recNo, std::string_view key)
{
    std::uint8_t *p = page + g.SlotOffset(slot);
    PutLE32(p, child);
    PutLE32(p + 4, recNo);
    // Longer keys are cut and shorter ones padded with spaces, which TrimRight strips again on
    // decode.
    const size_t n = std::min(key.size(), static_cast<size_t>(g.KeyLength));
    std::memcpy(p + 8, key.data(), n);
    std::memset(p + 8 + n, ' ', static_cast<size_t>(g.KeyLength) - n);
}

void xbNTXSetCount(std::uint8_t *page, std::int32_t count)
{
    PutLE16(page, static_cast<std::uint32_t>(count));
}

std::int32_t xbNTXCount(const std::uint8_t *page)
{
    return GetLE16(page);
}

bool xbNTXPageDecode(const TxbNTXGeometry &g, const std::uint8_t *page, TxbNTXPage &out)
{
    out.Items.clear();
    out.RightChild = 0;
    const std::int32_t count = GetLE16(page);
    if (!g.Usable() || count > g.MaxKeys)
        return false;
    const auto itemAt = [&](std::int32_t i) -> const std::uint8_t * {
        const std::int32_t offset = GetLE16(page + 2 + 2 * i);
        // Offsets below 2 would overlap the count, and items ending past the page are rejected, so
        // a damaged offset table fails the decode instead of reading outside the page.
        if (offset < 2 || offset + g.ItemSize > xbNTXPageSize)
            return nullptr;
        return page + offset;
    };
    const std::uint8_t *first = itemAt(0);
    if (!first)
        return false;
    // Leaves carry child 0 in their items, so slot 0's child decides the page kind; it is read
    // even when the count is 0.
    out.Interior = GetLE32(first) != 0;
    out.Items.reserve(static_cast<size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t *p = itemAt(i);
        if (!p)
            return false;
        TxbNTXItem item;
        item.Child = GetLE32(p);
        item.RecNo = GetLE32(p + 4);
        item.Key.assign(TrimRight(std::string_view(reinterpret_cast<const char *>(p + 8),
                                                   static_cast<size_t>(g.KeyLength))));
        out.Items.push_back(std::move(item));
    }
    // An interior page with n items has n + 1 children; for the one in slot n, no key is read.
    if (out.Interior) {
        const std::uint8_t *p = itemAt(count);
        if (!p)
            return false;
        out.RightChild = GetLE32(p);
    }
    return true;
}

// ---------------------------------------------------------------- key forms

std::string xbNTXNumericKey(double value, std::int32_t width, std::int32_t decimals)
{
    if (width <= 0)
        return std::string();
    decimals = std::max(0, decimals);
    std::string text = std::isnan(value) ? std::string() : xbFormatFixed(std::fabs(value), decimals);
    // Only a nonzero digit makes the key negative, so -0.0 and negatives that round to zero at
    // these decimals take the non-negative form.
    const bool negative = value < 0 && text.find_first_not_of("0.") != std::string::npos;
    if (text.empty() && !std::isinf(value))
        text = xbFormatFixed(0.0, decimals);
    if (text.empty() || text.size() > static_cast<size_t>(width)) {
        // Too wide for the key: the highest value the key can show, so that
        // the order is kept.
        text.assign(static_cast<size_t>(width), '9');
        // Example: width 5 and decimals 2 give 99999, then a dot at index 2: 99.99.
        if (decimals > 0 && decimals + 1 < width)
            text[static_cast<size_t>(width - decimals - 1)] = '.';
    }
    std::string key(static_cast<size_t>(width) - text.size(), '0');
    key += text;
    // Each digit c becomes 92 - c, mapping '0'..'9' to codes 44 down to 35. A larger magnitude
    // then compares lower, and negative digits compare below the 48..57 of non-negative keys; the
    // padding zeros are mapped too.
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

XBobjSortNTX::XBobjSortNTX(const TxbNTXGeometry &geometry, bool unique, bool ascending)
    : TxbSort(geometry.KeyLength + 1, unique, ascending), FGeometry(geometry)
{
}

// Spreads n keys over n / m + 1 pages and returns the per-page fill rounded up, never more than m.
// Example: n 100 and m 50 give 3 pages, and 100 / 3 = 33 with a remainder, so 34; n 0 gives 0.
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
    // push_back may reallocate FLevels, so a Level reference taken before a deeper LevelAt call
    // can dangle; AddAt re-indexes FLevels after recursing.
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

// The position is allocated before the write, and count may be one less than l.Count when the last
// item stays only as the right child. The page is then reset for the level's next items.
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
        // The final key may fill a leaf up to MaxKeys rather than open a new leaf.
        if (l.Count < FFill || (last && l.Count < FGeometry.MaxKeys)) {
            Place(l, child, recNo, key);
            return;
        }
        if (last) {
            // The final key must not become a separator, or the last leaf
            // would stay empty: the leaf's own last key moves up instead.
            const std::uint8_t *item = l.Page.data() + FGeometry.SlotOffset(l.Count - 1);
            const std::uint32_t sepRec = GetLE32(item + 4);
            const std::string sep(reinterpret_cast<const char *>(item + 8), static_cast<size_t>(FGeometry.KeyLength));
            --l.Count;
            const std::int32_t page = WritePage(l, l.Count);
            AddAt(1, static_cast<std::uint32_t>(page), sepRec, sep, false);
            Place(FLevels[0], 0, recNo, key);
            return;
        }
        // A full leaf: written, and the incoming key is its separator.
        const std::int32_t page = WritePage(l, l.Count);
        // The separator's child is the leaf just written, and all of that leaf's keys sort before
        // it; the next key starts an empty leaf.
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
    const std::uint32_t upRec = GetLE32(item + 4);
    const std::string up(reinterpret_cast<const char *>(item + 8), static_cast<size_t>(FGeometry.KeyLength));
    // Zeroing the record number leaves only the child; writing Count - 1 items makes that slot the
    // right-child slot that xbNTXPageDecode reads.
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
    // FFill is fixed from the total before any key is placed, so leaves and interior pages aim at
    // the same fill.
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
        // Only the first KeyLength bytes of the sort key go into the page.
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
    // top is taken first: with last set, each upper level places the key without splitting, so no
    // level appears while finishing.
    const std::int32_t top = static_cast<std::int32_t>(FLevels.size()) - 1;
    for (std::int32_t level = 0; level <= top; ++level) {
        Level &l = FLevels[static_cast<size_t>(level)];
        // Each level has an item here: the final key always lands in a leaf, and an interior split
        // puts the incoming item on the fresh page.
        std::uint8_t *item = l.Page.data() + FGeometry.SlotOffset(l.Count - 1);
        const std::uint32_t lastRec = GetLE32(item + 4);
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
