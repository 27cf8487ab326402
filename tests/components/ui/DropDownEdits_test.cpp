/*
 * Exercises the drop-down edits inside real widgets: a date edit in a dialog with a second button
 * and a default OK button, a directory edit fed drag-and-drop events and a stubbed folder dialog,
 * and the base combo edit's button. The date fixture expects today to be 10 March 2004. Its Key
 * helper sends presses to whichever widget takes keys, the open popup or the edit. The checks
 * cover when the popup's date reaches the edit and the changed signal, where the popup opens, the
 * exit check and the button's size rules.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "components/ui/BrowseFolderDlg.h"
#include "components/ui/DrawUtilsQt.h"
#include "components/ui/DropDownEdits.h"
#include "components/ui/PopupCalendar.h"
#include "support/FixedDate.h"

namespace {

// 10 March 2004 is today; day-month-year with "." between.
class DateEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog = std::make_unique<QDialog>();
        auto *layout = new QVBoxLayout(dialog.get());
        edit = new TDateEdit(dialog.get());
        other = new QPushButton(QStringLiteral("Other"), dialog.get());
        ok = new QPushButton(QStringLiteral("OK"), dialog.get());
        ok->setDefault(true);
        layout->addWidget(edit);
        layout->addWidget(other);
        layout->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, [this] { ++okClicks; });
        QObject::connect(edit, &TCustomComboEdit::changed, [this] { ++changes; });
        dialog->show();
        dialog->activateWindow();
        edit->setFocus();
        QApplication::processEvents();
    }
    // The hook is cleared first because a test's hook may capture that test's locals, which no
    // longer exist once it returns.
    void TearDown() override
    {
        SetControlErrorHook(nullptr);
        dialog.reset();
    }
    TPopupCalendar *Popup() const { return qobject_cast<TPopupCalendar *>(edit->Popup()); }
    // Sends only a press, straight to the popup while it is open and to the edit otherwise, so no
    // window focus is needed. text carries the character for keys that type one.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(edit->PopupVisible() ? static_cast<QWidget *>(edit->Popup()) : edit, &press);
    }

    const testsupport::FixedDate date;
    std::unique_ptr<QDialog> dialog;
    TDateEdit *edit = nullptr;
    QPushButton *other = nullptr;
    QPushButton *ok = nullptr;
    int okClicks = 0;
    int changes = 0;
};

TEST_F(DateEditTest, EmptyEditShowsTheMaskAndHoldsNoDate)
{
    // An empty edit shows only the mask's separators, two places for the day, two for the month
    // and four for the year, and Date() gives 0.
    EXPECT_EQ(edit->displayText(), QStringLiteral("  .  .    "));
    EXPECT_EQ(edit->Date(), 0);
    EXPECT_FALSE(edit->TextStored());
    EXPECT_EQ(edit->NumGlyphs(), 2);
    EXPECT_EQ(edit->GlyphKind(), gkDefault);
    edit->SetDate(EncodeDate(2005, 3, 7));
    EXPECT_EQ(edit->text(), QStringLiteral("07.03.2005"));
    EXPECT_TRUE(edit->isModified());
    EXPECT_TRUE(edit->TextStored());
}

TEST_F(DateEditTest, KeysWithThePopupClosed)
{
    // With the popup closed, keypad plus and minus step the date by one day from today: 10 becomes
    // 11, and two minuses then give 9.
    Key(Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"));
    EXPECT_EQ(edit->Date(), EncodeDate(2004, 3, 11));
    Key(Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("-"));
    Key(Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("-"));
    EXPECT_EQ(edit->Date(), EncodeDate(2004, 3, 9));
    // The main row's "+" is dropped, not typed.
    Key(Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    EXPECT_EQ(edit->text(), QStringLiteral("09.03.2004"));
    Key(Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    EXPECT_EQ(edit->Date(), EncodeDate(2004, 3, 10));
    EXPECT_EQ(edit->selectedText(), edit->text());
    // Enter reaches the dialog's default button.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(okClicks, 1);
}

TEST_F(DateEditTest, PopupOpensOnTheDateAndEnterTakesItsDate)
{
    edit->SetDate(EncodeDate(2005, 1, 31));
    // The count is reset so that only changes made through the popup are counted.
    changes = 0;
    Key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(edit->PopupVisible());
    ASSERT_TRUE(Popup()->isVisible());
    EXPECT_EQ(Popup()->Calendar()->CalendarDate(), EncodeDate(2005, 1, 31));
    EXPECT_TRUE(edit->isReadOnly()); // typing goes nowhere while open
    // Keys step the calendar, not the edit.
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Popup()->Calendar()->CalendarDate(), EncodeDate(2005, 2, 28));
    Key(Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"));
    Key(Qt::Key_Right);
    EXPECT_EQ(Popup()->Calendar()->CalendarDate(), EncodeDate(2005, 3, 2));
    Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(Popup()->Calendar()->CalendarDate(), EncodeDate(2004, 3, 2));
    EXPECT_EQ(edit->text(), QStringLiteral("31.01.2005"));
    EXPECT_EQ(changes, 0);
    // The open popup takes Return: it closes, stores 2 March 2004 and signals one change, and
    // Return never reaches the OK button.
    Key(Qt::Key_Return);
    EXPECT_FALSE(edit->PopupVisible());
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_EQ(edit->Date(), EncodeDate(2004, 3, 2));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(okClicks, 0);
    EXPECT_FALSE(edit->isReadOnly());
}

TEST_F(DateEditTest, EscapeLeavesTheTextAndAnEmptyEditOpensOnToday)
{
    Key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(edit->PopupVisible());
    EXPECT_EQ(Popup()->Calendar()->CalendarDate(), EncodeDate(2004, 3, 10));
    EXPECT_EQ(Popup()->TitleLabel()->text(), QStringLiteral("March, 2004"));
    Key(Qt::Key_T, Qt::NoModifier, QStringLiteral("T"));
    Key(Qt::Key_Right);
    // Escape drops whatever the keys did in the calendar, so the edit stays empty and no change is
    // signalled.
    Key(Qt::Key_Escape);
    EXPECT_FALSE(edit->PopupVisible());
    EXPECT_EQ(edit->Date(), 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(DateEditTest, ButtonOpensAndClosesAndADayClickTakesTheDate)
{
    edit->SetDate(EncodeDate(2005, 3, 7));
    QTest::mouseClick(edit->Button(), Qt::LeftButton, Qt::NoModifier, edit->Button()->rect().center());
    ASSERT_TRUE(edit->PopupVisible());
    TLocCalendar *cal = Popup()->Calendar();
    // The day-name row and an empty cell do not close it.
    QTest::mouseClick(cal, Qt::LeftButton, Qt::NoModifier, cal->CellRect(3, 0).center());
    QTest::mouseClick(cal, Qt::LeftButton, Qt::NoModifier, cal->CellRect(0, 1).center());
    EXPECT_TRUE(edit->PopupVisible());
    // March 2005 from Monday: the 31st in row 5, column 3.
    QTest::mouseClick(cal, Qt::LeftButton, Qt::NoModifier, cal->CellRect(3, 5).center());
    EXPECT_FALSE(edit->PopupVisible());
    EXPECT_EQ(edit->Date(), EncodeDate(2005, 3, 31));

    // A press on the button while open: closes accepting, does not reopen.
    QTest::mouseClick(edit->Button(), Qt::LeftButton, Qt::NoModifier, edit->Button()->rect().center());
    ASSERT_TRUE(edit->PopupVisible());
    // Left moves the calendar from the 31st to the 30th. The press is given to the popup at the
    // button's screen place and the release to the button itself.
    Key(Qt::Key_Left);
    const QPoint onButton = Popup()->mapFromGlobal(edit->Button()->mapToGlobal(edit->Button()->rect().center()));
    QTest::mousePress(Popup(), Qt::LeftButton, Qt::NoModifier, onButton);
    QTest::mouseRelease(edit->Button(), Qt::LeftButton, Qt::NoModifier, edit->Button()->rect().center());
    EXPECT_FALSE(edit->PopupVisible());
    EXPECT_EQ(edit->Date(), EncodeDate(2005, 3, 30));
    // A press anywhere else closes it without taking the date.
    QTest::mouseClick(edit->Button(), Qt::LeftButton, Qt::NoModifier, edit->Button()->rect().center());
    Key(Qt::Key_Left);
    // A press outside the popup closes it without taking the 29th that Left chose, so the date
    // stays the 30th.
    QTest::mousePress(Popup(), Qt::LeftButton, Qt::NoModifier, QPoint(-50, -50));
    EXPECT_FALSE(edit->PopupVisible());
    EXPECT_EQ(edit->Date(), EncodeDate(2005, 3, 30));
}

// Clicks on the popup that are no choice of a day keep it open and leave the
// text alone: on the title, on the title bar's margin and on the popup's own
// margin. The title's double click shows today; only the day clicked then is
// taken.
TEST_F(DateEditTest, OnlyADayClickTakesThePopupsDate)
{
    edit->SetDate(EncodeDate(2005, 3, 7));
    QTest::mouseClick(edit->Button(), Qt::LeftButton, Qt::NoModifier, edit->Button()->rect().center());
    ASSERT_TRUE(edit->PopupVisible());
    TPopupCalendar *popup = Popup();
    QLabel *title = popup->TitleLabel();
    // Button 2 moves the calendar one month on, to 7 April 2005, so a wrongly taken date would
    // differ from the edit's 7 March.
    QTest::mouseClick(popup->Button(2), Qt::LeftButton, Qt::NoModifier, popup->Button(2)->rect().center());
    ASSERT_EQ(popup->Calendar()->CalendarDate(), EncodeDate(2005, 4, 7));

    QWidget *bar = title->parentWidget();
    const struct {
        const char *where;
        QWidget *widget;
        QPoint at;
    } places[] = {
        {"title", title, title->rect().center()},
        {"title bar's margin", bar, QPoint(bar->width() / 2, 0)},
        {"popup's margin", popup, QPoint(popup->width() / 2, popup->height() - 2)},
    };
    for (const auto &place : places) {
        SCOPED_TRACE(place.where);
        QTest::mouseClick(place.widget, Qt::LeftButton, Qt::NoModifier, place.at);
        EXPECT_TRUE(edit->PopupVisible());
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(edit->Date(), EncodeDate(2005, 3, 7));
    }

    // The double click only moves the calendar to 10 March 2004; the edit keeps 7 March 2005 until
    // a day is clicked.
    QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, title->rect().center());
    EXPECT_TRUE(edit->PopupVisible());
    EXPECT_EQ(popup->Calendar()->CalendarDate(), EncodeDate(2004, 3, 10));
    EXPECT_EQ(title->text(), QStringLiteral("March, 2004"));
    EXPECT_EQ(edit->Date(), EncodeDate(2005, 3, 7));

    // March 2004 from Monday: the 1st is a Monday, the 17th in row 3, column 2.
    TLocCalendar *cal = popup->Calendar();
    QTest::mouseClick(cal, Qt::LeftButton, Qt::NoModifier, cal->CellRect(2, 3).center());
    EXPECT_FALSE(edit->PopupVisible());
    EXPECT_EQ(edit->Date(), EncodeDate(2004, 3, 17));
}

TEST_F(DateEditTest, PopupStaysOnTheScreen)
{
    const QRect area = AvailableScreenArea(edit);
    // The dialog is placed near the bottom-right corner of the available area and then partly off
    // its left edge. Each time the popup must stay inside the area horizontally, and near the
    // bottom it must open above the edit.
    for (const QPoint &corner : {QPoint(area.right() - 30, area.bottom() - 10), QPoint(area.left() - 20, area.top())}) {
        dialog->move(corner);
        QApplication::processEvents();
        edit->OpenPopup();
        ASSERT_TRUE(edit->PopupVisible());
        const QRect popup = Popup()->geometry();
        EXPECT_GE(popup.left(), area.left());
        EXPECT_LE(popup.right(), area.right());
        if (corner.y() > area.center().y()) {
            EXPECT_LE(popup.bottom(), edit->mapToGlobal(QPoint(0, 0)).y()); // above the edit
        }
        edit->ClosePopup(false);
    }
}

TEST_F(DateEditTest, ExitCheckKeepsTheFocusAndTellsWhy)
{
    QStringList errors;
    // The hook receives each error text with its widget, so the test can collect the texts.
    SetControlErrorHook([&](QWidget *, const QString &text) { errors << text; });
    edit->SetCheckOnExit(true);
    // 31 February is no date, even in the leap year 2004, so leaving the edit fails the check and
    // focus returns to it.
    edit->setText(QStringLiteral("31.02.2004"));
    other->setFocus();
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("''31.02.2004'' is not a valid date"));
    EXPECT_TRUE(edit->hasFocus());
    // A date is written in the canonical form without a change event.
    edit->setText(QStringLiteral(" 7. 3.2005"));
    changes = 0;
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral("07.03.2005"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(DateEditTest, DialogStyleAndHints)
{
    // Six hints are given but only four are kept, and the empty second hint leaves that button's
    // default tooltip in place.
    edit->SetCalendarHints({QStringLiteral("a"), QString(), QStringLiteral("c"), QStringLiteral("d"),
                            QStringLiteral("e"), QStringLiteral("f")});
    EXPECT_EQ(edit->CalendarHints().size(), 4);
    EXPECT_EQ(Popup()->Button(0)->toolTip(), QStringLiteral("a"));
    EXPECT_EQ(Popup()->Button(1)->toolTip(), QStringLiteral("Previous Month"));

    // In dialog style there is no popup; the button opens a modal date dialog instead.
    edit->SetCalendarStyle(csDialog);
    EXPECT_EQ(edit->Popup(), nullptr);
    edit->SetDate(EncodeDate(2005, 3, 7));
    QString title;
    // The modal dialog runs its own event loop inside DoButtonClick, so the keys are sent from a
    // zero-delay timer that fires within that loop.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<TSelectDateDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        title = dlg->windowTitle();
        EXPECT_EQ(dlg->Date(), EncodeDate(2005, 3, 7));
        // From 7 March 2005 these keys together end on 7 May, and Return accepts the dialog.
        QTest::keyClick(dlg->Calendar, Qt::Key_PageDown);
        QTest::keyClick(dlg->Calendar, Qt::Key_Tab);
        QTest::keyClick(dlg->Calendar, Qt::Key_Return);
    });
    edit->DoButtonClick();
    EXPECT_EQ(title, QStringLiteral("Select a Date"));
    EXPECT_EQ(edit->Date(), EncodeDate(2005, 5, 7));
}

TEST(DirectoryEditTest, DropsAndTheFolderDialog)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    QDir(dir.path()).mkpath(QStringLiteral("b"));
    const QString file = dir.filePath(QStringLiteral("a/base.pgv"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    TDirectoryEdit edit;
    edit.SetDialogKind(dkWin32);
    edit.SetAcceptFiles(true);
    edit.show();
    int drops = 0;
    QObject::connect(&edit, &TFileDirEdit::OnDropFiles, [&] { ++drops; });
    // Delivers an enter and then a drop of local file URLs. event is called through QObject
    // because QObject::event is public while QWidget's override is protected; virtual dispatch
    // still reaches the edit.
    auto drop = [&](const QStringList &names) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &n : names)
            urls << QUrl::fromLocalFile(n);
        data.setUrls(urls);
        // As the window system hands a drop on: enter, then drop.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject &>(edit).event(&enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent e(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject &>(edit).event(&e);
    };
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    // With several directories off, only the first dropped folder is taken, and one drop signals
    // OnDropFiles once.
    drop({a, b, dir.path()});
    EXPECT_EQ(edit.text(), a);
    EXPECT_EQ(drops, 1);
    // A file gives its folder.
    drop({file});
    EXPECT_EQ(edit.text(), a + QLatin1Char('/'));
    edit.setText(QString());
    edit.SetMultipleDirs(true);
    drop({a, b});
    EXPECT_EQ(edit.text(), a + QLatin1Char(';') + b);
    // A long name is taken whole.
    QString deep = dir.path();
    // Appends folder names until the path passes 300 characters, so the drop carries one long
    // path.
    while (deep.size() < 300)
        deep += QStringLiteral("/a_rather_long_folder_name");
    ASSERT_TRUE(QDir().mkpath(deep));
    edit.SetMultipleDirs(false);
    drop({deep});
    EXPECT_EQ(edit.text(), deep);

    // The dialog starts at "/" for an empty text and no initial folder.
    QStringList starts;
    QString answer = b;
    // The hook stands in for the folder dialog: it records the starting folder and returns false
    // to cancel, or true with the chosen folder.
    TBrowseFolderDlg::SetExecuteHook([&](TBrowseFolderDlg &dlg) {
        starts << dlg.FolderName;
        if (answer.isEmpty())
            return false;
        dlg.FolderName = answer;
        return true;
    });
    edit.setText(QString());
    edit.DoButtonClick();
    EXPECT_EQ(edit.text(), b);
    EXPECT_EQ(edit.InitialDir(), b);
    // A folder that does not exist also starts the dialog at "/", as the second entry of starts
    // shows. With the answer cleared, the dialog is cancelled.
    edit.setText(dir.filePath(QStringLiteral("missing")));
    answer.clear();
    edit.DoButtonClick();
    EXPECT_EQ(edit.text(), dir.filePath(QStringLiteral("missing"))); // cancelled: unchanged
    // Clearing action in OnBeforeDialog keeps the dialog from running, so no third start is
    // recorded.
    edit.OnBeforeDialog = [](QString &, bool &action) { action = false; };
    edit.DoButtonClick();
    TBrowseFolderDlg::SetExecuteHook(nullptr);
    EXPECT_EQ(starts, (QStringList{QStringLiteral("/"), QStringLiteral("/")}));
}

TEST(ComboEditTest, ButtonWidthAndGlyphKinds)
{
    TCustomComboEdit edit;
    edit.resize(120, 24);
    edit.show();
    QApplication::processEvents();
    // The default button width is 21. A width of 1 hides the button, and 500, wider than the
    // 120-pixel edit, is refused.
    EXPECT_EQ(edit.ButtonWidth(), 21);
    EXPECT_TRUE(edit.Button()->isVisible());
    edit.SetButtonWidth(1);
    EXPECT_FALSE(edit.Button()->isVisible());
    edit.SetButtonWidth(500); // not below the edit's width: refused
    EXPECT_EQ(edit.ButtonWidth(), 1);
    edit.SetButtonWidth(21);
    // The ellipsis glyph is 15 by 4 pixels, and the default width of 21 counts as not stored.
    edit.SetGlyphKind(gkEllipsis);
    EXPECT_EQ(edit.Button()->ButtonGlyph().GlyphSize(), QSize(15, 4));
    EXPECT_FALSE(edit.ButtonWidthStored());
    int clicks = 0;
    QObject::connect(&edit, &TCustomComboEdit::OnButtonClick, [&] { ++clicks; });
    // Alt+Down acts as a button click; once the edit is read-only, the button no longer signals
    // clicks.
    QTest::keyClick(&edit, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    edit.SetReadOnly(true);
    QTest::mouseClick(edit.Button(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(edit.isReadOnly());
    edit.SetReadOnly(false);
    // Turning direct input off makes the edit read-only even though SetReadOnly(false) was just
    // called.
    edit.SetDirectInput(false);
    EXPECT_TRUE(edit.isReadOnly());
}

} // namespace
