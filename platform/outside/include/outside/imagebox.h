// The image box: an outside control that loads the picture of a file and writes a scaled copy of
// it, the thumbnail. What a client calls, by dispatch id.
#pragma once

#include "automation/types.h"

namespace outside::imagebox {

inline constexpr char16_t kProgId[] = u"Outside.ImageBox";
// {374D9969-B665-456F-9C51-77817231DD57}
constexpr CLSID kClassId = {
    0x374D9969, 0xB665, 0x456F, {0x9C, 0x51, 0x77, 0x81, 0x72, 0x31, 0xDD, 0x57}};

// FileName (string, read and write): writing loads the picture of that file (its header is read
// now, its pixels when a copy is written); an empty name unloads it. Errors: 53 "File not found",
// 481 "Invalid picture". Reading gives the name of the loaded picture.
constexpr DISPID kFileName = 6;
// ThumbnailSize (16-bit integer, read and write): the longest side of the copy in pixels, the
// other side in proportion; 0 (the start value) keeps the picture's size. Negative values are
// refused with 380 "Invalid property value".
constexpr DISPID kThumbnailSize = 8;
// SaveThumbnail(Path): writes the loaded picture, scaled by ThumbnailSize, to Path in the format
// that its extension names (.jpg .jpeg .jpe .png .bmp .tif .tiff .webp .gif), else in the
// picture's own format when it is one of those. Errors: 481 when no picture is loaded or it
// cannot be decoded, 380 when neither names a format that is written, 75
// "Path/File access error" when the file cannot be written.
constexpr DISPID kSaveThumbnail = 60;
// PictureWidth, PictureHeight (read only): the size of the loaded picture, as shown; 0 without one.
constexpr DISPID kPictureWidth = 61;
constexpr DISPID kPictureHeight = 62;

}  // namespace outside::imagebox
