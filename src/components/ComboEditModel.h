#pragma once
// Logic of the edits with a button and a drop-down window, free of any
// widget: where the drop-down opens, the popup's open and closed states,
// what the button, the click key, Enter and Escape do, the read-only rules
// and the ellipsis glyph. The Qt edits (components/ui/DropDownEdits.h) show
// what this decides.
#include <cstdint>
#include <functional>

#include "components/DrawUtils.h"

enum TPopupAlign { epaRight = 0, epaLeft = 1 };
enum TGlyphKind { gkCustom = 0, gkDefault = 1, gkDropDown = 2, gkEllipsis = 3 };

// Shortcuts as numbers: a virtual key code plus these modifier bits.
using TShortCut = std::uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

// Virtual key codes of the keys the edits and calendars handle.
enum TVirtualKey : std::uint16_t {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
    VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_F4 = 0x73,
};

// Alt+Down.
inline constexpr TShortCut DefaultClickKey = scAlt | VK_DOWN;
// The width of the button as the edits are made.
inline constexpr int DefaultButtonWidth = 21;

// Where a drop-down of popupSize opens under (or, near the bottom of the
// screen, above) an edit lying at `edit` in screen coordinates: right edges
// lined up (epaRight, unless that starts left of the screen) or left edges
// (epaLeft, unless that ends beyond the screen), never left of the screen or
// beyond its right edge.
TPoint PopupOrigin(const TRect &edit, TSize popupSize, const TRect &screen, TPopupAlign align);

// The ellipsis glyph of a button: a bitmap width x 4 with three 2 x 2 dots
// at y = 1 and these x.
struct TEllipsisGlyph {
    int Width = 1;
    int Dots[3] = {0, 0, 0};
};
TEllipsisGlyph EllipsisGlyphFor(int buttonWidth);

// The button width a glyph kind implies: with gkDefault and a glyph, the
// glyph's image width + 6 (at least 21); with gkDropDown the scroll bar's
// width; otherwise 21. ButtonWidth is stored only when it differs.
int ImpliedButtonWidth(TGlyphKind kind, int glyphImageWidth, int scrollBarWidth);

// What the edit does on a key, a button click or the popup closing.
enum class TComboAction {
    None,         // not the combo's key: the edit's own handling
    Consumed,     // handled, nothing more
    ButtonClick,  // as a click on the button
    ClosePopupAccept,
    ClosePopupCancel,
    DialogKey,    // passed to the window (default or cancel button)
};

class TComboEditModel {
public:
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    // False: the text comes only through the button or the popup.
    bool DirectInput() const { return directInput_; }
    void SetDirectInput(bool value) { directInput_ = value; }
    // The inner edit refuses typing: read-only, no direct input, or a popup
    // open with the edit disabled.
    bool EditReadOnly() const { return readOnly_ || !directInput_ || editDisabledByPopup_; }
    // Paste and cut reach the text only with direct input and not read-only.
    bool CanPasteOrCut() const { return directInput_ && !readOnly_; }
    TShortCut ClickKey() const { return clickKey_; }
    void SetClickKey(TShortCut key) { clickKey_ = key; }
    int ButtonWidth() const { return buttonWidth_; }
    // A width of 0 or 1 hides the button; after creation a width not below
    // the client width is refused (false).
    bool SetButtonWidth(int width, int clientWidth, bool creating);
    bool ButtonVisible() const { return buttonWidth_ > 1; }
    TPopupAlign PopupAlign() const { return popupAlign_; }
    void SetPopupAlign(TPopupAlign align) { popupAlign_ = align; }

    bool HasPopup() const { return hasPopup_; }
    void SetHasPopup(bool value) { hasPopup_ = value; }
    bool PopupVisible() const { return popupVisible_; }
    bool CanOpenPopup() const { return hasPopup_ && !readOnly_ && !popupVisible_; }
    // The popup opened (disableEdit: the inner edit refuses typing meanwhile).
    void PopupOpened(bool disableEdit);
    // The popup closed, whatever the reason.
    void PopupClosed();

    // A click on the button does nothing while read-only.
    bool ButtonClickAllowed() const { return !readOnly_; }
    // A key went down: shortcut = virtual key + modifier bits.
    TComboAction KeyDown(TShortCut shortcut) const;
    // A character was typed.
    TComboAction KeyPress(char c) const;

private:
    bool readOnly_ = false;
    bool directInput_ = true;
    bool editDisabledByPopup_ = false;
    TShortCut clickKey_ = DefaultClickKey;
    int buttonWidth_ = DefaultButtonWidth;
    TPopupAlign popupAlign_ = epaRight;
    bool hasPopup_ = false;
    bool popupVisible_ = false;
};
