// What the connection logic needs from the window. The window implements it
// over its widgets; tests implement it over plain maps. Controls are named by
// their object names.
#pragma once

#include <QString>

#include <cstdint>

// A colour as the window designer gives it: 0x00BBGGRR for a fixed colour,
// 0x8000000N for the platform's system colour N.
using DesignColour = uint32_t;

constexpr DesignColour kLightRed = 0x8080FF;
constexpr DesignColour kSystemWindowBackground = 0x80000005;
constexpr DesignColour kSystemWindowText = 0x80000008;
constexpr DesignColour kSystemGrayText = 0x80000011;
constexpr DesignColour kSystemInactiveCaptionText = 0x80000013;

class Panel {
public:
    virtual ~Panel() = default;

    virtual void setWindowCaption(const QString &caption) = 0;
    // Caption of a button or text of a text box.
    virtual QString text(const char *control) const = 0;
    virtual void setText(const char *control, const QString &text) = 0;
    virtual void setEnabled(const char *control, bool enabled) = 0;
    virtual void setBackground(const char *control, DesignColour colour) = 0;
    virtual void setTimerRunning(bool running) = 0;
    // A modal box with an OK button only; returns when the user pressed OK.
    virtual void showMessage(const QString &text, const QString &title) = 0;
    // Ends the program at once; no further events are handled.
    virtual void endProgram() = 0;
};
