// Pixel geometry, colours, RGB images, BMP files and the host's pictures.
#include "host/image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace host {

LONG TwipsToPixels(double twips) {
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    double pixels = std::nearbyint(twips / kTwipsPerPixel);
    if (!(pixels > -1e9)) return -1000000000;
    if (pixels > 1e9) return 1000000000;
    return LONG(pixels);
}

namespace {

// The system colours of the host, by index: the classic desktop scheme.
constexpr OLE_COLOR kSystemColors[] = {
    0xC8D0D4,  // 0 scroll bars
    0xA56E3A,  // 1 desktop
    0x6A240A,  // 2 active title bar
    0x808080,  // 3 inactive title bar
    0xC8D0D4,  // 4 menu bar
    0xFFFFFF,  // 5 window background
    0x000000,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0xFFFFFF,  // 9 active title bar text
    0xC8D0D4,  // 10 active border
    0xC8D0D4,  // 11 inactive border
    0x808080,  // 12 application workspace
    0x6A240A,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xC8D0D4,  // 15 button face
    0x808080,  // 16 button shadow
    0x808080,  // 17 grey text
    0x000000,  // 18 button text
    0xC8D0D4,  // 19 inactive title bar text
    0xFFFFFF,  // 20 button highlight
    0x404040,  // 21 3-D dark shadow
    0xC8D0D4,  // 22 3-D light
    0x000000,  // 23 tool tip text
    0xE1FFFF,  // 24 tool tip background
};

}  // namespace

OLE_COLOR ResolveColor(OLE_COLOR color) {
    if ((color & 0x80000000u) == 0) return color & 0x00FFFFFFu;
    OLE_COLOR index = color & 0x00FFFFFFu;
    if (index < std::size(kSystemColors)) return kSystemColors[index];
    return 0;
}

Image::Image(LONG width, LONG height, OLE_COLOR fill)
    : width_(std::max<LONG>(width, 0)),
      height_(std::max<LONG>(height, 0)),
      pixels_(size_t(width_) * size_t(height_), fill) {}

void Image::Fill(OLE_COLOR c) {
    std::fill(pixels_.begin(), pixels_.end(), c);
}

void Image::DrawLine(LONG x1, LONG y1, LONG x2, LONG y2, OLE_COLOR c) {
    // A line with an end more than a million pixels away is not drawn: walking it pixel by
    // pixel would take long for nothing that shows.
    const LONG limit = 1 << 20;
    if (std::abs(x1) > limit || std::abs(x2) > limit || std::abs(y1) > limit ||
        std::abs(y2) > limit)
        return;
    long dx = std::labs(long(x2) - x1), dy = -std::labs(long(y2) - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    long err = dx + dy;
    LONG x = x1, y = y1;
    for (;;) {
        Set(x, y, c);
        if (x == x2 && y == y2) break;
        long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Image::Paint(const Image& source, LONG x, LONG y, LONG width, LONG height) {
    if (source.empty() || width == 0 || height == 0) return;
    // A negative width or height mirrors the picture, as painting into a reversed rectangle does.
    bool flip_x = width < 0, flip_y = height < 0;
    LONG w = std::abs(width), h = std::abs(height);
    if (flip_x) x -= w;
    if (flip_y) y -= h;
    LONG x0 = std::max<LONG>(x, 0), y0 = std::max<LONG>(y, 0);
    LONG x1 = std::min<LONG>(x + w, width_), y1 = std::min<LONG>(y + h, height_);
    for (LONG ty = y0; ty < y1; ++ty) {
        LONG dy = ty - y;
        LONG sy = LONG((long long)dy * source.height() / h);
        if (flip_y) sy = source.height() - 1 - sy;
        for (LONG tx = x0; tx < x1; ++tx) {
            LONG dx = tx - x;
            LONG sx = LONG((long long)dx * source.width() / w);
            if (flip_x) sx = source.width() - 1 - sx;
            pixels_[size_t(ty) * size_t(width_) + size_t(tx)] = source.At(sx, sy);
        }
    }
}

void Image::Resize(LONG width, LONG height, OLE_COLOR fill) {
    Image next(width, height, fill);
    for (LONG y = 0; y < std::min(height_, next.height_); ++y)
        for (LONG x = 0; x < std::min(width_, next.width_); ++x) next.Set(x, y, At(x, y));
    *this = std::move(next);
}

namespace {

// The layout of a BMP file: a 14-byte file header, then the bitmap itself (an info header, the
// colour masks of a bit-field image, the palette, the rows). A bitmap resource is the bitmap
// without the file header. Offsets are from the start of their header; every field is
// little-endian.
namespace bmp {
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kFileType = 0;         // "BM"
constexpr size_t kFileSize = 2;         // the whole file, in bytes
constexpr size_t kFileReserved = 6;     // two 16-bit words, zero
constexpr size_t kFileDataOffset = 10;  // where the rows start, from the start of the file

constexpr size_t kInfoHeaderSize = 40;  // the classic info header; later versions are longer
constexpr size_t kInfoSize = 0;         // the info header's own size
constexpr size_t kInfoWidth = 4;
constexpr size_t kInfoHeight = 8;  // negative: the rows run top-down
constexpr size_t kInfoPlanes = 12;
constexpr size_t kInfoBitCount = 14;
constexpr size_t kInfoCompression = 16;
constexpr size_t kInfoImageSize = 20;
constexpr size_t kInfoXPelsPerMeter = 24;
constexpr size_t kInfoYPelsPerMeter = 28;
constexpr size_t kInfoColorsUsed = 32;
constexpr size_t kInfoColorsImportant = 36;
// The red, green and blue masks of a bit-field image: inside an info header of 52 bytes or
// more, at kInfoMasks, else the block of three 32-bit words that follows the classic header.
constexpr size_t kInfoMasks = 40;
constexpr size_t kMaskRed = 0;  // within the block
constexpr size_t kMaskGreen = 4;
constexpr size_t kMaskBlue = 8;
constexpr size_t kMasksSize = 12;

constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionBitFields = 3;
constexpr uint32_t kPixelsPerMeter = 2835;  // 72 dots per inch
}  // namespace bmp

uint32_t U32(const uint8_t* b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const uint8_t* b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// One colour channel of a bit-field pixel: its mask must be one unbroken run of bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;  // the largest value the channel holds

    bool Set(uint32_t m) {
        if (m == 0) return false;
        mask = m;
        shift = 0;
        while (!(m & 1u)) m >>= 1, ++shift;
        if (m & (m + 1)) return false;  // bits not contiguous
        max = m;
        return true;
    }
    BYTE Of(uint32_t pixel) const {
        return BYTE(((uint64_t(pixel & mask) >> shift) * 255 + max / 2) / max);
    }
};

// Reads the bitmap at `dib` (info header first). `rows_at` is where its rows start, counted from
// `dib`, or 0 to take them right after the header, masks and palette (a resource).
bool DecodeDib(const uint8_t* dib, size_t size, size_t rows_at, Image* image) {
    using namespace bmp;
    if (size < kInfoHeaderSize) return false;
    const uint32_t header_size = U32(dib, kInfoSize);
    if (header_size < kInfoHeaderSize || header_size > size) return false;
    const int32_t width = int32_t(U32(dib, kInfoWidth));
    const int32_t raw_height = int32_t(U32(dib, kInfoHeight));
    const uint16_t bpp = U16(dib, kInfoBitCount);
    const uint32_t compression = U32(dib, kInfoCompression);
    const uint32_t colors_used = U32(dib, kInfoColorsUsed);
    if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return false;
    if (width > 32768 || std::abs(raw_height) > 32768) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (compression != kCompressionRgb &&
        !(compression == kCompressionBitFields && (bpp == 16 || bpp == 32)))
        return false;
    const bool top_down = raw_height < 0;
    const int32_t height = std::abs(raw_height);
    size_t at = header_size;  // what follows the info header

    // Pixels of 16 and 32 bits are read through channel masks: those given for a bit-field
    // image, else the fixed 5-5-5 and 8-8-8 layouts.
    Channel red, green, blue;
    if (compression == kCompressionBitFields) {
        size_t masks = kInfoMasks;
        if (header_size < kInfoMasks + kMasksSize) {
            if (at + kMasksSize > size) return false;
            masks = at;
            at += kMasksSize;
        }
        if (!red.Set(U32(dib, masks + kMaskRed)) || !green.Set(U32(dib, masks + kMaskGreen)) ||
            !blue.Set(U32(dib, masks + kMaskBlue)))
            return false;
    } else if (bpp == 16) {
        red.Set(0x7C00), green.Set(0x03E0), blue.Set(0x001F);
    } else if (bpp == 32) {
        red.Set(0xFF0000), green.Set(0x00FF00), blue.Set(0x0000FF);
    }

    std::vector<OLE_COLOR> palette;
    if (bpp <= 8) {
        const uint32_t count = colors_used ? colors_used : (1u << bpp);
        if (count > 256 || at + size_t(count) * 4 > size) return false;
        for (uint32_t i = 0; i < count; ++i, at += 4)
            palette.push_back(MakeColor(dib[at + 2], dib[at + 1], dib[at]));
    }
    if (rows_at == 0) rows_at = at;
    const size_t stride = ((size_t(bpp) * size_t(width) + 31) / 32) * 4;
    if (rows_at > size || stride * size_t(height) > size - rows_at) return false;

    Image out(width, height);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* p = dib + rows_at + stride * size_t(row);
        const LONG y = top_down ? row : height - 1 - row;
        for (int32_t x = 0; x < width; ++x) {
            OLE_COLOR c = 0;
            if (bpp == 24) {
                c = MakeColor(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]);
            } else if (bpp == 16 || bpp == 32) {
                const uint32_t v = bpp == 16 ? U16(p, size_t(x) * 2) : U32(p, size_t(x) * 4);
                c = MakeColor(red.Of(v), green.Of(v), blue.Of(v));
            } else {
                const int per_byte = 8 / bpp;
                const uint8_t byte = p[x / per_byte];
                const int shift = 8 - bpp * (x % per_byte + 1);
                const unsigned index = (byte >> shift) & ((1u << bpp) - 1);
                c = index < palette.size() ? palette[index] : 0;
            }
            out.Set(x, y, c);
        }
    }
    *image = std::move(out);
    return true;
}

}  // namespace

bool DecodeBitmap(const std::vector<uint8_t>& bytes, Image* image) {
    using namespace bmp;
    if (bytes.size() < kFileHeaderSize + kInfoHeaderSize || bytes[kFileType] != 'B' ||
        bytes[kFileType + 1] != 'M')
        return false;
    const uint32_t data_offset = U32(bytes.data(), kFileDataOffset);
    if (data_offset < kFileHeaderSize + kInfoHeaderSize) return false;
    return DecodeDib(bytes.data() + kFileHeaderSize, bytes.size() - kFileHeaderSize,
                     data_offset - kFileHeaderSize, image);
}

bool DecodeBitmapResource(const std::vector<uint8_t>& bytes, Image* image) {
    return DecodeDib(bytes.data(), bytes.size(), 0, image);
}

std::vector<uint8_t> EncodeBitmap(const Image& image) {
    using namespace bmp;
    const size_t stride = ((size_t(image.width()) * 3 + 3) / 4) * 4;
    const uint32_t data = uint32_t(stride * size_t(image.height()));
    constexpr uint32_t kRowsAt = kFileHeaderSize + kInfoHeaderSize;
    std::vector<uint8_t> b(kRowsAt, 0);
    b[kFileType] = 'B';
    b[kFileType + 1] = 'M';
    Put32(b, kFileSize, kRowsAt + data);
    Put32(b, kFileReserved, 0);
    Put32(b, kFileDataOffset, kRowsAt);
    const size_t info = kFileHeaderSize;
    Put32(b, info + kInfoSize, kInfoHeaderSize);
    Put32(b, info + kInfoWidth, uint32_t(image.width()));
    Put32(b, info + kInfoHeight, uint32_t(image.height()));
    Put16(b, info + kInfoPlanes, 1);
    Put16(b, info + kInfoBitCount, 24);
    Put32(b, info + kInfoCompression, kCompressionRgb);
    Put32(b, info + kInfoImageSize, data);
    Put32(b, info + kInfoXPelsPerMeter, kPixelsPerMeter);
    Put32(b, info + kInfoYPelsPerMeter, kPixelsPerMeter);
    Put32(b, info + kInfoColorsUsed, 0);
    Put32(b, info + kInfoColorsImportant, 0);
    for (LONG y = image.height() - 1; y >= 0; --y) {
        size_t start = b.size();
        for (LONG x = 0; x < image.width(); ++x) {
            OLE_COLOR c = image.At(x, y);
            b.push_back(BlueOf(c));
            b.push_back(GreenOf(c));
            b.push_back(RedOf(c));
        }
        while (b.size() - start < stride) b.push_back(0);
    }
    return b;
}

Picture* Picture::Create(Image image) {
    return new Picture(std::move(image));
}

Picture* Picture::From(IPicture* picture) {
    if (!picture) return nullptr;
    void* p = nullptr;
    if (FAILED(picture->QueryInterface(IID_HostPicture, &p)) || !p) return nullptr;
    auto* ours = static_cast<Picture*>(p);
    ours->Release();
    return ours;
}

HRESULT Picture::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPicture || riid == IID_HostPicture) {
        *out = static_cast<IPicture*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG Picture::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Picture::GetSize(LONG* width, LONG* height) {
    if (!width || !height) return E_POINTER;
    *width = image_.width();
    *height = image_.height();
    return S_OK;
}

HRESULT Picture::GetPixel(LONG x, LONG y, OLE_COLOR* color) {
    if (!color) return E_POINTER;
    if (!image_.Contains(x, y)) return E_INVALIDARG;
    *color = image_.At(x, y);
    return S_OK;
}

}  // namespace host
