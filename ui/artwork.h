// The logos, pictures and window icons of the bench tools, drawn here so the
// project carries no binary images. The build draws each one a window shows,
// at the size it shows it, into the programs' resources: a program shows the
// pixels it carries instead of drawing them at start.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QSize>

// `name`: "brenvik" or "orwenna" (the two logos), "board" (an evaluation
// board), or "icon:<chip>" for a window icon showing the chip's name.
QPixmap drawArtwork(const QString &name, QSize size);
QIcon artworkIcon(const QString &name);

// The sizes a window gives its icon (title bar, task bar, switcher); the
// menus and the desktop take the installed icon files.
inline constexpr int kWindowIconSides[] = {16, 24, 32, 48};

// The file of an artwork at one size, among the resources under ":/artwork/",
// and what it holds: the pixels, premultiplied ARGB in the machine's byte
// order, row after row. Showing them takes nothing like what decoding an
// image file or drawing takes.
QString artworkFileName(const QString &name, QSize size);
QByteArray artworkPixels(const QPixmap &artwork);

// The artwork as the program carries it, or drawn now where it carries none
// at that size (a test, say).
QPixmap artworkPixmap(const QString &name, QSize size);
