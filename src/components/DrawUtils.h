#pragma once
// Small geometry and text routines under the controls: integer min/max,
// rectangles, fitting a rectangle to the screen, cutting a text down to a
// width with "...", and the cell arithmetic of images cut from a grid.
// Nothing here draws; the Qt half (components/ui/DrawUtilsQt.h) does.
#include <functional>
#include <string>
#include <string_view>

inline int IntMax(int a, int b) { return a > b ? a : b; }
inline int IntMin(int a, int b) { return a < b ? a : b; }

struct TPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPoint &) const = default;
};

struct TSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TSize &) const = default;
};

// Left and top inside, right and bottom just outside.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TRect &) const = default;
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    // Inside: Left <= x < Right and Top <= y < Bottom.
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

inline TRect Bounds(int left, int top, int width, int height)
{
    return TRect{left, top, left + width, top + height};
}
inline int RectWidthOf(const TRect &r) { return r.Right - r.Left; }
inline int RectHeightOf(const TRect &r) { return r.Bottom - r.Top; }
// r moved by dx, dy; r widened by dx, dy on each side (negative values narrow it).
TRect OffsetRect(const TRect &r, int dx, int dy);
TRect InflateRect(const TRect &r, int dx, int dy);

// Moves rect (keeping its size) so that it does not cross the right or bottom
// edge of screen, then not its left or top edge: a rectangle larger than the
// screen ends at the screen's left or top.
void FitRectToScreen(TRect &rect, const TRect &screen);
// A window of this size centred on the screen and fitted to it.
TRect CenterRectOnScreen(TSize size, const TRect &screen);

// How many characters of a text of `length` characters to keep so that the
// kept part followed by "..." is at most maxWidth wide; -1 when the whole text
// (without dots) fits. The first try keeps length - 2; then one fewer each
// time, down to none. width(keep) measures the first `keep` characters plus
// "..." (width(-1): the whole text alone).
int ShortenedLength(int length, int maxWidth, const std::function<int(int keep)> &width);
// The text itself when it fits, otherwise its first characters plus "..."
// (CP1251 text, one byte a character).
std::string ShortenTextToWidth(std::string_view text, int maxWidth,
                               const std::function<int(std::string_view)> &textWidth);

// A source image holds cols x rows equal cells; the rectangle of cell index
// (column index mod cols, row index div cols) in an image of the given size.
// cols and rows count as at least 1 and index as at least 0.
TRect BitmapCellRect(TSize source, int cols, int rows, int index);
