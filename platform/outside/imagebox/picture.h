// Pictures of the image box: a picture named by a file is opened by its header alone, and a copy
// of it, scaled to a longest side, is decoded and written when asked for. Decoding shrinks while
// it reads (a JPEG is decoded at 1/2, 1/4 or 1/8 of its size when that still covers the copy), so
// a large photo never lies in memory at full size to make a small thumbnail.
#pragma once

#include <string>

namespace outside::picture {

enum class Status {
    kOk,
    kNotFound,       // no such file
    kUnreadable,     // not a picture of a format that can be read, or damaged
    kUnknownFormat,  // the extension of the file to write names no format that can be written
    kWriteFailed,    // the copy could not be written (folder missing, no room, no permission)
};

struct Result {
    Status status = Status::kOk;
    std::string detail;  // the reason, for the error text
    bool Succeeded() const { return status == Status::kOk; }
};

// The picture of a file, known by its header: format and size, in the orientation that the
// file's own orientation tag asks for.
class Picture {
  public:
    // Opens the picture of `path`. The picture stays the file's: the file is read again, to the
    // end, when a copy is written.
    static Result Open(const std::string& path, Picture* out);

    bool IsLoaded() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The size of a copy whose longest side is `longest` pixels, the other side in proportion
    // (rounded, at least 1); 0 keeps the picture's size.
    static void ScaledSize(int width, int height, int longest, int* out_width, int* out_height);

    // Decodes the picture scaled to `longest` (see ScaledSize) and writes it to `target` in the
    // format its extension names: .jpg/.jpeg/.jpe, .png, .bmp, .tif/.tiff, .webp, .gif; with any
    // other extension, or none, in the picture's own format when it is one of those. A one-bit
    // picture is scaled as 8-bit grey. The file appears whole or not at all: it is written in
    // the target's folder under a short private name and then renamed over it.
    Result WriteScaled(int longest, const std::string& target) const;

  private:
    std::string path_;
    int width_ = 0, height_ = 0;
};

}  // namespace outside::picture
