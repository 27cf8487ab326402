#include <gtest/gtest.h>

#include "components/ComboEditModel.h"
#include "components/DateEditModel.h"
#include "support/FixedDate.h"

namespace {

// 10 March 2004 noon is "now"; day-month-year with "." as separator.
class DateEditModelTest : public ::testing::Test {
protected:
    void SetUp() override { Bind(m); }
    // The masked edit: an empty text shows the blank template.
    void Bind(TDateEditModel &model)
    {
        model.GetText = [this] { return text; };
        model.SetText = [this, &model](const std::string &t) { text = t.empty() ? model.BlankText() : t; };
        model.OnSelectAll = [this] { ++selections; };
        model.OnMaskChanged = [this](const std::string &mask) { masks.push_back(mask); };
        model.RefreshDateMask();
        text = model.BlankText();
    }
    const testsupport::FixedDate date;
    TDateEditModel m;
    std::string text;
    int selections = 0;
    std::vector<std::string> masks;
};

TEST_F(DateEditModelTest, FormatMaskAndEmptyEdit)
{
    EXPECT_EQ(m.DateFormat(), "DD/MM/YYYY");
    EXPECT_EQ(m.EditMask(), "!99/99/9999;1; ");
    EXPECT_EQ(text, "  .  .    ");
    EXPECT_EQ(m.GetDate(), 0);
    EXPECT_TRUE(m.TextIsBlank());

    m.SetDate(EncodeDate(2005, 3, 7));
    EXPECT_EQ(text, "07.03.2005");
    EXPECT_TRUE(m.Modified);
    EXPECT_EQ(m.GetDate(), EncodeDate(2005, 3, 7));
    // Null date: emptied, modified because there was a date.
    m.SetDate(0);
    EXPECT_EQ(text, "  .  .    ");
    EXPECT_TRUE(m.Modified);
    m.SetDate(0);
    EXPECT_FALSE(m.Modified);
    // DefaultToday: a null or invalid date is today.
    m.DefaultToday = true;
    m.SetDate(-1e9);
    EXPECT_EQ(text, "10.03.2004");
    text = "31.02.2004";
    EXPECT_EQ(m.GetDate(), EncodeDate(2004, 3, 10));
}

TEST_F(DateEditModelTest, TwoDigitYearsFollowTheCenturyWindow)
{
    // A locale without "YYYY" and YearDigits dyDefault: two digits.
    TDateLocale loc = DateLocale();
    loc.ShortDateFormat = "dd/mm/yy";
    SetDateLocale(loc);
    TDateEditModel two;
    Bind(two);
    EXPECT_EQ(two.DateFormat(), "DD/MM/YY");
    EXPECT_EQ(two.EditMask(), "!99/99/99;1; ");
    two.SetDate(EncodeDate(2005, 3, 7));
    EXPECT_EQ(text, "07.03.05");
    EXPECT_EQ(two.GetDate(), EncodeDate(2005, 3, 7));
    // Now is 2004: 70 is 1970 (sixty years back), 43 is 2043.
    text = "07.03.70";
    EXPECT_EQ(two.GetDate(), EncodeDate(1970, 3, 7));
    text = "07.03.43";
    EXPECT_EQ(two.GetDate(), EncodeDate(2043, 3, 7));
    // Four digits asked for: the mask changes and the date is rewritten.
    masks.clear();
    text = "07.03.05";
    two.SetYearDigits(dyFour);
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0], "!99/99/9999;1; ");
    EXPECT_EQ(text, "07.03.2005");
    // A blank character below 32 becomes a blank.
    two.SetBlanksChar('\t');
    EXPECT_EQ(two.BlanksChar(), ' ');
    two.SetBlanksChar('_');
    EXPECT_EQ(two.EditMask(), "!99/99/9999;1;_");
    EXPECT_EQ(two.BlankText(), "__.__.____");
}

TEST_F(DateEditModelTest, ChangingTheSystemDateOrderRemasks)
{
    m.SetDate(EncodeDate(2005, 3, 7));
    TDateLocale loc = DateLocale();
    loc.ShortDateFormat = "yyyy/mm/dd";
    loc.DateSeparator = '-';
    SetDateLocale(loc);
    m.RefreshDateMask();
    EXPECT_EQ(m.EditMask(), "!9999/99/99;1; ");
    EXPECT_EQ(text, "2005-03-07");
    EXPECT_EQ(m.GetDate(), EncodeDate(2005, 3, 7));
}

TEST_F(DateEditModelTest, ANewSeparatorAloneRemasks)
{
    m.SetDate(EncodeDate(2005, 3, 7));
    const std::size_t masked = masks.size();
    TDateLocale loc = DateLocale();
    loc.DateSeparator = '/';
    SetDateLocale(loc);
    m.RefreshDateMask();
    EXPECT_EQ(masks.size(), masked + 1);
    EXPECT_EQ(text, "07/03/2005");
}

TEST_F(DateEditModelTest, ExitCheck)
{
    text = "31.02.2004";
    m.CheckExit(); // without CheckOnExit nothing is checked
    m.CheckOnExit = true;
    try {
        m.CheckExit();
        FAIL() << "no error";
    } catch (const EConvertError &e) {
        EXPECT_STREQ(e.what(), "''31.02.2004'' is not a valid date");
    }
    EXPECT_EQ(text, "31.02.2004");
    // Blank: no check. A date: rewritten without a change event.
    text = m.BlankText();
    m.CheckExit();
    bool formattingSeen = false;
    m.SetText = [&](const std::string &t) {
        formattingSeen = m.Formatting();
        text = t;
    };
    text = " 7. 3.2005";
    m.CheckExit();
    EXPECT_TRUE(formattingSeen);
    EXPECT_FALSE(m.Formatting());
    EXPECT_EQ(text, "07.03.2005");
}

TEST_F(DateEditModelTest, Keys)
{
    // Numeric-pad plus on an empty edit: tomorrow; minus steps back.
    EXPECT_EQ(m.KeyDown(VK_ADD, false, false), TDateKeyResult::Handled);
    EXPECT_EQ(m.GetDate(), EncodeDate(2004, 3, 11));
    EXPECT_EQ(selections, 1);
    m.KeyDown(VK_SUBTRACT, false, false);
    m.KeyDown(VK_SUBTRACT, false, false);
    EXPECT_EQ(m.GetDate(), EncodeDate(2004, 3, 9));
    // With a modifier held: not ours.
    EXPECT_EQ(m.KeyDown(VK_ADD, true, false), TDateKeyResult::NotHandled);
    // "T" gives today; a typed "+" (main row) is dropped.
    EXPECT_EQ(m.KeyPress('t', false), TDateKeyResult::Handled);
    EXPECT_EQ(m.GetDate(), EncodeDate(2004, 3, 10));
    EXPECT_EQ(m.KeyPress('+', false), TDateKeyResult::Handled);
    EXPECT_EQ(m.GetDate(), EncodeDate(2004, 3, 10));
    EXPECT_EQ(m.KeyPress('5', false), TDateKeyResult::NotHandled);
    // With the popup open the calendar gets them.
    for (int vk : {VK_PRIOR, VK_NEXT, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_ADD, VK_SUBTRACT})
        EXPECT_EQ(m.KeyDown(vk, false, true), TDateKeyResult::ToPopup);
    EXPECT_EQ(m.KeyDown(VK_HOME, false, true), TDateKeyResult::NotHandled);
    EXPECT_EQ(m.KeyPress('T', true), TDateKeyResult::ToPopup);
    EXPECT_EQ(m.KeyPress('-', true), TDateKeyResult::ToPopup);
    // Without direct input the keys do not touch the date.
    m.DirectInput = false;
    EXPECT_EQ(m.KeyDown(VK_ADD, false, false), TDateKeyResult::NotHandled);
    EXPECT_EQ(m.KeyPress('T', false), TDateKeyResult::NotHandled);
}

TEST_F(DateEditModelTest, PopupExchangeAndHints)
{
    EXPECT_EQ(m.PopupDate(), EncodeDate(2004, 3, 10)); // empty: today
    text = "07.03.2005";
    EXPECT_EQ(m.PopupDate(), EncodeDate(2005, 3, 7));
    text = "99.99.9999";
    EXPECT_EQ(m.PopupDate(), EncodeDate(2004, 3, 10));

    TDateTime d = EncodeDate(2005, 1, 1);
    EXPECT_TRUE(m.ConfirmPopupValue(d));
    m.OnAcceptDate = [](TDateTime &date, bool &action) {
        if (date == EncodeDate(2005, 1, 1))
            action = false;
        else
            date += 1;
    };
    EXPECT_FALSE(m.ConfirmPopupValue(d));
    d = EncodeDate(2005, 1, 2);
    EXPECT_TRUE(m.ConfirmPopupValue(d));
    EXPECT_EQ(d, EncodeDate(2005, 1, 3));
    EXPECT_TRUE(m.ApplyPopupValue(d));
    EXPECT_EQ(text, "03.01.2005");
    EXPECT_FALSE(m.ApplyPopupValue(d));

    m.SetCalendarHints({"a", "b", "c", "d", "e", "f"});
    EXPECT_EQ(m.CalendarHints(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

} // namespace
