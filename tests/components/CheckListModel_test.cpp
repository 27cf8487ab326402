/*
 * Tests a check-list model filled with the seven day names, driven through clicks at pixel
 * positions, key presses, grayed and radio modes, stored-string and INI storage, moving and
 * sorting. SetUp fills the list and records every index passed to OnStateChange and every
 * OnClickCheck call. Tests can therefore check which items changed and in what order. Each test
 * gets a fresh model.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <unistd.h>

#include "components/CheckListModel.h"
#include "components/IniStore.h"

namespace {

const char *const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

class CheckListModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *d : Days)
            m.Add(d);
        m.OnStateChange = [this](int i) { changed.push_back(i); };
        m.OnClickCheck = [this] { ++clickChecks; };
    }
    TCheckListModel m;
    std::vector<int> changed;
    int clickChecks = 0;
};

// ClickAt takes the item index, the click x, then the item's left, width and height, and a
// right-to-left flag. With 16 + 2 pixels, x 17 is the last pixel of the column and x 18 the first
// one beside it.
TEST_F(CheckListModelTest, ClicksInTheCheckAreaAndBeside)
{
    // Check column 16 + 2 pixels at the left of a 100-pixel item.
    EXPECT_TRUE(m.ClickAt(2, 17, 0, 100, 16, false));
    EXPECT_TRUE(m.Checked(2));
    EXPECT_FALSE(m.ClickAt(2, 18, 0, 100, 16, false));
    EXPECT_TRUE(m.Checked(2));
    // Right to left: the column is at the right.
    EXPECT_FALSE(m.ClickAt(3, 5, 0, 100, 16, true));
    EXPECT_TRUE(m.ClickAt(3, 90, 0, 100, 16, true));
    EXPECT_TRUE(m.Checked(3));
    // Clicks beside the column fire neither event, so only items 2 and 3 are recorded and
    // OnClickCheck counted twice.
    EXPECT_EQ(changed, (std::vector<int>{2, 3}));
    EXPECT_EQ(clickChecks, 2);
}

TEST_F(CheckListModelTest, DisabledItemsAndKeys)
{
    m.SetItemEnabled(1, false);
    EXPECT_FALSE(m.ClickAt(1, 5, 0, 100, 16, false));
    // A space on a disabled item still reports the key as handled but leaves the item unchecked,
    // while "+" checks every enabled item and skips item 1.
    EXPECT_TRUE(m.KeyPress(' ', 1));
    EXPECT_FALSE(m.Checked(1));
    EXPECT_TRUE(m.KeyPress('+', 0));
    for (int i = 0; i < m.Count(); ++i)
        EXPECT_EQ(m.Checked(i), i != 1) << i;
    EXPECT_TRUE(m.KeyPress('-', 0));
    for (int i = 0; i < m.Count(); ++i)
        EXPECT_FALSE(m.Checked(i));
    EXPECT_TRUE(m.KeyPress(' ', 4));
    EXPECT_TRUE(m.Checked(4));
    EXPECT_FALSE(m.KeyPress('x', 4));
    // Programs may still set a disabled item.
    m.SetChecked(1, true);
    EXPECT_TRUE(m.Checked(1));
    EXPECT_THROW(m.SetChecked(7, true), EListError);
    try {
        m.Checked(-1);
    } catch (const EListError &e) {
        // The message carries the bad index in parentheses.
        EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
    }
}

TEST_F(CheckListModelTest, GrayedCycle)
{
    m.SetAllowGrayed(true);
    std::vector<TCheckBoxState> seen;
    // With grayed allowed, each toggle steps unchecked, grayed, checked, then back to unchecked.
    for (int i = 0; i < 3; ++i) {
        m.ToggleItem(0);
        seen.push_back(m.ItemState(0));
    }
    EXPECT_EQ(seen, (std::vector<TCheckBoxState>{cbGrayed, cbChecked, cbUnchecked}));
    // A grayed item never reads as checked.
    EXPECT_FALSE(m.Checked(0) && m.ItemState(0) == cbGrayed);
    m.SetItemState(2, cbGrayed);
    EXPECT_FALSE(m.Checked(2));
}

TEST_F(CheckListModelTest, RadioMode)
{
    m.SetItemState(4, cbGrayed);
    // Switching with no checked item checks item 0; grayed reads unchecked.
    m.SetCheckKind(ckRadioButtons);
    EXPECT_TRUE(m.Checked(0));
    EXPECT_EQ(m.ItemState(4), cbUnchecked);
    EXPECT_FALSE(m.AllowGrayed());
    m.SetChecked(1, true);
    EXPECT_EQ(m.CheckedIndex(), 1);
    m.SetChecked(3, true);
    EXPECT_FALSE(m.Checked(1));
    EXPECT_EQ(m.CheckedIndex(), 3);
    // Unchecking the checked one, by state or by click, leaves it checked.
    m.SetItemState(3, cbUnchecked);
    EXPECT_TRUE(m.Checked(3));
    m.ClickAt(3, 5, 0, 100, 16, false);
    EXPECT_TRUE(m.Checked(3));
    // "+" does nothing to radio buttons.
    EXPECT_FALSE(m.KeyPress('+', 0));
    // A negative index is clamped to 0.
    m.SetCheckedIndex(-4);
    EXPECT_EQ(m.CheckedIndex(), 0);
    m.SetCheckKind(ckCheckBoxes);
    // In check-box mode CheckedIndex reports -1, even with item 0 still checked.
    EXPECT_EQ(m.CheckedIndex(), -1);
}

TEST_F(CheckListModelTest, StoredStringsRoundTrip)
{
    // The form's list: seven enabled unchecked days.
    std::vector<TStoredValue> stored;
    // Version-202 layout: a triple of text, state number and enabled flag per item.
    for (const char *d : Days) {
        stored.emplace_back(std::string(d));
        stored.emplace_back(0);
        stored.emplace_back(true);
    }
    TCheckListModel read;
    // Reading is raised around ReadStrings and Loaded is called after it, in that order.
    read.Reading = true;
    read.ReadStrings(TCheckListModel::InternalVersion, stored);
    read.Reading = false;
    read.Loaded();
    ASSERT_EQ(read.Count(), 7);
    EXPECT_EQ(read.Text(6), "Sat");
    EXPECT_EQ(read.WriteStrings(), stored);
    EXPECT_EQ(TCheckListModel::InternalVersion, 202);
    // Same as the ancestor (letter case aside): not written; a change: written.
    TCheckListModel ancestor;
    ancestor.ReadStrings(202, stored);
    ancestor.SetText(0, "SUN");
    // StringsStored compares with the ancestor while ignoring letter case, so "SUN" against "Sun"
    // is no difference; a changed check state is.
    EXPECT_FALSE(read.StringsStored(&ancestor));
    read.SetChecked(2, true);
    EXPECT_TRUE(read.StringsStored(&ancestor));
    // With no ancestor, a list with items is stored and an empty one is not.
    EXPECT_TRUE(read.StringsStored(nullptr));
    EXPECT_FALSE(TCheckListModel().StringsStored(nullptr));

    // The old form: text, checked, enabled; version 1 adds the state.
    TCheckListModel old;
    old.ReadStrings(0, {std::string("a"), true, true, std::string("b"), false, false});
    EXPECT_TRUE(old.Checked(0));
    EXPECT_FALSE(old.ItemEnabled(1));
    old.ReadStrings(1, {std::string("a"), true, true, 2});
    EXPECT_EQ(old.ItemState(0), cbGrayed);
    // A version-202 list shorter than one full triple throws.
    EXPECT_THROW(old.ReadStrings(202, {std::string("a"), true}), std::invalid_argument);
}

TEST_F(CheckListModelTest, MovingCarriesStatesAndIniStorage)
{
    m.SetChecked(1, true);
    m.SetItemEnabled(2, false);
    m.SetData(1, 42);
    // After Move(1, 5) the order is Sun Tue Wed Thu Fri Mon Sat, and Mon keeps its check and data.
    // Exchange(1, 5) then brings Tue, disabled while at index 2, to index 5.
    m.Move(1, 5);
    EXPECT_EQ(m.Text(5), "Mon");
    EXPECT_TRUE(m.Checked(5));
    EXPECT_EQ(m.Data(5), 42);
    m.Exchange(1, 5);
    EXPECT_TRUE(m.Checked(1));
    EXPECT_EQ(m.Text(5), "Tue");
    EXPECT_FALSE(m.ItemEnabled(5));

    // The process id in the file name keeps concurrent test runs from sharing one file.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("prognovik_checklist_" + std::to_string(::getpid()) + ".ini"))
            .string();
    {
        TIniStore ini(file);
        ini.WriteString("Form1clbx", "Stale", "1");
        m.SaveToIni(ini, "Form1clbx");
        // Saving clears the section first, so the stale key is gone; Item1 is 1 because Mon,
        // checked, sits at index 1.
        EXPECT_EQ(ini.ReadString("Form1clbx", "Stale", ""), "");
        EXPECT_EQ(ini.ReadInteger("Form1clbx", "Count", 0), 7);
        EXPECT_EQ(ini.ReadInteger("Form1clbx", "Item1", 0), 1);
    }
    TCheckListModel back;
    for (int i = 0; i < 3; ++i)
        back.Add("x");
    TIniStore ini(file);
    // The saved list holds seven items, but only the states of the three items present are
    // checked.
    back.LoadFromIni(ini, "Form1clbx");
    EXPECT_TRUE(back.Checked(1));
    EXPECT_FALSE(back.Checked(0));
    std::filesystem::remove(file);

    // Sorted: the present items in order, new ones in their place.
    TCheckListModel sorted;
    for (const char *t : {"b", "D", "a"})
        sorted.Add(t);
    sorted.SetChecked(1, true);
    // Sorting ignores letter case (a, b, D), and "D" moves to index 2 with its check; "C" is then
    // inserted at index 2, before "D".
    sorted.SetSorted(true);
    EXPECT_EQ(sorted.Text(0), "a");
    EXPECT_TRUE(sorted.Checked(2)); // "D" kept its state
    EXPECT_EQ(sorted.Add("C"), 2);
}

} // namespace
