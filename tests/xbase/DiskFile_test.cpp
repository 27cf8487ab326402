#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "xbase/SystemLayer.h"
#include "xbase/DiskFile.h"
#include "xbase/ErrorTable.h"
#include "xbase/Common.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/xbdiskXXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string File(const std::string &name, const std::string &content = std::string()) const
    {
        const std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// In a second process, tries a classic POSIX write lock of one byte at each
// offset (what other programs sharing a table do). '1' = granted, '0' = refused.
std::string ProbeLocks(const std::string &path, const std::vector<std::uint64_t> &offsets)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int fd = open(path.c_str(), O_RDWR);
        char out[64];
        size_t n = 0;
        for (std::uint64_t off : offsets) {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = static_cast<off_t>(off);
            fl.l_len = 1;
            const bool ok = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0;
            out[n++] = ok ? '1' : '0';
            if (ok) {
                fl.l_type = F_UNLCK;
                fcntl(fd, F_SETLK, &fl);
            }
        }
        (void)!write(fds[1], out, n);
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buf[64];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        result.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    return result;
}

// A second process that keeps the file open with a whole-file flock (as
// another copy of the engine would) until destroyed.
class Holder {
public:
    Holder(const std::string &path, int how)
    {
        int ready[2];
        (void)!pipe(ready);
        (void)!pipe(stop_);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stop_[1]);
            const int fd = open(path.c_str(), O_RDONLY);
            const char ok = fd >= 0 && flock(fd, how | LOCK_NB) == 0 ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            char c;
            (void)!read(stop_[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        close(stop_[0]);
        char c = '0';
        (void)!read(ready[0], &c, 1);
        close(ready[0]);
        ok_ = c == '1';
    }
    ~Holder()
    {
        close(stop_[1]);
        int status;
        waitpid(pid_, &status, 0);
    }
    bool Ok() const { return ok_; }

private:
    pid_t pid_ = -1;
    int stop_[2] = {-1, -1};
    bool ok_ = false;
};

std::string ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EXBaseError &e) {
        return e.what();
    }
    return "<nothing raised>";
}

} // namespace

TEST(XbDiskFile, NamesAreExpandedAndFoundIgnoringCase)
{
    TempDir dir;
    const std::string real = dir.File("draws.dbf", "abc");
    XBO_DiskFile f(dir / "DRAWS.DBF", false, false);
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(f.FileName(), real);
    EXPECT_EQ(f.UpperFileName(), SysUpperCase(real));
    f.OpenFile();
    char buf[3];
    EXPECT_EQ(f.ReadAt(0, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");

    // A folder in the wrong case is found too; a missing file keeps its name.
    fs::create_directory(dir / "Sub");
    const std::string inner = dir.File("Sub/Tab.dbf");
    EXPECT_EQ(XBO_DiskFile(dir / "SUB/TAB.DBF", false, false).FileName(), inner);
    // A CP1251 name of the engine finds the UTF-8 name on disk, any case.
    const std::string cyr = dir.File("тираж.dbf");
    EXPECT_EQ(XBO_DiskFile(dir / platform::Cp1251("ТИРАЖ.DBF"), false, false).FileName(), cyr);
    EXPECT_EQ(XBO_DiskFile(dir / "ТИРАЖ.DBF", false, false).FileName(), cyr);
    XBO_DiskFile missing(dir / "NEW.DBF", true, false);
    EXPECT_FALSE(missing.Exists());
    EXPECT_EQ(missing.FileName(), dir / "NEW.DBF");

    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(XBO_DiskFile("x.dbf", false, false).FileName(), cwd + "/x.dbf");
    EXPECT_EQ(XBO_DiskFile("a/../x.dbf", false, false).FileName(), cwd + "/x.dbf");
    EXPECT_EQ(xbExpandFileName("\\\\server\\share\\x.dbf"), "\\\\server\\share\\x.dbf");
    EXPECT_EQ(xbExpandFileName("smb://srv/x.dbf"), "smb://srv/x.dbf");
}

TEST(XbDiskFile, ReadWriteAtOffsets)
{
    // Read from the file, and from a mapping of it.
    for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "read");
    TempDir dir;
    XBO_DiskFile f(dir / "t.dat", true, false);
    f.CreateNew();
    if (mapped)
        f.MapFile(0);
    EXPECT_EQ(f.Mapped(), mapped);
    EXPECT_FALSE(f.Closed());
    EXPECT_EQ(f.FileSize(), 0);
    f.WriteAt(4, "wxyz", 4);
    EXPECT_TRUE(f.Dirty());
    EXPECT_EQ(f.Position(), 8);
    EXPECT_EQ(f.LastCount(), 4);
    f.WriteAt(0, "abcd", 4);
    f.Flush();
    EXPECT_FALSE(f.Dirty());
    EXPECT_EQ(f.FileSize(), 8);
    EXPECT_EQ(Slurp(dir / "t.dat"), "abcdwxyz");

    char buf[32] = {};
    EXPECT_EQ(f.ReadAt(2, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "cdwx");
    EXPECT_EQ(f.Error(), 0);
    // A short read raises nothing and leaves error 221.
    EXPECT_EQ(f.ReadAt(6, buf, 32), 2);
    EXPECT_EQ(f.Error(), 221);
    EXPECT_EQ(f.ReadAt(8, buf, 32), 0);
    EXPECT_EQ(f.Error(), 221);

    f.Truncate(3);
    EXPECT_EQ(f.FileSize(), 3);
    EXPECT_EQ(f.ReadAt(0, buf, 8), 3);
    EXPECT_EQ(f.Error(), 221);
    EXPECT_EQ(std::string(buf, 3), "abc");

    // Far past where the file ended (and past a mapping's room to grow).
    const std::string far(3000, 'f');
    f.WriteAt(3 << 20, far.data(), static_cast<std::int32_t>(far.size()));
    std::string back(far.size(), ' ');
    EXPECT_EQ(f.ReadAt(3 << 20, back.data(), static_cast<std::int32_t>(back.size())), 3000);
    EXPECT_EQ(back, far);
    EXPECT_EQ(f.ReadAt(0, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), std::string("abc\0", 4));
    // A file opened again is mapped again.
    f.OpenFile();
    EXPECT_EQ(f.Mapped(), mapped);
    EXPECT_EQ(f.ReadAt(3 << 20, back.data(), 3000), 3000);

    // CreateNew empties an existing file.
    XBO_DiskFile again(dir / "T.DAT", true, false);
    f.Close();
    EXPECT_FALSE(f.Mapped());
    again.CreateNew();
    EXPECT_EQ(again.FileSize(), 0);
    }
}

TEST(XbDiskFile, AMappedFileCutByAnotherProgramFailsTheReadNotTheProgram)
{
    TempDir dir;
    const std::string path = dir.File("cut.dat", std::string(20000, 'c'));
    XBO_DiskFile f(path, false, false);
    f.OpenFile();
    f.MapFile(f.FileSize());
    char buf[16];
    EXPECT_EQ(f.ReadAt(12000, buf, 16), 16);
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    EXPECT_EQ(ErrorOf([&] { f.ReadAt(12000, buf, 16); }), "Disk read error - " + path);
    EXPECT_FALSE(f.Mapped());
    // The next reads come from the file and see how short it is.
    EXPECT_EQ(f.ReadAt(12000, buf, 16), 0);
    EXPECT_EQ(f.Error(), 221);
    EXPECT_EQ(f.ReadAt(90, buf, 16), 10);

    // A shared file may be cut by another program holding the lock on the
    // whole file: past its new end the mapping reads short, as the file
    // does, and stays.
    f.Close();
    ASSERT_EQ(::truncate(path.c_str(), 20000), 0);
    XBO_DiskFile shared(path, false, true);
    shared.OpenFile();
    shared.MapFile(shared.FileSize());
    ASSERT_TRUE(shared.Mapped());
    EXPECT_EQ(shared.ReadAt(12000, buf, 16), 16);
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    EXPECT_EQ(shared.ReadAt(12000, buf, 16), 0);
    EXPECT_EQ(shared.Error(), 221);
    EXPECT_EQ(shared.ReadAt(90, buf, 16), 10);
    EXPECT_EQ(shared.Error(), 221);
    EXPECT_TRUE(shared.Mapped());
    // What another program writes is read at once, also past the old end.
    {
        std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(50);
        out << std::string(20000, 'n');
    }
    EXPECT_EQ(shared.ReadAt(12000, buf, 16), 16);
    EXPECT_EQ(std::string(buf, 16), std::string(16, 'n'));
    EXPECT_EQ(shared.ReadAt(40, buf, 16), 16);
    EXPECT_EQ(std::string(buf, 16), std::string(10, 'c') + std::string(6, 'n'));
}

TEST(XbDiskFile, BytesCutFromBehindAMappingFailTheReadWhereverTheCutFalls)
{
    // The page that ends up holding the file's end reads as zeros past it;
    // the pages after it fault. Either way a read of bytes that were cut is
    // an error, and the bytes still there read as they are.
    const std::int64_t page = sysconf(_SC_PAGESIZE);
    const std::int64_t size = 5 * page + 1000;
    struct Case {
        const char *what;
        std::int64_t cut;   // the file's new size
        std::int64_t read;  // 16 bytes read there
        bool fails;
    };
    const Case cases[] = {
        {"inside the last page", size - 10, size - 16, true},
        {"inside the last page, a read that ends before the cut", size - 10, size - 40, false},
        {"inside a middle page", 2 * page + 100, 2 * page + 200, true},
        {"inside a middle page, a read across the cut", 2 * page + 100, 2 * page + 90, true},
        {"inside a middle page, a read in the page before", 2 * page + 100, 2 * page - 100, false},
        {"at a page's start", 3 * page, 3 * page + 8, true},
        {"to nothing", 0, 100, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string bytes(static_cast<size_t>(size), '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        const std::string path = dir.File("cut.dat", bytes);
        XBO_DiskFile f(path, false, false);
        f.OpenFile();
        f.MapFile(f.FileSize());
        ASSERT_TRUE(f.Mapped());
        char buf[16];
        // Every page read once through the mapping first.
        for (std::int64_t at = 0; at + 16 <= size; at += page / 2)
            ASSERT_EQ(f.ReadAt(static_cast<std::int32_t>(at), buf, 16), 16);
        ASSERT_EQ(::truncate(path.c_str(), c.cut), 0);
        const auto at = static_cast<std::int32_t>(c.read);
        if (c.fails) {
            EXPECT_EQ(ErrorOf([&] { f.ReadAt(at, buf, 16); }), "Disk read error - " + path);
            EXPECT_FALSE(f.Mapped());
        } else {
            EXPECT_EQ(f.ReadAt(at, buf, 16), 16);
            EXPECT_EQ(std::string(buf, 16), bytes.substr(static_cast<size_t>(c.read), 16));
        }
    }
}

TEST(XbDiskFile, ErrorsCarryTheirCodes)
{
    TempDir dir;
    const std::string ro = dir.File("ro.dat", "12345678");
    XBO_DiskFile missing(dir / "none.dbf", false, false);
    EXPECT_EQ(ErrorOf([&] { missing.OpenFile(); }), "File not found - " + dir / "none.dbf");
    EXPECT_EQ(missing.Error(), 2);
    XBO_DiskFile noDir(dir / "nodir/none.dbf", false, false);
    EXPECT_EQ(ErrorOf([&] { noDir.OpenFile(); }), "Path not found - " + dir / "nodir/none.dbf");
    XBO_DiskFile folder(dir / "", false, false);
    EXPECT_EQ(ErrorOf([&] { folder.OpenFile(); }).substr(0, 18), "File access denied");

    XBO_DiskFile reader(ro, false, false);
    reader.OpenFile();
    EXPECT_EQ(ErrorOf([&] { reader.WriteAt(0, "x", 1); }), "File access denied - " + ro);
    EXPECT_EQ(ErrorOf([&] { reader.Truncate(0); }), "File access denied - " + ro);
    EXPECT_EQ(Slurp(ro), "12345678");
    reader.Close();
    char c;
    EXPECT_EQ(ErrorOf([&] { reader.ReadAt(0, &c, 1); }), "File not open - " + ro);

    // The disk-full code of a write.
    {
        const std::string path = dir.File("full.dat", "");
        XBO_DiskFile full(path, true, true);
        full.OpenFile();
        xbSetWriteProbe([](void *, const XBO_DiskFile &, TxbWriteKind, std::int64_t, std::int64_t) {
            return TxbProbeAnswer{ENOSPC, 0};
        }, nullptr);
        const std::string error = ErrorOf([&] { full.WriteAt(0, "x", 1); });
        xbSetWriteProbe(nullptr, nullptr);
        EXPECT_EQ(error, "Disk write error - " + path);
        EXPECT_EQ(full.Error(), 101);
        EXPECT_FALSE(full.Dirty());
    }

    // What is no file is not opened, and no open waits for a writer to come
    // to a pipe.
    const std::string pipe = dir / "pipe.dbf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    for (const std::string &path : {pipe, std::string("/dev/zero"), dir / "sub"})
        for (const bool shared : {false, true}) {
            fs::create_directories(dir / "sub");
            XBO_DiskFile file(path, false, shared);
            EXPECT_EQ(ErrorOf([&] { file.OpenFile(); }), "File access denied - " + path);
        }

    // The object stays usable after an error.
    XBO_DiskFile later(dir / "later.dat", true, false);
    EXPECT_THROW(later.OpenFile(), EXBaseError);
    dir.File("later.dat", "ok");
    later.OpenFile();
    EXPECT_EQ(later.FileSize(), 2);
}

// The test hook of the file layer: every write, cut and growth is asked
// about first; what it refuses fails as the disk would, a short write
// leaving its first bytes behind.
TEST(XbDiskFile, WriteProbeSeesEveryChangeAndFailsItAsTheDiskWould)
{
    struct Call {
        std::string Name;
        TxbWriteKind Kind;
        std::int64_t Offset, Count;
    };
    struct Probe {
        std::vector<Call> Calls;
        TxbProbeAnswer Answer;
    } probe;
    const auto hook = [](void *context, const XBO_DiskFile &file, TxbWriteKind kind, std::int64_t offset,
                         std::int64_t count) {
        auto *self = static_cast<Probe *>(context);
        self->Calls.push_back({fs::path(file.FileName()).filename().string(), kind, offset, count});
        return self->Answer;
    };
    struct Unset {
        ~Unset() { xbSetWriteProbe(nullptr, nullptr); }
    } unset;

    TempDir dir;
    const std::string path = dir.File("p.dat", "0123456789");
    XBO_DiskFile f(path, true, false);
    f.OpenFile();
    xbSetWriteProbe(hook, &probe);
    f.WriteAt(2, "ab", 2);
    f.Truncate(20);
    f.Truncate(4);
    f.Truncate(4);   // no change of size: nothing to ask
    ASSERT_EQ(probe.Calls.size(), 3u);
    EXPECT_EQ(probe.Calls[0].Name, "p.dat");
    EXPECT_EQ(probe.Calls[0].Kind, TxbWriteKind::Write);
    EXPECT_EQ(probe.Calls[0].Offset, 2);
    EXPECT_EQ(probe.Calls[0].Count, 2);
    EXPECT_EQ(probe.Calls[1].Kind, TxbWriteKind::Grow);
    EXPECT_EQ(probe.Calls[1].Offset, 20);
    EXPECT_EQ(probe.Calls[1].Count, 10);
    EXPECT_EQ(probe.Calls[2].Kind, TxbWriteKind::Cut);
    EXPECT_EQ(probe.Calls[2].Offset, 4);
    EXPECT_EQ(probe.Calls[2].Count, 16);
    EXPECT_EQ(Slurp(path), "01ab");

    // Refusals: what each leaves in the file and the error it raises.
    struct Case {
        const char *Name;
        TxbProbeAnswer Answer;
        std::function<void()> Change;
        std::string Left, Error;
        int Code;
    } cases[] = {
        {"disk full", {ENOSPC, 0}, [&] { f.WriteAt(0, "wxyz", 4); }, "01ab", "Disk write error", 101},
        {"short write", {EIO, 3}, [&] { f.WriteAt(0, "wxyz", 4); }, "wxyb", "Disk write error", 101},
        {"past the size limit", {EFBIG, 9}, [&] { f.WriteAt(4, "wxyz", 4); }, "wxybwxyz", "Disk write error", 101},
        {"growth refused", {ENOSPC, 0}, [&] { f.Truncate(64); }, "wxybwxyz", "Disk write error", 101},
        {"cut refused", {EIO, 0}, [&] { f.Truncate(1); }, "wxybwxyz", "Disk write error", 101},
        {"let through", {}, [&] { f.WriteAt(8, "!", 1); }, "wxybwxyz!", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        probe.Answer = c.Answer;
        const std::string error = ErrorOf(c.Change);
        EXPECT_EQ(error, c.Error.empty() ? "<nothing raised>" : c.Error + " - " + path);
        EXPECT_EQ(f.Error(), c.Code);
        EXPECT_EQ(Slurp(path), c.Left);
    }

    // Emptying an existing file by CreateNew is a cut too.
    probe.Answer = {ENOSPC, 0};
    f.Close();
    EXPECT_EQ(ErrorOf([&] { f.CreateNew(); }), "Disk write error - " + path);
    EXPECT_EQ(Slurp(path), "wxybwxyz!");
    xbSetWriteProbe(nullptr, nullptr);
    probe.Calls.clear();
    f.CreateNew();
    f.WriteAt(0, "z", 1);
    EXPECT_EQ(Slurp(path), "z");
    EXPECT_TRUE(probe.Calls.empty());
}

// An undo log puts back what writes and cuts changed, to a point or all of
// it with the file's old size; a restoring write the disk refuses leaves the
// file damaged, a cut it refuses only leaves it longer.
TEST(XbDiskFile, UndoPutsBackWhatWasWrittenOrTellsWhatItCouldNot)
{
    struct Refuse {
        TxbWriteKind Kind;
        int Calls = 0;   // of that kind let through before the refusal
    };
    const auto hook = [](void *context, const XBO_DiskFile &, TxbWriteKind kind, std::int64_t, std::int64_t) {
        auto *refuse = static_cast<Refuse *>(context);
        if (kind != refuse->Kind || refuse->Calls-- > 0)
            return TxbProbeAnswer{};
        return TxbProbeAnswer{EIO, 0};
    };
    struct Unset {
        ~Unset() { xbSetWriteProbe(nullptr, nullptr); }
    } unset;
    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped" : "read");
        TempDir dir;
        const std::string path = dir.File("u.dat", "0123456789");
        XBO_DiskFile f(path, true, false);
        f.OpenFile();
        if (mapped)
            f.MapFile(f.FileSize());
        // Everything kept and put back.
        f.BeginUndo();
        f.WriteAt(8, "abcd", 4);
        f.WriteAt(2, "xy", 2);
        const std::size_t point = f.UndoPoint();
        f.Truncate(5);
        f.WriteAt(20, "z", 1);
        EXPECT_EQ(f.RollBackTo(point), XBO_DiskFile::TxbUndone::Done);
        EXPECT_EQ(Slurp(path).substr(0, 12), "01xy4567abcd");
        EXPECT_EQ(f.RollBack(), XBO_DiskFile::TxbUndone::Done);
        EXPECT_FALSE(f.UndoKept());
        EXPECT_EQ(Slurp(path), "0123456789");
        char buf[10];
        EXPECT_EQ(f.ReadAt(0, buf, 10), 10);
        EXPECT_EQ(std::string(buf, 10), "0123456789");

        // A change kept is kept.
        f.BeginUndo();
        f.WriteAt(0, "K", 1);
        f.EndUndo();
        EXPECT_EQ(f.RollBack(), XBO_DiskFile::TxbUndone::Done);
        EXPECT_EQ(Slurp(path), "K123456789");

        // The cut refused: the bytes are back, the file longer.
        Refuse cut{TxbWriteKind::Cut};
        f.BeginUndo();
        f.WriteAt(4, "wxyz", 4);
        f.WriteAt(10, "more", 4);
        xbSetWriteProbe(hook, &cut);
        EXPECT_EQ(f.RollBack(), XBO_DiskFile::TxbUndone::Longer);
        xbSetWriteProbe(nullptr, nullptr);
        EXPECT_EQ(Slurp(path), "K123456789more");
        EXPECT_FALSE(f.Damaged());
        f.Truncate(10);

        // The second restoring write refused: the first stays put back, the
        // one before it is lost, and the file is damaged.
        Refuse write{TxbWriteKind::Write, 1};
        f.BeginUndo();
        f.WriteAt(0, "A", 1);
        f.WriteAt(1, "B", 1);
        f.WriteAt(2, "C", 1);
        xbSetWriteProbe(hook, &write);
        EXPECT_EQ(f.RollBack(), XBO_DiskFile::TxbUndone::Failed);
        xbSetWriteProbe(nullptr, nullptr);
        EXPECT_EQ(Slurp(path), "AB23456789");
        EXPECT_TRUE(f.Damaged());
        EXPECT_FALSE(f.UndoKept());
    }
}

TEST(XbDiskFile, RenameNeverReplacesAnotherFile)
{
    TempDir dir;
    dir.File("a.dbf", "A");
    dir.File("other.dbf", "O");
    XBO_DiskFile f(dir / "a.dbf", true, false);
    f.OpenFile();
    EXPECT_EQ(ErrorOf([&] { f.Rename(dir / "other.dbf"); }), "File already exists - " + dir / "a.dbf");
    EXPECT_FALSE(f.Closed());   // reopened under its old name
    EXPECT_EQ(f.Error(), 183);
    EXPECT_EQ(ErrorOf([&] { f.Rename(dir / "OTHER.DBF"); }), "File already exists - " + dir / "a.dbf");
    EXPECT_EQ(Slurp(dir / "other.dbf"), "O");

    EXPECT_TRUE(f.Rename(dir / "b.dbf"));
    EXPECT_EQ(f.FileName(), dir / "b.dbf");
    EXPECT_FALSE(f.Closed());
    EXPECT_FALSE(fs::exists(dir / "a.dbf"));
    char c;
    f.ReadAt(0, &c, 1);
    EXPECT_EQ(c, 'A');
    // A change of case alone is allowed: it is the same file.
    EXPECT_TRUE(f.Rename(dir / "B.DBF"));
    EXPECT_EQ(f.FileName(), dir / "B.DBF");
}

TEST(XbDiskFile, LockCountingAndOneRange)
{
    TempDir dir;
    const std::string p = dir.File("t.dbf", std::string(64, ' '));
    XBO_DiskFile f(p, true, true);
    f.OpenFile();
    ASSERT_TRUE(f.LockRange(100, 1));
    ASSERT_TRUE(f.LockRange(100, 1));
    EXPECT_EQ(f.LockCount(), 2);
    EXPECT_FALSE(f.LockRange(101, 1));        // another range while one is held
    EXPECT_EQ(f.Error(), 33);
    EXPECT_EQ(f.LockCount(), 2);
    EXPECT_EQ(ProbeLocks(p, {99, 100, 101}), "101");
    EXPECT_TRUE(f.Unlock());
    EXPECT_EQ(ProbeLocks(p, {100}), "0");      // still held once
    EXPECT_TRUE(f.Unlock());
    EXPECT_EQ(f.LockCount(), 0);
    EXPECT_EQ(ProbeLocks(p, {100}), "1");
    EXPECT_TRUE(f.Unlock());                   // nothing held: nothing happens
    EXPECT_EQ(f.LockCount(), 0);

    // Without sharing: no OS lock, LockAll does not even count.
    XBO_DiskFile x(dir.File("x.dbf", "x"), true, false);
    x.OpenFile();
    EXPECT_TRUE(x.LockAll());
    EXPECT_EQ(x.LockCount(), 0);
    EXPECT_TRUE(x.LockRange(5, 1));
    EXPECT_EQ(x.LockCount(), 1);
    EXPECT_EQ(ProbeLocks(dir / "x.dbf", {5}), "1");
}

TEST(XbDiskFile, LocksOfTwoOpensConflictAndSurviveOtherDescriptors)
{
    TempDir dir;
    const std::string p = dir.File("t.dbf", "data");
    XBO_DiskFile a(p, true, true), b(p, false, true);
    a.OpenFile();
    b.OpenFile();
    ASSERT_TRUE(a.LockRange(0x40000000u, 1));
    EXPECT_FALSE(b.LockRange(0x40000000u, 1));
    EXPECT_EQ(b.Error(), 33);
    EXPECT_TRUE(b.LockRange(0x40000001u, 1));
    EXPECT_TRUE(b.Unlock());

    // Closing another descriptor of the same file keeps the lock.
    const int other = open(p.c_str(), O_RDONLY);
    close(other);
    b.Close();
    EXPECT_EQ(ProbeLocks(p, {0x40000000u}), "0");
    a.Close();   // closing releases
    EXPECT_EQ(ProbeLocks(p, {0x40000000u}), "1");
}

TEST(XbDiskFile, TruncateOfASharedFileNeedsTheWholeFileLock)
{
    TempDir dir;
    const std::string p = dir.File("t.dbf", "0123456789");
    XBO_DiskFile f(p, true, true);
    f.OpenFile();
    EXPECT_EQ(ErrorOf([&] { f.Truncate(4); }), "File access denied - " + p);
    ASSERT_TRUE(f.LockRange(0, 1));
    EXPECT_THROW(f.Truncate(4), EXBaseError);
    f.Unlock();
    ASSERT_TRUE(f.LockAll());
    EXPECT_EQ(f.LockCount(), 1);
    EXPECT_EQ(ProbeLocks(p, {0, 0x7FFFFFFEu, 0x7FFFFFFFu}), "001");
    f.Truncate(4);
    EXPECT_EQ(f.FileSize(), 4);
    f.Unlock();
}

TEST(XbDiskFile, ExclusiveOpenFailsWhileOpenElsewhere)
{
    TempDir dir;
    const std::string p = dir.File("t.dbf", "data");
    const std::string denied = "File access denied - " + p;
    {
        XBO_DiskFile shared(p, false, true), exclusive(p, true, false);
        shared.OpenFile();
        EXPECT_EQ(ErrorOf([&] { exclusive.OpenFile(); }), denied);
        EXPECT_EQ(exclusive.Error(), 32);
        EXPECT_TRUE(exclusive.Closed());
        EXPECT_EQ(ErrorOf([&] { exclusive.CreateNew(); }), denied);
        EXPECT_EQ(Slurp(p), "data");           // not emptied under the other open
        shared.Close();
        exclusive.OpenFile();
        XBO_DiskFile second(p, false, true);
        EXPECT_EQ(ErrorOf([&] { second.OpenFile(); }), denied);
    }
    {
        Holder other(p, LOCK_SH);               // another program has it open
        ASSERT_TRUE(other.Ok());
        XBO_DiskFile exclusive(p, true, false), shared(p, true, true);
        EXPECT_EQ(ErrorOf([&] { exclusive.OpenFile(); }), denied);
        shared.OpenFile();
    }
    XBO_DiskFile exclusive(p, true, false);
    exclusive.OpenFile();
}

TEST(XbDiskFile, ProtocolLockOffsets)
{
    using P = TxbLokProtocol;
    // header 98 bytes, records of 20: record 3 without an index sits at byte 138.
    struct Case { P p; TxbLockRange record, indexed, append, header, memo; };
    const Case cases[] = {
        {P::Default, {0x40000000u + 98 + 40, 1}, {0x7FFFFFFEu - 3, 1}, {0x7FFFFFFEu, 1},
         {0x40000000u, 0x3FFFFFFFu}, {0x7FFFFFFDu, 1}},
        {P::FoxLock, {0x40000000u + 98 + 40, 1}, {0x7FFFFFFEu - 3, 1}, {0x7FFFFFFEu, 1},
         {0x40000000u, 0x3FFFFFFFu}, {0x7FFFFFFDu, 1}},
        {P::DB4Lock, {0xEFFFFFFFu - 4, 1}, {0xEFFFFFFFu - 4, 1}, {0xEFFFFFFFu, 1},
         {0x40000000u, 0xB0000000u}, {0xEFFFFFFEu, 2}},
        {P::ClipLock, {1000000003u, 1}, {1000000003u, 1}, {1000000000u, 1},
         {1000000000u, 1000000000u}, {1000000000u, 1}},
    };
    TempDir dir;
    const std::string p = dir.File("t.dbf", "data");
    XBO_DiskFile f(p, true, true);
    f.OpenFile();
    for (const Case &c : cases) {
        const int k = static_cast<int>(c.p);
        EXPECT_EQ(xbRecordLockRange(c.p, 3, false, 98, 20), c.record) << k;
        EXPECT_EQ(xbRecordLockRange(c.p, 3, true, 98, 20), c.indexed) << k;
        EXPECT_EQ(xbAppendLockRange(c.p), c.append) << k;
        EXPECT_EQ(xbHeaderLockRange(c.p), c.header) << k;
        EXPECT_EQ(xbMemoHeaderLockRange(c.p), c.memo) << k;
        EXPECT_EQ(xbTableLockRange(), (TxbLockRange{0, 0x7FFFFFFF}));

        // While the engine holds each lock, another process cannot lock the
        // bytes of the range and can lock the bytes beside it.
        for (const TxbLockRange &r : {c.record, c.indexed, c.append, c.header, c.memo}) {
            ASSERT_TRUE(f.LockRange(r.Offset, r.Length)) << k << " @" << r.Offset;
            const std::uint64_t first = r.Offset, last = first + r.Length - 1;
            EXPECT_EQ(ProbeLocks(p, {first - 1, first, last, last + 1}), "1001") << k << " @" << r.Offset;
            ASSERT_TRUE(f.Unlock());
        }
    }
}

TEST(XbDiskFile, MemoHeaderLockRetriesThenReports)
{
    TempDir dir;
    const std::string p = dir.File("t.dbt", std::string(512, '\0'));
    XBO_DiskFile holder(p, true, true), memo(p, true, true);
    holder.OpenFile();
    memo.OpenFile();
    const TxbLockRange r{0x7FFFFFFDu, 1}; // the memo header's lock byte
    EXPECT_EQ(xbLockTries(), 100);
    const auto oldTotal = xbLockWaitTotal;
    xbLockWaitTotal = 150;   // 3 tries, 50 ms apart
    ASSERT_TRUE(holder.LockRange(r.Offset, r.Length));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { memo.LockRangeWait(r.Offset, r.Length, xbscMemoHeaderLock); }),
              "Record locked by another user - " + p);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    holder.Unlock();
    EXPECT_TRUE(memo.LockRangeWait(r.Offset, r.Length, xbscMemoHeaderLock));
    memo.Unlock();
    xbLockWaitTotal = oldTotal;
}

TEST(XbDiskFile, LockWaitBlocksOnTheLockItself)
{
    // While another holder has the range, the waiter is queued on it in the
    // kernel (a "->" line of /proc/locks), so it gets the range as soon as
    // the holder lets go instead of at its next try.
    TempDir dir;
    const std::string p = dir.File("t.dbt", std::string(512, '\0'));
    XBO_DiskFile holder(p, true, true), waiter(p, true, true);
    holder.OpenFile();
    waiter.OpenFile();
    const TxbLockRange r = xbMemoHeaderLockRange(TxbLokProtocol::Default);
    ASSERT_TRUE(holder.LockRange(r.Offset, r.Length));
    std::atomic<bool> got{false};
    std::thread t([&] { got = waiter.LockRangeWait(r.Offset, r.Length, xbscMemoHeaderLock); });
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    const std::string inode = ":" + std::to_string(st.st_ino) + " " + std::to_string(r.Offset) + " ";
    bool queued = false;
    for (int i = 0; i < 2000 && !queued; ++i) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line) && !queued;)
            queued = line.find("->") != std::string::npos && line.find(inode) != std::string::npos;
        if (!queued)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(queued);
    holder.Unlock();
    t.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(waiter.LockCount(), 1);
    waiter.Unlock();
}

TEST(XbDiskFile, RegistryClosesAndUnlocksEverythingAtTheEnd)
{
    TempDir dir;
    const std::string p = dir.File("t.dbf", "data");
    XBO_DiskFile a(p, true, true), b(dir.File("u.dbf", "u"), false, false);
    a.OpenFile();
    b.OpenFile();
    ASSERT_NE(xbFileColl, nullptr);
    EXPECT_GE(xbFileColl->IndexOfFile(&a), 0);
    EXPECT_GE(xbFileColl->IndexOfFile(&b), 0);
    b.Close();
    EXPECT_LT(xbFileColl->IndexOfFile(&b), 0);
    ASSERT_TRUE(a.LockRange(7, 1));
    ASSERT_TRUE(a.LockRange(7, 1));
    xbCloseAllFiles();
    EXPECT_TRUE(a.Closed());
    EXPECT_EQ(a.LockCount(), 0);
    EXPECT_LT(xbFileColl->IndexOfFile(&a), 0);
    EXPECT_EQ(ProbeLocks(p, {7}), "1");
    XBO_DiskFile exclusive(p, true, false);
    exclusive.OpenFile();   // nothing holds the file any more
}

