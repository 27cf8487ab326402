/*
 * Implements the button logic that the header declares: counting the images in a glyph bitmap,
 * placing glyph, caption and drop-down mark, finding the drop-down menu point, and the
 * TSpeedButtonModel state machine. The layout functions are pure arithmetic on sizes;
 * ButtonTextSpace bounds the caption before it is measured, and PlaceButtonContent places the
 * measured result. The model reaches the outside world only through its std::function callbacks,
 * each of which may be empty. Groups of buttons stay consistent through OnBroadcast and
 * ButtonPressed. The mouse methods must arrive in order: MouseDown starts dragging, and MouseMove,
 * MouseUp and TimerTick do nothing without it.
 */
#include "components/SpeedButtonModel.h"

#include <exception>

// ---- glyph images

int GlyphCountOf(int width, int height, int current)
{
    if (width <= 0 || height <= 0)
        return 0;
    // A width that is not a whole multiple of the height keeps the caller's count, but never below
    // 1. For example, 64 x 16 gives 4, while 96 x 16 gives 6, which is above 5 and so gives 1.
    if (width % height != 0)
        return current < 1 ? 1 : current;
    const int n = width / height;
    return n > 5 ? 1 : n;
}

int GlyphColumnOf(TButtonState state, int count)
{
    if (count <= 0)
        return -1;
    // With one or two images, column 2 does not exist, so a down button falls back to the up
    // image.
    if (state == bsDown && count < 3)
        return 0;
    // The enum values double as column numbers. For count 4, bsExclusive (3) gives column 3, while
    // bsInactive (4) gives 0.
    const int column = static_cast<int>(state);
    return column < count ? column : 0;
}

// ---- layout

namespace {

bool Horizontal(TButtonLayout l) { return l == blGlyphLeft || l == blGlyphRight; }

} // namespace

TSize ButtonTextSpace(const TButtonLayoutParams &p)
{
    const int cx = RectWidthOf(p.Client);
    const int cy = RectHeightOf(p.Client);
    TSize s;
    // The mark takes width only in the horizontal layouts, because there it sits beside the
    // caption. A margin or spacing of -1 is computed later, so it reserves nothing here. For
    // example, a client 100 wide with glyph 16, margin 4, spacing 1 and the mark gives
    // 100-16-4-1-9 = 70.
    if (Horizontal(p.Layout)) {
        s.Width = cx - p.Glyph.Width;
        if (p.Margin != -1)
            s.Width -= p.Margin;
        if (p.Spacing != -1)
            s.Width -= p.Spacing;
        if (p.PopupMark)
            s.Width -= DropDownArrowWidth;
        s.Height = cy;
    } else {
        s.Width = cx;
        s.Height = cy - p.Glyph.Height;
        if (p.Margin != -1)
            s.Height -= p.Margin;
        if (p.Spacing != -1)
            s.Height -= p.Spacing;
    }
    s.Width = IntMax(s.Width, 0);
    s.Height = IntMax(s.Height, 0);
    return s;
}

TButtonLayoutResult PlaceButtonContent(const TButtonLayoutParams &p, TSize text, bool hasCaption)
{
    const TSize client{RectWidthOf(p.Client), RectHeightOf(p.Client)};
    const TSize realText = hasCaption ? text : TSize{};
    const bool hasGlyph = p.Glyph.Width > 0 && p.Glyph.Height > 0;
    TSize g = hasGlyph ? p.Glyph : TSize{};
    TSize t = realText;
    // With no glyph, or with the glyph on the left, the mark follows the caption and widens it by
    // the arrow. Otherwise the mark sits after the glyph, which grows by 6.
    if (p.PopupMark) {
        if (!hasGlyph || p.Layout == blGlyphLeft)
            t.Width += DropDownArrowWidth;
        else
            g.Width += 6;
    }

    TPoint glyphPos, textPos;
    const bool horizontal = Horizontal(p.Layout);
    if (horizontal) {
        glyphPos.Y = client.Height / 2 - g.Height / 2;
        textPos.Y = client.Height / 2 - t.Height / 2;
    } else {
        glyphPos.X = client.Width / 2 - g.Width / 2;
        textPos.X = client.Width / 2 - t.Width / 2;
    }

    int spacing = p.Spacing;
    // With no caption width or no glyph width, there is nothing to separate, so the spacing is
    // dropped.
    if (t.Width == 0 || g.Width == 0)
        spacing = 0;
    const int c = horizontal ? client.Width : client.Height;
    const int gl = horizontal ? g.Width : g.Height;
    const int tl = horizontal ? t.Width : t.Height;
    int margin = p.Margin;
    // For example, take c=100, gl=16, tl=40. With both values automatic, margin = spacing = 44/3 =
    // 14. With spacing 1, margin = 50 - 57/2 = 22. With margin 4 and automatic spacing, spacing =
    // 80/2 - 20 = 20.
    if (margin == -1) {
        if (spacing == -1) {
            margin = (c - gl - tl) / 3;
            spacing = margin;
        } else {
            margin = c / 2 - (gl + spacing + tl) / 2;
        }
    } else if (spacing == -1) {
        spacing = (c - margin - gl) / 2 - tl / 2;
    }

    switch (p.Layout) {
    case blGlyphLeft:
        glyphPos.X = margin;
        textPos.X = glyphPos.X + gl + spacing;
        break;
    case blGlyphRight:
        glyphPos.X = client.Width - margin - gl;
        textPos.X = glyphPos.X - spacing - tl;
        break;
    case blGlyphTop:
        glyphPos.Y = margin;
        textPos.Y = glyphPos.Y + gl + spacing;
        break;
    case blGlyphBottom:
        glyphPos.Y = client.Height - margin - gl;
        textPos.Y = glyphPos.Y - spacing - tl;
        break;
    }

    TButtonLayoutResult r;
    r.Margin = margin;
    r.Spacing = spacing;
    // Positions so far are relative to the client, so they are shifted by its top-left corner.
    // TextBounds keeps the measured size, without the arrow width added above.
    r.GlyphPos = TPoint{glyphPos.X + p.Client.Left, glyphPos.Y + p.Client.Top};
    r.TextBounds = Bounds(textPos.X + p.Client.Left, textPos.Y + p.Client.Top, realText.Width, realText.Height);
    if (p.Layout != blGlyphLeft && hasGlyph) {
        // Beside a glyph that is not on the left, the mark goes one pixel past the glyph's real
        // width, at its vertical middle.
        r.MarkPos = TPoint{r.GlyphPos.X + p.Glyph.Width + 1, r.GlyphPos.Y + p.Glyph.Height / 2};
    } else {
        r.MarkPos.X = hasCaption ? r.TextBounds.Right + 3 : (p.Client.Left + p.Client.Right - 7) / 2;
        r.MarkPos.Y = r.TextBounds.Top + RectHeightOf(r.TextBounds) / 2;
    }
    return r;
}

TPoint DropDownMenuPoint(TExDropDownMenuPos pos, TPopupAlignment align, int width, int height)
{
    if (pos == dmpBottom) {
        switch (align) {
        case paLeft: return {-1, height};
        case paRight: return {width + 1, height};
        case paCenter: return {width / 2, height};
        }
    } else {
        switch (align) {
        case paLeft: return {width, -1};
        case paRight: return {-1, -1};
        case paCenter: return {width / 2, height};
        }
    }
    // Reached only for a value outside the enums.
    return {};
}

TPoint DropDownMenuOrigin(TExDropDownMenuPos pos, TPopupAlignment align, int width, int height, int menuWidth)
{
    TPoint p = DropDownMenuPoint(pos, align, width, height);
    // For example, with width 80 and menuWidth 120, dmpBottom with paRight gives the point (81,
    // height) and the origin X 81-120 = -39.
    if (align == paRight)
        p.X -= menuWidth;
    else if (align == paCenter)
        p.X -= menuWidth / 2;
    return p;
}

// ---- the button

void TSpeedButtonModel::Repaint()
{
    if (OnRepaint)
        OnRepaint();
}

void TSpeedButtonModel::Broadcast()
{
    // Buttons outside a group have no one to tell.
    if (groupIndex_ != 0 && OnBroadcast)
        OnBroadcast(groupIndex_, down_, allowAllUp_);
}

void TSpeedButtonModel::SetGroupIndex(int value)
{
    if (value == groupIndex_)
        return;
    groupIndex_ = value;
    Broadcast();
}

void TSpeedButtonModel::SetDown(bool value)
{
    // Once value differs from down_, a down button can only be asked to go up, and that is refused
    // without AllowAllUp. A disabled button keeps bsDisabled as its state.
    if (groupIndex_ == 0)
        value = false;
    if (value == down_)
        return;
    if (down_ && !allowAllUp_)
        return;
    down_ = value;
    if (enabled_)
        state_ = value ? bsExclusive : bsUp;
    Repaint();
    // Only going down is announced, so that the other members of the group release.
    if (value)
        Broadcast();
}

void TSpeedButtonModel::SetAllowAllUp(bool value)
{
    if (value == allowAllUp_)
        return;
    allowAllUp_ = value;
    Broadcast();
}

void TSpeedButtonModel::ButtonPressed(int group, bool senderDown, bool allowAllUp)
{
    if (group != groupIndex_)
        return;
    // The group follows the sender's AllowAllUp even when this button is not released.
    if (senderDown && down_) {
        down_ = false;
        if (enabled_)
            state_ = bsUp;
        Repaint();
    }
    allowAllUp_ = allowAllUp;
}

void TSpeedButtonModel::SetFlat(bool value)
{
    if (value == flat_)
        return;
    flat_ = value;
    Repaint();
}

void TSpeedButtonModel::SetTransparent(bool value)
{
    if (value == transparent_)
        return;
    transparent_ = value;
    Repaint();
}

void TSpeedButtonModel::SetGrayedInactive(bool value)
{
    if (value == grayedInactive_)
        return;
    grayedInactive_ = value;
    Repaint();
}

void TSpeedButtonModel::SetStyle(TButtonStyle value)
{
    if (value == style_)
        return;
    style_ = value;
    Repaint();
}

void TSpeedButtonModel::SetLayout(TButtonLayout value)
{
    if (value == layout_)
        return;
    layout_ = value;
    Repaint();
}

void TSpeedButtonModel::SetMargin(int value)
{
    if (value == margin_ || value < -1)
        return;
    margin_ = value;
    Repaint();
}

void TSpeedButtonModel::SetSpacing(int value)
{
    if (value == spacing_)
        return;
    spacing_ = value;
    Repaint();
}

void TSpeedButtonModel::SetMarkDropDown(bool value)
{
    if (value == markDropDown_)
        return;
    markDropDown_ = value;
    Repaint();
}

void TSpeedButtonModel::SetHasDropDownMenu(bool value)
{
    if (value == hasMenu_)
        return;
    hasMenu_ = value;
    Repaint();
}

void TSpeedButtonModel::SetAllowTimer(bool value)
{
    allowTimer_ = value;
    // A timer that is running stops at once, not at the next mouse-up.
    if (!value)
        StopTimer();
}

void TSpeedButtonModel::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    if (!value) {
        state_ = bsDisabled;
        dragging_ = false;
        StopTimer();
    } else {
        // A button being enabled does not resume a drag, because disabling ended it.
        state_ = down_ && groupIndex_ != 0 ? bsExclusive : bsUp;
    }
    Repaint();
}

TButtonState TSpeedButtonModel::PaintState() const
{
    if (flat_ && !mouseInControl_)
        return bsInactive;
    return state_;
}

TButtonState TSpeedButtonModel::DrawState() const
{
    // Without GrayedInactive, the glyph never uses the inactive image.
    if (state_ == bsDisabled || !grayedInactive_)
        return state_;
    return PaintState();
}

TFrameLook TSpeedButtonModel::Frame() const
{
    const TButtonState paint = PaintState();
    // A flat button that is held down and not under the mouse keeps its pressed frame.
    if (paint == bsInactive && state_ != bsExclusive)
        return TFrameLook::None;
    return state_ == bsDown || state_ == bsExclusive ? TFrameLook::Pressed : TFrameLook::Raised;
}

bool TSpeedButtonModel::Checkered() const
{
    return state_ == bsExclusive && !transparent_ && (!flat_ || PaintState() == bsInactive);
}

void TSpeedButtonModel::StopTimer()
{
    if (!timerRunning_)
        return;
    timerRunning_ = false;
    timerInterval_ = 0;
    if (OnTimerStop)
        OnTimerStop();
}

bool TSpeedButtonModel::MouseDown(TMouseButton button, int x, int y, int width, int height)
{
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    // While a menu of an earlier press is open, further presses are ignored.
    if (menuTracking_)
        return false;
    if (!mouseInControl_) {
        mouseInControl_ = true;
        Repaint();
    }
    if (button != mbLeft || !enabled_)
        return false;
    if (!down_) {
        state_ = bsDown;
        Repaint();
    }
    dragging_ = true;
    // A menu press returns before the repeat timer, so the two never run together.
    if (hasMenu_) {
        menuTracking_ = true;
        return true;
    }
    if (allowTimer_) {
        timerRunning_ = true;
        // The first tick comes after initPause; TimerTick then switches to repeatInterval.
        timerInterval_ = initPause_;
        if (OnTimerStart)
            OnTimerStart(initPause_);
    }
    return false;
}

void TSpeedButtonModel::MenuClosed(int width, int height)
{
    // The point (-1, -1) is outside any size, so the group does not toggle and no click fires.
    // menuTracking_ is cleared only after that.
    MouseUp(mbLeft, -1, -1, width, height);
    menuTracking_ = false;
}

void TSpeedButtonModel::MouseMove(int x, int y, int width, int height)
{
    if (!dragging_)
        return;
    TButtonState want;
    // A down button keeps its exclusive look wherever the pointer goes.
    if (Inside(x, y, width, height))
        want = down_ ? bsExclusive : bsDown;
    else
        want = down_ ? bsExclusive : bsUp;
    if (want != state_) {
        state_ = want;
        Repaint();
    }
}

void TSpeedButtonModel::MouseUp(TMouseButton button, int x, int y, int width, int height)
{
    if (button != mbLeft || !dragging_)
        return;
    dragging_ = false;
    const bool inside = Inside(x, y, width, height);
    if (groupIndex_ == 0) {
        if (enabled_)
            state_ = bsUp;
        // The pointer flag is cleared here without OnMouseLeave.
        mouseInControl_ = false;
        Repaint();
    } else if (inside) {
        // SetDown may refuse the release, so the state is taken from the resulting down_. For
        // example, a down button without AllowAllUp stays down and shows bsExclusive, while the
        // click still fires.
        SetDown(!down_);
        if (down_)
            state_ = bsExclusive;
        else if (enabled_)
            state_ = bsUp;
        Repaint();
    } else {
        if (down_)
            state_ = bsExclusive;
        else if (enabled_)
            state_ = bsUp;
        Repaint();
    }
    StopTimer();
    if (inside && !menuTracking_ && OnClick)
        OnClick();
}

void TSpeedButtonModel::UpdateTracking(bool mouseOver)
{
    if (mouseOver == mouseInControl_)
        return;
    mouseInControl_ = mouseOver;
    // Only a flat button's painting depends on the pointer (see PaintState).
    if (flat_)
        Repaint();
    if (mouseOver) {
        if (OnMouseEnter)
            OnMouseEnter();
    } else if (OnMouseLeave) {
        OnMouseLeave();
    }
}

void TSpeedButtonModel::MouseLeft()
{
    if (!dragging_)
        UpdateTracking(false);
}

void TSpeedButtonModel::TimerTick()
{
    if (!timerRunning_)
        return;
    // timerInterval_ equals initPause_ until the first tick, so the timer is rescheduled once. For
    // example, with 500 and 100 the ticks come at 500, 600, 700 ms and so on.
    if (timerInterval_ != repeatInterval_) {
        timerInterval_ = repeatInterval_;
        if (OnTimerStart)
            OnTimerStart(repeatInterval_);
    }
    // Clicks repeat only while the pointer is inside, because MouseMove sets bsDown just there.
    if (state_ == bsDown && dragging_ && OnClick) {
        try {
            OnClick();
        } catch (...) {
            StopTimer();
            throw;
        }
    }
}
