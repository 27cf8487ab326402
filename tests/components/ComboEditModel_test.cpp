#include <gtest/gtest.h>

#include "components/ComboEditModel.h"

namespace {

TEST(ComboEditModelTest, PopupOriginAtScreenEdges)
{
    const TRect screen = Bounds(0, 0, 1366, 740);
    const TSize popup{187, 124};
    struct Case {
        TRect Edit;
        TPopupAlign Align;
        TPoint Origin;
    } cases[] = {
        // Under the edit, right edges lined up.
        {Bounds(400, 200, 120, 21), epaRight, {400 - 67, 221}},
        // Near the bottom: above the edit.
        {Bounds(400, 700, 120, 21), epaRight, {333, 700 - 124}},
        // Right-aligned would start left of the screen: left edges lined up.
        {Bounds(10, 200, 120, 21), epaRight, {10, 221}},
        // Left edges lined up, unless that ends beyond the screen.
        {Bounds(400, 200, 120, 21), epaLeft, {400, 221}},
        {Bounds(1250, 200, 100, 21), epaLeft, {1250 - 87, 221}},
        // Never beyond the right edge, never left of 0.
        {Bounds(1300, 200, 120, 21), epaLeft, {1366 - 187, 221}},
        {Bounds(-50, 200, 40, 21), epaLeft, {0, 221}},
    };
    for (const Case &c : cases) {
        const TPoint p = PopupOrigin(c.Edit, popup, screen, c.Align);
        EXPECT_EQ(p, c.Origin) << c.Edit.Left << "," << c.Edit.Top << " align " << c.Align;
    }
    // An area that does not start at 0 (a panel at the left and top).
    EXPECT_EQ(PopupOrigin(Bounds(70, 40, 40, 21), popup, Bounds(64, 30, 1302, 700), epaRight), (TPoint{70, 61}));
}

TEST(ComboEditModelTest, EllipsisGlyphAndImpliedWidth)
{
    const TEllipsisGlyph g = EllipsisGlyphFor(21);
    EXPECT_EQ(g.Width, 15);
    EXPECT_EQ(g.Dots[0], 1);
    EXPECT_EQ(g.Dots[1], 6);
    EXPECT_EQ(g.Dots[2], 11);
    const TEllipsisGlyph narrow = EllipsisGlyphFor(10);
    EXPECT_EQ(narrow.Width, 4);
    EXPECT_EQ(narrow.Dots[1] - narrow.Dots[0], 3); // gaps of at least 1
    EXPECT_EQ(EllipsisGlyphFor(3).Width, 1);

    EXPECT_EQ(ImpliedButtonWidth(gkDefault, 14, 17), 21);
    EXPECT_EQ(ImpliedButtonWidth(gkDefault, 20, 17), 26);
    EXPECT_EQ(ImpliedButtonWidth(gkDropDown, 14, 17), 17);
    EXPECT_EQ(ImpliedButtonWidth(gkEllipsis, 14, 17), 21);
}

TEST(ComboEditModelTest, KeysButtonWidthAndReadOnlyRules)
{
    TComboEditModel m;
    EXPECT_EQ(m.KeyDown(scAlt | VK_DOWN), TComboAction::ButtonClick);
    EXPECT_EQ(m.KeyDown(VK_DOWN), TComboAction::None);
    EXPECT_EQ(m.KeyPress('\r'), TComboAction::DialogKey);
    EXPECT_EQ(m.KeyPress('\x1B'), TComboAction::DialogKey);
    EXPECT_EQ(m.KeyPress('a'), TComboAction::None);
    m.SetHasPopup(true);
    EXPECT_TRUE(m.CanOpenPopup());
    m.PopupOpened(true);
    EXPECT_FALSE(m.CanOpenPopup());
    EXPECT_TRUE(m.EditReadOnly());
    EXPECT_EQ(m.KeyPress('\r'), TComboAction::ClosePopupAccept);
    EXPECT_EQ(m.KeyPress('\x1B'), TComboAction::ClosePopupCancel);
    m.PopupClosed();
    EXPECT_FALSE(m.EditReadOnly());

    // 0 or 1 hides the button; then the click key does nothing.
    EXPECT_TRUE(m.SetButtonWidth(0, 100, false));
    EXPECT_FALSE(m.ButtonVisible());
    EXPECT_EQ(m.KeyDown(DefaultClickKey), TComboAction::None);
    EXPECT_TRUE(m.SetButtonWidth(1, 100, false));
    EXPECT_FALSE(m.ButtonVisible());
    // Not below the client width: refused once created.
    EXPECT_FALSE(m.SetButtonWidth(100, 100, false));
    EXPECT_EQ(m.ButtonWidth(), 1);
    EXPECT_TRUE(m.SetButtonWidth(100, 100, true));

    m.SetDirectInput(false);
    EXPECT_TRUE(m.EditReadOnly());
    EXPECT_FALSE(m.CanPasteOrCut());
    m.SetDirectInput(true);
    m.SetReadOnly(true);
    EXPECT_TRUE(m.EditReadOnly());
    EXPECT_FALSE(m.ButtonClickAllowed());
    EXPECT_FALSE(m.CanOpenPopup());
}

} // namespace
