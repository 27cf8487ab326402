#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "components/SpeedButtonModel.h"

namespace {

TEST(SpeedButtonGlyphTest, ImageCountAndColumns)
{
    struct Case {
        int W, H, Current, Count;
    } cases[] = {
        {32, 16, 1, 2}, {16, 16, 3, 1}, {80, 16, 1, 5},
        {96, 16, 1, 1},  // six images: taken as one
        {30, 16, 3, 3},  // not a multiple: as it was
        {32, 0, 1, 0},   // no height: no images (and no division)
        {0, 16, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GlyphCountOf(c.W, c.H, c.Current), c.Count) << c.W << "x" << c.H;
    EXPECT_EQ(GlyphColumnOf(bsDown, 2), 0); // fewer than 3: the up image
    EXPECT_EQ(GlyphColumnOf(bsDown, 3), 2);
    EXPECT_EQ(GlyphColumnOf(bsInactive, 4), 0);
    EXPECT_EQ(GlyphColumnOf(bsInactive, 5), 4);
    EXPECT_EQ(GlyphColumnOf(bsUp, 0), -1);
    EXPECT_EQ(GrayLevelOf(255, 255, 255), 255);
    EXPECT_EQ(GrayLevelOf(255, 0, 0), 76);
}

TButtonLayoutParams Params(int w, int h, TSize glyph, TButtonLayout layout, int margin, int spacing,
                           bool mark = false)
{
    TButtonLayoutParams p;
    p.Client = Bounds(0, 0, w, h);
    p.Glyph = glyph;
    p.Layout = layout;
    p.Margin = margin;
    p.Spacing = spacing;
    p.PopupMark = mark;
    return p;
}

TEST(SpeedButtonLayoutTest, MarginAndSpacing)
{
    // Automatic margin and spacing: a third each of what is left.
    TButtonLayoutResult r = PlaceButtonContent(Params(100, 25, {16, 16}, blGlyphLeft, -1, -1), {40, 13}, true);
    EXPECT_EQ(r.Margin, 14);
    EXPECT_EQ(r.Spacing, 14);
    EXPECT_EQ(r.GlyphPos, (TPoint{14, 4}));
    EXPECT_EQ(r.TextBounds, Bounds(44, 6, 40, 13));

    // Centred with a fixed spacing.
    r = PlaceButtonContent(Params(100, 25, {16, 16}, blGlyphLeft, -1, 4), {40, 13}, true);
    EXPECT_EQ(r.GlyphPos.X, 50 - 60 / 2);
    EXPECT_EQ(r.TextBounds.Left, 20 + 16 + 4);
    // A fixed margin with automatic spacing.
    r = PlaceButtonContent(Params(100, 25, {16, 16}, blGlyphRight, 5, -1), {40, 13}, true);
    EXPECT_EQ(r.Spacing, (100 - 5 - 16) / 2 - 20);
    EXPECT_EQ(r.GlyphPos.X, 100 - 5 - 16);
    EXPECT_EQ(r.TextBounds.Right, r.GlyphPos.X - r.Spacing);
    // Glyph on top, caption below, both centred across.
    r = PlaceButtonContent(Params(60, 60, {16, 16}, blGlyphTop, 4, 2), {30, 13}, true);
    EXPECT_EQ(r.GlyphPos, (TPoint{22, 4}));
    EXPECT_EQ(r.TextBounds, Bounds(15, 22, 30, 13));
    // Spacing does not count without a caption; the client's origin moves both.
    TButtonLayoutParams p = Params(25, 25, {16, 16}, blGlyphLeft, -1, 10);
    p.Client = Bounds(2, 3, 25, 25);
    r = PlaceButtonContent(p, {}, false);
    EXPECT_EQ(r.GlyphPos, (TPoint{2 + 12 - 8, 3 + 12 - 8}));
}

TEST(SpeedButtonLayoutTest, TextSpaceAndDropDownMark)
{
    EXPECT_EQ(ButtonTextSpace(Params(100, 25, {16, 16}, blGlyphLeft, 3, 2, true)), (TSize{100 - 16 - 3 - 2 - 9, 25}));
    EXPECT_EQ(ButtonTextSpace(Params(30, 25, {16, 16}, blGlyphTop, 3, 2)), (TSize{30, 4}));
    EXPECT_EQ(ButtonTextSpace(Params(10, 10, {16, 16}, blGlyphLeft, -1, -1)), (TSize{0, 10}));
    // No glyph: the mark follows the text.
    TButtonLayoutResult r = PlaceButtonContent(Params(60, 25, {}, blGlyphLeft, -1, 1, true), {20, 13}, true);
    EXPECT_EQ(r.MarkPos, (TPoint{r.TextBounds.Right + 3, r.TextBounds.Top + 6}));
    // Glyph on top: the mark beside the glyph.
    r = PlaceButtonContent(Params(60, 40, {16, 16}, blGlyphTop, -1, 1, true), {20, 13}, true);
    EXPECT_EQ(r.MarkPos, (TPoint{r.GlyphPos.X + 17, r.GlyphPos.Y + 8}));
    // No caption and no glyph: in the middle.
    r = PlaceButtonContent(Params(25, 25, {}, blGlyphLeft, -1, 1, true), {}, false);
    EXPECT_EQ(r.MarkPos.X, (0 + 25 - 7) / 2);
}

TEST(SpeedButtonLayoutTest, DropDownMenuPoint)
{
    EXPECT_EQ(DropDownMenuPoint(dmpBottom, paLeft, 40, 20), (TPoint{-1, 20}));
    EXPECT_EQ(DropDownMenuPoint(dmpBottom, paRight, 40, 20), (TPoint{41, 20}));
    EXPECT_EQ(DropDownMenuPoint(dmpBottom, paCenter, 40, 20), (TPoint{20, 20}));
    EXPECT_EQ(DropDownMenuPoint(dmpRight, paLeft, 40, 20), (TPoint{40, -1}));
    EXPECT_EQ(DropDownMenuPoint(dmpRight, paRight, 40, 20), (TPoint{-1, -1}));
    EXPECT_EQ(DropDownMenuOrigin(dmpBottom, paRight, 40, 20, 100), (TPoint{-59, 20}));
    EXPECT_EQ(DropDownMenuOrigin(dmpBottom, paCenter, 40, 20, 100), (TPoint{-30, 20}));
}

// A button with a fake clock for its repeat timer.
struct Harness {
    TSpeedButtonModel m;
    int clicks = 0;
    int repaints = 0;
    int interval = 0; // 0: timer stopped
    std::vector<int> clickTimes;
    int now = 0;
    Harness()
    {
        m.OnClick = [this] {
            ++clicks;
            clickTimes.push_back(now);
        };
        m.OnRepaint = [this] { ++repaints; };
        m.OnTimerStart = [this](int ms) { interval = ms; };
        m.OnTimerStop = [this] { interval = 0; };
    }
    // Lets the clock run to `until`, ticking the timer on its schedule.
    void RunTo(int until)
    {
        int next = now + interval;
        while (interval > 0 && next <= until) {
            now = next;
            m.TimerTick();
            next = now + interval;
        }
        now = until;
    }
};

TEST(SpeedButtonModelTest, ClickOnlyWhenReleasedInside)
{
    Harness h;
    h.m.MouseDown(mbLeft, 5, 5, 25, 25);
    EXPECT_EQ(h.m.State(), bsDown);
    h.m.MouseMove(30, 5, 25, 25);
    EXPECT_EQ(h.m.State(), bsUp);
    h.m.MouseMove(5, 5, 25, 25);
    EXPECT_EQ(h.m.State(), bsDown);
    h.m.MouseUp(mbLeft, 5, 5, 25, 25);
    EXPECT_EQ(h.clicks, 1);
    EXPECT_EQ(h.m.State(), bsUp);

    // Released one pixel below the button: outside.
    h.m.MouseDown(mbLeft, 5, 5, 25, 25);
    h.m.MouseUp(mbLeft, 5, 25, 25, 25);
    EXPECT_EQ(h.clicks, 1);
    // The right button and a disabled button do not press.
    h.m.MouseDown(mbRight, 5, 5, 25, 25);
    EXPECT_FALSE(h.m.Dragging());
    h.m.SetEnabled(false);
    EXPECT_EQ(h.m.State(), bsDisabled);
    h.m.MouseDown(mbLeft, 5, 5, 25, 25);
    h.m.MouseUp(mbLeft, 5, 5, 25, 25);
    EXPECT_EQ(h.clicks, 1);
    h.m.SetEnabled(true);
    EXPECT_EQ(h.m.State(), bsUp);
}

TEST(SpeedButtonModelTest, AutoRepeatSchedule)
{
    Harness h;
    h.m.SetAllowTimer(true);
    h.m.MouseDown(mbLeft, 5, 5, 25, 25);
    EXPECT_EQ(h.interval, 500);
    h.RunTo(1000);
    EXPECT_EQ(h.clickTimes, (std::vector<int>{500, 600, 700, 800, 900, 1000}));
    EXPECT_EQ(h.interval, 100);
    h.m.MouseUp(mbLeft, 5, 5, 25, 25);
    EXPECT_EQ(h.clicks, 7); // once more for the release inside
    EXPECT_EQ(h.interval, 0);

    // Dragged outside, the repeat pauses; released outside, no click.
    Harness g;
    g.m.SetAllowTimer(true);
    g.m.MouseDown(mbLeft, 5, 5, 25, 25);
    g.RunTo(600);
    g.m.MouseMove(40, 5, 25, 25);
    g.RunTo(1000);
    g.m.MouseUp(mbLeft, 40, 5, 25, 25);
    EXPECT_EQ(g.clickTimes, (std::vector<int>{500, 600}));
}

TEST(SpeedButtonModelTest, FailingRepeatStopsTheTimer)
{
    Harness h;
    h.m.SetAllowTimer(true);
    h.m.OnClick = [] { throw std::runtime_error("click failed"); };
    h.m.MouseDown(mbLeft, 5, 5, 25, 25);
    EXPECT_THROW(h.m.TimerTick(), std::runtime_error);
    EXPECT_EQ(h.interval, 0);
    EXPECT_FALSE(h.m.TimerRunning());
}

TEST(SpeedButtonModelTest, GroupOfThree)
{
    std::vector<std::unique_ptr<Harness>> group;
    for (int i = 0; i < 3; ++i)
        group.push_back(std::make_unique<Harness>());
    for (auto &h : group) {
        TSpeedButtonModel *self = &h->m;
        h->m.OnBroadcast = [&group, self](int g, bool senderDown, bool allowAllUp) {
            for (auto &other : group)
                if (&other->m != self)
                    other->m.ButtonPressed(g, senderDown, allowAllUp);
        };
        h->m.SetGroupIndex(1);
    }
    auto click = [](Harness &h) {
        h.m.MouseDown(mbLeft, 5, 5, 25, 25);
        h.m.MouseUp(mbLeft, 5, 5, 25, 25);
    };
    click(*group[0]);
    EXPECT_TRUE(group[0]->m.Down());
    EXPECT_EQ(group[0]->m.State(), bsExclusive);
    // Clicking the down button leaves it down.
    click(*group[0]);
    EXPECT_TRUE(group[0]->m.Down());
    // Clicking another moves Down to it.
    click(*group[2]);
    EXPECT_FALSE(group[0]->m.Down());
    EXPECT_EQ(group[0]->m.State(), bsUp);
    EXPECT_TRUE(group[2]->m.Down());
    // AllowAllUp spreads through the group; then the down button can go up.
    group[1]->m.SetAllowAllUp(true);
    EXPECT_TRUE(group[2]->m.AllowAllUp());
    EXPECT_TRUE(group[2]->m.Down()); // the change alone releases nothing
    click(*group[2]);
    EXPECT_FALSE(group[2]->m.Down());

    // Outside a group a button is never down.
    Harness single;
    single.m.SetDown(true);
    EXPECT_FALSE(single.m.Down());
}

TEST(SpeedButtonModelTest, DropDownMenuPressMakesNoClick)
{
    Harness h;
    h.m.SetHasDropDownMenu(true);
    EXPECT_TRUE(h.m.PopupMark());
    EXPECT_TRUE(h.m.MouseDown(mbLeft, 5, 5, 25, 25));
    EXPECT_TRUE(h.m.MenuTracking());
    EXPECT_EQ(h.m.State(), bsDown);
    // A press while the menu is up is ignored.
    EXPECT_FALSE(h.m.MouseDown(mbLeft, 5, 5, 25, 25));
    h.m.MenuClosed(25, 25);
    EXPECT_EQ(h.clicks, 0);
    EXPECT_FALSE(h.m.MenuTracking());
    EXPECT_FALSE(h.m.Dragging());
    EXPECT_EQ(h.m.State(), bsUp);
    h.m.SetMarkDropDown(false);
    EXPECT_FALSE(h.m.PopupMark());
}

TEST(SpeedButtonModelTest, FlatLooks)
{
    Harness h;
    h.m.SetFlat(true);
    // Away from the mouse: inactive, no frame, gray glyph.
    EXPECT_EQ(h.m.PaintState(), bsInactive);
    EXPECT_EQ(h.m.Frame(), TFrameLook::None);
    EXPECT_EQ(h.m.DrawState(), bsInactive);
    h.m.SetGrayedInactive(false);
    EXPECT_EQ(h.m.DrawState(), bsUp);
    h.m.UpdateTracking(true);
    EXPECT_EQ(h.m.PaintState(), bsUp);
    EXPECT_EQ(h.m.Frame(), TFrameLook::Raised);
    // Leaving while the left button drags does not count.
    h.m.MouseDown(mbLeft, 5, 5, 25, 25);
    h.m.MouseLeft();
    EXPECT_TRUE(h.m.MouseInControl());
    EXPECT_EQ(h.m.Frame(), TFrameLook::Pressed);
    EXPECT_TRUE(h.m.ContentPressed());
    // Margins below -1 are refused.
    h.m.SetMargin(-5);
    EXPECT_EQ(h.m.Margin(), -1);
}

} // namespace
