/*
 * Keeps the caption bar's geometry and its button's look with no widget involved. Layout places
 * the bar, button and text. The mouse methods move the button between idle, raised and pressed,
 * and report each look through Draw to OnDrawButton. A press captures the mouse, and the release
 * gives it back and clicks only over the button.
 */
#include "components/CaptionPanelModel.h"

void TCaptionPanelModel::SetButtonFlat(bool flat)
{
    if (flat == buttonFlat_)
        return;
    buttonFlat_ = flat;
    // A press in progress keeps its pressed look; otherwise only the stored state changes, and
    // nothing is drawn.
    if (!pressed_)
        state_ = IdleState();
}

void TCaptionPanelModel::SetButtonVisible(bool visible) { buttonVisible_ = visible; }

void TCaptionPanelModel::Layout(const TRect &inner, int textHeight)
{
    // The bar with its raised one-pixel frame, then the inside of the frame.
    TRect bar = inner;
    bar.Bottom = bar.Top + captionHeight_;
    bar = InflateRect(bar, -1, -1);
    bar_ = bar;
    int textRight;
    if (buttonVisible_) {
        // The button is square, 2 pixels in from top and bottom and 4 from the right. For example,
        // a bar from y 1 to 21 with right edge 199 gives Top 3, Bottom 19, Right 195 and Left 179.
        TRect b;
        b.Top = bar.Top + 2;
        b.Bottom = bar.Bottom - 2;
        b.Right = bar.Right - 4;
        b.Left = b.Right - (b.Bottom - b.Top);
        button_ = b;
        textRight = b.Left - 2;
    } else {
        button_ = TRect{-1, -1, -1, -1};
        textRight = bar.Right - 2;
    }
    // As high as the font, centred in the bar.
    text_.Left = bar.Left + 2;
    text_.Right = textRight;
    text_.Top = bar.Top + (RectHeightOf(bar) - textHeight) / 2;
    text_.Bottom = text_.Top + textHeight;
    if (!pressed_)
        state_ = IdleState();
}

bool TCaptionPanelModel::InButton(int x, int y) const
{
    return buttonVisible_ && button_.Left < x && x < button_.Right && button_.Top < y && y < button_.Bottom;
}

void TCaptionPanelModel::Draw(TCaptionButtonState state)
{
    state_ = state;
    if (buttonVisible_ && OnDrawButton)
        OnDrawButton(state);
}

void TCaptionPanelModel::MouseEnter() { mouseInside_ = true; }

void TCaptionPanelModel::MouseLeave()
{
    mouseInside_ = false;
    if (buttonFlat_ && !pressed_)
        Draw(cbsIdle);
}

void TCaptionPanelModel::MouseMove(int x, int y)
{
    if (pressed_ || !buttonFlat_ || !mouseInside_ || !buttonVisible_)
        return;
    const TCaptionButtonState want = InButton(x, y) ? cbsRaised : cbsIdle;
    // Redraws only when the look changes, not on every move.
    if (want != state_)
        Draw(want);
}

void TCaptionPanelModel::MouseDown(int x, int y)
{
    if (!InButton(x, y))
        return;
    if (OnCapture)
        OnCapture(true);
    pressed_ = true;
    Draw(cbsPressed);
}

void TCaptionPanelModel::MouseUp(int x, int y)
{
    if (!pressed_)
        return;
    const bool inside = InButton(x, y);
    // A non-flat button always returns to raised; a flat one stays raised only if the pointer is
    // still over it.
    if (!buttonFlat_)
        Draw(cbsRaised);
    else
        Draw(mouseInside_ && inside ? cbsRaised : cbsIdle);
    // The pressed state and the mouse are given back before the handler
    // runs, so a handler that fails leaves no button stuck down.
    pressed_ = false;
    if (OnCapture)
        OnCapture(false);
    if (inside && OnBtnClick)
        OnBtnClick();
}
