/*
 * Checks the options page widget in three situations: the state it starts in, how it works when
 * bound to a TOptionsPageValues model, and how it keeps untouched text. The Child helper looks
 * each control up by type and object name. Once Bind links the page to a model, edits made through
 * a control's own setter update that model field and emit userChanged. ShowValues, by contrast,
 * copies the model back into the controls and emits nothing. The last test shows that a bound text
 * field keeps its exact bytes while some other control changes.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "app/ui/OptionsPage.h"
#include "components/ui/CheckListBox.h"
#include "platform/CodePage.h"

namespace {

// Finds a child by type and object name. A missing control records a non-fatal failure that names
// it, and the test goes on with whatever findChild returned.
template <class T>
T *Child(QWidget &page, const char *name)
{
    T *w = page.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST(OptionsPageTest, StartsWithTheFormValuesAndNamedControls)
{
    TOptionsPage page;
    EXPECT_EQ(page.objectName(), "tsOptions");
    EXPECT_EQ(page.Values(), TOptionsPageValues{});
    EXPECT_EQ(Child<QSpinBox>(page, "speEndOfBalls1")->value(), 36);
    // A minimum of INT_MIN means this spin box puts no lower bound on where the bonus numbering
    // starts.
    EXPECT_EQ(Child<QSpinBox>(page, "speStartOfBalls2")->minimum(), INT_MIN);
    EXPECT_EQ(Child<QLineEdit>(page, "edtBallFieldName")->text(), "BALL");
    EXPECT_EQ(Child<QLabel>(page, "lblEndOfBalls2")->text(), "Нумерация бонусных шаров заканчивается");
    EXPECT_EQ(Child<QGroupBox>(page, "gbxForDBFFiles")->title(), "только для dbf файлов");
    // The DBF edits live in their group.
    EXPECT_EQ(Child<QLineEdit>(page, "edtDBFFileName")->parent(), Child<QGroupBox>(page, "gbxForDBFFiles"));
    auto *days = Child<TExCheckListBox>(page, "clbxDrawingDates");
    // The ASSERT ends the test when the count differs, so the item lookups below never index past
    // the list.
    ASSERT_EQ(days->Count(), 7);
    EXPECT_EQ(days->ItemText(0), "Sun");
    EXPECT_EQ(days->ItemText(6), "Sat");
}

TEST(OptionsPageTest, UserChangesReachTheModelAndModelChangesAreSilent)
{
    TOptionsPageValues model;
    model.edtGameName = platform::Cp1251("Спортлото");
    model.speNumberOfBalls1 = 5;
    model.clbxDrawingDates[3] = true;

    TOptionsPage page;
    int changes = 0;
    // Counts every userChanged emission, so the checks below can tell control edits apart from
    // ShowValues refreshes.
    QObject::connect(&page, &TOptionsPage::userChanged, [&] { ++changes; });
    page.Bind(&model);
    EXPECT_EQ(Child<QLineEdit>(page, "edtGameName")->text(), "Спортлото");
    EXPECT_EQ(Child<QSpinBox>(page, "speNumberOfBalls1")->value(), 5);
    EXPECT_EQ(Child<TExCheckListBox>(page, "clbxDrawingDates")->ItemState(3), cbChecked);

    // Programmatic: a read changes the model and the page shows it.
    ResetOptionsPage(model);
    // The model was reset behind the page's back, so only ShowValues brings the controls up to
    // date, and it does so without emitting userChanged.
    page.ShowValues();
    EXPECT_EQ(page.Values(), model);
    EXPECT_EQ(changes, 0);

    // Every kind of control reports a user change and updates the model.
    Child<QSpinBox>(page, "speEndOfBalls2")->setValue(20);
    EXPECT_EQ(model.speEndOfBalls2, 20);
    Child<QLineEdit>(page, "edtGameName")->setText("Кено");
    EXPECT_EQ(model.edtGameName, platform::Cp1251("Кено"));
    Child<QCheckBox>(page, "cbxMultipleAppearance")->setChecked(true);
    EXPECT_TRUE(model.cbxMultipleAppearance);
    Child<TExCheckListBox>(page, "clbxDrawingDates")->SetChecked(1, true);
    EXPECT_TRUE(model.clbxDrawingDates[1]);
    Child<QLineEdit>(page, "edtYearFieldName")->setText("GOD");
    EXPECT_EQ(model.edtYearFieldName, "GOD");
    // Each of the five setter calls above counts once: a control's own change signal counts as a
    // user change even when code makes the call.
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(page.Values(), model);
}

TEST(OptionsPageTest, TextTheUserDidNotTouchKeepsItsBytes)
{
    // 0x98 is the one CP1251 byte without a letter; changing another control
    // must not turn it into "?".
    TOptionsPageValues model;
    // The raw byte is stored straight into the model, so it reaches the page only through Bind and
    // no control ever re-encodes it.
    model.edtGameName = "Lotto \x98";
    TOptionsPage page;
    page.Bind(&model);
    Child<QSpinBox>(page, "speNumberOfBalls1")->setValue(7);
    EXPECT_EQ(model.speNumberOfBalls1, 7);
    EXPECT_EQ(model.edtGameName, "Lotto \x98");
}

} // namespace
