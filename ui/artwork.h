// The logos, pictures and window icons of the bench tools, drawn here so the
// project carries no binary images.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// `name`: "brenvik" or "orwenna" (the two logos), "board" (an evaluation
// board), or "icon:<chip>" for a window icon showing the chip's name.
QPixmap drawArtwork(const QString &name, QSize size);
QIcon artworkIcon(const QString &name);
