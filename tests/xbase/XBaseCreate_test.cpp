// The table creator and the memo and blob stream of the DBF data set.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Events.h"
#include "support/TempDir.h"
#include "xbase/DataSetFixture.h"
#include "xbase/XBaseDataSet.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/Common.h"
#include "xbase/DbfTable.h"

using dsfixture::Message;

namespace {

// The answers the creator's question gets, and the questions asked.
class Questions {
public:
    explicit Questions(bool answer)
    {
        platform::SetConfirmHook([this, answer](const std::string &m) {
            Asked.push_back(m);
            return answer;
        });
    }
    ~Questions() { platform::SetConfirmHook(nullptr); }
    std::vector<std::string> Asked;
};

struct Creator {
    explicit Creator(const testsupport::TempDir &dir, const std::string &name = "T")
    {
        table.SetDatabaseName(dir.path().string());
        table.SetTableName(name);
        create.DBFTable = &table;
    }
    TXBaseDataSet table;
    TCreateXBaseDataSet create;
};

} // namespace

TEST(XBaseCreate, RefusesWhatItCannotCreate)
{
    testsupport::TempDir dir;
    TCreateXBaseDataSet none;
    EXPECT_EQ(Message([&] { none.ExecuteCreate(); }), "A table is not assigned to this object");

    Creator c(dir);
    EXPECT_EQ(Message([&] { c.create.ExecuteCreate(); }), "Field list is invalid");
    const std::vector<std::vector<std::string>> invalid = {
        {"NAME;N;5"},                 // no DEC: the LEN has no closing ';'
        {"NAME;N;5;"},                // the same once trailing ';' are cut
        {"NAME;NN;5;0"},              // two type letters
        {"NAME;N;;0"},                // empty LEN
        {"NAME;N;x;0"},               // LEN no number
        {"NAME;N;5;x"},               // DEC no number
        {"NAME"},                     // no ';' at all
        {"A;N;3;0", "a;N;4;0"},       // names equal but for case
        {"ABCDEFGHIJK;N;3;0", "ABCDEFGHIJZ;N;3;0"},   // equal once cut to 10
    };
    for (const auto &fields : invalid) {
        c.create.CreateFields = fields;
        EXPECT_EQ(Message([&] { c.create.ExecuteCreate(); }), "Field list is invalid") << fields[0];
        EXPECT_FALSE(std::filesystem::exists(dir / "T.DBF")) << fields[0];
    }
    // Nothing of the failed attempts is left in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    c.create.CreateFields = {"A;C;3;0"};
    EXPECT_TRUE(c.create.ExecuteCreate());
    EXPECT_EQ(Message([&] { c.create.ExecuteCreate(); }), "Cannot perform this operation on an open table");
}

TEST(XBaseCreate, FieldListWithBlanksAndTrailingSemicolons)
{
    testsupport::TempDir dir;
    Creator c(dir);
    c.create.CreateFields = {"name;c;12;0;;  ", "", "   ", " AGE;N;3;0", "LONGFIELDNAME;N;8;2", "\t"};
    ASSERT_TRUE(c.create.ExecuteCreate());
    ASSERT_TRUE(c.table.Active());
    // A blank line adds nothing (it used to add the field before it again).
    ASSERT_EQ(c.table.FieldCount(), 3);
    EXPECT_EQ(c.table.Fields()[0]->FieldName(), "NAME");
    EXPECT_EQ(c.table.Fields()[0]->Size(), 12);
    EXPECT_EQ(c.table.Fields()[1]->FieldName(), "AGE");
    EXPECT_EQ(c.table.Fields()[2]->FieldName(), "LONGFIELDN");
    EXPECT_EQ(c.table.Fields()[2]->DataType(), ftFloat);
    EXPECT_EQ(c.table.TableName(), "T.DBF");
}

TEST(XBaseCreate, OverwriteAsksAboutTheFileItWillReplace)
{
    testsupport::TempDir dir;
    tablemaker::WriteFile(dir / "T.DBF", "old table");
    Creator c(dir, "T");   // the builder makes T.DBF of it
    c.create.CreateFields = {"N1;N;4;0", "N2;N;3;0"};
    {
        Questions cancel(false);
        EXPECT_FALSE(c.create.ExecuteCreate());
        ASSERT_EQ(cancel.Asked.size(), 1u);
        EXPECT_EQ(cancel.Asked[0], "Table exists.  Do you want to overwrite?");
    }
    EXPECT_EQ(tablemaker::ReadFile(dir / "T.DBF"), "old table");
    // Without anyone to ask the answer is Cancel.
    EXPECT_FALSE(c.create.ExecuteCreate());
    {
        Questions ok(true);
        EXPECT_TRUE(c.create.ExecuteCreate());
        EXPECT_EQ(ok.Asked.size(), 1u);
    }
    c.table.Close();

    // AutoOverwrite replaces silently; a dBase IV table without memo.
    c.create.AutoOverwrite = true;
    c.create.DBFType = TxbDBFTypes::DBaseIV;
    {
        Questions none(false);
        EXPECT_TRUE(c.create.ExecuteCreate());
        EXPECT_TRUE(none.Asked.empty());
    }
    EXPECT_TRUE(c.table.Active());
    EXPECT_EQ(c.table.FieldCount(), 2);
    EXPECT_EQ(c.table.FieldByName("N1")->DataType(), ftSmallint);
    const std::string bytes = tablemaker::ReadFile(dir / "T.DBF");
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x03);
    EXPECT_EQ(bytes.size(), 32u + 2 * 32 + 1 + 1);

    // A table another data set holds open is not replaced from under it.
    auto other = std::make_unique<TXBaseDataSet>();
    other->SetDatabaseName(dir.path().string());
    other->SetTableName("T.DBF");
    other->SetExclusive(true);
    c.table.Close();
    other->Open();
    c.create.CreateFields = {"X;C;1;0"};
    EXPECT_THROW(c.create.ExecuteCreate(), EXBaseError);
    EXPECT_EQ(tablemaker::ReadFile(dir / "T.DBF"), bytes);
}

TEST(XBaseCreate, FlavoursAndTheirMemoFiles)
{
    struct Case { TxbDBFTypes type; unsigned char version; const char *memo; };
    const Case cases[] = {{TxbDBFTypes::Clipper, 0x83, "T.DBT"}, {TxbDBFTypes::DBaseIII, 0x83, "T.DBT"},
                          {TxbDBFTypes::DBaseIV, 0x8B, "T.DBT"}, {TxbDBFTypes::FoxPro2, 0xF5, "T.FPT"}};
    for (const Case &k : cases) {
        testsupport::TempDir dir;
        Creator c(dir);
        c.create.DBFType = k.type;
        c.create.CreateFields = {"NAME;C;10;0", "NOTE;M;10;0"};
        ASSERT_TRUE(c.create.ExecuteCreate());
        EXPECT_EQ(static_cast<unsigned char>(tablemaker::ReadFile(dir / "T.DBF")[0]), k.version);
        EXPECT_TRUE(std::filesystem::exists(dir / k.memo)) << k.memo;
        EXPECT_EQ(c.table.FieldByName("NOTE")->DataType(), ftMemo);
    }
}

TEST(XBaseCreate, AStopBetweenMemoAndTableIsFinishedByTheNextOpen)
{
    // The new memo takes the old one's place, then the table: a table that
    // may not be replaced stops it there, the old table beside the new memo.
    testsupport::TempDir dir;
    Creator c(dir);
    c.create.DBFType = TxbDBFTypes::FoxPro2;
    c.create.AutoOverwrite = true;
    c.create.CreateFields = {"OLD;C;5;0", "NOTE;M;10;0"};
    ASSERT_TRUE(c.create.ExecuteCreate());
    c.table.Close();
    const std::string table = tablemaker::ReadFile(dir / "T.DBF");
    std::filesystem::permissions(dir / "T.DBF", std::filesystem::perms(0444));
    c.create.CreateFields = {"NAME;C;10;0", "NOTE;M;10;0"};
    EXPECT_THROW(c.create.ExecuteCreate(), EXBaseError);
    std::filesystem::permissions(dir / "T.DBF", std::filesystem::perms(0644));
    EXPECT_EQ(tablemaker::ReadFile(dir / "T.DBF"), table);

    XBO_dBaseDBF t((dir / "T.DBF").string(), "", false, false);
    EXPECT_EQ(t.FieldDesc(1)->FieldName(), "NAME");
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string()[0], 'T') << entry.path();
}

// ---------------------------------------------------------------- memos

namespace {

class MemoTable {
public:
    MemoTable(const testsupport::TempDir &dir, TxbDBFTypes type)
    {
        table.SetDatabaseName(dir.path().string());
        table.SetTableName("M");
        TCreateXBaseDataSet create;
        create.DBFTable = &table;
        create.DBFType = type;
        create.CreateFields = {"NAME;C;10;0", "NOTE;M;10;0", "PIC;G;10;0"};
        EXPECT_TRUE(create.ExecuteCreate());
    }
    TField *Note() { return table.FieldByName("NOTE"); }
    TField *Pic() { return table.FieldByName("PIC"); }
    TXBaseDataSet table;
};

} // namespace

class XBaseMemo : public ::testing::TestWithParam<TxbDBFTypes> {};

TEST_P(XBaseMemo, WrittenAndReadThroughTheStream)
{
    testsupport::TempDir dir;
    MemoTable m(dir, GetParam());
    TXBaseDataSet &t = m.table;
    const std::string text = platform::Cp1251("Иванов пишет: ") + std::string(1500, 'x');
    std::string picture(700, '\0');
    // Any bytes but 0x1A, which ends a dBase III memo.
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>((i * 7) % 256 == 0x1A ? 0x1B : i * 7);
    t.Append();
    t.FieldByName("NAME")->SetAsString("one");
    m.Note()->SetAsString(text);
    m.Pic()->SetAsString(picture);
    t.Post();
    t.Append();
    t.FieldByName("NAME")->SetAsString("two");
    t.Post();
    t.Close();
    t.Open();
    EXPECT_EQ(m.Note()->AsString(), text);
    EXPECT_EQ(m.Pic()->AsString(), picture);
    t.Next();
    EXPECT_TRUE(m.Note()->IsNull());
    EXPECT_EQ(m.Note()->AsString(), "");

    // The memo file holds the text in the OEM code page, the picture as it is.
    const std::string memoFile =
        tablemaker::ReadFile(dir / (GetParam() == TxbDBFTypes::FoxPro2 ? "M.FPT" : "M.DBT"));
    EXPECT_NE(memoFile.find("\x88\xA2\xA0\xAD\xAE\xA2"), std::string::npos);
    EXPECT_NE(memoFile.find(picture), std::string::npos);

    // Shorter, then emptied.
    t.First();
    t.Edit();
    m.Note()->SetAsString("short");
    t.Post();
    EXPECT_EQ(m.Note()->AsString(), "short");
    t.Edit();
    m.Note()->Clear();
    t.Post();
    EXPECT_TRUE(m.Note()->IsNull());
    t.Close();
    t.Open();
    EXPECT_TRUE(m.Note()->IsNull());
    EXPECT_EQ(m.Pic()->AsString(), picture);
}

TEST_P(XBaseMemo, StreamPositionsAndGaps)
{
    testsupport::TempDir dir;
    MemoTable m(dir, GetParam());
    TXBaseDataSet &t = m.table;
    t.Append();
    m.Note()->SetAsString("abcde");
    t.Post();

    {
        auto s = t.CreateBlobStream(m.Note(), bmRead);
        char buf[8] = {};
        EXPECT_EQ(s->Read(buf, 3), 3);
        EXPECT_EQ(s->Read(buf, 3), 2);
        EXPECT_EQ(s->Read(buf, 3), 0);
        // Reads at and past the end give nothing.
        EXPECT_EQ(s->Seek(100, soBeginning), 100);
        EXPECT_EQ(s->Read(buf, 3), 0);
        EXPECT_EQ(s->Seek(-200, soCurrent), 0);
        EXPECT_EQ(s->Seek(-2, soEnd), 3);
        EXPECT_EQ(s->Read(buf, 8), 2);
        EXPECT_EQ(std::string(buf, 2), "de");
    }
    EXPECT_THROW(t.CreateBlobStream(m.Note(), bmWrite), EDatabaseError);

    t.Edit();
    {
        // Two bytes written at position 1 of five: the memo ends behind them.
        auto s = t.CreateBlobStream(m.Note(), bmReadWrite);
        s->Seek(1, soBeginning);
        EXPECT_EQ(s->Write("XY", 2), 2);
        s->Flush();
    }
    EXPECT_EQ(m.Note()->AsString(), "aXY");
    {
        // Written past the end: the gap is zeros.
        auto s = t.CreateBlobStream(m.Note(), bmReadWrite);
        EXPECT_EQ(s->Seek(6, soBeginning), 6);
        EXPECT_EQ(s->Write("Z", 1), 1);
        EXPECT_EQ(s->Size(), 7);
    }
    t.Post();
    EXPECT_EQ(m.Pic()->AsString(), "");
    EXPECT_EQ(m.Note()->AsString(), std::string("aXY\0\0\0Z", 7));

    m.Note()->SetReadOnly(true);
    t.Edit();
    EXPECT_EQ(Message([&] { t.CreateBlobStream(m.Note(), bmWrite); }), "Field 'NOTE' cannot be modified");
    t.Cancel();
}

INSTANTIATE_TEST_SUITE_P(Formats, XBaseMemo,
                         ::testing::Values(TxbDBFTypes::DBaseIII, TxbDBFTypes::DBaseIV, TxbDBFTypes::FoxPro2),
                         [](const ::testing::TestParamInfo<TxbDBFTypes> &i) {
                             return i.param == TxbDBFTypes::DBaseIII  ? std::string("DBaseIII")
                                    : i.param == TxbDBFTypes::DBaseIV ? std::string("DBaseIV")
                                                                      : std::string("FoxPro2");
                         });
