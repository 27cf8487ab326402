// The ".vdr" base: an option file beside a DBF table. Written from a text
// base and read back, read through the field names its description gives,
// saved in place, and every way a read or a write can fail, through the base
// commands as the window drives them.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/model/BaseDocument.h"
#include "app/model/MainBaseFormats.h"
#include "app/model/VdrBase.h"
#include "components/DateUtils.h"
#include "xbase/XBaseDataSet.h"
#include "ScriptedUi.h"
#include "support/OrdinaryUser.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"

// The rename the save helper puts finished files in place with, made to
// fail on purpose: a rename onto a name that ends in FailedRenameTarget
// (empty: none) fails with EPERM; every other goes to the C library's.
namespace {
std::string FailedRenameTarget;
} // namespace

extern "C" int rename(const char *from, const char *to) noexcept
{
    using TRename = int (*)(const char *, const char *);
    static const auto real = reinterpret_cast<TRename>(::dlsym(RTLD_NEXT, "rename"));
    const std::string_view target(to);
    if (!FailedRenameTarget.empty() && target.size() >= FailedRenameTarget.size() &&
        target.substr(target.size() - FailedRenameTarget.size()) == FailedRenameTarget) {
        errno = EPERM;
        return -1;
    }
    return real(from, to);
}

namespace {

namespace fs = std::filesystem;
using Balls = std::vector<std::optional<std::int32_t>>;

std::int32_t Day(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

std::vector<TDrawRecord> AllDraws(TDataSet &table)
{
    std::vector<TDrawRecord> out;
    for (table.First(); !table.Eof(); table.Next())
        out.push_back(ReadDrawRecord(table));
    return out;
}

// Draws as text, one line each, so that a failure shows which value differs.
std::string DrawsText(const std::vector<TDrawRecord> &draws)
{
    const auto v = [](const std::optional<std::int32_t> &x) { return x ? std::to_string(*x) : std::string("-"); };
    std::string s;
    for (const TDrawRecord &r : draws) {
        s += v(r.Date) + " " + v(r.Year) + "/" + v(r.Draw) + ":";
        for (const auto &b : r.Balls)
            s += " " + v(b);
        s += "\n";
    }
    return s;
}

std::string FileBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The files of a folder, sorted.
std::vector<std::string> FolderFiles(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The field names and rows of a DBF table as our data set reads them (a
// blank number as -1).
struct TTableDump {
    std::vector<std::string> Fields;
    std::vector<std::vector<double>> Rows;
};

TTableDump DumpTable(const fs::path &path)
{
    TXBaseDataSet t;
    t.SetDatabaseName(path.parent_path().string());
    t.SetTableName(path.filename().string());
    t.SetReadOnly(true);
    t.Open();
    TTableDump d;
    for (int i = 0; i < t.FieldCount(); ++i)
        d.Fields.push_back(t.Fields()[i]->FieldName());
    for (t.First(); !t.Eof(); t.Next()) {
        std::vector<double> row;
        for (int i = 0; i < t.FieldCount(); ++i) {
            TField *f = t.Fields()[i];
            row.push_back(t.FieldBlank(f) ? -1 : f->AsFloat());
        }
        d.Rows.push_back(row);
    }
    return d;
}

// Makes a DBF table of the given fields and rows (a row's values in field
// order as text, dates as YYYYMMDD; an empty text leaves the field blank).
void MakeTable(const fs::path &path, const std::vector<std::string> &fields,
               const std::vector<std::vector<std::string>> &rows)
{
    TXBaseDataSet t;
    TCreateXBaseDataSet create;
    create.DBFTable = &t;
    create.DBFType = TxbDBFTypes::DBaseIV;
    create.AutoOverwrite = true;
    create.CreateFields = fields;
    t.SetDatabaseName(path.parent_path().string());
    t.SetTableName(path.filename().string());
    ASSERT_TRUE(create.ExecuteCreate());
    for (const auto &row : rows) {
        t.Append();
        for (std::size_t i = 0; i < row.size(); ++i) {
            TField *f = t.Fields()[static_cast<int>(i)];
            const std::string &v = row[i];
            if (v.empty())
                f->Clear(); // a new record holds 0 in its number fields
            else if (f->DataType() == platform::ftDate)
                f->SetAsDateTime(EncodeDate(std::stoi(v.substr(0, 4)), std::stoi(v.substr(4, 2)),
                                            std::stoi(v.substr(6, 2))));
            else
                f->SetAsString(v);
        }
        t.Post();
    }
    t.Close();
}

// Today, as the readers see it, for the length of a test.
class FixedToday {
public:
    FixedToday() { SetDateClock([] { return EncodeDate(2024, 6, 1) + 0.25; }); }
    ~FixedToday() { SetDateClock(nullptr); }
};

const char *const PgvText = "[Options Start]\r\n[GameName=Demo]\r\n[GameType=Pick5]\r\n[DrawingDates=Mon,Thu]\r\n"
                            "[NumberOfBalls1=3]\r\n[NumberOfBalls2=1]\r\n[EndOfBalls1=36]\r\n[StartOfBalls2=0]\r\n"
                            "[Options End]\r\n[Game Data Start]\r\n"
                            "3.1.2004;2004;1;5;17;30;2\r\n"
                            "7.1.2004;2004;2;1;;36;4\r\n" // an empty ball
                            "2.1.2005;2005;1;9;10;11\r\n" // no bonus ball
                            "[Game Data End]\r\n";

// The window's part in the commands: a closed base leaves an empty options
// page.
struct PageView : TBaseView {
    TMainBaseFormats &formats;
    explicit PageView(TMainBaseFormats &f) : formats(f) {}
    void BaseClosed() override { ResetOptionsPage(formats.DrawState().Page); }
};

class VdrDocumentTest : public ::testing::Test {
protected:
    VdrDocumentTest()
    {
        formats.SetUserInterface(&ui);
        fs::create_directories(dir / "Database");
        doc.SetProgramFolder(dir.string());
    }

    // A document of its own on a second set of tables, as after a restart.
    struct Reopened {
        TMainBaseFormats formats;
        PageView view{formats};
        TBaseDocument doc;
        Reopened(ScriptedUi &ui, const fs::path &file) : doc(ui, formats, view)
        {
            formats.SetUserInterface(&ui);
            EXPECT_TRUE(doc.OpenBase(file.string()));
        }
    };

    // Opens the text base and saves it as .vdr into the folder "out".
    fs::path PgvSavedAsVdr()
    {
        WriteFile(dir / "demo.pgv", PgvText);
        EXPECT_TRUE(doc.OpenBase((dir / "demo.pgv").string()));
        fs::create_directories(dir / "out");
        ui.saveChoice = TChosenFile{(dir / "out" / "lotto").string(), 2};
        doc.SaveAsCommand();
        return dir / "out" / "lotto.vdr";
    }

    FixedToday today;
    testsupport::TempDir temp{"prognovik_vdr"};
    const fs::path &dir = temp.path();
    ScriptedUi ui;
    TMainBaseFormats formats;
    PageView view{formats};
    TBaseDocument doc{ui, formats, view};
};

TEST_F(VdrDocumentTest, TextBaseWrittenAsVdrAndReadBack)
{
    const fs::path vdr = PgvSavedAsVdr();
    EXPECT_EQ(ui.status[2], "");
    EXPECT_EQ(doc.BaseType(), btVdr);
    EXPECT_EQ(doc.CurrentBaseFile(), vdr.string());
    EXPECT_EQ(ui.messages, std::vector<std::string>{"It is recommended close and anew open this new file"});

    // The table lies beside the option file, under the name the option file
    // gives; nothing in the database folder, no temporary file left.
    EXPECT_EQ(FolderFiles(dir / "out"), (std::vector<std::string>{"lotto.dbf", "lotto.vdr"}));
    EXPECT_TRUE(FolderFiles(dir / "Database").empty());

    // The default description, with the game of the base from the page.
    EXPECT_EQ(SplitTextLines(FileBytes(vdr)),
              (std::vector<std::string>{"[Options Start]", "[GameName=Demo]", "[GameType=Pick6]",
                                        "[RequiredToWin=3]", "[DrawingDates=Mon,Thu]", "[VoiceResults=Unknown]",
                                        "[InternetResults=none]", "[MultipleAppearance=false]",
                                        "[MultipleDrawings=False]", "[DrawingTimes=Evening]", "[NumberOfBalls1=3]",
                                        "[NumberOfBalls2=1]", "[EndOfBalls1=36]", "[EndOfBalls2=36]",
                                        "[StartOfBalls1=1]", "[StartOfBalls2=0]", "[DataFileName=lotto.dbf]",
                                        "[dbfYEAR=YEAR]", "[dbfDRAW=DRAW]", "[dbfDATE=DATE]", "[dbfBall=P]",
                                        "[Options End]"}));
    EXPECT_NE(FileBytes(vdr).find("[Options End]\r\n"), std::string::npos);

    // The table: the description's fields, the draws' dates first, one row
    // per draw, blanks where the base had no value.
    const TTableDump table = DumpTable(dir / "out" / "lotto.dbf");
    EXPECT_EQ(table.Fields, (std::vector<std::string>{"DATE", "YEAR", "DRAW", "P1", "P2", "P3", "P4"}));
    const double jan3 = Day(2004, 1, 3), jan7 = Day(2004, 1, 7), jan2 = Day(2005, 1, 2);
    EXPECT_EQ(table.Rows, (std::vector<std::vector<double>>{{jan3, 2004, 1, 5, 17, 30, 2},
                                                            {jan7, 2004, 2, 1, -1, 36, 4},
                                                            {jan2, 2005, 1, 9, 10, 11, -1}}));

    // The page shows what the option file now says; the base saves in place
    // from now on.
    const TOptionsPageValues &page = formats.DrawState().Page;
    EXPECT_EQ(page.edtDBFFileName, "lotto.dbf");
    EXPECT_EQ(page.edtBallFieldName, "P");
    EXPECT_FALSE(formats.DrawState().Base.FromTextBase);

    // Read back: the same game and draws with their own dates.
    Reopened back(ui, vdr);
    EXPECT_FALSE(back.doc.BaseReadError());
    const TDrawBaseState &state = back.formats.DrawState();
    EXPECT_EQ(state.Game.GameName, "Demo");
    EXPECT_EQ(state.Game.BallsPerDraw, 4);
    EXPECT_EQ(state.Game.DrawingDays, (std::vector<std::int32_t>{1, 4}));
    EXPECT_FALSE(state.Base.NoDrawDates);
    EXPECT_EQ(state.Base.DrawsRead, 3);
    EXPECT_EQ(AllDraws(back.formats.TableMain()),
              (std::vector<TDrawRecord>{{Day(2004, 1, 3), 2004, 1, Balls{5, 17, 30, 2}},
                                        {Day(2004, 1, 7), 2004, 2, Balls{1, std::nullopt, 36, 4}},
                                        {Day(2005, 1, 2), 2005, 1, Balls{9, 10, 11, std::nullopt}}}));
    EXPECT_TRUE(back.formats.DbfDataSet().Active()); // kept open until the base closes
    back.doc.CloseBase();
    EXPECT_FALSE(back.formats.DbfDataSet().Active());

    // Saved in place after an edit: no question about its own table, and
    // the temporary table a killed save left (not locked) goes.
    WriteFile(dir / "out" / ".lotto.dbf.4242-7.tmp.dbf", "half a table");
    doc.SetModified(true);
    TExMemoryData &main = formats.TableMain();
    main.First();
    main.Edit();
    main.FieldByName("P1")->SetAsInteger(6);
    main.Post();
    doc.SaveCommand();
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(DumpTable(dir / "out" / "lotto.dbf").Rows.front(), (std::vector<double>{jan3, 2004, 1, 6, 17, 30, 2}));
    EXPECT_EQ(FolderFiles(dir / "out"), (std::vector<std::string>{"lotto.dbf", "lotto.vdr"}));
}

TEST_F(VdrDocumentTest, DescriptionNamesTheTableAndItsFields)
{
    // A table of another program: a date, balls named BALL1.., no year or
    // draw fields, a field of its own; the file name in capitals.
    MakeTable(dir / "SIBLING.DBF", {"DATE;D;8;0", "BALL1;N;2;0", "BALL2;N;2;0", "BALL3;N;2;0", "NOTE;C;10;0"},
              {{"20040103", "5", "17", "30", "a"}, {"20040107", "1", "", "36", ""}, {"20050102", "9", "10", "11", ""}});
    WriteFile(dir / "other.vdr", "[GameName=Other]\r\n[NumberOfBalls1=3]\r\n[DataFileName=sibling.dbf]\r\n"
                                 "[dbfYEAR=none]\r\n[dbfDRAW=none]\r\n[dbfDATE=DATE]\r\n[dbfBall=BALL]\r\n"
                                 "[MyOwnKey=kept]\r\n");
    ASSERT_TRUE(doc.OpenBase((dir / "other.vdr").string()));
    EXPECT_FALSE(doc.BaseReadError());
    EXPECT_FALSE(formats.DrawState().Base.NoDrawDates);
    const std::vector<TDrawRecord> draws = {{Day(2004, 1, 3), 2004, 1, Balls{5, 17, 30}},
                                            {Day(2004, 1, 7), 2004, 2, Balls{1, std::nullopt, 36}},
                                            {Day(2005, 1, 2), 2005, 3, Balls{9, 10, 11}}};
    EXPECT_EQ(DrawsText(AllDraws(formats.TableMain())), DrawsText(draws));

    // Saved in place: the same table file, its layout kept (the same
    // fields of the same widths, so the same size) and the fields the
    // description names written; the option file's own lines kept.
    const auto sizeBefore = fs::file_size(dir / "SIBLING.DBF");
    doc.SetModified(true);
    doc.SaveCommand();
    EXPECT_EQ(ui.status[2], "");
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(FolderFiles(dir), (std::vector<std::string>{"Database", "SIBLING.DBF", "other.vdr"}));
    const TTableDump table = DumpTable(dir / "SIBLING.DBF");
    EXPECT_EQ(table.Fields, (std::vector<std::string>{"DATE", "BALL1", "BALL2", "BALL3", "NOTE"}));
    EXPECT_EQ(table.Rows.size(), 3u);
    EXPECT_EQ(fs::file_size(dir / "SIBLING.DBF"), sizeBefore);
    EXPECT_NE(FileBytes(dir / "other.vdr").find("[MyOwnKey=kept]\r\n"), std::string::npos);

    Reopened back(ui, dir / "other.vdr");
    EXPECT_EQ(DrawsText(AllDraws(back.formats.TableMain())), DrawsText(draws));
}

TEST_F(VdrDocumentTest, ReadFailuresAreSaidAndMarkTheBase)
{
    MakeTable(dir / "short.dbf", {"YEAR;C;4;0", "DRAW;N;9;0", "P1;N;2;0", "P2;N;2;0"},
              {{"2004", "1", "1", "2"}, {"2004", "2", "3", "4"}, {"x", "3", "5", "6"}, {"2004", "4", "7", "8"}});
    struct Case {
        const char *description;
        const char *status;
        const char *message; // the start of the message shown
        int rows;
    } cases[] = {
        // The table named is missing: not an empty base.
        {"[NumberOfBalls1=2]\r\n[DataFileName=gone.dbf]\r\n", "File open error",
         "File open error: The table \"", 0},
        // A field the table lacks.
        {"[NumberOfBalls1=3]\r\n[DataFileName=short.dbf]\r\n", "Error during parse VDR data",
         "Error during parse VDR data: short.dbf: Field 'P3' not found", 0},
        // A value that is no number: the rows before it stay.
        {"[NumberOfBalls1=2]\r\n[DataFileName=short.dbf]\r\n", "Error during parse VDR data",
         "Error during parse VDR data: short.dbf, record 3: ", 2},
        // No table at all: what is wrong with which file, the file named once.
        {"[NumberOfBalls1=2]\r\n[DataFileName=junk.dbf]\r\n", "File open error", "@", 0},
    };
    WriteFile(dir / "junk.dbf", "this is not a table, just some text that is long enough to be read as one");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        WriteFile(dir / "base.vdr", c.description);
        ui.messages.clear();
        ui.rawViews.clear();
        ASSERT_TRUE(doc.OpenBase((dir / "base.vdr").string()));
        EXPECT_TRUE(doc.BaseReadError());
        EXPECT_TRUE(formats.TableOpen());
        EXPECT_EQ(formats.TableMain().RecordCount(), c.rows);
        EXPECT_EQ(ui.status[1], c.status);
        ASSERT_EQ(ui.messages.size(), 1u);
        if (c.message == std::string_view("@")) {
            const std::string junk = (dir / "junk.dbf").string();
            EXPECT_EQ(ui.messages[0], "File open error: dBase DBF file header invalid - " + junk);
        } else {
            EXPECT_EQ(ui.messages[0].rfind(c.message, 0), 0u) << ui.messages[0];
        }
        EXPECT_EQ(ui.rawViews, std::vector<std::string>{(dir / "base.vdr").string()});
        // A save must be confirmed: it would drop what was not read.
        ui.answers = {TAnswer::No};
        doc.SaveCommand();
        EXPECT_EQ(ui.questions.back(), "Error during work, Save anyway?");
        EXPECT_TRUE(doc.CloseBase());
    }
    EXPECT_FALSE(fs::exists(dir / "gone.dbf"));
}

// A base the user opens through a link of their own is the base the link
// leads to: its table beside it is read, and a save writes both there,
// the link kept.
TEST_F(VdrDocumentTest, ABaseOpenedThroughALinkIsTheOneItLeadsTo)
{
    const fs::path vdr = PgvSavedAsVdr();
    doc.CloseBase();
    fs::create_directories(dir / "desk");
    fs::create_symlink(vdr, dir / "desk" / "lotto.vdr");
    ASSERT_TRUE(doc.OpenBase((dir / "desk" / "lotto.vdr").string()));
    EXPECT_FALSE(doc.BaseReadError());
    EXPECT_EQ(formats.TableMain().RecordCount(), 3);

    TExMemoryData &main = formats.TableMain();
    main.First();
    main.Edit();
    main.FieldByName("P1")->SetAsInteger(8);
    main.Post();
    doc.SetModified(true);
    doc.SaveCommand();
    EXPECT_EQ(ui.status[2], "");
    EXPECT_TRUE(fs::is_symlink(dir / "desk" / "lotto.vdr"));
    EXPECT_EQ(FolderFiles(dir / "desk"), std::vector<std::string>{"lotto.vdr"});
    EXPECT_EQ(FolderFiles(dir / "out"), (std::vector<std::string>{"lotto.dbf", "lotto.vdr"}));
    EXPECT_EQ(DumpTable(dir / "out" / "lotto.dbf").Rows.front()[3], 8);
}

// A base someone else prepared names its table in its own folder only: a
// path, or a link, to another table of the user's is refused with the .vdr
// and the value named, and neither an open nor a save reads or writes it.
TEST_F(VdrDocumentTest, ABaseNamesNoTableOutsideItsFolder)
{
    testsupport::SandboxHome home("vdroutside");
    const fs::path mine = home.Home / "lottery" / "mine.dbf";
    MakeTable(mine, {"YEAR;N;9;0", "DRAW;N;9;0", "P1;N;2;0", "P2;N;2;0"}, {{"2004", "1", "1", "2"}});
    const fs::path vdr = home.Base / "lotto.vdr";
    const std::vector<std::string> names = {"../../lottery/mine.dbf", mine.string(), "..\\..\\lottery\\mine.dbf",
                                            "lottery/mine.dbf", "linked.dbf"};
    fs::create_symlink("../../lottery/mine.dbf", home.Base / "linked.dbf");
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        WriteFile(vdr, "[NumberOfBalls1=2]\r\n[DataFileName=" + name + "]\r\n[dbfYEAR=none]\r\n[dbfDRAW=none]\r\n");
        const auto before = home.Outside();
        // Opened and saved anyway by the user the program runs as.
        const std::string seen = testsupport::AsOrdinaryUser(home.Root(), [&] {
            ScriptedUi user;
            TMainBaseFormats own;
            PageView page{own};
            TBaseDocument base{user, own, page};
            own.SetUserInterface(&user);
            base.SetProgramFolder(dir.string());
            base.OpenBase(vdr.string());
            const std::string read = user.messages.empty() ? "" : user.messages[0];
            user.answers = {TAnswer::Yes};
            base.SetModified(true);
            base.SaveCommand();
            return std::to_string(own.TableMain().RecordCount()) + " rows\n" + read + "\n" + user.status[2];
        });
        const std::string refusal = "The base \"" + vdr.string() + "\" names its table in DataFileName as \"" + name +
                                    "\": the table must be a file in the base's own folder";
        EXPECT_EQ(seen, "0 rows\nFile open error: " + refusal + "\nError during save VDR data: " + refusal);
        EXPECT_EQ(home.Outside(), before);
    }
}

// Saves killed while the table is written leave the .vdr and its table whole;
// the temporary table a killed save leaves goes with the next save.
TEST_F(VdrDocumentTest, AKilledSaveLeavesNothingTheNextSaveKeeps)
{
    const fs::path vdr = PgvSavedAsVdr();
    TExMemoryData &main = formats.TableMain();
    for (int i = 0; i < 20000; ++i)
        AppendDrawRecord(main, {Day(2006, 1, 1) + i, 2006, i + 1, Balls{1, 2, 3, 4}});
    doc.SetModified(true);
    doc.SaveCommand();
    ASSERT_FALSE(doc.BaseModified());
    const auto temporaryGrows = [&] {
        for (const auto &e : fs::directory_iterator(dir / "out"))
            if (e.path().filename().string().rfind(".lotto.dbf.", 0) == 0 && fs::file_size(e.path()) > 4096)
                return true;
        return false;
    };
    int leftBehind = 0;
    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE(kill);
        // The saving process is the one that has the table open: a save
        // refuses a table another program holds.
        formats.DbfDataSet().Close();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20);
            formats.DbfDataSet().Open();
            for (;;) {
                doc.SetModified(true);
                doc.SaveCommand();
            }
        }
        for (int wait = 0; wait < 5000 && !temporaryGrows(); ++wait)
            ::usleep(1000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        leftBehind += FolderFiles(dir / "out").size() > 2;
        Reopened back(ui, vdr);
        EXPECT_FALSE(back.doc.BaseReadError());
        EXPECT_EQ(back.formats.TableMain().RecordCount(), 20003);
        back.doc.CloseBase();

        formats.DbfDataSet().Open();
        doc.SetModified(true);
        doc.SaveCommand();
        EXPECT_FALSE(doc.BaseModified());
        EXPECT_EQ(FolderFiles(dir / "out"), (std::vector<std::string>{"lotto.dbf", "lotto.vdr"}));
    }
    EXPECT_GT(leftBehind, 0); // the kills came while a table was written
}

// A file-size limit for the process (writes past it fail with EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, signal_);
    }

private:
    rlimit old_{};
    void (*signal_)(int) = nullptr;
};

// Each step of a save made to fail: the .vdr and its table stay as they were,
// byte for byte, nothing is left beside them, the base stays modified and
// back on its table, and the message names the user's file and why.
TEST_F(VdrDocumentTest, FailedWriteLeavesTheOldTableAndOptionFile)
{
    const fs::path vdr = PgvSavedAsVdr();
    const fs::path table = dir / "out" / "lotto.dbf";
    const std::string vdrBefore = FileBytes(vdr), tableBefore = FileBytes(table);
    const std::string cannotTable = "Cannot write file " + table.string() + ": ";
    const std::string cannotVdr = "Cannot write file " + vdr.string() + ": ";
    std::optional<FileSizeLimit> limit;
    std::vector<std::string> &description = formats.DrawState().IntReadOptions;
    // A first ball that makes the new table differ from the old one.
    const auto setFirstBall = [&](std::int32_t ball) {
        TExMemoryData &main = formats.TableMain();
        main.First();
        main.Edit();
        main.FieldByName("P1")->SetAsInteger(ball);
        main.Post();
    };

    struct Case {
        const char *what;
        std::string reason;
        std::function<void()> arrange, undo;
    } cases[] = {
        // The third draw's year does not fit the table's field: the write
        // stops there.
        {"year too large", cannotTable + "#3: Number too large to fit in field - YEAR",
         [&] {
             TExMemoryData &main = formats.TableMain();
             main.Last();
             main.Edit();
             main.FieldByName("YEAR")->SetAsInteger(2000000000);
             main.Post();
         },
         [&] {
             TExMemoryData &main = formats.TableMain();
             main.Last();
             main.Edit();
             main.FieldByName("YEAR")->SetAsInteger(2005);
             main.Post();
         }},
        {"read-only table", cannotTable + "the file is read-only",
         [&] { fs::permissions(table, fs::perms::owner_write, fs::perm_options::remove); },
         [&] { fs::permissions(table, fs::perms::owner_write, fs::perm_options::add); }},
        {"read-only description", cannotVdr + "the file is read-only",
         [&] { fs::permissions(vdr, fs::perms::owner_write, fs::perm_options::remove); },
         [&] { fs::permissions(vdr, fs::perms::owner_write, fs::perm_options::add); }},
        // Ball fields named past the ten letters a field name holds all
        // come out as the same name: no table is created.
        {"ball fields of one name", cannotTable + "Create table failed: Field list is invalid",
         [&] { formats.DrawState().Page.edtBallFieldName = "BALLFIELDS"; },
         [&] { formats.DrawState().Page.edtBallFieldName = "P"; }},
        // The disk takes no more than the old table's size: the new table
        // cannot be written.
        {"table past a file-size limit", "#2: Disk write error - " + table.string(),
         [&] { limit.emplace(tableBefore.size() - 100); }, [&] { limit.reset(); }},
        // The new table is in place when the description cannot be written:
        // the old table goes back.
        {"description past a file-size limit", cannotVdr + "File too large",
         [&] {
             setFirstBall(9);
             description.insert(description.end() - 1, "[Note=" + std::string(4000, 'x') + "]");
             limit.emplace(3000);
         },
         [&] {
             limit.reset();
             description.erase(description.end() - 2);
             setFirstBall(5);
         }},
        {"failing rename of the table", cannotTable + "Operation not permitted",
         [&] { FailedRenameTarget = "lotto.dbf"; }, [&] { FailedRenameTarget.clear(); }},
        {"failing rename of the description", cannotVdr + "Operation not permitted",
         [&] {
             setFirstBall(9);
             FailedRenameTarget = "lotto.vdr";
         },
         [&] {
             FailedRenameTarget.clear();
             setFirstBall(5);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        ui.status[2].clear();
        ui.messages.clear();
        doc.SetModified(true);
        doc.SaveCommand();
        EXPECT_EQ(ui.status[2].rfind("Error during save VDR data: " + c.reason, 0), 0u) << ui.status[2];
        EXPECT_EQ(ui.status[2].find(".tmp"), std::string::npos) << ui.status[2];
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(ui.status[1], "Data not saved!");
        EXPECT_TRUE(doc.BaseModified());
        c.undo();
        EXPECT_EQ(FileBytes(table), tableBefore);
        EXPECT_EQ(FileBytes(vdr), vdrBefore);
        EXPECT_EQ(FolderFiles(dir / "out"), (std::vector<std::string>{"lotto.dbf", "lotto.vdr"}));
        EXPECT_TRUE(formats.DbfDataSet().Active()); // back on the table read
    }
    // Once the fault is gone the same save goes through.
    doc.SaveCommand();
    EXPECT_FALSE(doc.BaseModified());
}

// A table another program has open (a second copy of this program with the
// base open) or holds a lock in (a program that locks records but takes no
// lock when it opens the file) is not replaced: the save refuses and says
// so, the base stays open and modified, and both files stay as they were.
TEST_F(VdrDocumentTest, TableHeldByAnotherProgramIsNotReplaced)
{
    const fs::path vdr = PgvSavedAsVdr();
    const fs::path table = dir / "out" / "lotto.dbf";
    const std::string vdrBefore = FileBytes(vdr), tableBefore = FileBytes(table);

    struct Holder {
        const char *what;
        std::function<void()> hold; // in the other process
    } holders[] = {
        {"open through the engine",
         [&] {
             static TXBaseDataSet other;
             other.SetDatabaseName(table.parent_path().string());
             other.SetTableName(table.filename().string());
             other.SetReadOnly(true);
             other.Open();
         }},
        {"a record lock",
         [&] {
             const int fd = ::open(table.c_str(), O_RDWR);
             struct flock lock{};
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             lock.l_start = 1000000000 + 2;
             lock.l_len = 1;
             if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
                 ::_exit(2);
         }},
    };
    for (const Holder &h : holders) {
        SCOPED_TRACE(h.what);
        int held[2], release[2];
        ASSERT_EQ(::pipe(held), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only what this process takes itself: the files this test has
            // open are let go here (their locks stay the test's own).
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != held[1] && fd != release[0])
                    ::close(fd);
            ::alarm(20);
            h.hold();
            char c = 1;
            (void)!::write(held[1], &c, 1);
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(release[0]);
        char c = 0;
        ASSERT_EQ(::read(held[0], &c, 1), 1);

        ui.status[2].clear();
        doc.SetModified(true);
        doc.SaveCommand();
        EXPECT_EQ(ui.status[2], "Error during save VDR data: Cannot write file " + table.string() +
                                    ": the file is in use by another program");
        EXPECT_EQ(ui.status[1], "Data not saved!");
        EXPECT_TRUE(doc.BaseModified());
        EXPECT_TRUE(formats.TableOpen());
        EXPECT_TRUE(formats.DbfDataSet().Active());
        EXPECT_EQ(FileBytes(table), tableBefore);
        EXPECT_EQ(FileBytes(vdr), vdrBefore);
        EXPECT_EQ(FolderFiles(dir / "out"), (std::vector<std::string>{"lotto.dbf", "lotto.vdr"}));

        ::close(release[1]);
        ::close(held[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Let go, the table is replaced.
    doc.SaveCommand();
    EXPECT_FALSE(doc.BaseModified());
    EXPECT_EQ(ui.status[2], "");
}

TEST_F(VdrDocumentTest, AnotherTableOfTheNameIsReplacedOnlyWhenConfirmed)
{
    fs::create_directories(dir / "out");
    MakeTable(dir / "out" / "lotto.dbf", {"X;N;3;0"}, {{"7"}});
    const std::string before = FileBytes(dir / "out" / "lotto.dbf");

    ui.answers = {TAnswer::No};
    PgvSavedAsVdr();
    EXPECT_EQ(ui.questions, std::vector<std::string>{"File lotto.dbf already exists.Rewrite?"});
    EXPECT_EQ(ui.status[1], "Data not saved!");
    EXPECT_EQ(doc.BaseType(), btPgv);
    EXPECT_EQ(FileBytes(dir / "out" / "lotto.dbf"), before);
    EXPECT_FALSE(fs::exists(dir / "out" / "lotto.vdr"));

    ui.answers = {TAnswer::Yes};
    doc.SaveAsCommand();
    EXPECT_EQ(doc.BaseType(), btVdr);
    EXPECT_EQ(DumpTable(dir / "out" / "lotto.dbf").Rows.size(), 3u);
}

TEST_F(VdrDocumentTest, PdbBaseSavedAsVdrKeepsItsGame)
{
    fs::copy_file(fs::path(PROGNOVIK_FIXTURES) / "pdb" / "lotto.pdb", dir / "lotto.pdb");
    ASSERT_TRUE(doc.OpenBase((dir / "lotto.pdb").string()));
    const std::vector<TDrawRecord> draws = AllDraws(formats.TableMain());
    ui.saveChoice = TChosenFile{(dir / "lotto.vdr").string(), 2};
    doc.SaveAsCommand();
    EXPECT_EQ(ui.status[2], "");

    Reopened back(ui, dir / "lotto.vdr");
    const TGameState &game = back.formats.DrawState().Game;
    EXPECT_EQ(game.GameName, "Sportloto 6 from 49");
    EXPECT_EQ(game.NumberOfBalls1, 6);
    EXPECT_EQ(game.NumberOfBalls2, 1);
    EXPECT_EQ(game.EndOfBalls1, 49);
    const std::vector<TDrawRecord> read = AllDraws(back.formats.TableMain());
    ASSERT_EQ(read.size(), draws.size());
    for (std::size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(read[i].Year, draws[i].Year);
        EXPECT_EQ(read[i].Draw, draws[i].Draw);
        EXPECT_EQ(read[i].Balls, draws[i].Balls);
    }
}

} // namespace
