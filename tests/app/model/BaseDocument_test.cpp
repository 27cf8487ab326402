// Open / save / save-as / close of a base against a scripted user and fake
// readers and writers, so each path (and each way it can fail) is checked
// without any window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "app/model/BaseDocument.h"

#include "ScriptedUi.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct FakeFormats : TBaseFormats {
    bool open = false;
    bool readFails = false;
    bool writeFails = false;
    std::vector<std::pair<int, std::string>> reads, writes;
    std::vector<std::string> linesRead;
    // What the UI had been asked when the read began.
    std::size_t questionsAtRead = 0;
    ScriptedUi *ui = nullptr;

    void ReadBase(int type, const std::string &file, const TTextLines &lines) override
    {
        if (ui)
            questionsAtRead = ui->questions.size();
        reads.emplace_back(type, file);
        linesRead = lines.Lines();
        open = true;
        if (readFails)
            throw std::runtime_error("bad line");
    }
    bool WriteBase(int type, const std::string &file) override
    {
        if (writeFails)
            throw std::runtime_error("disk full");
        writes.emplace_back(type, file);
        return true;
    }
    bool TableOpen() const override { return open; }
    void OpenTable() override { open = true; }
    void CloseTables() override { open = false; }
    // A draw being typed: posting it marks the base modified, as the table's
    // after-post event does; or it cannot be posted.
    enum { noEdit, pendingEdit, badEdit } edit = noEdit;
    std::function<void()> afterPost;
    void PostPendingEdit() override
    {
        if (edit == badEdit)
            throw std::runtime_error("'31.02.2004' is not a valid date");
        if (edit == pendingEdit && afterPost)
            afterPost();
        edit = noEdit;
    }
};

struct RecordingView : TBaseView {
    int shown = 0, closed = 0;
    std::string recent;
    void BaseShown() override { ++shown; }
    void BaseClosed() override { ++closed; }
    void RecentFileChanged(const std::string &f) override { recent = f; }
};

class BaseDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        formats.ui = &ui;
        doc.SetProgramFolder(dir.string());
    }

    testsupport::TempDir temp{"prognovik_doc"};
    const fs::path &dir = temp.path();

    std::string MakeFile(const std::string &name, const std::string &text = "[Options Start]\r\nx\r\n")
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Opens a .pgv base and marks it modified, as an edit would.
    std::string OpenModified()
    {
        const std::string f = MakeFile("a.pgv");
        EXPECT_TRUE(doc.OpenBase(f));
        doc.SetModified(true);
        return f;
    }

    ScriptedUi ui;
    FakeFormats formats;
    RecordingView view;
    TBaseDocument doc{ui, formats, view};
};

TEST_F(BaseDocumentTest, OpenReadsByExtensionAndShowsTheBase)
{
    const std::string f = MakeFile("draws.pgv", "a\r\nb\rc\nd");
    ui.openChoice = f;
    doc.OpenCommand();

    ASSERT_EQ(formats.reads.size(), 1u);
    EXPECT_EQ(formats.reads[0].first, btPgv);
    EXPECT_EQ(formats.linesRead, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(doc.CurrentBaseFile(), f);
    EXPECT_FALSE(doc.BaseModified());
    EXPECT_EQ(ui.status[0], "Unmodified");
    EXPECT_EQ(view.shown, 1);
    EXPECT_EQ(view.recent, f);
    EXPECT_EQ(doc.LastOpenedFile(), f);
    // The dialog starts in the program's Database folder and offers the filters.
    EXPECT_EQ(ui.lastRequest.InitialDir, (dir / "Database").string());
    EXPECT_EQ(ui.lastRequest.DefaultExt, "pgv");
    EXPECT_EQ(ui.lastRequest.Filter, OpenBaseFilter);

    doc.SetDataBasePath("/some/bases");
    EXPECT_EQ(doc.DialogFolder(), "/some/bases");
}

// A file of no known type is not read and, as the base menu has it, not
// reported either: the open base is closed and that is all.
TEST_F(BaseDocumentTest, ExtensionDispatchIsExactAndUnknownTypesAreNotRead)
{
    struct Case { const char *name; int type; };
    for (const Case c : {Case{"x.pgv", btPgv}, Case{"x.pdb", btPdb}, Case{"x.vdr", btVdr},
                         Case{"BASE.PGV", -1}, Case{"draws.txt", -1}, Case{"noext", -1}}) {
        SCOPED_TRACE(c.name);
        formats.reads.clear();
        ui.ClearStatus();
        EXPECT_TRUE(doc.OpenBase(MakeFile(c.name)));
        if (c.type < 0) {
            EXPECT_TRUE(formats.reads.empty());
            EXPECT_EQ(ui.status[1], "");
            EXPECT_EQ(ui.status[2], "");
            EXPECT_FALSE(formats.TableOpen());
        } else {
            ASSERT_EQ(formats.reads.size(), 1u);
            EXPECT_EQ(formats.reads[0].first, c.type);
            EXPECT_EQ(doc.BaseType(), c.type);
        }
    }
}

TEST_F(BaseDocumentTest, ReaderErrorShowsRawTextAndKeepsTheBaseOpen)
{
    formats.readFails = true;
    const std::string f = MakeFile("bad.pgv");
    ui.openChoice = f;
    doc.OpenCommand();

    EXPECT_TRUE(doc.BaseReadError());
    EXPECT_EQ(ui.rawViews, std::vector<std::string>{f});
    EXPECT_EQ(ui.status[1], "File open error");
    // The reader's reason reaches the user.
    EXPECT_EQ(ui.messages, std::vector<std::string>{"File open error: bad line"});
    EXPECT_TRUE(formats.TableOpen());
    EXPECT_EQ(view.shown, 1);

    // Every save of such a base asks first; No writes nothing.
    ui.answers = {TAnswer::No};
    doc.SaveCommand();
    EXPECT_EQ(ui.questions.back(), "Error during work, Save anyway?");
    EXPECT_TRUE(formats.writes.empty());
    ui.answers = {TAnswer::Yes};
    doc.SaveCommand();
    EXPECT_EQ(formats.writes.size(), 1u);

    // The next open command clears the error state.
    formats.readFails = false;
    ui.openChoice = MakeFile("good.pgv");
    doc.OpenCommand();
    EXPECT_FALSE(doc.BaseReadError());
}

TEST_F(BaseDocumentTest, UnreadableFileIsReportedAndDialogCancelDoesNothing)
{
    ui.openChoice = (dir / "missing.pgv").string();
    doc.OpenCommand();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("missing.pgv"), std::string::npos);
    EXPECT_TRUE(formats.reads.empty());

    ui.openChoice.reset();
    doc.OpenCommand();
    EXPECT_TRUE(formats.reads.empty());
    EXPECT_EQ(ui.messages.size(), 1u);
}

// A base of a prepared folder that is no file (a pipe, a link to an endless
// device, a folder) is refused at once, never waited on or read without end.
TEST_F(BaseDocumentTest, WhatIsNoFileIsRefusedWithoutWaiting)
{
    ASSERT_EQ(::mkfifo((dir / "pipe.pgv").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero.pdb");
    fs::create_directories(dir / "folder.vdr");
    for (const std::string name : {"pipe.pgv", "zero.pdb", "folder.vdr"}) {
        SCOPED_TRACE(name);
        ui.messages.clear();
        ui.openChoice = (dir / name).string();
        doc.OpenCommand();
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].find("Cannot read file"), std::string::npos) << ui.messages[0];
        EXPECT_TRUE(formats.reads.empty());
    }
}

TEST_F(BaseDocumentTest, RecentFileOpensWithoutDialogUnlessDeleted)
{
    const std::string f = MakeFile("recent.pgv");
    doc.OpenCommand(f);
    EXPECT_EQ(ui.openDialogs, 0);
    EXPECT_EQ(formats.reads.size(), 1u);

    fs::remove(f);
    ui.openChoice.reset();
    doc.OpenCommand(f);
    EXPECT_EQ(ui.openDialogs, 1);
}

TEST_F(BaseDocumentTest, OpeningAnotherBaseAsksOnceBeforeReading)
{
    OpenModified();
    ui.answers = {TAnswer::Yes};
    EXPECT_TRUE(doc.OpenBase(MakeFile("b.pgv")));
    EXPECT_EQ(ui.questions, std::vector<std::string>{"Save Changes?"});
    EXPECT_EQ(formats.questionsAtRead, 1u);
    EXPECT_EQ(formats.writes.size(), 1u);
    EXPECT_EQ(formats.writes[0].second, (dir / "a.pgv").string());
}

TEST_F(BaseDocumentTest, FailedSaveOnCloseKeepsTheBaseOpen)
{
    const std::string a = OpenModified();
    formats.writeFails = true;

    ui.answers = {TAnswer::Yes};
    EXPECT_FALSE(doc.CloseBase());
    EXPECT_TRUE(formats.TableOpen());
    EXPECT_TRUE(doc.BaseModified());
    EXPECT_EQ(ui.status[2], "Error while saving to file: disk full");
    EXPECT_EQ(ui.status[1], "Data not saved!");

    // Nor does opening another base lose the edits.
    ui.answers = {TAnswer::Yes};
    EXPECT_FALSE(doc.OpenBase(MakeFile("b.pgv")));
    EXPECT_EQ(doc.CurrentBaseFile(), a);
    EXPECT_EQ(formats.reads.size(), 1u);

    // No closes without saving.
    ui.answers = {TAnswer::No};
    EXPECT_TRUE(doc.CloseBase());
    EXPECT_FALSE(formats.TableOpen());
    EXPECT_FALSE(doc.BaseModified());
    EXPECT_EQ(view.closed, 2); // the first open, then this close; the refused open closed nothing
}

TEST_F(BaseDocumentTest, ClosingTheWindowOffersCancel)
{
    OpenModified();
    ui.answers = {TAnswer::Cancel};
    EXPECT_FALSE(doc.CloseBase(true));
    EXPECT_TRUE(formats.TableOpen());
    EXPECT_TRUE(doc.BaseModified());

    ui.answers = {TAnswer::Yes};
    EXPECT_TRUE(doc.CloseBase(true));
    EXPECT_EQ(formats.writes.size(), 1u);
}

TEST_F(BaseDocumentTest, ADrawBeingTypedIsPostedBeforeTheCloseAsks)
{
    formats.afterPost = [&] { doc.SetModified(true); };
    const std::string f = MakeFile("a.pgv");
    ASSERT_TRUE(doc.OpenBase(f));
    // Posted, so the unmodified base is asked about and saved.
    formats.edit = FakeFormats::pendingEdit;
    ui.answers = {TAnswer::Yes};
    EXPECT_TRUE(doc.CloseBase());
    EXPECT_EQ(ui.questions, std::vector<std::string>{"Save Changes?"});
    EXPECT_EQ(formats.writes.size(), 1u);

    // A draw that cannot be posted keeps the base open, and says why.
    ASSERT_TRUE(doc.OpenBase(f));
    formats.edit = FakeFormats::badEdit;
    EXPECT_FALSE(doc.CloseBase());
    EXPECT_TRUE(formats.TableOpen());
    EXPECT_EQ(ui.messages.back(), "'31.02.2004' is not a valid date");
    EXPECT_EQ(ui.questions.size(), 1u);
    formats.edit = FakeFormats::noEdit;
}

TEST_F(BaseDocumentTest, CloseAsksOnlyForAnOpenModifiedBase)
{
    doc.OpenBase(MakeFile("a.pgv"));
    EXPECT_TRUE(doc.CloseBase()); // unmodified: no question (a question would throw)
    // Edits reported after the close have no table behind them: nothing to
    // save, and the last file must not be overwritten.
    doc.SetModified(true);
    EXPECT_TRUE(doc.CloseBase());
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_TRUE(formats.writes.empty());
    EXPECT_EQ(doc.CurrentBaseFile(), (dir / "a.pgv").string()); // kept after close
}

TEST_F(BaseDocumentTest, SaveWritesByTypeAndReportsFailures)
{
    doc.OpenBase(MakeFile("a.pgv"));
    doc.SetModified(true);
    doc.SaveCommand();
    ASSERT_EQ(formats.writes.size(), 1u);
    EXPECT_EQ(formats.writes[0], std::make_pair(int(btPgv), (dir / "a.pgv").string()));
    EXPECT_FALSE(doc.BaseModified());
    EXPECT_EQ(ui.status[0], "Saved");

    struct Case { int type; bool throws; const char *panel1; const char *panel2; };
    for (const Case c : {Case{btPdb, false, "Data not saved!", ""},
                         Case{7, false, "Data not saved!", "Unknow file type"},
                         Case{btPgv, true, "Data not saved!", "Error while saving to file: disk full"}}) {
        SCOPED_TRACE(c.type);
        ui.ClearStatus();
        doc.SetModified(true);
        doc.SetBaseType(c.type);
        formats.writeFails = c.throws;
        doc.SaveCommand();
        EXPECT_EQ(ui.status[1], c.panel1);
        EXPECT_EQ(ui.status[2], c.panel2);
        EXPECT_TRUE(doc.BaseModified());
    }
}

TEST_F(BaseDocumentTest, CommandsWithoutBaseSayBaseNotOpen)
{
    doc.SaveCommand();
    EXPECT_EQ(ui.status[1], "Base not open");
    ui.ClearStatus();
    doc.SaveAsCommand();
    EXPECT_EQ(ui.status[1], "Base not open");
    ui.ClearStatus();
    doc.RawViewCommand();
    EXPECT_EQ(ui.status[1], "Base not open");
    EXPECT_TRUE(ui.rawViews.empty());
    EXPECT_TRUE(formats.writes.empty());

    doc.ShowStatus("x", 7); // outside the bar: panel 1
    EXPECT_EQ(ui.status[1], "x");
}

TEST_F(BaseDocumentTest, SaveAsNamesAndTypes)
{
    struct Case { const char *chosen; int filter; int startType; const char *file; int type; };
    const Case cases[] = {
        {"new", 1, btVdr, "new.pgv", btPgv},
        {"draws.txt", 1, btVdr, "draws.txt", btPgv}, // any extension is kept as typed
        {"new", 2, btPgv, "new.vdr", btVdr},
        {"plain", 3, btPgv, "plain", btPgv},          // all files: type stays, nothing added
        {"plain", 3, btPdb, "plain", btPdb},
        {"x.PGV", 3, btVdr, "x.PGV", btVdr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        formats.writes.clear();
        ui.messages.clear();
        doc.OpenBase(MakeFile("a.pgv"));
        doc.SetBaseType(c.startType);
        ui.saveChoice = TChosenFile{(dir / c.chosen).string(), c.filter};
        doc.SaveAsCommand();
        const std::string expected = (dir / c.file).string();
        if (c.type == btPdb) {
            // A .pdb base has no writer: nothing written, nothing renamed.
            EXPECT_TRUE(formats.writes.empty());
            EXPECT_EQ(doc.CurrentBaseFile(), (dir / "a.pgv").string());
            EXPECT_EQ(ui.status[1], "Data not saved!");
            continue;
        }
        ASSERT_EQ(formats.writes.size(), 1u);
        EXPECT_EQ(formats.writes[0], std::make_pair(c.type, expected));
        EXPECT_EQ(doc.CurrentBaseFile(), expected);
        EXPECT_EQ(doc.BaseType(), c.type);
        EXPECT_EQ(view.recent, expected);
        EXPECT_EQ(ui.messages, std::vector<std::string>{"It is recommended close and anew open this new file"});
    }
}

TEST_F(BaseDocumentTest, FailedSaveAsKeepsNameTypeAndRecentFile)
{
    const std::string a = MakeFile("a.pgv");
    doc.OpenBase(a);
    formats.writeFails = true;
    ui.saveChoice = TChosenFile{(dir / "b").string(), 2};
    doc.SaveAsCommand();
    EXPECT_EQ(doc.CurrentBaseFile(), a);
    EXPECT_EQ(doc.BaseType(), btPgv);
    EXPECT_EQ(view.recent, a);
    EXPECT_EQ(ui.status[1], "Data not saved!");
    EXPECT_EQ(ui.status[2], "Error while saving to file: disk full");
    EXPECT_TRUE(ui.messages.empty());

    // Cancel in the dialog writes nothing.
    formats.writeFails = false;
    ui.saveChoice.reset();
    doc.SaveAsCommand();
    EXPECT_TRUE(formats.writes.empty());

    // A save that succeeds then takes back what the failed one said.
    for (const bool saveAs : {true, false}) {
        SCOPED_TRACE(saveAs);
        formats.writeFails = true;
        doc.SaveCommand();
        ASSERT_EQ(ui.status[1], "Data not saved!");
        formats.writeFails = false;
        ui.saveChoice = TChosenFile{(dir / "c").string(), 1};
        saveAs ? doc.SaveAsCommand() : doc.SaveCommand();
        EXPECT_EQ(ui.status[0], "Saved");
        EXPECT_EQ(ui.status[1], "");
        EXPECT_EQ(ui.status[2], "");
    }
}

TEST(TextFiles, SaveReplacesWholeFilesAndLeavesNoTemporaries)
{
    testsupport::TempDir temp("prognovik_textfile");
    const fs::path &dir = temp.path();
    const auto entries = [&dir] {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string f = (dir / "base.pgv").string();
    SaveTextFile(f, "long old contents\r\n");
    SaveTextFile(f, "new\r\n");
    EXPECT_EQ(LoadTextFile(f), "new\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"base.pgv"});

    // No temporary file can be made in a folder that is not there.
    EXPECT_THROW(SaveTextFile((dir / "no/such/folder/x.pgv").string(), "x"), std::runtime_error);

    // The temporary file is written, but the rename over the target fails (a
    // folder with something in it holds the name): the error is raised, the
    // target stays as it was and the temporary file is gone.
    const fs::path blocked = dir / "blocked.pgv";
    fs::create_directories(blocked / "inside");
    EXPECT_THROW(SaveTextFile(blocked.string(), "x\r\n"), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"base.pgv", "blocked.pgv"}));
    EXPECT_EQ(LoadTextFile(f), "new\r\n");

    // A replaced file keeps its permissions.
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    SaveTextFile(f, "newer\r\n");
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A read-only base is not replaced, and the message says why.
    fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    try {
        SaveTextFile(f, "lost\r\n");
        ADD_FAILURE() << "saved over a read-only file";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file " + f + ": the file is read-only");
    }
    EXPECT_EQ(LoadTextFile(f), "newer\r\n");

    EXPECT_EQ(FileExtension("/a.b/c"), "");
    EXPECT_EQ(FileExtension("/a/c.tar.pgv"), ".pgv");
    EXPECT_EQ(SplitTextLines("a\r\n\r\nb\n"), (std::vector<std::string>{"a", "", "b"}));
    // The text held once splits into the same lines.
    for (const std::string text : {"", "a", "a\r\n", "a\r\n\r\nb\n", "a\n\nb\r", "\r\r\n\n", "x\ry\r\nz"})
        EXPECT_EQ(TTextLines(text).Lines(), SplitTextLines(text)) << text;
}

} // namespace

namespace {

// Lines left in their file, walked block by block (the walk reads 256 KiB
// at a time) or read in whole, are the lines of the same text held in
// memory; a missing file fails when named, a folder too.
TEST(TextFiles, LinesLeftInTheFileAreTheLinesOfItsText)
{
    testsupport::TempDir temp("prognovik_textlines");
    const std::string file = (temp.path() / "lines.pgv").string();
    const std::string block(256 * 1024 - 1, 'x');
    const std::string texts[] = {"", "a", "a\r\n", "a\r\n\r\nb\n", "a\n\nb\r", "\r\r\n\n", "x\ry\r\nz",
                                 // CR LF, CR and a line's text across the end of a block
                                 block + "\r\nb\r", block + "\r\r\n", block + "ab\ncd", block.substr(1) + "\r\n"};
    for (const std::string &text : texts) {
        std::ofstream(file, std::ios::binary) << text;
        const std::vector<std::string> want = TTextLines(text).Lines();
        const TTextLines lines = TTextLines::OfFile(file, "cannot open", "cannot read");
        std::vector<std::string> walked;
        lines.ForEachLine([&](std::size_t i, std::string_view line) {
            EXPECT_EQ(i, walked.size());
            walked.emplace_back(line);
            return true;
        });
        EXPECT_EQ(walked, want) << text.size();
        // Walked in pieces, each split as lines are: the same lines; every
        // piece but the last ends with a line end, a CR LF never cut.
        for (const TTextLines &source : {lines, TTextLines(text)}) {
            std::vector<std::string> split;
            std::string joined;
            source.ForEachPiece([&](std::string_view piece, bool oneLine) {
                EXPECT_FALSE(oneLine);
                EXPECT_FALSE(piece.empty());
                if (!joined.empty()) {
                    EXPECT_TRUE(joined.back() == '\n' || (joined.back() == '\r' && piece.front() != '\n'))
                        << joined.size();
                }
                joined += piece;
                for (TTextLines::TPieceLines pieceLines(piece); !pieceLines.Done();)
                    split.emplace_back(pieceLines.Next());
                return true;
            });
            EXPECT_EQ(joined, text);
            EXPECT_EQ(split, want) << text.size();
        }
        // A walk may stop early; the text read in whole gives the same lines.
        std::size_t seen = 0;
        lines.ForEachLine([&](std::size_t, std::string_view) { return ++seen < 2; });
        EXPECT_EQ(seen, std::min<std::size_t>(want.size(), 2));
        EXPECT_EQ(lines.Lines(), want);
        EXPECT_EQ(lines.size(), want.size());
    }
    // Lines given one by one come as pieces of one line each, line breaks
    // and all.
    std::vector<std::pair<std::string, bool>> pieces;
    TTextLines({"a\rb", "", "c"}).ForEachPiece([&](std::string_view piece, bool oneLine) {
        pieces.emplace_back(piece, oneLine);
        return true;
    });
    EXPECT_EQ(pieces, (std::vector<std::pair<std::string, bool>>{{"a\rb", true}, {"", true}, {"c", true}}));
    EXPECT_THROW(TTextLines::OfFile((temp.path() / "none.pgv").string(), "cannot open", "cannot read"),
                 std::runtime_error);
    try {
        TTextLines::OfFile(temp.path().string(), "cannot open", "cannot read");
        ADD_FAILURE() << "a folder opened as lines";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "cannot read");
    }
}

} // namespace
