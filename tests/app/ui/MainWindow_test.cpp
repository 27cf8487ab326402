// The main window under the offscreen platform: its named controls, and the
// base commands driven through its menu with scripted dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QRadioButton>
#include <QTest>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QRegularExpression>

#include "app/ui/uniCreatePGVBase.h"
#include "app/ui/OptionsPage.h"
#include "components/ui/CheckListBox.h"
#include "components/ui/DropDownEdits.h"
#include "components/ui/SpeedButton.h"
#include "platform/qt/DataSetModel.h"
#include "components/ui/TextEditor.h"
#include "components/DateUtils.h"
#include "components/ui/DrawUtilsQt.h"
#include "components/ui/DropDownEdits.h"

#include "MainWindowFixture.h"

namespace {

// An editor window whose unsaved-changes question is answered Cancel.
class StubbornEditor : public TEditForm {
public:
    using TEditForm::TEditForm;
    // Counts the unsaved-changes questions put to this editor, so a test can check that one
    // refused close asked exactly once.
    int asked = 0;

protected:
    // Answers Cancel every time, so an editor holding modified text refuses to close, and that
    // refusal in turn makes main->close() return false.
    QMessageBox::StandardButton AskSaveChanges(const QString &) override
    {
        ++asked;
        return QMessageBox::Cancel;
    }
};

// Questions not scripted are cancelled; its editor windows are stubborn.
class EditorMain : public ScriptedMain {
public:
    EditorMain(const QString &folder, TMainBaseFormats &formats) : ScriptedMain(folder, formats)
    {
        otherAnswer = TAnswer::Cancel;
    }
    // Every editor window the main window opens, from the raw view or after a read error, is
    // therefore a StubbornEditor, which lets the tests cast what findChild returns.
    TEditForm *CreateEditForm() override { return new StubbornEditor(this); }
};

// Each test gets a fresh EditorMain over the fixture's folder and formats, and TearDown destroys
// it.
class MainWindowTest : public ProgramFolderTest {
protected:
    EditorMain *main = nullptr;

    void SetUp() override { CreateMain(); }
    // Kept apart from SetUp so a test can delete the window, write files into the folder, and
    // build a new one that reads them as it is constructed.
    void CreateMain() { main = new EditorMain(dir.path(), formats); }
    void TearDown() override
    {
        // Queues No so that any save question raised while the window is destroyed gets that
        // answer instead of the Cancel default set in EditorMain.
        main->answers = {TAnswer::No};
        delete main;
    }
};

// Each name must match exactly one descendant object, so a missing control and a duplicated name
// both fail, and the name is printed with the failure.
TEST_F(MainWindowTest, HoldsEveryNamedControl)
{
    const char *names[] = {
        "mnuTable", "OpenMain", "N7", "mnuSave", "mnuSaveAs", "N1", "CloseMain", "N2", "Exit1",
        "mnuTableEdit", "mnuEdit", "N5", "mnuInsert", "mnuDelete", "mnuClear", "N3", "mnuCheckBase",
        "mnuRawView", "N4", "mnuCreateNewPGV", "mnuOptions", "mnuSizeReset", "mnuLang", "mnuHelp",
        "mnuProgInfo", "PageControlMain", "pnlTeach", "cpnlCheck", "cpnlCompare", "PageControlTable",
        "tsTable", "tsOptions", "tsDatePrognoz", "sbarStatus", "DBGridMain", "rbtnNormalized", "rbtnBinary",
        "rbtnSingle", "rbtnUseDraw", "rbtnUseDrawDate", "rbtnUseOnlyDate", "speInputDraw", "btnApplyDraw",
        "seYearFromNeuro", "seDrawFromNeuro", "sbtnFindFromNeuro", "seYearToNeuro", "seDrawToNeuro",
        "sbtnFindToNeuro", "cbxUseTest", "seYearFromNeuroTest", "seDrawFromNeuroTest", "seYearToNeuroTest",
        "seDrawToNeuroTest", "btnINIt", "MemoIn", "MemoOut", "tbrAlpha", "sttAlpha", "edtMomentum",
        "edtTeachRate", "edtIdentError", "cbxEpoch", "speEpochCount", "cbxMaxTeachError",
        "edtMaxTeachErrorValue", "cbxMidTeachError", "edtMidTeachErrorValue", "cbxTeachIdent",
        "speTeachIdentValue", "cbxMaxTestError", "edtMaxTestErrorValue", "cbxMidTestError",
        "edtMidTestErrorValue", "cbxTestIdent", "speTestIdentValue", "cbxUseTestCoinNum", "speTestCoinNum",
        "speLayers", "stgNeuronsInLayer", "speInNeuron", "speOutNeuron", "btnApply", "btnNetSave",
        "btnNetLoad", "btnTune", "btnWeightCount", "PBar", "speNorm", "speYearCheckIn", "speDrawCheckIn",
        "sbtnFindCheckIn", "btnPrognoz", "speCycle", "btnCycle", "speCont", "btnBatch", "btnStop",
        "btnContStart", "cbxAnyVariants", "cbxOneVariant", "spePickCount", "speAllowCoin",
        "speNumInVariantGreat", "speNumInVariantLess", "lblTotalPick", "lblAllPick", "lblOutAllResultArray",
        "btnShowOutResultArray", "btnClearOutResultArray", "btnClearAllResult", "deDatePrognoz",
        "sbtnPrevDate", "sbtnNextDate", "btnPrognozDate", "seYearFromCheck", "seDrawFromCheck",
        "seFindFromCheck", "seYearToCheck", "seDrawToCheck", "seFindToCheck", "seNumOfCoins", "cbxCompareAll",
        "btnCompare", "btnCompareOutCum", "btnBeginTeach", "btnContinueTeach", "prbEpoch", "sttEpoch",
        "lblCumEpoch", "sttError", "sttErrorTest", "sttLastError", "cbxCheckEpoch", "speCheckEpoch",
        "cbxResetIfNooStop", "speIfNooStopEpoch", "rbtnIdle", "rbtnNormal", "rbtnHigh", "btnPriorityApply",
        "lblPriority", "Memo", "memCheck", "memoCompare", "tmAutoSaveTimer", "frmCreatePGVBase"};
    for (const char *name : names) {
        // findChildren searches the whole tree by default, so controls on nested pages and panels
        // are found as well.
        const auto found = main->findChildren<QObject *>(QString::fromLatin1(name));
        EXPECT_EQ(found.size(), 1) << name;
    }
    EXPECT_EQ(main->objectName(), QStringLiteral("FormMain"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Prognovik"));
    EXPECT_EQ(main->mnuTable->title(), QStringLiteral("&База"));
    // With no base open the close command is off; OpenSaveCloseThroughTheMenu shows it turning on
    // after an open.
    EXPECT_FALSE(main->CloseMain->isEnabled());
    EXPECT_EQ(main->Exit1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
    // The forecast-by-date page starts hidden; ForecastByDateRunsOnlyOnADateTheUserGave has to
    // make it visible itself.
    EXPECT_FALSE(main->PageControlMain->isTabVisible(main->PageControlMain->indexOf(main->tsDatePrognoz)));
    // Panel 0 carries the base state (Unmodified, Modified, Saved) and panel 1 carries errors, as
    // the later StatusText(0) and StatusText(1) checks show.
    EXPECT_EQ(main->sbarPanels[0]->minimumWidth(), 60);
    EXPECT_EQ(main->sbarPanels[1]->minimumWidth(), 300);
    EXPECT_EQ(main->sbarPanels[2]->minimumWidth(), 50);
}

TEST_F(MainWindowTest, SpeedButtonsAreTheSevenWindowlessOnesAndTheRestArePushButtons)
{
    QStringList speed;
    for (TExSpeedButton *b : main->findChildren<TExSpeedButton *>()) {
        if (b->objectName().isEmpty())
            continue; // the date edit's own button and its calendar's
        speed << b->objectName();
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(b->Transparent());
        // A speed button is flat exactly when its caption is "...", and has a frame otherwise.
        EXPECT_EQ(b->Flat(), b->Caption() == QStringLiteral("..."));
    }
    // Sorted so that the comparison does not depend on the order in which findChildren returns the
    // buttons.
    speed.sort();
    EXPECT_EQ(speed, (QStringList{"sbtnFindCheckIn", "sbtnFindFromNeuro", "sbtnFindToNeuro", "sbtnNextDate",
                                  "sbtnPrevDate", "seFindFromCheck", "seFindToCheck"}));
    // Any button whose name starts with "btn" must be an ordinary push button, never one of the
    // speed buttons above.
    for (QAbstractButton *b : main->findChildren<QAbstractButton *>(QRegularExpression(QStringLiteral("^btn"))))
        EXPECT_TRUE(qobject_cast<QPushButton *>(b)) << b->objectName().toStdString();

    // A click still runs the command, and Tab passes the buttons by.
    main->show();
    main->PageControlMain->setCurrentWidget(main->tsDatePrognoz);
    // Worked dates: 1 March 2005 plus one day is 2 March; two steps back give 28 February, because
    // 2005 is not a leap year.
    main->deDatePrognoz->SetDate(EncodeDate(2005, 3, 1));
    main->sbtnNextDate->Click();
    EXPECT_EQ(main->deDatePrognoz->Date(), EncodeDate(2005, 3, 2));
    main->sbtnPrevDate->Click();
    main->sbtnPrevDate->Click();
    EXPECT_EQ(main->deDatePrognoz->Date(), EncodeDate(2005, 2, 28));
    main->hide();
}

// Three draws of a 6-of-49 game named "Лото" (CP1251).
const QByteArray ThreeDraws = "[Options Start]\r\n[GameName=\xCB\xEE\xF2\xEE]\r\n[DrawingDates=Wed,Sat]\r\n"
                              "[NumberOfBalls1=6]\r\n[NumberOfBalls2=0]\r\n[EndOfBalls1=49]\r\n[Options End]\r\n"
                              "[Game Data Start]\r\n"
                              "3.1.2004;2004;1;1;2;3;4;5;6\r\n"
                              "7.1.2004;2004;2;7;8;9;10;11;12\r\n"
                              "10.1.2004;2004;3;13;14;15;16;17;18\r\n"
                              "[Game Data End]\r\n";

// Uses EXPECT rather than ASSERT because ASSERT cannot return from a function that yields a value.
// If the open fails, readAll returns an empty array and the caller's comparison fails instead.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST_F(MainWindowTest, OpenSaveCloseThroughTheMenu)
{
    const QString base = WriteBase("draws.pgv", ThreeDraws);
    // The scripted answer of the open dialog; triggering the action runs the same command as the
    // menu item.
    main->openChoice = base.toStdString();
    main->OpenMain->trigger();

    // The caption joins the game name with the first and last draws read from ThreeDraws: draw 1
    // of 2004 through draw 3 of 2004.
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Prognovik - Лото :: с 1 тиража 2004 года по 3 тираж 2004 года"));
    EXPECT_EQ(main->dsMain->rowCount(), 3);
    // Nine columns match the nine fields of each data line: date, year, draw number and six balls.
    EXPECT_EQ(main->dsMain->columnCount(), 9);
    EXPECT_EQ(main->dsMain->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дата"));
    EXPECT_EQ(main->StatusText(0), QStringLiteral("Unmodified"));
    EXPECT_FALSE(main->OpenMain->isEnabled());
    EXPECT_TRUE(main->CloseMain->isEnabled());
    EXPECT_TRUE(main->mnuRawView->isEnabled());
    ASSERT_NE(main->mnuRecentFile, nullptr);
    // The recent-file item keeps the full path in its status tip, and that path is what reopens
    // the file later.
    EXPECT_EQ(main->mnuRecentFile->statusTip(), base);
    EXPECT_EQ(main->mnuTable->actions().indexOf(main->mnuRecentFile), 9);

    // A change on the options page makes the base modified; Save writes it.
    auto *name = main->tsOptions->findChild<QLineEdit *>(QStringLiteral("edtGameName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Лото"));
    // Editing the game name on the options page is enough to mark the base modified; no grid cell
    // has to change.
    name->setText(QStringLiteral("Лото 2"));
    EXPECT_TRUE(main->Document().BaseModified());
    EXPECT_EQ(main->StatusText(0), QStringLiteral("Modified"));
    main->mnuSave->trigger();
    EXPECT_EQ(main->StatusText(0), QStringLiteral("Saved"));
    EXPECT_FALSE(main->Document().BaseModified());
    const QByteArray saved = ReadFile(base);
    // The edited name is written back in the file's own encoding with the suffix added, and the
    // draw lines keep their CRLF endings through to the end marker.
    EXPECT_TRUE(saved.contains("[GameName=\xCB\xEE\xF2\xEE 2]\r\n"));
    EXPECT_TRUE(saved.contains("10.1.2004;2004;3;13;14;15;16;17;18\r\n[Game Data End]"));

    // Training goes with the base, whatever patterns it had.
    main->btnBeginTeach->setEnabled(true);
    main->btnContinueTeach->setEnabled(true);
    main->CloseMain->trigger();
    EXPECT_TRUE(main->questions.empty()); // saved: nothing to ask
    EXPECT_TRUE(main->OpenMain->isEnabled());
    EXPECT_FALSE(main->CloseMain->isEnabled());
    EXPECT_FALSE(main->btnBeginTeach->isEnabled());
    EXPECT_FALSE(main->btnContinueTeach->isEnabled());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Prognovik"));
    EXPECT_EQ(main->dsMain->columnCount(), 0);
    EXPECT_TRUE(name->text().isEmpty());

    // The recent-file item opens its file again without a dialog; a second
    // open keeps a single recent item.
    main->openChoice.reset();
    // With no scripted file left, the reopen can only take its path from the recent item itself.
    main->mnuRecentFile->trigger();
    EXPECT_EQ(main->dsMain->rowCount(), 3);
    // Ten actions after the second open means the existing recent item was reused, not joined by
    // another.
    EXPECT_EQ(main->mnuTable->actions().size(), 10);

    // A double click on the status bar clears it.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    // The double click goes straight to the status bar widget; panel 0 must be empty afterwards.
    QCoreApplication::sendEvent(main->statusBar(), &dbl);
    EXPECT_TRUE(main->StatusText(0).isEmpty());
}

TEST_F(MainWindowTest, OpensTheSampleBase)
{
    main->OpenBase(QStringLiteral(PROGNOVIK_SOURCE_DIR "/data/Database/sportloto649.pgv"));
    // 209 rows run from draw 1 of 2004 to draw 105 of 2005, which leaves 104 draws for 2004.
    EXPECT_EQ(main->dsMain->rowCount(), 209);
    EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("с 1 тиража 2004 года по 105 тираж 2005 года")));
    EXPECT_FALSE(main->Document().BaseReadError());
}

TEST_F(MainWindowTest, OpeningABaseRestsTheApplyButtonsAndEmptiesTheCumulativeResults)
{
    // NetIsChanged enables the Apply buttons; the open must turn them off again and drop the
    // cumulative results along with their label.
    main->NetIsChanged();
    main->Neuro().CumulativeResults = {{1, 2, 3, 4, 5, 6}};
    main->lblOutAllResultArray->setText(QStringLiteral("0"));
    main->OpenBase(WriteBase("draws.pgv", ThreeDraws));
    EXPECT_FALSE(main->btnApply->isEnabled());
    EXPECT_FALSE(main->btnApplyDraw->isEnabled());
    EXPECT_TRUE(main->Neuro().CumulativeResults.empty());
    EXPECT_TRUE(main->lblOutAllResultArray->text().isEmpty());
}

TEST_F(MainWindowTest, ReadErrorShowsTheRawTextAndTheDrawsBefore)
{
    QByteArray broken = ThreeDraws;
    broken.replace("7.1.2004", "31.2.2004");
    main->OpenBase(WriteBase("broken.pgv", broken));
    EXPECT_TRUE(main->Document().BaseReadError());
    EXPECT_EQ(main->StatusText(1), QStringLiteral("File open error"));
    ASSERT_EQ(main->messages.size(), 1u);
    EXPECT_EQ(main->messages[0].rfind("File open error: Line 10 \"31.2.2004;", 0), 0u) << main->messages[0];
    // Only the draw before the bad line is loaded.
    EXPECT_EQ(main->dsMain->rowCount(), 1);
    // The read error also opens one editor window over the raw file, titled with its file name.
    const auto editors = main->findChildren<TEditForm *>();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_EQ(editors[0]->windowTitle(), QStringLiteral("broken.pgv"));

    // Saving such a base asks first.
    main->answers = {TAnswer::No};
    main->mnuSave->trigger();
    EXPECT_EQ(main->questions, std::vector<std::string>{"Error during work, Save anyway?"});
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("broken.pgv"))), broken);
}

TEST_F(MainWindowTest, FileThatHoldsNoBaseIsSaidSoAndShowsNoOldGame)
{
    // Two files hold no base: an empty one and one with stray bytes. Each round opens a good base
    // first, so a game name left over from it would show in the caption if it were not cleared.
    for (const QByteArray &text : {QByteArray(), QByteArray("\x01\x02 not a base\r\n")}) {
        // Straight from a base with a game of its own.
        main->OpenBase(WriteBase("draws.pgv", ThreeDraws));
        ASSERT_FALSE(main->Formats().DrawState().Game.GameName.empty());
        main->messages.clear();
        main->OpenBase(WriteBase("junk.pgv", text));
        EXPECT_TRUE(main->Document().BaseReadError());
        EXPECT_EQ(main->messages, std::vector<std::string>{"File open error: The file holds no draw base"});
        EXPECT_EQ(main->windowTitle(), QStringLiteral("Prognovik :: пустая база"));
        EXPECT_EQ(main->dsMain->rowCount(), 0);
        // Closing resets the window before the next round.
        main->CloseMainClick();
    }
}

TEST_F(MainWindowTest, PdbBaseOpensReadOnlyAndShowsItsGameOnceSavedAsPgv)
{
    // The fixture is copied into the test folder, so Save As later writes lotto.pgv beside the
    // copy.
    QFile::copy(QStringLiteral(PROGNOVIK_FIXTURES "/pdb/lotto.pdb"), dir.filePath(QStringLiteral("lotto.pdb")));
    main->OpenBase(dir.filePath(QStringLiteral("lotto.pdb")));
    EXPECT_FALSE(main->Document().BaseReadError());
    EXPECT_EQ(main->dsMain->rowCount(), 5);
    EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("с 1 тиража 2003 года по 5 тираж 2004 года")));
    // The page shows what a closed base leaves, not the game read.
    EXPECT_EQ(main->tsOptions->Values().speNumberOfBalls2, 0);

    // The path is given without an extension; the check below expects the save to produce
    // lotto.pgv.
    main->saveChoice = TChosenFile{dir.filePath(QStringLiteral("lotto")).toStdString(), 1};
    main->mnuSaveAs->trigger();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("lotto.pgv"))));
    // Only after the save as .pgv does the options page show the game read from the .pdb, with its
    // second ball count and its name.
    EXPECT_EQ(main->tsOptions->Values().speNumberOfBalls2, 1);
    EXPECT_EQ(main->tsOptions->Values().edtGameName, "Sportloto 6 from 49");
}

TEST_F(MainWindowTest, ClosingTheWindowAsksAboutUnsavedChanges)
{
    const QString base = WriteBase("draws.pgv", ThreeDraws);
    main->OpenBase(base);
    main->Document().SetModified(true);
    main->show();

    // Cancel keeps the window open and the table open, and the question is asked only once.
    main->answers = {TAnswer::Cancel};
    EXPECT_FALSE(main->close());
    ASSERT_EQ(main->questions, std::vector<std::string>{"Save Changes?"});
    EXPECT_TRUE(main->Formats().TableOpen());

    // The file on disk is overwritten with junk, so the header check after answering Yes proves
    // that the base really was written back.
    WriteBase("draws.pgv", "changed on disk");
    main->answers = {TAnswer::Yes};
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(ReadFile(base).startsWith("[Options Start]"));
}

TEST_F(MainWindowTest, AnEditorWithUnsavedTextKeepsTheProgramOpen)
{
    main->OpenBase(WriteBase("draws.pgv", ThreeDraws));
    main->show();
    main->mnuRawView->trigger();
    auto *editor = static_cast<StubbornEditor *>(main->findChild<TEditForm *>());
    ASSERT_NE(editor, nullptr);
    editor->Editor()->insertPlainText(QStringLiteral("edit"));

    // The editor is asked before the base: its refusal stops the close while the base question has
    // not been put yet.
    EXPECT_FALSE(main->close());
    EXPECT_EQ(editor->asked, 1);
    EXPECT_TRUE(main->questions.empty()); // the base is not asked about yet

    // Without unsaved text the editor closes with the program.
    editor->Editor()->document()->setModified(false);
    EXPECT_TRUE(main->close());
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(MainWindowTest, CreateBaseDialogWritesAndOpensTheSkeleton)
{
    // The create-base dialog exists as a named child of the main window from the start, with 36 as
    // its default last ball.
    auto *dialog = main->findChild<TfrmCreatePGVBase *>(QStringLiteral("frmCreatePGVBase"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->speEndOfBalls1->value(), 36);
    dialog->edtGameName->setText(QStringLiteral("Лото"));
    dialog->clbxDrawingDates->SetChecked(2, true);
    dialog->clbxDrawingDates->SetChecked(6, true);

    // Cancel in the save dialog writes and opens nothing.
    dialog->btnOKClick();
    EXPECT_FALSE(main->Formats().TableOpen());

    // Answers that make no usable base are refused before the save dialog.
    main->saveChoice = TChosenFile{dir.filePath(QStringLiteral("Database/bad")).toStdString(), 1};
    // Zero balls and a negative last ball are each refused with a message, one per click, and no
    // file is written even though a save path is already scripted.
    dialog->speNumberOfBalls1->setValue(0);
    dialog->btnOKClick();
    ASSERT_EQ(main->messages.size(), 1u);
    EXPECT_EQ(main->messages.back(), "A draw needs at least one ball");
    dialog->speNumberOfBalls1->setValue(6);
    dialog->speEndOfBalls1->setValue(-5);
    dialog->btnOKClick();
    EXPECT_EQ(main->messages.size(), 2u);
    dialog->speEndOfBalls1->setValue(36);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Database/bad.pgv"))));
    EXPECT_FALSE(main->Formats().TableOpen());

    main->saveChoice = TChosenFile{dir.filePath(QStringLiteral("Database/new")).toStdString(), 1};
    // The valid answers write Database/new.pgv and open it as an empty base; the days checked at
    // indexes 2 and 6 become DrawingDays {2, 6}.
    dialog->btnOKClick();
    const QString file = dir.filePath(QStringLiteral("Database/new.pgv"));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(main->Document().CurrentBaseFile(), file.toStdString());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Prognovik - Лото :: пустая база"));
    EXPECT_EQ(main->dsMain->rowCount(), 0);
    const TGameState &game = main->Formats().DrawState().Game;
    EXPECT_EQ(game.NumberOfBalls1, 6);
    EXPECT_EQ(game.StartOfBalls1, 1);
    EXPECT_EQ(game.EndOfBalls1, 36);
    EXPECT_EQ(game.DrawingDays, (std::vector<std::int32_t>{2, 6}));
    // Sixteen CRLF line ends make up the whole skeleton file.
    EXPECT_EQ(ReadFile(file).count("\r\n"), 16);
}

TEST_F(MainWindowTest, RawViewOpensAnEditorWindowOverTheMainWindow)
{
    // Away from the corner the window system would put a new window in.
    main->show();
    main->resize(500, 400);
    // The window is moved 200 by 150 pixels from the top-left of the available area, so a centred
    // editor cannot pass by landing in the default corner.
    main->move(main->screen()->availableGeometry().topLeft() + QPoint(200, 150));
    main->OpenBase(WriteBase("draws.pgv", ThreeDraws));
    main->mnuRawView->trigger();
    main->mnuRawView->trigger();
    const auto editors = main->findChildren<TEditForm *>();
    // Each trigger opens a new editor window rather than raising the one already open.
    ASSERT_EQ(editors.size(), 2); // a new window each time
    EXPECT_EQ(editors[0]->windowTitle(), QStringLiteral("draws.pgv"));
    const QPoint centre = editors[0]->frameGeometry().center();
    // The first editor's centre must lie within 40 pixels, measured as Manhattan distance, of the
    // main window's centre.
    EXPECT_LE((centre - main->frameGeometry().center()).manhattanLength(), 40)
        << centre.x() << "," << centre.y();
}

TEST_F(MainWindowTest, TranslatedFromTheDefaultLanguageFile)
{
    // The window reads the language file only as it is built, so it is deleted, the file is
    // written with WriteBase into the same folder, and CreateMain builds a new one.
    delete main;
    // CP1251: "Открыть базу", "Не изменена".
    WriteBase("russian.lng", "[TRANSLATIONS]\r\n"
                             "FormMain..Caption=Prognovik\r\n"
                             "FormMain.OpenMain.Caption=\xCE\xF2\xEA\xF0\xFB\xF2\xFC \xE1\xE0\xE7\xF3\r\n"
                             "frmCreatePGVBase.btnOK.Caption=Go\r\n"
                             "EditForm.mnuFile.Caption=Files\r\n"
                             "[Messages]\r\n"
                             "Unmodified=\xCD\xE5 \xE8\xE7\xEC\xE5\xED\xE5\xED\xE0\r\n");
    CreateMain();
    EXPECT_EQ(main->OpenMain->text(), QStringLiteral("Открыть базу"));
    // Translations reach the create-base dialog that the main window owns, and, below, the menus
    // of editor windows opened later.
    EXPECT_EQ(main->findChild<TfrmCreatePGVBase *>()->btnOK->text(), QStringLiteral("Go"));

    main->OpenBase(WriteBase("draws.pgv", ThreeDraws));
    // Status texts are translated through the Messages section as well as captions.
    EXPECT_EQ(main->StatusText(0), QStringLiteral("Не изменена"));
    main->mnuRawView->trigger();
    auto *editor = main->findChild<TEditForm *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QMenu *>(QStringLiteral("mnuFile"))->title(), QStringLiteral("Files"));
    // The main window keeps the caption of its open base.
    EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("3 тираж 2004 года")));
}

// The forecast by date, typed as a typist does: a date that does not exist
// is refused as the edit is left and the forecast does not run on it (nor on
// an empty edit); a real date is forecast for.
TEST_F(MainWindowTest, ForecastByDateRunsOnlyOnADateTheUserGave)
{
    QStringList refused;
    // The hook collects refused-value messages so that no dialog appears; it is removed at the end
    // of the test.
    SetControlErrorHook([&](QWidget *, const QString &text) { refused << text; });
    main->rbtnUseOnlyDate->setChecked(true);
    main->PageControlMain->setTabVisible(main->PageControlMain->indexOf(main->tsDatePrognoz), true);
    main->PageControlMain->setCurrentWidget(main->tsDatePrognoz);
    main->show();
    // Under the offscreen platform the window must be active for focus and the Tab key to move
    // between widgets.
    QApplication::setActiveWindow(main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    TDateEdit *edit = main->deDatePrognoz;
    const QString shown = edit->text();
    EXPECT_EQ(shown, QString::fromStdString(DateToStr(CurrentDate()))); // as the grid shows dates

    // Focus is set and events processed before typing; selectAll makes the keys replace the whole
    // text. The keys go to whatever widget holds focus, which may be an inner editor of the date
    // edit, and Tab leaves the edit so that its check runs.
    const auto typeDate = [&](const QString &keys) {
        edit->setFocus();
        QApplication::processEvents();
        edit->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), keys);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
    };
    // Status and messages are cleared first, so only what this click produced counts.
    const auto forecast = [&] {
        main->ClearStatus();
        main->messages.clear();
        const std::size_t before = main->Neuro().CumulativeResults.size();
        main->btnPrognozDate->click();
        QApplication::processEvents();
        // A forecast that ran added a result or said why it could not.
        return main->Neuro().CumulativeResults.size() > before ||
               main->StatusText(1) == QStringLiteral("Predict error");
    };

    // The shown date begins with day and month, so replacing its first five characters gives 31
    // February of the current year.
    const QString impossible = QString(shown).replace(0, 5, QStringLiteral("31.02"));
    typeDate(impossible);
    EXPECT_EQ(refused, QStringList{QStringLiteral("''%1'' is not a valid date").arg(impossible)});
    // After the refusal, focus stays on the date edit instead of passing on with the Tab.
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_FALSE(forecast());
    EXPECT_TRUE(main->messages.empty()); // said once, as the edit was left

    // An empty edit is said by the forecast itself.
    edit->setFocus();
    edit->clear();
    EXPECT_FALSE(forecast());
    ASSERT_EQ(main->messages.size(), 1u);
    // An empty edit still holds its mask of spaces and dots, and that text is what the message
    // quotes.
    EXPECT_EQ(main->messages[0], "''  .  .    '' is not a valid date"); // what the edit holds

    refused.clear();
    // 1 March of the current year always exists, so it is accepted and kept exactly as typed.
    const QString real = QString(shown).replace(0, 5, QStringLiteral("01.03"));
    typeDate(real);
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(edit->text(), real);
    // Either a result is added or the status reports a predict error; either one shows that the
    // forecast ran on the date.
    EXPECT_TRUE(forecast());
    SetControlErrorHook(nullptr);
}

} // namespace
