// The table's rollback journal acts only on what it is: a file at its name
// that is not the engine's (a link, a FIFO, a folder, another file's bytes,
// a second name of a file elsewhere) is left where it is and the table
// opens as it stands; a write that needs the journal makes it anew in its
// place (a folder stays in the way: the write is refused naming it), and
// nothing the thing named changes; a journal of another table is not put
// back; bytes beyond what a file holds
// now are not put back; a write another living process is making is left
// to it; the journal is its owner's alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/EngineError.h"
#include "xbase/KilledChild.h"
#include "xbase/WholeWritesFixture.h"
#include "xbase/TableHandler.h"

namespace fs = std::filesystem;
using namespace wholewrites;
using killedchild::kKilled;
using killedchild::Probe;
using killedchild::RunKilledAt;

namespace {

fs::path JournalOf(const Files &f)
{
    return f.Dir / ".T.DBF.rollback";
}

// Record 7's name changed through the handler with the index file open.
void EditRecord7(const Files &f, const std::string &name, bool shared = false)
{
    XBO_dBHandler h(f.Table.string(), true, shared, "");
    ASSERT_EQ(h.OpenIndexFiles("T.NDX", "T"), 0);
    h.GetRec(7);
    h.FieldPutN("NAME", name);
    h.PutRec(7);
}

// A child that edits record 7 killed at its call at (the journal then
// under way, the table and the index half written).
void KilledEdit(const Files &f, long at)
{
    ASSERT_EQ(RunKilledAt(at, [&](Probe &probe) {
                  XBO_dBHandler h(f.Table.string(), true, false, "");
                  h.OpenIndexFiles("T.NDX", "T");
                  h.GetRec(7);
                  h.FieldPutN("NAME", "KILLED");
                  probe.Arm();
                  h.PutRec(7);
                  return true;
              }),
              kKilled);
}

std::string Record7(const Files &f)
{
    XBO_dBaseFld t(f.Table.string(), "", false, false);
    t.GetRec(7);
    std::string name = t.FieldGetN("NAME");
    return name.substr(0, name.find_last_not_of(' ') + 1);
}

} // namespace

TEST(RollbackJournal, AFileNotTheEnginesAtItsNameIsLeftAndTheTableOpensAsItStands)
{
    tablemaker::TempDir home("journalhome");
    const fs::path outside = home / "profile";
    struct Thing {
        const char *Name;
        std::function<void(const fs::path &at)> Make;
        bool InTheWay;   // a write that needs the journal is refused
    };
    const Thing things[] = {
        {"a link to a file elsewhere", [&](const fs::path &at) { fs::create_symlink(outside, at); }, false},
        {"a second name of a file elsewhere", [&](const fs::path &at) { fs::create_hard_link(outside, at); }, false},
        {"a FIFO", [](const fs::path &at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, false},
        {"bytes of another kind", [](const fs::path &at) { tablemaker::WriteFile(at, std::string(5000, 'x')); },
         false},
        {"a folder", [](const fs::path &at) { fs::create_directory(at); }, true},
    };
    for (const Thing &thing : things) {
        SCOPED_TRACE(thing.Name);
        tablemaker::WriteFile(outside, "export PATH=/usr/bin\n");
        ::chmod(outside.c_str(), 0644);
        Files f("T.NDX", kNameOnly);
        thing.Make(JournalOf(f));
        const std::string table = f.TableBytes(), index = f.IndexBytes();
        for (const bool shared : {false, true}) {
            // Opened and read as it stands; nothing taken from the thing.
            XBO_dBHandler h(f.Table.string(), true, shared, "");
            ASSERT_EQ(h.OpenIndexFiles("T.NDX", "T"), 0);
            EXPECT_TRUE(h.Seek("N0123"));
            EXPECT_TRUE(f.TableBytes() == table) << "the table was written";
            EXPECT_TRUE(f.IndexBytes() == index) << "the index file was written";
            EXPECT_TRUE(fs::exists(fs::symlink_status(JournalOf(f)))) << "it was taken away by an open";
            if (!thing.InTheWay)
                break;
            h.GetRec(7);
            h.FieldPutN("NAME", "REFUSED");
            const std::string error = ErrorOf([&] { h.PutRec(7); });
            EXPECT_NE(error.find("is not the engine's rollback journal"), std::string::npos) << error;
            EXPECT_NE(error.find(JournalOf(f).string()), std::string::npos) << error;
            EXPECT_TRUE(f.TableBytes() == table) << "the table was written";
            EXPECT_TRUE(f.IndexBytes() == index) << "the index file was written";
        }
        if (!thing.InTheWay) {
            // A write makes the journal anew in its place (the name only).
            EditRecord7(f, "WRITTEN");
            EXPECT_EQ(Record7(f), "WRITTEN");
            EXPECT_FALSE(fs::exists(fs::symlink_status(JournalOf(f))));
        }
        EXPECT_EQ(tablemaker::ReadFile(outside), "export PATH=/usr/bin\n");
        struct stat st;
        ASSERT_EQ(::stat(outside.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
}

TEST(RollbackJournal, AJournalOfAnotherTableIsNotPutBackAndTheNextWriteUsesItsName)
{
    Files f("T.NDX", kNameOnly);
    KilledEdit(f, 4);
    ASSERT_TRUE(fs::exists(JournalOf(f)));
    // The table replaced by a copy of itself (another file): the journal
    // speaks of the one it replaced.
    const std::string halfWritten = f.TableBytes();
    fs::remove(f.Table);
    tablemaker::WriteFile(f.Table, halfWritten);
    {
        XBO_dBaseFld t(f.Table.string(), "", true, false);
    }
    EXPECT_TRUE(f.TableBytes() == halfWritten) << "put back into a table it was not written for";
    // Built anew, the index takes the table as it stands; the next write
    // makes the journal its own and leaves nothing behind.
    {
        XBO_dBHandler h(f.Table.string(), true, false, "");
        ASSERT_EQ(h.OpenIndexFiles("T.NDX", "T"), 0);
        h.Reindex();
    }
    EditRecord7(f, "AGAIN");
    EXPECT_EQ(Record7(f), "AGAIN");
    EXPECT_FALSE(fs::exists(JournalOf(f)));
}

TEST(RollbackJournal, BytesBeyondWhatAFileHoldsNowAreNotPutBack)
{
    Files f("T.NDX", kNameOnly);
    // An append killed once its index change is under way.
    ASSERT_EQ(RunKilledAt(5, [&](Probe &probe) {
                  XBO_dBHandler h(f.Table.string(), true, false, "");
                  h.OpenIndexFiles("T.NDX", "T");
                  h.BlankRecord();
                  PutRecord(h, "NEWEST", 1);
                  probe.Arm();
                  h.AppendRec();
                  return true;
              }),
              kKilled);
    ASSERT_TRUE(fs::exists(JournalOf(f)));
    // Another program cut the table below where the journal's bytes go.
    const auto cut = static_cast<std::uintmax_t>(fs::file_size(f.Table) / 2);
    fs::resize_file(f.Table, cut);
    const std::string table = f.TableBytes();
    std::string error = ErrorOf([&] { XBO_dBaseFld t(f.Table.string(), "", true, false); });
    EXPECT_EQ(fs::file_size(f.Table), cut) << error;
    EXPECT_TRUE(f.TableBytes() == table) << "written beyond what the table holds";
}

TEST(RollbackJournal, AWriteAnotherLivingProcessIsMakingIsLeftToIt)
{
    Files f("T.NDX", kNameOnly);
    int paused[2], resume[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(resume), 0);
    // The writer stops inside its write, its journal under way, until told.
    struct Pause {
        int Paused, Resume;
        long Calls = 0;
        static TxbProbeAnswer Hook(void *p, const XBO_DiskFile &, TxbWriteKind, std::int64_t, std::int64_t)
        {
            auto &pause = *static_cast<Pause *>(p);
            if (++pause.Calls == 4) {
                char c = 'p';
                (void)!write(pause.Paused, &c, 1);
                (void)!read(pause.Resume, &c, 1);
            }
            return {};
        }
    };
    const pid_t writer = fork();
    if (writer == 0) {
        int code = 1;
        try {
            XBO_dBHandler h(f.Table.string(), true, true, "");
            h.OpenIndexFiles("T.NDX", "T");
            h.GetRec(7);
            h.FieldPutN("NAME", "LIVING");
            Pause pause{paused[1], resume[0]};
            xbSetWriteProbe(Pause::Hook, &pause);
            h.PutRec(7);
            xbSetWriteProbe(nullptr, nullptr);
            code = 0;
        } catch (...) {
        }
        _exit(code);
    }
    char c;
    ASSERT_EQ(read(paused[0], &c, 1), 1);
    ASSERT_TRUE(fs::exists(JournalOf(f)));
    // Another process opens the table meanwhile: it waits for the writer's
    // turn, and finds the write done, not put back.
    const pid_t reader = fork();
    if (reader == 0) {
        int code = 1;
        try {
            XBO_dBHandler h(f.Table.string(), false, true, "");
            h.OpenIndexFiles("T.NDX", "T");
            h.GetRec(7);
            code = h.FieldGetN("NAME").starts_with("LIVING") && h.FindKeyInTag("T", "LIVING") == 7 ? 0 : 2;
        } catch (...) {
        }
        _exit(code);
    }
    usleep(100000);
    (void)!write(resume[1], &c, 1);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    EXPECT_EQ(Record7(f), "LIVING");
    EXPECT_FALSE(fs::exists(JournalOf(f)));
}

TEST(RollbackJournal, TheJournalIsItsOwnersAlone)
{
    Files f("T.NDX", kNameOnly);
    KilledEdit(f, 3);
    struct stat st;
    ASSERT_EQ(::lstat(JournalOf(f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EditRecord7(f, "OWNER");
    EXPECT_EQ(Record7(f), "OWNER");
    EXPECT_FALSE(fs::exists(JournalOf(f)));
}

TEST(RollbackJournal, AMemoOfMoreThanAMegabyteWrittenOverInPlaceComesBackWhole)
{
    tablemaker::TempDir dir("journalmemo");
    const fs::path table = dir / "M.DBF";
    using tablemaker::Field;
    tablemaker::WriteFile(table, tablemaker::TableBytes(0x83, {Field{"NAME", 'C', 10}, Field{"NOTE", 'M', 10}}, {}));
    tablemaker::WriteFile(dir / "M.DBT", tablemaker::EmptyDbt3("M"));
    const auto text = [](char c) {
        std::string s(1300000, c);
        for (size_t i = 0; i < s.size(); i += 97)
            s[i] = static_cast<char>('a' + i % 26);
        return s;
    };
    const std::string old = text('o');
    {
        XBO_dBaseFld t(table.string(), "", true, false);
        t.BlankRecord();
        t.FieldPutN("NAME", "BIG");
        t.MemoPut(2, old.data(), static_cast<std::int32_t>(old.size()));
        t.AppendRec();
    }
    // Killed at each write: once the new text is over the old one, before
    // its record, the old text comes back.
    const std::string memo = tablemaker::ReadFile(dir / "M.DBT");
    const std::string records = tablemaker::ReadFile(table);
    const auto edit = [&](Probe &probe) {
        XBO_dBaseFld t(table.string(), "", true, false);
        t.GetRec(1);
        const std::string now = text('n');
        t.MemoPut(2, now.data(), static_cast<std::int32_t>(now.size()));
        t.FieldPutN("NAME", "BIGGER");
        probe.Arm();
        t.PutRec(1);
        return true;
    };
    long calls = 0;
    ASSERT_EQ(RunKilledAt(-1, edit, &calls), 0);
    int before = 0;
    for (long at = 1; at <= calls; ++at) {
        tablemaker::WriteFile(dir / "M.DBT", memo);
        tablemaker::WriteFile(table, records);
        fs::remove(dir / ".M.DBF.rollback");
        ASSERT_EQ(RunKilledAt(at, edit), kKilled);
        XBO_dBaseFld t(table.string(), "", true, false);
        t.GetRec(1);
        std::string got(old.size() + 10, '\0');
        std::int32_t size = static_cast<std::int32_t>(got.size());
        t.MemoGet(2, got.data(), size);
        got.resize(static_cast<size_t>(size));
        const bool wasOld = t.FieldGetN("NAME").starts_with("BIG ") && got == text('o');
        const bool isNew = t.FieldGetN("NAME").starts_with("BIGGER") && got == text('n');
        EXPECT_TRUE(wasOld || isNew) << "killed at " << at << ": " << t.FieldGetN("NAME") << ", memo of " << size;
        before += wasOld;
    }
    EXPECT_GE(before, 3);
}
