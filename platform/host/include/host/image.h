// Pixel geometry and in-memory pictures of the host: twips to device pixels, OLE colours, an RGB
// image with the drawing operations of picture boxes, and the host's IPicture.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/control.h"

namespace host {

constexpr int kTwipsPerPixel = 15;

// Twips to whole device pixels, to nearest, halves to the even neighbour.
LONG TwipsToPixels(double twips);
inline FLOAT PixelsToTwips(LONG pixels) {
    return FLOAT(pixels) * kTwipsPerPixel;
}

// A literal 0x00BBGGRR colour: system colours (0x80000000 + index) resolve through the host's
// fixed table; an unknown system index gives black.
OLE_COLOR ResolveColor(OLE_COLOR color);
inline uint8_t RedOf(OLE_COLOR c) {
    return uint8_t(c & 0xFF);
}
inline uint8_t GreenOf(OLE_COLOR c) {
    return uint8_t((c >> 8) & 0xFF);
}
inline uint8_t BlueOf(OLE_COLOR c) {
    return uint8_t((c >> 16) & 0xFF);
}
inline OLE_COLOR MakeColor(uint8_t r, uint8_t g, uint8_t b) {
    return OLE_COLOR(r) | (OLE_COLOR(g) << 8) | (OLE_COLOR(b) << 16);
}

// An RGB image, one literal colour per pixel, row by row from the top.
class Image {
  public:
    Image() = default;
    Image(LONG width, LONG height, OLE_COLOR fill = 0);

    LONG width() const { return width_; }
    LONG height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    OLE_COLOR At(LONG x, LONG y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    bool Contains(LONG x, LONG y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    void Set(LONG x, LONG y, OLE_COLOR c) {
        if (Contains(x, y)) pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
    }
    const std::vector<OLE_COLOR>& pixels() const { return pixels_; }

    void Fill(OLE_COLOR c);
    // A line between two pixels, both ends included (Bresenham), clipped to the image.
    void DrawLine(LONG x1, LONG y1, LONG x2, LONG y2, OLE_COLOR c);
    // Paints `source` stretched into the rectangle (nearest pixel), clipped to the image.
    void Paint(const Image& source, LONG x, LONG y, LONG width, LONG height);
    // Keeps what lies inside the new size; new pixels get `fill`.
    void Resize(LONG width, LONG height, OLE_COLOR fill);

  private:
    LONG width_ = 0;
    LONG height_ = 0;
    std::vector<OLE_COLOR> pixels_;
};

// Reads a Windows bitmap (BMP) file image: 1, 4, 8, 16, 24 and 32 bits per pixel, bottom-up or
// top-down, uncompressed or (16 and 32 bits) with bit-field colour masks, read through those masks.
// False for anything else (run-length compression, a mask that is zero or not one run of bits,
// rows beyond the end); *image is then unchanged.
bool DecodeBitmap(const std::vector<uint8_t>& bytes, Image* image);
// The same for a bitmap resource: the bitmap without the 14-byte file header, its rows right after
// the info header, the masks and the palette.
bool DecodeBitmapResource(const std::vector<uint8_t>& bytes, Image* image);
// Writes a 24-bit bottom-up BMP file image.
std::vector<uint8_t> EncodeBitmap(const Image& image);

// {6C1B2C01-5E3D-4F7A-9C20-3B8D7E6F1A01}: answers QueryInterface only on the host's own
// pictures, so that a picture handed back by a control is known to be one of ours.
constexpr IID IID_HostPicture = {
    0x6C1B2C01, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};

class Picture final : public IPicture {
  public:
    // A new picture with a reference count of one.
    static Picture* Create(Image image);
    // The host picture behind an IPicture, or null for a foreign one (no reference added).
    static Picture* From(IPicture* picture);

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetSize(LONG* width, LONG* height) override;
    HRESULT GetPixel(LONG x, LONG y, OLE_COLOR* color) override;

    const Image& image() const { return image_; }

  private:
    explicit Picture(Image image) : image_(std::move(image)) {}
    ~Picture() = default;
    std::atomic<ULONG> refs_{1};
    Image image_;
};

}  // namespace host
