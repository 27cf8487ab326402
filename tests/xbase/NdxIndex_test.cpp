// NDX index files on a table: header and page bytes, the bottom-up build
// (interior pages always keep a key), splits, key upkeep on random edits
// checked by the verifier after every step, blank dates, refusals, the next
// free page kept up with the file, emptying and rebuilding, damaged headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "xbase/EngineError.h"
#include "xbase/IndexedTable.h"
#include "xbase/Messages.h"
#include "xbase/NdxIndex.h"

using indexedtable::Table;
using indexedtable::Values;
using indexedtable::Walk;
using tablemaker::GetLE16;
using tablemaker::GetLE32;

namespace {

struct NdxFixture : indexedtable::FileFixture<XBobjNDXFile> {
    // A table of the given bytes, or the indexed table's layout when empty.
    explicit NdxFixture(const std::string &tableBytes = "") : FileFixture("ndx", "T.NDX", tableBytes) {}
    XBobjNDXTag &Make(const std::string &key, bool unique = false)
    {
        Open(true);
        EXPECT_EQ(Index->TagAdd("T", key, unique, true, ""), 1);
        return *Index->Tag();
    }
    XBobjNDXTag &Reopen(bool shared = false) { return *Open(false, shared).Tag(); }
};

// A table of amounts only (AMOUNT N 10.2), written at once.
std::string AmountTable(int n)
{
    std::vector<std::string> records;
    for (int i = 1; i <= n; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " %10.2f", (i * 7919 % 1000) * 0.25 - 100);
        records.emplace_back(buf);
    }
    return tablemaker::TableBytes(0x03, {{"AMOUNT", 'N', 10, 2}}, records);
}

} // namespace

TEST(NdxIndex, NewHeadersOfEachKeyKind)
{
    struct Case {
        const char *key;
        bool unique;
        int keyLength, entrySize, keysPerPage, keyType;
        char type;
    } cases[] = {
        {"AMOUNT", false, 8, 20, 25, 1, 'N'},
        {"BORN", true, 8, 16, 31, 1, 'D'},
        {"NAME", false, 10, 20, 25, 0, 'C'},
        {"PADR(NAME,100)", false, 100, 108, 4, 0, 'C'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        NdxFixture f;
        XBobjNDXTag &tag = f.Make(c.key, c.unique);
        EXPECT_EQ(tag.KeyType(), c.type);
        EXPECT_EQ(tag.KindName(), "NDX");
        f.Index->Close();
        const std::string b = f.Bytes();
        // The header and an empty root leaf.
        ASSERT_EQ(b.size(), 1024u);
        EXPECT_EQ(GetLE32(b, 0), 1u);    // root
        EXPECT_EQ(GetLE32(b, 4), 2u);    // next free page
        EXPECT_EQ(GetLE32(b, 8), 0u);
        EXPECT_EQ(GetLE16(b, 12), c.keyLength);
        EXPECT_EQ(GetLE16(b, 14), c.keysPerPage);
        EXPECT_EQ(GetLE16(b, 16), c.keyType);
        EXPECT_EQ(GetLE16(b, 18), c.entrySize);
        EXPECT_EQ(b.substr(20, 3), std::string(3, '\0'));
        EXPECT_EQ(b[23], c.unique ? 1 : 0);
        EXPECT_EQ(std::string(&b[24]), c.key);
        const size_t end = 24 + std::strlen(c.key);
        EXPECT_EQ(b.substr(end, 512 - end), std::string(512 - end, '\0'));
        EXPECT_EQ(b.substr(512), std::string(512, '\0'));

        XBobjNDXTag &again = f.Reopen();
        EXPECT_EQ(again.KeyType(), c.type);
        EXPECT_EQ(again.Unique(), c.unique);
        EXPECT_EQ(again.KeyExpression(), c.key);
        EXPECT_EQ(Walk(again).size(), 0u);
    }
}

TEST(NdxIndex, BuildOf25And26RecordsAndTheKeyAboveEveryKey)
{
    {
        NdxFixture f(AmountTable(25));
        f.Make("AMOUNT");
        f.Index->Close();
        const std::string b = f.Bytes();
        ASSERT_EQ(b.size(), 2u * 512);
        EXPECT_EQ(GetLE32(b, 0), 1u);
        EXPECT_EQ(GetLE16(b, 512), 25);
    }
    NdxFixture f(AmountTable(26));
    f.Make("AMOUNT");
    f.Index->Close();
    const std::string b = f.Bytes();
    // Two leaves from page 1 on, the root above them the last page.
    ASSERT_EQ(b.size(), 4u * 512);
    EXPECT_EQ(GetLE32(b, 0), 3u);
    EXPECT_EQ(GetLE32(b, 4), 4u);
    EXPECT_EQ(GetLE16(b, 512), 25);
    EXPECT_EQ(GetLE16(b, 1024), 1);
    EXPECT_EQ(GetLE32(b, 512 + 4), 0u);        // a leaf entry: no child
    EXPECT_NE(GetLE32(b, 512 + 8), 0u);        // ... a record
    const size_t root = 3 * 512;
    EXPECT_EQ(GetLE16(b, root), 1);            // one key, two entries
    EXPECT_EQ(GetLE32(b, root + 4), 1u);
    EXPECT_EQ(GetLE32(b, root + 8), 0u);
    EXPECT_EQ(GetLE32(b, root + 4 + 20), 2u);
    EXPECT_EQ(GetLE32(b, root + 4 + 40), 0u);  // nothing after them
    // The separator is the first leaf's last key.
    EXPECT_EQ(b.substr(root + 12, 8), b.substr(512 + 4 + 24 * 20 + 8, 8));

    // Read back, the keyless entry stands above every key.
    XBobjNDXTag &tag = f.Reopen();
    tag.TagOpen(xbtoRootOnly);
    ASSERT_EQ(tag.Root()->Count(), 2);
    EXPECT_EQ(tag.Root()->Items(1)->AsDouble(), 1.7e308);
    EXPECT_EQ(Walk(tag).size(), 26u);

    // A text key's keyless entry sorts after every text, 0xFF letters too.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        std::string name = std::string(i < 38 ? "A" : "\xFF\xFF") + std::to_string(100 + i);
        name.resize(5, ' ');
        names.push_back(" " + name);
    }
    NdxFixture g(tablemaker::TableBytes(0x03, {{"NAME", 'C', 5}}, names));
    XBobjNDXTag &text = g.Make("NAME");
    text.TagOpen(xbtoRootOnly);
    ASSERT_FALSE(text.Root()->IsLeaf());
    XBobjIndexKeyData high;
    high.SetAsString("\xFF\xFF\xFF\xFF\xFF");
    EXPECT_GT(text.KeyCompare(*text.Root()->LastKey(), high, xbcmFull), 0);
    const TxbIndexReport r = xbVerifyIndexTag(text);
    EXPECT_TRUE(r.Ok()) << r.Text();
    EXPECT_EQ(Walk(text).back(), 40);
}

TEST(NdxIndex, BuildsNeverLeaveAnInteriorPageWithoutAKey)
{
    // 25 keys a page: the last leaf's key used to land alone on a new upper
    // page (a key count of 0 with one child), which other readers walk as
    // empty.
    for (int n : {626, 650, 1251, 1275, 1876, 1900}) {
        SCOPED_TRACE(std::to_string(n) + " records");
        NdxFixture f(AmountTable(n));
        XBobjNDXTag &tag = f.Make("AMOUNT");
        const TxbIndexReport r = xbVerifyIndexTag(tag);
        ASSERT_TRUE(r.Ok()) << r.Text();
        EXPECT_EQ(r.Keys, n);
        f.Index->Close();
        const std::string b = f.Bytes();
        for (size_t page = 512; page < b.size(); page += 512) {
            if (GetLE32(b, page + 4) != 0) {
                EXPECT_GE(GetLE16(b, page), 1) << "interior page " << page / 512;
            }
        }
    }
}

TEST(NdxIndex, AFullLeafSplitsIntoTwoHalves)
{
    NdxFixture f;
    XBobjNDXTag &tag = f.Make("AMOUNT");
    for (int i = 0; i < 26; ++i) {
        f.T->BlankRecord();
        f.T->NumberPutN("AMOUNT", 100 - i);
        f.T->AppendRec();
    }
    const TxbIndexReport r = xbVerifyIndexTag(tag);
    ASSERT_TRUE(r.Ok()) << r.Text();
    f.Index->Close();
    const std::string b = f.Bytes();
    // The root keeps page 1; its leaves: the 13 lowest keys on a new page,
    // the 13 highest where the root's keys went.
    EXPECT_EQ(GetLE32(b, 0), 1u);
    ASSERT_EQ(GetLE16(b, 512), 1);
    const std::uint32_t left = GetLE32(b, 512 + 4), right = GetLE32(b, 512 + 24);
    EXPECT_EQ(GetLE16(b, left * 512), 13);
    EXPECT_EQ(GetLE16(b, right * 512), 13);
    EXPECT_EQ(GetLE32(b, left * 512 + 8), 26u);   // the lowest amount
    EXPECT_EQ(GetLE32(b, 4), b.size() / 512);
}

TEST(NdxIndex, RandomEditsKeepEveryTagSound)
{
    struct Case {
        const char *key;
        bool unique;
    } cases[] = {
        {"NAME", false},
        {"AMOUNT", false},
        {"BORN", false},
        {"NAME+DTOS(BORN)", false},
        {"NAME", true},
        // 4 keys a page: deep trees, root splits, pages that empty and
        // interior pages that borrow and merge.
        {"PADR(NAME,100)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.unique ? " unique" : ""));
        NdxFixture f;
        Values v(17);
        for (int i = 0; i < 150; ++i)
            indexedtable::Append(*f.T, v);
        XBobjNDXTag *tag = &f.Make(c.key, c.unique);
        TxbIndexReport r = xbVerifyIndexTag(*tag);
        ASSERT_TRUE(r.Ok()) << r.Text();
        for (int step = 0; step < 250; ++step) {
            indexedtable::Edit(*f.T, v);
            if (step % 50 == 49)
                tag = &f.Reopen(step % 100 == 99);
            r = xbVerifyIndexTag(*tag);
            ASSERT_TRUE(r.Ok()) << "step " << step << ": " << r.Text();
        }
        EXPECT_EQ(static_cast<std::int32_t>(Walk(*tag).size()), r.Keys);
    }
}

TEST(NdxIndex, KeysLeavingTheirPagesKeepInteriorPagesSound)
{
    // Four keys a page: every key moves from the front of the tag to its
    // end, so that pages empty, interior pages lose entries and borrow or
    // merge, and the root gives way to its child.
    NdxFixture f;
    for (int i = 0; i < 60; ++i) {
        f.T->BlankRecord();
        f.T->FieldPutN("NAME", "A" + std::to_string(100 + i));
        f.T->AppendRec();
    }
    XBobjNDXTag &tag = f.Make("PADR(NAME,100)");
    for (std::int32_t n = 1; n <= 60; ++n) {
        f.T->GetRec(n);
        f.T->FieldPutN("NAME", n % 2 ? "Z" : "Z" + std::to_string(n));
        f.T->PutRec(n);
        const TxbIndexReport r = xbVerifyIndexTag(tag);
        ASSERT_TRUE(r.Ok()) << "record " << n << ": " << r.Text();
    }
    for (std::int32_t n = 60; n >= 1; --n) {
        f.T->GetRec(n);
        f.T->FieldPutN("NAME", "B");
        f.T->PutRec(n);
        const TxbIndexReport r = xbVerifyIndexTag(tag);
        ASSERT_TRUE(r.Ok()) << "record " << n << " again: " << r.Text();
    }
}

TEST(NdxIndex, BlankDatesSortLastAndSeeksTakeValuesOrText)
{
    NdxFixture f;
    const char *dates[] = {"20240105", "", "20230101", "20240105", ""};
    for (const char *d : dates) {
        f.T->BlankRecord();
        f.T->FieldPutN("BORN", d);
        f.T->AppendRec();
    }
    XBobjNDXTag &tag = f.Make("BORN");
    EXPECT_EQ(Walk(tag), (std::vector<std::int32_t>{3, 1, 4, 2, 5}));
    XBobjIndexKeyData k(xbKeyRoom);
    k.SetAsDate(xbDBFDate().FromText("20240105"));
    k.Reference = -1;
    EXPECT_EQ(tag.KeyFind(k), 1);
    k.SetAsString("20230101");
    EXPECT_EQ(tag.KeyFind(k), 3);
    k.SetAsDate(0);   // the blank date
    EXPECT_EQ(tag.KeyFind(k), 2);

    NdxFixture g;
    for (double a : {2.5, -12.5, 0.0, -3.0}) {
        g.T->BlankRecord();
        g.T->NumberPutN("AMOUNT", a);
        g.T->AppendRec();
    }
    XBobjNDXTag &amount = g.Make("AMOUNT");
    EXPECT_EQ(Walk(amount), (std::vector<std::int32_t>{2, 4, 3, 1}));
    k.SetAsString("-3");
    EXPECT_EQ(amount.KeyFind(k), 4);
    k.SetAsDouble(1);
    EXPECT_EQ(amount.KeyFind(k), 0);
    EXPECT_EQ(amount.CurrentKey().Reference, 1);   // the next greater key
}

TEST(NdxIndex, WhatTheFileCannotHoldIsRefused)
{
    NdxFixture f;
    indexedtable::Values v(1);
    indexedtable::Append(*f.T, v);
    f.Make("NAME");
    const std::string before = f.Bytes();
    const std::string name = f.Index->FileName();
    EXPECT_EQ(ErrorOf([&] { f.Index->TagAdd("T", "NAME", false, true, "AMOUNT>0"); }),
              xbFormat(SxbNDXNoForCondition, {name}));
    EXPECT_EQ(ErrorOf([&] { f.Index->TagAdd("T", "NAME", false, false, ""); }),
              xbFormat(SxbNDXAscendingOnly, {name}));
    EXPECT_EQ(ErrorOf([&] { f.Index->TagAdd("T", "PADR(NAME,170)", false, true, ""); }),
              xbFormat(SxbIndexKeyLength, {"170", "160"}));
    const std::string longKey = "NAME" + std::string(484, ' ');
    EXPECT_TRUE(StartsWith(ErrorOf([&] { f.Index->TagAdd("T", longKey, false, true, ""); }),
                           "Index key expression is longer than 487"));
    // The file's order stays as it was.
    f.Index->Close();
    EXPECT_EQ(f.Bytes(), before);
    EXPECT_EQ(Walk(f.Reopen()).size(), 1u);
}

TEST(NdxIndex, NextFreePageFollowsTheFile)
{
    // Other programs take new pages from the header's next free page: it
    // follows every page the engine adds, opened exclusively or shared.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        NdxFixture f;
        f.Make("PADR(NAME,100)");
        Values v(5);
        indexedtable::ExpectNextFreeFollowsTheFile(f, shared, 4, 2, 40, v);
    }
}

TEST(NdxIndex, EmptyIndexAndRebuild)
{
    NdxFixture f;
    Values v(9);
    for (int i = 0; i < 80; ++i)
        indexedtable::Append(*f.T, v);
    XBobjNDXTag &tag = f.Make("NAME");
    f.Index->EmptyIndex();
    std::string b = f.Bytes();
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(GetLE32(b, 0), 1u);
    EXPECT_EQ(GetLE32(b, 4), 2u);
    EXPECT_EQ(b.substr(512), std::string(512, '\0'));
    EXPECT_EQ(Walk(tag).size(), 0u);

    f.T->Status.clear();
    f.Index->Rebuild();
    const TxbIndexReport r = xbVerifyIndexTag(tag);
    EXPECT_TRUE(r.Ok()) << r.Text();
    EXPECT_EQ(r.Keys, 80);
    b = f.Bytes();
    EXPECT_EQ(GetLE32(b, 0), b.size() / 512 - 1);   // the root written last
    EXPECT_EQ(GetLE16(b, 512), 25);                  // the leaves from page 1
    EXPECT_EQ(f.T->Status.front(), (std::array<int, 3>{-1, 1, 80}));
}

TEST(NdxIndex, ReopenTakesItsSizesFromTheHeader)
{
    NdxFixture f(AmountTable(40));
    f.Make("AMOUNT");
    f.Index->Close();
    // Ten keys a page from now on: the pages that hold more split on their
    // next write, into pages of at most ten.
    std::string b = f.Bytes();
    tablemaker::PutLE16(b, 14, 10);
    tablemaker::WriteFile(f.Dir / "T.NDX", b);
    XBobjNDXTag &tag = f.Reopen();
    for (int i = 0; i < 3; ++i) {
        f.T->BlankRecord();
        f.T->NumberPutN("AMOUNT", -1000 + i);
        f.T->AppendRec();
    }
    const TxbIndexReport r = xbVerifyIndexTag(tag);
    EXPECT_TRUE(r.Ok()) << r.Text();
    EXPECT_EQ(r.Keys, 43);
    b = f.Bytes();
    const std::uint32_t first = GetLE32(b, GetLE32(b, 0) * 512 + 4);
    EXPECT_LE(GetLE16(b, first * 512), 10);
}

TEST(NdxIndex, DamagedHeadersLeaveTheFileUnusable)
{
    NdxFixture f(AmountTable(30));
    f.Make("AMOUNT");
    f.Index->Close();
    const std::string good = f.Bytes();
    struct Case {
        const char *what;
        size_t at;
        int bytes;
        std::uint32_t value;
    } cases[] = {
        {"no keys a page", 14, 2, 0},
        {"entries beyond the page", 14, 2, 40},
        {"entry shorter than its key", 18, 2, 12},
        {"root beyond the file", 0, 4, 99},
        {"root at the header", 0, 4, 0},
        {"numbers of 4 bytes", 12, 2, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = good;
        if (c.bytes == 2)
            tablemaker::PutLE16(b, c.at, c.value);
        else
            tablemaker::PutLE32(b, c.at, c.value);
        tablemaker::WriteFile(f.Dir / "T.NDX", b);
        XBobjNDXFile file(f.T.get(), f.Path("T.NDX"));
        EXPECT_FALSE(file.Opened());
    }
    // A page whose count runs past its end: reported unusable, not read.
    std::string b = good;
    tablemaker::PutLE16(b, 512, 400);
    tablemaker::WriteFile(f.Dir / "T.NDX", b);
    XBobjNDXFile file(f.T.get(), f.Path("T.NDX"));
    ASSERT_TRUE(file.Opened());
    EXPECT_NE(ErrorOf([&] { file.Tag()->TagOpen(xbtoTop); }), "");
}

TEST(NdxIndex, SeeksBetweenWritesFindEveryRecordOfADeepTree)
{
    // Four keys a page: the seeks go through many interior pages, which the
    // writes in between split, empty and rebound.
    NdxFixture f;
    Values v(23);
    for (int i = 0; i < 150; ++i)
        indexedtable::Append(*f.T, v);
    XBobjNDXTag &tag = f.Make("PADR(NAME,100)");
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (std::int32_t n = 1; n <= f.T->RecordCount(); ++n) {
            f.T->GetRec(n);
            XBobjIndexKeyData key(xbKeyRoom);
            key.SetAsString(f.T->FieldGetN("NAME"));
            key.Reference = n;
            ASSERT_EQ(tag.KeyFind(key), n) << "record " << n;
        }
        for (int step = 0; step < 40; ++step)
            indexedtable::Edit(*f.T, v);
    }
    const TxbIndexReport r = xbVerifyIndexTag(tag);
    EXPECT_TRUE(r.Ok()) << r.Text();
    EXPECT_GT(r.Depth, 3);
}
