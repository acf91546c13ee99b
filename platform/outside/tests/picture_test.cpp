// Pictures of the image box: opening by header, scaled copies in every format, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <filesystem>

#include "automation/testing/tempdir.h"
#include "picture.h"

using automation::testing::TempDir;
using outside::picture::Picture;
using outside::picture::Status;

namespace {

// Four quadrants of plain colours: red, green, blue, white; with `alpha` the left half is clear.
QImage Quadrants(int w, int h, bool alpha = false) {
    // RGB32 carries no alpha channel, so the transparent variant needs ARGB32 for the cleared
    // alpha to be stored.
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer halves: with an odd side the extra row or column falls to the lower or right
            // quadrants.
            QColor c =
                y < h / 2 ? (x < w / 2 ? Qt::red : Qt::green) : (x < w / 2 ? Qt::blue : Qt::white);
            // Only the alpha drops to 0; the red or blue channels stay, so a writer has to honour
            // alpha rather than look for a special colour.
            if (alpha && x < w / 2) c.setAlpha(0);
            img.setPixelColor(x, y, c);
        }
    return img;
}

// Encodes as `format` says and not by the extension of `name`, which lets a test store a JPEG
// under a name such as "photo". The check is an EXPECT because gtest's ASSERT macros need a
// function returning void; the caller's own assertion on Open stops the test if the file is
// missing.
std::string Save(const TempDir& dir, const std::string& name, const QImage& img,
                 const char* format) {
    std::string path = dir.File(name);
    EXPECT_TRUE(img.save(QString::fromStdString(path), format)) << name;
    return path;
}

// The format is asked for before read(), while the image is still there to be recognised. A file
// that cannot be decoded gives a null image of size 0x0, so the callers' size checks fail on it.
QImage Read(const std::string& path, QByteArray* format = nullptr) {
    QImageReader reader(QString::fromStdString(path));
    if (format) *format = reader.format();
    return reader.read();
}

TEST(PictureSize, LongestSideScaledOtherInProportion) {
    // Each row is the source size, the longest side asked for, and the size expected. 6000x4000 at
    // 100 gives 4000 * 100 / 6000 = 66.7, rounded to 67. 10000x10 gives 0.1, held at 1 so that no
    // side vanishes. 0 keeps the size, and 50x30 shows that small pictures are enlarged. 480 *
    // 32767 / 640 = 24575.25 rounds down to 24575.
    struct Case {
        int w, h, longest, ow, oh;
    } cases[] = {
        {6000, 4000, 100, 100, 67}, {4000, 6000, 100, 67, 100},      {600, 600, 100, 100, 100},
        {600, 400, 0, 600, 400},    {50, 30, 100, 100, 60},          {10000, 10, 100, 100, 1},
        {10, 10000, 100, 1, 100},   {640, 480, 32767, 32767, 24575},
    };
    for (const Case& c : cases) {
        // Zeros match no expected size, so a call that left its outputs unset would fail.
        int w = 0, h = 0;
        Picture::ScaledSize(c.w, c.h, c.longest, &w, &h);
        EXPECT_EQ(w, c.ow) << c.w << "x" << c.h << " @" << c.longest;
        EXPECT_EQ(h, c.oh) << c.w << "x" << c.h << " @" << c.longest;
    }
}

TEST(Picture, CopiesInEveryFormatHaveTheScaledSizeAndTheirFormat) {
    TempDir dir("picture");
    const std::string source = Save(dir, "photo.jpg", Quadrants(600, 400), "jpeg");
    Picture p;
    ASSERT_TRUE(Picture::Open(source, &p).Succeeded());
    EXPECT_EQ(p.Width(), 600);
    EXPECT_EQ(p.Height(), 400);
    // The upper-case and short spellings check that extensions match without regard to case and
    // that aliases reach the same format. The names all differ, so these nine copies plus
    // photo.jpg make the ten entries counted at the end.
    struct Case {
        const char* name;
        const char* format;
    } cases[] = {
        {"th.jpg", "jpeg"},  {"th.JPEG", "jpeg"}, {"th.jpe", "jpeg"},
        {"th.png", "png"},   {"th.bmp", "bmp"},   {"th.tif", "tiff"},
        {"th.TIFF", "tiff"}, {"th.webp", "webp"}, {"th.gif", "gif"},
    };
    // One opened picture serves all the copies, so a write must leave it usable for the next.
    for (const Case& c : cases) {
        const std::string target = dir.File(c.name);
        outside::picture::Result r = p.WriteScaled(100, target);
        ASSERT_TRUE(r.Succeeded()) << c.name << ": " << r.detail;
        QByteArray format;
        QImage copy = Read(target, &format);
        EXPECT_EQ(format.toStdString(), c.format) << c.name;
        EXPECT_EQ(copy.width(), 100) << c.name;
        EXPECT_EQ(copy.height(), 67) << c.name;
        // The quadrants survive the scaling (allowing for the lossy formats).
        QColor top_left = copy.pixelColor(10, 10), bottom_right = copy.pixelColor(90, 60);
        // High red with low green tells the red quadrant from the white one, which is also high in
        // red.
        EXPECT_GT(top_left.red(), 200) << c.name;
        EXPECT_LT(top_left.green(), 60) << c.name;
        // Of the four colours only white is high in both blue and green.
        EXPECT_GT(bottom_right.blue(), 200) << c.name;
        EXPECT_GT(bottom_right.green(), 200) << c.name;
    }
    // Only the copies are in the folder: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 10);
}

TEST(Picture, ZeroKeepsTheSizeAndPortraitsScaleByHeight) {
    TempDir dir("picture");
    Picture p;
    ASSERT_TRUE(Picture::Open(Save(dir, "tall.png", Quadrants(120, 300), "png"), &p).Succeeded());
    ASSERT_TRUE(p.WriteScaled(0, dir.File("same.png")).Succeeded());
    EXPECT_EQ(Read(dir.File("same.png")).size(), QSize(120, 300));
    // Height is the longest side here: 120 * 100 / 300 = 40.
    ASSERT_TRUE(p.WriteScaled(100, dir.File("th.png")).Succeeded());
    EXPECT_EQ(Read(dir.File("th.png")).size(), QSize(40, 100));
}

TEST(Picture, GifKeepsTransparencyAndFewColoursExactly) {
    TempDir dir("picture");
    Picture p;
    ASSERT_TRUE(
        Picture::Open(Save(dir, "clear.png", Quadrants(64, 64, true), "png"), &p).Succeeded());
    // Size 0 avoids scaling, which could blend neighbouring quadrants; the exact colour
    // comparisons below depend on that.
    ASSERT_TRUE(p.WriteScaled(0, dir.File("clear.gif")).Succeeded());
    QImage gif = Read(dir.File("clear.gif"));
    ASSERT_EQ(gif.size(), QSize(64, 64));
    // Both points lie in the clear left half, one over red and one over blue.
    EXPECT_EQ(qAlpha(gif.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(gif.pixel(5, 60)), 0);
    // qRgb sets alpha to 255, so equality also proves that the pixel is opaque.
    EXPECT_EQ(gif.pixel(60, 5), qRgb(0, 255, 0));
    EXPECT_EQ(gif.pixel(60, 60), qRgb(255, 255, 255));
}

TEST(Picture, GifOfAPhotoWithTransparencyHasAtMost256Colours) {
    TempDir dir("picture");
    QImage photo(200, 100, QImage::Format_ARGB32);
    // Red is x and green is 2y, so no two pixels share a colour: 20000 colours that must be
    // reduced to fit a GIF palette. The first 20 columns are clear.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            photo.setPixel(x, y, qRgba(x, y * 2, (x * y) & 255, x < 20 ? 0 : 255));
    Picture p;
    ASSERT_TRUE(Picture::Open(Save(dir, "photo.png", photo, "png"), &p).Succeeded());
    ASSERT_TRUE(p.WriteScaled(0, dir.File("photo.gif")).Succeeded());
    QImage gif = Read(dir.File("photo.gif"));
    ASSERT_EQ(gif.size(), QSize(200, 100));
    EXPECT_LE(gif.colorCount(), 256);
    EXPECT_EQ(qAlpha(gif.pixel(5, 50)), 0);
    // Reducing the colours must not map an opaque pixel to the transparent entry.
    EXPECT_EQ(qAlpha(gif.pixel(150, 50)), 255);
}

TEST(Picture, FailuresSayWhatWentWrongAndLeaveNothingBehind) {
    TempDir dir("picture");
    Picture p;
    EXPECT_EQ(Picture::Open(dir.File("missing.jpg"), &p).status, Status::kNotFound);
    EXPECT_EQ(Picture::Open(dir.File("nofolder/missing.jpg"), &p).status, Status::kNotFound);
    // The contents decide, not the .jpg extension.
    EXPECT_EQ(Picture::Open(dir.Write("text.jpg", "not a picture at all"), &p).status,
              Status::kUnreadable);
    // A folder exists, so it counts as unreadable rather than not found.
    EXPECT_EQ(Picture::Open(dir.path().string(), &p).status, Status::kUnreadable);
    EXPECT_FALSE(p.IsLoaded());
    // None of the opens above succeeded, so there is no picture to write.
    EXPECT_EQ(p.WriteScaled(100, dir.File("th.jpg")).status, Status::kUnreadable);

    // A picture whose own format is not one that is written (PPM): an extension must name one.
    ASSERT_TRUE(Picture::Open(Save(dir, "ok.ppm", Quadrants(40, 20), "ppm"), &p).Succeeded());
    EXPECT_EQ(p.WriteScaled(100, dir.File("th.xyz")).status, Status::kUnknownFormat);
    EXPECT_EQ(p.WriteScaled(100, dir.File("th")).status, Status::kUnknownFormat);
    // The dot belongs to the folder, so it must not be taken for an extension. The folder is also
    // missing, yet the format error is the one reported.
    EXPECT_EQ(p.WriteScaled(100, dir.File("no.folder/th")).status, Status::kUnknownFormat);
    // Here the format is known, so the missing folder surfaces as a write failure.
    EXPECT_EQ(p.WriteScaled(100, dir.File("nofolder/th.jpg")).status, Status::kWriteFailed);
    const std::string before = dir.File("ok.ppm");
    std::filesystem::remove(before);  // the file went after it was opened
    // Writing needs the source file again; a successful Open does not keep the pixels for later.
    EXPECT_EQ(p.WriteScaled(100, dir.File("th.jpg")).status, Status::kUnreadable);
    // With ok.ppm removed, text.jpg is the one entry left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Picture, ACopyReplacesAnOlderOneAndKeepsItsPermissions) {
    TempDir dir("picture");
    Picture p;
    ASSERT_TRUE(Picture::Open(Save(dir, "a.png", Quadrants(300, 200), "png"), &p).Succeeded());
    const std::string target = dir.Write("th_a.png", "old");
    // Set explicitly, since the mode a new file gets depends on the umask.
    chmod(target.c_str(), 0640);
    ASSERT_TRUE(p.WriteScaled(30, target).Succeeded());
    EXPECT_EQ(Read(target).size(), QSize(30, 20));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A JPEG named "photo" or "photo.jfif" (and a PNG with an extension of no format) is copied in
// its own format, whatever the target's extension says.
TEST(Picture, AnExtensionThatNamesNoFormatTakesThePicturesOwn) {
    TempDir dir("picture");
    struct Case {
        const char* source;
        const char* source_format;
        const char* target;
        const char* written;
    } cases[] = {
        {"photo", "jpeg", "th_photo", "jpeg"},
        {"photo.jfif", "jpeg", "th_photo.jfif", "jpeg"},
        {"scan.PNG1", "png", "th_scan.PNG1", "png"},
        // An extension that names a format still chooses it.
        {"photo2", "jpeg", "th_photo2.png", "png"},
    };
    for (const Case& c : cases) {
        Picture p;
        const std::string source = Save(dir, c.source, Quadrants(400, 200), c.source_format);
        ASSERT_TRUE(Picture::Open(source, &p).Succeeded()) << c.source;
        ASSERT_TRUE(p.WriteScaled(100, dir.File(c.target)).Succeeded()) << c.target;
        QByteArray format;
        EXPECT_EQ(Read(dir.File(c.target), &format).size(), QSize(100, 50)) << c.target;
        EXPECT_EQ(format, c.written) << c.target;
    }
}

// The copy is written under a short private name, so a target whose name is near the 255 bytes
// that a folder takes is written too, and nothing else is left beside it.
TEST(Picture, ATargetWithANameNearTheLongestIsWritten) {
    TempDir dir("picture");
    Picture p;
    ASSERT_TRUE(Picture::Open(Save(dir, "a.jpg", Quadrants(300, 200), "jpeg"), &p).Succeeded());
    // 255 bytes leaves no room for a suffix, so a temporary name built by extending the target's
    // would fail.
    for (size_t length : {246u, 250u, 255u}) {
        // "th_" and ".jpg" take 7 bytes; the filler makes up the rest.
        const std::string name = "th_" + std::string(length - 7, 'n') + ".jpg";
        ASSERT_EQ(name.size(), length);
        ASSERT_TRUE(p.WriteScaled(30, dir.File(name)).Succeeded()) << length;
        EXPECT_EQ(Read(dir.File(name)).size(), QSize(30, 20)) << length;
        // Removed so that a.jpg alone remains for the final count.
        std::filesystem::remove(dir.File(name));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Line art of one bit a pixel (a one-pixel checker, as PNG and BMP) scales to the greys between
// its black and white, not to a black and white pattern.
TEST(Picture, OneBitPicturesScaleAsGrey) {
    TempDir dir("picture");
    QImage checker(200, 100, QImage::Format_Mono);
    checker.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // In a Mono image setPixel takes a colour table index: 0 is black, 1 is white.
    for (int y = 0; y < checker.height(); ++y)
        for (int x = 0; x < checker.width(); ++x) checker.setPixel(x, y, (x + y) & 1);
    for (const char* format : {"png", "bmp"}) {
        const std::string source = Save(dir, std::string("lines.") + format, checker, format);
        // Confirms that the file really is read as one bit a pixel; otherwise the test would not
        // exercise that case.
        ASSERT_EQ(QImageReader(QString::fromStdString(source)).imageFormat(), QImage::Format_Mono)
            << format;
        Picture p;
        ASSERT_TRUE(Picture::Open(source, &p).Succeeded()) << format;
        const std::string target = dir.File(std::string("th_lines.") + format);
        ASSERT_TRUE(p.WriteScaled(100, target).Succeeded()) << format;
        QImage copy = Read(target).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(copy.size(), QSize(100, 50)) << format;
        int grey = 0;
        for (int y = 0; y < copy.height(); ++y)
            for (int x = 0; x < copy.width(); ++x) {
                // Halving 200x100 makes each target pixel cover a 2x2 block of two black and two
                // white pixels, averaging about 127. Picking single source pixels would give 0 or
                // 255, outside the 96 to 160 band.
                int v = qGray(copy.pixel(x, y));
                if (v >= 96 && v <= 160) ++grey;
            }
        // More than 4500 of the 5000 pixels must be grey, which leaves some room for deviations.
        EXPECT_GT(grey, copy.width() * copy.height() * 9 / 10) << format;
    }
}

}  // namespace
