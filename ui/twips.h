// Window designs are in twips; the widgets are placed in logical pixels at
// 15 twips per pixel (96 dpi). Qt's own high-DPI scaling does the rest.
#pragma once

#include <QRect>

#include <cmath>

constexpr int kTwipsPerPixel = 15;

inline int twipsToPixels(int twips) {
    return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

inline QRect twipsRect(int left, int top, int width, int height) {
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}
