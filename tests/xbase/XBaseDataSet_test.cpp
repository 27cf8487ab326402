// The DBF data set: field types, text translation, browsing and editing,
// dates, deletion, locks, scrambled tables, locate and lookup.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/dataset/AnsiText.h"
#include "support/TempDir.h"
#include "xbase/DataSetFixture.h"
#include "xbase/SystemLayer.h"
#include "xbase/IndexedTable.h"
#include "xbase/XBaseDataSet.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/Common.h"

using dsfixture::CreateTable;
using platform::Variant;

namespace {

// Points a fresh data set at the folder and file and opens it, so callers get either an open table
// or the exception from Open, such as a missing file.
std::unique_ptr<TXBaseDataSet> OpenTable(const testsupport::TempDir &dir, const std::string &name)
{
    auto ds = std::make_unique<TXBaseDataSet>();
    ds->SetDatabaseName(dir.path().string());
    ds->SetTableName(name);
    ds->Open();
    return ds;
}

// Expects NAME and AGE fields; Post writes the record and leaves it current, so a caller can read
// it back straight away.
void AppendPerson(TXBaseDataSet &ds, const std::string &name, int age)
{
    ds.Append();
    ds.FieldByName("NAME")->SetAsString(name);
    ds.FieldByName("AGE")->SetAsInteger(age);
    ds.Post();
}

// Walks from First to Eof, so the cursor ends past the last record and callers must reposition;
// hidden records (deleted or filtered out) never appear in the list.
std::vector<std::string> Names(TXBaseDataSet &ds)
{
    std::vector<std::string> out;
    ds.First();
    while (!ds.Eof()) {
        out.push_back(ds.FieldByName("NAME")->AsString());
        ds.Next();
    }
    return out;
}

// The bytes of a record in the file (deletion flag first).
std::string RecordBytes(const std::filesystem::path &file, int recNo)
{
    const std::string bytes = tablemaker::ReadFile(file);
    // The header length sits in bytes 8 and 9 and the record length in bytes 10 and 11, both
    // little-endian, as TableBytes writes them; for NAME C(10) and AGE N(3) the length is 1 + 10 +
    // 3 = 14.
    const int header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    const int length = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
    // Record recNo starts one record length per earlier record past the header; recNo 2 of PEOPLE
    // starts at header + 14.
    return bytes.substr(static_cast<size_t>(header + (recNo - 1) * length), static_cast<size_t>(length));
}

} // namespace

TEST(XBaseDataSet, FieldTypesOfTheTable)
{
    testsupport::TempDir dir;
    // Each spec reads name;type;length;decimals.
    auto ds = CreateTable(dir, "TYPES", {"C1;C;12;0", "N4;N;4;0", "N5;N;5;0", "N82;N;8;2", "F4;F;4;0", "F62;F;6;2",
                                       "D1;D;8;0", "L1;L;1;0", "M1;M;10;0", "G1;G;10;0", "B1;B;10;0"}, TxbDBFTypes::DBaseIV);
    struct Case { const char *name; TFieldType type; int size; };
    // N and F map by width and decimals: 4 digits give a smallint, 5 an integer, and any decimals
    // a float; G and B become blobs. A size of 0 skips the size check, so only C1 is checked.
    const Case cases[] = {{"C1", ftString, 12}, {"N4", ftSmallint, 0}, {"N5", ftInteger, 0}, {"N82", ftFloat, 0},
                          {"F4", ftSmallint, 0}, {"F62", ftFloat, 0}, {"D1", ftDate, 0}, {"L1", ftBoolean, 0},
                          {"M1", ftMemo, 0}, {"G1", ftBlob, 0}, {"B1", ftBlob, 0}};
    ASSERT_EQ(ds->FieldDefs().Count(), static_cast<int>(std::size(cases)));
    for (const Case &c : cases) {
        TField *f = ds->FieldByName(c.name);
        EXPECT_EQ(f->DataType(), c.type) << c.name;
        if (c.size) {
            EXPECT_EQ(f->Size(), c.size) << c.name;
        }
    }

    // A version 0x30 table: B a double, I an integer, T a date-time; Y has
    // no field, and the fields behind it still read their own bytes.
    using tablemaker::Field;
    // One deletion flag byte, then B(8), Y(8), I(4) and T(8): 29 bytes in all.
    std::string rec(1 + 8 + 8 + 4 + 8, ' ');
    const double b = 2.5;
    std::memcpy(&rec[1], &b, 8);
    // Y gets no field, but its 8 bytes must still be skipped, or I1 and T1 would read from the
    // wrong offsets 9 and 13 instead of 17 and 21.
    std::memset(&rec[9], 0, 8);
    // T is stored as a day number and then milliseconds; 43200000 ms is twelve hours, hence the +
    // 0.5 expected for T1.
    const std::int32_t i = -7, day = 2451545 /* 1.1.2000 */, ms = 43200000;
    std::memcpy(&rec[17], &i, 4);
    std::memcpy(&rec[21], &day, 4);
    std::memcpy(&rec[25], &ms, 4);
    tablemaker::WriteFile(dir / "VFP.DBF",
                          tablemaker::TableBytes(0x30, {Field{"B1", 'B', 8}, Field{"Y1", 'Y', 8}, Field{"I1", 'I', 4},
                                                        Field{"T1", 'T', 8}},
                                                 {rec}));
    auto vfp = OpenTable(dir, "VFP.DBF");
    // Three, not four, because Y1 is dropped.
    ASSERT_EQ(vfp->FieldCount(), 3);
    EXPECT_EQ(vfp->FieldByName("B1")->DataType(), ftFloat);
    EXPECT_DOUBLE_EQ(vfp->FieldByName("B1")->AsFloat(), 2.5);
    EXPECT_EQ(vfp->FieldByName("I1")->DataType(), ftInteger);
    EXPECT_EQ(vfp->FieldByName("I1")->AsInteger(), -7);
    EXPECT_EQ(vfp->FieldByName("T1")->DataType(), ftDateTime);
    EXPECT_DOUBLE_EQ(vfp->FieldByName("T1")->AsDateTime(), platform::DateNumber(2000, 1, 1) + 0.5);
    EXPECT_EQ(vfp->FindField("Y1"), nullptr);

    // The definitions can be had while the data set is closed.
    ds->Close();
    // Builds the definitions from the header without opening the table.
    ds->InitFieldDefs();
    EXPECT_EQ(ds->FieldDefs().Count(), static_cast<int>(std::size(cases)));
}

TEST(XBaseDataSet, CyrillicTextIsStoredInTheOemCodePage)
{
    testsupport::TempDir dir;
    auto ds = CreateTable(dir, "PEOPLE", {"NAME;C;10;0", "AGE;N;3;0"}, TxbDBFTypes::DBaseIV);
    // Converts the UTF-8 literal into the program's own text, the form the fields take and return.
    const std::string ivanov = platform::Cp1251("Иванов");
    AppendPerson(*ds, ivanov, 40);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), ivanov);
    ds->Close();
    // Skips the deletion flag and takes the six letters; they differ from the program's text, so
    // the name was translated on the way into the file.
    EXPECT_EQ(RecordBytes(dir / "PEOPLE.DBF", 1).substr(1, 6), "\x88\xA2\xA0\xAD\xAE\xA2");
    ds->Open();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), ivanov);
    // Locate and Lookup look for the text as the program writes it.
    AppendPerson(*ds, "Petrov", 30);
    // The search value is program text, and it matches a record stored in the translated form.
    EXPECT_TRUE(ds->Locate("NAME", Variant(ivanov), 0));
    EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 40);
    // Lookup finds the record with AGE 30 and returns its NAME, but the current record stays the
    // first one.
    EXPECT_EQ(ds->Lookup("AGE", Variant(30), "NAME").AsString(), "Petrov");
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), ivanov); // Lookup does not move

    // Without the translation the bytes go as they are.
    ds->Close();
    // Set between Close and Open, so the reopened table hands over the file's bytes untranslated.
    ds->SetTranslateASCII(false);
    ds->Open();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "\x88\xA2\xA0\xAD\xAE\xA2");
}

TEST(XBaseDataSet, BrowseEditAppendDelete)
{
    testsupport::TempDir dir;
    auto ds = CreateTable(dir, "PEOPLE", {"NAME;C;10;0", "AGE;N;3;0"}, TxbDBFTypes::DBaseIV);
    EXPECT_TRUE(ds->IsEmpty());
    // An empty table has no current record, so RecNo is 0.
    EXPECT_EQ(ds->RecNo(), 0);
    for (const char *n : {"Ann", "Bob", "Cid", "Dan"})
        AppendPerson(*ds, n, 20);
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan"}));
    EXPECT_EQ(ds->RecordCount(), 4);

    ds->First();
    ds->Next();
    EXPECT_EQ(ds->RecNo(), 2);
    ds->Edit();
    ds->FieldByName("AGE")->SetAsInteger(33);
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 2);
    // After the space flag, NAME is padded right to 10 characters and AGE is right-aligned in 3:
    // "Bob", seven spaces, then " 33".
    EXPECT_EQ(RecordBytes(dir / "PEOPLE.DBF", 2), " Bob        33");

    // Deleting moves on to the next record; deleted records are hidden.
    ds->Delete();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Cid");
    // Deletion only marks the flag byte, and the record stays in the file.
    EXPECT_EQ(RecordBytes(dir / "PEOPLE.DBF", 2)[0], '*');
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Ann", "Cid", "Dan"}));
    // Deleting the last one leaves the one before it current.
    ds->Last();
    // Dan is the last record; with nothing after it, Cid becomes current.
    ds->Delete();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Cid");
    // The header counts deleted records; the exact count does not.
    EXPECT_EQ(ds->RecordCount(), 4);
    ds->SetExactCount(true);
    // The exact count takes only the visible Ann and Cid, and computing it does not move the
    // cursor.
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Cid");

    // Shown again, and recalled.
    ds->SetUseDeleted(true);
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan"}));
    // Record 2 is the deleted Bob, reachable only because deleted records are shown.
    ds->SetRecNo(2);
    ds->RecallRecord();
    EXPECT_EQ(RecordBytes(dir / "PEOPLE.DBF", 2)[0], ' ');

    // Cancel leaves the stored record alone; bookmarks order by record number.
    ds->First();
    const TBookmark first = ds->GetBookmark();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("Zed");
    // Cancel drops the buffered "Zed", and nothing reaches the file.
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Ann");
    ds->Last();
    EXPECT_LT(ds->CompareBookmarks(first, ds->GetBookmark()), 0);
    // Two empty bookmarks compare equal, and an empty one sorts before any real bookmark.
    EXPECT_EQ(ds->CompareBookmarks(TBookmark(), TBookmark()), 0);
    EXPECT_LT(ds->CompareBookmarks(TBookmark(), first), 0);
    // Eleven bytes: a leading 0x0A, then the record number right-aligned in ten characters.
    EXPECT_EQ(first, std::string("\x0A         1", 11));
    ds->GotoBookmark(first);
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_TRUE(ds->BookmarkValid(first));
    // The table has only four records, so record 5 is not valid.
    EXPECT_FALSE(ds->BookmarkValid(TXBaseDataSet::MakeBookmark(5)));
}

TEST(XBaseDataSet, DatesBlankZeroAndDamaged)
{
    testsupport::TempDir dir;
    auto ds = CreateTable(dir, "DATES", {"D;D;8;0"}, TxbDBFTypes::DBaseIV);
    ds->Append();
    ds->FieldByName("D")->SetAsDateTime(platform::DateNumber(2024, 2, 29));
    ds->Post();
    // Stored after the flag as eight digits, year then month then day.
    EXPECT_EQ(RecordBytes(dir / "DATES.DBF", 1), " 20240229");
    EXPECT_DOUBLE_EQ(ds->FieldByName("D")->AsDateTime(), platform::DateNumber(2024, 2, 29));
    ds->Edit();
    ds->FieldByName("D")->Clear();
    ds->Post();
    // Clearing writes eight spaces, which read back as null.
    EXPECT_EQ(RecordBytes(dir / "DATES.DBF", 1), "         ");
    EXPECT_TRUE(ds->FieldByName("D")->IsNull());
    ds->Close();

    using tablemaker::Field;
    // A version 0x03 table with four raw records: all zeros, blanks, month 13 day 45, and letters
    // in place of digits.
    tablemaker::WriteFile(dir / "DATES.DBF", tablemaker::TableBytes(0x03, {Field{"D", 'D', 8}},
                                                                     {" 00000000", "         ", " 20231345", " 2023ab01"}));
    ds->Open();
    // An all-zero date reads as null, like a blank one.
    EXPECT_TRUE(ds->FieldByName("D")->IsNull());
    ds->Next();
    EXPECT_TRUE(ds->FieldByName("D")->IsNull());
    // Eight characters that are no date are an error, not an empty date.
    for (int i = 0; i < 2; ++i) {
        ds->Next();
        try {
            ds->FieldByName("D")->AsDateTime();
            ADD_FAILURE() << "no error for record " << ds->RecNo();
        } catch (const EXBaseError &e) {
            // The message names both the table and the field.
            EXPECT_NE(std::string(e.what()).find("Invalid date in field DATES->D"), std::string::npos) << e.what();
        }
    }
}

TEST(XBaseDataSet, NumbersLogicalsAndTheirLimits)
{
    testsupport::TempDir dir;
    auto ds = CreateTable(dir, "NUMS", {"S;N;4;0", "I;N;9;0", "F;N;8;2", "L;L;1;0"}, TxbDBFTypes::DBaseIV);
    ds->Append();
    ds->FieldByName("S")->SetAsInteger(-999);
    ds->FieldByName("I")->SetAsInteger(123456789);
    ds->FieldByName("F")->SetAsFloat(1234.5);
    ds->FieldByName("L")->SetAsBoolean(true);
    ds->Post();
    EXPECT_EQ(RecordBytes(dir / "NUMS.DBF", 1), " -999123456789 1234.50T");
    EXPECT_EQ(ds->FieldByName("S")->AsInteger(), -999);
    EXPECT_EQ(ds->FieldByName("I")->AsInteger(), 123456789);
    EXPECT_DOUBLE_EQ(ds->FieldByName("F")->AsFloat(), 1234.5);
    EXPECT_TRUE(ds->FieldByName("L")->AsBoolean());
    // One that does not fit the field leaves the record as it was.
    ds->Edit();
    // 12345 needs five characters in a 4-wide field, so the set throws and the buffer keeps -999
    // until Cancel.
    EXPECT_THROW(ds->FieldByName("S")->SetAsInteger(12345), EXBaseError);
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("S")->AsInteger(), -999);
    // Writing is refused outside edit and insert.
    EXPECT_THROW(ds->FieldByName("S")->SetAsInteger(1), EDatabaseError);
}

TEST(XBaseDataSet, PropertiesAndMessages)
{
    testsupport::TempDir dir;
    TXBaseDataSet ds;
    EXPECT_EQ(ds.About(), "XBase Engine Version 1.0");
    // Translation is on by default.
    EXPECT_TRUE(ds.TranslateASCII());
    try {
        ds.Open();
        ADD_FAILURE();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Table name missing");
    }
    // The trailing slash is dropped from the stored name.
    ds.SetDatabaseName(dir.path().string() + "/");
    EXPECT_EQ(ds.DatabaseName(), dir.path().string());
    ds.SetTableName("missing");
    try {
        ds.Open();
        ADD_FAILURE();
    } catch (const EDatabaseError &e) {
        // ".DBF" is added to a name that has no extension, and the message shows the full path.
        EXPECT_EQ(e.what(), "Cannot find file " + dir.path().string() + "/missing.DBF");
    }
    EXPECT_EQ(ds.TableName(), "missing.DBF");
    try {
        ds.RecordCount();
        ADD_FAILURE();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed dataset");
    }

    // "Default Directory" in any letter case is the program's folder.
    ds.SetDatabaseName("default DIRECTORY");
    // TableDirectory always ends in a slash.
    EXPECT_EQ(ds.TableDirectory(), SysGetProgramDirectory() + "/");

    // A table opened read-only stays read-only.
    auto t = CreateTable(dir, "RO", {"A;C;5;0"}, TxbDBFTypes::DBaseIV);
    t->Close();
    t->SetReadOnly(true);
    t->Open();
    EXPECT_FALSE(t->CanModify());
    t->SetReadOnly(false);
    // Clearing ReadOnly on an open table has no effect until it is reopened.
    EXPECT_TRUE(t->ReadOnly());
    EXPECT_THROW(t->Append(), EDatabaseError);
    // Setting a key is refused on a read-only table as well.
    EXPECT_THROW(t->SetEncryptionKey("x"), EDatabaseError);
}

TEST(XBaseDataSet, AliasesFromTheConfigurationFile)
{
    testsupport::TempDir dir;
    // The file mixes LF and CRLF line ends, puts a DEMO key in another section, has spaces around
    // "=", and includes a ';' comment line; only the two [Alias] entries may be taken.
    tablemaker::WriteFile(dir / "xbase.cfg", "[Other]\nDEMO=/nowhere\n[Alias]\r\nDemo = " + dir.path().string() +
                                                 "/data\r\n; a comment\r\nwork=/tmp/work\n");
    LoadAliases(dir.path().string());
    std::string folder;
    // Alias names match in any letter case, and the value comes back trimmed.
    EXPECT_TRUE(AliasValue("demo", folder));
    EXPECT_EQ(folder, dir.path().string() + "/data");
    EXPECT_TRUE(AliasValue("WORK", folder));
    EXPECT_EQ(folder, "/tmp/work");
    EXPECT_EQ(AliasList().size(), 2u);

    std::filesystem::create_directory(dir / "data");
    TXBaseDataSet ds;
    ds.SetDatabaseName("Demo");
    EXPECT_EQ(ds.TableDirectory(), dir.path().string() + "/data/");
    // The creator writes the file from DBFTable's folder and table name; "T" becomes T.DBF, and
    // true means it was created.
    TCreateXBaseDataSet create;
    create.DBFTable = &ds;
    create.CreateFields = {"A;C;3;0"};
    ds.SetTableName("T");
    EXPECT_TRUE(create.ExecuteCreate());
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "T.DBF"));

    // A name without alias serves as its own folder and is added to the list.
    ds.Close();
    ds.SetDatabaseName("nosuch");
    // Once used as a database name, "nosuch" answers as its own alias.
    EXPECT_TRUE(AliasValue("NOSUCH", folder));
    EXPECT_EQ(ds.TableDirectory(), "nosuch/");
    // No file: an empty list.
    LoadAliases((dir / "data").string());
    // LoadAliases replaces the list, and a folder with no xbase.cfg leaves it empty.
    EXPECT_TRUE(AliasList().empty());
}

TEST(XBaseDataSet, EditingALockedRecordIsRefused)
{
    testsupport::TempDir dir;
    auto a = CreateTable(dir, "SHARED", {"NAME;C;10;0", "AGE;N;3;0"}, TxbDBFTypes::DBaseIV);
    AppendPerson(*a, "Ann", 1);
    AppendPerson(*a, "Bob", 2);
    auto b = OpenTable(dir, "SHARED");
    a->First();
    // a's Edit locks Ann's record against b.
    a->Edit();
    b->First();
    try {
        b->Edit();
        ADD_FAILURE();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Record is locked by another user");
    }
    // Deleting a record locked by another data set is refused too.
    EXPECT_THROW(b->Delete(), EDatabaseError);
    // The other record is free, and the first one once posted.
    b->Next();
    b->Edit();
    b->FieldByName("AGE")->SetAsInteger(22);
    b->Post();
    a->FieldByName("AGE")->SetAsInteger(11);
    // Posting releases a's lock, so b can edit Ann's record.
    a->Post();
    b->First();
    b->Edit();
    // Edit rereads the stored record, so b sees a's 11 and not the 1 it browsed.
    EXPECT_EQ(b->FieldByName("AGE")->AsInteger(), 11);
    b->Cancel();
}

TEST(XBaseDataSet, EditStartsFromTheRecordAsStored)
{
    testsupport::TempDir dir;
    auto a = CreateTable(dir, "SHARED", {"NAME;C;10;0", "AGE;N;3;0"}, TxbDBFTypes::DBaseIV);
    AppendPerson(*a, "Ann", 1);
    auto b = OpenTable(dir, "SHARED");
    a->Edit();
    a->FieldByName("AGE")->SetAsInteger(5);
    a->Post();
    // b still shows the old age; its edit takes the stored one.
    EXPECT_EQ(b->FieldByName("AGE")->AsInteger(), 1);
    b->Edit();
    EXPECT_EQ(b->FieldByName("AGE")->AsInteger(), 5);
    b->FieldByName("NAME")->SetAsString("Anna");
    b->Post();
    // Both changes survive, because b's edit started from the stored age 5 and changed only NAME.
    a->Refresh();
    EXPECT_EQ(a->FieldByName("NAME")->AsString(), "Anna");
    EXPECT_EQ(a->FieldByName("AGE")->AsInteger(), 5);
}

TEST(XBaseDataSet, ScrambledTableNeedsItsKey)
{
    testsupport::TempDir dir;
    // Writes a table that opens only with the key "secret".
    indexedtable::MakeScrambledTable((dir / "SECRET.DBF").string(), "secret");
    TXBaseDataSet ds;
    ds.SetDatabaseName(dir.path().string());
    ds.SetTableName("SECRET.DBF");
    EXPECT_THROW(ds.Open(), EXBaseEncryption);
    ds.SetEncryptionKey("wrong");
    // A wrong key fails like a missing one, and the data set stays closed.
    EXPECT_THROW(ds.Open(), EXBaseEncryption);
    EXPECT_FALSE(ds.Active());
    ds.SetEncryptionKey("secret");
    ds.Open();
    ds.Append();
    ds.FieldByName("NAME")->SetAsString("hidden");
    ds.FieldByName("AMOUNT")->SetAsFloat(12.5);
    ds.Post();
    ds.Close();
    // The plain text must not appear anywhere among the file's bytes.
    EXPECT_EQ(tablemaker::ReadFile(dir / "SECRET.DBF").find("hidden"), std::string::npos);
    ds.Open();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "hidden");
    EXPECT_DOUBLE_EQ(ds.FieldByName("AMOUNT")->AsFloat(), 12.5);
}

TEST(XBaseDataSet, RecordFilterEvent)
{
    testsupport::TempDir dir;
    auto ds = CreateTable(dir, "PEOPLE", {"NAME;C;10;0", "AGE;N;3;0"}, TxbDBFTypes::DBaseIV);
    for (int i = 1; i <= 6; ++i)
        AppendPerson(*ds, "P" + std::to_string(i), i);
    // The filter keeps even ages, so P2, P4 and P6 remain.
    ds->SetOnFilterRecord([](TDataSet &d, bool &accept) { accept = d.FieldByName("AGE")->AsInteger() % 2 == 0; });
    ds->SetFiltered(true);
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"P2", "P4", "P6"}));
    // The data set reports itself as not sequenced while a filter is on.
    EXPECT_FALSE(ds->IsSequenced());
    ds->SetFiltered(false);
    EXPECT_EQ(Names(*ds).size(), 6u);
}

TEST(XBaseDataSet, ANumberTheIntegerTypeCannotHoldIsRefused)
{
    testsupport::TempDir dir;
    using tablemaker::Field;
    // An N(12) field with no decimals is typed as an integer, yet 99999999999 is beyond
    // 2147483647, so only the second record, -42, reads.
    tablemaker::WriteFile(dir / "BIG.DBF",
                          tablemaker::TableBytes(0x03, {Field{"BIG", 'N', 12}}, {"  99999999999", "          -42"}));
    auto ds = OpenTable(dir, "BIG.DBF");
    EXPECT_EQ(ds->FieldByName("BIG")->DataType(), ftInteger);
    EXPECT_THROW(ds->FieldByName("BIG")->AsInteger(), EDatabaseError);
    ds->Next();
    EXPECT_EQ(ds->FieldByName("BIG")->AsInteger(), -42);
}
