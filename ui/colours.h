// Design colours to Qt colours, in one place.
#pragma once

#include "panel.h"

#include <QColor>
#include <QPalette>

// A fixed colour 0x00BBGGRR, or system colour N (0x8000000N) taken from the
// application's palette.
QColor designColour(DesignColour colour);

// Contrast between two colours as the eye weighs it: the ratio of their
// relative luminances (each plus 0.05), from 1 (the same) to 21 (black on
// white).
double contrastRatio(const QColor &a, const QColor &b);

// The least contrast text keeps against what it is drawn on, so that small
// text stays readable.
constexpr double kReadableContrast = 4.5;

// `text`, moved towards black or white (whichever stands out more from
// `background`) far enough to stay readable on `background` as small text.
QColor readableOn(const QColor &text, const QColor &background);

// A disabled control keeps its greyed look but stays readable: its disabled
// texts are made readable on the backgrounds they are drawn on.
void keepDisabledTextReadable(QPalette &palette);
