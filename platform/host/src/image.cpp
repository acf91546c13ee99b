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

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

}  // namespace

bool DecodeBitmap(const std::vector<uint8_t>& bytes, Image* image) {
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    uint32_t data_offset = U32(bytes, 10);
    uint32_t header_size = U32(bytes, 14);
    if (header_size < 40 || 14ull + header_size > bytes.size()) return false;
    int32_t width = int32_t(U32(bytes, 18));
    int32_t raw_height = int32_t(U32(bytes, 22));
    uint16_t bpp = U16(bytes, 28);
    uint32_t compression = U32(bytes, 30);
    uint32_t colors_used = U32(bytes, 46);
    if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return false;
    if (width > 32768 || std::abs(raw_height) > 32768) return false;
    if (compression != 0 && !(compression == 3 && bpp == 32)) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    bool top_down = raw_height < 0;
    int32_t height = std::abs(raw_height);

    std::vector<OLE_COLOR> palette;
    if (bpp <= 8) {
        uint32_t count = colors_used ? colors_used : (1u << bpp);
        if (count > 256) return false;
        size_t at = 14 + header_size;
        if (at + size_t(count) * 4 > bytes.size()) return false;
        for (uint32_t i = 0; i < count; ++i, at += 4)
            palette.push_back(MakeColor(bytes[at + 2], bytes[at + 1], bytes[at]));
    }
    size_t stride = ((size_t(bpp) * size_t(width) + 31) / 32) * 4;
    if (data_offset > bytes.size() || stride * size_t(height) > bytes.size() - data_offset)
        return false;

    Image out(width, height);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* p = bytes.data() + data_offset + stride * size_t(row);
        LONG y = top_down ? row : height - 1 - row;
        for (int32_t x = 0; x < width; ++x) {
            OLE_COLOR c = 0;
            if (bpp == 24) {
                c = MakeColor(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]);
            } else if (bpp == 32) {
                c = MakeColor(p[x * 4 + 2], p[x * 4 + 1], p[x * 4]);
            } else {
                int per_byte = 8 / bpp;
                uint8_t byte = p[x / per_byte];
                int shift = 8 - bpp * (x % per_byte + 1);
                unsigned index = (byte >> shift) & ((1u << bpp) - 1);
                c = index < palette.size() ? palette[index] : 0;
            }
            out.Set(x, y, c);
        }
    }
    *image = std::move(out);
    return true;
}

std::vector<uint8_t> EncodeBitmap(const Image& image) {
    size_t stride = ((size_t(image.width()) * 3 + 3) / 4) * 4;
    uint32_t data = uint32_t(stride * size_t(image.height()));
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, 54 + data);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, uint32_t(image.width()));
    Put32(b, uint32_t(image.height()));
    Put16(b, 1);
    Put16(b, 24);
    Put32(b, 0);
    Put32(b, data);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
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
