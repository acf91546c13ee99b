// BMP images read and written by the host: the pixel layouts, bit-field masks and refusals.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/image.h"

namespace {

using host::Image;
using host::MakeColor;

// Appends the low bytes of v, lowest first, as BMP fields are stored: 0xF800 in two bytes becomes
// 00 F8.
void Put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A one-row bitmap resource (info header first): `header` bytes of info header, `masks` written
// after a 40-byte header or inside a longer one, then `palette` and the row's bytes.
std::vector<uint8_t> Dib(uint16_t bpp, uint32_t compression, int32_t width, int32_t height,
                         const std::vector<uint32_t>& masks, const std::vector<uint8_t>& rows,
                         uint32_t header = 40, const std::vector<uint32_t>& palette = {}) {
    std::vector<uint8_t> b;
    // The fields from here to the masks follow BITMAPINFOHEADER and take 40 bytes whatever
    // `header` says. A header of 12 therefore changes just the size field, which is what the
    // refusal test needs.
    Put(b, header, 4);
    Put(b, uint32_t(width), 4);
    Put(b, uint32_t(height), 4);
    Put(b, 1, 2);
    Put(b, bpp, 2);
    Put(b, compression, 4);
    Put(b, uint32_t(rows.size()), 4);
    Put(b, 2835, 4);
    Put(b, 2835, 4);
    Put(b, uint32_t(palette.size()), 4);
    Put(b, 0, 4);
    // With a 56-byte header the three masks fill bytes 40 to 51 and zeros pad the rest. With a
    // 40-byte header they follow it, and no padding is added.
    for (uint32_t m : masks) Put(b, m, 4);
    while (b.size() < header) b.push_back(0);
    for (uint32_t c : palette) Put(b, c, 4);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// The same bitmap as a file: the 14-byte file header in front, its data offset pointing at the
// rows.
std::vector<uint8_t> File(const std::vector<uint8_t>& dib, size_t rows_size) {
    // rows_size must be the length of the row data at the end of dib, as the offset is counted
    // back from there. A 40-byte header, 12 bytes of masks and 8 of pixels give a file of 74 bytes
    // with its rows at 66.
    std::vector<uint8_t> b = {'B', 'M'};
    Put(b, uint32_t(14 + dib.size()), 4);
    Put(b, 0, 4);
    Put(b, uint32_t(14 + dib.size() - rows_size), 4);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

const OLE_COLOR kRed = MakeColor(255, 0, 0);
const OLE_COLOR kGreen = MakeColor(0, 255, 0);
const OLE_COLOR kBlue = MakeColor(0, 0, 255);

// The masks stand in the order red, green, blue. `first` and `second` are the colours expected at
// x = 0 and x = 1.
struct PixelCase {
    std::string what;
    uint16_t bpp;
    uint32_t compression;
    std::vector<uint32_t> masks;
    uint32_t header;
    std::vector<uint8_t> row;  // one row of two pixels, padded to 4 bytes
    OLE_COLOR first, second;
};

TEST(Bitmap, PixelsOfSixteenAndThirtyTwoBitsAreReadThroughTheirMasks) {
    // Pixels are little-endian: 00 00 00 FF is 0xFF000000, wholly under the red mask of the first
    // case. In the last case EF 7B is 0x7BEF, which splits into 15, 31 and 15. 15 * 255 / 31 is
    // 123.4 and 31 * 255 / 63 is 125.5 (125.48), hence 123, 125, 123. The 0x80 in the unmasked
    // 32-bit row sits in the unused byte and must not affect the colour.
    const PixelCase cases[] = {
        {"32-bit bit fields, red in the high byte",
         32,
         3,
         {0xFF000000, 0x00FF0000, 0x0000FF00},
         40,
         {0, 0, 0, 0xFF, 0, 0, 0xFF, 0},
         kRed,
         kGreen},
        {"32-bit bit fields in a 56-byte header",
         32,
         3,
         {0x000000FF, 0x0000FF00, 0x00FF0000},
         56,
         {0xFF, 0, 0, 0, 0, 0, 0xFF, 0},
         kRed,
         kBlue},
        {"32-bit without masks: blue, green, red, unused",
         32,
         0,
         {},
         40,
         {0xFF, 0, 0, 0, 0, 0, 0xFF, 0x80},
         kBlue,
         kRed},
        {"16-bit 5-6-5 bit fields",
         16,
         3,
         {0xF800, 0x07E0, 0x001F},
         40,
         {0x00, 0xF8, 0xE0, 0x07},
         kRed,
         kGreen},
        {"16-bit without masks: 5-5-5", 16, 0, {}, 40, {0x00, 0x7C, 0x1F, 0x00}, kRed, kBlue},
        {"16-bit 5-6-5, a middle grey rounds to the nearest 8-bit value",
         16,
         3,
         {0xF800, 0x07E0, 0x001F},
         40,
         {0xEF, 0x7B, 0, 0},
         MakeColor(123, 125, 123),
         0},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dib = Dib(c.bpp, c.compression, 2, 1, c.masks, c.row, c.header);
        // Both entry points get the same bitmap, so a wrong reading of the file header's data
        // offset shows up as a difference between the two.
        Image as_resource, as_file;
        ASSERT_TRUE(host::DecodeBitmapResource(dib, &as_resource));
        ASSERT_TRUE(host::DecodeBitmap(File(dib, c.row.size()), &as_file));
        for (const Image* image : {&as_resource, &as_file}) {
            ASSERT_EQ(image->width(), 2);
            ASSERT_EQ(image->height(), 1);
            EXPECT_EQ(image->At(0, 0), c.first);
            EXPECT_EQ(image->At(1, 0), c.second);
        }
    }
}

TEST(Bitmap, BadMasksAndLayoutsAreRefusedAndLeaveTheImageAlone) {
    // Four bytes are one full row for the one-pixel images, so those cases fail for the reason
    // they name. The 2 by 2 image at 32 bits needs 16 bytes and is therefore cut off.
    const std::vector<uint8_t> row4 = {0, 0, 0, 0};
    const struct {
        std::string what;
        std::vector<uint8_t> dib;
    } cases[] = {
        {"a zero mask", Dib(32, 3, 1, 1, {0xFF0000, 0, 0xFF}, row4)},
        {"a mask in two runs", Dib(32, 3, 1, 1, {0xF0F00000, 0xFF00, 0xFF}, row4)},
        {"bit fields on 24-bit pixels", Dib(24, 3, 1, 1, {0xFF0000, 0xFF00, 0xFF}, row4)},
        {"run-length compression", Dib(8, 1, 1, 1, {}, row4, 40, {0})},
        {"masks cut off", Dib(32, 3, 1, 1, {}, {})},
        {"rows cut off", Dib(32, 0, 2, 2, {}, row4)},
        {"a header shorter than 40 bytes", Dib(32, 0, 1, 1, {}, row4, 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The image starts with a size that none of the cases has and one marked pixel, so a
        // decoder that resizes or clears before it has checked the data is caught.
        Image image(3, 3);
        image.Set(1, 1, kGreen);
        EXPECT_FALSE(host::DecodeBitmapResource(c.dib, &image));
        EXPECT_EQ(image.width(), 3);
        EXPECT_EQ(image.At(1, 1), kGreen);
    }
}

TEST(Bitmap, AWrittenBitmapReadsBackWithItsPixelsAndHeaderFields) {
    Image image(3, 2);
    // Three different colours at uneven places: swapped channels, mirrored columns or rows in the
    // wrong order would each break the comparison at the end.
    image.Set(0, 0, kRed);
    image.Set(2, 0, kGreen);
    image.Set(1, 1, kBlue);
    const std::vector<uint8_t> bytes = host::EncodeBitmap(image);
    // 24-bit rows of 9 bytes padded to 12; the file header says where they start and how long
    // the file is.
    ASSERT_EQ(bytes.size(), 14u + 40u + 2u * 12u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // The size is a 4-byte field, but 14 + 40 + 24 = 78 fits in its lowest byte, so one byte is
    // enough to compare.
    EXPECT_EQ(bytes[2], bytes.size());
    // The rows start after both headers, 14 + 40. Offsets 14 and 28 hold the info header's own
    // size and its bits per pixel.
    EXPECT_EQ(bytes[10], 54);
    EXPECT_EQ(bytes[14], 40);
    EXPECT_EQ(bytes[28], 24);
    Image back;
    ASSERT_TRUE(host::DecodeBitmap(bytes, &back));
    ASSERT_EQ(back.width(), 3);
    ASSERT_EQ(back.height(), 2);
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 3; ++x) EXPECT_EQ(back.At(x, y), image.At(x, y)) << x << "," << y;
}

}  // namespace
