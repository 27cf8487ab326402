#pragma once
// Logic of the caption panel, free of any widget: where its caption bar,
// close-style button and caption text lie, and what the mouse does to the
// button. The Qt panel (components/ui/CaptionPanel.h) paints these
// rectangles and forwards the mouse here.
#include <cstdint>
#include <functional>

#include "components/DrawUtils.h"

// The look of the bar's button: 0 idle (flat, nothing drawn around it),
// 1 raised, 2 pressed.
enum TCaptionButtonState { cbsIdle = 0, cbsRaised = 1, cbsPressed = 2 };

class TCaptionPanelModel {
public:
    // Fired by a completed click on the button.
    std::function<void()> OnBtnClick;
    // The button is to be drawn in this state (already stored in State()).
    std::function<void(TCaptionButtonState)> OnDrawButton;
    // The panel takes or releases the mouse.
    std::function<void(bool capture)> OnCapture;

    std::uint16_t CaptionHeight() const { return captionHeight_; }
    void SetCaptionHeight(std::uint16_t height) { captionHeight_ = height; }
    bool ButtonFlat() const { return buttonFlat_; }
    void SetButtonFlat(bool flat);
    bool ButtonVisible() const { return buttonVisible_; }
    void SetButtonVisible(bool visible);

    // Lays the bar out inside `inner` (the client rectangle less bevels and
    // border) for a caption font `textHeight` pixels high ("W").
    void Layout(const TRect &inner, int textHeight);
    // The bar inside its one-pixel frame.
    const TRect &Bar() const { return bar_; }
    // Where the button lies: all -1 while it is hidden.
    const TRect &ButtonRect() const { return button_; }
    // Where the caption is written.
    const TRect &TextRect() const { return text_; }
    // The state the button shows now.
    TCaptionButtonState State() const { return state_; }
    // The state a repaint of the whole panel draws it in.
    TCaptionButtonState IdleState() const { return buttonFlat_ ? cbsIdle : cbsRaised; }
    bool Pressed() const { return pressed_; }
    bool MouseInside() const { return mouseInside_; }

    // Strictly inside: Left < x < Right and Top < y < Bottom.
    bool InButton(int x, int y) const;

    void MouseEnter();
    void MouseLeave();
    void MouseMove(int x, int y);
    void MouseDown(int x, int y);
    void MouseUp(int x, int y);

private:
    void Draw(TCaptionButtonState state);

    std::uint16_t captionHeight_ = 22;
    bool buttonFlat_ = true;
    bool buttonVisible_ = true;
    bool mouseInside_ = false;
    bool pressed_ = false;
    TCaptionButtonState state_ = cbsIdle;
    TRect bar_{};
    TRect button_{-1, -1, -1, -1};
    TRect text_{};
};
