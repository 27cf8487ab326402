/*
 * Integer helpers under the controls' layout: moving and placing rectangles on a screen,
 * shortening a text with "..." through a caller's width measure, and finding one cell of a grid
 * image.
 */
#include "components/DrawUtils.h"

TRect OffsetRect(const TRect &r, int dx, int dy)
{
    return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

TRect InflateRect(const TRect &r, int dx, int dy)
{
    return TRect{r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
}

void FitRectToScreen(TRect &rect, const TRect &screen)
{
    const int w = RectWidthOf(rect);
    const int h = RectHeightOf(rect);
    // Example: screen right 800, left 700, width 200 moves to left 600; width 1000 goes to -200,
    // then the left check pins it at 0.
    if (rect.Right > screen.Right)
        rect = Bounds(screen.Right - w, rect.Top, w, h);
    if (rect.Bottom > screen.Bottom)
        rect = Bounds(rect.Left, screen.Bottom - h, w, h);
    if (rect.Left < screen.Left)
        rect = Bounds(screen.Left, rect.Top, w, h);
    if (rect.Top < screen.Top)
        rect = Bounds(rect.Left, screen.Top, w, h);
}

TRect CenterRectOnScreen(TSize size, const TRect &screen)
{
    TRect r = Bounds(screen.Left + (RectWidthOf(screen) - size.Width) / 2,
                     screen.Top + (RectHeightOf(screen) - size.Height) / 2, size.Width, size.Height);
    FitRectToScreen(r, screen);
    return r;
}

int ShortenedLength(int length, int maxWidth, const std::function<int(int keep)> &width)
{
    if (width(-1) <= maxWidth)
        return -1;
    // Width(0) is never measured, so 0 comes back even when "..." alone is too wide; lengths 1 and
    // 2 also give 0.
    int keep = length - 2;
    while (keep > 0 && width(keep) > maxWidth)
        --keep;
    return keep < 0 ? 0 : keep;
}

std::string ShortenTextToWidth(std::string_view text, int maxWidth,
                               const std::function<int(std::string_view)> &textWidth)
{
    const int keep = ShortenedLength(static_cast<int>(text.size()), maxWidth, [&](int k) {
        return k < 0 ? textWidth(text) : textWidth(std::string(text.substr(0, static_cast<size_t>(k))) + "...");
    });
    if (keep < 0)
        return std::string(text);
    return std::string(text.substr(0, static_cast<size_t>(keep))) + "...";
}

TRect BitmapCellRect(TSize source, int cols, int rows, int index)
{
    cols = IntMax(cols, 1);
    rows = IntMax(rows, 1);
    index = IntMax(index, 0);
    // Example: a 64x32 image of 4x2 cells gives 16x16 cells, and index 5 is (16,16,32,32); pixels
    // left over by the division are never covered.
    const int w = source.Width / cols;
    const int h = source.Height / rows;
    return Bounds(index % cols * w, index / cols * h, w, h);
}
