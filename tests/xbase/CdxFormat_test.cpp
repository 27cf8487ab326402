// CDX stored forms: tag header bytes, leaf layouts, compressed leaves and
// interior nodes, numeric and GENERAL key bytes, and the bottom-up build
// (links, no empty node, every key in order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "xbase/CdxIndex.h"

namespace {

// Assembles the low byte first, so the bytes 0x34 0x12 give 0x1234.
std::uint16_t LE16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The top byte is widened to 32 bits before the 24-bit shift: shifted as an int, a byte of 0x80 or
// more would overflow the sign bit.
std::uint32_t LE32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

// Each byte becomes two uppercase hex digits and a space; the buffer of 4 holds those three
// characters and the terminator. The last space is dropped, and an empty input gives an empty
// string.
std::string Hex(std::string_view s)
{
    std::string out;
    char buf[4];
    for (const char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(c));
        out += buf;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

// Record numbers start at 1 and follow the keys' order. The third field is 0, since leaves carry
// no child page. Callers pass the keys already in the order a leaf needs.
std::vector<TxbCDXEntry> Entries(const std::vector<std::string> &keys)
{
    std::vector<TxbCDXEntry> out;
    std::uint32_t rec = 1;
    for (const std::string &k : keys)
        out.push_back({k, rec++, 0});
    return out;
}

// The key bytes a one-key leaf stores (behind the entries, at the node's end).
std::string StoredBytes(const TxbCDXKeyCodec &codec, const std::string &key)
{
    // The layout is chosen for a highest record of 10, which needs only the narrow entry form.
    // Attribute 3 is the one the empty root leaf carries as well.
    std::vector<std::uint8_t> node(xbCDXNodeSize);
    const TxbCDXLeafLayout layout = TxbCDXLeafLayout::For(codec.KeyLength, 10);
    EXPECT_TRUE(xbCDXLeafEncode(codec, layout, 3, xbCDXNone, xbCDXNone, Entries({key}), 0, 1, node.data()));
    // The word at offset 12 is the leaf's free space. Taking it and one entry's packed bytes from
    // the whole leaf area leaves only the key bytes that were kept.
    const std::int32_t used = xbCDXLeafArea - LE16(&node[12]) - layout.BytesPerEntry;
    // Key bytes are packed from the node's end downwards, so the last `used` bytes are exactly the
    // stored key.
    return std::string(reinterpret_cast<const char *>(node.data()) + xbCDXNodeSize - used, static_cast<size_t>(used));
}

// Collects written pages in memory by file position; writing the same position again replaces that
// page. Allocation hands out node-sized steps from 2048 and never reuses one, so a page that was
// never written is absent from the map.
struct MemorySink : TxbCDXPageSink {
    std::map<std::uint32_t, std::vector<std::uint8_t>> pages;
    std::uint32_t next = 2048;
    std::uint32_t CDXPageAllocate() override
    {
        const std::uint32_t p = next;
        next += xbCDXNodeSize;
        return p;
    }
    void CDXPageWrite(std::uint32_t position, const std::uint8_t *node) override
    {
        pages[position].assign(node, node + xbCDXNodeSize);
    }
};

struct Level {
    std::vector<std::uint32_t> pages;
};

// Walks the tree level by level along the sibling links, checking that each
// interior entry holds its child's highest key and that no node is empty.
std::vector<TxbCDXEntry> WalkLeaves(const MemorySink &s, const TxbCDXKeyCodec &codec, std::uint32_t root,
                                    int &nodes)
{
    nodes = 0;
    std::uint32_t first = root;
    TxbCDXNode n;
    // Follows each first child down to the leftmost leaf. The cap of 32 levels ends the descent if
    // a tree links back into itself.
    for (int depth = 0; depth < 32; ++depth) {
        EXPECT_TRUE(xbCDXNodeDecode(codec, s.pages.at(first).data(), n));
        if (n.Leaf())
            break;
        first = n.Entries.front().Child;
    }
    std::vector<TxbCDXEntry> keys;
    std::uint32_t left = xbCDXNone;
    // Walks the leaf chain rightwards until the right link is xbCDXNone, so every leaf of the tree
    // must be reachable from the first one.
    for (std::uint32_t p = first; p != xbCDXNone;) {
        EXPECT_TRUE(s.pages.count(p)) << p;
        // A link to an unwritten page is reported and the walk stops, because at() would throw
        // instead.
        if (!s.pages.count(p))
            break;
        EXPECT_TRUE(xbCDXNodeDecode(codec, s.pages.at(p).data(), n));
        EXPECT_TRUE(n.Leaf());
        EXPECT_FALSE(n.Entries.empty()) << "empty leaf at " << p;
        // Each leaf's left link must name the leaf visited just before it, and the first leaf must
        // have no left neighbour.
        EXPECT_EQ(n.Left, left);
        keys.insert(keys.end(), n.Entries.begin(), n.Entries.end());
        left = p;
        p = n.Right;
        ++nodes;
    }
    return keys;
}

// Every interior entry's key is its child's highest key.
void CheckInterior(const MemorySink &s, const TxbCDXKeyCodec &codec, std::uint32_t page, int depth = 0)
{
    // Caps the recursion depth, so a cycle of child links fails instead of recursing forever.
    ASSERT_LT(depth, 32);
    TxbCDXNode n;
    ASSERT_TRUE(xbCDXNodeDecode(codec, s.pages.at(page).data(), n));
    if (n.Leaf())
        return;
    ASSERT_FALSE(n.Entries.empty());
    for (const TxbCDXEntry &e : n.Entries) {
        TxbCDXNode c;
        ASSERT_TRUE(xbCDXNodeDecode(codec, s.pages.at(e.Child).data(), c));
        ASSERT_FALSE(c.Entries.empty());
        EXPECT_EQ(c.Entries.back().Key, e.Key);
        // The record number must match as well. With equal keys, only the record number shows
        // which entry ends the child.
        EXPECT_EQ(c.Entries.back().RecNo, e.RecNo);
        CheckInterior(s, codec, e.Child, depth + 1);
    }
}

} // namespace

TEST(CdxFormat, HeaderBytes)
{
    TxbCDXHeader h;
    h.Root = 1536;
    h.Version = 9;
    h.KeyLength = 10;
    h.Options = xbCDXOptTag | xbCDXOptUnique | xbCDXOptFor;
    h.Descending = true;
    h.KeyExpression = "NAME";
    h.ForExpression = "AMOUNT>0";
    // Filling the buffer with 0xEE first proves that Encode itself writes the zero bytes at
    // offsets 4, 494 and 1023.
    std::vector<std::uint8_t> b(xbCDXHeaderSize, 0xEE);
    h.Encode(b.data());
    EXPECT_EQ(LE32(&b[0]), 1536u);
    EXPECT_EQ(LE32(&b[4]), 0u);
    EXPECT_EQ(LE32(&b[8]), 9u);
    EXPECT_EQ(LE16(&b[12]), 10);
    // The three option flags together must come out as the single byte 0x69.
    EXPECT_EQ(b[14], 0x69);
    EXPECT_EQ(b[15], 1);
    EXPECT_EQ(b[494], 0);
    EXPECT_EQ(LE16(&b[502]), 1);
    // 5 and 9 match the lengths of "NAME" and "AMOUNT>0" with their terminators, and the two
    // strings lie back to back in the pool at 512.
    EXPECT_EQ(LE16(&b[504]), 5);
    EXPECT_EQ(LE16(&b[506]), 9);
    EXPECT_EQ(LE16(&b[508]), 0);
    EXPECT_EQ(LE16(&b[510]), 5);
    EXPECT_EQ(std::memcmp(&b[512], "NAME\0AMOUNT>0\0", 14), 0);
    EXPECT_EQ(b[1023], 0);

    TxbCDXHeader back;
    back.Decode(b.data());
    EXPECT_EQ(back.Root, 1536u);
    EXPECT_EQ(back.Options, 0x69);
    EXPECT_TRUE(back.Descending);
    EXPECT_EQ(back.KeyExpression, "NAME");
    EXPECT_EQ(back.ForExpression, "AMOUNT>0");
    // No collation name was set, so decoding gives None, not MACHINE.
    EXPECT_EQ(back.Collation, xbCDXCollationNone);

    // The directory: no key expression, no FOR; a GENERAL tag names itself.
    TxbCDXHeader d;
    d.Options = xbCDXOptDirectory;
    d.KeyLength = 10;
    d.Collation = xbCDXCollationGeneral;
    d.Encode(b.data());
    EXPECT_EQ(LE16(&b[504]), 0);
    EXPECT_EQ(LE16(&b[506]), 1);
    EXPECT_EQ(LE16(&b[510]), 1);
    EXPECT_EQ(b[15], 2);
    // The collation name is stored as zero-terminated text at offset 494.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[494])), "GENERAL");
    back.Decode(b.data());
    EXPECT_EQ(back.Collation, xbCDXCollationGeneral);
    // Copies 8 bytes, the terminator included, over "GENERAL", so Decode reads the other name.
    std::memcpy(&b[494], "MACHINE", 8);
    back.Decode(b.data());
    EXPECT_EQ(back.Collation, xbCDXCollationMachine);

    EXPECT_TRUE(TxbCDXHeader::ExpressionsFit(std::string(255, 'A'), std::string(255, 'B')));
    // 255 and 255 characters fit, but one character more in the key expression does not.
    EXPECT_FALSE(TxbCDXHeader::ExpressionsFit(std::string(256, 'A'), std::string(255, 'B')));
}

TEST(CdxFormat, LeafLayouts)
{
    struct Case {
        int keyLength;
        std::uint32_t highest;
        int dupBits, recBits, bytes;
        std::uint32_t recMask;
    } cases[] = {
        {10, 100, 4, 16, 3, 0xFFFF},
        {10, 65535, 4, 16, 3, 0xFFFF},
        {10, 65536, 4, 24, 4, 0xFFFFFF},
        {8, 0, 4, 16, 3, 0xFFFF},
        {240, 255, 8, 8, 3, 0xFF},
        {240, 256, 8, 16, 4, 0xFFFF},
        {10, 0x10000000, 4, 31, 5, 0x7FFFFFFF},
    };
    for (const Case &c : cases) {
        const TxbCDXLeafLayout l = TxbCDXLeafLayout::For(c.keyLength, c.highest);
        SCOPED_TRACE(std::to_string(c.keyLength) + "/" + std::to_string(c.highest));
        EXPECT_EQ(l.DuplicateBits, c.dupBits);
        // Trailing-count bits equal the duplicate-count bits in every row.
        EXPECT_EQ(l.TrailingBits, c.dupBits);
        EXPECT_EQ(l.DuplicateMask, (1 << c.dupBits) - 1);
        EXPECT_EQ(l.RecordBits, c.recBits);
        EXPECT_EQ(l.BytesPerEntry, c.bytes);
        EXPECT_EQ(l.RecordMask, c.recMask);
    }
}

TEST(CdxFormat, NumericKeyBytesAndOrder)
{
    TxbCDXKeyCodec codec;
    codec.KeyLength = 8;
    codec.Text = false;
    EXPECT_EQ(Hex(xbCDXNumericKey(0)), "80 00 00 00 00 00 00 00");
    // Zero and negative zero must give the same key, so they sort and match as one value.
    EXPECT_EQ(Hex(xbCDXNumericKey(-0.0)), "80 00 00 00 00 00 00 00");
    // In a node only trailing zero bytes are cut; a negative key keeps its
    // 0xFF bytes.
    EXPECT_EQ(Hex(StoredBytes(codec, xbCDXNumericKey(0))), "80");
    EXPECT_EQ(Hex(StoredBytes(codec, xbCDXNumericKey(1))), "BF F0");
    EXPECT_EQ(Hex(StoredBytes(codec, xbCDXNumericKey(-1))), "40 0F FF FF FF FF FF FF");
    // The values rise from left to right, so comparing the key strings must give the same order as
    // comparing the numbers.
    const double values[] = {-1e300, -3, -2, -1, -0.5, 0, 1e-300, 2.5, 3, 1e300};
    for (size_t i = 1; i < std::size(values); ++i)
        EXPECT_LT(xbCDXNumericKey(values[i - 1]), xbCDXNumericKey(values[i])) << values[i];
}

TEST(CdxFormat, LeafCompressionRoundTrip)
{
    struct Case {
        TxbCDXKeyCodec codec;
        std::vector<std::string> keys;
    };
    TxbCDXKeyCodec text;
    TxbCDXKeyCodec number;
    number.KeyLength = 8;
    number.Text = false;
    TxbCDXKeyCodec general;
    general.KeyLength = 20;
    general.General = true;
    const Case cases[] = {
        {text, {"", "A", "AB", "AB", "AB C", "ABC", "ABCDEFGHIJ", "B", "B  X"}},
        {number, {xbCDXNumericKey(-2), xbCDXNumericKey(-1), xbCDXNumericKey(0), xbCDXNumericKey(0),
                  xbCDXNumericKey(2.5), xbCDXNumericKey(1e10)}},
        {general, {xbCDXGeneralKey("a"), xbCDXGeneralKey("\xE1"), xbCDXGeneralKey("\xE1\xE1"),
                   xbCDXGeneralKey("ab"), xbCDXGeneralKey("\xC6"), xbCDXGeneralKey("\xFF\xFF")}},
    };
    for (const Case &c : cases) {
        const std::vector<TxbCDXEntry> entries = Entries(c.keys);
        // A highest record of 70000 forces the record field past 16 bits, so the wider entry form
        // is covered too.
        const TxbCDXLeafLayout layout = TxbCDXLeafLayout::For(c.codec.KeyLength, 70000);
        std::vector<std::uint8_t> node(xbCDXNodeSize);
        // The left and right links 512 and 4096 must come back unchanged after decoding.
        ASSERT_TRUE(xbCDXLeafEncode(c.codec, layout, 2, 512, 4096, entries, 0, entries.size(), node.data()));
        // The free-space word must agree with what xbCDXLeafBytes predicts for the same entries.
        EXPECT_EQ(xbCDXLeafArea - LE16(&node[12]), xbCDXLeafBytes(c.codec, layout, entries, 0, entries.size()));
        // The measure the fit test uses agrees with the packing.
        std::int32_t cost = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            cost += c.codec.LeafCost(i ? entries[i - 1].Key : std::string(), i == 0, entries[i].Key,
                                     layout.BytesPerEntry);
        EXPECT_EQ(cost, xbCDXLeafArea - LE16(&node[12]));
        TxbCDXNode back;
        ASSERT_TRUE(xbCDXNodeDecode(c.codec, node.data(), back));
        EXPECT_TRUE(back.Leaf());
        EXPECT_EQ(back.Left, 512u);
        EXPECT_EQ(back.Right, 4096u);
        ASSERT_EQ(back.Entries.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // Comparing hex renderings makes a mismatch readable when keys hold bytes that cannot
            // be printed.
            EXPECT_EQ(Hex(back.Entries[i].Key), Hex(entries[i].Key)) << i;
            EXPECT_EQ(back.Entries[i].RecNo, entries[i].RecNo);
        }
    }

    // Equal keys share all their bytes: only the entry is stored.
    const std::vector<TxbCDXEntry> same = Entries({"ABC", "ABC", "ABC"});
    const TxbCDXLeafLayout l10 = TxbCDXLeafLayout::For(10, 3);
    // A layout of 10 bytes with highest record 3 uses 3 bytes an entry, as in the LeafLayouts
    // rows. Three entries make 9 bytes, and the first key's "ABC" adds 3, for 12.
    EXPECT_EQ(xbCDXLeafBytes(text, l10, same, 0, 3), 3 + 3 + 3 + 3);
}

TEST(CdxFormat, InteriorNodesAndDamage)
{
    TxbCDXKeyCodec text;
    std::vector<TxbCDXEntry> e = {{"ALPHA", 4, 1536}, {"OMEGA", 9, 2048}};
    std::vector<std::uint8_t> node(xbCDXNodeSize);
    ASSERT_TRUE(xbCDXInteriorEncode(text, 1, xbCDXNone, xbCDXNone, e, 0, 2, node.data()));
    // The interior entry is the key padded with spaces to 10 bytes, then record 4 and child 1536
    // (0x600), each as four big-endian bytes. This is the reverse of the header's little-endian
    // words.
    EXPECT_EQ(std::memcmp(&node[12], "ALPHA     \0\0\0\x04\0\0\x06\0", 18), 0);
    TxbCDXNode back;
    ASSERT_TRUE(xbCDXNodeDecode(text, node.data(), back));
    EXPECT_FALSE(back.Leaf());
    ASSERT_EQ(back.Entries.size(), 2u);
    EXPECT_EQ(back.Entries[1].Key, "OMEGA");
    EXPECT_EQ(back.Entries[1].Child, 2048u);
    // Padding to one entry more than an interior node holds for 10-byte keys must make the encode
    // fail.
    e.resize(static_cast<size_t>(xbCDXInteriorCapacity(10)) + 1, e[0]);
    EXPECT_FALSE(xbCDXInteriorEncode(text, 0, xbCDXNone, xbCDXNone, e, 0, e.size(), node.data()));

    // Counts and bits that do not fit a node are refused.
    const std::vector<TxbCDXEntry> keys = Entries({"A", "B"});
    const TxbCDXLeafLayout l = TxbCDXLeafLayout::For(10, 2);
    ASSERT_TRUE(xbCDXLeafEncode(text, l, 3, xbCDXNone, xbCDXNone, keys, 0, 2, node.data()));
    std::vector<std::uint8_t> bad = node;
    bad[2] = 0xFF;   // count
    EXPECT_FALSE(xbCDXNodeDecode(text, bad.data(), back));
    bad = node;
    bad[23] = 9;     // bytes per entry
    EXPECT_FALSE(xbCDXNodeDecode(text, bad.data(), back));
    bad = node;
    // A first entry has no previous key to share bytes with, so a nonzero duplicate count is
    // refused.
    bad[24] = 0xFF;  // the first entry claims duplicate bytes
    bad[25] = 0xFF;
    bad[26] = 0x0F;
    EXPECT_FALSE(xbCDXNodeDecode(text, bad.data(), back));
    bad = node;
    // 7 is not an accepted node attribute value.
    bad[0] = 7;      // attributes
    EXPECT_FALSE(xbCDXNodeDecode(text, bad.data(), back));
}

TEST(CdxFormat, GeneralWeights)
{
    struct Case {
        const char *text;
        const char *key;
    } cases[] = {
        {"", ""},
        {"a", "60"},
        {"A", "60"},
        {"ab", "60 61"},
        {"\xE1", "60 F1"},                // a acute: secondary 0x21
        {"a\xE1", "60 60 F0 F1"},
        {"\xC6", "60 66"},                // AE ligature: two primaries
        {"\xDF", "76 76"},                // sharp s
        {"\xDE", "77 69"},                // thorn: no secondaries
        {"\x8C", "72 66"},                // OE ligature
        {"\xFF", "7D F4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Hex(xbCDXGeneralKey(c.text)), c.key) << c.text;

    // In a node the tail of bytes >= 0xF0 keeps its low four bits only.
    TxbCDXKeyCodec general;
    general.KeyLength = 8;
    general.General = true;
    // The trailing weights F0 F1 keep only their low four bits when stored, which gives 00 01.
    EXPECT_EQ(Hex(StoredBytes(general, xbCDXGeneralKey("a\xE1"))), "60 60 00 01");
    EXPECT_LT(xbCDXGeneralKey("a"), xbCDXGeneralKey("\xE1"));
    // An accented letter sorts between its base letter and the next letter.
    EXPECT_LT(xbCDXGeneralKey("\xE1"), xbCDXGeneralKey("b"));
}

TEST(CdxFormat, BuildLinksEveryLeafAndWritesNoEmptyNode)
{
    struct Case {
        int n;
        bool unique;
        int keyLength;
        std::uint32_t records;
    } cases[] = {{1, false, 10, 1},       {2, false, 10, 2},     {60, false, 10, 60},   {2000, false, 10, 2000},
                 {3000, true, 10, 6000},  {500, false, 239, 500}, {70000, false, 10, 70000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " keys of " + std::to_string(c.keyLength));
        TxbCDXKeyCodec codec;
        codec.KeyLength = c.keyLength;
        XBobjSortCDX sort(codec, c.unique, c.records);
        std::mt19937 rng(7);
        std::vector<std::string> want;
        TxbVariant v;
        // With unique set, each key goes in twice: the sort keeps one, so
        // fewer keys come out than the table has records.
        for (int i = 0; i < c.n; ++i) {
            char buf[32];
            // Zero padding to seven digits makes string order equal numeric order. Multiplying by
            // 7 keeps every key distinct.
            std::snprintf(buf, sizeof buf, "K%07d", i * 7);
            want.push_back(buf);
            v.SetAsString(buf);
            sort.InsertKey(v, i + 1);
            if (c.unique)
                sort.InsertKey(v, c.n + i + 1);
        }
        std::sort(want.begin(), want.end());
        MemorySink sink;
        const std::uint32_t root = sort.Build(sink);
        TxbCDXNode r;
        ASSERT_TRUE(xbCDXNodeDecode(codec, sink.pages.at(root).data(), r));
        // The root, whether a leaf or interior, must carry the root bit.
        EXPECT_TRUE(r.Attributes & xbCDXRootBit);
        int leaves = 0;
        const std::vector<TxbCDXEntry> got = WalkLeaves(sink, codec, root, leaves);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(got[i].Key, want[i]) << i;
        CheckInterior(sink, codec, root);
        // Every page written holds keys.
        for (const auto &[pos, bytes] : sink.pages) {
            TxbCDXNode n;
            ASSERT_TRUE(xbCDXNodeDecode(codec, bytes.data(), n));
            EXPECT_FALSE(n.Entries.empty()) << pos;
        }
        // With more than 65535 records, the leftmost leaf must use 4 bytes an entry.
        if (c.records > 65535) {
            TxbCDXNode n;
            std::uint32_t p = root;
            while (xbCDXNodeDecode(codec, sink.pages.at(p).data(), n) && !n.Leaf())
                p = n.Entries[0].Child;
            EXPECT_EQ(sink.pages.at(p)[23], 4);
        }
    }
}

TEST(CdxFormat, EmptyBuildWritesAnEmptyRootLeaf)
{
    TxbCDXKeyCodec codec;
    // With no keys inserted, the record count of 100000 does not widen the entry: the single leaf
    // still records 3 bytes an entry.
    XBobjSortCDX sort(codec, false, 100000);
    MemorySink sink;
    const std::uint32_t root = sort.Build(sink);
    ASSERT_EQ(sink.pages.size(), 1u);
    const std::vector<std::uint8_t> &b = sink.pages.at(root);
    EXPECT_EQ(LE16(&b[0]), 3);
    EXPECT_EQ(LE16(&b[2]), 0);
    EXPECT_EQ(LE32(&b[4]), xbCDXNone);
    EXPECT_EQ(LE32(&b[8]), xbCDXNone);
    // 488 is the free space of a leaf that holds nothing.
    EXPECT_EQ(LE16(&b[12]), 488);
    EXPECT_EQ(b[23], 3);
}
