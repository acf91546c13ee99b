// Window measures are given in twips (1/1440 inch); the screen has 15 twips to the pixel.
#pragma once

#include <cmath>

#include <QRect>

namespace mailpeek {

constexpr int kTwipsPerPixel = 15;

// Nearest whole pixel, a half going to the even neighbour.
inline int TwipsToPixels(double twips) {
    return static_cast<int>(std::nearbyint(twips / kTwipsPerPixel));
}

inline QRect TwipsRect(double left, double top, double width, double height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                 TwipsToPixels(height));
}

}  // namespace mailpeek
