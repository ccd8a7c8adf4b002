// What a tool window tells assistive technology (a screen reader over AT-SPI):
// a bit button is a check box that goes by its field, checked while its
// caption is "1"; a read-back box is read-only text, named by its field; the
// controls of a container come row by row as the eye reads them, and a
// control the design keeps out of sight is not there at all.
#pragma once

class QPushButton;
class QWidget;

// True when the design keeps `control` from being seen: it, or a frame it
// lies in, is hidden, or a sibling stacked above it covers it wholly.
bool concealedByDesign(const QWidget *control);

// True when a sibling stacked above `control` (not hidden) covers it wholly.
bool coveredBySibling(const QWidget *control);

// Tells assistive technology that bit button `button` has a new caption: its
// checked state changed.
void announceBitChange(QPushButton *button);

// Makes the tool windows' controls known to assistive technology as above;
// once per process, before the first window is asked for.
void installToolWindowAccessibility();
