// The DBF data set with index files: order, tags and index definitions,
// ranges and filters (with Cyrillic keys held in the OEM code page),
// master/detail through ranges, copying and emptying with status reports.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/TempDir.h"
#include "xbase/DataSetFixture.h"
#include "xbase/XBaseDataSet.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/CdxIndex.h"
#include "xbase/Common.h"

using dsfixture::CreateTable;
using dsfixture::Message;
using platform::Cp1251;
using platform::Variant;

namespace {

// A CDX file of the table with the tags (name, key expression).
void MakeCdx(const testsupport::TempDir &dir, const std::string &table, const std::string &file,
             const std::vector<std::pair<std::string, std::string>> &tags)
{
    // The table is opened so the CDX file can be built on its records.
    XBO_dBaseFld t((dir / table).string(), "", true, false);
    XBobjCDXFile cdx(&t, (dir / file).string(), true, true);
    for (const auto &[name, key] : tags)
        ASSERT_EQ(cdx.TagAdd(name, key, false, true, ""), 1) << name;
    // Closing writes out the tags before the data set opens the file.
    cdx.Close();
}

// Walks the data set from First to Eof in its current order, range and filter, and leaves it at
// Eof.
std::vector<std::string> Column(TXBaseDataSet &ds, const std::string &field)
{
    std::vector<std::string> out;
    ds.First();
    while (!ds.Eof()) {
        out.push_back(ds.FieldByName(field)->AsString());
        ds.Next();
    }
    return out;
}

// Four people stored in the order Vera, Smith, Anna, Boris; after SetUp the data set is open in
// NAME order over a CDX with tags NAME, AGE and UP.
struct People : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<TXBaseDataSet> ds;
    // The names in the program's code page; the keys on disk hold them in the OEM code page.
    const std::string anna = Cp1251("Анна"), boris = Cp1251("Борис"), vera = Cp1251("Вера");

    void SetUp() override
    {
        ds = CreateTable(dir, "PEOPLE", {"NAME;C;10;0", "AGE;N;3;0"}, TxbDBFTypes::FoxPro2);
        const std::pair<std::string, int> rows[] = {{vera, 31}, {"Smith", 45}, {anna, 22}, {boris, 38}};
        for (const auto &[name, age] : rows) {
            ds->Append();
            ds->FieldByName("NAME")->SetAsString(name);
            ds->FieldByName("AGE")->SetAsInteger(age);
            ds->Post();
        }
        // The table is closed while its CDX file is built, then opened again with it.
        ds->Close();
        MakeCdx(dir, "PEOPLE.DBF", "PEOPLE.CDX", {{"NAME", "NAME"}, {"AGE", "AGE"}, {"UP", "UPPER(NAME)"}});
        ds->SetIndexFiles({"PEOPLE.CDX"});
        ds->SetIndexName("NAME");
        ds->Open();
    }
};

} // namespace

TEST_F(People, IndexOrderTagsAndDefinitions)
{
    // OEM keys: Latin before Cyrillic, the Cyrillic alphabet in order.
    EXPECT_EQ(Column(*ds, "NAME"), (std::vector<std::string>{"Smith", anna, boris, vera}));
    // A data set in an index order is not sequenced; in record order it is.
    EXPECT_FALSE(ds->IsSequenced());
    EXPECT_EQ(ds->IndexTagCount(), 3);
    // The tags of a CDX file stand in the order of their names.
    EXPECT_EQ(ds->IndexTagName(1), "AGE");
    // Tags are numbered from 1: AGE, NAME, then UP for UPPER(NAME).
    EXPECT_EQ(ds->IndexTagName(2), "NAME");
    EXPECT_EQ(ds->IndexTagExpression(3), "UPPER(NAME)");
    // IndexDefs counts from 0, so [1] is the NAME tag and [2] the UP tag.
    ASSERT_EQ(ds->IndexDefs().Count(), 3);
    EXPECT_EQ(ds->IndexDefs()[1].Name, "NAME");
    EXPECT_EQ(ds->IndexDefs()[1].Fields, "NAME");
    EXPECT_EQ(ds->IndexDefs()[2].Expression, "UPPER(NAME)");
    // A key that is more than a field name is flagged as an expression.
    EXPECT_TRUE(ds->IndexDefs()[2].Options & ixExpression);
    // The field is found whatever case its name is given in; AGE is not the current order's field.
    EXPECT_TRUE(ds->IsIndexField(ds->FieldByName("name")));
    EXPECT_FALSE(ds->IsIndexField(ds->FieldByName("AGE")));

    // Another order keeps the current record.
    ASSERT_TRUE(ds->Locate("NAME", Variant(boris), 0));
    // Boris stays current in the AGE order, and the next by age is Smith at 45 (Boris is 38).
    ds->SetIndexName("AGE");
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), boris);
    ds->Next();
    EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 45);
    EXPECT_EQ(Column(*ds, "AGE"), (std::vector<std::string>{"22", "31", "38", "45"}));
    // An empty index name gives record order, the order of appending.
    ds->SetIndexName("");
    EXPECT_EQ(Column(*ds, "NAME"), (std::vector<std::string>{vera, "Smith", anna, boris}));

    // An edit moves the record in the order.
    ds->SetIndexName("NAME");
    // Smith is renamed to a name starting with the alphabet's last letter, so it moves to the end.
    ASSERT_TRUE(ds->Locate("NAME", Variant("Smith"), 0));
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString(Cp1251("Яков"));
    ds->Post();
    EXPECT_EQ(Column(*ds, "NAME"), (std::vector<std::string>{anna, boris, vera, Cp1251("Яков")}));

    // The second name differs only by case, so the same file counts as already open.
    EXPECT_EQ(Message([&] { ds->SetIndexFiles({"PEOPLE.CDX", "people.cdx"}); }),
              "Index file " + dir.path().string() + "/people.cdx already open");
    // A name without extension is looked for with .NDX added.
    EXPECT_EQ(Message([&] { ds->SetIndexFiles({"NOSUCH"}); }),
              "Cannot find file " + dir.path().string() + "/NOSUCH.NDX");
    // An empty list closes the index files: record order.
    ds->SetIndexFiles({});
    EXPECT_EQ(ds->IndexName(), "");
    EXPECT_EQ(ds->IndexTagCount(), 0);
    EXPECT_TRUE(ds->IsSequenced());
}

TEST_F(People, RangesAndFiltersTakeTheProgramsText)
{
    // Keys from Б through В: Boris and Vera; Anna sorts before Б and Smith, being Latin, before
    // all Cyrillic.
    ds->SetRange(Cp1251("Б"), Cp1251("В"), true, true, true);
    EXPECT_EQ(Column(*ds, "NAME"), (std::vector<std::string>{boris, vera}));
    ds->CancelRange();
    EXPECT_EQ(Column(*ds, "NAME").size(), 4u);

    // Ages 45, 38 and 31 pass, Anna at 22 does not; the order stays by name.
    ds->SetFilter("AGE > 30");
    ds->SetFiltered(true);
    EXPECT_EQ(Column(*ds, "NAME"), (std::vector<std::string>{"Smith", boris, vera}));
    ds->SetFilter("NAME = \"" + vera + "\"");
    EXPECT_EQ(Column(*ds, "NAME"), (std::vector<std::string>{vera}));
    // The lowercase name matches nothing: the comparison keeps case.
    ds->SetFilter("NAME = \"" + Cp1251("вера") + "\"");
    EXPECT_TRUE(Column(*ds, "NAME").empty());
    ds->SetFiltered(false);
    EXPECT_EQ(Column(*ds, "NAME").size(), 4u);
    // A filter that is no condition is refused and leaves the one in force.
    ds->SetFilter("AGE > 40");
    ds->SetFiltered(true);
    // AGE + 1 gives a number, not a condition.
    EXPECT_THROW(ds->SetFilter("AGE + 1"), EXBaseError);
    EXPECT_EQ(ds->Filter(), "AGE > 40");
    EXPECT_EQ(Column(*ds, "NAME"), (std::vector<std::string>{"Smith"}));
}

TEST(XBaseMasterDetail, DetailFollowsTheMastersRecord)
{
    testsupport::TempDir dir;
    auto master = CreateTable(dir, "ORDERS", {"CODE;C;4;0", "WHO;C;10;0"}, TxbDBFTypes::FoxPro2);
    // One Cyrillic and one Latin code; the third master, ZZ, has no items.
    const std::string codeA = Cp1251("АБ"), codeB = "XY";
    for (const std::string &code : {codeA, codeB, std::string("ZZ")}) {
        master->Append();
        master->FieldByName("CODE")->SetAsString(code);
        master->Post();
    }
    auto detail = CreateTable(dir, "ITEMS", {"CODE;C;4;0", "WHAT;C;10;0"}, TxbDBFTypes::FoxPro2);
    // Items of both codes are interleaved, so only the CODE tag can group them.
    const std::pair<std::string, std::string> items[] = {
        {codeB, "b1"}, {codeA, "a1"}, {codeB, "b2"}, {codeA, "a2"}, {codeA, "a3"}};
    for (const auto &[code, what] : items) {
        detail->Append();
        detail->FieldByName("CODE")->SetAsString(code);
        detail->FieldByName("WHAT")->SetAsString(what);
        detail->Post();
    }
    detail->Close();
    MakeCdx(dir, "ITEMS.DBF", "ITEMS.CDX", {{"CODE", "CODE"}});

    TDataSource masterSource(master.get());
    TDataSource detailSource(detail.get());
    // The detail follows the master through the CODE field.
    detail->SetMasterSource(&masterSource);
    detail->SetMasterFields("CODE");
    // Without a tag the relation cannot be made.
    EXPECT_EQ(Message([&] { detail->Open(); }), "Master/Detail relation failed, no index open for ITEMS.DBF");
    detail->Close();
    detail->SetIndexFiles({"ITEMS.CDX"});
    detail->SetIndexName("CODE");
    master->First();
    detail->Open();
    // Within one key the items keep record order.
    EXPECT_EQ(Column(*detail, "WHAT"), (std::vector<std::string>{"a1", "a2", "a3"}));
    master->Next();
    EXPECT_EQ(Column(*detail, "WHAT"), (std::vector<std::string>{"b1", "b2"}));
    master->Next();
    // The ZZ master has no items.
    EXPECT_TRUE(detail->IsEmpty());
    // The master gone, the whole table shows.
    master->Close();
    EXPECT_EQ(Column(*detail, "WHAT").size(), 5u);

    // More master fields than the tag has keys.
    master->Open();
    // The CODE tag has one key field, two master fields are given.
    EXPECT_EQ(Message([&] { detail->SetMasterFields("CODE;WHO"); }),
              "Master/Detail relation failed, field missmatch for ITEMS.DBF");
    // A link back to the detail itself goes round in a circle.
    EXPECT_EQ(Message([&] { detail->SetMasterSource(&detailSource); }), "Circular datalinks are not allowed");
}

TEST(XBaseCopy, CopyReportsItsProgressAndKeepsTheOrder)
{
    testsupport::TempDir dir;
    auto ds = CreateTable(dir, "SRC", {"NAME;C;10;0", "NOTE;M;10;0"}, TxbDBFTypes::FoxPro2);
    for (const char *n : {"c", "a", "d", "b"}) {
        ds->Append();
        ds->FieldByName("NAME")->SetAsString(n);
        ds->FieldByName("NOTE")->SetAsString(std::string("memo ") + n);
        ds->Post();
    }
    ds->Last();
    // With no index open yet, Last is the last appended record, b.
    ds->Delete(); // "b"
    ds->Close();
    MakeCdx(dir, "SRC.DBF", "SRC.CDX", {{"NAME", "NAME"}});
    ds->SetIndexFiles({"SRC.CDX"});
    ds->SetIndexName("NAME");
    ds->Open();

    std::vector<std::array<int, 3>> status;
    std::string busy;
    // Called while copying; on the first call whose first value is 6 a Locate is tried, which must
    // be refused.
    ds->OnStatus = [&](int a, int b, int c) {
        status.push_back({a, b, c});
        if (a == 6 && busy.empty())
            busy = Message([&] { ds->Locate("NAME", Variant("a"), 0); });
    };
    // The copy is written with the encryption key "key".
    ds->CopyTable((dir / "COPY.DBF").string(), "key");
    EXPECT_EQ(busy, "Table is busy copying");
    // Five calls in all, opening with (-1, 6, 4) and ending with (0, 0, 0).
    ASSERT_EQ(status.size(), 5u);
    EXPECT_EQ(status.front(), (std::array<int, 3>{-1, 6, 4}));
    EXPECT_EQ(status[1][0], 6);
    EXPECT_EQ(status.back(), (std::array<int, 3>{0, 0, 0}));
    // After copying, the data set is back on the first record in NAME order.
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "a"); // back at the top

    TXBaseDataSet copy;
    copy.SetDatabaseName(dir.path().string());
    copy.SetTableName("COPY.DBF");
    // The copy is encrypted, so opening without the key fails.
    EXPECT_THROW(copy.Open(), EXBaseEncryption);
    copy.SetEncryptionKey("key");
    copy.Open();
    // The deleted b is not copied, and the copy's record order is the source's NAME order.
    EXPECT_EQ(Column(copy, "NAME"), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(Column(copy, "NOTE"), (std::vector<std::string>{"memo a", "memo c", "memo d"}));
}

TEST(XBaseCopy, EmptyingAFoxProTableStartsItsMemoBehindTheHeader)
{
    // Memo files of 512-byte and 32-byte blocks: the first free block is
    // worked out from the block size, not taken as 8 (64-byte blocks).
    for (const int blockSize : {512, 32, 64}) {
        testsupport::TempDir dir;
        auto ds = CreateTable(dir, "FOX", {"NAME;C;10;0", "NOTE;M;10;0"}, TxbDBFTypes::FoxPro2);
        ds->Close();
        // The memo file is replaced by an empty one with the given block size before any memo is
        // written.
        tablemaker::WriteFile(dir / "FOX.FPT", tablemaker::EmptyFpt(static_cast<std::uint16_t>(blockSize)));
        ds->Open();
        for (int i = 0; i < 3; ++i) {
            ds->Append();
            ds->FieldByName("NAME")->SetAsString("n" + std::to_string(i));
            ds->FieldByName("NOTE")->SetAsString(std::string(700, static_cast<char>('a' + i)));
            ds->Post();
        }
        // Emptying needs the table held alone; shared it is refused.
        EXPECT_THROW(ds->EmptyTable(), EXBaseError); // shared
        ds->Close();
        ds->SetExclusive(true);
        ds->Open();
        ds->EmptyTable();
        EXPECT_TRUE(ds->IsEmpty());
        const std::string memo = tablemaker::ReadFile(dir / "FOX.FPT");
        // After emptying only the 512-byte header remains.
        EXPECT_EQ(memo.size(), 512u);
        // The first free block is 512 / blockSize: 1 for 512, 16 for 32, 8 for 64.
        EXPECT_EQ(tablemaker::GetBE32(memo, 0), static_cast<std::uint32_t>(512 / blockSize)) << blockSize;
        ds->Append();
        ds->FieldByName("NOTE")->SetAsString("after");
        ds->Post();
        ds->Close();
        // The new memo starts at byte 512, its text behind the 8-byte block header.
        EXPECT_EQ(tablemaker::ReadFile(dir / "FOX.FPT").substr(512 + 8, 5), "after") << blockSize;
        ds->Open();
        EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), "after");
    }
}
