// Record writes through the table handler and the data set happen whole or
// not at all: a damaged index file (of any format) is never written to and
// keeps the table from being written; a filter, key or FOR condition that
// fails on the new record writes nothing; a file only read is left as it
// was; what fails at closing reaches the caller; every engine error has one
// root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/EngineError.h"
#include "xbase/WholeWritesFixture.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/CdxIndex.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"
#include "xbase/TableHandler.h"
#include "xbase/XBaseDataSet.h"
#include "xbase/Expression.h"

namespace fs = std::filesystem;
using tablemaker::ReadFile;
using tablemaker::WriteFile;

using namespace wholewrites;

TEST(WholeWrites, ADamagedIndexFileAndTheTableAreLeftAsTheyWere)
{
    // One entry per index format: its file name, the tags it is built with, and where its header
    // keeps the next free page.
    struct Format {
        const char *File;
        const std::vector<TagDef> *Tags;
        size_t NextFreeField;   // the header's next free page, 0 for none
    };
    // NDX and NTX files hold the one tag of kNameOnly, MDX and CDX the two of kTwoTags; only NDX
    // (offset 4) and MDX (offset 32) get their next free page rewritten below.
    const Format formats[] = {
        {"T.NDX", &kNameOnly, 4}, {"T.MDX", &kTwoTags, 32}, {"T.CDX", &kTwoTags, 0}, {"T.NTX", &kNameOnly, 0}};
    struct Damage {
        const char *Name;
        // Apply gets the byte offset and size of the last tag's root page, so every damage is
        // placed relative to that root rather than at fixed offsets.
        std::function<void(std::string &, size_t root, size_t page, size_t nextFree)> Apply;
    };
    const Damage damages[] = {
        {"the last tag's root overwritten",
         [](std::string &b, size_t root, size_t page, size_t) { b.replace(root, page, page, '\xFF'); }},
        {"the file cut through the last tag's root, its next free page behind the cut",
         [](std::string &b, size_t root, size_t page, size_t nextFree) {
             // The file ends halfway into the root page: a root at byte 4096 with 512-byte pages
             // leaves a file of 4096 + 256 = 4352 bytes.
             b.resize(root + page / 2);
             // The next free page is set to half the root's 512-byte block number: a root at byte
             // 4096 is block 8, so 4 is written; formats with field 0 keep theirs.
             if (nextFree != 0)
                 tablemaker::PutLE32(b, nextFree, static_cast<std::uint32_t>(root / 512 / 2));
         }},
        {"the file cut below its header", [](std::string &b, size_t, size_t, size_t) { b.resize(509); }},
    };
    // Each format meets each damage, on fresh files made for that pair, so one damage never
    // carries into the next.
    for (const Format &format : formats) {
        for (const Damage &damage : damages) {
            SCOPED_TRACE(std::string(format.File) + ": " + damage.Name);
            Files f(format.File, *format.Tags);
            // The root's place is taken from the sound file, before the damage can hide it.
            const auto [root, page] = f.LastRoot();
            std::string bytes = f.IndexBytes();
            // The damage is applied to a copy, and that copy stays the expected content of the
            // index file for every check below.
            damage.Apply(bytes, root, page, format.NextFreeField);
            WriteFile(f.Index, bytes);
            // The table is read after the damage is on disk, so any later change to it can only
            // come from the handler.
            const std::string table = f.TableBytes();
            // Both opening modes must behave alike; a refusal in one must not depend on the other.
            for (const bool shared : {false, true}) {
                SCOPED_TRACE(shared ? "shared" : "held alone");
                XBO_dBHandler h(f.Table.string(), true, shared, "");
                // An empty result from ErrorOf means the open went through; opening may already
                // refuse the file, and then only that refusal is checked.
                const std::string opened = ErrorOf([&] { h.OpenIndexFile(format.File); });
                // A damage not found at opening must be found at the first write: appending and
                // rewriting record 5 both fail, and the record count stays at kRecords.
                if (opened.empty()) {
                    h.BlankRecord();
                    PutRecord(h, "NEW", 1);
                    EXPECT_PRED1(Unusable, ErrorOf([&] { h.AppendRec(); }));
                    h.GetRec(5);
                    PutRecord(h, "EDIT", 2);
                    EXPECT_PRED1(Unusable, ErrorOf([&] { h.PutRec(5); }));
                    EXPECT_EQ(h.RecordCount(), kRecords);
                } else {
                    EXPECT_PRED1(Unusable, opened);
                }
                // Closing after the refused writes must itself raise nothing.
                EXPECT_EQ(ErrorOf([&] { h.CloseTable(); }), "");
                // The bytes are compared after closing, since closing could still write headers or
                // counters.
                EXPECT_TRUE(f.IndexBytes() == bytes) << "the index file was written";
                EXPECT_TRUE(f.TableBytes() == table) << "the table was written";
            }
        }

        // A sound file only read (its next free page left behind the file
        // by another program) is not written either.
        SCOPED_TRACE(std::string(format.File) + ": only read");
        Files f(format.File, *format.Tags);
        std::string bytes = f.IndexBytes();
        // For NDX and MDX the next free page is set to 1; CDX and NTX files are read as they were
        // made.
        if (format.NextFreeField != 0)
            tablemaker::PutLE32(bytes, format.NextFreeField, 1);
        WriteFile(f.Index, bytes);
        const std::string table = f.TableBytes();
        {
            XBO_dBHandler h(f.Table.string(), true, false, "");
            // OpenIndexFiles answers 0 on success; the last tag becomes the current order.
            ASSERT_EQ(h.OpenIndexFiles(format.File, format.Tags->back().Name), 0);
            int seen = 0;
            // The whole order is walked and a key is sought, reading the index without changing a
            // record.
            for (h.GetRec(xbgrFirst); !h.Eof(); h.GetRec(xbgrNext))
                ++seen;
            EXPECT_EQ(seen, kRecords);
            EXPECT_TRUE(h.Seek("N0123"));
            // Nothing was changed, so closing must leave both files byte for byte as they were.
            h.CloseTable();
        }
        EXPECT_TRUE(f.IndexBytes() == bytes) << "the index file was written";
        EXPECT_TRUE(f.TableBytes() == table) << "the table was written";
    }
}

TEST(WholeWrites, ARecordWhoseFilterKeyOrForConditionFailsIsNotWritten)
{
    // With AMOUNT at -100 the divisor AMOUNT+100 is 0; the fixture's records evaluate it without
    // that error.
    const std::string fails = "1/(AMOUNT+100)>0";
    // The exact messages the failing writes must raise: a zero divisor, or sides of different
    // types.
    const std::string divides = "Division by zero", differ = "The two sides of an operation do not match";
    struct Case {
        const char *Name;
        const char *File;
        std::vector<TagDef> Tags;
        std::string Filter;
        // A reference to one of the two strings above, which outlive the cases.
        const std::string &Error;
        bool NoteIsALogical = false;   // NOTE's type byte damaged from C to L
    };
    // Each case puts the failing expression in another place: filter, key of the only or second
    // tag, FOR condition.
    const Case cases[] = {
        {"filter", "T.MDX", kTwoTags, fails, divides},
        {"key", "T.NDX", {{"T", "STR(1/(AMOUNT+100),12,6)", ""}}, "", divides},
        {"key of a second tag", "T.MDX", {{"AMOUNT", "AMOUNT", ""}, {"INV", "1/(AMOUNT+100)", ""}}, "", divides},
        {"FOR condition of a second tag", "T.CDX", {{"AMOUNT", "AMOUNT", ""}, {"NAME", "NAME", fails}}, "", divides},
        {"FOR condition", "T.NTX", {{"T", "NAME", fails}}, "", divides},
        {"FOR condition on a field of another type", "T.CDX", {{"AMOUNT", "AMOUNT", ""}, {"NOTE", "NAME", "NOTE = 'x'"}},
         "", differ, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " in " + c.File);
        Files f(c.File, c.Tags);
        if (c.NoteIsALogical) {
            std::string bytes = f.TableBytes();
            // The first field descriptor follows the 32-byte table header, each descriptor is 32
            // bytes and its type letter is at byte 11, so 32 + 96 + 11 = 139 is the fourth field's
            // type.
            bytes[32 + 3 * 32 + 11] = 'L';
            WriteFile(f.Table, bytes);
        }
        // Both files are read after any damage, so the later checks see only what the handler
        // writes.
        const std::string table = f.TableBytes(), index = f.IndexBytes();
        for (const bool shared : {true, false}) {
            SCOPED_TRACE(shared ? "shared" : "held alone");
            XBO_dBHandler h(f.Table.string(), true, shared, "");
            ASSERT_EQ(h.OpenIndexFiles(c.File, c.Tags.back().Name), 0);
            if (!c.Filter.empty()) {
                // The filter is enabled, so a record written must pass it as well.
                h.SetFilterExpression(c.Filter, false, false);
                h.EnableFilter(true);
            }
            h.GetRec(7);
            // Record 7 gets AMOUNT -100, so evaluating the expression meets the case's error.
            PutRecord(h, "AEDIT", -100);
            // Both the rewrite and the append must raise the same error.
            EXPECT_EQ(ErrorOf([&] { h.PutRec(7); }), c.Error);
            h.BlankRecord();
            PutRecord(h, "ANEW", -100);
            EXPECT_EQ(ErrorOf([&] { h.AppendRec(); }), c.Error);
            EXPECT_TRUE(f.TableBytes() == table) << "the table was written";
            EXPECT_TRUE(f.IndexBytes() == index) << "the index file was written";
            if (shared || c.NoteIsALogical)
                continue;   // (no record passes the damaged condition)

            // The order is walked as before, and the next write that can
            // be made is made whole.
            int seen = 0;
            // After the refused writes the order must still list every record once.
            for (h.GetRec(xbgrFirst); !h.Eof(); h.GetRec(xbgrNext))
                ++seen;
            EXPECT_EQ(seen, kRecords);
            h.GetRec(7);
            // AMOUNT 7 gives 1/107, which evaluates, so this rewrite must go through and leave
            // each tag consistent.
            PutRecord(h, "AEDIT", 7);
            h.PutRec(7);
            // Tags are numbered from 1; TagByNumber gives null past the last, which ends the loop.
            for (int n = 1; XBobjIndexTag *tag = h.TagByNumber(n); ++n) {
                const TxbIndexReport report = xbVerifyIndexTag(*tag);
                EXPECT_TRUE(report.Ok()) << tag->TagName() << ": " << report.Text();
            }
            h.CloseTable();
        }
    }
}

TEST(WholeWrites, APostThatFailsLeavesTableAndIndexesForCancel)
{
    Files f("T.MDX", kTwoTags);
    const std::string table = f.TableBytes(), index = f.IndexBytes();
    TXBaseDataSet ds;
    ds.SetDatabaseName(f.Dir.path().string());
    ds.SetTableName("T.DBF");
    ds.SetIndexFiles({"T.MDX"});
    ds.SetIndexName("NAME");
    // The same filter as in the handler test, so AMOUNT -100 fails at posting.
    ds.SetFilter("1/(AMOUNT+100)>0");
    ds.SetFiltered(true);
    ds.Open();
    ds.First();
    // The name before the edit, which Cancel must bring back.
    const std::string name = ds.FieldByName("NAME")->AsString();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("AEDIT");
    ds.FieldByName("AMOUNT")->SetAsFloat(-100);
    EXPECT_EQ(ErrorOf([&] { ds.Post(); }), "Division by zero");
    EXPECT_TRUE(f.TableBytes() == table) << "the table was written";
    EXPECT_TRUE(f.IndexBytes() == index) << "the index file was written";
    // The failed post must leave the edit open to be cancelled.
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), name);
    // Closing after Cancel must not write what the failed post kept back.
    ds.Close();
    EXPECT_TRUE(f.TableBytes() == table) << "the table was written";
    EXPECT_TRUE(f.IndexBytes() == index) << "the index file was written";
}

TEST(WholeWrites, WhatCannotBeWrittenAtClosingIsReported)
{
    // A write to the index file's handle fails once it is read-only.
    const auto breakWrites = [](XBobjIndexFile &file) {
        // A second descriptor on the same file, opened only for reading.
        const int readOnly = open(file.DiskFile()->FileName().c_str(), O_RDONLY);
        ASSERT_GE(readOnly, 0);
        // dup2 puts the read-only descriptor in place of the file's own handle, so every later
        // write through that handle fails.
        ASSERT_GE(dup2(readOnly, file.DiskFile()->Handle()), 0);
        // The extra descriptor is no longer needed; the handle number keeps the read-only file
        // open.
        close(readOnly);
    };
    // Only whether an error came back counts, not its text.
    const auto failed = [](const std::string &e) { return !e.empty(); };
    {
        // The change counter of a file held alone is written at closing.
        Files f("T.NTX", kNameOnly);
        XBO_dBHandler h(f.Table.string(), true, false, "");
        ASSERT_EQ(h.OpenIndexFiles("T.NTX", "T"), 0);
        h.BlankRecord();
        PutRecord(h, "NEW", 1);
        // The append changes the index, so there is something to write at closing.
        h.AppendRec();
        breakWrites(*h.IndexFile(1));
        EXPECT_PRED1(failed, ErrorOf([&] { h.CloseTable(); }));
        // Even though closing failed, no index file is left open and the table counts as closed.
        EXPECT_EQ(h.IndexFileCount(), 0);
        EXPECT_TRUE(h.Closed());
    }
    Files f("T.NTX", kNameOnly);
    TXBaseDataSet ds;
    ds.SetDatabaseName(f.Dir.path().string());
    ds.SetTableName("T.DBF");
    ds.SetIndexFiles({"T.NTX"});
    // Held alone, as in the handler case above.
    ds.SetExclusive(true);
    ds.Open();
    ds.Append();
    ds.FieldByName("NAME")->SetAsString("NEW");
    ds.Post();
    breakWrites(*ds.Handler()->IndexFile(1));
    EXPECT_PRED1(failed, ErrorOf([&] { ds.Close(); }));
    // A failed close still leaves the data set inactive.
    EXPECT_FALSE(ds.Active());
}

TEST(WholeWrites, EveryEngineErrorIsAnEXBaseError)
{
    tablemaker::TempDir dir("root");
    const std::string table = (dir / "T.DBF").string();
    indexedtable::MakeTable(table);
    // True only when the call raises EXBaseError; any other exception, or none, counts as false.
    const auto engineError = [](const std::function<void()> &f) {
        try {
            f();
        } catch (const EXBaseError &) {
            return true;
        } catch (...) {
        }
        return false;
    };
    EXPECT_TRUE(engineError([] {
        // The expression parses; the division by zero is raised at evaluation.
        TxbExpHandler h(nullptr, false, "1/0");
        TxbExpValue v;
        h.Evaluate(v);
    }));
    // The broken expression is refused while being parsed, before any evaluation.
    EXPECT_TRUE(engineError([] { TxbExpHandler h(nullptr, false, "1 +* 2"); }));
    // The existing table opened with a non-empty second argument, where the other opens here pass
    // an empty one.
    EXPECT_TRUE(engineError([&] { XBO_dBaseFld t(table, "secret", true, false); }));
    // A table file that does not exist.
    EXPECT_TRUE(engineError([&] { XBO_dBaseFld t((dir / "NONE.DBF").string(), "", true, false); }));
}
