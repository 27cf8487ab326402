#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileReplace.h"

namespace fs = std::filesystem;

namespace {

class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("file_replace_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::string Path(const std::string &name) const { return (dir / name).string(); }
    static std::string Get(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Put(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string ErrorOf(const std::string &path, const std::string &text)
    {
        try {
            platform::ReplaceFile(path, text);
        } catch (const platform::EFileReplaceError &e) {
            return e.what();
        }
        return {};
    }

    fs::path dir;
};

TEST_F(FileReplaceTest, ReplacesWholeKeepingModeAndLinks)
{
    const std::string base = Path("base.pgv");
    Put(base, "old text");
    ::chmod(base.c_str(), 0640);
    platform::ReplaceFile(base, "new text", 3);
    EXPECT_EQ(Get(base), "new text");
    struct stat st{};
    ASSERT_EQ(::stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a link the file it names is replaced; the link stays a link.
    fs::create_symlink(base, dir / "link.pgv");
    platform::ReplaceFile(Path("link.pgv"), "via link");
    EXPECT_TRUE(fs::is_symlink(dir / "link.pgv"));
    EXPECT_EQ(Get(base), "via link");

    platform::ReplaceFile(Path("fresh.pgv"), "");
    EXPECT_TRUE(fs::exists(dir / "fresh.pgv"));
    EXPECT_EQ(Files(), (std::vector<std::string>{"base.pgv", "fresh.pgv", "link.pgv"}));
}

TEST_F(FileReplaceTest, ReadOnlyFilesAndFoldersAreNotReplaced)
{
    // Marked read-only: not replaced, even for a user the system would let.
    const std::string base = Path("base.pgv");
    Put(base, "keep me");
    ::chmod(base.c_str(), 0444);
    EXPECT_EQ(ErrorOf(base, "lost"), "the file is read-only");
    EXPECT_EQ(Get(base), "keep me");

    fs::create_directories(dir / "folder.pgv");
    EXPECT_EQ(ErrorOf(Path("folder.pgv"), "x"), std::strerror(EISDIR));
    EXPECT_EQ(Files(), (std::vector<std::string>{"base.pgv", "folder.pgv"}));
}

TEST_F(FileReplaceTest, AFinishedFileTakesTheTargetsPlace)
{
    // The new file gets the old one's mode; through a link the file it
    // names is replaced.
    const std::string table = Path("draws.dbf");
    Put(table, "old");
    ::chmod(table.c_str(), 0640);
    fs::create_symlink(table, dir / "link.dbf");
    Put(Path(".new"), "new");
    ::chmod(Path(".new").c_str(), 0600);
    platform::ReplaceFileBy(Path("link.dbf"), Path(".new"));
    EXPECT_EQ(Get(table), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link.dbf"));
    struct stat st{};
    ASSERT_EQ(::stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A read-only target stays, and so does the new file, for the caller.
    ::chmod(table.c_str(), 0444);
    Put(Path(".newer"), "newer");
    EXPECT_THROW(platform::CheckReplaceable(table), platform::EFileReplaceError);
    EXPECT_THROW(platform::ReplaceFileBy(table, Path(".newer")), platform::EFileReplaceError);
    EXPECT_EQ(Get(table), "new");
    EXPECT_EQ(Files(), (std::vector<std::string>{".newer", "draws.dbf", "link.dbf"}));
    EXPECT_NO_THROW(platform::CheckReplaceable(Path("absent.dbf")));
}

TEST_F(FileReplaceTest, TemporariesOfKilledSavesGoWithTheNextSave)
{
    const std::string base = Path("base.pgv");
    Put(base, "old");
    // Left by saves killed before their rename: no lock on them.
    Put(Path(".base.pgv.4242-1.tmp"), "half");
    Put(Path(".base.pgv.4243-17.tmp"), "half");
    Put(Path(".base.pgv.4243-18.tmp.dbf"), "half a table");
    // A save still running holds its file locked.
    Put(Path(".base.pgv.4244-2.tmp"), "in progress");
    const int held = ::open(Path(".base.pgv.4244-2.tmp").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Not ours: other names, other targets.
    Put(Path(".base.pgv.backup"), "mine");
    Put(Path(".base.pgv.4242-2.tmp.d-f"), "mine");
    Put(Path(".other.pgv.4242-1.tmp"), "other target");

    platform::ReplaceFile(base, "new");
    EXPECT_EQ(Get(base), "new");
    EXPECT_EQ(Files(), (std::vector<std::string>{".base.pgv.4242-2.tmp.d-f", ".base.pgv.4244-2.tmp",
                                                 ".base.pgv.backup", ".other.pgv.4242-1.tmp", "base.pgv"}));
    ::close(held);
    platform::RemoveStaleTemporaries(base);
    EXPECT_EQ(Files(), (std::vector<std::string>{".base.pgv.4242-2.tmp.d-f", ".base.pgv.backup",
                                                 ".other.pgv.4242-1.tmp", "base.pgv"}));
}

TEST_F(FileReplaceTest, ATemporaryFileForAnotherWriter)
{
    const std::string table = Path("base.dbf");
    Put(table, "old");
    Put(Path(".base.dbf.4242-1.tmp.dbf"), "left by a killed save");
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        platform::TemporaryFile temporary(table, ".dbf");
        const std::string name = fs::path(temporary.Path()).filename().string();
        EXPECT_EQ(name.rfind(".base.dbf.", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 8), ".tmp.dbf");
        // Held: another save leaves it alone; let go, it is fair game.
        platform::RemoveStaleTemporaries(table);
        EXPECT_TRUE(fs::exists(temporary.Path()));
        temporary.Release();
        Put(temporary.Path(), "new");
        temporary.Hold();
        platform::RemoveStaleTemporaries(table);
        EXPECT_EQ(Get(temporary.Path()), "new");
        if (keep) {
            platform::ReplaceFileBy(table, temporary.Path());
            temporary.Keep();
        }
    }
    EXPECT_EQ(Get(table), "new");
    EXPECT_EQ(Files(), std::vector<std::string>{"base.dbf"});

    // Taken for stale while it was let go: holding it again fails.
    platform::TemporaryFile temporary(table, ".dbf");
    temporary.Release();
    platform::RemoveStaleTemporaries(table);
    EXPECT_THROW(temporary.Hold(), platform::EFileReplaceError);
}

// The old file kept aside while a save replaces it and another one: Restore
// puts it back whole after the replacement; a target that was not there
// before is removed again; either way nothing is left beside it.
TEST_F(FileReplaceTest, AFileKeptAsideGoesBackOnRestore)
{
    const std::string table = Path("base.dbf");
    Put(table, "old");
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        {
            platform::KeptFile kept(table);
            Put(Path(".new"), "new");
            platform::ReplaceFileBy(table, Path(".new"));
            EXPECT_EQ(Files().size(), 2u); // the target and the kept file
            if (restore)
                kept.Restore();
        }
        EXPECT_EQ(Get(table), restore ? "old" : "new");
        EXPECT_EQ(Files(), std::vector<std::string>{"base.dbf"});
    }
    const std::string absent = Path("absent.dbf");
    platform::KeptFile none(absent);
    Put(absent, "made by the save");
    none.Restore();
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_EQ(Files(), std::vector<std::string>{"base.dbf"});
}

TEST_F(FileReplaceTest, AKilledSaveLeavesTheOldFileAndNothingTheNextSaveKeeps)
{
    const std::string base = Path("base.pgv");
    Put(base, "old");
    // A save killed between its write and its rename.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        std::string big(64 << 20, 'x');
        try {
            platform::ReplaceFile(base, big, 4096);
        } catch (...) {
        }
        ::_exit(0);
    }
    // Killed while writing: wait until its temporary file grows.
    for (int i = 0; i < 2000; ++i) {
        bool writing = false;
        for (const auto &e : fs::directory_iterator(dir))
            writing |= e.path().filename().string().rfind(".base.pgv.", 0) == 0 && fs::file_size(e.path()) > 0;
        if (writing)
            break;
        ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string left = Get(base);
    EXPECT_TRUE(left == "old" || left.size() == (64u << 20)) << left.size();
    platform::ReplaceFile(base, "new");
    EXPECT_EQ(Get(base), "new");
    EXPECT_EQ(Files(), std::vector<std::string>{"base.pgv"});
}

} // namespace
