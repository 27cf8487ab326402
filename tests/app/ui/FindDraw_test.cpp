// The find-draw window on its own and from the main window's find buttons,
// and the edit menu driven through the main window, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

#include "app/model/DrawTable.h"
#include "app/ui/uniFindDraw.h"
#include "components/ui/FormList.h"
#include "components/MemoryData.h"
#include "components/ui/MonthCalendar.h"
#include "components/ui/SpeedButton.h"
#include "platform/qt/DataSetModel.h"

#include "MainWindowFixture.h"

namespace {

TDateTime Date(int y, int m, int d) { return EncodeDate(y, m, d); }

// Runs action on the modal window as soon as it is shown.
void OnModal(std::function<void(QWidget *)> action)
{
    QTimer::singleShot(0, [action] {
        if (QWidget *modal = QApplication::activeModalWidget())
            action(modal);
    });
}

void PickAndClose(QWidget *modal, TDateTime date)
{
    auto *dialog = qobject_cast<TfrmFindDraw *>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->pickDateTime->SetDate(date);
    dialog->close();
}

TEST(FindDrawWindowTest, LooksUpTheDrawOfThePickedDateOnClose)
{
    TExMemoryData table;
    TGameState game;
    game.NumberOfBalls1 = 1;
    SetupTableFields(table, game);
    // The first draw belongs to the 2003 series although it fell in 2004.
    AppendDrawRecord(table, {static_cast<std::int32_t>(Date(2004, 1, 3)), 2003, 104, {5}});
    AppendDrawRecord(table, {static_cast<std::int32_t>(Date(2004, 1, 7)), 2004, 17, {6}});

    TfrmFindDraw dialog(nullptr, table);
    EXPECT_EQ(dialog.objectName(), "frmFindDraw");
    EXPECT_EQ(dialog.windowTitle(), "      Find Draw");
    EXPECT_TRUE(dialog.windowFlags() & Qt::Tool);
    TMonthCalendar *calendar = dialog.pickDateTime;
    EXPECT_EQ(calendar->objectName(), "pickDateTime");
    EXPECT_EQ(calendar->Caption4Year(), "Select month");
    EXPECT_EQ(calendar->StartOfWeek(), static_cast<int>(TDayOfWeek::Mon));
    EXPECT_EQ(calendar->Options(), TCalendarOptions::All());
    // In the window's colours: its text on its base, not white on black.
    const QPalette palette = dialog.palette();
    EXPECT_EQ(ColorFromBGR(calendar->Colors().Color(TMonthCalendarColors::BackColor)), palette.color(QPalette::Base));
    EXPECT_EQ(ColorFromBGR(calendar->Colors().Color(TMonthCalendarColors::TextColor)), palette.color(QPalette::Text));
    EXPECT_GE(dialog.width(), 172);
    EXPECT_GE(dialog.height(), 146);
    // Wide enough for its caption, in the title bar's larger bold font too.
    QFont titleFont = dialog.font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    EXPECT_GT(dialog.DefaultSize().width(), QFontMetrics(titleFont).horizontalAdvance(dialog.windowTitle()) + 60);

    struct Case {
        TDateTime picked;
        std::int32_t year, draw;
    } cases[] = {
        {Date(2004, 1, 3) + 0.75, 2003, 104}, // the calendar's time of day is dropped
        {Date(2004, 1, 7), 2004, 17},
        {Date(2004, 1, 8), 2004, -1},
    };
    for (const Case &c : cases) {
        OnModal([&](QWidget *modal) { PickAndClose(modal, c.picked); });
        dialog.exec();
        EXPECT_EQ(dialog.PickedDate(), DateOf(c.picked));
        EXPECT_EQ(dialog.PickedYear(), c.year);
        EXPECT_EQ(dialog.DrawFound(), c.draw);
    }
}

// Warnings are kept with the messages and answered OK.
class WarnedMain : public ScriptedMain {
public:
    using ScriptedMain::ScriptedMain;
    bool Warn(const std::string &text) override
    {
        ShowMessage(text);
        return true;
    }
};

const QByteArray ThreeDraws = "[Options Start]\r\n[GameName=Lotto]\r\n[DrawingDates=Wed,Sat]\r\n"
                              "[NumberOfBalls1=2]\r\n[NumberOfBalls2=0]\r\n[EndOfBalls1=49]\r\n[Options End]\r\n"
                              "[Game Data Start]\r\n"
                              "3.1.2004;2003;104;1;2\r\n"
                              "7.1.2004;2004;1;7;8\r\n"
                              "10.1.2004;2004;2;13;14\r\n"
                              "[Game Data End]\r\n";

class EditCommandsTest : public ProgramFolderTest {
protected:
    WarnedMain *main = nullptr;

    void SetUp() override
    {
        SetDateLocale(TDateLocale{});
        main = new WarnedMain(dir.path(), formats);
        main->OpenBase(WriteBase("draws.pgv", ThreeDraws));
        ASSERT_TRUE(formats.TableMain().Active());
    }
    void TearDown() override
    {
        main->answers = {TAnswer::No};
        delete main;
    }
    TExMemoryData &Table() { return formats.TableMain(); }
};

TEST_F(EditCommandsTest, FindButtonsFillTheirSpinEdits)
{
    EXPECT_EQ(main->findChildren<TfrmFindDraw *>(QStringLiteral("frmFindDraw")).size(), 1);
    // The window and its dialogs are listed (and so translated) in the
    // program's order of creation.
    QStringList names;
    for (QWidget *form : TFormList::Forms())
        names << form->objectName();
    EXPECT_EQ(names, (QStringList{"FormMain", "frmOptions", "frmFindDraw", "frmCreatePGVBase"}));
    const struct {
        TExSpeedButton *button;
        QSpinBox *year, *draw;
    } finds[] = {
        {main->sbtnFindFromNeuro, main->seYearFromNeuro, main->seDrawFromNeuro},
        {main->sbtnFindToNeuro, main->seYearToNeuro, main->seDrawToNeuro},
        {main->sbtnFindCheckIn, main->speYearCheckIn, main->speDrawCheckIn},
        {main->seFindFromCheck, main->seYearFromCheck, main->seDrawFromCheck},
        {main->seFindToCheck, main->seYearToCheck, main->seDrawToCheck},
    };
    for (const auto &f : finds) {
        SCOPED_TRACE(f.button->objectName().toStdString());
        f.year->setValue(1999);
        f.draw->setValue(5);
        // A day without a draw: the status says so and nothing changes.
        OnModal([](QWidget *modal) { PickAndClose(modal, Date(2004, 1, 4)); });
        f.button->Click();
        EXPECT_EQ(main->StatusText(1), "Draw 04.01.2004 not found");
        EXPECT_EQ(f.year->value(), 1999);
        EXPECT_EQ(f.draw->value(), 5);
        // The draw's own year, not the year of its date.
        OnModal([](QWidget *modal) { PickAndClose(modal, Date(2004, 1, 3)); });
        f.button->Click();
        EXPECT_EQ(main->StatusText(1), "");
        EXPECT_EQ(f.year->value(), 2003);
        EXPECT_EQ(f.draw->value(), 104);
    }
}

TEST_F(EditCommandsTest, EditMenuLocksAndUnlocksTheGrid)
{
    platform::DataSetModel *grid = main->dsMain;
    main->mnuEdit->setText(QStringLiteral("Edit"));
    main->mnuInsert->trigger();
    EXPECT_EQ(main->messages, std::vector<std::string>{"The base is locked"});
    EXPECT_EQ(Table().State(), dsBrowse);

    main->mnuEdit->trigger();
    EXPECT_TRUE(grid->Editing());
    EXPECT_EQ(main->mnuEdit->text(), "Lock");

    // Down on the last row appends the next draw: the Wednesday after the
    // last Saturday, draw number + 1.
    Table().Last();
    ASSERT_EQ(grid->CurrentRow(), 2);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(main->DBGridMain, &down);
    ASSERT_EQ(Table().State(), dsInsert);
    EXPECT_EQ(Table().Fields()[DrawDateField]->AsDateTime(), Date(2004, 1, 14));
    EXPECT_EQ(Table().Fields()[DrawYearField]->AsInteger(), 2004);
    EXPECT_EQ(Table().Fields()[DrawNumberField]->AsInteger(), 3);
    Table().Fields()[FirstBallField]->SetAsInteger(21);
    Table().Fields()[FirstBallField + 1]->SetAsInteger(22);

    // Locking again posts the new draw and marks the base modified.
    main->mnuEdit->trigger();
    EXPECT_FALSE(grid->Editing());
    EXPECT_EQ(main->mnuEdit->text(), "Edit");
    EXPECT_EQ(Table().State(), dsBrowse);
    EXPECT_EQ(Table().RecordCount(), 4);
    EXPECT_TRUE(main->Document().BaseModified());

    // The new record breaks nothing the check looks at.
    main->messages.clear();
    main->mnuCheckBase->trigger();
    EXPECT_EQ(main->messages, (std::vector<std::string>{"Total errors: 0"}));
}

} // namespace

TEST_F(EditCommandsTest, FindWindowOpensOnTheMonthOfItsFieldAndTakesOneClickOnAMonth)
{
    const struct {
        int year, draw;
        TDateTime shown;
    } cases[] = {
        {2004, 2, Date(2004, 1, 10)}, // the draw's date
        {2005, 7, Date(2005, 1, 1)},  // no such draw: January of the year
    };
    for (const auto &c : cases) {
        main->seYearFromNeuro->setValue(c.year);
        main->seDrawFromNeuro->setValue(c.draw);
        int view = -1;
        TDateTime shown = 0;
        OnModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<TfrmFindDraw *>(modal);
            view = dialog->pickDateTime->ViewStyle();
            shown = dialog->pickDateTime->GetDate();
            dialog->close();
        });
        main->sbtnFindFromNeuro->Click();
        EXPECT_EQ(view, cvMonthView) << c.year;
        EXPECT_EQ(DateOf(shown), c.shown) << c.year;
    }

    // In the months of a year one click opens a month.
    auto *dialog = main->findChild<TfrmFindDraw *>(QStringLiteral("frmFindDraw"));
    dialog->show();
    TMonthCalendar *calendar = dialog->pickDateTime;
    calendar->SetDate(Date(2005, 1, 31));
    calendar->SetViewStyle(cvYearView);
    TCalendarGrid *grid = calendar->Grid();
    ASSERT_FALSE(grid->CellText(1, 1).isEmpty());
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->CellRect(1, 1).center()); // February
    QCoreApplication::processEvents();
    EXPECT_EQ(calendar->ViewStyle(), cvMonthView);
    EXPECT_EQ(calendar->Month(), 2);
    EXPECT_EQ(calendar->Day(), 28);
    dialog->hide();
}
