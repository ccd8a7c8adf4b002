// Where a tool window opens, and how big. The design places every control at
// a fixed spot of a client area of fixed size; on a small screen, or at a
// large scale, that area can be taller or wider than the room the screen
// leaves for windows. Then the window shows as much of it as fits and
// scrolls the rest, so that every control can still be reached.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// The client area's place and size on the screen for a design of `design`
// (logical pixels) in a window whose frame (title bar, borders) takes
// `frame` around it, on a screen whose room for windows is `available`.
// The whole design when it fits, else as much as fits plus the scroll bars
// (`scrollBar` thick) that the part cut off needs. Centred in `available`,
// except that the frame's top and left edges never lie outside it: a title
// bar above the screen could be neither seen nor grabbed.
QRect placedClientArea(QSize design, QMargins frame, QRect available, int scrollBar);
