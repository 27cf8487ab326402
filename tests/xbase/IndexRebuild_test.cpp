// Rebuilding index files whole or not at all: a rebuild that fails leaves
// the file as it was and in use; one that succeeds writes the same file held
// alone or shared and leaves nothing beside it; what a killed shared rebuild
// left is finished by the next process that takes the file, and refused
// where it cannot be finished. (The kill at every step of a rebuild, with
// the independent reader, is the interop check reindex_kill.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/OrdinaryUser.h"
#include "xbase/EngineError.h"
#include "xbase/RebuildFixture.h"
#include "xbase/TableHandler.h"

namespace fs = std::filesystem;
using rebuildfixture::IndexFiles;
using rebuildfixture::Snapshot;
using tablemaker::ReadFile;
using tablemaker::TempDir;

namespace {

constexpr int kRecords = 600;

// A handler whose status report can fail a build part-way.
class Handler : public XBO_dBHandler {
public:
    using XBO_dBHandler::XBO_dBHandler;
    void StatusReport(int stat1, int stat2, int stat3) override
    {
        if (stat1 == xbStatusWriteKeys && stat2 == FailAtKey)
            throw EXBaseError("stopped at key " + std::to_string(stat2));
        XBO_dBHandler::StatusReport(stat1, stat2, stat3);
    }
    int FailAtKey = -1;
};

std::unique_ptr<Handler> Open(const fs::path &dir, const std::string &index, bool shared, bool readWrite = true)
{
    auto h = std::make_unique<Handler>((dir / "T.DBF").string(), readWrite, shared, "");
    h->OpenIndexFiles(index, "");
    return h;
}

// The record numbers of every tag of the handler, in tag order.
std::vector<std::vector<std::int32_t>> Orders(XBO_dBHandler &h)
{
    std::vector<std::vector<std::int32_t>> out;
    for (int n = 1; XBobjIndexTag *tag = h.TagByNumber(n); ++n)
        out.push_back(indexedtable::Walk(*tag));
    return out;
}

void ExpectSound(XBO_dBHandler &h)
{
    for (int n = 1; XBobjIndexTag *tag = h.TagByNumber(n); ++n) {
        const TxbIndexReport r = xbVerifyIndexTag(*tag);
        EXPECT_TRUE(r.Ok()) << tag->TagName() << ": " << r.Text();
    }
}

// An edit through the handler: a new record and a changed one.
void Edit(XBO_dBHandler &h, int i)
{
    h.BlankRecord();
    h.FieldPutN("NAME", "NEW" + std::to_string(i));
    h.NumberPutN("AMOUNT", i);
    h.AppendRec();
    h.GetRec(1 + i % 50);
    h.FieldPutN("NAME", "CHG" + std::to_string(i));
    h.PutRec(h.RecNo());
}

bool JournalThere(const fs::path &index)
{
    return fs::exists(xbIndexJournalPath(index.string()));
}

// Ends the process at the first write to the file whose name ends in
// Suffix (the index file itself, not its journal).
struct KillAtFirstWrite {
    std::string Suffix;
    static TxbProbeAnswer Probe(void *context, const XBO_DiskFile &file, TxbWriteKind, std::int64_t, std::int64_t)
    {
        const std::string &suffix = static_cast<KillAtFirstWrite *>(context)->Suffix;
        const std::string &name = file.FileName();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            _exit(77);
        return {};
    }
};

// A disk that takes nothing more for a journal.
struct DiskFull {
    static TxbProbeAnswer Probe(void *, const XBO_DiskFile &file, TxbWriteKind kind, std::int64_t, std::int64_t)
    {
        const std::string &name = file.FileName();
        const bool journal = name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0;
        return {journal && kind != TxbWriteKind::Cut ? ENOSPC : 0, 0};
    }
};

// Rebuilds the index file shared in a child process that is killed at its
// first write to the file: the journal is whole, the file partly copied.
void KilledWhileCopyingIn(const fs::path &dir, const std::string &index)
{
    const pid_t child = fork();
    if (child == 0) {
        try {
            auto h = Open(dir, index, true);
            KillAtFirstWrite kill{"/" + index};
            xbSetWriteProbe(KillAtFirstWrite::Probe, &kill);
            h->Reindex();
        } catch (...) {
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 77);
    ASSERT_TRUE(JournalThere(dir / index));
}

// Lock waits of 100 ms while the test runs.
struct ShortLockWait {
    std::uint16_t old = xbLockWaitTotal;
    ShortLockWait() { xbLockWaitTotal = 100; }
    ~ShortLockWait() { xbLockWaitTotal = old; }
};

} // namespace

TEST(IndexRebuild, ABuildThatFailsLeavesTheFileAsItWasAndInUse)
{
    TempDir base("rebuildbase");
    rebuildfixture::Make(base.path(), kRecords, 200, 11);
    for (const auto &file : IndexFiles()) {
        // A file of one order is built anew by TagAdd too.
        const bool oneOrder = file.Orders[0].Tag[0] == '-';
        for (bool tagAdd : {false, true}) {
        if (tagAdd && !oneOrder)
            continue;
        for (bool shared : {false, true}) {
            // Stopped while the first tag's keys are laid out (pages are in
            // the journal by then), or the disk full as the journal grows.
            for (bool stopped : {true, false}) {
                SCOPED_TRACE(std::string(file.Name) + (tagAdd ? " TagAdd" : " Reindex") +
                             (shared ? " shared" : " alone") + (stopped ? ", stopped part-way" : ", no journal"));
                TempDir dir("rebuildfail");
                rebuildfixture::CopyFolder(base.path(), dir.path());
                const fs::path index = dir / file.Name;
                auto h = Open(dir.path(), file.Name, shared);
                const auto before = Snapshot(dir.path());
                const auto orders = Orders(*h);
                if (stopped)
                    h->FailAtKey = kRecords / 2;
                else
                    xbSetWriteProbe(DiskFull::Probe, nullptr);
                const std::string error = ErrorOf([&] {
                    if (tagAdd)
                        h->IndexFile(1)->TagAdd("NAME", "NAME", false, true, "");
                    else
                        h->Reindex();
                });
                xbSetWriteProbe(nullptr, nullptr);
                if (stopped)
                    EXPECT_EQ(error, "stopped at key " + std::to_string(kRecords / 2));
                else
                    EXPECT_TRUE(StartsWith(error, "Disk write error - " + index.string() + " (")) << error;
                h->FailAtKey = -1;
                EXPECT_EQ(Snapshot(dir.path()), before);
                EXPECT_FALSE(JournalThere(index));
                ASSERT_TRUE(h->IndexFile(1));
                EXPECT_FALSE(h->IndexFile(1)->IsDamaged());
                EXPECT_EQ(Orders(*h), orders);
                for (int i = 0; i < 30; ++i)
                    Edit(*h, i);
                ExpectSound(*h);
                h.reset();
                ExpectSound(*Open(dir.path(), file.Name, shared));
            }
        }
        }
    }
}

TEST(IndexRebuild, ARebuildWritesTheSameFileAloneOrSharedAndLeavesNothingBeside)
{
    TempDir base("rebuildbase");
    rebuildfixture::Make(base.path(), kRecords, 200, 12);
    for (const auto &file : IndexFiles()) {
        SCOPED_TRACE(file.Name);
        std::string built[2];
        for (bool shared : {false, true}) {
            TempDir dir("rebuildsame");
            rebuildfixture::CopyFolder(base.path(), dir.path());
            // A file held alone is replaced: it keeps its permissions.
            fs::permissions(dir / file.Name, fs::perms(0640));
            auto h = Open(dir.path(), file.Name, shared);
            h->Reindex();
            ExpectSound(*h);
            h.reset();
            built[shared] = tablemaker::ReadFile(dir / file.Name);
            EXPECT_EQ(fs::status(dir / file.Name).permissions(), fs::perms(0640));
            for (const auto &entry : fs::directory_iterator(dir.path()))
                EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        }
        EXPECT_EQ(built[0], built[1]);
        EXPECT_NE(built[0], tablemaker::ReadFile(base / file.Name));
    }
}

TEST(IndexRebuild, TheNewContentsCarryNoChangeMark)
{
    // A change mark the file's kept bytes carry (a write another program
    // left half-done) is cleared before the new contents take the file's
    // place: a stop right after must not leave a rebuilt file refused.
    TempDir base("rebuildbase");
    rebuildfixture::Make(base.path(), kRecords, 0, 16);
    for (const auto &file : IndexFiles()) {
        for (bool shared : {false, true}) {
            SCOPED_TRACE(std::string(file.Name) + (shared ? " shared" : " alone"));
            TempDir dir("rebuildmark");
            rebuildfixture::CopyFolder(base.path(), dir.path());
            auto h = Open(dir.path(), file.Name, shared);
            XBobjIndexFile &index = *h->IndexFile(1);
            ASSERT_GE(index.ChangeMarkOffset(), 0);
            {
                std::fstream f(dir / file.Name, std::ios::in | std::ios::out | std::ios::binary);
                f.seekp(index.ChangeMarkOffset());
                f.put(static_cast<char>(0xA5));
            }
            ASSERT_TRUE(index.ChangeMarked());
            index.Rebuild();
            EXPECT_FALSE(index.ChangeMarked());
            h.reset();
            ExpectSound(*Open(dir.path(), file.Name, shared));
        }
    }
}

TEST(IndexRebuild, AKilledSharedRebuildIsFinishedByWhoeverTakesTheFileNext)
{
    TempDir base("rebuildbase");
    rebuildfixture::Make(base.path(), kRecords, 200, 13);
    for (const auto &file : IndexFiles()) {
        SCOPED_TRACE(file.Name);
        TempDir dir("rebuildkill");
        rebuildfixture::CopyFolder(base.path(), dir.path());
        const fs::path index = dir / file.Name;
        // A process that has the file open while another rebuilds it.
        auto other = Open(dir.path(), file.Name, true);
        ASSERT_NO_FATAL_FAILURE(KilledWhileCopyingIn(dir.path(), file.Name));

        // The next write of the process that had it open finishes it first,
        // and goes on from the new contents.
        for (int i = 0; i < 10; ++i)
            Edit(*other, i);
        EXPECT_FALSE(JournalThere(index));
        ExpectSound(*other);
        other.reset();
        ExpectSound(*Open(dir.path(), file.Name, false));
    }
}

TEST(IndexRebuild, AnOpenForReadingFinishesAKilledRebuildWhereItMayWriteTheFile)
{
    TempDir base("rebuildbase");
    rebuildfixture::Make(base.path(), kRecords, 200, 15);
    for (const auto &file : IndexFiles()) {
        SCOPED_TRACE(file.Name);
        TempDir dir("rebuildread");
        rebuildfixture::CopyFolder(base.path(), dir.path());
        const fs::path index = dir / file.Name;
        {
            auto other = Open(dir.path(), file.Name, true);
            ASSERT_NO_FATAL_FAILURE(KilledWhileCopyingIn(dir.path(), file.Name));
        }
        const std::string half = ReadFile(index);
        // Where the file may not be written, the reader is told which file
        // waits for what; nothing changes.
        const std::string error = testsupport::AsOrdinaryUser(dir.path(), [&] {
            fs::permissions(index, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            XBO_dBHandler reader((dir / "T.DBF").string(), false, true, "");
            return ErrorOf([&] { reader.OpenIndexFiles(file.Name, ""); });
        });
        EXPECT_TRUE(StartsWith(error, "Index file " + index.string() + " cannot be read: a rebuild of it stopped")) << error;
        EXPECT_EQ(ReadFile(index), half);
        EXPECT_TRUE(JournalThere(index));
        fs::permissions(index, fs::perms::owner_read | fs::perms::owner_write);

        // Opened for reading only, shared or alone, the new contents are put
        // in and read.
        for (const bool shared : {true, false}) {
            XBO_dBHandler reader((dir / "T.DBF").string(), false, shared, "");
            ASSERT_EQ(reader.OpenIndexFiles(file.Name, ""), 0);
            EXPECT_FALSE(JournalThere(index));
            ExpectSound(reader);
        }
    }
}

// Whatever stands under a journal's name that is not a regular file of one
// link was never a rebuild's: an open neither follows it nor waits on it,
// and takes the file as it stands; a rebuild puts its own journal in its
// place, never writing through it.
TEST(IndexRebuild, WhatIsNoJournalIsNeitherFollowedNorWaitedOn)
{
    TempDir base("rebuildbase");
    rebuildfixture::Make(base.path(), kRecords, 200, 16);
    const std::vector<std::string> kinds = {"pipe", "dangling link", "link to a file elsewhere",
                                            "second name of a file elsewhere", "folder"};
    for (const auto &file : IndexFiles())
        for (const std::string &kind : kinds) {
            SCOPED_TRACE(std::string(file.Name) + ": " + kind);
            TempDir dir("rebuildforeign");
            rebuildfixture::CopyFolder(base.path(), dir.path());
            const fs::path journal = xbIndexJournalPath((dir / file.Name).string());
            const fs::path elsewhere = dir / "elsewhere";
            fs::create_directories(elsewhere);
            const std::string theirs = std::string(4096, 'x');
            std::ofstream(elsewhere / "file", std::ios::binary) << theirs;
            if (kind == "pipe")
                ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
            else if (kind == "dangling link")
                fs::create_symlink("elsewhere/none", journal);
            else if (kind == "link to a file elsewhere")
                fs::create_symlink("elsewhere/file", journal);
            else if (kind == "second name of a file elsewhere")
                fs::create_hard_link(elsewhere / "file", journal);
            else
                fs::create_directories(journal);
            const std::string index = ReadFile(dir / file.Name);

            for (const bool readWrite : {false, true}) {
                const auto start = std::chrono::steady_clock::now();
                auto h = Open(dir.path(), file.Name, !readWrite, readWrite);
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
                ASSERT_GT(h->TagCount(), 0);
                ExpectSound(*h);
            }
            EXPECT_EQ(ReadFile(dir / file.Name), index);
            EXPECT_TRUE(fs::exists(fs::symlink_status(journal)));

            auto h = Open(dir.path(), file.Name, false);
            const std::string error = ErrorOf([&] { h->Reindex(); });
            if (kind == "folder") {
                EXPECT_NE(error.find(journal.string()), std::string::npos) << error;
            } else {
                EXPECT_EQ(error, "");
                EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
            }
            ExpectSound(*h);
            EXPECT_EQ(ReadFile(elsewhere / "file"), theirs);
        }
}

TEST(IndexRebuild, TheNextOpenFinishesAKilledRebuildOrWaitsForOneInProgress)
{
    TempDir base("rebuildbase");
    rebuildfixture::Make(base.path(), kRecords, 200, 14);
    for (const auto &file : IndexFiles()) {
        SCOPED_TRACE(file.Name);
        TempDir dir("rebuildopen");
        rebuildfixture::CopyFolder(base.path(), dir.path());
        const fs::path index = dir / file.Name;
        ASSERT_NO_FATAL_FAILURE(KilledWhileCopyingIn(dir.path(), file.Name));

        // Another process holds the file's whole-file lock, as a rebuild
        // does: an open waits for it, then says so.
        int ready[2], stop[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(stop), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            XBO_DiskFile disk(index.string(), true, true);
            disk.OpenFile();
            const char ok = disk.LockAll() ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            char c;
            (void)!read(stop[0], &c, 1);
            _exit(0);
        }
        char ok = '0';
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, '1');
        {
            ShortLockWait wait;
            XBO_dBHandler h((dir / "T.DBF").string(), true, true, "");
            const std::string error = ErrorOf([&] { h.OpenIndexFiles(file.Name, ""); });
            EXPECT_TRUE(StartsWith(error, "Error ") && error.find(index.string()) != std::string::npos) << error;
        }
        EXPECT_TRUE(JournalThere(index));
        (void)!write(stop[1], "x", 1);
        int status = 0;
        waitpid(holder, &status, 0);
        for (int fd : {ready[0], ready[1], stop[0], stop[1]})
            close(fd);

        // Held alone now: the open puts the new contents in.
        auto h = Open(dir.path(), file.Name, false);
        EXPECT_FALSE(JournalThere(index));
        ASSERT_TRUE(h->IndexFile(1));
        ExpectSound(*h);
    }
}

TEST(IndexRebuild, AProcessThatHadASharedFileOpenGoesOnAfterAnotherRebuiltIt)
{
    // A rebuild moves the roots and the tags' headers: the other process
    // finds them again before it reads or writes (it would read another
    // tag's pages, or write an old root back into the header and keys into
    // pages that are now another tag's).
    TempDir base("rebuildbase");
    rebuildfixture::Make(base.path(), kRecords, 200, 15);
    for (const auto &file : IndexFiles()) {
        for (bool readFirst : {false, true}) {
        SCOPED_TRACE(std::string(file.Name) + (readFirst ? ", read first" : ", written first"));
        TempDir dir("rebuildother");
        rebuildfixture::CopyFolder(base.path(), dir.path());
        auto other = Open(dir.path(), file.Name, true);
        // Every tag open and read once before.
        const auto before = Orders(*other);
        std::vector<std::vector<std::int32_t>> rebuilt;
        {
            auto h = Open(dir.path(), file.Name, true);
            h->Reindex();
            rebuilt = Orders(*h);
        }
        if (readFirst) {
            EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Orders(*other), rebuilt); }), "");
            EXPECT_FALSE(other->IndexFile(1)->IsDamaged());
        }
        EXPECT_EQ(ErrorOf([&] {
                      for (int i = 0; i < 10; ++i)
                          Edit(*other, i);
                  }),
                  "");
        ExpectSound(*other);
        other.reset();
        ExpectSound(*Open(dir.path(), file.Name, false));
        }
    }
}
