// Record writes when the disk fails: an index change that fails part-way, a
// header write that fails after the record, an append cut short, a refused
// edit with a memo, and records behind the header's count. A write ends
// done or refused with every file as it was; where the disk does not even
// let the old bytes be put back, the file is damaged: later writes are
// refused naming it; the table's rollback journal puts it back at the next
// open, and without it the file opens damaged, for Reindex.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xbase/EngineError.h"
#include "xbase/FailingDisk.h"
#include "xbase/WholeWritesFixture.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/TableBuilders.h"
#include "xbase/TableHandler.h"
#include "xbase/XBaseDataSet.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace wholewrites;
using failingdisk::FailScope;
using failingdisk::Failure;

using testsupport::Trimmed;
using testsupport::HiddenFiles;

namespace {

struct Format {
    const char *File;
    const std::vector<TagDef> *Tags;
};
const Format kFormats[] = {
    {"T.NDX", &kNameOnly}, {"T.MDX", &kTwoTags}, {"T.NTX", &kNameOnly}, {"T.CDX", &kTwoTags}};

// The files of one table as they were, put back before each try.
struct Snapshot {
    std::map<fs::path, std::string> Bytes;
    explicit Snapshot(const std::vector<fs::path> &files)
    {
        for (const fs::path &p : files)
            Bytes[p] = ReadFile(p);
    }
    void Restore() const
    {
        for (const auto &[p, b] : Bytes)
            WriteFile(p, b);
    }
    // The files that differ from the snapshot.
    std::vector<std::string> Changed() const
    {
        std::vector<std::string> out;
        for (const auto &[p, b] : Bytes)
            if (ReadFile(p) != b)
                out.push_back(p.filename().string());
        return out;
    }
};

// Every tag of every open file sound and holding every record.
void ExpectSound(XBO_dBHandler &h, std::int32_t records)
{
    EXPECT_EQ(h.RecordCount(), records);
    for (int n = 1; XBobjIndexTag *tag = h.TagByNumber(n); ++n) {
        const TxbIndexReport report = xbVerifyIndexTag(*tag);
        EXPECT_TRUE(report.Ok()) << tag->TagName() << ": " << report.Text();
        EXPECT_EQ(report.Keys, records) << tag->TagName();
    }
}

// The table opened again with its index file: sound, or the file refused
// (opened damaged). Answers whether it is sound.
bool ReopenSound(const Files &f, const std::string &indexFile, std::int32_t records)
{
    XBO_dBHandler h(f.Table.string(), true, false, "");
    const std::string error = ErrorOf([&] { h.OpenIndexFile(indexFile); });
    if (!error.empty()) {
        EXPECT_NE(error.find("2112"), std::string::npos) << error;
        return false;
    }
    if (h.IndexFile(1)->IsDamaged())
        return false;
    ExpectSound(h, records);
    return true;
}

bool DiskWriteError(const std::string &error)
{
    return StartsWith(error, "Disk write error - ");
}

// Appends records with keys next to "N0123A" until writing that key into
// record 7 makes the index file take a new page (its leaf full). Answers
// the records the table then has.
std::int32_t FillTheLeaf(const Files &f, const Format &format)
{
    std::int32_t records = kRecords;
    for (int extra = 0; extra < 400; ++extra) {
        const std::string table = ReadFile(f.Table), index = ReadFile(f.Index);
        const auto size = static_cast<std::int64_t>(index.size());
        bool grows = false;
        {
            XBO_dBHandler h(f.Table.string(), true, false, "");
            EXPECT_EQ(h.OpenIndexFiles(format.File, format.Tags->back().Name), 0);
            h.GetRec(7);
            h.FieldPutN("NAME", "N0123A");
            Failure watch("/" + std::string(format.File), 0);
            watch.Match = [&](TxbWriteKind, std::int64_t offset, std::int64_t count) {
                grows = grows || offset + count > size;
                return false;
            };
            FailScope scope(watch);
            h.PutRec(7);
        }
        WriteFile(f.Table, table);
        WriteFile(f.Index, index);
        if (grows)
            return records;
        XBO_dBHandler h(f.Table.string(), true, false, "");
        EXPECT_EQ(h.OpenIndexFiles(format.File, format.Tags->back().Name), 0);
        h.BlankRecord();
        PutRecord(h, "N0123A" + std::to_string(1000 + extra), extra);
        h.AppendRec();
        ++records;
    }
    ADD_FAILURE() << "no leaf filled up";
    return records;
}

// The header's record count, as other programs read it.
std::uint32_t HeaderCount(const fs::path &table)
{
    return tablemaker::GetLE32(ReadFile(table), 4);
}

} // namespace

// An index change that fails at any of its writes, on every format, held
// alone and shared: the record, the index and the tags in memory are put
// back, and the next write goes in whole. When the disk refuses even the
// bytes that put the index back, the index is damaged: its change mark
// stays set on disk and every later write is refused naming it; the
// table's rollback journal puts it back at the next open, and without the
// journal it opens damaged, refused until Reindex builds it sound again.
TEST(DiskFailures, AnIndexChangeThatFailsPartWayIsPutBackOrLeftMarkedDamaged)
{
    for (const Format &format : kFormats) {
        Files f(format.File, *format.Tags);
        const std::int32_t records = FillTheLeaf(f, format);
        const Snapshot before({f.Table, f.Index});
        for (const bool shared : {false, true}) {
            for (const bool diskGone : {false, true}) {
                int damagedAt = 0;
                for (int at = 1;; ++at) {
                    SCOPED_TRACE(std::string(format.File) + (shared ? " shared" : " held alone") +
                                 (diskGone ? ", no write after the failure" : "") + ", index write " +
                                 std::to_string(at) + " fails");
                    before.Restore();
                    bool damaged = false;
                    std::optional<Snapshot> left;   // the files as a damaging failure left them
                    {
                        XBO_dBHandler h(f.Table.string(), true, shared, "");
                        ASSERT_EQ(h.OpenIndexFiles(format.File, format.Tags->back().Name), 0);
                        // A new key in a full leaf: the leaf splits into a new page.
                        h.GetRec(7);
                        const std::string old = Trimmed(h.FieldGetN("NAME"));
                        h.FieldPutN("NAME", "N0123A");
                        Failure failure("/" + std::string(format.File), at, EIO, -1, diskGone);
                        std::string error;
                        {
                            FailScope scope(failure);
                            error = ErrorOf([&] { h.PutRec(7); });
                        }
                        if (!failure.Fired) {
                            EXPECT_EQ(error, "");
                            ExpectSound(h, records);
                            break;
                        }
                        EXPECT_PRED1(DiskWriteError, error);
                        EXPECT_EQ(ReadFile(f.Table), before.Bytes.at(f.Table)) << "the table was changed";
                        XBobjIndexFile &index = *h.IndexFile(1);
                        damaged = index.IsDamaged();
                        if (damaged) {
                            left.emplace(std::vector<fs::path>{f.Table, f.Index});
                            damagedAt = damagedAt ? damagedAt : at;
                            EXPECT_TRUE(diskGone);
                            // Refused, naming the file and what to do (the
                            // record read in record order: reads through the
                            // damaged file are refused too).
                            h.SetMasterTag("", true);
                            h.GetRec(9);
                            h.FieldPutN("NAME", "ZZZ");
                            EXPECT_EQ(ErrorOf([&] { h.PutRec(9); }),
                                      "Index file " + index.DiskFile()->FileName() +
                                          " is damaged: rebuild it (Reindex) before writing to the table");
                        } else {
                            // Put back: a file kept longer (its growth not
                            // cut) holds the same bytes up to its old end.
                            const std::string &was = before.Bytes.at(f.Index);
                            EXPECT_EQ(ReadFile(f.Index).substr(0, was.size()), was) << "the index was changed";
                            const std::string tag = format.Tags->back().Name;
                            EXPECT_EQ(h.FindKeyInTag(tag, "N0123A"), -1);
                            EXPECT_EQ(h.FindKeyInTag(tag, old), 7);
                            ExpectSound(h, records);
                            // The write made again goes in whole.
                            h.GetRec(7);
                            h.FieldPutN("NAME", "N0123A");
                            h.PutRec(7);
                            EXPECT_EQ(h.FindKeyInTag(tag, "N0123A"), 7);
                            ExpectSound(h, records);
                        }
                    }
                    if (damaged) {
                        // The table's rollback journal kept what the disk
                        // would not take back: the next write or open puts
                        // it back.
                        EXPECT_TRUE(ReopenSound(f, format.File, records));
                        EXPECT_EQ(HiddenFiles(f.Dir.path()), "");
                        // Without the journal (lost), the change mark keeps
                        // the file refused: it opens damaged, for Reindex.
                        left->Restore();
                        {
                            XBO_dBHandler h(f.Table.string(), true, shared, "");
                            ASSERT_EQ(ErrorOf([&] { h.OpenIndexFile(format.File); }), "");
                            XBobjIndexFile &index = *h.IndexFile(1);
                            EXPECT_TRUE(index.IsDamaged());
                            EXPECT_EQ(ErrorOf([&] { h.SetMasterTag(format.Tags->back().Name, false); }),
                                      "Index file " + index.DiskFile()->FileName() +
                                          " is damaged: rebuild it (Reindex) before using it");
                            h.GetRec(9);
                            EXPECT_PRED1(Unusable, ErrorOf([&] { h.PutRec(9); }));
                            h.Reindex();
                            EXPECT_FALSE(index.IsDamaged());
                            ExpectSound(h, records);
                        }
                    }
                    EXPECT_TRUE(ReopenSound(f, format.File, records));
                }
                // Only a disk that refuses the bytes that put a file back
                // damages it, and it does once pages are written over.
                if (diskGone) {
                    EXPECT_GT(damagedAt, 1) << format.File;
                }
            }
        }
    }
}

// The table's header write fails after the record and the index changes
// were written: all of them are put back, for an edit and an append.
TEST(DiskFailures, AHeaderWriteThatFailsAfterTheRecordPutsTheRecordBack)
{
    for (const Format &format : kFormats) {
        Files f(format.File, *format.Tags);
        const Snapshot before({f.Table, f.Index});
        for (const bool append : {false, true}) {
            for (const bool shared : {false, true}) {
                SCOPED_TRACE(std::string(format.File) + (append ? " append" : " edit") + (shared ? " shared" : ""));
                before.Restore();
                auto h = std::make_unique<XBO_dBHandler>(f.Table.string(), true, shared, "");
                ASSERT_EQ(h->OpenIndexFiles(format.File, format.Tags->back().Name), 0);
                h->GetRec(11);
                const std::string old = Trimmed(h->FieldGetN("NAME"));
                if (append)
                    h->BlankRecord();
                PutRecord(*h, "N0123A", 7.5);
                Failure failure("/T.DBF", 1, EIO, 0);
                failure.Match = [](TxbWriteKind kind, std::int64_t offset, std::int64_t count) {
                    return kind == TxbWriteKind::Write && offset == 0 && count == 32;
                };
                std::string error;
                {
                    FailScope scope(failure);
                    error = ErrorOf([&] { append ? h->AppendRec() : h->PutRec(11); });
                }
                ASSERT_TRUE(failure.Fired);
                EXPECT_PRED1(DiskWriteError, error);
                EXPECT_TRUE(before.Changed().empty()) << before.Changed().front() << " was changed";
                EXPECT_FALSE(h->Seek("N0123A"));
                EXPECT_TRUE(h->Seek(old));
                ExpectSound(*h, kRecords);
                // Made again, whole.
                if (append) {
                    h->BlankRecord();
                    PutRecord(*h, "N0123A", 7.5);
                    h->AppendRec();
                } else {
                    h->GetRec(11);
                    PutRecord(*h, "N0123A", 7.5);
                    h->PutRec(11);
                }
                EXPECT_TRUE(h->Seek("N0123A"));
                ExpectSound(*h, kRecords + (append ? 1 : 0));
                h.reset();
                EXPECT_TRUE(ReopenSound(f, format.File, kRecords + (append ? 1 : 0)));
                EXPECT_EQ(HeaderCount(f.Table), static_cast<std::uint32_t>(kRecords + (append ? 1 : 0)));
            }
        }
    }
}

// An append whose record fits but whose end mark does not (the file may not
// grow past the record's end, or the disk fills there) leaves the table as
// it was: no record behind the count for the next open to find, and the
// next append takes the number after the last record.
TEST(DiskFailures, AnAppendCutShortLeavesNoRecordBehind)
{
    struct Way {
        const char *Name;
        // Runs the append with the disk failing at the record's end.
        std::function<std::string(XBO_dBHandler &, std::int64_t tableSize, std::int64_t recordLength)> Append;
    };
    const Way ways[] = {
        {"file-size limit",
         [](XBO_dBHandler &h, std::int64_t size, std::int64_t length) {
             // The record takes the place of the old end mark.
             failingdisk::SizeLimit limit(size - 1 + length);
             EXPECT_TRUE(limit.Ok());
             return ErrorOf([&] { h.AppendRec(); });
         }},
        {"disk full after part of the write",
         [](XBO_dBHandler &h, std::int64_t, std::int64_t length) {
             Failure failure("/T.DBF", 1, ENOSPC, static_cast<std::int32_t>(length));
             failure.Match = [length](TxbWriteKind, std::int64_t, std::int64_t count) { return count == length + 1; };
             FailScope scope(failure);
             return ErrorOf([&] { h.AppendRec(); });
         }},
    };
    for (const char *file : {"", "T.NDX", "T.MDX", "T.NTX", "T.CDX"}) {
        Files f(*file ? file : "T.NDX", kNameOnly);
        const Snapshot before({f.Table, f.Index});
        for (const Way &way : ways) {
            for (const bool shared : {false, true}) {
                SCOPED_TRACE(std::string(*file ? file : "no index") + ", " + way.Name + (shared ? ", shared" : ""));
                before.Restore();
                {
                    XBO_dBHandler h(f.Table.string(), true, shared, "");
                    if (*file) {
                        ASSERT_EQ(h.OpenIndexFiles(file, "T"), 0);
                    }
                    h.BlankRecord();
                    PutRecord(h, "NEW", 1);
                    const std::string error =
                        way.Append(h, static_cast<std::int64_t>(fs::file_size(f.Table)), h.RecordLength());
                    EXPECT_PRED1(DiskWriteError, error);
                    EXPECT_TRUE(before.Changed().empty()) << before.Changed().front() << " was changed";
                    EXPECT_EQ(h.RecordCount(), kRecords);
                    // The next append is record 601, as every reader sees.
                    h.BlankRecord();
                    PutRecord(h, "NEXT", 2);
                    h.AppendRec();
                    EXPECT_EQ(h.RecNo(), kRecords + 1);
                    ExpectSound(h, kRecords + 1);
                }
                EXPECT_EQ(HeaderCount(f.Table), static_cast<std::uint32_t>(kRecords + 1));
                XBO_dBaseFld t(f.Table.string(), "", false, false);
                EXPECT_EQ(t.RecordCount(), kRecords + 1);
                t.GetRec(kRecords + 1);
                EXPECT_EQ(Trimmed(t.FieldGetN("NAME")), "NEXT");
            }
        }
    }
}

// The same failures on a small file system, where they come from the disk
// itself: the index file cannot take its new page, the table not its new
// record. Skipped where this process may not mount one.
TEST(DiskFailures, AFullDiskRefusesTheWriteAndKeepsEveryFileAsItWas)
{
    failingdisk::SmallDisk disk(512 * 1024);
    if (!disk.Ok())
        GTEST_SKIP() << "no small file system can be mounted here";
    for (const Format &format : kFormats) {
        Files made(format.File, *format.Tags);
        const fs::path table = disk / "T.DBF", index = disk / format.File;
        fs::copy_file(made.Table, table, fs::copy_options::overwrite_existing);
        fs::copy_file(made.Index, index, fs::copy_options::overwrite_existing);
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(std::string(format.File) + (shared ? " shared" : " held alone"));
            const Snapshot before({table, index});
            XBO_dBHandler h(table.string(), true, shared, "");
            ASSERT_EQ(h.OpenIndexFiles(format.File, format.Tags->back().Name), 0);
            disk.Fill();
            // Appends until one does not fit: every one before it whole.
            std::int32_t records = kRecords;
            std::string error;
            for (int i = 0; i < 2000 && error.empty(); ++i) {
                const Snapshot now({table, index});
                h.BlankRecord();
                PutRecord(h, "F" + std::to_string(i), i);
                error = ErrorOf([&] { h.AppendRec(); });
                if (error.empty()) {
                    ++records;
                    continue;
                }
                EXPECT_PRED1(DiskWriteError, error);
                EXPECT_TRUE(now.Changed().empty()) << now.Changed().front() << " was changed";
            }
            EXPECT_FALSE(error.empty()) << "the disk never filled";
            ExpectSound(h, records);
            // Room again: the write goes in.
            disk.Free();
            h.BlankRecord();
            PutRecord(h, "AFTER", 1);
            h.AppendRec();
            ExpectSound(h, records + 1);
            before.Restore();
        }
    }
}

// A refused edit leaves the memo file's bytes as they were, whatever
// refuses it, for every memo kind; the memo put stays with the record for
// the write made again, and goes with an edit that is given up.
TEST(DiskFailures, ARefusedEditLeavesTheMemoAsItWas)
{
    struct Kind {
        const char *Name;
        std::uint8_t Version;
        std::string Empty;
    };
    const Kind kinds[] = {{"dBase III", 0x83, tablemaker::EmptyDbt3("T")},
                          {"dBase IV", 0x8B, tablemaker::EmptyDbt4("T")},
                          {"FoxPro", 0xF5, tablemaker::EmptyFpt(64)}};
    struct Refusal {
        const char *Name;
        const char *IndexKey;
        std::function<void(XBO_dBHandler &)> Arm;   // before the write
        const char *Failing;                         // the file a disk failure hits: ".NTX", ".DBF", "memo"
        std::function<bool(const std::string &)> Expected;
    };
    const auto is = [](const std::string &text) {
        return [text](const std::string &e) { return e.find(text) != std::string::npos; };
    };
    const Refusal refusals[] = {
        {"the filter raises", "NAME",
         [](XBO_dBHandler &h) {
             h.SetFilterExpression("1/(AMOUNT+100)>0", false, false);
             h.EnableFilter(true);
             h.NumberPutN("AMOUNT", -100);
         },
         nullptr, is("Division by zero")},
        {"a key fails", "STR(1/(AMOUNT+100),12,6)", [](XBO_dBHandler &h) { h.NumberPutN("AMOUNT", -100); }, nullptr,
         is("Division by zero")},
        {"the index change fails", "NAME", nullptr, ".NTX", is("Disk write error")},
        {"the header write fails", "NAME", nullptr, ".DBF", is("Disk write error")},
        {"a memo write fails", "NAME", nullptr, "memo", is("Disk write error")},
    };
    const std::string oldText(300, 'o'), newText(200, 'n');
    for (const Kind &kind : kinds) {
        for (const Refusal &refusal : refusals) {
            SCOPED_TRACE(std::string(kind.Name) + ": " + refusal.Name);
            tablemaker::TempDir dir("memo");
            const fs::path table = dir / "T.DBF";
            const fs::path memo = dir / (kind.Version == 0xF5 ? "T.FPT" : "T.DBT");
            WriteFile(table, tablemaker::TableBytes(kind.Version, {{"NAME", 'C', 10}, {"AMOUNT", 'N', 10, 2},
                                                                   {"NOTE", 'M', 10}}, {}));
            WriteFile(memo, kind.Empty);
            {
                XBO_dBaseFld t(table.string(), "", true, false);
                for (int i = 0; i < 20; ++i) {
                    t.BlankRecord();
                    t.FieldPutN("NAME", "R" + std::to_string(100 + i));
                    t.MemoPut(3, oldText.data(), static_cast<std::int32_t>(oldText.size()));
                    t.AppendRec();
                }
                XBobjNTXFile ntx(&t, (dir / "T.NTX").string(), true, true);
                ASSERT_EQ(ntx.TagAdd("T", refusal.IndexKey, false, true, ""), 1);
                ntx.Close();
            }
            const Snapshot before({table, memo, dir / "T.NTX"});
            // Shared: another reader looks at the stored record meanwhile.
            XBO_dBHandler h(table.string(), true, true, "");
            ASSERT_EQ(h.OpenIndexFiles("T.NTX", "T"), 0);
            h.GetRec(5);
            h.FieldPutN("NAME", "CHANGED");
            h.MemoPut(3, newText.data(), static_cast<std::int32_t>(newText.size()));
            if (refusal.Arm)
                refusal.Arm(h);
            std::string failing = refusal.Failing ? refusal.Failing : "";
            if (failing == "memo")
                failing = memo.extension().string();
            Failure failure(failing, refusal.Failing ? 1 : 0);
            if (failing == ".DBF")   // the header, written last
                failure.Match = [](TxbWriteKind, std::int64_t offset, std::int64_t) { return offset == 0; };
            std::string error;
            {
                FailScope scope(failure);
                error = ErrorOf([&] { h.PutRec(5); });
            }
            EXPECT_PRED1(refusal.Expected, error);
            EXPECT_TRUE(before.Changed().empty()) << before.Changed().front() << " was changed";
            // The edit still holds the new memo; the stored record the old one.
            std::string got(400, '\0');
            std::int32_t size = 400;
            h.MemoGet(3, got.data(), size);
            EXPECT_EQ(got.substr(0, static_cast<size_t>(size)), newText);
            {
                XBO_dBaseFld other(table.string(), "", false, true);
                other.GetRec(5);
                size = 400;
                other.MemoGet(3, got.data(), size);
                EXPECT_EQ(got.substr(0, static_cast<size_t>(size)), oldText);
                EXPECT_EQ(Trimmed(other.FieldGetN("NAME")), "R104");
            }
            // Made again once the cause is gone: the record with its memo.
            if (refusal.Arm) {
                h.EnableFilter(false);
                h.NumberPutN("AMOUNT", 1);
            }
            h.PutRec(5);
            h.GetRec(5);
            size = 400;
            h.MemoGet(3, got.data(), size);
            EXPECT_EQ(got.substr(0, static_cast<size_t>(size)), newText);
            EXPECT_EQ(Trimmed(h.FieldGetN("NAME")), "CHANGED");
            ExpectSound(h, 20);
        }
    }
}

// An edit with a memo given up through the data set (a post that fails,
// then Cancel) leaves the record and its memo as they were; one posted
// again once the cause is gone writes both.
TEST(DiskFailures, ADataSetEditWithAMemoIsPostedWholeOrCancelled)
{
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "posted again");
        tablemaker::TempDir dir("memods");
        const fs::path table = dir / "T.DBF", memo = dir / "T.DBT";
        WriteFile(table, tablemaker::TableBytes(0x83, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, {}));
        WriteFile(memo, tablemaker::EmptyDbt3("T"));
        {
            XBO_dBaseFld t(table.string(), "", true, false);
            for (int i = 0; i < 5; ++i) {
                t.BlankRecord();
                t.FieldPutN("NAME", "R" + std::to_string(i));
                const std::string text = "old memo " + std::to_string(i);
                t.MemoPut(2, text.data(), static_cast<std::int32_t>(text.size()));
                t.AppendRec();
            }
        }
        const Snapshot before({table, memo});
        TXBaseDataSet ds;
        ds.SetDatabaseName(dir.path().string());
        ds.SetTableName("T.DBF");
        ds.SetTranslateASCII(false);
        ds.Open();
        ds.SetRecNo(3);
        ds.Edit();
        ds.FieldByName("NAME")->SetAsString("EDITED");
        ds.FieldByName("NOTE")->SetAsString("new memo");
        Failure failure("/T.DBF", 1, EIO, 0);
        failure.Match = [](TxbWriteKind, std::int64_t offset, std::int64_t) { return offset > 0; };
        {
            FailScope scope(failure);
            EXPECT_PRED1(DiskWriteError, ErrorOf([&] { ds.Post(); }));
        }
        EXPECT_TRUE(before.Changed().empty()) << before.Changed().front() << " was changed";
        if (cancel) {
            ds.Cancel();
            EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), "old memo 2");
        } else {
            ds.Post();
            EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), "new memo");
        }
        ds.Close();
        XBO_dBaseFld t(table.string(), "", false, false);
        t.GetRec(3);
        std::string got(40, '\0');
        std::int32_t size = 40;
        t.MemoGet(2, got.data(), size);
        EXPECT_EQ(got.substr(0, static_cast<size_t>(size)), cancel ? "old memo 2" : "new memo");
        EXPECT_EQ(Trimmed(t.FieldGetN("NAME")), cancel ? "R2" : "EDITED");
        if (cancel) {
            EXPECT_TRUE(before.Changed().empty()) << before.Changed().front() << " was changed";
        }
    }
}

// A record behind the header's count (a writer stopped between the record
// and the header): the engine counts it, and Reindex or the next write
// brings the header's count up to it for every other reader.
TEST(DiskFailures, RecordsBehindTheHeaderCountAreCountedInTheHeaderAgain)
{
    for (const bool reindex : {true, false}) {
        SCOPED_TRACE(reindex ? "Reindex" : "the next write");
        Files f("T.NTX", kNameOnly);
        {
            XBO_dBHandler h(f.Table.string(), true, false, "");
            ASSERT_EQ(h.OpenIndexFiles("T.NTX", "T"), 0);
            h.BlankRecord();
            PutRecord(h, "LATE", 3);
            h.AppendRec();
        }
        std::string bytes = ReadFile(f.Table);
        tablemaker::PutLE32(bytes, 4, kRecords);
        WriteFile(f.Table, bytes);

        XBO_dBHandler h(f.Table.string(), true, false, "");
        ASSERT_EQ(h.OpenIndexFiles("T.NTX", "T"), 0);
        EXPECT_EQ(h.RecordCount(), kRecords + 1);
        if (reindex) {
            h.Reindex();
        } else {
            h.GetRec(3);
            h.FieldPutN("NOTE", "y");
            h.PutRec(3);
        }
        EXPECT_EQ(HeaderCount(f.Table), static_cast<std::uint32_t>(kRecords + 1));
        EXPECT_TRUE(h.Seek("LATE"));
        ExpectSound(h, kRecords + 1);
    }
}
