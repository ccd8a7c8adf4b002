// Design colours to Qt colours, in one place.
#pragma once

#include "panel.h"

#include <QColor>
#include <QPalette>

// A fixed colour 0x00BBGGRR, or system colour N (0x8000000N) taken from the
// application's palette.
QColor designColour(DesignColour colour);
