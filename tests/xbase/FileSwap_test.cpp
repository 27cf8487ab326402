// The swap of a table's files, its hidden list and work folders: the
// engine's own are finished or removed; a prepared folder's never make an
// open touch anything outside the table's folder, nor hang it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/OrdinaryUser.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "xbase/Common.h"
#include "xbase/DataSetFixture.h"
#include "xbase/EngineError.h"
#include "xbase/DbfTable.h"
#include "xbase/FileSwap.h"
#include "xbase/XBaseDataSet.h"
#include "xbase/interop/TableMaker.h"

namespace fs = std::filesystem;
using testsupport::SandboxHome;
using testsupport::TempDir;

namespace {

std::string Record(const std::string &name)
{
    return " " + name + std::string(10 - name.size(), ' ');
}

// A dBase III table of one field and the given names.
std::string Table(const std::vector<std::string> &names)
{
    std::vector<std::string> records;
    for (const std::string &n : names)
        records.push_back(Record(n));
    return tablemaker::TableBytes(0x03, {{"NAME", 'C', 10}}, records);
}

void Write(const fs::path &path, const std::string &bytes, mode_t mode = 0644)
{
    SandboxHome::Write(path, bytes, mode);
}

void Link(const fs::path &to, const fs::path &at)
{
    fs::create_symlink(to, at);
}

constexpr const char *kWork = ".lotto.dbf.key-4242-1.tmp";
constexpr const char *kList = ".lotto.dbf.swap";

// A work folder as the engine makes one, with a new file in it.
fs::path WorkFolder(const fs::path &base, const std::string &file = "payload", const std::string &bytes = "new")
{
    const fs::path work = base / kWork;
    fs::create_directories(work);
    if (!file.empty())
        Write(work / file, bytes);
    return work;
}

struct PreparedCase {
    const char *Name;
    std::function<void(const fs::path &base, const fs::path &home)> Plant;
};

// What a prepared folder holds beside its table: hidden files that are not
// the engine's (each made to do harm, had the engine taken it for its own).
const std::vector<PreparedCase> &PreparedCases()
{
    static const std::vector<PreparedCase> cases = {
        {"work folder two levels up", [](const fs::path &base, const fs::path &) {
             Write(base / kList, "../..\n../../none\nlotto.dbf\n");
         }},
        {"work folder by its absolute path", [](const fs::path &base, const fs::path &home) {
             Write(base / kList, (home / ".ssh").string() + "\n" + (home / ".ssh/none").string() + "\nlotto.dbf\n");
         }},
        {"work folder an empty line", [](const fs::path &base, const fs::path &) {
             Write(base / kList, "\n/none\nlotto.dbf\n");
         }},
        {"work folder the base's own", [](const fs::path &base, const fs::path &) {
             Write(base / kList, ".\n./none\nlotto.dbf\n");
         }},
        {"work folder through a link", [](const fs::path &base, const fs::path &) {
             Link("../../lottery", base / "w");
             Write(base / kList, "w/.\nw/./none\nlotto.dbf\n");
         }},
        {"work folder a link named as the engine names them", [](const fs::path &base, const fs::path &) {
             Link("../../lottery", base / kWork);
             Write(base / kList, std::string(kWork) + "\n" + kWork + "/notes.txt\nlotto.dbf\n");
         }},
        {"a NUL inside the work folder's name", [](const fs::path &base, const fs::path &) {
             const std::string work("../..\0.lotto.dbf.key-1-1.tmp", 28);
             Write(base / kList, work + "\n" + work + "/none\nlotto.dbf\n");
         }},
        {"a file of the folder over the profile", [](const fs::path &base, const fs::path &) {
             WorkFolder(base);
             Write(base / "payload", "echo owned\n");
             Write(base / kList, std::string(kWork) + "\npayload\n../../.bashrc\n");
         }},
        {"a new file over the profile", [](const fs::path &base, const fs::path &) {
             WorkFolder(base);
             Write(base / kList, std::string(kWork) + "\n" + kWork + "/payload\n../../.bashrc\n");
         }},
        {"a new file over a link to the profile", [](const fs::path &base, const fs::path &) {
             WorkFolder(base);
             Link("../../.bashrc", base / "draws.mdx");
             Write(base / kList, std::string(kWork) + "\n" + kWork + "/payload\ndraws.mdx\n");
         }},
        {"a new file in another folder", [](const fs::path &base, const fs::path &) {
             WorkFolder(base);
             Write(base / kList, std::string(kWork) + "\n" + kWork + "/payload\n../../lottery/autostart.desktop\n");
         }},
        {"the key moved into the folder", [](const fs::path &base, const fs::path &) {
             WorkFolder(base);
             Write(base / kList, std::string(kWork) + "\n../../.ssh/id_rsa\nstolen\n");
         }},
        {"a link to the key over a file anyone may write", [](const fs::path &base, const fs::path &) {
             const fs::path work = WorkFolder(base, "");
             Link("../../../.ssh/id_rsa", work / "new");
             Write(base / "target", "old", 0666);
             Write(base / kList, std::string(kWork) + "\n" + kWork + "/new\ntarget\n");
         }},
        {"a second name of the key over a file anyone may write", [](const fs::path &base, const fs::path &home) {
             const fs::path work = WorkFolder(base, "");
             fs::create_hard_link(home / ".ssh/id_rsa", work / "new");
             Write(base / "target", "old", 0666);
             Write(base / kList, std::string(kWork) + "\n" + kWork + "/new\ntarget\n");
         }},
        {"a list that is a link to an endless device", [](const fs::path &base, const fs::path &) {
             Link("/dev/zero", base / kList);
         }},
        {"a list that is a pipe", [](const fs::path &base, const fs::path &) {
             ASSERT_EQ(::mkfifo((base / kList).c_str(), 0644), 0);
         }},
        {"a list far longer than any the engine writes", [](const fs::path &base, const fs::path &) {
             WorkFolder(base);
             std::string list = std::string(kWork) + "\n";
             while (list.size() < 2 * kMaxSwapList)
                 list += std::string(kWork) + "/payload\nlotto.dbf\n";
             Write(base / kList, list);
         }},
        {"a list of an even number of lines", [](const fs::path &base, const fs::path &) {
             WorkFolder(base);
             Write(base / kList, std::string(kWork) + "\n" + kWork + "/payload\n");
         }},
        {"a list whose last line is not ended", [](const fs::path &base, const fs::path &) {
             WorkFolder(base);
             Write(base / kList, std::string(kWork) + "\n" + kWork + "/payload\nlotto.dbf");
         }},
        {"a move over a folder", [](const fs::path &base, const fs::path &) {
             WorkFolder(base);
             fs::create_directories(base / "sub");
             Write(base / kList, std::string(kWork) + "\n" + kWork + "/payload\nsub\n");
         }},
        {"a left work folder that is a link", [](const fs::path &base, const fs::path &) {
             Link("../../lottery", base / ".lotto.dbf.copy-4242-7.tmp");
         }},
    };
    return cases;
}

// The table opened as a reader of a shared base (read only) or as a writer
// (alone, for writing), by an ordinary user, timed: "3 records in <ms>" or
// the error.
std::string OpenTable(const SandboxHome &home, bool forWriting, long &ms)
{
    const fs::path table = home.Base / "lotto.dbf";
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = testsupport::AsOrdinaryUser(home.Root(), [&] {
        std::string seen;
        const std::string error = ErrorOf([&] {
            XBO_dBaseDBF t(table.string(), "", forWriting, !forWriting);
            seen = std::to_string(t.RecordCount()) + " records";
        });
        return error.empty() ? seen : error;
    });
    ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return answer;
}

} // namespace

TEST(FileSwap, APreparedFolderTouchesNothingOutsideItAndOpensAsItStands)
{
    for (const PreparedCase &c : PreparedCases())
        for (const bool forWriting : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (forWriting ? ", opened for writing" : ", opened to read"));
            SandboxHome home("swapcase");
            const std::string table = Table({"one", "two", "three"});
            Write(home.Base / "lotto.dbf", table);
            Write(home.Home / "lottery" / "mine.dbf", Table({"mine"}));
            ASSERT_NO_FATAL_FAILURE(c.Plant(home.Base, home.Home));
            const auto before = home.Outside();
            struct stat list{};
            const bool listThere = ::lstat((home.Base / kList).c_str(), &list) == 0;

            long ms = 0;
            EXPECT_EQ(OpenTable(home, forWriting, ms), "3 records");
            EXPECT_LT(ms, 1000);
            EXPECT_EQ(home.Outside(), before);
            EXPECT_EQ(tablemaker::ReadFile(home.Base / "lotto.dbf"), table);
            // What is not the engine's is left where it is.
            struct stat after{};
            EXPECT_EQ(::lstat((home.Base / kList).c_str(), &after) == 0, listThere);
        }
}

TEST(FileSwap, TheEnginesOwnListIsFinishedAndWhatStoppedProcessesLeftGoes)
{
    TempDir dir("swapown");
    Write(dir / "lotto.dbf", Table({"one"}));
    Write(dir / "lotto.dbt", "old memo", 0640);
    // A swap decided by a process that stopped before its moves: a new table
    // and memo in the work folder, the list naming them.
    const fs::path work = WorkFolder(dir.path(), "lotto.dbf", Table({"one", "two"}));
    Write(work / "lotto.dbt", "new memo");
    Write(dir / kList, std::string(kWork) + "\n" + kWork + "/lotto.dbf\nlotto.dbf\n" + kWork + "/lotto.dbt\nlotto.dbt\n");
    // Work folders of the table that stopped processes left before deciding
    // (one the test's own process still fills, locked), a temporary list,
    // and names the engine does not make.
    fs::create_directories(dir / ".lotto.dbf.copy-4242-2.tmp");
    Write(dir / ".lotto.dbf.copy-4242-2.tmp" / "lotto.dbf", Table({"copy"}));
    fs::create_directories(dir / ".lotto.dbf.new-4242-3.tmp");
    const int living = ::open((dir / ".lotto.dbf.new-4242-3.tmp").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(living, LOCK_EX), 0);
    Write(dir / "..lotto.dbf.swap.4242-1.tmp", "half a list");
    fs::create_directories(dir / ".other.dbf.key-4242-1.tmp");
    fs::create_directories(dir / ".lotto.dbf.keys-4242-1.tmp");

    {
        XBO_dBaseDBF t((dir / "lotto.dbf").string(), "", false, true);
        EXPECT_EQ(t.RecordCount(), 2);
    }
    EXPECT_EQ(tablemaker::ReadFile(dir / "lotto.dbt"), "new memo");
    EXPECT_EQ(fs::status(dir / "lotto.dbt").permissions(), fs::perms(0640));
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".lotto.dbf.keys-4242-1.tmp", ".lotto.dbf.new-4242-3.tmp",
                                              ".other.dbf.key-4242-1.tmp", "lotto.dbf", "lotto.dbt"}));
    ::close(living);
    { XBO_dBaseDBF t((dir / "lotto.dbf").string(), "", false, true); }
    EXPECT_FALSE(fs::exists(dir / ".lotto.dbf.new-4242-3.tmp"));
}

// A work folder never takes over a folder that is already there (a run that
// ended early, or another scope): what is in that folder outlives the new
// one, which is removed with its contents when its scope ends. It is the
// owner's alone.
TEST(FileSwap, WorkFolderTakesAFreshNameAndRemovesOnlyItsOwn)
{
    TempDir dir("swapwork");
    const fs::path table = dir / "t.dbf";
    Write(table, "T");
    fs::path first;
    {
        TxbWorkFolder w(table, "new");
        first = w.Path();
        EXPECT_TRUE(fs::is_directory(first));
        EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_FALSE(fs::exists(first));

    // The names the next scopes would take are held already, with work in them.
    const std::string stem = first.filename().string();
    const std::string lead = stem.substr(0, stem.rfind('-') + 1);
    const int next = std::stoi(stem.substr(lead.size()));
    std::vector<fs::path> held;
    for (int k = 1; k <= 3; ++k) {
        held.push_back(first.parent_path() / (lead + std::to_string(next + k) + ".tmp"));
        fs::create_directory(held.back());
        std::ofstream(held.back() / "work.dbf") << "kept";
    }
    fs::path second;
    {
        TxbWorkFolder w(table, "new");
        second = w.Path();
        std::ofstream(second / "scratch") << "x";
    }
    for (const fs::path &h : held) {
        EXPECT_NE(second, h);
        EXPECT_EQ(tablemaker::ReadFile(h / "work.dbf"), "kept") << h;
    }
    EXPECT_FALSE(fs::exists(second));

    EXPECT_NE(ErrorOf([&] { TxbWorkFolder w(dir / "nodir/t.dbf", "new"); }), "");
}

// The writers stand beside the real files: a table opened through a link
// has its swap made in the folder the link leads to, and a swap whose files
// lie in another folder is refused before anything is staged.
TEST(FileSwap, ASwapIsMadeBesideTheRealFilesOrRefused)
{
    TempDir dir("swapreal");
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "other");
    Write(dir / "real" / "t.dbf", "old");
    Link("real/t.dbf", dir / "t.dbf");
    Write(dir / "other" / "t.dbt", "memo");
    Link("../other/t.dbt", dir / "real" / "t.dbt");
    {
        TxbWorkFolder work(dir / "t.dbf", "copy");
        EXPECT_EQ(work.Path().parent_path(), fs::canonical(dir / "real"));
        Write(work.Path() / "t.dbf", "new");
        Write(work.Path() / "t.dbt", "new memo");
        TxbSwap swap(dir / "t.dbf", work.Path());
        EXPECT_EQ(ErrorOf([&] { swap.Add(work.Path() / "t.dbt", dir / "real" / "t.dbt"); }),
                  "The files of table " + fs::canonical(dir / "real/t.dbf").string() +
                      " cannot be replaced together: " + (dir / "real/t.dbt").string() +
                      " is not in the table's folder");
        swap.Add(work.Path() / "t.dbf", dir / "t.dbf");
        swap.Commit();
        work.Keep();
        swap.Finish();
    }
    EXPECT_TRUE(fs::is_symlink(dir / "t.dbf"));
    EXPECT_EQ(tablemaker::ReadFile(dir / "t.dbf"), "new");
    EXPECT_EQ(tablemaker::ReadFile(dir / "other" / "t.dbt"), "memo");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);
}

// Creating a table over one finishes a swap the old one's files were left
// in, and writes its own list in the place of whatever stood there: never
// through a link.
TEST(FileSwap, CreatingATableNeverWritesItsListThroughALink)
{
    SandboxHome home("swapcreate");
    Link("../../.bashrc", home.Base / ".draws.dbf.swap");
    const auto before = home.Outside();
    TXBaseDataSet table;
    TCreateXBaseDataSet create;
    table.SetDatabaseName(home.Base.string());
    table.SetTableName("draws.dbf");
    create.DBFTable = &table;
    create.AutoOverwrite = true;
    create.CreateFields = {"NAME;C;10;0", "NOTE;M;10;0"};
    EXPECT_TRUE(create.ExecuteCreate());
    table.Close();
    EXPECT_EQ(home.Outside(), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.Base / ".draws.dbf.swap")));

    // A decided swap of the old table's files is made before the new ones
    // take their places: nothing of it is left behind.
    const fs::path work = home.Base / ".draws.dbf.key-4242-1.tmp";
    fs::create_directories(work);
    Write(work / "draws.dbt", "the old table's memo");
    Write(home.Base / ".draws.dbf.swap", ".draws.dbf.key-4242-1.tmp\n.draws.dbf.key-4242-1.tmp/draws.dbt\ndraws.dbt\n");
    EXPECT_TRUE(create.ExecuteCreate());
    table.Close();
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(home.Base))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"draws.dbf", "draws.dbt"}));
}
