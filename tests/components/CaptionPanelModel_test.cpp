#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "components/CaptionPanelModel.h"

namespace {

class CaptionPanelModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.OnBtnClick = [this] { ++clicks; };
        m.OnDrawButton = [this](TCaptionButtonState s) { drawn.push_back(s); };
        // A 200 x 100 panel with a one-pixel lowered bevel.
        m.Layout(Bounds(1, 1, 198, 98), 13);
    }
    TCaptionPanelModel m;
    int clicks = 0;
    std::vector<TCaptionButtonState> drawn;
};

TEST_F(CaptionPanelModelTest, ButtonIsA16PixelSquareInA22PixelBar)
{
    // 3 pixels below the top of the bar's frame, 5 from its right edge.
    EXPECT_EQ(m.ButtonRect(), Bounds(1 + 198 - 5 - 16, 1 + 3, 16, 16));
    EXPECT_EQ(m.Bar(), Bounds(2, 2, 196, 20));
    // The text ends 2 pixels left of the button, as high as the font, centred.
    EXPECT_EQ(m.TextRect().Right, m.ButtonRect().Left - 2);
    EXPECT_EQ(m.TextRect().Top, 2 + (20 - 13) / 2);
    EXPECT_EQ(RectHeightOf(m.TextRect()), 13);

    m.SetButtonVisible(false);
    m.Layout(Bounds(1, 1, 198, 98), 13);
    EXPECT_EQ(m.ButtonRect(), (TRect{-1, -1, -1, -1}));
    EXPECT_EQ(m.TextRect().Right, m.Bar().Right - 2);
}

TEST_F(CaptionPanelModelTest, ClickInsideFiresAndEdgeOrOutsideDoesNot)
{
    const TRect b = m.ButtonRect();
    const int cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2;
    m.MouseEnter();
    m.MouseMove(cx, cy);
    EXPECT_EQ(m.State(), cbsRaised);
    m.MouseDown(cx, cy);
    EXPECT_TRUE(m.Pressed());
    EXPECT_EQ(m.State(), cbsPressed);
    m.MouseUp(cx, cy);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(m.Pressed());
    EXPECT_EQ(m.State(), cbsRaised);

    // Pressed inside, released on the button's edge: outside, nothing fires.
    m.MouseDown(cx, cy);
    m.MouseUp(b.Left, cy);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(m.State(), cbsIdle);
    // A press on the edge is no press.
    m.MouseDown(cx, b.Top);
    EXPECT_FALSE(m.Pressed());
    // Leaving draws a flat button idle.
    m.MouseMove(cx, cy);
    m.MouseLeave();
    EXPECT_EQ(m.State(), cbsIdle);
}

TEST_F(CaptionPanelModelTest, HiddenButtonIgnoresTheBar)
{
    m.SetButtonVisible(false);
    m.Layout(Bounds(1, 1, 198, 98), 13);
    for (int x = 2; x < 198; x += 7)
        m.MouseDown(x, 10);
    EXPECT_FALSE(m.Pressed());
    EXPECT_TRUE(drawn.empty());
}

TEST_F(CaptionPanelModelTest, NotFlatIsAlwaysRaisedWhenIdle)
{
    m.SetButtonFlat(false);
    EXPECT_EQ(m.IdleState(), cbsRaised);
    EXPECT_EQ(m.State(), cbsRaised);
    const TRect b = m.ButtonRect();
    m.MouseDown(b.Left + 5, b.Top + 5);
    m.MouseUp(500, 500);
    EXPECT_EQ(m.State(), cbsRaised);
    EXPECT_EQ(clicks, 0);
}

TEST_F(CaptionPanelModelTest, FailingHandlerLeavesNoButtonStuck)
{
    bool captured = false;
    m.OnCapture = [&](bool on) { captured = on; };
    m.OnBtnClick = [] { throw std::runtime_error("handler failed"); };
    const TRect b = m.ButtonRect();
    m.MouseEnter();
    m.MouseDown(b.Left + 5, b.Top + 5);
    EXPECT_TRUE(captured);
    EXPECT_THROW(m.MouseUp(b.Left + 5, b.Top + 5), std::runtime_error);
    EXPECT_FALSE(m.Pressed());
    EXPECT_FALSE(captured);
    // The next hover works as ever.
    m.MouseMove(0, 0);
    EXPECT_EQ(m.State(), cbsIdle);
}

} // namespace
