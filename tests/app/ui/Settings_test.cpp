// The main window's life cycle under the offscreen platform: first start
// without a settings file, restart with the settings of the last run, a
// program folder that cannot be written, closing with a pending edit, the
// priority box and the options dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include <cerrno>

#include "app/model/Settings.h"
#include "components/IniStore.h"
#include "app/ui/uniOptions.h"
#include "components/ui/BrowseFolderDlg.h"
#include "components/ui/DropDownEdits.h"

#include "MainWindowFixture.h"

namespace {

// Sets up a base with an options section and three draws of six balls each. The unwritable-folder
// test also uses it to check that the file on disk is still these exact bytes.
const QByteArray ThreeDraws = "[Options Start]\r\n[GameName=Lotto]\r\n[DrawingDates=Wed,Sat]\r\n"
                              "[NumberOfBalls1=6]\r\n[NumberOfBalls2=0]\r\n[EndOfBalls1=49]\r\n[Options End]\r\n"
                              "[Game Data Start]\r\n"
                              "3.1.2004;2004;1;1;2;3;4;5;6\r\n"
                              "7.1.2004;2004;2;7;8;9;10;11;12\r\n"
                              "10.1.2004;2004;3;13;14;15;16;17;18\r\n"
                              "[Game Data End]\r\n";

// Keys of the settings file in file order, as "Section/Key".
QStringList KeysOf(const QString &file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    QStringList keys;
    QString section;
    // Splits on '\n' and trims each line, which also drops the '\r' of CRLF endings. A bracketed
    // line sets the section, so "[General]" becomes "General" through mid(1, size - 2). A line
    // containing '=' adds the text before its first '=' under that section, and every other line
    // is skipped.
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            section = line.mid(1, line.size() - 2);
        else if (line.contains(QLatin1Char('=')))
            keys << section + QLatin1Char('/') + line.left(line.indexOf(QLatin1Char('=')));
    }
    return keys;
}

QString ValueOf(const QString &file, const QString &key)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        // Takes the first line in the file that starts with the key and '=', whatever its section.
        // "FormLeft_Key=200" gives "200", and a key that appears nowhere gives "<absent>".
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QStringLiteral("<absent>");
}

// QList::value returns 0 when the splitter has no panes, so the comparisons still run instead of
// indexing out of range.
int FirstPane(const QSplitter *s) { return s->sizes().value(0); }

// Answers every message box that comes up while it lives, keeping its text:
// as soon as a box is shown, its answer is queued, and the box's own event
// loop delivers it.
class MessageBoxCatcher : public QObject {
public:
    // The filter is installed on the whole application for as long as the object lives, so it
    // catches only the boxes shown inside the catcher's scope.
    MessageBoxCatcher() { qApp->installEventFilter(this); }
    ~MessageBoxCatcher() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                texts << box->text();
                // The answer is queued rather than given during the Show event, so it runs from
                // the box's own modal loop after exec has started. Returning false lets the show
                // go ahead as normal.
                QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            }
        return false;
    }
};

class LifeCycleTest : public ProgramFolderTest {
protected:
    std::unique_ptr<ScriptedMain> main;
    TPriorityCalls savedPriority;

    // Keeps the real priority calls and puts in stubs that report nice 0 and accept any change, so
    // no test touches the process's real priority.
    void SetUp() override
    {
        savedPriority = PriorityCalls();
        // The process's own priority stays as it is.
        PriorityCalls() = {[] { return 0; }, [](int) { return 0; }};
    }
    void TearDown() override
    {
        // The window is destroyed first, and the saved priority calls go back in only after that.
        main.reset();
        PriorityCalls() = savedPriority;
    }
    void Start(const QString &folder = {})
    {
        // An empty folder means the fixture's temporary directory. The window is shown at once, as
        // it would be on a real start.
        main = std::make_unique<ScriptedMain>(folder.isEmpty() ? dir.path() : folder, formats);
        main->show();
    }
    void Restart(const QString &folder = {})
    {
        // Closing has to succeed, and it writes the settings file, as the key checks after each
        // Restart show. The new window then reads that file back.
        EXPECT_TRUE(main->close());
        main.reset();
        Start(folder);
    }
    QString IniFile() const { return dir.filePath(QStringLiteral("Prognovik.ini")); }
    // Writes ThreeDraws to Database/draws.pgv in the program folder and returns the path that
    // OpenBase takes.
    QString WriteBase() { return ProgramFolderTest::WriteBase("Database/draws.pgv", ThreeDraws); }
};

TEST_F(LifeCycleTest, FirstStartWritesEveryKeyAndARestartRestoresTheChanges)
{
    // The date is read before Start, so a start that crosses midnight can be spotted below and
    // checked against the new day instead.
    const TDateTime today = CurrentDate();
    Start();
    EXPECT_TRUE(main->messages.empty());
    // The defaults of a first start.
    EXPECT_EQ(main->geometry().topLeft(), QPoint(200, 100));
    EXPECT_TRUE(main->rbtnNormalized->isChecked());
    EXPECT_TRUE(main->rbtnUseDraw->isChecked());
    EXPECT_EQ(main->speEpochCount->value(), 20000);
    EXPECT_EQ(main->seYearFromNeuro->value(), 2003);
    EXPECT_EQ(main->edtMomentum->text().toDouble(), 0.9);
    // The track bar keeps its own position and the network takes Alpha from
    // it: a network that learns.
    EXPECT_EQ(main->tbrAlpha->value(), 100);
    EXPECT_DOUBLE_EQ(main->Neuro().Net.Alpha(), 1.0);
    EXPECT_EQ(main->sttAlpha->text(), QStringLiteral("1"));
    // The learning rate trained with is the one shown.
    EXPECT_EQ(main->edtTeachRate->text(), QStringLiteral("0.1"));
    EXPECT_DOUBLE_EQ(main->Neuro().Net.TeachRate(), 0.1);
    EXPECT_EQ(main->mnuRecentFile, nullptr);
    EXPECT_EQ(main->Neuro().Net.NeuronsInLayer.CommaText(), "49,10,49");
    EXPECT_EQ(main->Neuro().Net.Norm, 1);
    EXPECT_EQ(main->speNorm->value(), 1);
    if (main->deDatePrognoz->Date() != today) { // the start passed midnight
        EXPECT_EQ(main->deDatePrognoz->Date(), CurrentDate());
    }
    EXPECT_EQ(formats.DrawState().Game.EndOfBalls1, 49);
    EXPECT_EQ(formats.DrawState().Game.BallsPerDraw, 6);

    Restart();
    const QStringList expected = {
        "General/FormMaximized_Key", "General/FormTop_Key", "General/FormLeft_Key",
        "General/PageControlMain.Width", "General/pnlTeach.Height", "General/cpnlCheck.Width",
        "General/AutoSave", "General/AutoSaveTime", "General/AutoSaveName", "General/bPlayEndSound",
        "General/sWaveFile", "General/sDataBasePath", "General/seNumOfCoins.Value", "General/LastOpened_File",
        "General/rbtnUseDraw", "General/rbtnUseDrawDate", "General/rbtnUseOnlyDate",
        "Date/seYearFromNeuro", "Date/seYearToNeuro", "Date/seDrawFromNeuro", "Date/seDrawToNeuro",
        "Date/speYearCheckIn", "Date/speDrawCheckIn", "Date/seYearFromCheck", "Date/seDrawFromCheck",
        "Date/seYearToCheck", "Date/seDrawToCheck",
        "Tune/speEpochCount", "Tune/cbxEpoch", "Tune/edtMaxTeachErrorValue", "Tune/cbxMaxTeachError",
        "Tune/edtMidTeachErrorValue", "Tune/cbxMidTeachError", "Tune/speTeachIdentValue", "Tune/cbxTeachIdent",
        "Tune/tbrAlpha", "Tune/edtMomentum", "Tune/edtTeachRate", "Tune/edtIdentError", "Tune/speLayers",
        "Tune/speOutNeuron", "Tune/speInNeuron"};
    // The order of the keys is checked as well as the set, so a key that moves to another place or
    // section fails here.
    EXPECT_EQ(KeysOf(IniFile()), expected);
    EXPECT_EQ(ValueOf(IniFile(), "FormLeft_Key"), "200");
    EXPECT_EQ(ValueOf(IniFile(), "speEpochCount"), "20000");
    EXPECT_EQ(ValueOf(IniFile(), "cbxEpoch"), "1");
    EXPECT_EQ(ValueOf(IniFile(), "LastOpened_File"), "");

    // A few changes, and a base opened.
    // Moved left and down, so that the window stays on the screen.
    main->setGeometry(QRect(QPoint(180, 120), main->size()));
    // Moves 40 pixels from the second pane to the first so the total stays the same: sizes of
    // {300, 500} become {340, 460}. The ASSERT confirms the splitter took the new sizes before the
    // restart depends on them.
    const int pane = FirstPane(main->splCheck) + 40;
    QList<int> sizes = main->splCheck->sizes();
    sizes[1] -= 40;
    sizes[0] = pane;
    main->splCheck->setSizes(sizes);
    ASSERT_EQ(FirstPane(main->splCheck), pane);
    main->seYearFromNeuro->setValue(1999);
    main->seDrawToCheck->setValue(42);
    main->speEpochCount->setValue(555);
    main->cbxMaxTeachError->setChecked(true);
    main->edtMidTeachErrorValue->setText(QStringLiteral("0.25"));
    main->rbtnUseDrawDate->setChecked(true);
    main->frmOptions->cbWaveEnd->setChecked(true);
    main->frmOptions->edtDBPath->setText(dir.path());
    // OK copies the dialog's sound flag and base path into the settings, and those are what the
    // next restart should bring back.
    main->frmOptions->btnOK->click();
    const QString base = WriteBase();
    main->OpenBase(base);
    ASSERT_TRUE(formats.TableMain().Active());

    Restart();
    EXPECT_TRUE(main->messages.empty());
    EXPECT_EQ(main->geometry().topLeft(), QPoint(180, 120));
    EXPECT_EQ(FirstPane(main->splCheck), pane);
    EXPECT_EQ(main->seYearFromNeuro->value(), 1999);
    EXPECT_EQ(main->seDrawToCheck->value(), 42);
    EXPECT_EQ(main->speEpochCount->value(), 555);
    EXPECT_TRUE(main->cbxMaxTeachError->isChecked());
    EXPECT_EQ(main->edtMidTeachErrorValue->text(), QStringLiteral("0.25"));
    EXPECT_TRUE(main->rbtnUseDrawDate->isChecked());
    EXPECT_TRUE(main->Settings().bPlayEndSound);
    EXPECT_EQ(main->Document().DataBasePath(), dir.path().toStdString());
    EXPECT_EQ(main->frmOptions->edtDBPath->text(), dir.path());
    EXPECT_TRUE(main->frmOptions->cbWaveEnd->isChecked());
    // The last base is offered, not reopened.
    ASSERT_NE(main->mnuRecentFile, nullptr);
    EXPECT_EQ(main->mnuRecentFile->statusTip(), base);
    // The base appears only as a recent-file entry whose status tip holds its path. The table
    // itself stays closed after the restart.
    EXPECT_FALSE(formats.TableMain().Active());
}

TEST_F(LifeCycleTest, AMaximizedWindowComesBackMaximizedWithItsOldPosition)
{
    Start();
    main->setGeometry(QRect(QPoint(230, 120), main->size()));
    Restart();
    main->showMaximized();
    ASSERT_TRUE(main->isMaximized());
    // The window system maximizes it in its own time.
    QCoreApplication::processEvents();
    const QList<int> panes = main->splMain->sizes();
    Restart();
    // The window closed while maximized, but FormLeft_Key still holds 230 from the normal
    // placement before it was maximized.
    EXPECT_EQ(ValueOf(IniFile(), "FormMaximized_Key"), "1");
    EXPECT_EQ(ValueOf(IniFile(), "FormLeft_Key"), "230");
    EXPECT_TRUE(main->isMaximized());
    // The panes of the maximized window come back as they were; restored,
    // the window has its default place (the position is read only for a
    // window that was not maximized).
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        EXPECT_EQ(main->splMain->sizes(), panes) << "restart " << i + 1;
        Restart();
    }
    main->showNormal();
    QCoreApplication::processEvents();
    // Restored from maximized, the window takes the first-start default of (200, 100), not the
    // saved 230, because the position is read only for a window that was not maximized.
    EXPECT_EQ(main->geometry().topLeft(), QPoint(200, 100));
}

TEST_F(LifeCycleTest, AnUnwritableProgramFolderShowsTheErrorAndClosesAnyway)
{
    // A folder nobody may create files in, root included; nothing is read
    // from it either, so the start is a first start without complaint.
    Start(QStringLiteral("/proc/self"));
    EXPECT_TRUE(main->messages.empty());
    main->OpenBase(WriteBase());
    ASSERT_TRUE(formats.TableMain().Active());
    main->seYearFromNeuro->setValue(1990);

    EXPECT_TRUE(main->close());
    // The save error is reported exactly once, and close still returns true and closes the base.
    EXPECT_EQ(main->messages, std::vector<std::string>{"Error in TFormMain.SaveAll"});
    EXPECT_FALSE(formats.TableMain().Active());
    // The base file is untouched.
    QFile f(dir.filePath(QStringLiteral("Database/draws.pgv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), ThreeDraws);
}

TEST_F(LifeCycleTest, ABrokenSettingsFileIsReportedAndTheDefaultsStay)
{
    // A directory with the settings file's name cannot be read as a file, so loading fails while
    // the folder itself can still be written.
    QDir(dir.path()).mkdir(QStringLiteral("Prognovik.ini"));
    {
        // Start-up messages come before the window can answer them itself.
        MessageBoxCatcher catcher;
        Start();
        EXPECT_EQ(catcher.texts, QStringList{QStringLiteral("Error in LoadAll")});
    }
    // Defaults such as the auto-save name and the draw-number radio button are still in place
    // after the failed load.
    EXPECT_EQ(main->Settings().AutoSaveName, "auto.nnw");
    EXPECT_TRUE(main->rbtnUseDraw->isChecked());
    main->messages.clear();
    EXPECT_TRUE(main->close());
    EXPECT_EQ(main->messages, std::vector<std::string>{"Error in TFormMain.SaveAll"});
}

TEST_F(LifeCycleTest, ClosingAsksAboutAPendingEditAndStopsTraining)
{
    Start();
    main->OpenBase(WriteBase());
    TExMemoryData &table = formats.TableMain();
    ASSERT_TRUE(table.Active());
    table.Edit();
    ASSERT_EQ(table.State(), dsEdit);
    // Two No answers are queued, one for the pending edit and one for any question that follows
    // it.
    main->answers = {TAnswer::No, TAnswer::No};

    EXPECT_TRUE(main->close());
    ASSERT_FALSE(main->questions.empty());
    EXPECT_EQ(main->questions.front(), "Save Changes?");
    // Answering No still closes the table, marks training as stopped and writes the settings file.
    EXPECT_FALSE(table.Active());
    EXPECT_TRUE(main->Neuro().Net.StopTeach);
    EXPECT_TRUE(QFile::exists(IniFile()));
}

TEST_F(LifeCycleTest, PlacementSurvivesTenRestartsAndComesBackOnTheScreen)
{
    Start();
    const QRect area = main->screen()->availableGeometry();
    // On the first start the whole frame, title bar included, fits in the screen's available area.
    EXPECT_TRUE(area.contains(main->frameGeometry()));
    main->setGeometry(QRect(QPoint(150, 60), main->size()));
    const QRect placed = main->geometry();
    const QList<int> panes = main->splCheck->sizes();
    for (int i = 0; i < 10; ++i) {
        Restart();
        // Both the geometry and the splitter sizes must come back exactly after each of the ten
        // restarts.
        EXPECT_EQ(main->geometry(), placed) << "restart " << i + 1;
        EXPECT_EQ(main->splCheck->sizes(), panes) << "restart " << i + 1;
    }

    // Positions left off the screen (another screen, since unplugged) bring
    // the window back with all of it on this one.
    for (const QPoint &away : {QPoint(5000, 3000), QPoint(-2000, -400), QPoint(600, 735)}) {
        EXPECT_TRUE(main->close());
        main.reset();
        {
            // Writes the position straight into the settings file while no window exists.
            // FlushFile makes sure the next Start reads the new values.
            TIniStore ini(IniFile().toStdString());
            ini.WriteInteger("General", "FormLeft_Key", away.x());
            ini.WriteInteger("General", "FormTop_Key", away.y());
            ini.FlushFile();
        }
        Start();
        // Each stored position is moved so that the whole frame lands inside the available area of
        // the screen measured at the first start.
        EXPECT_TRUE(area.contains(main->frameGeometry())) << away.x() << "," << away.y();
    }
}

TEST_F(LifeCycleTest, PanesDividedOnALargerScreenLeaveTheTrainingPanelItsRoom)
{
    // Panes as a larger screen had them: the window keeps to this screen,
    // and the training panel keeps what it needs instead of being squeezed
    // to a sliver beside the pages.
    {
        TIniStore ini(IniFile().toStdString());
        // These sizes are larger than the offscreen screen can hold, so the start has to shrink
        // the panes to fit.
        ini.WriteInteger("General", "PageControlMain.Width", 2400);
        ini.WriteInteger("General", "pnlTeach.Height", 1300);
        ini.WriteInteger("General", "cpnlCheck.Width", 2200);
        ini.FlushFile();
    }
    Start();
    EXPECT_TRUE(main->screen()->availableGeometry().contains(main->frameGeometry()));
    // The second pane of the main splitter must be at least as wide as the training panel's size
    // hint, so it is never squeezed to a sliver.
    EXPECT_GE(main->splMain->sizes().value(1), main->pnlTeach->sizeHint().width());
    // The pages take the rest.
    EXPECT_GE(FirstPane(main->splMain), main->PageControlMain->minimumSizeHint().width());
}

// The stubs below capture nothing, so they reach this state as a global. The test resets it to 0
// first, whatever an earlier run left.
int fakeNice = 0;

TEST_F(LifeCycleTest, PriorityBoxShowsTheClassAndKeepsItWhenRaisingIsRefused)
{
    fakeNice = 0;
    // The getter reports fakeNice. The setter refuses any lower nice value, that is, a higher
    // priority, with EPERM, and stores every other value. Starting from 19, a request for High
    // therefore gets EPERM.
    PriorityCalls() = {[] { return fakeNice; },
                       [](int nice) {
                           if (nice < fakeNice)
                               return EPERM;
                           fakeNice = nice;
                           return 0;
                       }};
    Start();
    EXPECT_EQ(main->lblPriority->text(), QStringLiteral("Normal"));

    main->rbtnIdle->setChecked(true);
    main->btnPriorityApply->click();
    // Idle asks for nice 19, and since 19 is not below 0 the stub accepts it.
    EXPECT_EQ(fakeNice, 19);
    EXPECT_EQ(main->lblPriority->text(), QStringLiteral("Idle"));
    EXPECT_TRUE(main->messages.empty());

    main->rbtnHigh->setChecked(true);
    main->btnPriorityApply->click();
    // After the refusal the nice value stays at 19, the label and the radio button go back to
    // Idle, and one message explains that nothing changed.
    EXPECT_EQ(fakeNice, 19);
    EXPECT_EQ(main->lblPriority->text(), QStringLiteral("Idle"));
    EXPECT_TRUE(main->rbtnIdle->isChecked());
    ASSERT_EQ(main->messages.size(), 1u);
    EXPECT_NE(main->messages[0].find("The process priority was not changed"), std::string::npos);
}

TEST_F(LifeCycleTest, SizeResetBringsThePanesBack)
{
    Start();
    // The window is widened and the first check pane given 200 extra pixels, so the size reset has
    // something to undo.
    main->resize(1900, 1000);
    QList<int> sizes = main->splCheck->sizes();
    sizes[0] += 200;
    sizes[1] -= 200;
    main->splCheck->setSizes(sizes);
    const int wide = FirstPane(main->splCheck);
    main->mnuSizeReset->trigger();
    EXPECT_LT(main->width(), 1900);
    EXPECT_LT(FirstPane(main->splCheck), wide);
}

// ---- the options dialog

class ScriptedOptions : public TfrmOptions {
public:
    using TfrmOptions::TfrmOptions;
    // ChooseWaveFile returns this instead of showing a file dialog, and while it is empty no file
    // is chosen.
    std::optional<QString> waveChoice;

protected:
    std::optional<QString> ChooseWaveFile() override { return waveChoice; }
};

TEST(OptionsDialogTest, ShowsTheCellsAndOkSetsThemAndTheTimer)
{
    TSettingsCells cells;
    cells.AutoSaveTime = 7;
    cells.sWaveFile = "/sounds/end.wav";
    cells.bPlayEndSound = true;
    cells.sDataBasePath = "/bases";
    QTimer timer;
    ScriptedOptions dialog(cells, &timer, nullptr);
    // The dialog shows the cells only after FormCreate runs, so it has to be called before the
    // checks below.
    dialog.FormCreate();

    EXPECT_EQ(dialog.objectName(), QStringLiteral("frmOptions"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Настройка"));
    EXPECT_EQ(dialog.PageControlOptions->tabText(0), QStringLiteral("Звук"));
    EXPECT_EQ(dialog.PageControlOptions->tabText(1), QStringLiteral("Пути"));
    EXPECT_EQ(dialog.cbWaveEnd->text(), QStringLiteral("Озвучивать"));
    EXPECT_EQ(dialog.lblDBPath->text(), QStringLiteral("Путь к базе тиражей:"));
    // The auto-save controls are hidden, yet the tests below still set them and OK still reads
    // them.
    EXPECT_TRUE(dialog.cbAutoSave->isHidden());
    EXPECT_TRUE(dialog.seAutoSaveTime->isHidden());
    EXPECT_TRUE(dialog.editAutoSaveName->isHidden());
    EXPECT_EQ(dialog.seAutoSaveTime->value(), 7);
    EXPECT_EQ(dialog.editWaveFile->text(), QStringLiteral("/sounds/end.wav"));
    EXPECT_TRUE(dialog.cbWaveEnd->isChecked());
    EXPECT_EQ(dialog.edtDBPath->text(), QStringLiteral("/bases"));

    // Auto-save on: the timer runs every AutoSaveTime minutes.
    dialog.cbAutoSave->setChecked(true);
    dialog.seAutoSaveTime->setValue(3);
    dialog.editAutoSaveName->setText(QStringLiteral("net.nnw"));
    // The folder button asks under the edit's caption.
    QString asked;
    // The hook stands in for the folder chooser. It records the caption it was given and returns
    // "/other" as if the user had picked it.
    TBrowseFolderDlg::SetExecuteHook([&](TBrowseFolderDlg &chooser) {
        asked = chooser.DialogText;
        chooser.FolderName = QStringLiteral("/other");
        return true;
    });
    dialog.edtDBPath->DoButtonClick();
    // The hook is cleared right after the click so it cannot answer any later chooser.
    TBrowseFolderDlg::SetExecuteHook(nullptr);
    EXPECT_EQ(asked, QStringLiteral("Путь к базе тиражей:"));
    dialog.btnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(cells.AutoSave);
    EXPECT_EQ(cells.AutoSaveTime, 3);
    EXPECT_EQ(cells.AutoSaveName, "net.nnw");
    EXPECT_TRUE(timer.isActive());
    // AutoSaveTime is in minutes, so 3 gives 3 * 60 * 1000 = 180000 ms.
    EXPECT_EQ(timer.interval(), 3 * 60 * 1000);
    EXPECT_EQ(cells.sDataBasePath, "/other");

    // Sound and auto-save off: the wave file stays, the timer stops.
    dialog.cbAutoSave->setChecked(false);
    dialog.cbWaveEnd->setChecked(false);
    dialog.btnOK->click();
    EXPECT_FALSE(cells.AutoSave);
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(cells.bPlayEndSound);
    // Turning the sound off clears only bPlayEndSound and leaves the chosen wave file in the
    // cells.
    EXPECT_EQ(cells.sWaveFile, "/sounds/end.wav");
}

TEST(OptionsDialogTest, WaveFileIsTakenAtOnceAndCancelChangesNothingElse)
{
    QTemporaryDir dir;
    const QString wave = dir.filePath(QStringLiteral("end.wav"));
    TSettingsCells cells;
    // The dialog is built without a timer here, and the test never turns auto-save on.
    ScriptedOptions dialog(cells, nullptr, nullptr);
    dialog.FormCreate();
    QStringList played;
    // PlayWave is replaced so each playback is recorded instead of heard.
    dialog.PlayWave = [&](const QString &file) { played << file; };

    // Nothing to play yet.
    dialog.btnTest->click();
    // No wave file has been chosen yet, so Test plays nothing.
    EXPECT_TRUE(played.isEmpty());

    dialog.waveChoice = wave;
    dialog.btnWaveFileOpen->click();
    dialog.cbWaveEnd->setChecked(true);
    dialog.edtDBPath->setText(QStringLiteral("/elsewhere"));
    // Cancel throws away the sound flag and path edits, but the wave file went into the cells as
    // soon as it was chosen.
    dialog.btnCancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(cells.sWaveFile, wave.toStdString());
    EXPECT_EQ(dialog.editWaveFile->text(), wave);
    EXPECT_FALSE(cells.bPlayEndSound);
    EXPECT_EQ(cells.sDataBasePath, "");

    // A missing file is not played; an existing one is.
    dialog.btnTest->click();
    // The chosen file does not exist yet, so Test skips it. After the file is written, the same
    // click plays it.
    EXPECT_TRUE(played.isEmpty());
    QFile f(wave);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    f.close();
    dialog.btnTest->click();
    EXPECT_EQ(played, QStringList{wave});
}

} // namespace
