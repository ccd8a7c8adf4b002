/*
 * Turns the design's colour numbers into QColors and keeps disabled text readable. designColour
 * decodes a number either as a system colour, taken from the application palette, or as packed
 * red, green and blue. contrastRatio, readableOn and disabledCaption measure contrast by sRGB
 * relative luminance. They mix a colour in fixed steps towards black, white or a background until
 * a threshold from colours.h is met. setDisabledColours applies these to a palette's Disabled
 * group.
 */
#include "colours.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The platform's system colours, by number, as roles of Qt's palette.
QColor systemColour(unsigned index) {
    // The palette is read at each call, so later changes to it are followed.
    const QPalette palette = QApplication::palette();
    switch (index) {
    case 5: // window background: the background of text boxes
        return palette.color(QPalette::Active, QPalette::Base);
    case 8: // window text
        return palette.color(QPalette::Active, QPalette::Text);
    case 15: // button face
        return palette.color(QPalette::Active, QPalette::Button);
    case 17: // grey (disabled) text
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 19: // text of an inactive caption: a light grey
        return palette.color(QPalette::Active, QPalette::Midlight);
    default:
        return palette.color(QPalette::Active, QPalette::Window);
    }
}

} // namespace

QColor designColour(DesignColour colour) {
    // The top bit marks a system colour, numbered by the low byte. Otherwise the low three bytes
    // are red, green and blue from the least significant up: 0x00FF8040 gives red 64, green 128
    // and blue 255.
    if ((colour & 0x80000000u) != 0) {
        return systemColour(colour & 0xFFu);
    }
    return QColor(static_cast<int>(colour & 0xFFu), static_cast<int>((colour >> 8) & 0xFFu),
                  static_cast<int>((colour >> 16) & 0xFFu));
}

namespace {

// The relative luminance of a colour on an sRGB screen.
double luminance(const QColor &colour) {
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double share) {
    const auto channel = [share](int a, int b) {
        // Rounds each channel along the line between the two colours: from 100 to 200 at share
        // 0.25 gives 125. Alpha is not carried, so the result is opaque.
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b) {
    const double first = luminance(a);
    const double second = luminance(b);
    // The 0.05 added to each side keeps the ratio finite at black and bounds it between 1 for
    // equal colours and 21 for black against white.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor readableOn(const QColor &text, const QColor &background) {
    if (contrastRatio(text, background) >= kAimedContrast) {
        return text;
    }
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor extreme =
        contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
    // Steps of 5%, from 5% to 95%. The first mix that reaches kAimedContrast is the least changed
    // readable colour; when none does, pure black or white is returned.
    for (int step = 1; step < 20; ++step) {
        const QColor candidate = mixed(text, extreme, step / 20.0);
        if (contrastRatio(candidate, background) >= kAimedContrast) {
            return candidate;
        }
    }
    return extreme;
}

QColor disabledCaption(const QColor &text, const QColor &enabledText, const QColor &face) {
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor extreme = contrastRatio(black, face) >= contrastRatio(white, face) ? black : white;
    // The nearest colour first: the palette's own, then a step towards the
    // face (dimmer) or towards black or white (standing out more), in
    // growing steps.
    constexpr int kSteps = 40;
    // Step 0 tries the palette's colour itself. A candidate must read on the face and also differ
    // from the enabled caption by kDisabledApart, so a disabled button does not look enabled.
    const auto nearestWith = [&](double readable) -> std::optional<QColor> {
        for (int step = 0; step <= kSteps; ++step) {
            for (const QColor &towards : {face, extreme}) {
                const QColor candidate = mixed(text, towards, double(step) / kSteps);
                if (contrastRatio(candidate, face) >= readable &&
                    contrastRatio(candidate, enabledText) >= kDisabledApart) {
                    return candidate;
                }
            }
        }
        return std::nullopt;
    };
    // The lower kReadableContrast is accepted only when no mix reaches the aimed contrast together
    // with the separation.
    for (const double readable : {kAimedContrast, kReadableContrast}) {
        if (const std::optional<QColor> caption = nearestWith(readable)) {
            return *caption;
        }
    }
    // The enabled caption hardly stands out from the face itself: readable
    // comes first.
    QColor farthest = extreme;
    // Among mixes of the face towards black or white that stay readable, this keeps the one
    // farthest from the enabled caption. If none beats the extreme itself, the extreme is kept.
    for (int step = 0; step <= kSteps; ++step) {
        const QColor candidate = mixed(face, extreme, double(step) / kSteps);
        if (contrastRatio(candidate, face) >= kReadableContrast &&
            contrastRatio(candidate, enabledText) > contrastRatio(farthest, enabledText)) {
            farthest = candidate;
        }
    }
    return farthest;
}

void setDisabledColours(QPalette &palette) {
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::Text, QPalette::Base},
        {QPalette::WindowText, QPalette::Window},
    };
    for (const auto &[text, background] : pairs) {
        const QColor readable = readableOn(palette.color(QPalette::Disabled, text),
                                           palette.color(QPalette::Disabled, background));
        if (readable != palette.color(QPalette::Disabled, text)) {
            palette.setColor(QPalette::Disabled, text, readable);
        }
    }
    const QColor face = palette.color(QPalette::Disabled, QPalette::Window);
    // Disabled buttons take the window's face, and their caption is chosen against that face
    // rather than the palette's old button colour.
    if (palette.color(QPalette::Disabled, QPalette::Button) != face) {
        palette.setColor(QPalette::Disabled, QPalette::Button, face);
    }
    const QColor caption =
        disabledCaption(palette.color(QPalette::Disabled, QPalette::ButtonText),
                        palette.color(QPalette::Active, QPalette::ButtonText), face);
    if (caption != palette.color(QPalette::Disabled, QPalette::ButtonText)) {
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, caption);
    }
}
