// NTX index files on a table: creation and reopening, navigation and seeks
// through the core, key upkeep on random edits checked by the verifier
// after every step, the version counter, rebuilds and damaged headers.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <random>

#include "xbase/IndexedTable.h"
#include "xbase/NtxIndex.h"

using indexedtable::Table;
using indexedtable::Values;
using indexedtable::Walk;

namespace {

struct NtxFixture : indexedtable::FileFixture<XBobjNTXFile> {
    NtxFixture() : FileFixture("ntx", "T.NTX") {}
    XBobjNTXTag &Make(const std::string &key, const std::string &condition = "", bool unique = false,
                      bool ascending = true)
    {
        Open(true);
        EXPECT_EQ(Index->TagAdd("T", key, unique, ascending, condition), 1);
        return *Index->Tag();
    }
    XBobjNTXTag &Reopen() { return *Open(false).Tag(); }
};

// Interior pages of the file that hold no key (one child only), read from
// the bytes as another program would.
int InteriorPagesWithoutKey(const std::string &bytes)
{
    TxbNTXHeader h;
    h.Decode(reinterpret_cast<const std::uint8_t *>(bytes.data()));
    int found = 0;
    std::vector<std::uint32_t> pending{h.Root};
    for (int guard = 0; !pending.empty() && guard < 100000; ++guard) {
        const std::uint32_t at = pending.back();
        pending.pop_back();
        TxbNTXPage page;
        if (at + xbNTXPageSize > bytes.size() ||
            !xbNTXPageDecode(h.Geometry, reinterpret_cast<const std::uint8_t *>(bytes.data()) + at, page))
            return -1;
        if (!page.Interior)
            continue;
        if (page.Items.empty())
            ++found;
        for (const TxbNTXItem &i : page.Items)
            pending.push_back(i.Child);
        pending.push_back(page.RightChild);
    }
    return found;
}

} // namespace

TEST(NtxIndex, RandomEditsKeepEveryTagSound)
{
    struct Case {
        const char *key;
        const char *condition;
        bool unique, ascending;
    } cases[] = {
        {"NAME", "", false, true},
        {"AMOUNT", "", false, true},
        {"BORN", "", false, false},
        {"NAME+DTOS(BORN)", "AMOUNT>0", false, true},
        {"NAME", "", true, true},
        // 8 keys a page: deep trees, root splits, equal keys over many pages.
        {"PADR(NAME,100)", "", false, true},
        {"PADR(NAME,100)", "AMOUNT<20", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " FOR " + c.condition);
        NtxFixture f;
        Values v(11);
        for (int i = 0; i < 150; ++i)
            indexedtable::Append(*f.T, v);
        XBobjNTXTag *tag = &f.Make(c.key, c.condition, c.unique, c.ascending);
        TxbIndexReport r = xbVerifyIndexTag(*tag);
        ASSERT_TRUE(r.Ok()) << r.Text();
        for (int step = 0; step < 250; ++step) {
            indexedtable::Edit(*f.T, v);
            if (step % 50 == 49)
                tag = &f.Reopen();
            r = xbVerifyIndexTag(*tag);
            ASSERT_TRUE(r.Ok()) << "step " << step << ": " << r.Text();
        }
        // Both ways round, every record once (the unique tag one per key).
        const std::vector<std::int32_t> down = Walk(*tag), up = Walk(*tag, true);
        EXPECT_EQ(std::vector<std::int32_t>(up.rbegin(), up.rend()), down);
        EXPECT_EQ(static_cast<std::int32_t>(down.size()), r.Keys);
    }
}

TEST(NtxIndex, NewFileLayoutAndReopen)
{
    NtxFixture f;
    Values v(3);
    for (int i = 0; i < 100; ++i)
        indexedtable::Append(*f.T, v);
    f.T->Status.clear();
    XBobjNTXTag &tag = f.Make("NAME");
    EXPECT_EQ(tag.KeyType(), 'C');
    EXPECT_EQ(tag.KeyLength(), 10);
    // Progress: the records read, then the keys written.
    using S = std::array<int, 3>;
    const std::vector<S> &st = f.T->Status;
    ASSERT_EQ(st.size(), 2u + 100 + 2 + 100);
    EXPECT_EQ(st[0], (S{-1, 1, 100}));
    EXPECT_EQ(st[100], (S{1, 100, 0}));
    EXPECT_EQ(st[101], (S{0, 0, 0}));
    EXPECT_EQ(st[102], (S{-1, 2, 100}));
    EXPECT_EQ(st[202], (S{2, 100, 0}));
    EXPECT_EQ(st[203], (S{0, 0, 0}));
    f.Index->Close();
    const std::string b = f.Bytes();
    ASSERT_GE(b.size(), 3u * 1024);
    EXPECT_EQ(b.size() % 1024, 0u);
    EXPECT_EQ(b[0], 6);
    EXPECT_EQ(b[2], 1);                      // version of a new file
    EXPECT_EQ(std::string(&b[22]), "NAME");
    // The root is the last page the build wrote.
    const std::uint32_t root = tablemaker::GetLE32(b, 4);
    EXPECT_EQ(root, b.size() - 1024);

    XBobjNTXTag &again = f.Reopen();
    EXPECT_EQ(again.KeyExpression(), "NAME");
    EXPECT_EQ(again.Geometry().MaxKeys, 50);
    EXPECT_EQ(Walk(again).size(), 100u);
}

TEST(NtxIndex, EmptyTableGivesHeaderAndOneEmptyLeaf)
{
    NtxFixture f;
    XBobjNTXTag &tag = f.Make("AMOUNT");
    EXPECT_EQ(tag.KeyType(), 'N');
    EXPECT_EQ(tag.KeyLength(), 10);   // the field's width and decimals
    EXPECT_EQ(tag.Decimals(), 2);
    tag.TagOpen(xbtoTop);
    EXPECT_EQ(tag.KeyRead(xbkrTop), 0);
    EXPECT_TRUE(tag.Eof());
    EXPECT_TRUE(tag.Bof());
    f.Index->Close();
    const std::string b = f.Bytes();
    ASSERT_EQ(b.size(), 2048u);
    EXPECT_EQ(tablemaker::GetLE32(b, 4), 1024u);
    // The empty leaf carries its slot offsets, so that any program can fill it.
    EXPECT_EQ(static_cast<unsigned char>(b[1024 + 2]), (50 + 2) * 2);

    // Expressions that are not a field: 18 wide, 4 decimals.
    NtxFixture g;
    EXPECT_EQ(g.Make("AMOUNT*2").KeyLength(), 18);
    EXPECT_EQ(g.Index->Tag()->Decimals(), 4);
    EXPECT_EQ(g.Make("BORN").KeyLength(), 8);
}

TEST(NtxIndex, SeeksAndNegativeNumbers)
{
    NtxFixture f;
    const double amounts[] = {2.5, -12.5, 0, -3, 100, -0.25, 7};
    for (double a : amounts) {
        f.T->BlankRecord();
        f.T->NumberPutN("AMOUNT", a);
        f.T->AppendRec();
    }
    XBobjNTXTag &tag = f.Make("AMOUNT");
    EXPECT_EQ(Walk(tag), (std::vector<std::int32_t>{2, 4, 6, 3, 1, 7, 5}));
    XBobjIndexKeyData k(xbKeyRoom);
    k.SetAsDouble(-3);
    k.Reference = -1;
    EXPECT_EQ(tag.KeyFind(k), 4);
    k.SetAsString("2.5");
    EXPECT_EQ(tag.KeyFind(k), 1);
    k.SetAsDouble(1);
    EXPECT_EQ(tag.KeyFind(k), 0);
    EXPECT_EQ(tag.CurrentKey().Reference, 1);   // stands on the next greater key
    // A range given as text, both ends kept.
    tag.TagSetRange("-3", false, false, false, "2.5");
    std::vector<std::int32_t> inRange;
    for (std::int32_t r = tag.KeyRead(xbkrTop); r != 0; r = tag.KeyRead(xbkrNext))
        inRange.push_back(r);
    EXPECT_EQ(inRange, (std::vector<std::int32_t>{4, 6, 3, 1}));
}

TEST(NtxIndex, DescendingAndBlankDates)
{
    NtxFixture f;
    const char *dates[] = {"20240105", "", "20230101", "20240105", ""};
    for (const char *d : dates) {
        f.T->BlankRecord();
        f.T->FieldPutN("BORN", d);
        f.T->AppendRec();
    }
    XBobjNTXTag &up = f.Make("BORN");
    const std::vector<std::int32_t> order = Walk(up);
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(std::vector<std::int32_t>(order.begin(), order.begin() + 2).size(), 2u);
    EXPECT_TRUE((order[0] == 2 || order[0] == 5) && (order[1] == 2 || order[1] == 5));
    EXPECT_EQ(order[2], 3);

    XBobjNTXTag &down = f.Make("BORN", "", false, false);
    const std::vector<std::int32_t> rev = Walk(down);
    ASSERT_EQ(rev.size(), 5u);
    EXPECT_TRUE(rev[0] == 1 || rev[0] == 4);
    EXPECT_EQ(rev[2], 3);
    f.Index->Close();
    const std::string b = f.Bytes();
    EXPECT_EQ(b[279], 0);
    EXPECT_EQ(b[280], 1);
    EXPECT_TRUE(f.Reopen().Descending());
}

TEST(NtxIndex, VersionCounterWrapsAndReachesTheHeader)
{
    NtxFixture f;
    Values v(5);
    XBobjNTXTag &tag = f.Make("NAME");
    (void)tag;
    indexedtable::Append(*f.T, v);
    EXPECT_EQ(f.Index->Version(), 2);
    // A file held by this program alone gets its counter when closed.
    EXPECT_EQ(static_cast<unsigned char>(f.Bytes()[2]), 1);
    f.Index->Close();
    EXPECT_EQ(static_cast<unsigned char>(f.Bytes()[2]), 2);
    XBobjNTXTag &tag2 = f.Reopen();
    (void)tag2;
    EXPECT_EQ(f.Index->Version(), 2);
    f.Index->SetVersion(32767);
    indexedtable::Append(*f.T, v);
    EXPECT_EQ(f.Index->Version(), 1);
    // Others read a shared file's counter: it is written at once.
    f.T->Files.clear();
    f.Index.reset();
    f.Index = std::make_unique<XBobjNTXFile>(f.T.get(), (f.Dir / "T.NTX").string(), false, false, true, true);
    f.T->Files.push_back(f.Index.get());
    indexedtable::Append(*f.T, v);
    EXPECT_EQ(static_cast<unsigned char>(f.Bytes()[2]), 2);
    EXPECT_FALSE(f.Index->ChangedByOther());   // only shared files ask
    // The header lock lies where other programs of this format take it.
    EXPECT_EQ(f.Index->HeaderLockRange(), (TxbLockRange{0x7FFFFFFE, 1}));
}

TEST(NtxIndex, RebuildAndEmptyIndex)
{
    NtxFixture f;
    Values v(9);
    for (int i = 0; i < 400; ++i)
        indexedtable::Append(*f.T, v);
    XBobjNTXTag &tag = f.Make("NAME");
    for (int i = 0; i < 100; ++i)
        indexedtable::Edit(*f.T, v);
    f.Index->Rebuild();
    TxbIndexReport r = xbVerifyIndexTag(tag);
    EXPECT_TRUE(r.Ok()) << r.Text();
    EXPECT_EQ(r.Keys, f.T->RecordCount());
    f.Index->EmptyIndex();
    EXPECT_EQ(f.Bytes().size(), 2048u);
    tag.TagOpen(xbtoTop);
    EXPECT_EQ(tag.KeyRead(xbkrTop), 0);
}

TEST(NtxIndex, KeyLengthsTheFileCannotHoldAreRefusedFirst)
{
    NtxFixture f;
    indexedtable::Values v(1);
    indexedtable::Append(*f.T, v);
    f.Make("NAME");
    const std::string before = f.Bytes();
    EXPECT_THROW(f.Index->TagAdd("T", "PADR(NAME,240)", false, true, ""), EXBaseError);
    EXPECT_THROW(f.Index->TagAdd("T", "SUBSTR(NAME,1,0)", false, true, ""), EXBaseError);
    EXPECT_EQ(f.Index->Tag()->KeyExpression(), "NAME");
    EXPECT_EQ(f.Bytes(), before);
}

TEST(NtxIndex, DamagedHeadersLeaveTheFileUnopened)
{
    NtxFixture f;
    Values v(2);
    for (int i = 0; i < 60; ++i)
        indexedtable::Append(*f.T, v);
    f.Make("NAME");
    f.Index.reset();
    f.T->Files.clear();
    const std::string good = f.Bytes();
    struct Case {
        size_t at;
        std::string bytes;
    } cases[] = {
        {4, std::string("\x01\x04\0\0", 4)},        // root not on a page
        {4, std::string("\0\0\x10\0", 4)},          // root beyond the file
        {12, std::string("\x05\0", 2)},             // item size that is not key + 8
        {18, std::string("\xFF\0", 2)},             // more keys than a page holds
        {22, std::string("NOSUCHFIELD\0", 12)},     // key that does not compile
    };
    for (const Case &c : cases) {
        std::string bad = good;
        bad.replace(c.at, c.bytes.size(), c.bytes);
        tablemaker::WriteFile(f.Dir / "T.NTX", bad);
        XBobjNTXFile file(f.T.get(), (f.Dir / "T.NTX").string());
        EXPECT_FALSE(file.Opened()) << c.at;
    }
    // A page whose slots point outside it is reported, not followed.
    std::string bad = good;
    const std::uint32_t root = tablemaker::GetLE32(good, 4);
    bad[root + 2] = '\xFF';
    bad[root + 3] = '\x7F';
    tablemaker::WriteFile(f.Dir / "T.NTX", bad);
    XBobjNTXFile file(f.T.get(), (f.Dir / "T.NTX").string());
    ASSERT_TRUE(file.Opened());
    EXPECT_THROW(file.Tag()->TagOpen(xbtoTop), EXBaseError);
}

// A file that is not there, opened without creating it, is unusable and
// takes no order (nothing is written).
TEST(NtxIndex, MissingFileTakesNoOrder)
{
    NtxFixture f;
    XBobjNTXFile file(f.T.get(), (f.Dir / "NONE.NTX").string());
    EXPECT_FALSE(file.Opened());
    EXPECT_EQ(file.TagAdd("NONE", "NAME", false, true, ""), 0);
    EXPECT_FALSE(std::filesystem::exists(f.Dir / "NONE.NTX"));
}

TEST(NtxIndex, ScrambledTableScramblesItsIndex)
{
    tablemaker::TempDir dir("ntxpw");
    indexedtable::MakeScrambledTable((dir / "T.DBF").string(), "secret");
    Table t((dir / "T.DBF").string(), "secret", true, false);
    Values v(31);
    for (int i = 0; i < 120; ++i)
        indexedtable::Append(t, v);
    {
        XBobjNTXFile file(&t, (dir / "T.NTX").string(), true, true);
        ASSERT_EQ(file.TagAdd("T", "NAME", false, true, ""), 1);
        t.Files.push_back(&file);
        for (int i = 0; i < 60; ++i)
            indexedtable::Edit(t, v);
        const TxbIndexReport r = xbVerifyIndexTag(*file.Tag());
        EXPECT_TRUE(r.Ok()) << r.Text();
        t.Files.clear();
    }
    EXPECT_NE(tablemaker::ReadFile(dir / "T.NTX").substr(22, 4), "NAME");
    XBobjNTXFile again(&t, (dir / "T.NTX").string());
    ASSERT_TRUE(again.Opened());
    const TxbIndexReport r = xbVerifyIndexTag(*again.Tag());
    EXPECT_TRUE(r.Ok()) << r.Text();
}

TEST(NtxIndex, PagesDrainedByKeyChangesKeepAKey)
{
    NtxFixture f;
    for (int i = 0; i < 400; ++i)
        indexedtable::AppendNamed(*f.T, "K%03d", i);
    // 8 keys a page: the keys that move away empty whole subtrees.
    XBobjNTXTag &tag = f.Make("PADR(NAME,100)");
    std::mt19937 rng(5);
    std::vector<int> order(300);
    for (int i = 0; i < 300; ++i)
        order[static_cast<size_t>(i)] = i + 1;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t step = 0; step < order.size(); ++step) {
        const int n = order[step];
        f.T->GetRec(n);
        f.T->FieldPutN("NAME", "Z" + f.T->FieldGetN("NAME").substr(0, 4));
        f.T->PutRec(n);
        if (step % 20 == 19) {
            const TxbIndexReport r = xbVerifyIndexTag(tag);
            ASSERT_TRUE(r.Ok()) << "step " << step << ": " << r.Text();
            EXPECT_EQ(InteriorPagesWithoutKey(f.Bytes()), 0) << "step " << step;
        }
    }
}

// Every key is stored once: when the last leaf of the tree loses its only
// key, the separator above it must move down into the leaf before it, not
// vanish with the emptied leaf. The trees are built at sizes whose last
// leaf holds one key (every 50th key goes up as a separator), then the
// tag's last key keeps moving elsewhere while new keys arrive at the end.
TEST(NtxIndex, DrainingTheLastLeafKeepsEveryKey)
{
    struct Case {
        int records;
        bool ascending;
    } cases[] = {{1251, true}, {2551, true}, {2601, true}, {1251, false}, {2551, false}};
    for (const Case &c : cases) {
        const unsigned seed = 4400 + static_cast<unsigned>(c.records) + (c.ascending ? 0 : 1);
        SCOPED_TRACE(std::to_string(c.records) + (c.ascending ? " ascending" : " descending") + ", seed " +
                     std::to_string(seed));
        NtxFixture f;
        std::vector<double> amount;
        const auto put = [&](std::int32_t n, double value) {
            if (n > f.T->RecordCount()) {
                f.T->BlankRecord();
                amount.push_back(value);
            } else {
                f.T->GetRec(n);
                amount[static_cast<size_t>(n - 1)] = value;
            }
            f.T->NumberPutN("AMOUNT", value);
            if (n > f.T->RecordCount())
                f.T->AppendRec();
            else
                f.T->PutRec(n);
        };
        for (int i = 1; i <= c.records; ++i)
            put(i, i);
        XBobjNTXTag *tag = &f.Make("AMOUNT", "", false, c.ascending);
        std::mt19937 rng(seed);
        const auto random = [&] { return static_cast<double>(rng() % (4 * static_cast<unsigned>(c.records))) / 4; };
        for (int step = 0; step < 80; ++step) {
            const int op = static_cast<int>(rng() % 5);
            // The record of the tag's last key (the highest value, or the
            // lowest in a descending tag).
            const auto last = c.ascending ? std::max_element(amount.begin(), amount.end())
                                          : std::min_element(amount.begin(), amount.end());
            const std::int32_t lastRec = static_cast<std::int32_t>(last - amount.begin()) + 1;
            if (step == 0 || op < 2) {
                put(lastRec, step == 0 ? (c.ascending ? 0.5 : c.records + 0.5) : random());
            } else if (op == 2) {
                put(f.T->RecordCount() + 1, c.ascending ? *last + 1 : *last - 1);
            } else if (op == 3) {
                // A key just before the last one fills the leaves at the end.
                const double near = static_cast<double>(1 + rng() % 200) / 4;
                put(1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(f.T->RecordCount())),
                    c.ascending ? *last - near : *last + near);
            } else {
                put(1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(f.T->RecordCount())), random());
            }
            const TxbIndexReport r = xbVerifyIndexTag(*tag);
            ASSERT_TRUE(r.Ok()) << "step " << step << ": " << r.Text();
            if (step == 29)
                tag = &f.Reopen();
        }
    }
}

// Files of earlier writers hold a blank date as "00000000", where ours hold
// eight blanks: both are the same key when the file is read, sought and
// kept up to date.
TEST(NtxIndex, BlankDatesStoredAsZerosAreBlankDates)
{
    for (const bool ascending : {true, false}) {
        const unsigned seed = ascending ? 61 : 62;
        SCOPED_TRACE(std::string(ascending ? "ascending" : "descending") + ", seed " + std::to_string(seed));
        NtxFixture f;
        Values v(seed);
        for (int i = 0; i < 300; ++i)
            indexedtable::Append(*f.T, v);
        f.T->GetRec(6);
        f.T->DatePutN("BORN", 0);
        f.T->PutRec(6);
        f.Make("BORN", "", false, ascending);
        f.Index->Close();
        // Every blank key of every page written as the zeros.
        std::string b = f.Bytes();
        const TxbNTXGeometry g = TxbNTXGeometry::ForKeyLength(8);
        int zeros = 0;
        for (size_t page = xbNTXPageSize; page + xbNTXPageSize <= b.size(); page += xbNTXPageSize)
            for (std::int32_t slot = 0; slot <= g.MaxKeys; ++slot) {
                const size_t at = page + static_cast<size_t>(g.SlotOffset(slot)) + 8;
                if (b.compare(at, 8, "        ") == 0) {
                    b.replace(at, 8, "00000000");
                    ++zeros;
                }
            }
        ASSERT_GT(zeros, 20);
        tablemaker::WriteFile(f.IndexPath(), b);
        XBobjNTXTag *tag = &f.Reopen();
        TxbIndexReport r = xbVerifyIndexTag(*tag);
        ASSERT_TRUE(r.Ok()) << r.Text();

        // Sought either way, a blank date finds the first blank record.
        const std::vector<std::int32_t> order = Walk(*tag);
        const auto firstBlank = std::find_if(order.begin(), order.end(), [&](std::int32_t n) {
            f.T->GetRec(n);
            return f.T->DateGetN("BORN") == 0;
        });
        ASSERT_NE(firstBlank, order.end());
        for (const char *sought : {"00000000", "        "}) {
            XBobjIndexKeyData k(xbKeyRoom);
            k.SetAsString(sought);
            k.Reference = -1;
            EXPECT_EQ(tag->KeyFind(k), *firstBlank) << '"' << sought << '"';
        }

        // Record 6 edited: its old key is found and replaced, not kept.
        f.T->GetRec(6);
        f.T->FieldPutN("BORN", "20200301");
        f.T->PutRec(6);
        r = xbVerifyIndexTag(*tag);
        ASSERT_TRUE(r.Ok()) << r.Text();
        for (int step = 0; step < 150; ++step) {
            indexedtable::Edit(*f.T, v);
            r = xbVerifyIndexTag(*tag);
            ASSERT_TRUE(r.Ok()) << "step " << step << ": " << r.Text();
        }
    }
}
