#pragma once
// The two extra cursors of the controls: a hand and a dragging hand.
#include <QCursor>

inline constexpr int crHand = 14000;
inline constexpr int crDragHand = 14001;

// The cursor of one of the numbers above (the arrow for any other).
QCursor ExCursor(int id);
