// Typing into the draw grid of a new base, offscreen. The keys arrive as a
// fast typist's do: in one batch from the window system, each to the widget
// that has the focus at that moment, with no turn of the event loop between
// them (so nothing the grid left for the next turn has happened yet).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <functional>
#include <string>

#include "app/model/DrawTable.h"
#include "app/ui/uniCreatePGVBase.h"
#include "components/MemoryData.h"
#include "components/ui/CheckListBox.h"
#include "platform/qt/DataSetModel.h"

#include "MainWindowFixture.h"

namespace {

// One batch of keys: "\t" is Tab, "\n" Return, "^" Insert, "v" Down; shortcuts
// are looked up first, as for real keys.
void Type(QWindow *window, const QString &keys)
{
    for (const QChar c : keys) {
        int key = c.unicode();
        QString text = c;
        if (c == QLatin1Char('\t')) {
            key = Qt::Key_Tab;
        } else if (c == QLatin1Char('\n')) {
            key = Qt::Key_Return;
            text = QStringLiteral("\r");
        } else if (c == QLatin1Char('^') || c == QLatin1Char('v')) {
            key = c == QLatin1Char('^') ? Qt::Key_Insert : Qt::Key_Down;
            text.clear();
        }
        qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, text);
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, text);
    }
}

// A base of two balls drawn on Wednesdays and Saturdays, made with the
// create-base dialog, shown with its grid focused and editing on.
class GridTypingTest : public ProgramFolderTest {
protected:
    ScriptedMain *main = nullptr;
    QWindow *window = nullptr;

    void SetUp() override
    {
        SetDateLocale(TDateLocale{});
        main = new ScriptedMain(dir.path(), formats);
        auto *dialog = main->findChild<TfrmCreatePGVBase *>(QStringLiteral("frmCreatePGVBase"));
        ASSERT_NE(dialog, nullptr);
        dialog->edtGameName->setText(QStringLiteral("Lotto"));
        dialog->speNumberOfBalls1->setValue(2);
        dialog->clbxDrawingDates->SetChecked(3, true);
        dialog->clbxDrawingDates->SetChecked(6, true);
        main->saveChoice = TChosenFile{dir.filePath(QStringLiteral("Database/new")).toStdString(), 1};
        dialog->btnOKClick();
        ASSERT_TRUE(formats.TableMain().Active());
        ASSERT_EQ(formats.TableMain().RecordCount(), 0);
        main->PageControlMain->setCurrentWidget(main->tsBase);
        main->show();
        QApplication::setActiveWindow(main);
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        window = main->windowHandle();
        main->mnuEdit->trigger();
        ASSERT_TRUE(main->dsMain->Editing());
        main->DBGridMain->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        main->answers = {TAnswer::No};
        delete main;
    }
    TExMemoryData &Table() { return formats.TableMain(); }

    // Lets the loop come round (the Return key commits on the next turn)
    // and then locks the grid, which posts a pending record.
    void FinishAndLock()
    {
        QApplication::processEvents();
        main->mnuEdit->trigger();
        ASSERT_FALSE(main->dsMain->Editing());
        ASSERT_EQ(Table().State(), dsBrowse);
    }
    // The draws as "date;year;draw;ball;ball" lines.
    std::vector<std::string> Draws()
    {
        std::vector<std::string> out;
        for (Table().First(); !Table().Eof(); Table().Next()) {
            std::string line;
            for (int i = 0; i < Table().FieldCount(); ++i)
                line += (i ? ";" : "") + Table().Fields()[i]->AsString();
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(GridTypingTest, KeysRightAfterTheFirstInsertLandInTheNewRow)
{
    Type(window, QStringLiteral("^14.01.2004\t2004\t1\t5\t7\n"));
    FinishAndLock();
    EXPECT_EQ(Draws(), std::vector<std::string>{"14.01.2004;2004;1;5;7"});
    EXPECT_TRUE(main->Document().BaseModified());
}

TEST_F(GridTypingTest, KeysRightAfterAnAppendOrAnEditStayInTheirRow)
{
    Type(window, QStringLiteral("^14.01.2004\t2004\t1\t5\t7\n"));
    FinishAndLock();
    main->mnuEdit->trigger();
    QApplication::processEvents();
    ASSERT_EQ(main->DBGridMain->currentIndex(), main->dsMain->index(0, FirstBallField + 1));

    // Down on the last row appends the next draw (Saturday, draw 2); the
    // ball typed at once goes into it and it keeps its date, year and number.
    Type(window, QStringLiteral("v11\n"));
    FinishAndLock();
    EXPECT_EQ(Draws(), (std::vector<std::string>{"14.01.2004;2004;1;5;7", "17.01.2004;2004;2;;11"}));

    // The first change of a stored draw starts its edit; what is typed at
    // once into the next cell stays there.
    main->mnuEdit->trigger();
    QApplication::processEvents();
    main->DBGridMain->setCurrentIndex(main->dsMain->index(1, FirstBallField));
    Type(window, QStringLiteral("9\t13\n"));
    FinishAndLock();
    EXPECT_EQ(Draws(), (std::vector<std::string>{"14.01.2004;2004;1;5;7", "17.01.2004;2004;2;9;13"}));
}

TEST_F(GridTypingTest, TextInAnOpenCellGoesInBeforeTheNextInsert)
{
    Type(window, QStringLiteral("^14.01.2004\t2004\t1\t5\t7\n"));
    FinishAndLock();
    main->mnuEdit->trigger();
    QApplication::processEvents();

    // A ball typed into the appended draw and Insert pressed while its cell
    // is still open: the draw is posted with the ball and its own date, year
    // and number, and the new row comes before it.
    Type(window, QStringLiteral("v11"));
    QApplication::processEvents();
    Type(window, QStringLiteral("^21\n"));
    FinishAndLock();
    EXPECT_EQ(Draws(),
              (std::vector<std::string>{"14.01.2004;2004;1;5;7", ";;;;21", "17.01.2004;2004;2;;11"}));

    // The same with a stored draw whose cell is open: the change is posted
    // before the new row (dropped here) comes.
    main->mnuEdit->trigger();
    QApplication::processEvents();
    main->DBGridMain->setCurrentIndex(main->dsMain->index(0, FirstBallField));
    Type(window, QStringLiteral("6^"));
    QApplication::processEvents();
    ASSERT_EQ(Table().State(), dsInsert);
    Table().Cancel();
    FinishAndLock();
    EXPECT_EQ(Draws(), (std::vector<std::string>{"14.01.2004;2004;1;6;7", ";;;;21", "17.01.2004;2004;2;;11"}));
}

TEST_F(GridTypingTest, LockingPostsANewDrawWithOnlyTheValuesItWasGiven)
{
    // A draw whose last cell is still open when the grid is locked is posted
    // with that cell.
    Type(window, QStringLiteral("^14.01.2004\t2004\t1\t5\t7"));
    FinishAndLock();
    // Down on the last row appends the next draw with its date, year and
    // number; locking at once posts it as it stands, and it is saved.
    main->mnuEdit->trigger();
    QApplication::processEvents();
    Type(window, QStringLiteral("v"));
    QApplication::processEvents();
    ASSERT_EQ(Table().State(), dsInsert);
    FinishAndLock();
    const std::vector<std::string> both{"14.01.2004;2004;1;5;7", "17.01.2004;2004;2;;"};
    EXPECT_EQ(Draws(), both);
    EXPECT_TRUE(main->Document().BaseModified());
    main->mnuSave->trigger();
    EXPECT_FALSE(main->Document().BaseModified());
    main->OpenBase(QString::fromStdString(main->Document().CurrentBaseFile()));
    EXPECT_EQ(Draws(), both);
}

// A draw typed and left with its last cell open, then the base closed in
// each of the ways a base is closed: the draw is posted, the base counts as
// modified, and "Save Changes?" answered Yes writes it.
TEST_F(GridTypingTest, EveryCloseKeepsADrawBeingTyped)
{
    const std::string file = main->Document().CurrentBaseFile();
    const struct {
        const char *how;
        std::function<void()> close;
    } closes[] = {
        {"Base > Close", [&] { main->CloseMain->trigger(); }},
        {"open of a base", [&] { main->OpenBase(QString::fromStdString(file)); }},
        {"closing the window", [&] { EXPECT_TRUE(main->close()); }},
    };
    int draw = 0;
    for (const auto &c : closes) {
        SCOPED_TRACE(c.how);
        if (!Table().Active())
            main->OpenBase(QString::fromStdString(file));
        if (!main->dsMain->Editing())
            main->mnuEdit->trigger();
        main->DBGridMain->setFocus();
        QApplication::processEvents();
        ++draw;
        const QString date = QStringLiteral("%1.01.2004").arg(10 + draw);
        Type(window, QStringLiteral("^%1\t2004\t%2\t5\t7").arg(date).arg(draw));
        main->questions.clear();
        main->answers = {TAnswer::Yes};
        c.close();
        EXPECT_EQ(main->questions, std::vector<std::string>{"Save Changes?"});
        QFile saved(QString::fromStdString(file));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(saved.readAll().contains(QStringLiteral("%1.1.2004;2004;%2;5;7").arg(10 + draw).arg(draw).toLatin1()));
    }
}

} // namespace
