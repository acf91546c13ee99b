// GIF files: an image with at most 256 colours, written through giflib.
#pragma once

#include <string>

class QImage;

namespace outside::picture {

// Writes `image` as a GIF file to the open descriptor `fd` (which stays open). Colours are
// reduced to a palette of at most 256 entries; pixels that are more than half transparent
// become the one transparent colour of the file. False with *why on failure.
bool WriteGif(const QImage& image, int fd, std::string* why);

}  // namespace outside::picture
