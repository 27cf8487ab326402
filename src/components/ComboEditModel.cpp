/*
 * Computes layout and input decisions for an edit with a button and a drop-down: where the popup
 * goes on screen, the dots of the ellipsis glyph, and the button width a glyph kind implies.
 * TComboEditModel tracks the popup's open state and maps keys to actions. PopupOpened and
 * PopupClosed must bracket each popup so that KeyPress can tell Enter and Escape for the popup
 * from those for the dialog.
 */
#include "components/ComboEditModel.h"

TPoint PopupOrigin(const TRect &edit, TSize popupSize, const TRect &screen, TPopupAlign align)
{
    TPoint p{edit.Left, edit.Top};
    const int width = RectWidthOf(edit);
    int y = edit.Bottom;
    // When the popup would pass the screen's bottom, it opens above the edit instead.
    if (y + popupSize.Height > screen.Bottom)
        y = edit.Top - popupSize.Height;
    if (align == epaRight) {
        // Lines up the right edges, and falls back to the edit's left edge when that would start
        // left of the screen. Example: an edit from 100 to 180 with a 200-wide popup gives -20, so
        // X returns to 100.
        p.X -= popupSize.Width - width;
        if (p.X < screen.Left)
            p.X += popupSize.Width - width;
    } else if (p.X + popupSize.Width > screen.Right) {
        p.X -= popupSize.Width - width;
    }
    // A final clamp keeps the popup inside the screen horizontally.
    if (p.X < screen.Left)
        p.X = screen.Left;
    else if (p.X + popupSize.Width > screen.Right)
        p.X = screen.Right - popupSize.Width;
    return TPoint{p.X, y};
}

TEllipsisGlyph EllipsisGlyphFor(int buttonWidth)
{
    TEllipsisGlyph g;
    g.Width = IntMax(1, buttonWidth - 6);
    // Example: button 21 gives Width 15 and gap min(max(4,1),3) = 3, start (15-6-6)/2 = 1, and
    // dots at 1, 6 and 11.
    const int gap = IntMin(IntMax((g.Width - 6) / 2, 1), 3);
    const int start = (g.Width - 6 - 2 * gap) / 2;
    g.Dots[0] = start;
    g.Dots[1] = start + gap + 2;
    g.Dots[2] = start + 2 * gap + 4;
    return g;
}

int ImpliedButtonWidth(TGlyphKind kind, int glyphImageWidth, int scrollBarWidth)
{
    if (kind == gkDefault && glyphImageWidth > 0)
        return IntMax(glyphImageWidth + 6, DefaultButtonWidth);
    if (kind == gkDropDown)
        return scrollBarWidth;
    return DefaultButtonWidth;
}

bool TComboEditModel::SetButtonWidth(int width, int clientWidth, bool creating)
{
    // An unchanged width is accepted without the client-width test.
    if (width == buttonWidth_)
        return true;
    if (!creating && width >= clientWidth)
        return false;
    buttonWidth_ = width;
    return true;
}

void TComboEditModel::PopupOpened(bool disableEdit)
{
    popupVisible_ = true;
    editDisabledByPopup_ = disableEdit;
}

void TComboEditModel::PopupClosed()
{
    popupVisible_ = false;
    editDisabledByPopup_ = false;
}

TComboAction TComboEditModel::KeyDown(TShortCut shortcut) const
{
    // The click key acts only while the button has a width above 0.
    if (shortcut == clickKey_ && buttonWidth_ > 0)
        return TComboAction::ButtonClick;
    return TComboAction::None;
}

TComboAction TComboEditModel::KeyPress(char c) const
{
    if (c != '\r' && c != '\x1B')
        return TComboAction::None;
    if (popupVisible_)
        return c == '\r' ? TComboAction::ClosePopupAccept : TComboAction::ClosePopupCancel;
    return TComboAction::DialogKey;
}
