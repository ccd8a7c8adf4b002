// A tool window as designed: every control with its container, place and
// size in twips, its caption or text and its designed state. The window frame
// builds the widgets from this table.
#pragma once

#include "panel.h"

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

struct ToolDescription;

struct WindowLayout {
    int clientWidth, clientHeight;         // twips
    const char *designCaption;             // replaced at load, never seen
    const char *icon;                      // artwork of the window icon
    std::span<const ControlSpec> controls; // containers before their children
    // Siblings, topmost first. Listed controls are raised above every control
    // of their container that is not listed, so a list that fixes the order
    // of a few controls should name all the siblings that lie above them.
    std::span<const char *const> stackingTopFirst;
};

// The control names a tool's tables use that its layout lacks; empty for a
// consistent tool. The window frame warns about them when it is built.
QStringList unknownControls(const ToolDescription &tool);
