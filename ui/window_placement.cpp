/*
 * Sizes a tool window's client area and centres it on the screen, adding scroll bars for whatever
 * part of the design the screen's room cannot hold.
 */
#include "window_placement.h"

#include <algorithm>

QRect placedClientArea(QSize design, QMargins frame, QRect available, int scrollBar) {
    const QSize room = available.size().shrunkBy(frame);
    // A scroll bar takes room from the other direction, which may then need
    // one too.
    bool vertical = design.height() > room.height();
    bool horizontal = design.width() > room.width();
    if (vertical && !horizontal) {
        horizontal = design.width() + scrollBar > room.width();
    }
    if (horizontal && !vertical) {
        vertical = design.height() + scrollBar > room.height();
    }
    // For example, a design of 800×600 in a room of 780×700 with 17-pixel bars needs only a
    // horizontal bar, so the client area is 780×617.
    const QSize client(
        std::max(1, std::min(design.width() + (vertical ? scrollBar : 0), room.width())),
        std::max(1, std::min(design.height() + (horizontal ? scrollBar : 0), room.height())));

    QRect window(QPoint(0, 0), client.grownBy(frame));
    window.moveCenter(available.center());
    if (window.right() > available.right()) {
        window.moveRight(available.right());
    }
    if (window.bottom() > available.bottom()) {
        window.moveBottom(available.bottom());
    }
    // Left and top are moved last, so they win where the window is larger than the room, which
    // keeps the title bar in reach.
    if (window.left() < available.left()) {
        window.moveLeft(available.left());
    }
    if (window.top() < available.top()) {
        window.moveTop(available.top());
    }
    return window.marginsRemoved(frame);
}
