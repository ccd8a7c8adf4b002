// A tool window as designed: every control with its container, place and
// size in twips, its caption or text and its designed state. The window frame
// builds the widgets from this table.
#pragma once

#include "panel.h"

#include <QList>
#include <QSize>
#include <QStringList>

#include <span>

enum class ControlKind { Frame, Button, TextBox, Label, Picture };

enum ControlFlag : unsigned {
    Disabled = 1u << 0,
    Hidden = 1u << 1,
    Centred = 1u << 2,   // text box text centred
    TitleFont = 1u << 3, // Times New Roman 14.25 pt bold
    WordWrap = 1u << 4,  // label text wrapped within the label
};

struct ControlSpec {
    const char *name;
    ControlKind kind;
    const char *container;        // nullptr: the window's client area
    int left, top, width, height; // twips, relative to the container
    const char *text = "";        // caption or text at load
    unsigned flags = 0;
    DesignColour background = 0;   // 0: the toolkit's default
    DesignColour foreground = 0;   // 0: the toolkit's default
    const char *picture = nullptr; // artwork drawn in a picture box
    int pictureWidth = 0;          // bitmap size in pixels; 0: fill the box
    int pictureHeight = 0;
};

struct WindowLayout {
    int clientWidth, clientHeight;         // twips
    const char *designCaption;             // replaced at load, never seen
    const char *icon;                      // artwork of the window icon
    std::span<const ControlSpec> controls; // containers before their children
    // Siblings, topmost first. Listed controls are raised above every control
    // of their container that is not listed, so a list that fixes the order
    // of a few controls should name all the siblings that lie above them.
    std::span<const char *const> stackingTopFirst = {};
};

// The size in pixels of the artwork a picture control shows.
QSize pictureSize(const ControlSpec &spec);

// Every artwork a window shows, with the size it shows it at: its pictures
// and its icon at each of the icon's sizes.
struct ArtworkUse {
    QString name;
    QSize size;
};
QList<ArtworkUse> artworkOf(const WindowLayout &layout);

// The rows of a layout table, one helper per kind of control. Positions and
// sizes in twips, relative to the container (nullptr: the window).
constexpr ControlSpec frame(const char *name, const char *container, int left, int top, int width,
                            int height, const char *caption, unsigned flags = 0) {
    return {name, ControlKind::Frame, container, left, top, width, height, caption, flags};
}

constexpr ControlSpec label(const char *name, const char *container, int left, int top, int width,
                            int height, const char *caption, unsigned flags = 0) {
    return {name, ControlKind::Label, container, left, top, width, height, caption, flags};
}

constexpr ControlSpec button(const char *name, const char *container, int left, int top, int width,
                             int height, const char *caption, unsigned flags = 0) {
    return {name, ControlKind::Button, container, left, top, width, height, caption, flags};
}

// A write-panel bit button: its caption "0" or "1".
constexpr ControlSpec bitButton(const char *name, const char *container, int left, int top,
                                int width, int height, const char *caption, unsigned flags = 0) {
    return button(name, container, left, top, width, height, caption, flags);
}

// A read-back box: a bit as "0" or "1", or a byte in decimal.
constexpr ControlSpec bitBox(const char *name, const char *container, int left, int top, int width,
                             int height, const char *text, unsigned flags = 0) {
    return {name, ControlKind::TextBox, container, left, top, width, height, text, flags};
}

// A picture box showing `artwork`, drawn at pictureWidth x pictureHeight
// pixels (0: filling the box); no artwork leaves the box empty.
constexpr ControlSpec picture(const char *name, const char *container, int left, int top, int width,
                              int height, const char *artwork, int pictureWidth = 0,
                              int pictureHeight = 0) {
    ControlSpec row{name, ControlKind::Picture, container, left, top, width, height};
    row.picture = artwork;
    row.pictureWidth = pictureWidth;
    row.pictureHeight = pictureHeight;
    return row;
}

// Any row with the design's own background and foreground colours.
constexpr ControlSpec coloured(ControlSpec row, DesignColour background, DesignColour foreground) {
    row.background = background;
    row.foreground = foreground;
    return row;
}
