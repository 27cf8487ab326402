// NTX stored forms: header bytes, page slots, key forms and the bottom-up
// build's page layout (every key reachable, no interior page without a key).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "xbase/Dates.h"
#include "xbase/NtxIndex.h"

namespace {

// Assembles the low byte first, so the bytes 0x34 0x12 give 0x1234.
std::uint16_t LE16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Same order over four bytes: the byte at p[0] is the lowest and the byte at p[3] the highest.
std::uint32_t LE32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
}

// Pages in memory, allocated from 1024 on as the file would be.
struct MemorySink : TxbNTXPageSink {
    // Keyed by byte position in the file. A second write to the same position replaces the copy,
    // so each entry holds the page's last written form.
    std::map<std::int32_t, std::vector<std::uint8_t>> pages;
    // Position 0 is kept for the header. Each allocation hands out the current value and moves on
    // one page, so pages sit one page apart with no gaps.
    std::int32_t next = xbNTXPageSize;
    std::int32_t NTXPageAllocate() override
    {
        const std::int32_t p = next;
        next += xbNTXPageSize;
        return p;
    }
    void NTXPageWrite(std::int32_t position, const std::uint8_t *page) override
    {
        // Copies exactly one page from the pointer; the sink keeps no reference to the caller's
        // buffer.
        pages[position].assign(page, page + xbNTXPageSize);
    }
};

// Results of one walk: the keys with their record numbers, plus counts of the page shapes the
// build tests require to be zero.
struct Walk {
    std::vector<std::pair<std::string, std::uint32_t>> keys;   // in tree order
    int interiorWithoutKey = 0;
    int emptyLeaves = 0;
    int depthMismatch = 0;
};

// In-order walk of a B-tree whose interior items each hold a key after
// their left child.
void WalkPage(const MemorySink &s, const TxbNTXGeometry &g, std::int32_t pos, int depth, int &leafDepth, Walk &w)
{
    TxbNTXPage page;
    // An ASSERT in a void function only returns from this call. A missing or undecodable page
    // stops that branch and fails the test, while the walk of its siblings goes on.
    ASSERT_TRUE(s.pages.count(pos)) << pos;
    ASSERT_TRUE(xbNTXPageDecode(g, s.pages.at(pos).data(), page));
    if (!page.Interior) {
        // The first leaf reached fixes the depth; any leaf at another depth counts as a mismatch,
        // so a tree whose leaves are not all level is caught.
        if (leafDepth < 0)
            leafDepth = depth;
        if (leafDepth != depth)
            ++w.depthMismatch;
        if (page.Items.empty())
            ++w.emptyLeaves;
        for (const TxbNTXItem &i : page.Items)
            w.keys.emplace_back(i.Key, i.RecNo);
        return;
    }
    // An interior page with no items still has its right child walked below, so its keys are not
    // lost from the order. It is only counted as a defect.
    if (page.Items.empty())
        ++w.interiorWithoutKey;
    // Each item's left subtree is walked before its own key, and the right child after all items.
    // This yields sorted order when every separator lies between its subtrees.
    for (const TxbNTXItem &i : page.Items) {
        WalkPage(s, g, static_cast<std::int32_t>(i.Child), depth + 1, leafDepth, w);
        w.keys.emplace_back(i.Key, i.RecNo);
    }
    WalkPage(s, g, static_cast<std::int32_t>(page.RightChild), depth + 1, leafDepth, w);
}

Walk WalkTree(const MemorySink &s, const TxbNTXGeometry &g, std::int32_t root)
{
    Walk w;
    // -1 means no leaf has been seen yet; the root starts at depth 0.
    int leafDepth = -1;
    WalkPage(s, g, root, 0, leafDepth, w);
    return w;
}

std::string Key(int i, int width)
{
    char buf[32];
    // The key is "K" plus width-1 zero-padded digits, so Key(35, 10) is "K000000035". Every key
    // has the full width, and text order matches numeric order.
    std::snprintf(buf, sizeof buf, "K%0*d", width - 1, i);
    return buf;
}

// Builds n keys "K000000001"... of a C10 tag (or the given width).
std::int32_t BuildKeys(MemorySink &sink, int n, int width, TxbNTXGeometry &g, bool ascending = true)
{
    // The geometry is handed back through g, so callers can decode the pages the build wrote.
    g = TxbNTXGeometry::ForKeyLength(width);
    XBobjSortNTX sort(g, false, ascending);
    TxbVariant v;
    // Keys go in from n down to 1, so the build must sort them itself. Record number i carries
    // Key(i), which lets walks check each key against its record.
    for (int i = n; i >= 1; --i) {
        v.SetAsString(Key(i, width));
        sort.InsertKey(v, i);
    }
    return sort.Build(sink);
}

} // namespace

TEST(NtxFormat, GeometryOfCommonKeys)
{
    struct Case {
        // In each row the item is the key plus 8 bytes and the half page is MaxKeys / 2; for
        // example, a key of 10 gives 18, 50 and 25.
        int keyLength, itemSize, maxKeys, half;
    } cases[] = {{10, 18, 50, 25}, {18, 26, 34, 17}, {8, 16, 54, 27}, {240, 248, 2, 1}};
    for (const Case &c : cases) {
        const TxbNTXGeometry g = TxbNTXGeometry::ForKeyLength(c.keyLength);
        EXPECT_EQ(g.ItemSize, c.itemSize) << c.keyLength;
        EXPECT_EQ(g.MaxKeys, c.maxKeys) << c.keyLength;
        EXPECT_EQ(g.HalfPage, c.half) << c.keyLength;
        EXPECT_TRUE(g.Usable()) << c.keyLength;
    }
}

TEST(NtxFormat, HeaderBytesOfCharacterNumericAndDateTags)
{
    struct Case {
        int keyLength, decimals;
        const char *expression;
        const char *forExpression;
        bool unique, descending;
    } cases[] = {
        {10, 0, "NAME", "", false, false},
        {18, 4, "AMOUNT*2", "", true, false},
        {8, 0, "BORN", "AMOUNT>0", false, true},
    };
    for (const Case &c : cases) {
        TxbNTXHeader h;
        h.Version = 7;
        h.Root = 2048;
        h.Geometry = TxbNTXGeometry::ForKeyLength(c.keyLength);
        h.Decimals = static_cast<std::uint16_t>(c.decimals);
        h.KeyExpression = c.expression;
        h.ForExpression = c.forExpression;
        h.Unique = c.unique;
        h.Descending = c.descending;
        // Prefilled with 0xEE, so the zero checks below show that Encode clears bytes it does not
        // set, rather than finding an already zeroed buffer.
        std::vector<std::uint8_t> b(xbNTXPageSize, 0xEE);
        h.Encode(b.data());
        SCOPED_TRACE(c.expression);
        // The signature is 6, or 7 when a FOR text is present.
        EXPECT_EQ(LE16(&b[0]), *c.forExpression ? 7 : 6);
        EXPECT_EQ(LE16(&b[2]), 7);
        EXPECT_EQ(LE32(&b[4]), 2048u);
        EXPECT_EQ(LE32(&b[8]), 0u);
        EXPECT_EQ(LE16(&b[12]), c.keyLength + 8);
        EXPECT_EQ(LE16(&b[14]), c.keyLength);
        EXPECT_EQ(LE16(&b[16]), c.decimals);
        EXPECT_EQ(LE16(&b[18]), h.Geometry.MaxKeys);
        EXPECT_EQ(LE16(&b[20]), h.Geometry.MaxKeys / 2);
        EXPECT_STREQ(reinterpret_cast<const char *>(&b[22]), c.expression);
        // Unique goes at 278 and descending at 280. Byte 279, the place older files use for
        // descending, is written as 0.
        EXPECT_EQ(b[278], c.unique ? 1 : 0);
        EXPECT_EQ(b[279], 0);
        EXPECT_EQ(b[280], c.descending ? 1 : 0);
        EXPECT_STREQ(reinterpret_cast<const char *>(&b[282]), c.forExpression);
        // Nothing else is written.
        for (int i : {8, 9, 10, 11, 281, 1023})
            EXPECT_EQ(b[static_cast<size_t>(i)], 0) << i;

        TxbNTXHeader back;
        back.Decode(b.data());
        EXPECT_EQ(back.Root, 2048u);
        EXPECT_EQ(back.Geometry.KeyLength, c.keyLength);
        EXPECT_EQ(back.Geometry.MaxKeys, h.Geometry.MaxKeys);
        EXPECT_EQ(back.KeyExpression, c.expression);
        EXPECT_EQ(back.ForExpression, c.forExpression);
        EXPECT_EQ(back.Unique, c.unique);
        EXPECT_EQ(back.Descending, c.descending);
    }
}

TEST(NtxFormat, DescendingFlagOfOlderFilesIsReadAt279)
{
    TxbNTXHeader h;
    h.Geometry = TxbNTXGeometry::ForKeyLength(10);
    std::vector<std::uint8_t> b(xbNTXPageSize);
    h.Encode(b.data());
    // The flag is set only at the older place, 279; Decode must still read the tag as descending.
    b[279] = 1;
    TxbNTXHeader back;
    back.Decode(b.data());
    EXPECT_TRUE(back.Descending);
    // A FOR text is read only under signature 7.
    std::memcpy(&b[282], "X>1", 4);
    // With no FOR text the header is encoded with signature 6, so the text placed at 282 is
    // ignored.
    back.Decode(b.data());
    EXPECT_EQ(back.ForExpression, "");
}

TEST(NtxFormat, KeyForms)
{
    struct Case {
        double value;
        int width, decimals;
        const char *key;
    } cases[] = {
        {-12.5, 10, 2, ",,,,,+*.',"},
        {12.5, 10, 2, "0000012.50"},
        {0, 5, 0, "00000"},
        {-0.001, 6, 2, "000.00"},   // rounds to zero: no sign
        {7, 3, 0, "007"},
        {-7, 3, 0, ",,%"},
        {123456, 4, 0, "9999"},     // too wide: the highest key the width shows
        {-123456, 6, 2, "###.##"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xbNTXNumericKey(c.value, c.width, c.decimals), c.key) << c.value;

    // A blank date is eight spaces. A space sorts below a digit, so blanks come before even the
    // earliest real date, as the check below shows.
    EXPECT_EQ(xbNTXDateKey(0), "        ");
    const std::int32_t day = xbDBFDate().FromText("20240131");
    EXPECT_EQ(xbNTXDateKey(day), "20240131");
    EXPECT_LT(xbNTXDateKey(0), xbNTXDateKey(xbDBFDate().FromText("00010101")));
}

TEST(NtxFormat, NumericKeysSortAsTheirValues)
{
    // Listed in ascending order. Each adjacent pair's keys must compare the same way as text,
    // negatives included.
    const double values[] = {-1000, -99.99, -12.5, -12.49, -1, -0.01, 0, 0.01, 1, 12.49, 12.5, 99.99, 1000};
    for (size_t i = 1; i < std::size(values); ++i)
        EXPECT_LT(xbNTXNumericKey(values[i - 1], 10, 2), xbNTXNumericKey(values[i], 10, 2))
            << values[i - 1] << " " << values[i];
}

TEST(NtxFormat, PageSlotsRoundTrip)
{
    const TxbNTXGeometry g = TxbNTXGeometry::ForKeyLength(10);
    std::vector<std::uint8_t> page(xbNTXPageSize);
    xbNTXPageInit(g, page.data());
    // After init, the first slot lies just past the offset table of MaxKeys + 2 entries. For a key
    // of 10 that puts slot 0 at 104 and slot 1 at 122.
    EXPECT_EQ(LE16(&page[2]), (g.MaxKeys + 2) * 2);
    EXPECT_EQ(LE16(&page[4]), (g.MaxKeys + 2) * 2 + g.ItemSize);
    xbNTXPutItem(g, page.data(), 0, 2048, 5, "AB");
    xbNTXPutItem(g, page.data(), 1, 3072, 9, "CD");
    // Slot 2 lies beyond the count of 2, so it holds only a child, which Decode reads as the right
    // child. Nonzero children make the page interior.
    xbNTXPutItem(g, page.data(), 2, 4096, 0, "");
    xbNTXSetCount(page.data(), 2);
    // The key "AB" is padded with spaces to the full key length.
    EXPECT_EQ(std::memcmp(&page[static_cast<size_t>(g.SlotOffset(0)) + 8], "AB        ", 10), 0);

    TxbNTXPage p;
    ASSERT_TRUE(xbNTXPageDecode(g, page.data(), p));
    EXPECT_TRUE(p.Interior);
    ASSERT_EQ(p.Items.size(), 2u);
    EXPECT_EQ(p.Items[0].Key, "AB");
    EXPECT_EQ(p.Items[1].RecNo, 9u);
    EXPECT_EQ(p.RightChild, 4096u);

    // Offsets in another order are followed; damaged ones refused.
    std::swap(page[2], page[4]);
    // Together with the swap above, this exchanges the first two offsets, so item 0 is now read
    // from the slot holding "CD".
    std::swap(page[3], page[5]);
    ASSERT_TRUE(xbNTXPageDecode(g, page.data(), p));
    EXPECT_EQ(p.Items[0].Key, "CD");
    // The offset 0x03FF is 1023; no item fits from there inside the page, so Decode refuses the
    // page.
    page[2] = 0xFF;
    page[3] = 0x03;
    EXPECT_FALSE(xbNTXPageDecode(g, page.data(), p));
    xbNTXPageInit(g, page.data());
    // A count above MaxKeys is refused even when every offset is valid.
    xbNTXSetCount(page.data(), g.MaxKeys + 1);
    EXPECT_FALSE(xbNTXPageDecode(g, page.data(), p));
}

TEST(NtxFormat, OffsetCheckAgreesWithEachSlot)
{
    // The check of a page's offsets, several at a time, against xbNTXItem
    // slot by slot: one offset at or beside each bound, at any place.
    const std::uint16_t probes[] = {0,    1,    2,    3,      500,    1013,   1014,  1015,
                                    1016, 1023, 1024, 0x7FFF, 0x8000, 0x8001, 0xFFFF};
    for (const std::int32_t keyLength : {10, 2, 250}) {
        const TxbNTXGeometry g = TxbNTXGeometry::ForKeyLength(keyLength);
        std::vector<std::uint8_t> page(xbNTXPageSize);
        // Item counts run up to MaxKeys + 1, capped at 13. The probe position covers each slot,
        // and covers slot 0 even when there are no items.
        for (std::int32_t items = 0; items <= std::min(g.MaxKeys + 1, 13); ++items)
            for (std::int32_t at = 0; at < std::max(items, 1); ++at)
                for (const std::uint16_t probe : probes) {
                    // Re-initialised for each probe, so at most one offset differs from a valid
                    // page.
                    xbNTXPageInit(g, page.data());
                    if (items > 0) {
                        page[static_cast<size_t>(2 + 2 * at)] = static_cast<std::uint8_t>(probe);
                        page[static_cast<size_t>(3 + 2 * at)] = static_cast<std::uint8_t>(probe >> 8);
                    }
                    // The expected answer asks xbNTXItem about each slot in turn; with no items it
                    // stays true.
                    bool inside = true;
                    for (std::int32_t i = 0; i < items; ++i)
                        inside = inside && xbNTXItem(g, page.data(), i);
                    EXPECT_EQ(xbNTXOffsetsInside(g, page.data(), items), inside)
                        << "key length " << keyLength << ", " << items << " items, " << probe << " at " << at;
                }
    }
}

TEST(NtxFormat, HundredKeysFillThreeLeavesUnderOneRoot)
{
    MemorySink sink;
    TxbNTXGeometry g;
    const std::int32_t root = BuildKeys(sink, 100, 10, g);
    // 100 keys are laid out as 34 keys, a separator, 34 keys, a separator and 30 keys: 34 + 1 + 34
    // + 1 + 30 = 100.
    EXPECT_EQ(XBobjSortNTX::PageFill(100, 50), 34);
    TxbNTXPage r;
    ASSERT_TRUE(xbNTXPageDecode(g, sink.pages.at(root).data(), r));
    ASSERT_TRUE(r.Interior);
    ASSERT_EQ(r.Items.size(), 2u);
    // Keys 35 and 70 move up as separators, so no leaf holds them.
    EXPECT_EQ(r.Items[0].Key, Key(35, 10));
    EXPECT_EQ(r.Items[1].Key, Key(70, 10));
    const auto leaf = [&](std::uint32_t pos) {
        TxbNTXPage p;
        EXPECT_TRUE(xbNTXPageDecode(g, sink.pages.at(static_cast<std::int32_t>(pos)).data(), p));
        EXPECT_FALSE(p.Interior);
        return p;
    };
    const TxbNTXPage a = leaf(r.Items[0].Child), b = leaf(r.Items[1].Child), c = leaf(r.RightChild);
    ASSERT_EQ(a.Items.size(), 34u);
    ASSERT_EQ(b.Items.size(), 34u);
    ASSERT_EQ(c.Items.size(), 30u);
    EXPECT_EQ(a.Items.front().Key, Key(1, 10));
    EXPECT_EQ(b.Items.front().Key, Key(36, 10));
    EXPECT_EQ(c.Items.front().Key, Key(71, 10));
    EXPECT_EQ(c.Items.back().Key, Key(100, 10));
    EXPECT_EQ(c.Items.back().RecNo, 100u);
}

// Counts where the plain build left the last leaf empty (1250 C10 keys:
// fill 49, every 50th key a separator) or an interior page with no key
// (C10 keys 2551-2600 and 5101-5150, dates 2971-3024 and 5941-5994).
TEST(NtxFormat, BuildReachesTheLastKeyAndLeavesNoInteriorPageWithoutKey)
{
    struct Case {
        int n, width;
    } cases[] = {{1, 10},    {2, 10},    {50, 10},   {51, 10},   {1250, 10}, {1250, 9},  {2550, 10}, {2551, 10},
                 {2600, 10}, {5101, 10}, {5150, 10}, {2971, 8},  {3024, 8},  {5941, 8},  {2, 239},
                 {3, 239},   {7, 239},   {100, 239}};
    // For 1250 keys of width 9 the fill comes out at 50 a leaf, a full page.
    EXPECT_EQ(XBobjSortNTX::PageFill(1250, TxbNTXGeometry::ForKeyLength(9).MaxKeys), 50);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " keys of " + std::to_string(c.width));
        MemorySink sink;
        TxbNTXGeometry g;
        const std::int32_t root = BuildKeys(sink, c.n, c.width, g);
        const Walk w = WalkTree(sink, g, root);
        EXPECT_EQ(w.interiorWithoutKey, 0);
        EXPECT_EQ(w.emptyLeaves, 0);
        EXPECT_EQ(w.depthMismatch, 0);
        // The walk must yield exactly the pairs (Key(i), i) for i from 1 to n in order, so any
        // lost, duplicated or misplaced key fails.
        ASSERT_EQ(w.keys.size(), static_cast<size_t>(c.n));
        for (int i = 0; i < c.n; ++i)
            ASSERT_EQ(w.keys[static_cast<size_t>(i)], std::make_pair(Key(i + 1, c.width), std::uint32_t(i + 1)));
    }
}

TEST(NtxFormat, EmptyAndDescendingBuilds)
{
    MemorySink sink;
    const TxbNTXGeometry g = TxbNTXGeometry::ForKeyLength(10);
    XBobjSortNTX empty(g, false, true);
    // With no keys inserted, Build still writes one page, and the root is an empty leaf.
    const std::int32_t root = empty.Build(sink);
    TxbNTXPage p;
    ASSERT_TRUE(xbNTXPageDecode(g, sink.pages.at(root).data(), p));
    EXPECT_FALSE(p.Interior);
    EXPECT_TRUE(p.Items.empty());

    MemorySink down;
    TxbNTXGeometry g2;
    // With ascending off, the walk in tree order yields Key(300) first and Key(1) last.
    const Walk w = WalkTree(down, g2, BuildKeys(down, 300, 10, g2, false));
    ASSERT_EQ(w.keys.size(), 300u);
    EXPECT_EQ(w.keys.front().first, Key(300, 10));
    EXPECT_EQ(w.keys.back().first, Key(1, 10));
}
