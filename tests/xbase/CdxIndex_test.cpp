// CDX compound index files on a table: the skeleton, tags added, replaced
// and deleted, random edits of a file with many tags checked by the
// verifier after every step, leaves that must split more than once, the
// change counter, the production-index flag and damaged headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "xbase/IndexedTable.h"
#include "xbase/CdxIndex.h"

using indexedtable::Table;
using indexedtable::Values;
using indexedtable::Walk;

namespace {

struct CdxFixture : indexedtable::FileFixture<XBobjCDXFile> {
    explicit CdxFixture(const std::string &stem = "I") : FileFixture("cdx", stem + ".CDX") {}
    // Puts the new-tag collation back to MACHINE, so a test that switched it to GENERAL does not
    // change the tags of later fixtures.
    ~CdxFixture() { xbCollation().NewTagCollation = xbCDXCollationMachine; }
    XBobjIndexTag &Add(const std::string &name, const std::string &key, const std::string &condition = "",
                       bool unique = false, bool ascending = true)
    {
        // TagAdd reports success as 1. The tag is then fetched by name, so a replaced tag yields
        // the current object.
        EXPECT_EQ(Index->TagAdd(name, key, unique, ascending, condition), 1);
        return *Index->TagByName(name);
    }
};

} // namespace

TEST(CdxIndex, SkeletonOfANewFileAndAfterTheLastTagGoes)
{
    CdxFixture f;
    f.Open(true);
    f.Index->Close();
    const std::string b = f.Bytes();
    // A new file holds only the directory header and one empty root leaf at 1024.
    ASSERT_EQ(b.size(), 1536u);
    EXPECT_EQ(tablemaker::GetLE32(b, 0), 1024u);   // root
    EXPECT_EQ(tablemaker::GetLE32(b, 4), 0u);
    EXPECT_EQ(tablemaker::GetLE32(b, 8), 0u);
    // The directory's key length is 10, and its change counter at offset 8 starts at 0.
    EXPECT_EQ(tablemaker::GetLE16(b, 12), 10);
    EXPECT_EQ(static_cast<unsigned char>(b[14]), 0xE0);
    EXPECT_EQ(b[15], 1);
    EXPECT_EQ(tablemaker::GetLE16(b, 502), 0);
    EXPECT_EQ(tablemaker::GetLE16(b, 504), 0);
    EXPECT_EQ(tablemaker::GetLE16(b, 506), 1);
    EXPECT_EQ(tablemaker::GetLE16(b, 510), 1);
    // The directory names no key or FOR expression, so the whole expression pool is zero.
    EXPECT_EQ(b.substr(512, 512), std::string(512, '\0'));
    // The directory's empty root leaf.
    EXPECT_EQ(tablemaker::GetLE16(b, 1024), 3);
    EXPECT_EQ(tablemaker::GetLE16(b, 1026), 0);
    EXPECT_EQ(tablemaker::GetLE32(b, 1028), 0xFFFFFFFFu);
    EXPECT_EQ(tablemaker::GetLE32(b, 1032), 0xFFFFFFFFu);
    EXPECT_EQ(tablemaker::GetLE16(b, 1036), 488);
    EXPECT_EQ(b[1024 + 23], 3);

    Values v(1);
    for (int i = 0; i < 30; ++i)
        indexedtable::Append(*f.T, v);
    f.Open();
    f.Add("NAME", "NAME");
    f.Add("AMOUNT", "AMOUNT");
    EXPECT_GT(f.Bytes().size(), 1536u);
    // Tag names match without regard to case, so "name" removes NAME and a second delete finds
    // nothing.
    EXPECT_EQ(f.Index->TagDelete("name"), 1);
    EXPECT_EQ(f.Index->TagDelete("NAME"), 0);
    EXPECT_EQ(f.Index->TagCount(), 1);
    EXPECT_EQ(f.Index->TagDelete("AMOUNT"), 1);
    f.Index->Close();
    const std::string after = f.Bytes();
    ASSERT_EQ(after.size(), 1536u);
    // Once the last tag goes, the file shrinks back to 1536 bytes and the root leaf is byte for
    // byte the new file's.
    EXPECT_EQ(after.substr(1024), b.substr(1024));
    EXPECT_EQ(f.Open().TagCount(), 0);
}

TEST(CdxIndex, RandomEditsOfAFileWithManyTags)
{
    struct Tag {
        const char *name, *key, *condition;
        bool unique, ascending;
    } tags[] = {
        {"NAME", "NAME", "", false, true},
        {"AMOUNT", "AMOUNT", "", false, true},
        {"BORN", "BORN", "", false, false},
        {"MIX", "NAME+DTOS(BORN)", "AMOUNT>0", false, true},
        {"WIDE", "PADR(NAME,100)", "", false, true},   // 4 keys a node: deep trees
    };
    for (const bool general : {false, true}) {
        SCOPED_TRACE(general ? "GENERAL" : "MACHINE");
        CdxFixture f;
        Values v(17);
        for (int i = 0; i < 150; ++i)
            indexedtable::Append(*f.T, v);
        f.Open(true);
        // Set after the file is opened, so only the tags added next take the GENERAL collation.
        if (general)
            xbCollation().NewTagCollation = xbCDXCollationGeneral;
        for (const Tag &t : tags)
            f.Add(t.name, t.key, t.condition, t.unique, t.ascending);
        for (int step = 0; step < 200; ++step) {
            indexedtable::Edit(*f.T, v);
            // Every 50 steps the file is reopened, so the checks that follow read state back from
            // disk and not from memory.
            if (step % 50 == 49)
                f.Open();
            for (const Tag &t : tags) {
                const TxbIndexReport r = xbVerifyIndexTag(*f.Index->TagByName(t.name));
                ASSERT_TRUE(r.Ok()) << "step " << step << ", tag " << t.name << ": " << r.Text();
            }
        }
        for (const Tag &t : tags) {
            XBobjIndexTag &tag = *f.Index->TagByName(t.name);
            const std::vector<std::int32_t> down = Walk(tag), up = Walk(tag, true);
            // Walking backwards must visit the same records as walking forwards, reversed; this
            // tests the left links and the right links together.
            EXPECT_EQ(std::vector<std::int32_t>(up.rbegin(), up.rend()), down) << t.name;
        }
        // A MACHINE tag names no collation in its header.
        EXPECT_EQ(static_cast<XBobjCDXTag *>(f.Index->TagByName("NAME"))->Collation(),
                  general ? xbCDXCollationGeneral : xbCDXCollationNone);
    }
}

TEST(CdxIndex, UniqueTagTakesTheFirstRecordOfAKey)
{
    CdxFixture f;
    Values v(23);
    for (int i = 0; i < 200; ++i)
        indexedtable::Append(*f.T, v);
    f.Open(true);
    XBobjIndexTag *tag = &f.Add("U", "NAME", "", true);
    for (int step = 0; step < 150; ++step) {
        indexedtable::Edit(*f.T, v);
        if (step % 50 == 49) {
            f.Open();
            // After reopening, the tag is looked up again rather than kept from before.
            tag = f.Index->TagByName("U");
        }
        const TxbIndexReport r = xbVerifyIndexTag(*tag);
        ASSERT_TRUE(r.Ok()) << "step " << step << ": " << r.Text();
    }
}

TEST(CdxIndex, LeafThatTookManyKeysSplitsUntilEveryPartFits)
{
    CdxFixture f;
    f.Open(true);
    XBobjIndexTag &tag = f.Add("NAME", "PADR(NAME,10)");
    tag.TagOpen(xbtoTop);
    // Keys all go to one leaf while the tag stays open: written at the end,
    // the leaf holds many times what a node can take.
    for (int i = 0; i < 400; ++i) {
        char name[16];
        // Seven shared prefixes with scattered suffixes make many keys land in one leaf.
        std::snprintf(name, sizeof name, "K%04d%05d", i % 7, i * 7919 % 100000);
        f.T->BlankRecord();
        f.T->FieldPutN("NAME", name);
        f.T->AppendRec();
    }
    const TxbIndexReport r = xbVerifyIndexTag(tag);
    EXPECT_TRUE(r.Ok()) << r.Text();
    // All 400 appended records must be indexed, in at least 8 pages.
    EXPECT_EQ(r.Keys, 400);
    EXPECT_GE(r.Pages, 8);
}

TEST(CdxIndex, ReplacingATagAndKeysTheFileCannotHold)
{
    CdxFixture f;
    Values v(4);
    for (int i = 0; i < 40; ++i)
        indexedtable::Append(*f.T, v);
    f.Open(true);
    f.Add("K", "NAME");
    f.Add("A", "AMOUNT");
    // A lowercase "k" replaces tag K: the count stays 2, the name stays "K", and the new FOR
    // expression takes over.
    XBobjIndexTag &k = f.Add("k", "NAME", "AMOUNT>0", false, false);
    EXPECT_EQ(f.Index->TagCount(), 2);
    EXPECT_EQ(k.TagName(), "K");
    EXPECT_EQ(k.ForExpression(), "AMOUNT>0");
    EXPECT_TRUE(xbVerifyIndexTag(k).Ok());

    // A key of 240 bytes passes the header's test but no build holds it:
    // refused before the tag of that name is removed.
    f.Index->Close();
    const std::string before = f.Bytes();
    f.Open();
    EXPECT_THROW(f.Index->TagAdd("K", "PADR(NAME,240)", false, true, ""), EXBaseError);
    // A key expression of zero length is refused.
    EXPECT_THROW(f.Index->TagAdd("K", "SUBSTR(NAME,1,0)", false, true, ""), EXBaseError);
    // A tag name that is too long is refused as well.
    EXPECT_THROW(f.Index->TagAdd("TOOLONGNAME", "NAME", false, true, ""), EXBaseError);
    EXPECT_EQ(f.Index->TagCount(), 2);
    f.Index->Close();
    // The refused adds leave every byte of the file as it was.
    EXPECT_EQ(f.Bytes(), before);
    EXPECT_EQ(f.Open().TagByName("K")->KeyExpression(), "NAME");
}

TEST(CdxIndex, TagsAddedToAndReplacedInASharedFile)
{
    // A shared file's tags are checked against its directory before each
    // write: a tag added is one of them only once the directory holds it.
    CdxFixture f;
    Values v(5);
    for (int i = 0; i < 40; ++i)
        indexedtable::Append(*f.T, v);
    // The last constructor argument opens the file shared, so each write first compares its tags
    // with the directory.
    f.Index = std::make_unique<XBobjCDXFile>(f.T.get(), f.IndexPath(), true, true, true, true);
    f.T->Files.push_back(f.Index.get());
    f.Add("NAME", "NAME");
    f.Add("AMOUNT", "AMOUNT");
    // Replaces the NAME tag in the shared file with a descending tag that has a FOR condition.
    f.Add("NAME", "NAME", "AMOUNT>0", false, false);
    EXPECT_FALSE(f.Index->IsDamaged());
    for (int i = 0; i < 10; ++i)
        indexedtable::Append(*f.T, v);
    // 10 more appends, and the tag count must still be 2, with each tag verifying correctly.
    ASSERT_EQ(f.Index->TagCount(), 2);
    for (const char *name : {"NAME", "AMOUNT"}) {
        const TxbIndexReport r = xbVerifyIndexTag(*f.Index->TagByName(name));
        EXPECT_TRUE(r.Ok()) << name << ": " << r.Text();
    }
    EXPECT_EQ(f.Index->TagByName("NAME")->ForExpression(), "AMOUNT>0");
}

TEST(CdxIndex, ChangeCounterOfASharedFileIsOnDiskAtOnce)
{
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        CdxFixture f;
        Values v(6);
        f.Index = std::make_unique<XBobjCDXFile>(f.T.get(), f.IndexPath(), true, true, true, shared);
        f.T->Files.push_back(f.Index.get());
        f.Add("NAME", "NAME");
        // The change counter is the directory header's word at offset 8.
        EXPECT_EQ(tablemaker::GetLE32(f.Bytes(), 8), 0u);
        indexedtable::Append(*f.T, v);
        indexedtable::Append(*f.T, v);
        // Each of the two appends raises the counter by one.
        EXPECT_EQ(f.Index->Directory()->Version(), 2u);
        // Still open: a shared file's counter is in the file already, before
        // the header lock would be let go; the other's when it is closed.
        EXPECT_EQ(tablemaker::GetLE32(f.Bytes(), 8), shared ? 2u : 0u);
        // The counter was raised by this handle itself, so no change by another handle is
        // reported.
        EXPECT_FALSE(f.Index->ChangedByOther());
        f.Index->Close();
        EXPECT_EQ(tablemaker::GetLE32(f.Bytes(), 8), 2u);
    }
}

TEST(CdxIndex, ProductionIndexFlagAndLockOffset)
{
    // The index stem "T" matches the table's, so only this file is marked as the table's
    // production index.
    CdxFixture f("T");
    EXPECT_FALSE(f.T->ProductionIndex());
    f.Open(true);
    EXPECT_TRUE(f.T->ProductionIndex());
    EXPECT_EQ(f.Index->HeaderLockRange(), (TxbLockRange{0x7FFFFFFE, 1}));
    f.Index->SetLockProtocol(TxbLokProtocol::FoxLock);
    EXPECT_EQ(f.Index->HeaderLockRange(), (TxbLockRange{0x7FFFFFFE, 1}));
    f.Index->SetLockProtocol(TxbLokProtocol::ClipLock);
    // Only ClipLock moves the header lock to offset 1000000000; the default and FoxLock both use
    // 0x7FFFFFFE.
    EXPECT_EQ(f.Index->HeaderLockRange(), (TxbLockRange{1000000000, 1}));

    // The table's GENERAL primary weights are the same array the CDX code uses, not a copy.
    EXPECT_EQ(xbCollation().GeneralPrimary, xbCDXGeneralPrimary().data());

    CdxFixture other("OTHER");
    other.Open(true);
    EXPECT_FALSE(other.T->ProductionIndex());
}

TEST(CdxIndex, DamagedHeadersLeaveTheFileUnopened)
{
    CdxFixture f;
    Values v(8);
    for (int i = 0; i < 50; ++i)
        indexedtable::Append(*f.T, v);
    f.Open(true);
    f.Add("NAME", "NAME");
    // The index is closed and detached before the good bytes are read, so they are what a closed
    // file holds.
    f.Index.reset();
    f.T->Files.clear();
    const std::string good = f.Bytes();
    const size_t tag = 1536;   // the first tag's header
    struct Case {
        size_t at;
        std::string bytes;
    } cases[] = {
        {0, std::string("\x01\x04\0\0", 4)},            // directory root not on a node
        {tag, std::string("\x10\x06\0\0", 4)},          // tag root not on a node
        {tag, std::string("\0\0\x10\0", 4)},            // tag root beyond the file
        {tag + 12, std::string("\xF1\0", 2)},           // key length 241
        {tag + 512, std::string("\0", 1)},              // no key expression
        {tag + 512, std::string("NOSUCH\0", 7)},        // key that does not compile
        {1024 + 2, std::string("\xFF\x7F", 2)},         // directory leaf count
    };
    for (const Case &c : cases) {
        std::string bad = good;
        // Each case damages one copy of the good file, so each failure comes from a single change.
        bad.replace(c.at, c.bytes.size(), c.bytes);
        tablemaker::WriteFile(f.IndexPath(), bad);
        XBobjCDXFile file(f.T.get(), f.IndexPath());
        EXPECT_FALSE(file.Opened()) << c.at;
    }
}

TEST(CdxIndex, MoreThan65535RecordsTakeFourBytesAnEntry)
{
    tablemaker::TempDir dir("cdxbig");
    std::vector<std::string> records;
    const int n = 70000;
    records.reserve(n);
    for (int i = 1; i <= n; ++i) {
        char buf[16];
        // 7919 shares no factor with 70000, so each value 0..69999 appears exactly once, in
        // scattered order.
        std::snprintf(buf, sizeof buf, " %010d", (i * 7919) % n);
        records.emplace_back(buf);
    }
    tablemaker::WriteFile(dir / "BIG.DBF", tablemaker::TableBytes(0x03, {{"ID", 'C', 10}}, records));
    Table t((dir / "BIG.DBF").string(), "", true, false);
    XBobjCDXFile file(&t, (dir / "BIG").string(), true, true);
    ASSERT_EQ(file.TagAdd("ID", "ID", false, true, ""), 1);
    XBobjIndexTag &tag = *file.TagByName("ID");
    const TxbIndexReport r = xbVerifyIndexTag(tag);
    EXPECT_TRUE(r.Ok()) << r.Text();
    EXPECT_EQ(r.Keys, n);
    // The first leaf: record numbers of 24 bits.
    const std::string b = tablemaker::ReadFile(dir / "BIG.CDX");
    size_t leaf = 0;
    // The first leaf is a page from 2048 on with attribute 2, a leaf without the root bit, and no
    // left neighbour.
    for (size_t at = 2048; at + 512 <= b.size() && !leaf; at += 512)
        if (tablemaker::GetLE16(b, at) == 2 && tablemaker::GetLE32(b, at + 4) == 0xFFFFFFFFu)
            leaf = at;
    ASSERT_NE(leaf, 0u);
    EXPECT_EQ(b[leaf + 23], 4);
    // Byte 20 holds the record-bit count, 24 for 70000 records.
    EXPECT_EQ(static_cast<unsigned char>(b[leaf + 20]), 24);
    // The build keeps the file no larger than its keys.
    EXPECT_LT(b.size(), static_cast<size_t>(n) * 10);
}

TEST(CdxIndex, ScrambledTableScramblesItsIndex)
{
    tablemaker::TempDir dir("cdxpw");
    indexedtable::MakeScrambledTable((dir / "T.DBF").string(), "secret");
    Table t((dir / "T.DBF").string(), "secret", true, false);
    Values v(37);
    for (int i = 0; i < 120; ++i)
        indexedtable::Append(t, v);
    {
        XBobjCDXFile file(&t, (dir / "T.CDX").string(), true, true);
        ASSERT_EQ(file.TagAdd("NAME", "NAME", false, true, ""), 1);
        ASSERT_EQ(file.TagAdd("BORN", "BORN", false, false, ""), 1);
        t.Files.push_back(&file);
        for (int i = 0; i < 60; ++i)
            indexedtable::Edit(t, v);
        t.Files.clear();
    }
    // The tag name must not appear as plain text, so the index bytes are scrambled along with the
    // table.
    EXPECT_EQ(tablemaker::ReadFile(dir / "T.CDX").find("NAME"), std::string::npos);
    // Reopened with the same table, the scrambled index must read back both tags and verify them.
    XBobjCDXFile again(&t, (dir / "T.CDX").string());
    ASSERT_TRUE(again.Opened());
    ASSERT_EQ(again.TagCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const TxbIndexReport r = xbVerifyIndexTag(*again.TagByIndex(i));
        EXPECT_TRUE(r.Ok()) << r.Text();
    }
}

TEST(CdxIndex, NumbersAndDatesSoughtAsValuesAndAsText)
{
    CdxFixture f;
    const double amounts[] = {2.5, -12.5, 0, -3, 100, -0.25, 7};
    const char *dates[] = {"20240105", "", "20230101", "20240105", "", "19991231", "20240106"};
    for (int i = 0; i < 7; ++i) {
        f.T->BlankRecord();
        f.T->NumberPutN("AMOUNT", amounts[i]);
        f.T->FieldPutN("BORN", dates[i]);
        f.T->AppendRec();
    }
    f.Open(true);
    XBobjIndexTag &amount = f.Add("AMOUNT", "AMOUNT");
    XBobjIndexTag &born = f.Add("BORN", "BORN");
    EXPECT_EQ(amount.KeyType(), 'N');
    EXPECT_EQ(born.KeyType(), 'D');
    // Ascending amounts are -12.5, -3, -0.25, 0, 2.5, 7 and 100, which are records 2, 4, 6, 3, 1,
    // 7 and 5.
    EXPECT_EQ(Walk(amount), (std::vector<std::int32_t>{2, 4, 6, 3, 1, 7, 5}));
    // Blank dates first, equal keys by record number.
    EXPECT_EQ(Walk(born), (std::vector<std::int32_t>{2, 5, 6, 3, 1, 4, 7}));

    XBobjIndexKeyData k(xbKeyRoom);
    k.Reference = -1;
    k.SetAsDouble(-3);
    // A numeric tag finds a double value and the same number given as text.
    EXPECT_EQ(amount.KeyFind(k), 4);
    k.SetAsString("2.5");
    EXPECT_EQ(amount.KeyFind(k), 1);
    k.SetAsDate(xbDBFDate().FromText("20240105"));
    // A date tag finds both a date value and its YYYYMMDD text; record 1 is the first of the two
    // records for 20240105.
    EXPECT_EQ(born.KeyFind(k), 1);
    k.SetAsString("20240106");
    EXPECT_EQ(born.KeyFind(k), 7);

    amount.TagSetRange("-3", false, false, false, "2.5");
    std::vector<std::int32_t> inRange;
    for (std::int32_t r = amount.KeyRead(xbkrTop); r != 0; r = amount.KeyRead(xbkrNext))
        inRange.push_back(r);
    // The range from -3 to 2.5 includes both ends: -3, -0.25, 0 and 2.5, which are records 4, 6, 3
    // and 1.
    EXPECT_EQ(inRange, (std::vector<std::int32_t>{4, 6, 3, 1}));
}
