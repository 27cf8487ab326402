/*
 * Checks that a form placement writes a form's geometry, window state and the states of linked
 * controls to an INI file when the form closes, and puts them back when it is shown again. Each
 * test builds a fresh form through NewForm, which points the placement at the same temporary file.
 * Every later form in a test therefore reads what the one before it wrote. The results are read
 * back with TIniStore from the section named after the form's class.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "components/IniStore.h"
#include "components/ui/CheckListBox.h"
#include "components/ui/DrawUtilsQt.h"
#include "components/ui/FormPlacement.h"

namespace {

// The saved section is "TPlacedForm" even though the object is named "frmPlaced", so the class
// name declared through Q_OBJECT is what names it.
class TPlacedForm : public QWidget {
    Q_OBJECT
public:
    TPlacedForm() = default;
};

class FormPlacementTest : public ::testing::Test {
protected:
    // The file lies inside the fixture's own temporary directory, so each test starts with no
    // saved placement.
    QString File() const { return dir.filePath(QStringLiteral("Placement.ini")); }
    // A form with its placement, shown and closed like a program run.
    std::unique_ptr<TPlacedForm> NewForm(TFormPlacement *&placement)
    {
        auto form = std::make_unique<TPlacedForm>();
        form->setObjectName(QStringLiteral("frmPlaced"));
        form->resize(300, 200);
        form->move(40, 60);
        // The placement is handed back through the reference parameter so a test can set Version
        // or connect signals before the first show.
        placement = new TFormPlacement(form.get());
        // Set before show, because it is the show in each test that reads the saved placement.
        placement->IniFileName = File();
        return form;
    }
    // A checked list of three days on the form, kept through a link of its
    // placement.
    static TExCheckListBox *AddDays(TPlacedForm *form, TFormPlacement *placement)
    {
        // The link is tied to the placement, and its list's states land in the section
        // "TPlacedForm\\TPlacedFormclbxDays": the form's section, a backslash, then the form class
        // and the list's object name.
        auto *link = new TIniLink(form);
        link->SetPlacement(placement);
        auto *days = new TExCheckListBox(form);
        days->setObjectName(QStringLiteral("clbxDays"));
        for (const char *d : {"Sun", "Mon", "Tue"})
            days->AddItem(QString::fromLatin1(d));
        days->SetIniStorage(link);
        return days;
    }
    QTemporaryDir dir;
};

TEST_F(FormPlacementTest, SavedOnCloseAndBackOnShowTenTimesOver)
{
    QRect first;
    // Run 0 moves the form and records its geometry; each of the nine later runs must read that
    // exact geometry back on show.
    for (int run = 0; run < 10; ++run) {
        TFormPlacement *placement = nullptr;
        auto form = NewForm(placement);
        form->show();
        QApplication::processEvents();
        if (run == 0) {
            form->setGeometry(120, 90, 420, 260);
            QApplication::processEvents();
            first = form->geometry();
        }
        EXPECT_EQ(form->geometry(), first) << "run " << run;
        form->close();
        QApplication::processEvents();
    }
    TIniStore ini(File().toStdString());
    const std::string section = "TPlacedForm";
    // NormPos is left,top,right,bottom with right = left + width and bottom = top + height: for
    // example, 120,90 at 420x260 is stored as "120,90,540,350".
    EXPECT_EQ(ini.ReadString(section, "NormPos", ""),
              std::to_string(first.left()) + "," + std::to_string(first.top()) + "," +
                  std::to_string(first.left() + first.width()) + "," + std::to_string(first.top() + first.height()));
    // Version is never set in this test, so 0 is the version stored.
    EXPECT_EQ(ini.ReadInteger(section, "FormVersion", -1), 0);
}

TEST_F(FormPlacementTest, APositionOffTheScreenComesBackOnIt)
{
    const QRect area = AvailableScreenArea();
    {
        TIniStore ini(File().toStdString());
        ini.WriteString("TPlacedForm", "NormPos", "-500,-300,-100,-100");
        // The DPI is written as the primary screen's current logical DPI, so the stored rectangle
        // is read at the screen's own resolution.
        ini.WriteInteger("TPlacedForm", "PixelsPerInch",
                         qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
    }
    TFormPlacement *placement = nullptr;
    auto form = NewForm(placement);
    form->show();
    QApplication::processEvents();
    // The stored rectangle -500,-300 to -100,-100 is 400 wide and 200 high; that size is kept
    // while the position is moved onto the available area.
    EXPECT_EQ(form->size(), QSize(400, 200));
    EXPECT_TRUE(area.contains(form->frameGeometry().topLeft()));
    // Below and right of the screen too.
    form->setGeometry(area.right() + 50, area.bottom() + 50, 300, 200);
    // KeepOnScreen must pull the whole frame back inside, not just its top-left corner.
    placement->KeepOnScreen();
    EXPECT_TRUE(area.contains(form->frameGeometry()));
}

TEST_F(FormPlacementTest, NewerVersionStateLinksAndLimits)
{
    {
        TFormPlacement *placement = nullptr;
        auto form = NewForm(placement);
        auto *days = AddDays(form.get(), placement);
        form->show();
        // Item 1 ("Mon") is checked while the form is visible, so its state is what close saves.
        days->SetChecked(1, true);
        form->showMaximized();
        QApplication::processEvents();
        form->close();
    }
    TIniStore ini(File().toStdString());
    // The test expects 3 after the form was closed while maximised.
    EXPECT_EQ(ini.ReadInteger("TPlacedForm", "ShowCmd", 0), 3);
    // Count is the number of items in the list, and Item1 = 1 records the checked "Mon".
    EXPECT_EQ(ini.ReadInteger("TPlacedForm\\TPlacedFormclbxDays", "Count", 0), 3);
    EXPECT_EQ(ini.ReadInteger("TPlacedForm\\TPlacedFormclbxDays", "Item1", 0), 1);

    // Read back: maximised, and the link's list gets its states.
    {
        TFormPlacement *placement = nullptr;
        auto form = NewForm(placement);
        auto *days = AddDays(form.get(), placement);
        form->show();
        QApplication::processEvents();
        EXPECT_TRUE(form->isMaximized());
        EXPECT_TRUE(days->Checked(1));
        form->close();
    }
    // A newer version than stored: as designed.
    TFormPlacement *placement = nullptr;
    auto form = NewForm(placement);
    // The stored version 0 is older than 2, so the saved state is skipped: the design size 300x200
    // stays and the form is not maximised, yet OnRestorePlacement still fires once.
    placement->Version = 2;
    int restored = 0;
    QObject::connect(placement, &TFormPlacement::OnRestorePlacement, [&] { ++restored; });
    form->show();
    QApplication::processEvents();
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(form->size(), QSize(300, 200));
    EXPECT_EQ(restored, 1);
    // Limits and a form that cannot be resized.
    placement->SetMinMaxInfo(TWinMinMaxInfo{0, 0, 0, 0, 500, 600, 150, 250});
    EXPECT_EQ(form->minimumSize(), QSize(250, 150));
    EXPECT_EQ(form->maximumSize(), QSize(600, 500));
    // Preventing resize pins the minimum to the maximum and removes the maximise button.
    placement->SetPreventResize(true);
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
}

} // namespace

#include "FormPlacement_test.moc"
