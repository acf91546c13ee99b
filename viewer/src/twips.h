// Window measures are given in twips (1/1440 inch); the host's geometry turns them into pixels.
#pragma once

#include <QRect>

#include "host/image.h"

namespace mailpeek {

using host::TwipsToPixels;

inline QRect TwipsRect(double left, double top, double width, double height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                 TwipsToPixels(height));
}

}  // namespace mailpeek
