// MDX index files: packed decimals, the file header and its tag table, tag
// headers, builds that keep a key in every interior node, key upkeep on
// random edits checked by the verifier after every step (ascending and
// descending tags, FOR conditions, unique tags), at most 47 tags, the
// production-index flag, the next free unit kept up with the file, rebuilds
// and renaming.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "xbase/EngineError.h"
#include "xbase/IndexedTable.h"
#include "xbase/Messages.h"
#include "xbase/MdxIndex.h"

using indexedtable::Table;
using indexedtable::Values;
using indexedtable::Walk;
using tablemaker::GetLE16;
using tablemaker::GetLE32;

namespace {

// Spells n bytes as lowercase hex, two digits a byte with the high four bits first, so whole
// buffers compare and print as one string: a byte 0x3B becomes "3b".
std::string Hex(const std::uint8_t *p, int n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Make and Reopen both go through Open and differ only in its first flag, true for Make and false
// for Reopen; only Reopen lets the caller ask for a shared open. Both hand back a reference to the
// file Open answers, so callers that keep it across a later Make or Reopen must take the new one.
struct MdxFixture : indexedtable::FileFixture<XBobjMDXFile> {
    explicit MdxFixture(const std::string &tableBytes = "") : FileFixture("mdx", "T.MDX", tableBytes) {}
    XBobjMDXFile &Make(const std::string &name = "T.MDX") { return Open(true, false, name); }
    XBobjMDXFile &Reopen(bool shared = false, const std::string &name = "T.MDX") { return Open(false, shared, name); }
};

// A table of names only (NAME C 10), written at once.
std::string NameTable(int n)
{
    // Each record string starts with a space, the DBF deletion flag of a live record, then the
    // ten-byte NAME: "K" and nine digits. Multiplying by 7919 modulo 100003 scatters the keys so
    // they arrive out of order; for example i = 13 gives 102947 - 100003 = 2944, so "K000002944"
    // comes after "K000007919" from i = 1.
    std::vector<std::string> records;
    for (int i = 1; i <= n; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " K%09d", i * 7919 % 100003);
        records.emplace_back(buf);
    }
    // One character field, NAME of width 10, and no other, so each tag built on it has only that
    // key to hold.
    return tablemaker::TableBytes(0x03, {{"NAME", 'C', 10}}, records);
}

} // namespace

TEST(MdxFormat, PackedDecimals)
{
    // Each value is paired with the hex of all 12 bytes the encoder must write.
    struct Case {
        double value;
        const char *bytes;
    } cases[] = {
        {0, "340100000000000000000000"},
        {1, "350910000000000000000000"},
        {12.5, "361112500000000000000000"},
        {-1, "358910000000000000000000"},
        // 10^15 and above: fifteen nines, exponent 15.
        {1e15, "434199999999999999900000"},
        {-3e20, "43c199999999999999900000"},
        {0.001, "320910000000000000000000"},
        {123456789012345678.0, "434199999999999999900000"},
        {1234567.891, "3b2912345678910000000000"},
    };
    // The whole 12-byte buffer is compared, so trailing bytes the encoder leaves unwritten or
    // nonzero also fail the case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::uint8_t b[12];
        xbMDXNumberEncode(c.value, b);
        EXPECT_EQ(Hex(b, 12), c.bytes);
    }
    // An odd digit count: the last digit counts too (3 digits: 12.5).
    const std::uint8_t odd[12] = {0x36, 0x0D, 0x12, 0x50};
    // Compared exactly, so the decoder must read the last digit of an odd count and not drop it.
    EXPECT_EQ(xbMDXNumberDecode(odd), 12.5);
    const std::uint8_t oddNegative[12] = {0x34, 0x85, 0x70};   // -0.7, one digit
    EXPECT_EQ(xbMDXNumberDecode(oddNegative), -0.7);
    // In memory numbers are 10 bytes that sort as the numbers do, and turn
    // back into the same packed decimal; a packed decimal with a leading
    // zero digit (another program's) sorts as its value.
    const double ordered[] = {-1e300, -1e15, -123456.75, -12.5, -1, -0.7, -0.001, 0,
                              1e-30,  0.001, 0.7,        1,     12.5, 100,  1e14, 1e15};
    // Holds the previous value's sort key as a string; comparing std::string goes through
    // char_traits<char>, which orders bytes as unsigned char, so this checks the raw bytewise
    // order.
    std::string previous;
    for (double v : ordered) {
        std::uint8_t b[12], key[10], back[12];
        xbMDXNumberEncode(v, b);
        xbMDXNumberSortKey(b, key);
        const std::string k(reinterpret_cast<const char *>(key), 10);
        EXPECT_LE(previous, k) << v;
        previous = k;
        // The sort key must turn back into exactly the packed bytes it came from, not merely an
        // equal value.
        xbMDXNumberFromSortKey(key, back);
        EXPECT_EQ(Hex(back, 12), Hex(b, 12)) << v;
    }
    const std::uint8_t shifted[12] = {0x37, 0x11, 0x01, 0x25};   // 0.0125 x 10^3
    std::uint8_t a[10], b[10], packed[12];
    xbMDXNumberSortKey(shifted, a);
    xbMDXNumberEncode(12.5, packed);
    xbMDXNumberSortKey(packed, b);
    // Two packings of one value with different digit alignment must give the same sort key, or the
    // same number could land in two places in a tag.
    EXPECT_EQ(Hex(a, 10), Hex(b, 10));
    // Numbers of fifteen significant digits come back as they went in, and
    // their bytes again as they were.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 2000; ++i) {
        // The mantissa has at most fifteen digits (below 10^15) and the exponent runs from 0 down
        // to -39; going through text and strtod yields the double nearest that decimal, as a
        // program parsing it would.
        const double mantissa = static_cast<double>(rng() % 1000000000000000ULL);
        const int exponent = -static_cast<int>(rng() % 40);
        char text[64];
        std::snprintf(text, sizeof text, "%.0fe%d", mantissa, exponent);
        // Odd draws are negated, so both signs are covered equally.
        const double v = (i % 2 ? -1 : 1) * std::strtod(text, nullptr);
        std::uint8_t b[12], again[12];
        xbMDXNumberEncode(v, b);
        // ASSERT stops the loop at the first mismatch, and the printed text names the number that
        // failed.
        ASSERT_EQ(xbMDXNumberDecode(b), v) << text;
        xbMDXNumberEncode(xbMDXNumberDecode(b), again);
        ASSERT_EQ(Hex(b, 12), Hex(again, 12)) << text;
    }
}

TEST(MdxFile, NewHeaderTagTableAndTagHeaders)
{
    MdxFixture f;
    XBobjMDXFile &m = f.Make();
    // A new file with no tags is 2048 bytes: its header and the tag table.
    EXPECT_EQ(f.Bytes().size(), 2048u);
    // The arguments run name, key, unique, ascending, FOR condition, as the entries below show;
    // the lowercase name comes back as "NAME".
    ASSERT_EQ(m.TagAdd("name", "NAME", false, true, ""), 1);
    ASSERT_EQ(m.TagAdd("AMOUNT", "AMOUNT", false, false, ""), 1);
    ASSERT_EQ(m.TagAdd("BORN", "BORN", true, true, ""), 1);
    ASSERT_EQ(m.TagAdd("AAA", "NAME", false, true, "AMOUNT>0"), 1);
    m.Close();
    const std::string b = f.Bytes();

    // Today as three bytes, year modulo 100, month and day, expected both at offset 1 and at
    // offset 44.
    int year = 0, month = 0, day = 0;
    xbDBFDate().Decode(xbDBFDate().Today(), year, month, day);
    const std::string today{static_cast<char>(year % 100), static_cast<char>(month), static_cast<char>(day)};
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b.substr(1, 3), today);
    EXPECT_EQ(b.substr(4, 16), std::string("T") + std::string(15, '\0'));
    EXPECT_EQ(GetLE16(b, 20), 2);
    EXPECT_EQ(GetLE16(b, 22), 1024);
    EXPECT_EQ(b[24], 1);
    EXPECT_EQ(b[25], 48);
    EXPECT_EQ(GetLE16(b, 26), 32);
    EXPECT_EQ(GetLE16(b, 28), 4);
    // The file's length counted in 512-byte units.
    EXPECT_EQ(GetLE32(b, 32), b.size() / 512);
    EXPECT_EQ(b.substr(44, 3), today);

    // The tag table in name order, each entry leading to the next.
    EXPECT_EQ(b[512 + 17], 1);
    struct Entry {
        const char *name;
        char type;
        const char *key;
        int keyLength, maxKeys, entrySize, flags;
        bool unique, hasFor;
    } entries[] = {
        {"AAA", 'C', "NAME", 10, 62, 16, 0x10, false, true},
        {"AMOUNT", 'N', "AMOUNT", 12, 62, 16, 0x18, false, false},
        {"BORN", 'D', "BORN", 8, 83, 12, 0x50, true, false},
        {"NAME", 'C', "NAME", 10, 62, 16, 0x10, false, false},
    };
    for (int k = 1; k <= 4; ++k) {
        const Entry &e = entries[k - 1];
        SCOPED_TRACE(e.name);
        // Entry k lies at 512 + 32·k; its first four bytes give its tag header's unit, times 512
        // for the offset.
        const size_t at = 512 + 32 * static_cast<size_t>(k);
        EXPECT_EQ(std::string(&b[at + 4]), e.name);
        // Each entry leads to the next, and the fourth to 0.
        EXPECT_EQ(b[at + 17], k < 4 ? k + 1 : 0);
        EXPECT_EQ(b[at + 19], 2);
        EXPECT_EQ(b[at + 20], e.type);
        const size_t h = GetLE32(b, at) * 512;
        // The header and the 1024 bytes after it must lie inside the file before they are read.
        ASSERT_LE(h + 1024, b.size());
        EXPECT_EQ(static_cast<unsigned char>(b[h + 8]), e.flags);
        EXPECT_EQ(b[h + 9], e.type);
        EXPECT_EQ(GetLE16(b, h + 12), e.keyLength);
        EXPECT_EQ(GetLE16(b, h + 14), e.maxKeys);
        EXPECT_EQ(GetLE16(b, h + 18), e.entrySize);
        EXPECT_EQ(static_cast<unsigned char>(b[h + 23]), e.unique ? 0x40 : 0);
        EXPECT_EQ(std::string(&b[h + 24]), e.key);
        EXPECT_EQ(b[h + 245], e.hasFor ? 1 : 0);
        EXPECT_EQ(b[h + 246], 1);
        EXPECT_EQ(std::string(&b[h + 762]), e.hasFor ? "AMOUNT>0" : "");
        // An empty table: one empty root leaf, the tag's first and last node.
        const std::uint32_t root = GetLE32(b, h);
        EXPECT_EQ(GetLE32(b, h + 248), root);
        EXPECT_EQ(GetLE32(b, h + 252), root);
        EXPECT_EQ(b.substr(root * 512, 1024), std::string(1024, '\0'));
    }
    // Everything after the fourth entry up to 2048 must be zero, so no stray fifth entry exists.
    EXPECT_EQ(b.substr(512 + 32 * 5, 2048 - 512 - 32 * 5), std::string(2048 - 512 - 32 * 5, '\0'));

    // Reading the file back: TagByIndex follows name order, and TagByName("aaa") finds "AAA"
    // regardless of case.
    XBobjMDXFile &again = f.Reopen();
    ASSERT_EQ(again.TagCount(), 4);
    EXPECT_EQ(again.TagByIndex(0)->TagName(), "AAA");
    EXPECT_EQ(again.TagByName("aaa")->ForExpression(), "AMOUNT>0");
    EXPECT_FALSE(again.TagByName("AMOUNT")->Ascending());
    EXPECT_TRUE(again.TagByName("BORN")->Unique());
    EXPECT_EQ(again.TagByName("BORN")->KeyType(), 'D');
}

TEST(MdxFile, TagsReplacedDeletedAndAtMost47)
{
    MdxFixture f;
    Values v(4);
    for (int i = 0; i < 30; ++i)
        indexedtable::Append(*f.T, v);
    XBobjMDXFile &m = f.Make();
    ASSERT_EQ(m.TagAdd("K", "NAME", false, true, ""), 1);
    // Adding under an existing name replaces that tag: still one tag, now numeric.
    ASSERT_EQ(m.TagAdd("K", "AMOUNT", false, true, ""), 1);   // replaces
    EXPECT_EQ(m.TagCount(), 1);
    EXPECT_EQ(m.TagByName("K")->KeyType(), 'N');
    // Names T102 to T147 add 46 tags, bringing the count to 47, keyed alternately on NAME and
    // BORN.
    for (int i = 2; i <= 47; ++i)
        ASSERT_EQ(m.TagAdd("T" + std::to_string(100 + i), i % 2 ? "NAME" : "BORN", false, true, ""), 1) << i;
    EXPECT_EQ(m.TagCount(), 47);
    // A 48th entry would lie over the first block after the header.
    EXPECT_EQ(ErrorOf([&] { m.TagAdd("ONEMORE", "NAME", false, true, ""); }),
              xbFormat(SxbTooManyTags, {"T.MDX", "47"}));
    // At the limit a name already present still goes, because it replaces rather than adds.
    EXPECT_EQ(m.TagAdd("T147", "AMOUNT", false, true, ""), 1);   // a replacement still goes
    m.Close();
    const std::string b = f.Bytes();
    EXPECT_EQ(GetLE16(b, 28), 47);
    // "K" sorts before every "T" name, so it is entry 1 and T147 is entry 47.
    EXPECT_EQ(std::string(&b[512 + 32 + 4]), "K");
    EXPECT_EQ(std::string(&b[512 + 32 * 47 + 4]), "T147");

    XBobjMDXFile &again = f.Reopen();
    ASSERT_EQ(again.TagCount(), 47);
    // Steps of 9 verify tags 0, 9, 18, 27, 36 and 45.
    for (int i = 0; i < again.TagCount(); i += 9) {
        const TxbIndexReport r = xbVerifyIndexTag(*again.TagByIndex(i));
        EXPECT_TRUE(r.Ok()) << again.TagByIndex(i)->TagName() << ": " << r.Text();
    }
    // An unknown name deletes nothing and answers 0.
    EXPECT_EQ(again.TagDelete("NOSUCH"), 0);
    // Deleting from the last index each time keeps the loop's index valid as the count falls.
    while (again.TagCount() > 0)
        ASSERT_EQ(again.TagDelete(again.TagByIndex(again.TagCount() - 1)->TagName()), 1);
    // The last tag gone, the file is its header again.
    EXPECT_EQ(f.Bytes().size(), 2048u);
    EXPECT_EQ(GetLE16(f.Bytes(), 28), 0);
}

TEST(MdxIndex, RandomEditsKeepEveryTagSound)
{
    struct Tag {
        const char *name, *key, *condition;
        bool unique, ascending;
    };
    const Tag tags[] = {
        {"NAME", "NAME", "", false, true},
        {"AMOUNTD", "AMOUNT", "", false, false},
        {"AMOUNT", "AMOUNT", "", false, true},
        {"BORN", "BORN", "", false, true},
        {"BORND", "BORN", "", false, false},
        {"NAMEFOR", "NAME+DTOS(BORN)", "AMOUNT>0", false, true},
        {"UNAME", "NAME", "", true, true},
        // 8 keys a node: deep trees, nodes that split, empty and merge.
        {"WIDE", "PADR(NAME,100)", "", false, true},
        {"WIDED", "PADR(NAME,100)", "AMOUNT<20", false, false},
    };
    MdxFixture f;
    Values v(23);
    for (int i = 0; i < 150; ++i)
        indexedtable::Append(*f.T, v);
    XBobjMDXFile *m = &f.Make();
    for (const Tag &t : tags)
        ASSERT_EQ(m->TagAdd(t.name, t.key, t.unique, t.ascending, t.condition), 1);
    // Checks every tag with the verifier; an ASSERT inside the lambda only leaves the lambda,
    // hence ASSERT_NO_FATAL_FAILURE at each call.
    auto verify = [&](const std::string &when) {
        for (int i = 0; i < m->TagCount(); ++i) {
            const TxbIndexReport r = xbVerifyIndexTag(*m->TagByIndex(i));
            ASSERT_TRUE(r.Ok()) << when << ", " << m->TagByIndex(i)->TagName() << ": " << r.Text();
        }
    };
    ASSERT_NO_FATAL_FAILURE(verify("after the build"));
    for (int step = 0; step < 250; ++step) {
        indexedtable::Edit(*f.T, v);
        // Steps 49, 99, 149, 199 and 249 reopen the file, shared at 99 and 199; m is reseated so
        // later checks read the reopened file.
        if (step % 50 == 49)
            m = &f.Reopen(step % 100 == 99);
        ASSERT_NO_FATAL_FAILURE(verify("step " + std::to_string(step)));
    }
}

TEST(MdxIndex, BuildsNeverLeaveAnInteriorNodeWithoutAKey)
{
    // 62 keys a node for NAME, 8 for the wide key: the last leaf's key used
    // to land alone on a new upper node.
    for (int n : {65, 72, 3845, 3906}) {
        SCOPED_TRACE(std::to_string(n) + " records");
        MdxFixture f(NameTable(n));
        XBobjMDXFile &m = f.Make();
        ASSERT_EQ(m.TagAdd("NAME", "NAME", false, true, ""), 1);
        ASSERT_EQ(m.TagAdd("WIDE", "PADR(NAME,100)", false, false, ""), 1);
        for (int i = 0; i < m.TagCount(); ++i) {
            const TxbIndexReport r = xbVerifyIndexTag(*m.TagByIndex(i));
            ASSERT_TRUE(r.Ok()) << m.TagByIndex(i)->TagName() << ": " << r.Text();
            // Every record must reach each tag exactly once.
            EXPECT_EQ(r.Keys, n);
        }
    }
}

TEST(MdxIndex, DescendingNumbersAndDatesAndTheirHighestKey)
{
    MdxFixture f;
    Values v(31);
    for (int i = 0; i < 200; ++i)
        indexedtable::Append(*f.T, v);
    XBobjMDXFile &m = f.Make();
    ASSERT_EQ(m.TagAdd("AMOUNTD", "AMOUNT", false, false, ""), 1);
    ASSERT_EQ(m.TagAdd("BORND", "BORN", false, false, ""), 1);
    m.Close();
    XBobjMDXFile &again = f.Reopen();
    XBobjIndexTag &amount = *again.TagByName("AMOUNTD");
    XBobjIndexTag &born = *again.TagByName("BORND");
    // The keyless entry of a descending root stands after every key: below
    // every number, and -1.7e308 for dates.
    amount.TagOpen(xbtoRootOnly);
    // With 200 records the root must be an interior node, so its keyless last entry exists.
    ASSERT_FALSE(amount.Root()->IsLeaf());
    XBobjIndexKeyData lowest(xbKeyRoom);
    lowest.SetAsDouble(-1e300);
    // The number is turned into the tag's stored form first, so KeyCompare works on like forms.
    amount.StoreForm(lowest, true);
    EXPECT_GT(amount.KeyCompare(*amount.Root()->LastKey(), lowest, xbcmFull), 0);
    born.TagOpen(xbtoRootOnly);
    ASSERT_FALSE(born.Root()->IsLeaf());
    EXPECT_EQ(born.Root()->LastKey()->AsDouble(), -1.7e308);
    // Walked top to bottom: falling amounts; blank dates (1e100) first.
    double last = HUGE_VAL;
    for (std::int32_t r : Walk(amount)) {
        f.T->GetRec(r);
        const double a = f.T->NumberGetN("AMOUNT");
        EXPECT_LE(a, last);
        last = a;
    }
    const std::vector<std::int32_t> dates = Walk(born);
    // All 200 records appear, blank dates included.
    ASSERT_EQ(dates.size(), 200u);
    f.T->GetRec(dates.front());
    EXPECT_EQ(f.T->DateGetN("BORN"), 0);
    f.T->GetRec(dates.back());
    EXPECT_NE(f.T->DateGetN("BORN"), 0);
    // Seeks: a number as value or text.
    f.T->GetRec(17);
    XBobjIndexKeyData k(xbKeyRoom);
    k.SetAsString(f.T->FieldGetN("AMOUNT"));
    k.Reference = -1;
    // KeyFind answers a record number, 0 when nothing matches; with repeated amounts it need not
    // be record 17, so only the field text is compared.
    const std::int32_t found = amount.KeyFind(k);
    ASSERT_NE(found, 0);
    f.T->GetRec(found);
    EXPECT_EQ(f.T->FieldGetN("AMOUNT"), k.AsString());
}

TEST(MdxIndex, ProductionFlagOfTheTablesOwnFile)
{
    MdxFixture f;
    // Without an MDX, and with one of another name, the flag stays clear.
    EXPECT_FALSE(f.T->ProductionIndex());
    f.Make("OTHER.MDX");
    EXPECT_FALSE(f.T->ProductionIndex());
    f.Make("T.MDX");
    EXPECT_TRUE(f.T->ProductionIndex());
    // Index first, then table, so both files are closed before the table's bytes are read.
    f.Index.reset();
    f.T.reset();
    const std::string table = tablemaker::ReadFile(f.Dir / "T.DBF");
    // Bit 0 of byte 28 in the table header carries the flag.
    EXPECT_EQ(table[28] & 1, 1);
    // Opening the production file sets the flag when it is clear.
    std::string cleared = table;
    cleared[28] = 0;
    tablemaker::WriteFile(f.Dir / "T.DBF", cleared);
    // A fresh table object over the cleared bytes; the Reopen that follows opens T.MDX and must
    // set the flag again.
    f.T = std::make_unique<Table>(f.Path("T.DBF"), "", true, false);
    f.Reopen();
    EXPECT_TRUE(f.T->ProductionIndex());
}

TEST(MdxIndex, NextFreeUnitFollowsTheFile)
{
    // The same check runs on an exclusive and on a shared open.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        MdxFixture f;
        XBobjMDXFile &m = f.Make();
        ASSERT_EQ(m.TagAdd("WIDE", "PADR(NAME,100)", false, true, ""), 1);
        Values v(8);
        indexedtable::ExpectNextFreeFollowsTheFile(f, shared, 32, 4, 30, v);
    }
}

TEST(MdxIndex, RebuildAndRename)
{
    MdxFixture f;
    Values v(12);
    for (int i = 0; i < 120; ++i)
        indexedtable::Append(*f.T, v);
    XBobjMDXFile &m = f.Make();
    ASSERT_EQ(m.TagAdd("NAME", "NAME", false, true, ""), 1);
    ASSERT_EQ(m.TagAdd("AMOUNT", "AMOUNT", false, false, "BORN>0"), 1);
    // The bytes before the rebuild, to compare the file's size after it.
    const std::string before = f.Bytes();
    m.Rebuild();
    // Tags in the same order, the same size: headers and nodes again from
    // unit 4.
    const std::string after = f.Bytes();
    EXPECT_EQ(after.size(), before.size());
    // The first entry's header unit is 4 again after the rebuild.
    EXPECT_EQ(GetLE32(after, 512 + 32), 4u);
    for (int i = 0; i < m.TagCount(); ++i) {
        const TxbIndexReport r = xbVerifyIndexTag(*m.TagByIndex(i));
        EXPECT_TRUE(r.Ok()) << r.Text();
    }
    // The new base name gets the .MDX extension, and the header's 16-byte name field at offset 4
    // holds it zero-padded.
    ASSERT_TRUE(m.FileRename("RENAMED"));
    EXPECT_EQ(m.FileName(), "RENAMED.MDX");
    m.Close();
    const std::string b = f.Bytes("RENAMED.MDX");
    EXPECT_EQ(b.substr(4, 16), std::string("RENAMED") + std::string(9, '\0'));
}

TEST(MdxIndex, DamagedFilesAreUnusable)
{
    MdxFixture f;
    Values v(2);
    for (int i = 0; i < 100; ++i)
        indexedtable::Append(*f.T, v);
    XBobjMDXFile &m = f.Make();
    ASSERT_EQ(m.TagAdd("NAME", "NAME", false, true, ""), 1);
    m.Close();
    const std::string good = f.Bytes();
    // Offset of the first tag's header, for the cases that damage it.
    const size_t header = GetLE32(good, 512 + 32) * 512;
    // Each case writes a value of 1, 2 or 4 little-endian bytes at an offset, always onto a fresh
    // copy of the good file, so only one field is damaged at a time.
    struct Case {
        const char *what;
        size_t at;
        int bytes;
        std::uint32_t value;
    } cases[] = {
        {"more tags than the table holds", 28, 2, 48},
        {"a block size that is not its units", 22, 2, 1000},
        {"a tag header inside the file header", 512 + 32, 4, 2},
        {"a tag header beyond the file", 512 + 32, 4, 9999},
        {"a root beyond the file", header, 4, 9999},
        {"no keys a node", header + 14, 2, 0},
        {"a key type of none", header + 9, 1, 'X'},
        {"entries beyond the block", header + 14, 2, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = good;
        if (c.bytes == 1)
            b[c.at] = static_cast<char>(c.value);
        else if (c.bytes == 2)
            tablemaker::PutLE16(b, c.at, c.value);
        else
            tablemaker::PutLE32(b, c.at, c.value);
        tablemaker::WriteFile(f.Dir / "T.MDX", b);
        // The damaged file must refuse to open.
        XBobjMDXFile file(f.T.get(), f.Path("T.MDX"));
        EXPECT_FALSE(file.Opened());
    }
}
