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

// The contrast a colour of small text aims at: its thin strokes only partly
// cover their pixels and are drawn a little paler than the colour, and a
// colour of 7:1 keeps them at 4.5:1 as drawn.
constexpr double kAimedContrast = 7.0;

// `text`, moved towards black or white (whichever stands out more from
// `background`) far enough to stay readable on `background` as small text.
QColor readableOn(const QColor &text, const QColor &background);

// How far a disabled button's caption stays from an enabled one's, as a
// contrast between the two colours: enough to tell them apart at a glance.
constexpr double kDisabledApart = 2.0;

// The caption colour of a disabled button drawn on `face`: the palette's own
// `text`, moved as little as it takes to stand kDisabledApart from
// `enabledText` and out from the face by kAimedContrast, or where no colour
// does both, by kReadableContrast; where none does even that, the readable
// colour farthest from `enabledText`.
QColor disabledCaption(const QColor &text, const QColor &enabledText, const QColor &face);

// Disabled controls look disabled and stay readable. Disabled texts of
// boxes and labels, the values a user watches, are made readable on their
// backgrounds as readableOn() does. A disabled button is drawn flat in the
// colour of the panel it lies on, with a caption as disabledCaption() gives
// it: a dark palette draws disabled and enabled captions alike light, and the
// face and the dimmer caption tell them apart.
void setDisabledColours(QPalette &palette);
