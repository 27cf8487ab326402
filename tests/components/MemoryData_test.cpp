#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/MemoryData.h"
#include "platform/CodePage.h"
#include "platform/dataset/AnsiText.h"

using platform::Variant;

namespace {

// The draw table as the program lays it out: DATE, YEAR, DRAW, P1..P3.
struct DrawTable : ::testing::Test {
    TExMemoryData t;

    void SetUp() override
    {
        t.FieldDefs().Add("DATE", ftDateTime);
        t.FieldDefs().Add("YEAR", ftInteger);
        t.FieldDefs().Add("DRAW", ftInteger);
        for (int i = 1; i <= 3; ++i) t.FieldDefs().Add("P" + std::to_string(i), ftInteger);
        t.Open();
    }

    void AppendDraw(int draw, bool insert = false)
    {
        if (insert) t.Insert();
        else t.Append();
        t.FieldByName("DATE")->SetAsDateTime(platform::DateNumber(2004, 1, draw));
        t.FieldByName("YEAR")->SetAsInteger(2004);
        t.FieldByName("DRAW")->SetAsInteger(draw);
        t.FieldByName("P1")->SetAsInteger(draw * 2);
        t.Post();
    }

    // DRAW of every record in table order.
    std::vector<int> Order()
    {
        std::vector<int> out;
        for (int i = 0; i < t.RecordListCount(); ++i) {
            t.SetRecNo(i + 1);
            out.push_back(t.FieldByName("DRAW")->AsInteger());
        }
        return out;
    }

    int Draw() { return t.FieldByName("DRAW")->AsInteger(); }
};

std::string ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EDatabaseError &e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST_F(DrawTable, EmptyTableAndFirstAppend)
{
    EXPECT_EQ(t.RecNo(), 0);
    EXPECT_TRUE(t.Bof());
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.FieldByName("YEAR")->IsNull());

    AppendDraw(1);
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_FALSE(t.IsEmpty());
    EXPECT_EQ(t.FieldByName("YEAR")->AsInteger(), 2004);
    EXPECT_EQ(t.FieldByName("DATE")->AsString(), "01.01.2004");
    EXPECT_TRUE(t.FieldByName("P2")->IsNull());
    EXPECT_EQ(t.FieldByName("P2")->AsString(), "");
    EXPECT_TRUE(t.FieldByName("P2")->Value().IsNull());
}

TEST_F(DrawTable, AppendInsertAndTheEnds)
{
    AppendDraw(1);
    AppendDraw(2);
    AppendDraw(3);
    EXPECT_EQ(Order(), (std::vector<int>{1, 2, 3}));

    // Insert goes before the current record and becomes current.
    t.SetRecNo(2);
    AppendDraw(10, true);
    EXPECT_EQ(Draw(), 10);
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_EQ(Order(), (std::vector<int>{1, 10, 2, 3}));

    // Prior from the first record: before-first, position -1, the record stays shown.
    t.SetRecNo(1);
    EXPECT_FALSE(t.Bof());
    t.Prior();
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecordPosition(), -1);
    EXPECT_EQ(Draw(), 1);
    // Inserting while the position is -1 puts the record first.
    AppendDraw(20, true);
    EXPECT_EQ(Order(), (std::vector<int>{20, 1, 10, 2, 3}));

    // Next from the last: after-last, position stays on the last record.
    t.Last();
    EXPECT_TRUE(t.Eof());
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.RecordPosition(), t.RecordCount() - 1);
    EXPECT_EQ(Draw(), 3);

    // A walk from the first record visits every record once.
    std::vector<int> walk;
    for (t.First(); !t.Eof(); t.Next()) walk.push_back(Draw());
    EXPECT_EQ(walk, (std::vector<int>{20, 1, 10, 2, 3}));
    std::vector<int> back;
    for (t.Last(); !t.Bof(); t.Prior()) back.push_back(Draw());
    EXPECT_EQ(back, (std::vector<int>{3, 2, 10, 1, 20}));
    EXPECT_EQ(t.MoveBy(3), 3);
    EXPECT_EQ(Draw(), 2);
    EXPECT_EQ(t.MoveBy(5), 1); // stops at the end
    EXPECT_TRUE(t.Eof());
}

TEST_F(DrawTable, CancelRestoresTheRecordAndUnmodifiedInsertIsDropped)
{
    AppendDraw(1);
    AppendDraw(2);
    t.First();
    t.Edit();
    t.FieldByName("DRAW")->SetAsInteger(99);
    EXPECT_TRUE(t.Modified());
    t.Cancel();
    EXPECT_EQ(Draw(), 1);

    t.Append();
    EXPECT_TRUE(t.Eof());
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(Draw(), 2);

    // Moving away from an untouched new record cancels it; a touched one is posted.
    t.Insert();
    t.First();
    EXPECT_EQ(t.RecordCount(), 2);
    t.Insert();
    t.FieldByName("DRAW")->SetAsInteger(7);
    t.Last();
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(Order(), (std::vector<int>{7, 1, 2}));
}

TEST_F(DrawTable, DeleteAndRecordIDs)
{
    AppendDraw(1);
    AppendDraw(2);
    AppendDraw(3);
    const TBookmark first = t.BookmarkOf(INT_MIN + 1);
    t.First();
    EXPECT_EQ(t.GetBookmark(), first);

    // Deleting the last record makes the one before it current.
    t.Last();
    const TBookmark third = t.GetBookmark();
    t.Delete();
    EXPECT_EQ(Draw(), 2);
    EXPECT_EQ(t.RecordCount(), 2);

    // A deleted record's bookmark stays valid; going there keeps the cursor.
    EXPECT_TRUE(t.BookmarkValid(third));
    t.GotoBookmark(third);
    EXPECT_EQ(Draw(), 2);
    t.GotoBookmark(first);
    EXPECT_EQ(Draw(), 1);

    // IDs keep growing while records remain...
    AppendDraw(4);
    EXPECT_EQ(t.LastID(), INT_MIN + 4);
    // ...and restart after the last record is deleted.
    while (!t.IsEmpty()) t.Delete();
    EXPECT_EQ(t.LastID(), TExMemoryData::NoRecordID);
    EXPECT_FALSE(t.BookmarkValid(first));
    EXPECT_TRUE(t.Bof() && t.Eof());
    EXPECT_EQ(t.RecNo(), 0);
    AppendDraw(5);
    EXPECT_EQ(t.GetBookmark(), first);

    EXPECT_EQ(ErrorOf([&] { t.Delete(); t.Delete(); }), "Cannot perform this operation on an empty dataset");
}

TEST_F(DrawTable, CompareBookmarks)
{
    AppendDraw(1);
    const TBookmark a = t.GetBookmark();
    AppendDraw(2);
    const TBookmark b = t.GetBookmark();
    struct Case { TBookmark x, y; int expected; };
    const Case cases[] = {{a, b, -1}, {b, a, 1}, {a, a, 0}, {"", "", 0}, {a, "", 1}, {"", b, -1}};
    for (const Case &c : cases) EXPECT_EQ(t.CompareBookmarks(c.x, c.y), c.expected);
}

TEST_F(DrawTable, Locate)
{
    t.Close();
    t.FieldDefs().Add("DAY", ftString, 12);
    t.Open();
    const char *days[] = {"Tuesday", "Saturday", "saturn", "Sunday"};
    for (int i = 0; i < 4; ++i) {
        t.Append();
        t.FieldByName("YEAR")->SetAsInteger(2004 + i / 2);
        t.FieldByName("DRAW")->SetAsInteger(i + 1);
        t.FieldByName("DAY")->SetAsString(days[i]);
        t.Post();
    }
    struct Case { const char *fields; Variant key; TLocateOptions opt; bool found; int draw; };
    const Case cases[] = {
        {"DAY", "Sat", loPartialKey, true, 2},
        {"DAY", "SAT", loPartialKey, false, 0},
        {"DAY", "SAT", loPartialKey | loCaseInsensitive, true, 2},
        {"DAY", "Saturday", 0, true, 2},
        {"DAY", "Sat", 0, false, 0},
        {"DAY", "sunday", loCaseInsensitive, true, 4},
        {"DRAW", Variant(3), 0, true, 3},
        {"DRAW", Variant("3"), 0, true, 3},   // compared as variants
        {"DRAW", Variant(3.5), 0, false, 0},
        {"YEAR;DRAW", Variant(std::vector<Variant>{2005, 4}), 0, true, 4},
        {"YEAR;DRAW", Variant(std::vector<Variant>{2004, 4}), 0, false, 0},
    };
    for (const Case &c : cases) {
        t.SetRecNo(1);
        EXPECT_EQ(t.Locate(c.fields, c.key, c.opt), c.found) << c.fields << " " << c.key.AsString();
        EXPECT_EQ(Draw(), c.found ? c.draw : 1) << c.fields << " " << c.key.AsString();
    }

    // The current record is tested first: a match does not move the cursor.
    t.SetRecNo(3);
    int scrolls = 0;
    t.BeforeScroll = [&](TDataSet &) { ++scrolls; };
    EXPECT_TRUE(t.Locate("DAY", "sat", loPartialKey | loCaseInsensitive));
    EXPECT_EQ(Draw(), 3);
    t.BeforeScroll = nullptr;

    EXPECT_EQ(ErrorOf([&] { t.Locate("NOPE", 1, 0); }), "Field 'NOPE' not found");
    t.EmptyTable();
    EXPECT_FALSE(t.Locate("DRAW", 1, 0));
}

TEST_F(DrawTable, ErrorTexts)
{
    AppendDraw(1);
    EXPECT_EQ(ErrorOf([&] { t.FieldByName("XYZ"); }), "Field 'XYZ' not found");
    EXPECT_EQ(ErrorOf([&] { t.FieldByName("P1")->SetAsInteger(5); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(ErrorOf([&] { t.Post(); }), "Dataset not in edit or insert mode");
    t.FieldByName("P1")->SetReadOnly(true);
    t.Edit();
    EXPECT_EQ(ErrorOf([&] { t.FieldByName("P1")->SetAsInteger(5); }), "Field 'P1' cannot be modified");
    EXPECT_EQ(ErrorOf([&] { t.FieldByName("P2")->SetAsString("x1"); }), "'x1' is not a valid integer value");
    EXPECT_EQ(ErrorOf([&] { t.FieldByName("DATE")->SetAsString("31.02.2004"); }),
              "'31.02.2004' is not a valid date and time");
    t.Cancel();
    t.FieldByName("P1")->SetReadOnly(false);

    // Going to a bookmark that no longer exists on an emptied table.
    const TBookmark b = t.GetBookmark();
    t.EmptyTable();
    AppendDraw(2);
    t.Delete();
    EXPECT_EQ(ErrorOf([&] { t.GotoBookmark(b); }), "No data found");

    TExMemoryData p;
    p.CreateField("N", ftInteger);
    p.CreateField("G", ftCursor);
    EXPECT_EQ(ErrorOf([&] { p.Open(); }), "Field 'G' is of an unknown type");
    EXPECT_EQ(ErrorOf([&] { p.First(); }), "Cannot perform this operation on a closed dataset");
    EXPECT_EQ(p.RecordCount(), 0);
    EXPECT_EQ(p.RecNo(), 0);
}

TEST_F(DrawTable, Filtering)
{
    for (int d = 1; d <= 6; ++d) AppendDraw(d);
    t.SetOnFilterRecord([](TDataSet &ds, bool &accept) { accept = ds.FieldByName("DRAW")->AsInteger() % 2 == 0; });
    t.SetRecNo(3);
    t.SetFiltered(true);
    EXPECT_EQ(Draw(), 2); // switching the filter on goes to the first accepted record
    std::vector<int> seen;
    for (t.First(); !t.Eof(); t.Next()) seen.push_back(Draw());
    EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(t.RecordCount(), 6); // the count ignores the filter
    EXPECT_FALSE(t.IsSequenced());

    // A filtered-out bookmark keeps the cursor where it was.
    t.First();
    t.GotoBookmark(TExMemoryData::BookmarkOf(INT_MIN + 3)); // draw 3
    EXPECT_EQ(Draw(), 2);

    // Deleting steps back to an accepted record.
    t.Last();
    t.Delete();
    EXPECT_EQ(Draw(), 4);

    // A new filter event while filtered applies at once.
    t.SetOnFilterRecord([](TDataSet &ds, bool &accept) { accept = ds.FieldByName("DRAW")->AsInteger() > 3; });
    EXPECT_EQ(Draw(), 4);
    t.Last();
    EXPECT_EQ(Draw(), 5);

    // Fields cannot be written from the filter event.
    EXPECT_EQ(ErrorOf([&] {
                  t.SetOnFilterRecord([](TDataSet &ds, bool &) { ds.FieldByName("DRAW")->SetAsInteger(1); });
              }),
              "Dataset not in edit or insert mode");

    t.SetFiltered(false);
    EXPECT_EQ(Order(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(DrawTable, EmptyTable)
{
    TExMemoryData closed;
    closed.EmptyTable(); // a closed table: nothing happens
    EXPECT_FALSE(closed.Active());

    AppendDraw(1);
    AppendDraw(2);
    t.Edit();
    t.FieldByName("DRAW")->SetAsInteger(5);
    int posts = 0;
    t.AfterPost = [&](TDataSet &) { ++posts; };
    t.EmptyTable(); // the pending edit is finished first
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.Bof() && t.Eof());
    EXPECT_EQ(t.LastID(), TExMemoryData::NoRecordID);
    AppendDraw(3);
    EXPECT_EQ(t.GetBookmark(), TExMemoryData::BookmarkOf(INT_MIN + 1));
}

TEST_F(DrawTable, EventOrderAndNewRecordDefaults)
{
    AppendDraw(1);
    std::vector<std::string> log;
    auto rec = [&](const char *name) { return [&log, name](TDataSet &) { log.push_back(name); }; };
    t.BeforeInsert = rec("BeforeInsert");
    t.AfterInsert = rec("AfterInsert");
    t.BeforeScroll = rec("BeforeScroll");
    t.AfterScroll = rec("AfterScroll");
    t.BeforePost = rec("BeforePost");
    t.AfterPost = rec("AfterPost");
    t.BeforeEdit = rec("BeforeEdit");
    t.AfterEdit = rec("AfterEdit");
    t.OnNewRecord = [&](TDataSet &ds) {
        log.push_back("OnNewRecord");
        ds.FieldByName("DRAW")->SetAsInteger(42);
    };
    t.Append();
    EXPECT_FALSE(t.Modified()); // defaults from the new-record event do not count
    EXPECT_EQ(Draw(), 42);
    t.FieldByName("P1")->SetAsInteger(1);
    t.Post();
    t.Edit();
    const std::vector<std::string> expected = {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                               "AfterScroll", "BeforePost", "AfterPost", "BeforeEdit",
                                               "AfterEdit"};
    EXPECT_EQ(log, expected);
    t.Cancel();
    EXPECT_EQ(Order(), (std::vector<int>{1, 42}));
}

TEST(MemoryData, AutoIncrementStringsAndBlobs)
{
    TExMemoryData t;
    t.FieldDefs().Add("ID", ftAutoInc);
    t.FieldDefs().Add("ID2", ftAutoInc);
    t.FieldDefs().Add("NAME", ftString, 5);
    t.FieldDefs().Add("NOTE", ftMemo);
    t.FieldDefs().Add("OK", ftBoolean);
    t.FieldDefs().Add("PRICE", ftFloat);
    t.Open();
    for (int i = 0; i < 3; ++i) {
        t.Append();
        t.FieldByName("NAME")->SetAsString(i == 1 ? "" : platform::Cp1251("Суббота"));
        t.Post();
    }
    t.First();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(t.FieldByName("ID2")->AsInteger(), 1); // one value per record, shared
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), platform::Cp1251("Суббо")); // cut to the size
    t.Next();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 2);
    EXPECT_TRUE(t.FieldByName("NAME")->IsNull()); // an empty string reads as empty

    // Memo values live beside the record and follow edit and cancel.
    t.Edit();
    t.FieldByName("NOTE")->SetAsString(std::string("line1\0line2", 11));
    t.FieldByName("OK")->SetAsBoolean(true);
    t.FieldByName("PRICE")->SetAsString("2.5");
    t.Post();
    t.Next();
    EXPECT_TRUE(t.FieldByName("NOTE")->IsNull());
    t.Prior();
    EXPECT_EQ(t.FieldByName("NOTE")->AsString(), std::string("line1\0line2", 11));
    EXPECT_EQ(t.FieldByName("OK")->AsString(), "True");
    EXPECT_DOUBLE_EQ(t.FieldByName("PRICE")->AsFloat(), 2.5);
    t.Edit();
    t.FieldByName("NOTE")->Clear(); // clearing a memo is a change: the edit is posted
    t.First();
    t.Next();
    EXPECT_TRUE(t.FieldByName("NOTE")->IsNull());

    {
        auto s = t.CreateBlobStream(t.FieldByName("NOTE"), bmRead);
        char buf[4];
        EXPECT_EQ(s->Read(buf, 4), 0);
    }
    EXPECT_THROW(t.CreateBlobStream(t.FieldByName("NOTE"), bmWrite), EDatabaseError);

    t.Close();
    t.Open();
    t.Append();
    t.Post();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1); // auto-increment restarts after close
}

// Records live in blocks the table owns: thousands of them (many blocks),
// deleted ones' room taken by new ones, memo values beside each, and a
// table reopened with another layout, keep their own values.
TEST(MemoryData, RecordsKeepTheirValuesThroughDeletesAndReopening)
{
    TExMemoryData t;
    t.FieldDefs().Add("N", ftInteger);
    t.FieldDefs().Add("NOTE", ftMemo);
    t.Open();
    const auto note = [](int n) { return std::string(static_cast<std::size_t>(n % 40), 'a') + std::to_string(n); };
    const auto append = [&](int n) {
        t.Append();
        t.FieldByName("N")->SetAsInteger(n);
        t.FieldByName("NOTE")->SetAsString(note(n));
        t.Post();
    };
    for (int n = 0; n < 5000; ++n)
        append(n);
    // Every third record deleted, then as many new ones appended.
    t.First();
    for (int n = 0; !t.Eof(); ++n) {
        if (n % 3 == 0)
            t.Delete();
        else
            t.Next();
    }
    for (int n = 5000; n < 6667; ++n)
        append(n);
    EXPECT_EQ(t.RecordCount(), 5000);
    int expected = 0, count = 0;
    for (t.First(); !t.Eof(); t.Next(), ++count) {
        while (expected < 5000 && expected % 3 == 0)
            ++expected;
        const int n = static_cast<int>(t.FieldByName("N")->AsInteger());
        ASSERT_EQ(n, expected) << count;
        ASSERT_EQ(t.FieldByName("NOTE")->AsString(), note(n));
        ++expected;
    }
    EXPECT_EQ(count, 5000);

    t.Close();
    t.FieldDefs().Clear();
    for (int i = 0; i < 20; ++i)
        t.FieldDefs().Add("F" + std::to_string(i), ftFloat);
    t.Open();
    for (int r = 0; r < 3000; ++r) {
        t.Append();
        for (int i = 0; i < 20; ++i)
            t.Fields()[i]->SetAsFloat(r + i / 100.0);
        t.Post();
    }
    t.Last();
    EXPECT_DOUBLE_EQ(t.Fields()[19]->AsFloat(), 2999.19);
    t.First();
    EXPECT_DOUBLE_EQ(t.Fields()[0]->AsFloat(), 0.0);
}

TEST(MemoryData, AppendAndInsertRecordInOneCall)
{
    TExMemoryData t;
    t.FieldDefs().Add("ID", ftAutoInc);
    t.FieldDefs().Add("N", ftInteger);
    t.FieldDefs().Add("S", ftString, 10);
    t.Open();
    t.AppendRecord({Variant(), 1, "one"});
    t.AppendRecord({Variant(), 3, "three"});
    t.InsertRecord({Variant(), 2, "two"}); // before the current (last) record
    std::vector<int> order;
    for (t.First(); !t.Eof(); t.Next()) order.push_back(t.FieldByName("N")->AsInteger() * 10 + t.FieldByName("ID")->AsInteger());
    EXPECT_EQ(order, (std::vector<int>{11, 23, 32}));
    EXPECT_THROW(t.AppendRecord({Variant(), "x"}), EDatabaseError);
    EXPECT_EQ(t.RecordCount(), 3); // the failed record is dropped
    EXPECT_EQ(t.State(), dsBrowse);
}

// A blob read from a buffer other than the active one reads the stored record
// at the cursor; on an empty table there is none and nothing is read.
TEST(MemoryData, UncachedBlobReadOnEmptyTableReadsNothing)
{
    struct Probe : TExMemoryData {
        void CalcOnSpareBuffer() { GetCalcFields(TempBuffer()); }
    } t;
    TField *note = t.CreateField("NOTE", ftMemo);
    t.CreateField("LEN", ftInteger, 0, fkCalculated);
    std::string seen = "unset";
    t.OnCalcFields = [&](TDataSet &ds) {
        seen = note->AsString();
        ds.FieldByName("LEN")->SetAsInteger(static_cast<int>(seen.size()));
    };
    t.Open();
    t.CalcOnSpareBuffer();
    EXPECT_EQ(seen, "");

    // With records, the filter event reading a memo sees the record it judges.
    for (const char *s : {"keep", "drop", "keep too"}) {
        t.Append();
        note->SetAsString(s);
        t.Post();
    }
    t.SetOnFilterRecord([&](TDataSet &, bool &accept) { accept = note->AsString() != "drop"; });
    t.SetFiltered(true);
    EXPECT_EQ(t.GetRowBookmarks().size(), 2u);
    std::vector<std::string> shown;
    for (t.First(); !t.Eof(); t.Next()) shown.push_back(note->AsString());
    EXPECT_EQ(shown, (std::vector<std::string>{"keep", "keep too"}));
}

TEST(MemoryData, CompareRecordsBySortFields)
{
    TExMemoryData t;
    t.FieldDefs().Add("S", ftString, 10);
    t.FieldDefs().Add("N", ftInteger);
    t.Open();
    t.AppendRecord({"b", 1});             // record 0
    t.AppendRecord({"B", Variant()});     // record 1: N empty
    t.AppendRecord({"a", 1});             // record 2
    t.AppendRecord({"b", 1});             // record 3: equal to record 0 but younger
    auto cmp = [&](int a, int b) { return t.CompareRecords(t.Records(a), t.Records(b)); };

    t.SortFields() = {t.FieldByName("N")};
    EXPECT_EQ(cmp(0, 1), 1);  // a value after no value
    EXPECT_EQ(cmp(1, 0), -1);
    EXPECT_EQ(cmp(0, 3), -1); // all equal: the greater ID is greater
    t.SortFields() = {t.FieldByName("S")};
    EXPECT_GT(cmp(0, 2), 0);
    EXPECT_NE(cmp(0, 1), 0);
    t.CaseInsensitiveSort = true;
    EXPECT_EQ(cmp(0, 1), -1); // "b" = "B", then by ID
    t.DescendingSort = true;
    EXPECT_LT(cmp(0, 2), 0);
    EXPECT_EQ(cmp(0, 1), 1);
    EXPECT_TRUE(t.IsIndexField(t.FieldByName("S")));
    EXPECT_FALSE(t.IsIndexField(t.FieldByName("N")));
}

TEST(MemoryData, LargeStringFieldsDoNotOverlap)
{
    TExMemoryData t;
    t.FieldDefs().Add("BIG", ftString, 70000);
    t.FieldDefs().Add("N", ftInteger);
    t.Open();
    t.Append();
    t.FieldByName("BIG")->SetAsString(std::string(70000, 'x'));
    t.FieldByName("N")->SetAsInteger(12345);
    t.Post();
    t.First();
    EXPECT_EQ(t.FieldByName("N")->AsInteger(), 12345);
    EXPECT_EQ(t.FieldByName("BIG")->AsString(), std::string(70000, 'x'));
}

TEST(MemoryData, PersistentAndCalculatedFields)
{
    TExMemoryData t;
    TField *a = t.CreateField("A", ftInteger);
    TField *twice = t.CreateField("TWICE", ftInteger, 0, fkCalculated);
    int calls = 0;
    t.OnCalcFields = [&](TDataSet &) {
        ++calls;
        twice->SetAsInteger(a->AsInteger() * 2);
    };
    t.Open();
    EXPECT_EQ(t.FieldDefs().Count(), 1); // rebuilt from the data fields only
    t.Append();
    a->SetAsInteger(21);
    EXPECT_EQ(twice->AsInteger(), 42); // recalculated on change
    t.Post();
    EXPECT_EQ(twice->AsInteger(), 42);
    EXPECT_GT(calls, 0);
    t.Close();
    EXPECT_EQ(t.FieldCount(), 2); // persistent fields survive closing
}

TEST(MemoryData, ControlsSeeOneChangeAfterBulkWork)
{
    TExMemoryData t;
    t.FieldDefs().Add("N", ftInteger);
    t.Open();
    TDataSource src(&t);
    std::vector<TDataEvent> events;
    struct Link : TDataLink {
        std::vector<TDataEvent> *out;
        void DataEvent(TDataEvent e, TField *) override
        {
            if (e != deCheckBrowseMode) out->push_back(e);
        }
    } link;
    link.out = &events;
    link.SetDataSource(&src);

    t.DisableControls();
    t.DisableControls();
    for (int i = 0; i < 5; ++i) {
        t.Append();
        t.FieldByName("N")->SetAsInteger(i);
        t.Post();
    }
    t.EnableControls();
    EXPECT_TRUE(events.empty());
    t.EnableControls();
    EXPECT_EQ(events, (std::vector<TDataEvent>{deDataSetChange}));

    events.clear();
    t.First();
    t.Edit();
    t.FieldByName("N")->SetAsInteger(9);
    EXPECT_EQ(events, (std::vector<TDataEvent>{deDataSetChange, deUpdateState, deRecordChange, deFieldChange}));
}

// The loader fills the table as Append and Post would, values and empty
// values alike, without the editing states: no event runs, and the cursor
// ends on the last record.
TEST_F(DrawTable, LoaderFillsTheTableAsAppendAndPostDo)
{
    using V = std::optional<std::int32_t>;
    const std::vector<std::vector<V>> rows = {
        {38000, 2004, 1, 5, 6, 7}, {38003, 2004, 2, std::nullopt, 9, std::nullopt}, {std::nullopt, -1, 0, 1, 2, 3}};
    AppendDraw(1); // records loaded go after those there
    TExMemoryData posted;
    for (int i = 0; i < t.FieldDefs().Count(); ++i)
        posted.FieldDefs().Add(t.FieldDefs()[i].Name, t.FieldDefs()[i].DataType);
    posted.Open();
    posted.Append();
    posted.FieldByName("DATE")->SetAsDateTime(platform::DateNumber(2004, 1, 1));
    posted.FieldByName("YEAR")->SetAsInteger(2004);
    posted.FieldByName("DRAW")->SetAsInteger(1);
    posted.FieldByName("P1")->SetAsInteger(2);
    posted.Post();
    for (const auto &row : rows) {
        posted.Append();
        for (int f = 0; f < posted.FieldCount(); ++f) {
            if (row[static_cast<std::size_t>(f)])
                posted.Fields()[f]->SetAsInteger(*row[static_cast<std::size_t>(f)]);
        }
        posted.Post();
    }

    std::vector<std::string> events;
    t.BeforeInsert = [&](TDataSet &) { events.push_back("BeforeInsert"); };
    t.OnNewRecord = [&](TDataSet &) { events.push_back("OnNewRecord"); };
    t.AfterPost = [&](TDataSet &) { events.push_back("AfterPost"); };
    t.AfterScroll = [&](TDataSet &) { events.push_back("AfterScroll"); };
    TMemoryLoader loader(t);
    ASSERT_TRUE(loader.Ready());
    for (const auto &row : rows)
        EXPECT_TRUE(loader.Append(row.data()));
    EXPECT_TRUE(events.empty());
    loader.Finish();

    ASSERT_EQ(t.RecordCount(), posted.RecordCount());
    EXPECT_EQ(t.RecNo(), t.RecordCount());
    EXPECT_EQ(t.GetBookmark(), posted.GetBookmark());
    for (int r = 1; r <= t.RecordCount(); ++r) {
        t.SetRecNo(r);
        posted.SetRecNo(r);
        for (int f = 0; f < t.FieldCount(); ++f) {
            EXPECT_EQ(t.Fields()[f]->IsNull(), posted.Fields()[f]->IsNull()) << r << " " << f;
            EXPECT_EQ(t.Fields()[f]->AsFloat(), posted.Fields()[f]->AsFloat()) << r << " " << f;
        }
    }
}

// Whatever would make Append and Post do more than store the values, or
// refuse them, leaves the loader unready; a table closed or opened again
// since the loader was made takes nothing from it.
TEST(MemoryData, LoaderTakesOnlyWhatAPostWouldStoreAsItIs)
{
    const auto table = [](TFieldType second) {
        auto t = std::make_unique<TExMemoryData>();
        t->FieldDefs().Add("A", ftInteger);
        t->FieldDefs().Add("B", second);
        return t;
    };
    const std::pair<const char *, std::function<std::unique_ptr<TExMemoryData>()>> cases[] = {
        {"closed", [&] { return table(ftInteger); }},
        {"string field", [&] { auto t = table(ftString); t->Open(); return t; }},
        {"read-only field", [&] { auto t = table(ftInteger); t->Open(); t->Fields()[1]->SetReadOnly(true); return t; }},
        {"required field", [&] { auto t = table(ftInteger); t->Open(); t->Fields()[1]->SetRequired(true); return t; }},
        {"checked field", [&] { auto t = table(ftInteger); t->Open(); t->Fields()[1]->OnValidate = [](TField &) {}; return t; }},
        {"watched field", [&] { auto t = table(ftInteger); t->Open(); t->Fields()[1]->OnChange = [](TField &) {}; return t; }},
        {"filtered", [&] { auto t = table(ftInteger); t->Open(); t->SetFiltered(true); return t; }},
        {"editing", [&] { auto t = table(ftInteger); t->Open(); t->Append(); return t; }},
        {"calculated field", [&] {
             auto t = std::make_unique<TExMemoryData>();
             t->CreateField("A", ftInteger);
             t->CreateField("B", ftInteger, 0, fkCalculated);
             t->Open();
             return t;
         }},
    };
    const std::optional<std::int32_t> values[] = {1, 2};
    for (const auto &[name, make] : cases) {
        const auto t = make();
        TMemoryLoader loader(*t);
        EXPECT_FALSE(loader.Ready()) << name;
        EXPECT_FALSE(loader.Append(values)) << name;
        EXPECT_EQ(t->RecordCount(), 0) << name;
    }

    const auto t = table(ftFloat);
    t->Open();
    TMemoryLoader loader(*t);
    ASSERT_TRUE(loader.Ready());
    EXPECT_TRUE(loader.Append(values));
    t->Close();
    EXPECT_FALSE(loader.Append(values));
    t->Open();
    EXPECT_FALSE(loader.Append(values));
    EXPECT_EQ(t->RecordCount(), 0);
}
