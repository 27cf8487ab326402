#pragma once
// Logic of the speed button, free of any widget: its five states, the mouse,
// groups with Down and AllowAllUp, the drop-down menu point, the auto-repeat
// schedule, and the arithmetic that places glyph and caption. The Qt button
// (components/ui/SpeedButton.h) paints what this decides and forwards its
// input here.
#include <cstdint>
#include <functional>

#include "components/DrawUtils.h"

enum TButtonState : std::uint8_t { bsUp = 0, bsDisabled = 1, bsDown = 2, bsExclusive = 3, bsInactive = 4 };
enum TButtonStyle { bsAutoDetect = 0, bsWin31 = 1, bsNew = 2 };
enum TButtonLayout { blGlyphLeft = 0, blGlyphRight = 1, blGlyphTop = 2, blGlyphBottom = 3 };
enum TExDropDownMenuPos { dmpBottom = 0, dmpRight = 1 };
// Alignment of a popup menu to the point it is shown at.
enum TPopupAlignment { paLeft = 0, paRight = 1, paCenter = 2 };
enum TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum TMouseButton { mbLeft, mbRight, mbMiddle };

// ---- glyph images

// Number of images side by side in a glyph bitmap: width div height when the
// width is a whole multiple of the height (above 5: 1); otherwise `current`.
// A bitmap without height or width holds no images: 0.
int GlyphCountOf(int width, int height, int current);
// The column holding the image of a state in a bitmap of `count` images:
// down with fewer than 3 images uses the up image; a state the bitmap has no
// image for uses column 0. -1 for a bitmap without images.
int GlyphColumnOf(TButtonState state, int count);
// Gray level of the inactive look: (77 R + 150 G + 29 B) shr 8.
inline int GrayLevelOf(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// ---- layout of glyph and caption

inline constexpr int DropDownArrowWidth = 9;

struct TButtonLayoutParams {
    TRect Client;
    TSize Glyph;                   // 0 x 0 without glyph
    TButtonLayout Layout = blGlyphTop;
    int Margin = -1;               // -1: centred
    int Spacing = 1;               // -1: automatic
    bool PopupMark = false;        // room for the drop-down mark
};

// The room the caption may take (steps before measuring): the client less
// the glyph, a set margin and spacing, and the mark; never below 0.
TSize ButtonTextSpace(const TButtonLayoutParams &p);

struct TButtonLayoutResult {
    TPoint GlyphPos;
    TRect TextBounds;    // where the caption is drawn (its measured size)
    TPoint MarkPos;      // where the drop-down mark is drawn
    int Margin = 0;      // as computed
    int Spacing = 0;
};

// Places glyph and caption: `text` is the caption's measured size (clipped to
// ButtonTextSpace; 0 x 0 for no caption).
TButtonLayoutResult PlaceButtonContent(const TButtonLayoutParams &p, TSize text, bool hasCaption);

// Where the drop-down menu is shown, in button coordinates, by MenuPosition
// and the menu's alignment (the point the menu is aligned to).
TPoint DropDownMenuPoint(TExDropDownMenuPos pos, TPopupAlignment align, int width, int height);
// Top-left corner of a menu menuWidth wide aligned to that point.
TPoint DropDownMenuOrigin(TExDropDownMenuPos pos, TPopupAlignment align, int width, int height,
                          int menuWidth);

// ---- the button

// What the frame of the button looks like when painted.
enum class TFrameLook { None, Raised, Pressed };

class TSpeedButtonModel {
public:
    std::function<void()> OnRepaint;
    // The button's click (the widget's Click: modal result and clicked signal).
    std::function<void()> OnClick;
    // Tells the other buttons of the parent: a button of group `group` went
    // down (senderDown) or changed its AllowAllUp; each calls ButtonPressed.
    std::function<void(int group, bool senderDown, bool allowAllUp)> OnBroadcast;
    // The repeat timer starts (or goes on) with this interval; stops.
    std::function<void(int interval)> OnTimerStart;
    std::function<void()> OnTimerStop;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;

    // ---- properties
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value);
    bool Down() const { return down_; }
    // A button outside any group is never down; a down button is released
    // only with AllowAllUp.
    void SetDown(bool value);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value);
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool GrayedInactive() const { return grayedInactive_; }
    void SetGrayedInactive(bool value);
    TButtonStyle Style() const { return style_; }
    void SetStyle(TButtonStyle value);
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    int Margin() const { return margin_; }
    // Values below -1 are refused (the old value stays).
    void SetMargin(int value);
    int Spacing() const { return spacing_; }
    void SetSpacing(int value);
    bool MarkDropDown() const { return markDropDown_; }
    void SetMarkDropDown(bool value);
    // A drop-down menu is assigned (the widget keeps the menu itself).
    bool HasDropDownMenu() const { return hasMenu_; }
    void SetHasDropDownMenu(bool value);
    TExDropDownMenuPos MenuPosition() const { return menuPosition_; }
    void SetMenuPosition(TExDropDownMenuPos value) { menuPosition_ = value; }
    bool AllowTimer() const { return allowTimer_; }
    void SetAllowTimer(bool value);
    int InitPause() const { return initPause_; }
    void SetInitPause(int ms) { initPause_ = static_cast<std::uint16_t>(ms); }
    int RepeatInterval() const { return repeatInterval_; }
    void SetRepeatInterval(int ms) { repeatInterval_ = static_cast<std::uint16_t>(ms); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);

    // ---- state
    TButtonState State() const { return state_; }
    bool Dragging() const { return dragging_; }
    bool MouseInControl() const { return mouseInControl_; }
    bool MenuTracking() const { return menuTracking_; }
    bool TimerRunning() const { return timerRunning_; }
    bool PopupMark() const { return markDropDown_ && hasMenu_; }

    // What a paint shows: the state, but inactive for a flat button the mouse
    // is not over.
    TButtonState PaintState() const;
    // The state the glyph is drawn in.
    TButtonState DrawState() const;
    TFrameLook Frame() const;
    // The content is filled with the checker pattern of a held-down button.
    bool Checkered() const;
    // The content moves one pixel right and down.
    bool ContentPressed() const { return state_ == bsDown || state_ == bsExclusive; }

    // ---- input (coordinates in the button; width and height its size)
    // True when the drop-down menu is to be shown now; the caller shows it
    // and calls MenuClosed once it is closed (unless the button is gone).
    bool MouseDown(TMouseButton button, int x, int y, int width, int height);
    // The menu of a press is closed: the button is released as by a mouse-up
    // outside it, so the press makes no click.
    void MenuClosed(int width, int height);
    void MouseMove(int x, int y, int width, int height);
    void MouseUp(TMouseButton button, int x, int y, int width, int height);
    // Whether the mouse is over the button now (after a press of another
    // button, a visibility or enabled change, enter and leave).
    void UpdateTracking(bool mouseOver);
    void MouseEntered() { UpdateTracking(true); }
    // Leaving does not count while the left button drags.
    void MouseLeft();
    // A tick of the repeat timer; a failing click stops the timer and the
    // exception passes on.
    void TimerTick();
    // Another button of the parent pressed (see OnBroadcast).
    void ButtonPressed(int group, bool senderDown, bool allowAllUp);
    // A double click fires only on a down button.
    bool AcceptsDblClick() const { return down_; }

private:
    void Repaint();
    void Broadcast();
    void StopTimer();
    static bool Inside(int x, int y, int width, int height)
    {
        return x >= 0 && x < width && y >= 0 && y < height;
    }

    int groupIndex_ = 0;
    TButtonStyle style_ = bsAutoDetect;
    bool down_ = false;
    bool dragging_ = false;
    bool flat_ = false;
    bool mouseInControl_ = false;
    bool allowAllUp_ = false;
    TButtonLayout layout_ = blGlyphTop;
    int spacing_ = 1;
    int margin_ = -1;
    bool transparent_ = false;
    bool markDropDown_ = true;
    bool hasMenu_ = false;
    TExDropDownMenuPos menuPosition_ = dmpBottom;
    bool grayedInactive_ = true;
    bool menuTracking_ = false;
    bool allowTimer_ = false;
    std::uint16_t initPause_ = 500;
    std::uint16_t repeatInterval_ = 100;
    bool enabled_ = true;
    bool timerRunning_ = false;
    int timerInterval_ = 0;
    TButtonState state_ = bsUp;
};
