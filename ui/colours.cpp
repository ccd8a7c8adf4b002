#include "colours.h"

#include <QApplication>

namespace {

// The platform's system colours, by number, as roles of Qt's palette.
QColor systemColour(unsigned index) {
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
    if ((colour & 0x80000000u) != 0) {
        return systemColour(colour & 0xFFu);
    }
    return QColor(static_cast<int>(colour & 0xFFu), static_cast<int>((colour >> 8) & 0xFFu),
                  static_cast<int>((colour >> 16) & 0xFFu));
}
